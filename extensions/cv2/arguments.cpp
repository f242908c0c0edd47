/* Arguments to OpenCV values, and results back, without copying pixels. */
#include "cv2.h"

#include <climits>
#include <cstring>

// Converts single Python arguments into OpenCV or C++ values, and wraps result matrices for the
// way back. Callers parse their arguments as plain objects first, then pass them here with the
// function and argument names that go into the error text. The converters share one contract, 0
// with out written or -1 with a Python exception set, so callers can chain them with || and stop
// at the first failure. Matrices cross through the cv2_numpy table, which initcv2 must have filled
// before.
int cv2_to_mat(PyObject *object, const char *function, const char *argument, cv::Mat *out) {
  if (object == Py_None) {
    /* OpenCV's binding passes None as an empty matrix: the function's
     * own check then reports it. */
    *out = cv::Mat();
    return 0;
  }
  const cv::Mat *mat = cv2_numpy->array_mat(object);
  if (mat == NULL) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a numpy.ndarray or None, not %.200s", function, argument,
                 Py_TYPE(object)->tp_name);
    return -1;
  }
  *out = *mat;
  return 0;
}

int cv2_to_int(PyObject *object, const char *function, const char *argument, int *out) {
  if (!PyInt_Check(object) && !PyLong_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be an integer, not %.200s", function, argument,
                 Py_TYPE(object)->tp_name);
    return -1;
  }
  long value = PyInt_Check(object) ? PyInt_AS_LONG(object) : PyLong_AsLong(object);
  // -1 is both a valid value and the error mark, so only a pending exception tells them apart. An
  // integer too wide for long has its OverflowError replaced by the one below, which names the
  // argument. Where long has 64 bits, 2147483648 converts but fails the INT_MAX test and ends at
  // the same message.
  if (value == -1 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
    PyErr_Clear();
  } else if (value >= INT_MIN && value <= INT_MAX) {
    *out = (int)value;
    return 0;
  }
  PyErr_Format(PyExc_OverflowError, "%s() argument '%s' does not fit in a C int", function, argument);
  return -1;
}

int cv2_to_double(PyObject *object, const char *function, const char *argument, double *out) {
  if (!PyFloat_Check(object) && !PyInt_Check(object) && !PyLong_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a number, not %.200s", function, argument,
                 Py_TYPE(object)->tp_name);
    return -1;
  }
  double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return -1;
  *out = value;
  return 0;
}

int cv2_to_string(PyObject *object, const char *function, const char *argument, std::string *out) {
  PyObject *bytes;
  if (PyString_Check(object)) {
    Py_INCREF(object);
    bytes = object;
  } else if (PyUnicode_Check(object)) {
    bytes = PyUnicode_AsUTF8String(object);
    if (bytes == NULL) return -1;
  } else {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a string, not %.200s", function, argument,
                 Py_TYPE(object)->tp_name);
    return -1;
  }
  const char *text = PyString_AS_STRING(bytes);
  size_t size = (size_t)PyString_GET_SIZE(bytes);
  int status = -1;
  // strlen stops at the first null byte: a three-byte string with a null in the middle gives 1,
  // not 3, and is refused.
  if (strlen(text) != size) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a string without null bytes", function, argument);
    goto done;
  }
  try {
    out->assign(text, size);
    status = 0;
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
  }
// Both string branches leave bytes holding a reference of its own, so this one release serves
// success and failure; text points into bytes and must not be used after it.
done:
  Py_DECREF(bytes);
  return status;
}

PyObject *cv2_from_mat(const cv::Mat &mat) {
  if (mat.empty()) Py_RETURN_NONE;
  return cv2_numpy->array_from_mat(mat);
}
