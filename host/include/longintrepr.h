/* The digits of a long integer: base 2**30, least significant first; the sign
 * of ob_size is the sign of the number and its magnitude the digit count. */
#ifndef Py_LONGINTREPR_H
#define Py_LONGINTREPR_H

typedef uint32_t digit;
typedef int32_t sdigit;
typedef uint64_t twodigits;
typedef int64_t stwodigits;

#define PyLong_SHIFT 30
#define PyLong_BASE ((digit)1 << PyLong_SHIFT)
#define PyLong_MASK ((digit)(PyLong_BASE - 1))

struct _longobject {
  PyObject_VAR_HEAD
  digit ob_digit[1];
};

PyAPI_FUNC(PyLongObject *) _PyLong_New(Py_ssize_t);

#endif /* !Py_LONGINTREPR_H */
