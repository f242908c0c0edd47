// The unpacking errors in 2.7's wording.
#include "protocol/helpers.h"

namespace tonesplit {

void raise_need_more_values(Py_ssize_t got) {
  PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
}

// 2.7 keeps the error of PyObject_GetIter as it is.
void explain_not_iterable(PyObject *) {}

}  // namespace tonesplit
