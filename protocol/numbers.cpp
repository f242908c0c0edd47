// Comparison with a small integer constant, truth and int().
#include "protocol/helpers.h"

namespace tonesplit {

PyObject *equals_int_constant(PyObject *object, PyObject *constant, long value) {
  if (object == constant) return PyBool_FromLong(true);
  int equal = exact_integer_equals(object, value);
  if (equal == -1) return NULL;
  if (equal >= 0) return PyBool_FromLong(equal == 1);
  if (PyFloat_CheckExact(object)) return PyBool_FromLong(PyFloat_AS_DOUBLE(object) == (double)value);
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

PyObject *scaled_to_int(PyObject *object, PyObject *factor) {
  // An exact int times an exact float is the float product of the int's
  // value (its OverflowError included), and int() of that float truncates:
  // the same result without the intermediate float.
  if (ints_are_one_type && PyLong_CheckExact(object) && PyFloat_CheckExact(factor)) {
    double value;
#if PY_VERSION_HEX >= 0x030C0000
    // A compact int (one digit: an image's side) converts exactly, as in
    // PyLong_AsDouble's own first case; inline, without the call.
    if (PyUnstable_Long_IsCompact((PyLongObject *)object))
      value = (double)PyUnstable_Long_CompactValue((PyLongObject *)object);
    else
#endif
      value = PyLong_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) return NULL;
    return PyLong_FromDouble(value * PyFloat_AS_DOUBLE(factor));
  }
  PyObject *product = PyNumber_Multiply(object, factor);
  if (product == NULL) return NULL;
  PyObject *result = to_int(product);
  Py_DECREF(product);
  return result;
}

}  // namespace tonesplit
