// Comparison with a small integer constant, truth and int().
#include "protocol/helpers.h"

namespace tonesplit {

static PyObject *new_bool(bool value) {
  PyObject *result = value ? Py_True : Py_False;
  Py_INCREF(result);
  return result;
}

PyObject *equals_int_constant(PyObject *object, PyObject *constant, long value) {
  if (object == constant) return new_bool(true);
  int equal = exact_integer_equals(object, value);
  if (equal == -1) return NULL;
  if (equal >= 0) return new_bool(equal == 1);
  if (PyFloat_CheckExact(object)) return new_bool(PyFloat_AS_DOUBLE(object) == (double)value);
  return PyObject_RichCompare(object, constant, Py_EQ);
}

int is_true(PyObject *object) {
  if (object == Py_True) return 1;
  if (object == Py_False || object == Py_None) return 0;
  return PyObject_IsTrue(object);
}

PyObject *to_int(PyObject *object) {
  if (PyInt_CheckExact(object)) {
    Py_INCREF(object);
    return object;
  }
  return PyNumber_Int(object);
}

}  // namespace tonesplit
