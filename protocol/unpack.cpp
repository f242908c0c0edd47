// Unpacking exactly two values, and the end of an iteration.
#include "protocol/helpers.h"

namespace tonesplit {

// Exact tuples and lists are read straight from their item arrays; anything else goes through its
// iterator, which is asked for a third value to prove that there are only two. Both routes give up
// the reference to the object, and the outputs are written only on success.
static void raise_too_many_values(void) {
  PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", (Py_ssize_t)2);
}

int unpack_pair(PyObject *object, PyObject **first, PyObject **second) {
  PyObject *iterator = NULL;
  PyObject *value1 = NULL;
  PyObject *value2 = NULL;
  PyObject *extra;
  iternextfunc next;
  Py_ssize_t got;

  // Exact types only: a subclass may define its own __iter__, which the iterator route respects.
  if (PyTuple_CheckExact(object) || PyList_CheckExact(object)) {
    Py_ssize_t size = Py_SIZE(object);
    if (size == 2) {
      PyObject **items = PyTuple_CheckExact(object) ? &PyTuple_GET_ITEM(object, 0) : ((PyListObject *)object)->ob_item;
      value1 = items[0];
      value2 = items[1];
      // Taken before the container goes, since its release may free the items.
      Py_INCREF(value1);
      Py_INCREF(value2);
      Py_DECREF(object);
      *first = value1;
      *second = value2;
      return 0;
    }
    if (size > 2)
      raise_too_many_values();
    else
      raise_need_more_values(size);
    Py_DECREF(object);
    return -1;
  }

  iterator = PyObject_GetIter(object);
  // Runs while the object is still held, because the message reads its type.
  if (iterator == NULL) explain_not_iterable(object);
  Py_DECREF(object);
  if (iterator == NULL) return -1;
  next = Py_TYPE(iterator)->tp_iternext;
  value1 = next(iterator);
  if (value1 == NULL) {
    got = 0;
    goto ended_early;
  }
  value2 = next(iterator);
  if (value2 == NULL) {
    got = 1;
    goto ended_early;
  }
  extra = next(iterator);
  if (extra != NULL) {
    Py_DECREF(extra);
    raise_too_many_values();
    goto error;
  }
  // NULL from the third call may also be an error, which discards both values.
  if (finish_iteration() < 0) goto error;
  Py_DECREF(iterator);
  *first = value1;
  *second = value2;
  return 0;

ended_early:
  Py_DECREF(iterator);
  // Keeps the shared cleanup below from releasing the iterator twice.
  iterator = NULL;
  if (finish_iteration() == 0) raise_need_more_values(got);
error:
  Py_XDECREF(iterator);
  Py_XDECREF(value1);
  Py_XDECREF(value2);
  return -1;
}

// As the interpreter ends an iteration: its own match, whose subclass test
// runs with the pending exception set aside and reports an error of its own.
int finish_iteration(void) {
  if (PyErr_Occurred() == NULL) return 0;
  if (PyErr_ExceptionMatches(PyExc_StopIteration)) {
    PyErr_Clear();
    return 0;
  }
  return -1;
}

}  // namespace tonesplit
