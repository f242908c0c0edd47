// Integer comparison on 2.7: an int by its value, a long by its digits.
#include "protocol/helpers.h"

#include "longintrepr.h"

namespace tonesplit {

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

int exact_integer_equals(PyObject *object, long value) {
  if (PyInt_CheckExact(object)) return PyInt_AS_LONG(object) == value;
  if (PyLong_CheckExact(object)) return long_equals(object, value);
  return -2;
}

}  // namespace tonesplit
