// Comparison with a small integer constant, truth and int().
#include "protocol/helpers.h"

#if !TONESPLIT_PY3
#include "longintrepr.h"
#endif

namespace tonesplit {

static PyObject *new_bool(bool value) {
  PyObject *result = value ? Py_True : Py_False;
  Py_INCREF(result);
  return result;
}

#if !TONESPLIT_PY3
// The long's digits (count > 0) against a magnitude, 30 bits at a time.
static bool long_digits_equal(const digit *digits, Py_ssize_t count, unsigned long magnitude) {
  if (magnitude < ((unsigned long)1 << PyLong_SHIFT)) return count == 1 && digits[0] == magnitude;
  Py_ssize_t needed = 0;
  for (unsigned long rest = magnitude; rest != 0; rest >>= PyLong_SHIFT) needed++;
  if (count != needed) return false;
  for (Py_ssize_t k = 0; k < count; k++, magnitude >>= PyLong_SHIFT)
    if (digits[k] != (digit)(magnitude & PyLong_MASK)) return false;
  return true;
}

static bool long_equals(PyObject *object, long value) {
  Py_ssize_t size = Py_SIZE(object);
  const digit *digits = ((PyLongObject *)object)->ob_digit;
  if (value == 0) return size == 0;
  if (value < 0) {
    if (size >= 0) return false;
    return long_digits_equal(digits, -size, 0UL - (unsigned long)value);
  }
  if (size <= 0) return false;
  return long_digits_equal(digits, size, (unsigned long)value);
}

#endif

PyObject *equals_int_constant(PyObject *object, PyObject *constant, long value) {
  if (object == constant) return new_bool(true);
#if TONESPLIT_PY3
  // One integer type of any size, compared by value: its digits are the
  // interpreter's business.
  if (PyLong_CheckExact(object)) {
    int overflow;
    long own = PyLong_AsLongAndOverflow(object, &overflow);
    if (own == -1 && PyErr_Occurred()) return NULL;
    return new_bool(!overflow && own == value);
  }
#else
  if (PyInt_CheckExact(object)) return new_bool(PyInt_AS_LONG(object) == value);
  if (PyLong_CheckExact(object)) return new_bool(long_equals(object, value));
#endif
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
