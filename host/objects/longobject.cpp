/* Long integers of any size: 30-bit digits, least significant first, the
 * sign in ob_size. Every long is normalised: no leading zero digits, and
 * zero has ob_size 0. Schoolbook algorithms throughout. */

#include "Python.h"
#include "longintrepr.h"
#include "internal/compare.h"
#include "internal/number.h"
#include "internal/sequence.h"

#include <math.h>
#include <stddef.h>

#include <new>
#include <string>
#include <vector>

// Strips the sign from an ob_size to give the digit count. The argument is evaluated twice, so it
// must have no side effects.
#define ABS(x) ((x) < 0 ? -(x) : (x))
// The largest digit count whose total byte size, header included, still fits a Py_ssize_t.
// _PyLong_New checks against it before it multiplies, so the size computation there cannot wrap.
#define MAX_LONG_DIGITS ((Py_ssize_t)((PY_SSIZE_T_MAX - offsetof(PyLongObject, ob_digit)) / sizeof(digit)))

/* Marks a C-level argument that was not given to long(). */
#define BASE_NOT_GIVEN (-909)

static PyObject *long_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds);
static PyObject *long_lshift(PyObject *v, PyObject *w);
static PyObject *long_abs(PyLongObject *v);

/* ---- Allocation and normalisation ------------------------------------- */

PyLongObject *_PyLong_New(Py_ssize_t size) {
  if (size < 0 || size > MAX_LONG_DIGITS) {
    PyErr_SetString(PyExc_OverflowError, "too many digits in integer");
    return NULL;
  }
  // Zero has no digits, yet room for one is still allocated, so ob_digit[0] is real memory in each
  // object made here.
  size_t bytes = offsetof(PyLongObject, ob_digit) + (size > 0 ? size : 1) * sizeof(digit);
  PyLongObject *result = (PyLongObject *)PyObject_Malloc(bytes);
  if (result == NULL) return (PyLongObject *)PyErr_NoMemory();
  return (PyLongObject *)PyObject_INIT_VAR(result, &PyLong_Type, size);
}

// Works in place and hands back the same pointer, so it may only be used on a result that nobody
// else holds yet. Digits {5, 0} with ob_size -2 become ob_size -1: the sign survives, and if no
// digit is left the size is 0 whatever the sign was. The pointer must not be NULL.
static PyLongObject *long_normalize(PyLongObject *v) {
  Py_ssize_t j = ABS(Py_SIZE(v));
  Py_ssize_t i = j;
  while (i > 0 && v->ob_digit[i - 1] == 0) --i;
  if (i != j) Py_SIZE(v) = Py_SIZE(v) < 0 ? -i : i;
  return v;
}

// The copy is an exact long even when src is an instance of a subclass, because _PyLong_New stamps
// PyLong_Type on it. Callers may change its sign freely since it is a fresh object.
static PyLongObject *long_copy(PyLongObject *src) {
  Py_ssize_t n = ABS(Py_SIZE(src));
  PyLongObject *result = _PyLong_New(n);
  if (result == NULL) return NULL;
  Py_SIZE(result) = Py_SIZE(src);
  for (Py_ssize_t i = 0; i < n; i++) result->ob_digit[i] = src->ob_digit[i];
  return result;
}

// Counts the 30-bit digits first, then peels them off from the low end. 2**30 needs two digits and
// is stored as {0, 1}. A magnitude of 0 gives ndigits 0, so the negative flag has no effect on it
// and the form stays normalised.
static PyObject *long_from_magnitude(unsigned long long magnitude, int negative) {
  Py_ssize_t ndigits = 0;
  for (unsigned long long t = magnitude; t != 0; t >>= PyLong_SHIFT) ndigits++;
  PyLongObject *v = _PyLong_New(ndigits);
  if (v == NULL) return NULL;
  for (Py_ssize_t i = 0; i < ndigits; i++) {
    v->ob_digit[i] = (digit)(magnitude & PyLong_MASK);
    magnitude >>= PyLong_SHIFT;
  }
  if (negative) Py_SIZE(v) = -ndigits;
  return (PyObject *)v;
}

/* ---- Construction ----------------------------------------------------- */

PyObject *PyLong_FromLong(long ival) {
  // Negating in unsigned arithmetic gives the right magnitude for LONG_MIN as well, where -ival
  // would overflow a signed long.
  unsigned long magnitude = ival < 0 ? 0UL - (unsigned long)ival : (unsigned long)ival;
  return long_from_magnitude(magnitude, ival < 0);
}

PyObject *PyLong_FromUnsignedLong(unsigned long ival) { return long_from_magnitude(ival, 0); }

PyObject *PyLong_FromSsize_t(Py_ssize_t ival) { return PyLong_FromLong((long)ival); }

PyObject *PyLong_FromSize_t(size_t ival) { return long_from_magnitude(ival, 0); }

PyObject *PyLong_FromLongLong(PY_LONG_LONG ival) {
  unsigned long long magnitude = ival < 0 ? 0ULL - (unsigned long long)ival : (unsigned long long)ival;
  return long_from_magnitude(magnitude, ival < 0);
}

PyObject *PyLong_FromUnsignedLongLong(unsigned PY_LONG_LONG ival) { return long_from_magnitude(ival, 0); }

// Truncates towards zero by peeling 30-bit digits off the fraction, the top one first. Infinity
// and NaN are refused up front because frexp gives no usable exponent for them.
PyObject *PyLong_FromDouble(double dval) {
  if (Py_IS_INFINITY(dval)) {
    PyErr_SetString(PyExc_OverflowError, "cannot convert float infinity to integer");
    return NULL;
  }
  if (Py_IS_NAN(dval)) {
    PyErr_SetString(PyExc_ValueError, "cannot convert float NaN to integer");
    return NULL;
  }
  int negative = dval < 0.0;
  if (negative) dval = -dval;
  int expo;
  double frac = frexp(dval, &expo); /* dval = frac * 2**expo, 0.5 <= frac < 1 */
  // An exponent of 0 or less means |dval| is below 1, which truncates to 0. This also covers 0.0
  // itself.
  if (expo <= 0) return PyLong_FromLong(0L);
  // The integer part has expo bits, so this is expo / 30 rounded up. For 2.0**30 frexp gives 0.5
  // and 31, hence 30 / 30 + 1 = 2 digits.
  Py_ssize_t ndigits = (expo - 1) / PyLong_SHIFT + 1;
  PyLongObject *v = _PyLong_New(ndigits);
  if (v == NULL) return NULL;
  // Scales the fraction so that its integer part is exactly the top digit. For 2.0**30 the scale
  // is 30 % 30 + 1 = 1, giving 1.0 and a top digit of 1; the loop then yields 0 for the low digit.
  // The top digit is never zero, so no normalising is needed.
  frac = ldexp(frac, (expo - 1) % PyLong_SHIFT + 1);
  for (Py_ssize_t i = ndigits; --i >= 0;) {
    digit bits = (digit)frac;
    v->ob_digit[i] = bits;
    // Removing the digit just taken and scaling by 2**30 loses nothing in binary floating point,
    // so the digits are exact. Whatever fraction remains after the last digit is dropped.
    frac = ldexp(frac - (double)bits, PyLong_SHIFT);
  }
  if (negative) Py_SIZE(v) = -ndigits;
  return (PyObject *)v;
}

// Returns NULL in every case, so a caller can write it straight into its return statement. If the
// repr fails, that exception stands in place of the ValueError.
PyObject *pyhost_invalid_literal_object(const char *kind, int base, PyObject *text) {
  PyObject *textrepr = PyObject_Repr(text);
  if (textrepr == NULL) return NULL;
  PyErr_Format(PyExc_ValueError, "invalid literal for %s() with base %d: %s", kind, base, PyString_AS_STRING(textrepr));
  Py_DECREF(textrepr);
  return NULL;
}

PyObject *pyhost_invalid_literal(const char *kind, int base, const char *text) {
  size_t len = strlen(text);
  // At most 200 bytes of the text are quoted, which bounds the error message for very long input.
  PyObject *textobj = PyString_FromStringAndSize(text, len < 200 ? (Py_ssize_t)len : 200);
  if (textobj == NULL) return NULL;
  pyhost_invalid_literal_object(kind, base, textobj);
  Py_DECREF(textobj);
  return NULL;
}

// Accepts optional space, a sign, more space, a base prefix, digits, an optional L and trailing
// space, up to the terminating NUL. Returns a new long, or NULL with ValueError for a bad base or
// text.
PyObject *PyLong_FromString(char *str, char **pend, int base) {
  const char *orig_str = str;
  int negative = 0;
  if ((base != 0 && base < 2) || base > 36) {
    PyErr_SetString(PyExc_ValueError, "long() base must be >= 2 and <= 36, or 0");
    return NULL;
  }
  while (*str != '\0' && pyhost_is_space(*str)) str++;
  if (*str == '+')
    ++str;
  else if (*str == '-') {
    ++str;
    negative = 1;
  }
  while (*str != '\0' && pyhost_is_space(*str)) str++;
  // Base 0 picks the base from the prefix alone: 0x is 16, 0o is 8, 0b is 2, another leading 0 is
  // octal, and anything else is decimal. A lone "0" is read in base 8 and still gives 0.
  if (base == 0) {
    if (str[0] != '0')
      base = 10;
    else if (str[1] == 'x' || str[1] == 'X')
      base = 16;
    else if (str[1] == 'o' || str[1] == 'O')
      base = 8;
    else if (str[1] == 'b' || str[1] == 'B')
      base = 2;
    else
      base = 8; /* a C-style octal literal, still valid in 2.x */
  }
  // A prefix is skipped only when it agrees with the base, whether that was given or deduced. In
  // base 16 a leading 0b is therefore left in place for the digit loop. A prefix with nothing
  // valid after it fails the nchars test below.
  if (str[0] == '0' &&
      ((base == 16 && (str[1] == 'x' || str[1] == 'X')) || (base == 8 && (str[1] == 'o' || str[1] == 'O')) ||
       (base == 2 && (str[1] == 'b' || str[1] == 'B'))))
    str += 2;

  const char *start = str;
  while (pyhost_digit_value(*str) < base) str++;
  Py_ssize_t nchars = str - start;
  if (nchars == 0) return pyhost_invalid_literal("long", base, orig_str);

  // The number of bits that surely holds one character: 1 for base 2, 4 for bases 10 and 16, 6 for
  // base 36. Rounding up can reserve a digit too many but never one too few.
  int bits_per_char = 1;
  while ((1 << bits_per_char) < base) bits_per_char++;
  // The first test keeps nchars * bits_per_char from overflowing, so it has to come before the
  // second, which bounds the digit count.
  if (nchars > PY_SSIZE_T_MAX / bits_per_char || nchars * bits_per_char / PyLong_SHIFT >= MAX_LONG_DIGITS) {
    PyErr_SetString(PyExc_ValueError, "long string too large to convert");
    return NULL;
  }
  // Ten decimal characters reserve 10 * 4 / 30 + 1 = 2 digits. ob_size holds this reserved count
  // until the real one, size_z, replaces it after the loop.
  PyLongObject *z = _PyLong_New(nchars * bits_per_char / PyLong_SHIFT + 1);
  if (z == NULL) return NULL;
  Py_ssize_t size_z = 0;
  /* Fold as many characters as fit in a digit into one multiply-add. */
  twodigits convmax = base;
  int convwidth = 1;
  // Finds the longest run of characters whose value stays below 2**30. In base 10 it stops at
  // 10**9 with a width of 9; in base 2 it reaches 2**30 itself with a width of 30.
  while (convmax * base <= PyLong_BASE) {
    convmax *= base;
    convwidth++;
  }
  for (const char *p = start; p < str;) {
    twodigits c = 0;
    twodigits convmult = 1;
    // The last run may be shorter than convwidth, so convmult is built up along with c. It always
    // equals base to the number of characters really read.
    for (int i = 0; i < convwidth && p < str; i++, p++) {
      c = c * base + pyhost_digit_value(*p);
      convmult *= base;
    }
    // Computes z = z * convmult + c in place. With convmult at most 2**30 and c below 2**30, each
    // sum stays within 60 bits and the carry is again a single digit.
    for (Py_ssize_t i = 0; i < size_z; i++) {
      c += (twodigits)z->ob_digit[i] * convmult;
      z->ob_digit[i] = (digit)(c & PyLong_MASK);
      c >>= PyLong_SHIFT;
    }
    // The number grows only by a non-zero digit, so z needs no normalising at the end and text
    // such as "000" leaves size_z at 0.
    if (c != 0) z->ob_digit[size_z++] = (digit)c;
  }
  Py_SIZE(z) = negative ? -size_z : size_z;
  if (*str == 'L' || *str == 'l') str++;
  while (*str != '\0' && pyhost_is_space(*str)) str++;
  if (*str != '\0') {
    Py_DECREF(z);
    return pyhost_invalid_literal("long", base, orig_str);
  }
  // Text left over after the number has already been refused, so the pointer stored here is at the
  // terminating NUL. It is not written on failure.
  if (pend != NULL) *pend = str;
  return (PyObject *)z;
}

/* ---- Conversion to C values ------------------------------------------- */

/* The magnitude of v in *out, or -1 when it takes more than 64 bits. */
static int long_magnitude(PyLongObject *v, unsigned long *out) {
  unsigned long x = 0;
  for (Py_ssize_t i = ABS(Py_SIZE(v)); --i >= 0;) {
    // Tests for lost bits before the shift, since a shift would discard them silently. For 2**64,
    // stored as {0, 0, 16}, x goes 16, then 2**34, and the next shift is refused because 2**34
    // exceeds ULONG_MAX >> 30.
    if (x > (ULONG_MAX >> PyLong_SHIFT)) return -1;
    x = (x << PyLong_SHIFT) | v->ob_digit[i];
  }
  *out = x;
  return 0;
}

/* A long for v: a new reference to v itself, an int converted, or the
 * result of nb_int; NULL with an exception for anything else. */
static PyObject *long_for_conversion(PyObject *vv) {
  if (vv == NULL) {
    PyErr_BadInternalCall();
    return NULL;
  }
  if (PyLong_Check(vv)) {
    Py_INCREF(vv);
    return vv;
  }
  // The result is a new reference in each successful case, so callers can release it without
  // knowing which route was taken.
  if (PyInt_Check(vv)) return PyLong_FromLong(PyInt_AS_LONG(vv));
  PyNumberMethods *nb = Py_TYPE(vv)->tp_as_number;
  if (nb == NULL || nb->nb_int == NULL) {
    PyErr_SetString(PyExc_TypeError, "an integer is required");
    return NULL;
  }
  PyObject *converted = nb->nb_int(vv);
  if (converted == NULL || PyLong_Check(converted)) return converted;
  // nb_int may return an int instead of a long; it is widened here and the intermediate object
  // released.
  if (PyInt_Check(converted)) {
    PyObject *result = PyLong_FromLong(PyInt_AS_LONG(converted));
    Py_DECREF(converted);
    return result;
  }
  Py_DECREF(converted);
  PyErr_SetString(PyExc_TypeError, "nb_int should return int object");
  return NULL;
}

// Out of range is reported through *overflow as 1 or -1, with no exception set. A failed
// conversion returns -1 with *overflow at 0 and an exception. A plain -1 is also a valid result,
// so callers must look at *overflow and then PyErr_Occurred().
long PyLong_AsLongAndOverflow(PyObject *vv, int *overflow) {
  *overflow = 0;
  if (vv != NULL && PyInt_Check(vv)) return PyInt_AS_LONG(vv);
  PyObject *owned = long_for_conversion(vv);
  if (owned == NULL) return -1;
  PyLongObject *v = (PyLongObject *)owned;
  long result = -1;
  unsigned long x;
  int negative = Py_SIZE(v) < 0;
  if (long_magnitude(v, &x) < 0)
    *overflow = negative ? -1 : 1;
  else if (x <= (unsigned long)LONG_MAX)
    result = negative ? -(long)x : (long)x;
  else if (negative && x == 0UL - (unsigned long)LONG_MIN)
    result = LONG_MIN;
  else
    *overflow = negative ? -1 : 1;
  Py_DECREF(owned);
  return result;
}

long PyLong_AsLong(PyObject *vv) {
  int overflow;
  long result = PyLong_AsLongAndOverflow(vv, &overflow);
  // An exception from the conversion itself leaves overflow at 0, so it is not replaced here.
  if (overflow != 0) PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
  return result;
}

Py_ssize_t PyLong_AsSsize_t(PyObject *vv) {
  // Stricter than PyLong_AsLong: only ints and longs are accepted, so an object that merely has
  // nb_int is an internal error here.
  if (vv == NULL || !(PyLong_Check(vv) || PyInt_Check(vv))) {
    PyErr_BadInternalCall();
    return -1;
  }
  int overflow;
  long result = PyLong_AsLongAndOverflow(vv, &overflow);
  if (overflow != 0) PyErr_SetString(PyExc_OverflowError, "long int too large to convert to int");
  return (Py_ssize_t)result;
}

/* An int or long as an unsigned long; the messages name the C type the
 * caller converts to. (unsigned long)-1 with an exception on failure. */
static unsigned long long_as_unsigned(PyObject *vv, const char *negative_message, const char *overflow_message) {
  if (vv != NULL && PyInt_Check(vv)) {
    long ival = PyInt_AS_LONG(vv);
    if (ival < 0) {
      PyErr_SetString(PyExc_OverflowError, negative_message);
      return (unsigned long)-1;
    }
    return (unsigned long)ival;
  }
  if (vv == NULL || !PyLong_Check(vv)) {
    PyErr_BadInternalCall();
    return (unsigned long)-1;
  }
  PyLongObject *v = (PyLongObject *)vv;
  if (Py_SIZE(v) < 0) {
    PyErr_SetString(PyExc_OverflowError, negative_message);
    return (unsigned long)-1;
  }
  unsigned long x;
  if (long_magnitude(v, &x) < 0) {
    PyErr_SetString(PyExc_OverflowError, overflow_message);
    return (unsigned long)-1;
  }
  return x;
}

/* size_t and unsigned long long share unsigned long's width here, so its
 * error value is theirs. */
static_assert(sizeof(size_t) == sizeof(unsigned long), "size_t is unsigned long's width");
// This and the assertion above let the wrappers below return long_as_unsigned's result as their
// own type without losing bits or changing the error value.
static_assert(sizeof(unsigned PY_LONG_LONG) == sizeof(unsigned long), "unsigned long long is unsigned long's width");

unsigned long PyLong_AsUnsignedLong(PyObject *vv) {
  return long_as_unsigned(vv, "can't convert negative value to unsigned long", "long int too large to convert");
}

size_t PyLong_AsSize_t(PyObject *vv) {
  return long_as_unsigned(vv, "can't convert negative value to size_t", "Python int too large to convert to C size_t");
}

PY_LONG_LONG
PyLong_AsLongLong(PyObject *vv) {
  // Sharing PyLong_AsLongAndOverflow means that objects with nb_int are accepted here, unlike in
  // the unsigned conversions.
  int overflow;
  long result = PyLong_AsLongAndOverflow(vv, &overflow);
  if (overflow != 0) PyErr_SetString(PyExc_OverflowError, "long too big to convert");
  return result;
}

PY_LONG_LONG
PyLong_AsLongLongAndOverflow(PyObject *vv, int *overflow) {
  static_assert(sizeof(PY_LONG_LONG) == sizeof(long), "long long is long's width");
  return PyLong_AsLongAndOverflow(vv, overflow);
}

unsigned PY_LONG_LONG PyLong_AsUnsignedLongLong(PyObject *vv) {
  return long_as_unsigned(vv, "can't convert negative long to unsigned", "long too big to convert");
}

// The value modulo 2 to the width of unsigned long, with no overflow error: bits shifted out at
// the top are simply dropped. Negative numbers wrap as in two's complement, so -1 gives ULONG_MAX.
unsigned long PyLong_AsUnsignedLongMask(PyObject *vv) {
  if (vv != NULL && PyInt_Check(vv)) return (unsigned long)PyInt_AS_LONG(vv);
  if (vv == NULL || !PyLong_Check(vv)) {
    PyErr_BadInternalCall();
    return (unsigned long)-1;
  }
  PyLongObject *v = (PyLongObject *)vv;
  unsigned long x = 0;
  for (Py_ssize_t i = ABS(Py_SIZE(v)); --i >= 0;) x = (x << PyLong_SHIFT) | v->ob_digit[i];
  return Py_SIZE(v) < 0 ? 0UL - x : x;
}

static int bits_in_digit(digit d) {
  int n = 0;
  while (d != 0) {
    n++;
    d >>= 1;
  }
  return n;
}

// Counts the bits of the magnitude: full digits below the top one, plus the used bits of the top
// one. 2**30, stored as {0, 1}, gives 30 + 1 = 31. It relies on the top digit being non-zero, so v
// must be normalised.
static Py_ssize_t long_num_bits(PyLongObject *v) {
  Py_ssize_t n = ABS(Py_SIZE(v));
  if (n == 0) return 0;
  return (n - 1) * PyLong_SHIFT + bits_in_digit(v->ob_digit[n - 1]);
}

/* |v| rounded to the nearest double (ties to even); inf when out of range. */
static double long_magnitude_as_double(PyLongObject *v) {
  Py_ssize_t nbits = long_num_bits(v);
  Py_ssize_t n = ABS(Py_SIZE(v));
  // Up to 64 bits fit an unsigned long exactly, so the single conversion to double does the only
  // rounding.
  if (nbits <= 64) {
    unsigned long x = 0;
    for (Py_ssize_t i = n; --i >= 0;) x = (x << PyLong_SHIFT) | v->ob_digit[i];
    return (double)x;
  }
  // The largest double has 1024 bits, so the answer is already known. Values between that and this
  // cut-off become infinity in ldexp below.
  if (nbits > 2000) return Py_HUGE_VAL;
  /* The top 63 bits with a sticky bit for everything below: the
   * conversion to double then rounds as the exact value would. */
  Py_ssize_t drop = nbits - 63;
  unsigned long top = 0;
  int sticky = 0;
  // Walks down from the highest bit. The first 63 bits go into top; after that a single set bit
  // settles sticky and ends the loop. A value just above a halfway point thus rounds up instead of
  // being taken for a tie.
  for (Py_ssize_t bit = nbits - 1; bit >= 0; bit--) {
    int b = (v->ob_digit[bit / PyLong_SHIFT] >> (bit % PyLong_SHIFT)) & 1;
    if (bit >= drop)
      top = (top << 1) | (unsigned long)b;
    else if (b) {
      sticky = 1;
      break;
    }
  }
  return ldexp((double)(top | (unsigned long)sticky), (int)drop);
}

// -1.0 is both a valid result and the error value, so callers check PyErr_Occurred() as well.
// Infinity from the helper means the value was out of range and becomes an OverflowError.
double PyLong_AsDouble(PyObject *vv) {
  if (vv != NULL && PyInt_Check(vv)) return (double)PyInt_AS_LONG(vv);
  if (vv == NULL || !PyLong_Check(vv)) {
    PyErr_BadInternalCall();
    return -1.0;
  }
  PyLongObject *v = (PyLongObject *)vv;
  double x = long_magnitude_as_double(v);
  if (Py_IS_INFINITY(x)) {
    PyErr_SetString(PyExc_OverflowError, "long int too large to convert to float");
    return -1.0;
  }
  return Py_SIZE(v) < 0 ? -x : x;
}

/* ---- Magnitude arithmetic --------------------------------------------- */

static PyLongObject *x_add(PyLongObject *a, PyLongObject *b) {
  Py_ssize_t size_a = ABS(Py_SIZE(a)), size_b = ABS(Py_SIZE(b));
  if (size_a < size_b) {
    PyLongObject *t = a;
    a = b;
    b = t;
    Py_ssize_t s = size_a;
    size_a = size_b;
    size_b = s;
  }
  PyLongObject *z = _PyLong_New(size_a + 1);
  if (z == NULL) return NULL;
  digit carry = 0;
  Py_ssize_t i;
  for (i = 0; i < size_b; ++i) {
    // Two 30-bit digits and a carry of at most 1 stay below 2**31, so the sum fits the digit type
    // with its spare top bits.
    carry += a->ob_digit[i] + b->ob_digit[i];
    z->ob_digit[i] = carry & PyLong_MASK;
    carry >>= PyLong_SHIFT;
  }
  for (; i < size_a; ++i) {
    carry += a->ob_digit[i];
    z->ob_digit[i] = carry & PyLong_MASK;
    carry >>= PyLong_SHIFT;
  }
  // i equals size_a here, the extra digit reserved for the final carry. It is often 0, which is
  // why the result is normalised.
  z->ob_digit[i] = carry;
  return long_normalize(z);
}

/* |a| - |b|, with its sign. */
static PyLongObject *x_sub(PyLongObject *a, PyLongObject *b) {
  Py_ssize_t size_a = ABS(Py_SIZE(a)), size_b = ABS(Py_SIZE(b));
  int sign = 1;
  if (size_a < size_b) {
    sign = -1;
    PyLongObject *t = a;
    a = b;
    b = t;
    Py_ssize_t s = size_a;
    size_a = size_b;
    size_b = s;
  } else if (size_a == size_b) {
    // With equal lengths, the highest digit that differs decides which operand is larger. Equal
    // digits above it would cancel to zero, so the sizes are cut to i + 1 and they are never
    // subtracted.
    Py_ssize_t i = size_a;
    while (--i >= 0 && a->ob_digit[i] == b->ob_digit[i])
      ;
    if (i < 0) return _PyLong_New(0);
    if (a->ob_digit[i] < b->ob_digit[i]) {
      sign = -1;
      PyLongObject *t = a;
      a = b;
      b = t;
    }
    size_a = size_b = i + 1;
  }
  PyLongObject *z = _PyLong_New(size_a);
  if (z == NULL) return NULL;
  digit borrow = 0;
  Py_ssize_t i;
  for (i = 0; i < size_b; ++i) {
    // The subtraction may wrap in unsigned arithmetic, and bit 30 then shows that a borrow is due.
    // For 3 - 5 the low 30 bits are 2**30 - 2 and bit 30 is set, so the next digit pays 1.
    borrow = a->ob_digit[i] - b->ob_digit[i] - borrow;
    z->ob_digit[i] = borrow & PyLong_MASK;
    borrow = (borrow >> PyLong_SHIFT) & 1;
  }
  for (; i < size_a; ++i) {
    borrow = a->ob_digit[i] - borrow;
    z->ob_digit[i] = borrow & PyLong_MASK;
    borrow = (borrow >> PyLong_SHIFT) & 1;
  }
  if (sign < 0) Py_SIZE(z) = -Py_SIZE(z);
  return long_normalize(z);
}

// Reduces signed addition to magnitudes: like signs add and unlike signs subtract. For -3 + 5 it
// computes |5| - |3| = 2. The sign can be flipped in place because x_add returned a new object.
static PyLongObject *long_add_internal(PyLongObject *a, PyLongObject *b) {
  PyLongObject *z;
  if (Py_SIZE(a) < 0) {
    if (Py_SIZE(b) < 0) {
      z = x_add(a, b);
      if (z != NULL) Py_SIZE(z) = -Py_SIZE(z);
    } else
      z = x_sub(b, a);
  } else
    z = Py_SIZE(b) < 0 ? x_sub(a, b) : x_add(a, b);
  return z;
}

static PyLongObject *long_sub_internal(PyLongObject *a, PyLongObject *b) {
  PyLongObject *z;
  if (Py_SIZE(a) < 0) {
    // With a negative, the result is worked out for -a and -b and then negated. For -3 - (-5),
    // x_sub gives 3 - 5 = -2, which turns into 2.
    z = Py_SIZE(b) < 0 ? x_sub(a, b) : x_add(a, b);
    if (z != NULL) Py_SIZE(z) = -Py_SIZE(z);
  } else
    z = Py_SIZE(b) < 0 ? x_add(a, b) : x_sub(a, b);
  return z;
}

static PyLongObject *long_mul_internal(PyLongObject *a, PyLongObject *b) {
  Py_ssize_t size_a = ABS(Py_SIZE(a)), size_b = ABS(Py_SIZE(b));
  PyLongObject *z = _PyLong_New(size_a + size_b);
  if (z == NULL) return NULL;
  // Each row of the product is added to what z already holds, so all digits must start at zero.
  for (Py_ssize_t i = 0; i < size_a + size_b; i++) z->ob_digit[i] = 0;
  for (Py_ssize_t i = 0; i < size_a; ++i) {
    twodigits carry = 0;
    twodigits f = a->ob_digit[i];
    digit *pz = z->ob_digit + i;
    for (Py_ssize_t j = 0; j < size_b; j++) {
      // A digit, a product of two digits and a carry below 2**30 add up to less than 2**60, which
      // fits twodigits.
      carry += *pz + b->ob_digit[j] * f;
      *pz++ = (digit)(carry & PyLong_MASK);
      carry >>= PyLong_SHIFT;
    }
    // Moves the rest of the carry into the higher digits. It cannot run past the end, because a
    // partial product never needs more than size_a + size_b digits.
    while (carry != 0) {
      carry += *pz;
      *pz++ = (digit)(carry & PyLong_MASK);
      carry >>= PyLong_SHIFT;
    }
  }
  // A zero product still has a non-zero size at this point if one operand was not zero;
  // long_normalize brings it to 0 and drops the sign.
  if ((Py_SIZE(a) < 0) != (Py_SIZE(b) < 0)) Py_SIZE(z) = -Py_SIZE(z);
  return long_normalize(z);
}

/* Shift the n digits of a left by d bits (d < PyLong_SHIFT) into z; returns
 * the bits shifted out at the top. */
static digit v_lshift(digit *z, const digit *a, Py_ssize_t m, int d) {
  digit carry = 0;
  for (Py_ssize_t i = 0; i < m; i++) {
    twodigits acc = (twodigits)a[i] << d | carry;
    z[i] = (digit)acc & PyLong_MASK;
    carry = (digit)(acc >> PyLong_SHIFT);
  }
  return carry;
}

// Shifts m digits right by d bits, with d below PyLong_SHIFT, and returns the d bits shifted out
// at the bottom. It goes from the top digit down because the low bits of each digit move into the
// one beneath it.
static digit v_rshift(digit *z, const digit *a, Py_ssize_t m, int d) {
  digit carry = 0;
  digit mask = ((digit)1 << d) - 1U;
  for (Py_ssize_t i = m; i-- > 0;) {
    twodigits acc = (twodigits)carry << PyLong_SHIFT | a[i];
    carry = (digit)acc & mask;
    z[i] = (digit)(acc >> d);
  }
  return carry;
}

/* |a| divided by one digit n: the quotient, the remainder in *prem. */
static PyLongObject *divrem1(PyLongObject *a, digit n, digit *prem) {
  Py_ssize_t size = ABS(Py_SIZE(a));
  PyLongObject *z = _PyLong_New(size);
  if (z == NULL) return NULL;
  twodigits rem = 0;
  for (Py_ssize_t i = size; --i >= 0;) {
    // rem is below n before this step, so the quotient of the two-digit value always fits one
    // digit. Dividing {7, 1}, which is 2**30 + 7, by 10 gives 0 with rem 1, then 107374183 with
    // rem 1.
    rem = (rem << PyLong_SHIFT) | a->ob_digit[i];
    digit hi = (digit)(rem / n);
    z->ob_digit[i] = hi;
    rem -= (twodigits)hi * n;
  }
  *prem = (digit)rem;
  return long_normalize(z);
}

/* Knuth's algorithm D on magnitudes; |w1| has at least two digits and
 * |v1| >= |w1|. */
static PyLongObject *x_divrem(PyLongObject *v1, PyLongObject *w1, PyLongObject **prem) {
  Py_ssize_t size_v = ABS(Py_SIZE(v1)), size_w = ABS(Py_SIZE(w1));
  PyLongObject *v = NULL, *w = NULL, *a = NULL;
  v = _PyLong_New(size_v + 1);
  if (v == NULL) goto error;
  w = _PyLong_New(size_w);
  if (w == NULL) goto error;
  {
    // Shifts both operands so that the divisor's top digit has its highest bit set. The quotient
    // is unchanged, the remainder is scaled by 2**d, and the digit estimates below can then only
    // be slightly too large.
    int d = PyLong_SHIFT - bits_in_digit(w1->ob_digit[size_w - 1]);
    v_lshift(w->ob_digit, w1->ob_digit, size_w, d);
    digit carry = v_lshift(v->ob_digit, v1->ob_digit, size_v, d);
    // The dividend gets one more digit when the shift carried out or when its top digit could
    // yield a non-zero quotient digit. Otherwise that quotient digit would be 0 and is left out,
    // so k may even be 0.
    if (carry != 0 || v->ob_digit[size_v - 1] >= w->ob_digit[size_w - 1]) {
      v->ob_digit[size_v] = carry;
      size_v++;
    }
    Py_ssize_t k = size_v - size_w;
    a = _PyLong_New(k);
    if (a == NULL) goto error;
    digit *v0 = v->ob_digit, *w0 = w->ob_digit;
    digit wm1 = w0[size_w - 1], wm2 = w0[size_w - 2];
    digit *ak = a->ob_digit + k;
    for (digit *vk = v0 + k; vk-- > v0;) {
      digit vtop = vk[size_w];
      // Estimates q from the top two digits of the current window and the top digit of the
      // divisor. The loop that follows brings in the divisor's second digit and lowers q while it
      // is too large; once r reaches PyLong_BASE the test can no longer succeed.
      twodigits vv = ((twodigits)vtop << PyLong_SHIFT) | vk[size_w - 1];
      digit q = (digit)(vv / wm1);
      digit r = (digit)(vv - (twodigits)wm1 * q);
      while ((twodigits)wm2 * q > (((twodigits)r << PyLong_SHIFT) | vk[size_w - 2])) {
        --q;
        r += wm1;
        if (r >= PyLong_BASE) break;
      }
      // Subtracts q * w from the window. zhi carries the signed borrow, so the right shift must
      // keep the sign of a negative z.
      stwodigits zhi = 0;
      for (Py_ssize_t i = 0; i < size_w; ++i) {
        stwodigits z = (sdigit)vk[i] + zhi - (stwodigits)q * (stwodigits)w0[i];
        vk[i] = (digit)z & PyLong_MASK;
        zhi = z >> PyLong_SHIFT;
      }
      // A negative total means q was still one too large, so one divisor is added back and q
      // lowered. The carry out of the top is dropped because it cancels the borrow.
      if ((sdigit)vtop + zhi < 0) {
        digit c = 0;
        for (Py_ssize_t i = 0; i < size_w; ++i) {
          c += vk[i] + w0[i];
          vk[i] = c & PyLong_MASK;
          c >>= PyLong_SHIFT;
        }
        --q;
      }
      *--ak = q;
    }
    // The low size_w digits of v now hold the scaled remainder. Shifting them back by d puts the
    // true remainder into w, whose divisor digits are no longer needed.
    v_rshift(w0, v0, size_w, d);
  }
  Py_DECREF(v);
  *prem = long_normalize(w);
  return long_normalize(a);

error:
  Py_XDECREF(v);
  Py_XDECREF(w);
  Py_XDECREF(a);
  return NULL;
}

/* Truncating division: quotient and remainder with the sign of a. */
static int long_divrem(PyLongObject *a, PyLongObject *b, PyLongObject **pdiv, PyLongObject **prem) {
  Py_ssize_t size_a = ABS(Py_SIZE(a)), size_b = ABS(Py_SIZE(b));
  PyLongObject *z, *rem;
  if (size_b == 0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "long division or modulo by zero");
    return -1;
  }
  // The quick exit compares only lengths and top digits. When those are equal and a is still the
  // smaller, the general division below arrives at quotient 0 and remainder a by itself.
  if (size_a < size_b || (size_a == size_b && a->ob_digit[size_a - 1] < b->ob_digit[size_b - 1])) {
    *pdiv = _PyLong_New(0);
    if (*pdiv == NULL) return -1;
    *prem = long_copy(a);
    if (*prem == NULL) {
      Py_CLEAR(*pdiv);
      return -1;
    }
    return 0;
  }
  if (size_b == 1) {
    digit r = 0;
    z = divrem1(a, b->ob_digit[0], &r);
    if (z == NULL) return -1;
    rem = (PyLongObject *)PyLong_FromLong((long)r);
    if (rem == NULL) {
      Py_DECREF(z);
      return -1;
    }
  } else {
    z = x_divrem(a, b, &rem);
    if (z == NULL) return -1;
  }
  if ((Py_SIZE(a) < 0) != (Py_SIZE(b) < 0)) Py_SIZE(z) = -Py_SIZE(z);
  // The helpers divide magnitudes, so both signs are put on afterwards. -7 divided by 2 gives
  // quotient -3 and remainder -1 here; l_divmod turns that into floor form.
  if (Py_SIZE(a) < 0 && Py_SIZE(rem) != 0) Py_SIZE(rem) = -Py_SIZE(rem);
  *pdiv = z;
  *prem = rem;
  return 0;
}

/* Floor division: the remainder takes the sign of w. Either result pointer
 * may be NULL when the caller does not want it. */
static int l_divmod(PyLongObject *v, PyLongObject *w, PyLongObject **pdiv, PyLongObject **pmod) {
  PyLongObject *div, *mod;
  if (long_divrem(v, w, &div, &mod) < 0) return -1;
  // A non-zero remainder whose sign differs from w's means truncation rounded up, so w is added to
  // it and 1 taken from the quotient. For -7 and 2, the pair -3 and -1 becomes -4 and 1, and -4 *
  // 2 + 1 is still -7.
  if ((Py_SIZE(mod) < 0 && Py_SIZE(w) > 0) || (Py_SIZE(mod) > 0 && Py_SIZE(w) < 0)) {
    PyLongObject *temp = long_add_internal(mod, w);
    Py_DECREF(mod);
    mod = temp;
    if (mod == NULL) {
      Py_DECREF(div);
      return -1;
    }
    PyLongObject *one = (PyLongObject *)PyLong_FromLong(1L);
    if (one == NULL) {
      Py_DECREF(div);
      Py_DECREF(mod);
      return -1;
    }
    temp = long_sub_internal(div, one);
    Py_DECREF(one);
    Py_DECREF(div);
    div = temp;
    if (div == NULL) {
      Py_DECREF(mod);
      return -1;
    }
  }
  // Results are written only when everything has succeeded, so a caller has nothing to release
  // after -1. A result the caller did not ask for is released here.
  if (pdiv != NULL)
    *pdiv = div;
  else
    Py_DECREF(div);
  if (pmod != NULL)
    *pmod = mod;
  else
    Py_DECREF(mod);
  return 0;
}

static int long_compare_internal(PyLongObject *a, PyLongObject *b) {
  // Signed sizes can be compared directly because longs are normalised: a negative size is below a
  // positive one, and more digits mean a larger magnitude. For equal sizes the first differing
  // digit from the top decides, reversed for negative numbers.
  if (Py_SIZE(a) != Py_SIZE(b)) return Py_SIZE(a) < Py_SIZE(b) ? -1 : 1;
  Py_ssize_t i = ABS(Py_SIZE(a));
  while (--i >= 0 && a->ob_digit[i] == b->ob_digit[i])
    ;
  if (i < 0) return 0;
  int sign = a->ob_digit[i] < b->ob_digit[i] ? -1 : 1;
  return Py_SIZE(a) < 0 ? -sign : sign;
}

/* ---- Number slots ----------------------------------------------------- */

/* Operands as longs: ints are widened; anything else is NotImplemented. */
static int convert_binop(PyObject *v, PyObject *w, PyLongObject **a, PyLongObject **b) {
  if (PyLong_Check(v)) {
    *a = (PyLongObject *)v;
    Py_INCREF(v);
  } else if (PyInt_Check(v)) {
    *a = (PyLongObject *)PyLong_FromLong(PyInt_AS_LONG(v));
    if (*a == NULL) return -1;
  } else
    return 0;
  if (PyLong_Check(w)) {
    *b = (PyLongObject *)w;
    Py_INCREF(w);
  } else if (PyInt_Check(w)) {
    *b = (PyLongObject *)PyLong_FromLong(PyInt_AS_LONG(w));
    if (*b == NULL) {
      Py_DECREF(*a);
      return -1;
    }
  } else {
    Py_DECREF(*a);
    return 0;
  }
  return 1;
}

// Contains return statements, so it must come before the calling function owns anything that needs
// releasing. After it, a and b are owned references that each exit path has to drop.
#define CONVERT_BINOP(v, w, a, b)               \
  do {                                          \
    int _converted = convert_binop(v, w, a, b); \
    if (_converted < 0) return NULL;            \
    if (_converted == 0) {                      \
      Py_INCREF(Py_NotImplemented);             \
      return Py_NotImplemented;                 \
    }                                           \
  } while (0)

typedef PyLongObject *(*long_binop)(PyLongObject *, PyLongObject *);

// Each op returns a new object or NULL with an exception set, so the result can be passed on
// unchanged once the operands are released.
static PyObject *long_apply(PyObject *v, PyObject *w, long_binop op) {
  PyLongObject *a, *b;
  CONVERT_BINOP(v, w, &a, &b);
  PyLongObject *z = op(a, b);
  Py_DECREF(a);
  Py_DECREF(b);
  return (PyObject *)z;
}

static PyObject *long_add(PyObject *v, PyObject *w) { return long_apply(v, w, long_add_internal); }

static PyObject *long_sub(PyObject *v, PyObject *w) { return long_apply(v, w, long_sub_internal); }

static PyObject *long_mul(PyObject *v, PyObject *w) { return long_apply(v, w, long_mul_internal); }

// Fills both the classic and the floor division slots, so the two operators round towards minus
// infinity alike.
static PyObject *long_div(PyObject *v, PyObject *w) {
  PyLongObject *a, *b, *div;
  CONVERT_BINOP(v, w, &a, &b);
  int status = l_divmod(a, b, &div, NULL);
  Py_DECREF(a);
  Py_DECREF(b);
  return status < 0 ? NULL : (PyObject *)div;
}

static PyObject *long_mod(PyObject *v, PyObject *w) {
  PyLongObject *a, *b, *mod;
  CONVERT_BINOP(v, w, &a, &b);
  int status = l_divmod(a, b, NULL, &mod);
  Py_DECREF(a);
  Py_DECREF(b);
  return status < 0 ? NULL : (PyObject *)mod;
}

static PyObject *long_divmod(PyObject *v, PyObject *w) {
  PyLongObject *a, *b, *div, *mod;
  CONVERT_BINOP(v, w, &a, &b);
  int status = l_divmod(a, b, &div, &mod);
  Py_DECREF(a);
  Py_DECREF(b);
  if (status < 0) return NULL;
  return pyhost_pair_steal((PyObject *)div, (PyObject *)mod);
}

/* a / b rounded once to the nearest double. */
static PyObject *long_true_divide(PyObject *v, PyObject *w) {
  PyLongObject *a, *b;
  PyLongObject *num = NULL, *den = NULL, *q = NULL, *r = NULL;
  PyObject *result = NULL;
  CONVERT_BINOP(v, w, &a, &b);
  if (Py_SIZE(b) == 0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "division by zero");
    goto done;
  }
  {
    int negative = (Py_SIZE(a) < 0) != (Py_SIZE(b) < 0);
    Py_ssize_t na = long_num_bits(a), nb = long_num_bits(b);
    if (na == 0) {
      result = PyFloat_FromDouble(negative ? -0.0 : 0.0);
      goto done;
    }
    // Values of up to 53 bits convert to double exactly, so the one floating-point division gives
    // the correctly rounded quotient.
    if (na <= 53 && nb <= 53) {
      result = PyFloat_FromDouble(long_magnitude_as_double(a) / long_magnitude_as_double(b) * (negative ? -1.0 : 1.0));
      goto done;
    }
    // The quotient is at least 2**(na - nb - 1), so here it is beyond the largest double. The
    // mirror test below catches quotients too small even for the smallest subnormal. Both also
    // bound the shift that follows.
    if (na - nb > 1100) {
      PyErr_SetString(PyExc_OverflowError, "integer division result too large for a float");
      goto done;
    }
    if (nb - na > 1200) {
      result = PyFloat_FromDouble(negative ? -0.0 : 0.0);
      goto done;
    }
    /* Scale so that the quotient has at least 55 bits, and keep a
     * sticky bit for a non-zero remainder. */
    Py_ssize_t shift = 55 - (na - nb) + 1;
    PyObject *count = PyLong_FromSsize_t(ABS(shift));
    if (count == NULL) goto done;
    PyObject *abs_a = long_abs(a);
    PyObject *abs_b = abs_a == NULL ? NULL : long_abs(b);
    if (abs_b == NULL) {
      Py_XDECREF(abs_a);
      Py_DECREF(count);
      goto done;
    }
    if (shift >= 0) {
      num = (PyLongObject *)long_lshift(abs_a, count);
      den = (PyLongObject *)abs_b;
      Py_INCREF(den);
    } else {
      num = (PyLongObject *)abs_a;
      Py_INCREF(num);
      den = (PyLongObject *)long_lshift(abs_b, count);
    }
    Py_DECREF(abs_a);
    Py_DECREF(abs_b);
    Py_DECREF(count);
    if (num == NULL || den == NULL) goto done;
    if (long_divrem(num, den, &q, &r) < 0) goto done;
    // q has at least 56 bits, so digit 0 exists, and it is a fresh object, so it can be changed in
    // place.
    if (Py_SIZE(r) != 0) q->ob_digit[0] |= 1;
    double x = ldexp(long_magnitude_as_double(q), (int)-shift);
    if (Py_IS_INFINITY(x)) {
      PyErr_SetString(PyExc_OverflowError, "integer division result too large for a float");
      goto done;
    }
    result = PyFloat_FromDouble(negative ? -x : x);
  }
done:
  Py_DECREF(a);
  Py_DECREF(b);
  Py_XDECREF(num);
  Py_XDECREF(den);
  Py_XDECREF(q);
  Py_XDECREF(r);
  return result;
}

static PyObject *long_pow(PyObject *v, PyObject *w, PyObject *x) {
  PyLongObject *a, *b, *c = NULL;
  PyLongObject *z = NULL;
  PyObject *result = NULL;
  CONVERT_BINOP(v, w, &a, &b);
  // A third argument of None means no modulus and leaves c NULL. An int or long is widened, and
  // another type gives NotImplemented after the operands are released.
  if (PyLong_Check(x) || PyInt_Check(x)) {
    c = (PyLongObject *)long_for_conversion(x);
    if (c == NULL) goto done;
  } else if (x != Py_None) {
    Py_DECREF(a);
    Py_DECREF(b);
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  if (Py_SIZE(b) < 0) {
    if (c != NULL) {
      PyErr_SetString(PyExc_TypeError, "pow() 2nd argument cannot be negative when 3rd argument specified");
      goto done;
    }
    /* A negative power makes a float, as 2.7 does. */
    result = PyFloat_Type.tp_as_number->nb_power(v, w, x);
    goto done;
  }
  if (c != NULL && Py_SIZE(c) == 0) {
    PyErr_SetString(PyExc_ValueError, "pow() 3rd argument cannot be 0");
    goto done;
  }
  z = (PyLongObject *)PyLong_FromLong(1L);
  if (z == NULL) goto done;
  /* Left to right over the bits of the exponent, reducing by the modulus
   * at each step when there is one. */
  for (Py_ssize_t bit = long_num_bits(b); --bit >= 0;) {
    PyLongObject *t = long_mul_internal(z, z);
    Py_DECREF(z);
    z = t;
    if (z == NULL) goto done;
    if ((b->ob_digit[bit / PyLong_SHIFT] >> (bit % PyLong_SHIFT)) & 1) {
      t = long_mul_internal(z, a);
      Py_DECREF(z);
      z = t;
      if (z == NULL) goto done;
    }
    if (c != NULL) {
      if (l_divmod(z, c, NULL, &t) < 0) goto done;
      Py_DECREF(z);
      z = t;
    }
  }
  // Needed when the exponent is 0, as the loop then never runs: pow(5, 0, 1) must turn the
  // starting 1 into 0. The result takes the sign of the modulus, as in l_divmod.
  if (c != NULL) {
    PyLongObject *t;
    if (l_divmod(z, c, NULL, &t) < 0) goto done;
    Py_DECREF(z);
    z = t;
  }
  result = (PyObject *)z;
  // Ownership has moved to result, so z is cleared to keep the shared cleanup from releasing it.
  z = NULL;
done:
  Py_DECREF(a);
  Py_DECREF(b);
  Py_XDECREF(c);
  Py_XDECREF(z);
  return result;
}

// An exact long is immutable and can be shared, so it comes back with a new reference. An instance
// of a subclass is copied, which makes the result an exact long.
static PyObject *long_long(PyObject *v) {
  if (PyLong_CheckExact(v)) {
    Py_INCREF(v);
    return v;
  }
  return (PyObject *)long_copy((PyLongObject *)v);
}

static PyObject *long_neg(PyLongObject *v) {
  PyLongObject *z = long_copy(v);
  if (z != NULL) Py_SIZE(z) = -Py_SIZE(v);
  return (PyObject *)z;
}

// May return v itself, so the result must not be modified in place.
static PyObject *long_abs(PyLongObject *v) {
  if (Py_SIZE(v) < 0) return long_neg(v);
  return long_long((PyObject *)v);
}

static int long_nonzero(PyLongObject *v) { return Py_SIZE(v) != 0; }

/* ~v == -(v + 1) */
static PyObject *long_invert(PyLongObject *v) {
  PyLongObject *one = (PyLongObject *)PyLong_FromLong(1L);
  if (one == NULL) return NULL;
  PyLongObject *x = long_add_internal(v, one);
  Py_DECREF(one);
  if (x == NULL) return NULL;
  // The sum is a new object, so its sign can be flipped directly. ~0 becomes 1 and then -1; ~(-1)
  // is 0, which has no sign to flip.
  Py_SIZE(x) = -Py_SIZE(x);
  return (PyObject *)x;
}

static PyObject *long_rshift(PyObject *v, PyObject *w) {
  PyLongObject *a, *b;
  PyLongObject *z = NULL;
  CONVERT_BINOP(v, w, &a, &b);
  if (Py_SIZE(a) < 0) {
    /* Right shifting a negative number rounds towards minus infinity:
     * ~(~a >> n). */
    PyLongObject *a1 = (PyLongObject *)long_invert(a);
    if (a1 != NULL) {
      PyLongObject *a2 = (PyLongObject *)long_rshift((PyObject *)a1, (PyObject *)b);
      Py_DECREF(a1);
      if (a2 != NULL) {
        z = (PyLongObject *)long_invert(a2);
        Py_DECREF(a2);
      }
    }
    goto done;
  }
  {
    Py_ssize_t shiftby = PyLong_AsSsize_t((PyObject *)b);
    // -1 may be a real, negative count, so only a pending exception marks a failed conversion. A
    // huge negative count keeps its OverflowError.
    if (shiftby == -1 && PyErr_Occurred()) {
      /* No long has that many bits: everything is shifted out. */
      if (PyErr_ExceptionMatches(PyExc_OverflowError) && Py_SIZE(b) > 0) {
        PyErr_Clear();
        z = _PyLong_New(0);
      }
      goto done;
    }
    if (shiftby < 0) {
      PyErr_SetString(PyExc_ValueError, "negative shift count");
      goto done;
    }
    Py_ssize_t wordshift = shiftby / PyLong_SHIFT;
    Py_ssize_t newsize = ABS(Py_SIZE(a)) - wordshift;
    // Whole digits are dropped first; if none is left the result is 0.
    if (newsize <= 0) {
      z = _PyLong_New(0);
      goto done;
    }
    int loshift = shiftby % PyLong_SHIFT;
    int hishift = PyLong_SHIFT - loshift;
    // lomask covers the bits that stay from the current digit and himask those that arrive from
    // the next one up. With loshift 0, himask is 0, so the neighbour adds nothing and the loop is
    // a plain copy.
    digit lomask = ((digit)1 << hishift) - 1;
    digit himask = PyLong_MASK ^ lomask;
    z = _PyLong_New(newsize);
    if (z == NULL) goto done;
    for (Py_ssize_t i = 0, j = wordshift; i < newsize; i++, j++) {
      z->ob_digit[i] = (a->ob_digit[j] >> loshift) & lomask;
      if (i + 1 < newsize) z->ob_digit[i] |= (a->ob_digit[j + 1] << hishift) & himask;
    }
    z = long_normalize(z);
  }
done:
  Py_DECREF(a);
  Py_DECREF(b);
  return (PyObject *)z;
}

static PyObject *long_lshift(PyObject *v, PyObject *w) {
  PyLongObject *a, *b;
  PyLongObject *z = NULL;
  CONVERT_BINOP(v, w, &a, &b);
  {
    Py_ssize_t shiftby = PyLong_AsSsize_t((PyObject *)b);
    if (shiftby == -1 && PyErr_Occurred()) {
      if (PyErr_ExceptionMatches(PyExc_OverflowError) && Py_SIZE(b) > 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_OverflowError, "outrageous left shift count");
      }
      goto done;
    }
    if (shiftby < 0) {
      PyErr_SetString(PyExc_ValueError, "negative shift count");
      goto done;
    }
    // A zero is answered before the size check and the allocation, so it costs nothing however
    // large the shift count.
    if (Py_SIZE(a) == 0) {
      z = _PyLong_New(0);
      goto done;
    }
    Py_ssize_t wordshift = shiftby / PyLong_SHIFT;
    int remshift = shiftby % PyLong_SHIFT;
    Py_ssize_t oldsize = ABS(Py_SIZE(a));
    // Written as a subtraction so that the check cannot overflow. It leaves room for the extra
    // digit that a partial shift may add.
    if (wordshift > MAX_LONG_DIGITS - oldsize - 1) {
      PyErr_SetString(PyExc_OverflowError, "outrageous left shift count");
      goto done;
    }
    Py_ssize_t newsize = oldsize + wordshift + (remshift ? 1 : 0);
    z = _PyLong_New(newsize);
    if (z == NULL) goto done;
    // The magnitude is shifted and the sign kept, so -5 << 1 is -10.
    if (Py_SIZE(a) < 0) Py_SIZE(z) = -Py_SIZE(z);
    for (Py_ssize_t i = 0; i < wordshift; i++) z->ob_digit[i] = 0;
    twodigits accum = 0;
    Py_ssize_t i = wordshift;
    // For 5 << 31 wordshift and remshift are both 1: one zero digit, then 10, then a spare top
    // digit of 0 that long_normalize removes. When remshift is 0 nothing is left in accum and no
    // spare digit was reserved.
    for (Py_ssize_t j = 0; j < oldsize; i++, j++) {
      accum |= (twodigits)a->ob_digit[j] << remshift;
      z->ob_digit[i] = (digit)(accum & PyLong_MASK);
      accum >>= PyLong_SHIFT;
    }
    if (remshift) z->ob_digit[newsize - 1] = (digit)accum;
    z = long_normalize(z);
  }
done:
  Py_DECREF(a);
  Py_DECREF(b);
  return (PyObject *)z;
}

/* Two's complement bitwise operations on numbers of any sign: a negative
 * operand is handled as the complement of ~x, which is non-negative. */
static PyObject *long_bitwise(PyLongObject *a, char op, PyLongObject *b) {
  digit maska, maskb;
  int negz = 0;
  PyLongObject *z = NULL;
  // Both branches leave a as an owned, non-negative number, so the cleanup is the same for either.
  // The mask, when set, turns each stored digit back into the one the negative number would have
  // in two's complement.
  if (Py_SIZE(a) < 0) {
    a = (PyLongObject *)long_invert(a);
    if (a == NULL) return NULL;
    maska = PyLong_MASK;
  } else {
    Py_INCREF(a);
    maska = 0;
  }
  if (Py_SIZE(b) < 0) {
    b = (PyLongObject *)long_invert(b);
    if (b == NULL) {
      Py_DECREF(a);
      return NULL;
    }
    maskb = PyLong_MASK;
  } else {
    Py_INCREF(b);
    maskb = 0;
  }
  // Rewrites the operation wherever the result would be negative, so that the digit loop always
  // produces a non-negative number and negz asks for a final inversion. For & and | this is De
  // Morgan's rule; for ^ flipping one operand flips the result.
  switch (op) {
    case '^':
      if (maska != maskb) {
        maska ^= PyLong_MASK;
        negz = 1;
      }
      break;
    case '&':
      if (maska && maskb) {
        op = '|';
        maska ^= PyLong_MASK;
        maskb ^= PyLong_MASK;
        negz = 1;
      }
      break;
    case '|':
      if (maska || maskb) {
        op = '&';
        maska ^= PyLong_MASK;
        maskb ^= PyLong_MASK;
        negz = 1;
      }
      break;
  }
  {
    Py_ssize_t size_a = Py_SIZE(a), size_b = Py_SIZE(b);
    Py_ssize_t size_z = size_a > size_b ? size_a : size_b;
    z = _PyLong_New(size_z);
    if (z == NULL) goto done;
    for (Py_ssize_t i = 0; i < size_z; ++i) {
      // Digits past the end of an operand are 0 before the mask, which extends a negative number
      // with one bits. For -4 | 1 the stored 3 is combined as 3 & ~1 = 2, and inverting that gives
      // -3.
      digit diga = (i < size_a ? a->ob_digit[i] : 0) ^ maska;
      digit digb = (i < size_b ? b->ob_digit[i] : 0) ^ maskb;
      z->ob_digit[i] = op == '&' ? (diga & digb) : op == '|' ? (diga | digb) : (diga ^ digb);
    }
    z = long_normalize(z);
    if (negz) {
      PyLongObject *inverted = (PyLongObject *)long_invert(z);
      Py_DECREF(z);
      z = inverted;
    }
  }
done:
  Py_DECREF(a);
  Py_DECREF(b);
  return (PyObject *)z;
}

static PyObject *long_bitwise_binop(PyObject *v, PyObject *w, char op) {
  PyLongObject *a, *b;
  CONVERT_BINOP(v, w, &a, &b);
  PyObject *z = long_bitwise(a, op, b);
  Py_DECREF(a);
  Py_DECREF(b);
  return z;
}

static PyObject *long_and(PyObject *v, PyObject *w) { return long_bitwise_binop(v, w, '&'); }

static PyObject *long_xor(PyObject *v, PyObject *w) { return long_bitwise_binop(v, w, '^'); }

static PyObject *long_or(PyObject *v, PyObject *w) { return long_bitwise_binop(v, w, '|'); }

/* The old coercion: an int operand is widened to a long. */
static int long_coerce(PyObject **pv, PyObject **pw) {
  if (PyInt_Check(*pw)) {
    *pw = PyLong_FromLong(PyInt_AS_LONG(*pw));
    if (*pw == NULL) return -1;
    Py_INCREF(*pv);
    return 0;
  }
  if (PyLong_Check(*pw)) {
    Py_INCREF(*pv);
    Py_INCREF(*pw);
    return 0;
  }
  return 1;
}

/* An int when the value fits a C long, else the long itself. */
static PyObject *long_int(PyObject *v) {
  int overflow;
  long x = PyLong_AsLongAndOverflow(v, &overflow);
  if (overflow != 0) return long_long(v);
  if (x == -1 && PyErr_Occurred()) return NULL;
  return PyInt_FromLong(x);
}

static PyObject *long_float(PyObject *v) {
  double result = PyLong_AsDouble(v);
  // -1.0 can be a genuine value, so the pending exception decides.
  if (result == -1.0 && PyErr_Occurred()) return NULL;
  return PyFloat_FromDouble(result);
}

/* ---- Object protocol -------------------------------------------------- */

static void long_dealloc(PyObject *v) { Py_TYPE(v)->tp_free(v); }

// pout holds the number in base 10**9, least significant first. Each 30-bit digit is brought in by
// multiplying pout by 2**30 and adding, so the time grows with the square of the length.
static PyObject *long_format_text(PyLongObject *a, int add_l) {
  const digit decimal_base = 1000000000;
  Py_ssize_t size = ABS(Py_SIZE(a));
  /* Base 2**30 to base 10**9, most significant digit first. */
  std::vector<digit> pout;
  for (Py_ssize_t i = size; --i >= 0;) {
    digit hi = a->ob_digit[i];
    for (size_t j = 0; j < pout.size(); j++) {
      twodigits z = ((twodigits)pout[j] << PyLong_SHIFT) + hi;
      hi = (digit)(z / decimal_base);
      pout[j] = (digit)(z - (twodigits)hi * decimal_base);
    }
    // A 30-bit digit can exceed 10**9, so the leftover may need two entries: 10**9 + 7 is stored
    // as 7 and then 1.
    while (hi != 0) {
      pout.push_back(hi % decimal_base);
      hi /= decimal_base;
    }
  }
  if (pout.empty()) pout.push_back(0);
  std::string text;
  if (Py_SIZE(a) < 0) text += '-';
  text += std::to_string(pout.back());
  for (size_t j = pout.size() - 1; j-- > 0;) {
    std::string chunk = std::to_string(pout[j]);
    // Each chunk below the top one stands for exactly nine decimal places and is padded with
    // zeros. The pair 7, 1 prints as "1" followed by "000000007"; without padding it would read
    // 17.
    text.append(9 - chunk.size(), '0');
    text += chunk;
  }
  if (add_l) text += 'L';
  return PyString_FromStringAndSize(text.data(), (Py_ssize_t)text.size());
}

/* The text is built in host-side containers; running out of memory there
 * is a MemoryError like any other. */
static PyObject *long_format(PyLongObject *a, int add_l) {
  try {
    return long_format_text(a, add_l);
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
}

static PyObject *long_repr(PyObject *v) { return long_format((PyLongObject *)v, 1); }

static PyObject *long_str(PyObject *v) { return long_format((PyLongObject *)v, 0); }

static int long_compare(PyObject *v, PyObject *w) {
  PyLongObject *a, *b;
  int converted = convert_binop(v, w, &a, &b);
  if (converted <= 0) {
    // This slot cannot return NotImplemented, so an operand that is neither int nor long is an
    // internal error. The -1 returned also means "less than", which only the pending exception
    // tells apart.
    if (converted == 0) PyErr_BadInternalCall();
    return -1;
  }
  int result = long_compare_internal(a, b);
  Py_DECREF(a);
  Py_DECREF(b);
  return result;
}

static PyObject *long_richcompare(PyObject *v, PyObject *w, int op) {
  PyLongObject *a, *b;
  CONVERT_BINOP(v, w, &a, &b);
  int c = long_compare_internal(a, b);
  Py_DECREF(a);
  Py_DECREF(b);
  return PyBool_FromLong(pyhost_compare_3way_holds(c, op));
}

/* 2.7's hash: |v| modulo ULONG_MAX by rotating 30 bits in at a time, then
 * the sign. For values that fit a C long this is the value itself, so a
 * long hashes like the equal int. */
static long long_hash(PyObject *obj) {
  PyLongObject *v = (PyLongObject *)obj;
  Py_ssize_t i = Py_SIZE(v);
  int sign = 1;
  unsigned long x = 0;
  if (i < 0) {
    sign = -1;
    i = -i;
  }
  while (--i >= 0) {
    x = (x >> (8 * SIZEOF_LONG - PyLong_SHIFT)) | (x << PyLong_SHIFT);
    x += v->ob_digit[i];
    // A wrapped addition lost 2**N, N being the width of unsigned long, and that is congruent to 1
    // modulo ULONG_MAX. Adding 1 makes up for it.
    if (x < v->ob_digit[i]) x++;
  }
  x = x * (unsigned long)(long)sign;
  // -1 is reserved as the error result of a hash function, so a value hashing to it gets -2
  // instead.
  if (x == (unsigned long)-1) x = (unsigned long)-2;
  return (long)x;
}

static PyObject *long_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *x = NULL;
  int base = BASE_NOT_GIVEN;
  static char *kwlist[] = {(char *)"x", (char *)"base", NULL};
  // Subclasses branch off before the arguments are parsed; long_subtype_new calls back with
  // PyLong_Type, which does the parsing.
  if (type != &PyLong_Type) return long_subtype_new(type, args, kwds);
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Oi:long", kwlist, &x, &base)) return NULL;
  if (x == NULL) return PyLong_FromLong(0L);
  // Without a base the general number protocol does the conversion. An explicit base is accepted
  // only with a string, apart from the case above where x is missing and the result is 0.
  if (base == BASE_NOT_GIVEN) return PyNumber_Long(x);
  if (PyString_Check(x)) {
    char *string = PyString_AS_STRING(x);
    // PyLong_FromString stops at the first NUL, so a string with a NUL inside would be accepted on
    // its first part alone. Comparing the lengths refuses it.
    if (strlen(string) != (size_t)PyString_Size(x)) return pyhost_invalid_literal("long", base, string);
    return PyLong_FromString(string, NULL, base);
  }
  if (PyUnicode_Check(x)) {
    PyObject *text = pyhost_decimal_text(x);
    if (text == NULL) return NULL;
    PyObject *result = PyLong_FromString(PyString_AS_STRING(text), NULL, base);
    Py_DECREF(text);
    return result;
  }
  PyErr_SetString(PyExc_TypeError, "long() can't convert non-string with explicit base");
  return NULL;
}

// Builds an ordinary long first, then copies size, sign and digits into an object allocated by the
// subclass. This is needed because _PyLong_New can only make exact longs.
static PyObject *long_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyLongObject *tmp = (PyLongObject *)long_new(&PyLong_Type, args, kwds);
  if (tmp == NULL) return NULL;
  Py_ssize_t n = ABS(Py_SIZE(tmp));
  PyLongObject *newobj = (PyLongObject *)type->tp_alloc(type, n);
  if (newobj == NULL) {
    Py_DECREF(tmp);
    return NULL;
  }
  Py_SIZE(newobj) = Py_SIZE(tmp);
  for (Py_ssize_t i = 0; i < n; i++) newobj->ob_digit[i] = tmp->ob_digit[i];
  Py_DECREF(tmp);
  return (PyObject *)newobj;
}

// The entries are positional, so their order must match PyNumberMethods. With the in-place slots
// empty, augmented assignment falls back to the binary operations, which suits an immutable type.
static PyNumberMethods long_as_number = {
    /* nb_add */ long_add,
    /* nb_subtract */ long_sub,
    /* nb_multiply */ long_mul,
    /* nb_divide */ long_div,
    /* nb_remainder */ long_mod,
    /* nb_divmod */ long_divmod,
    /* nb_power */ long_pow,
    /* nb_negative */ (unaryfunc)long_neg,
    /* nb_positive */ long_long,
    /* nb_absolute */ (unaryfunc)long_abs,
    /* nb_nonzero */ (inquiry)long_nonzero,
    /* nb_invert */ (unaryfunc)long_invert,
    /* nb_lshift */ long_lshift,
    /* nb_rshift */ long_rshift,
    /* nb_and */ long_and,
    /* nb_xor */ long_xor,
    /* nb_or */ long_or,
    /* nb_coerce */ long_coerce,
    /* nb_int */ long_int,
    /* nb_long */ long_long,
    /* nb_float */ long_float,
    /* nb_oct */ 0,
    /* nb_hex */ 0,
    /* nb_inplace_add */ 0,
    /* nb_inplace_subtract */ 0,
    /* nb_inplace_multiply */ 0,
    /* nb_inplace_divide */ 0,
    /* nb_inplace_remainder */ 0,
    /* nb_inplace_power */ 0,
    /* nb_inplace_lshift */ 0,
    /* nb_inplace_rshift */ 0,
    /* nb_inplace_and */ 0,
    /* nb_inplace_xor */ 0,
    /* nb_inplace_or */ 0,
    /* nb_floor_divide */ long_div,
    /* nb_true_divide */ long_true_divide,
    /* nb_inplace_floor_divide */ 0,
    /* nb_inplace_true_divide */ 0,
    /* nb_index */ long_long,
};

// The basic size ends where the digits begin and the item size is one digit, so objects vary in
// length with their value. The CHECKTYPES flag lets the number slots receive mixed operand types,
// which is why they run CONVERT_BINOP themselves. PyObject_Free in tp_free matches the
// PyObject_Malloc in _PyLong_New.
PyTypeObject PyLong_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "long",
    /* tp_basicsize */ offsetof(PyLongObject, ob_digit),
    /* tp_itemsize */ sizeof(digit),
    /* tp_dealloc */ long_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ long_compare,
    /* tp_repr */ long_repr,
    /* tp_as_number */ &long_as_number,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ long_hash,
    /* tp_call */ 0,
    /* tp_str */ long_str,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_LONG_SUBCLASS,
    /* tp_doc */ "long(x=0) -> long\nlong(x, base=10) -> long",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ long_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ long_new,
    /* tp_free */ PyObject_Free,
};
