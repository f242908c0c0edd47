// The unpacking errors in 3.x's wording.
#include "protocol/helpers.h"

namespace tonesplit {

// Words the errors of a failed two-value unpacking.
void raise_need_more_values(Py_ssize_t got) {
  PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", (Py_ssize_t)2, got);
}

// A TypeError raised by an existing __iter__ keeps its own text; other exception types pass
// unchanged.
void explain_not_iterable(PyObject *object) {
  if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(object)->tp_iter == NULL && !PySequence_Check(object))
    PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(object)->tp_name);
}

}  // namespace tonesplit
