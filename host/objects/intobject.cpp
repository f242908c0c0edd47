/* Plain integers: a C long. An operation whose result does not fit hands
 * its operands to the long slot of the same operation, as 2.7 does; an int
 * slot given a non-int returns NotImplemented so that the other operand's
 * type (long, float) gets its turn. The ints from -5 to 256 exist once
 * each, as in 2.7, so that making one of them is a reference, not an
 * allocation. */

#include "Python.h"
#include "internal/compare.h"
#include "internal/freelist.h"
#include "internal/number.h"
#include "internal/sequence.h"

#include <charconv>
#include <functional>

#ifndef LONG_BIT
#define LONG_BIT (8 * SIZEOF_LONG)
#endif

/* Marks a C-level argument that was not given to int(). */
#define BASE_NOT_GIVEN (-909)

static PyObject *int_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds);

/* ---- Construction ----------------------------------------------------- */

/* Freed ints wait here for the next one. */
#define INTS_SAVED 1000
static PyHostFreeList free_ints;

#define NSMALLNEGINTS 5
#define NSMALLPOSINTS 257

/* Never freed: each holds a reference of its own from the start. They are
 * not counted among the live objects, and making them allocates nothing, so
 * that no test or failed allocation can tell when they were made. */
static PyIntObject small_ints[NSMALLNEGINTS + NSMALLPOSINTS];
static bool small_ints_made;

static PyObject *small_int(long ival) {
  if (!small_ints_made) {
    for (long i = 0; i < NSMALLNEGINTS + NSMALLPOSINTS; i++) {
      small_ints[i].ob_refcnt = 1;
      small_ints[i].ob_type = &PyInt_Type;
      small_ints[i].ob_ival = i - NSMALLNEGINTS;
    }
    small_ints_made = true;
  }
  PyObject *v = (PyObject *)&small_ints[ival + NSMALLNEGINTS];
  Py_INCREF(v);
  return v;
}

PyObject *PyInt_FromLong(long ival) {
  if (-NSMALLNEGINTS <= ival && ival < NSMALLPOSINTS) return small_int(ival);
  PyIntObject *v = (PyIntObject *)pyhost_freelist_take(&free_ints, sizeof(PyIntObject));
  if (v == NULL) return PyErr_NoMemory();
  (void)PyObject_INIT(v, &PyInt_Type);
  v->ob_ival = ival;
  return (PyObject *)v;
}

PyObject *PyInt_FromSize_t(size_t ival) {
  if (ival <= (size_t)LONG_MAX) return PyInt_FromLong((long)ival);
  return PyLong_FromSize_t(ival);
}

PyObject *PyInt_FromSsize_t(Py_ssize_t ival) { return PyInt_FromLong((long)ival); }

long PyInt_GetMax(void) { return LONG_MAX; }

static int is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/* The interpreter's strtoul: optional base prefix, digits up to the first
 * non-digit. *overflow is set when the value does not fit 64 bits. */
static unsigned long scan_unsigned(const char *str, const char **ptr, int base, int *overflow) {
  while (*str && pyhost_is_space(*str)) ++str;
  switch (base) {
    case 0:
      if (*str == '0') {
        ++str;
        if (*str == 'x' || *str == 'X') {
          if (pyhost_digit_value(str[1]) >= 16) {
            *ptr = str;
            return 0;
          }
          ++str;
          base = 16;
        } else if (*str == 'o' || *str == 'O') {
          if (pyhost_digit_value(str[1]) >= 8) {
            *ptr = str;
            return 0;
          }
          ++str;
          base = 8;
        } else if (*str == 'b' || *str == 'B') {
          if (pyhost_digit_value(str[1]) >= 2) {
            *ptr = str;
            return 0;
          }
          ++str;
          base = 2;
        } else
          base = 8;
      } else
        base = 10;
      break;
    case 2:
    case 8:
    case 16: {
      char prefix = base == 2 ? 'b' : base == 8 ? 'o' : 'x';
      if (*str == '0') {
        ++str;
        if (*str == prefix || *str == prefix - 'a' + 'A') {
          if (pyhost_digit_value(str[1]) >= base) {
            *ptr = str;
            return 0;
          }
          ++str;
        }
      }
      break;
    }
  }
  unsigned long result = 0;
  int c;
  while ((c = pyhost_digit_value(*str)) < base) {
    if (!*overflow && (__builtin_mul_overflow(result, (unsigned long)base, &result) ||
                       __builtin_add_overflow(result, (unsigned long)c, &result)))
      *overflow = 1;
    ++str;
  }
  *ptr = str;
  return result;
}

PyObject *PyInt_FromString(char *s, char **pend, int base) {
  if ((base != 0 && base < 2) || base > 36) {
    PyErr_SetString(PyExc_ValueError, "int() base must be >= 2 and <= 36, or 0");
    return NULL;
  }
  while (*s && pyhost_is_space(*s)) s++;
  const char *str = s;
  const char *end;
  int overflow = 0;
  long x;
  if (base == 0 && str[0] == '0') {
    unsigned long u = scan_unsigned(str, &end, base, &overflow);
    if (overflow || u > (unsigned long)LONG_MAX) return PyLong_FromString(s, pend, base);
    x = (long)u;
  } else {
    const char *digits = str;
    while (*digits && pyhost_is_space(*digits)) digits++;
    char sign = *digits;
    if (sign == '+' || sign == '-') digits++;
    unsigned long u = scan_unsigned(digits, &end, base, &overflow);
    if (overflow)
      x = 0;
    else if (u <= (unsigned long)LONG_MAX)
      x = sign == '-' ? -(long)u : (long)u;
    else if (sign == '-' && u == 0UL - (unsigned long)LONG_MIN)
      x = LONG_MIN;
    else {
      overflow = 1;
      x = 0;
    }
  }
  if (end == str || !is_alnum(end[-1])) goto bad;
  while (*end && pyhost_is_space(*end)) end++;
  if (*end != '\0') goto bad;
  if (overflow) return PyLong_FromString(s, pend, base);
  if (pend != NULL) *pend = (char *)end;
  return PyInt_FromLong(x);

bad:
  return pyhost_invalid_literal("int", base, s);
}

/* ---- Conversion to C values ------------------------------------------- */

/* The result of nb_int for an object that is neither int nor long: an int
 * or a long, or NULL with an exception. */
static PyObject *int_from_nb_int(PyObject *op) {
  PyNumberMethods *nb;
  if (op == NULL || (nb = Py_TYPE(op)->tp_as_number) == NULL || nb->nb_int == NULL) {
    PyErr_SetString(PyExc_TypeError, "an integer is required");
    return NULL;
  }
  PyObject *io = nb->nb_int(op);
  if (io == NULL || PyInt_Check(io) || PyLong_Check(io)) return io;
  Py_DECREF(io);
  PyErr_SetString(PyExc_TypeError, "__int__ method should return an integer");
  return NULL;
}

long PyInt_AsLong(PyObject *op) {
  if (op != NULL && PyInt_Check(op)) return PyInt_AS_LONG(op);
  if (op != NULL && PyLong_Check(op)) return PyLong_AsLong(op);
  PyObject *io = int_from_nb_int(op);
  if (io == NULL) return -1;
  long val = PyInt_Check(io) ? PyInt_AS_LONG(io) : PyLong_AsLong(io);
  Py_DECREF(io);
  return val;
}

Py_ssize_t PyInt_AsSsize_t(PyObject *op) {
  if (op != NULL && PyInt_Check(op)) return PyInt_AS_LONG(op);
  if (op != NULL && PyLong_Check(op)) return PyLong_AsSsize_t(op);
  PyObject *io = int_from_nb_int(op);
  if (io == NULL) return -1;
  Py_ssize_t val = PyInt_Check(io) ? PyInt_AS_LONG(io) : PyLong_AsSsize_t(io);
  Py_DECREF(io);
  return val;
}

unsigned long PyInt_AsUnsignedLongMask(PyObject *op) {
  if (op != NULL && PyInt_Check(op)) return (unsigned long)PyInt_AS_LONG(op);
  if (op != NULL && PyLong_Check(op)) return PyLong_AsUnsignedLongMask(op);
  PyObject *io = int_from_nb_int(op);
  if (io == NULL) return (unsigned long)-1;
  unsigned long val = PyInt_Check(io) ? (unsigned long)PyInt_AS_LONG(io) : PyLong_AsUnsignedLongMask(io);
  Py_DECREF(io);
  return val;
}

/* ---- Number slots ----------------------------------------------------- */

#define CONVERT_TO_LONG(obj, lng)   \
  do {                              \
    if (PyInt_Check(obj))           \
      lng = PyInt_AS_LONG(obj);     \
    else {                          \
      Py_INCREF(Py_NotImplemented); \
      return Py_NotImplemented;     \
    }                               \
  } while (0)

static PyObject *int_add(PyObject *v, PyObject *w) {
  long a, b, x;
  CONVERT_TO_LONG(v, a);
  CONVERT_TO_LONG(w, b);
  if (__builtin_add_overflow(a, b, &x)) return PyLong_Type.tp_as_number->nb_add(v, w);
  return PyInt_FromLong(x);
}

static PyObject *int_sub(PyObject *v, PyObject *w) {
  long a, b, x;
  CONVERT_TO_LONG(v, a);
  CONVERT_TO_LONG(w, b);
  if (__builtin_sub_overflow(a, b, &x)) return PyLong_Type.tp_as_number->nb_subtract(v, w);
  return PyInt_FromLong(x);
}

static PyObject *int_mul(PyObject *v, PyObject *w) {
  long a, b, x;
  CONVERT_TO_LONG(v, a);
  CONVERT_TO_LONG(w, b);
  if (__builtin_mul_overflow(a, b, &x)) return PyLong_Type.tp_as_number->nb_multiply(v, w);
  return PyInt_FromLong(x);
}

enum divmod_result { DIVMOD_OK, DIVMOD_OVERFLOW, DIVMOD_ERROR };

/* Floor division: the remainder has the sign of y. */
static enum divmod_result i_divmod(long x, long y, long *p_xdivy, long *p_xmody) {
  if (y == 0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "integer division or modulo by zero");
    return DIVMOD_ERROR;
  }
  if (y == -1 && x == LONG_MIN) return DIVMOD_OVERFLOW;
  long xdivy = x / y;
  long xmody = x - xdivy * y;
  if (xmody && ((y ^ xmody) < 0)) {
    xmody += y;
    --xdivy;
  }
  *p_xdivy = xdivy;
  *p_xmody = xmody;
  return DIVMOD_OK;
}

/* The quotient (or with want_mod the remainder) of x and y; where it does
 * not fit an int, long's slot for the same operator answers. */
static PyObject *int_divmod_part(PyObject *x, PyObject *y, bool want_mod, binaryfunc PyNumberMethods::*long_slot) {
  long xi, yi, d, m;
  CONVERT_TO_LONG(x, xi);
  CONVERT_TO_LONG(y, yi);
  switch (i_divmod(xi, yi, &d, &m)) {
    case DIVMOD_OK:
      return PyInt_FromLong(want_mod ? m : d);
    case DIVMOD_OVERFLOW:
      return (PyLong_Type.tp_as_number->*long_slot)(x, y);
    default:
      return NULL;
  }
}

/* Classic division of two ints is floor division. */
static PyObject *int_div(PyObject *x, PyObject *y) { return int_divmod_part(x, y, false, &PyNumberMethods::nb_divide); }

static PyObject *int_floor_div(PyObject *x, PyObject *y) {
  return int_divmod_part(x, y, false, &PyNumberMethods::nb_floor_divide);
}

static PyObject *int_true_divide(PyObject *x, PyObject *y) {
  long xi, yi;
  CONVERT_TO_LONG(x, xi);
  CONVERT_TO_LONG(y, yi);
  if (yi == 0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "division by zero");
    return NULL;
  }
  if (xi == 0) return PyFloat_FromDouble(yi < 0 ? -0.0 : 0.0);
  unsigned long ax = xi >= 0 ? 0UL + xi : 0UL - xi;
  unsigned long ay = yi >= 0 ? 0UL + yi : 0UL - yi;
  /* Beyond 53 bits a double conversion would round before dividing. */
  if ((ax >> 53) || (ay >> 53)) return PyLong_Type.tp_as_number->nb_true_divide(x, y);
  return PyFloat_FromDouble((double)xi / (double)yi);
}

static PyObject *int_mod(PyObject *x, PyObject *y) {
  return int_divmod_part(x, y, true, &PyNumberMethods::nb_remainder);
}

static PyObject *int_divmod(PyObject *x, PyObject *y) {
  long xi, yi, d, m;
  CONVERT_TO_LONG(x, xi);
  CONVERT_TO_LONG(y, yi);
  switch (i_divmod(xi, yi, &d, &m)) {
    case DIVMOD_OK:
      break;
    case DIVMOD_OVERFLOW:
      return PyLong_Type.tp_as_number->nb_divmod(x, y);
    default:
      return NULL;
  }
  PyObject *dobj = PyInt_FromLong(d);
  if (dobj == NULL) return NULL;
  return pyhost_pair_steal(dobj, PyInt_FromLong(m));
}

static PyObject *int_pow(PyObject *v, PyObject *w, PyObject *z) {
  long iv, iw, iz = 0;
  CONVERT_TO_LONG(v, iv);
  CONVERT_TO_LONG(w, iw);
  if (iw < 0) {
    if (z != Py_None) {
      PyErr_SetString(PyExc_TypeError, "pow() 2nd argument cannot be negative when 3rd argument specified");
      return NULL;
    }
    /* A negative power makes a float. */
    return PyFloat_Type.tp_as_number->nb_power(v, w, z);
  }
  if (z != Py_None) {
    CONVERT_TO_LONG(z, iz);
    if (iz == 0) {
      PyErr_SetString(PyExc_ValueError, "pow() 3rd argument cannot be 0");
      return NULL;
    }
  }
  if (iz != 0) {
    /* Modular: intermediate products fit 128 bits; floor remainder. */
    __int128 base = iv % iz, result = 1 % iz;
    for (long e = iw; e > 0; e >>= 1) {
      if (e & 1) result = result * base % iz;
      base = base * base % iz;
    }
    if (result != 0 && ((result < 0) != (iz < 0))) result += iz;
    return PyInt_FromLong((long)result);
  }
  long ix = 1, temp = iv;
  for (long e = iw; e > 0; e >>= 1) {
    if (e & 1) {
      if (__builtin_mul_overflow(ix, temp, &ix)) return PyLong_Type.tp_as_number->nb_power(v, w, z);
    }
    if (e > 1 && __builtin_mul_overflow(temp, temp, &temp)) return PyLong_Type.tp_as_number->nb_power(v, w, z);
  }
  return PyInt_FromLong(ix);
}

static PyObject *int_neg(PyIntObject *v) {
  if (v->ob_ival == LONG_MIN) {
    PyObject *o = PyLong_FromLong(v->ob_ival);
    if (o == NULL) return NULL;
    PyObject *result = PyLong_Type.tp_as_number->nb_negative(o);
    Py_DECREF(o);
    return result;
  }
  return PyInt_FromLong(-v->ob_ival);
}

static PyObject *int_int(PyIntObject *v) {
  if (PyInt_CheckExact(v)) {
    Py_INCREF(v);
    return (PyObject *)v;
  }
  return PyInt_FromLong(v->ob_ival);
}

static PyObject *int_abs(PyIntObject *v) {
  if (v->ob_ival >= 0) return int_int(v);
  return int_neg(v);
}

static int int_nonzero(PyIntObject *v) { return v->ob_ival != 0; }

static PyObject *int_invert(PyIntObject *v) { return PyInt_FromLong(~v->ob_ival); }

/* The same shift done by the long slot, for results beyond a C long. */
static PyObject *shift_as_long(long a, long b, binaryfunc op) {
  PyObject *vv = PyLong_FromLong(a);
  if (vv == NULL) return NULL;
  PyObject *ww = PyLong_FromLong(b);
  if (ww == NULL) {
    Py_DECREF(vv);
    return NULL;
  }
  PyObject *result = op(vv, ww);
  Py_DECREF(vv);
  Py_DECREF(ww);
  return result;
}

/* v << w, or v >> w; a left shift whose bits do not fit goes to long. */
static PyObject *int_shift(PyObject *v, PyObject *w, bool left) {
  long a, b;
  CONVERT_TO_LONG(v, a);
  CONVERT_TO_LONG(w, b);
  if (b < 0) {
    PyErr_SetString(PyExc_ValueError, "negative shift count");
    return NULL;
  }
  if (a == 0 || b == 0) return int_int((PyIntObject *)v);
  if (!left) {
    if (b >= LONG_BIT) return PyInt_FromLong(a < 0 ? -1L : 0L);
    return PyInt_FromLong(a >> b);
  }
  if (b >= LONG_BIT) return shift_as_long(a, b, PyLong_Type.tp_as_number->nb_lshift);
  long c = (long)((unsigned long)a << b);
  if (a != (c >> b)) return shift_as_long(a, b, PyLong_Type.tp_as_number->nb_lshift);
  return PyInt_FromLong(c);
}

static PyObject *int_lshift(PyObject *v, PyObject *w) { return int_shift(v, w, true); }

static PyObject *int_rshift(PyObject *v, PyObject *w) { return int_shift(v, w, false); }

/* A bitwise operator: the result of two ints always fits an int. */
template <typename Op>
static PyObject *int_bitwise(PyObject *v, PyObject *w, Op op) {
  long a, b;
  CONVERT_TO_LONG(v, a);
  CONVERT_TO_LONG(w, b);
  return PyInt_FromLong(op(a, b));
}

static PyObject *int_and(PyObject *v, PyObject *w) { return int_bitwise(v, w, std::bit_and<long>()); }

static PyObject *int_xor(PyObject *v, PyObject *w) { return int_bitwise(v, w, std::bit_xor<long>()); }

static PyObject *int_or(PyObject *v, PyObject *w) { return int_bitwise(v, w, std::bit_or<long>()); }

/* The old coercion: two ints pair up; anything else is left to the other
 * operand's type. */
static int int_coerce(PyObject **pv, PyObject **pw) {
  if (PyInt_Check(*pw)) {
    Py_INCREF(*pv);
    Py_INCREF(*pw);
    return 0;
  }
  return 1;
}

static PyObject *int_long(PyIntObject *v) { return PyLong_FromLong(v->ob_ival); }

static PyObject *int_float(PyIntObject *v) { return PyFloat_FromDouble((double)v->ob_ival); }

/* ---- Object protocol -------------------------------------------------- */

static void int_dealloc(PyObject *v) {
  if (PyInt_CheckExact(v))
    pyhost_freelist_give(&free_ints, v, INTS_SAVED);
  else
    Py_TYPE(v)->tp_free(v);
}

static PyObject *int_to_decimal_string(PyIntObject *v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v->ob_ival);
  return PyString_FromStringAndSize(buf, r.ptr - buf);
}

static int int_compare(PyObject *v, PyObject *w) {
  if (!PyInt_Check(v) || !PyInt_Check(w)) return PyLong_Type.tp_compare(v, w);
  long i = PyInt_AS_LONG(v), j = PyInt_AS_LONG(w);
  return i < j ? -1 : i > j ? 1 : 0;
}

static PyObject *int_richcompare(PyObject *v, PyObject *w, int op) {
  if (!PyInt_Check(v) || !PyInt_Check(w)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  long i = PyInt_AS_LONG(v), j = PyInt_AS_LONG(w);
  return PyBool_FromLong(pyhost_compare_holds(i, op, j));
}

static long int_hash(PyIntObject *v) {
  long x = v->ob_ival;
  return x == -1 ? -2 : x;
}

/* int() of a unicode: the number its decimal text spells. */
static PyObject *int_from_unicode(PyObject *x, int base) {
  PyObject *text = pyhost_decimal_text(x);
  if (text == NULL) return NULL;
  PyObject *result = PyInt_FromString(PyString_AS_STRING(text), NULL, base);
  Py_DECREF(text);
  return result;
}

static PyObject *int_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *x = NULL;
  int base = BASE_NOT_GIVEN;
  static char *kwlist[] = {(char *)"x", (char *)"base", NULL};
  if (type != &PyInt_Type) return int_subtype_new(type, args, kwds);
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Oi:int", kwlist, &x, &base)) return NULL;
  if (x == NULL) return PyInt_FromLong(0L);
  if (base == BASE_NOT_GIVEN) return PyNumber_Int(x);
  if (PyString_Check(x)) {
    char *string = PyString_AS_STRING(x);
    /* A NUL inside: the whole text is shown. */
    if (strlen(string) != (size_t)PyString_Size(x)) return pyhost_invalid_literal_object("int", base, x);
    return PyInt_FromString(string, NULL, base);
  }
  if (PyUnicode_Check(x)) return int_from_unicode(x, base);
  PyErr_SetString(PyExc_TypeError, "int() can't convert non-string with explicit base");
  return NULL;
}

static PyObject *int_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *tmp = int_new(&PyInt_Type, args, kwds);
  if (tmp == NULL) return NULL;
  long ival;
  if (!PyInt_Check(tmp)) {
    ival = PyLong_AsLong(tmp);
    if (ival == -1 && PyErr_Occurred()) {
      Py_DECREF(tmp);
      return NULL;
    }
  } else
    ival = PyInt_AS_LONG(tmp);
  Py_DECREF(tmp);
  PyObject *newobj = type->tp_alloc(type, 0);
  if (newobj == NULL) return NULL;
  ((PyIntObject *)newobj)->ob_ival = ival;
  return newobj;
}

static PyNumberMethods int_as_number = {
    /* nb_add */ int_add,
    /* nb_subtract */ int_sub,
    /* nb_multiply */ int_mul,
    /* nb_divide */ int_div,
    /* nb_remainder */ int_mod,
    /* nb_divmod */ int_divmod,
    /* nb_power */ int_pow,
    /* nb_negative */ (unaryfunc)int_neg,
    /* nb_positive */ (unaryfunc)int_int,
    /* nb_absolute */ (unaryfunc)int_abs,
    /* nb_nonzero */ (inquiry)int_nonzero,
    /* nb_invert */ (unaryfunc)int_invert,
    /* nb_lshift */ int_lshift,
    /* nb_rshift */ int_rshift,
    /* nb_and */ int_and,
    /* nb_xor */ int_xor,
    /* nb_or */ int_or,
    /* nb_coerce */ int_coerce,
    /* nb_int */ (unaryfunc)int_int,
    /* nb_long */ (unaryfunc)int_long,
    /* nb_float */ (unaryfunc)int_float,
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
    /* nb_floor_divide */ int_floor_div,
    /* nb_true_divide */ int_true_divide,
    /* nb_inplace_floor_divide */ 0,
    /* nb_inplace_true_divide */ 0,
    /* nb_index */ (unaryfunc)int_int,
};

PyTypeObject PyInt_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "int",
    /* tp_basicsize */ sizeof(PyIntObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ int_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ int_compare,
    /* tp_repr */ (reprfunc)int_to_decimal_string,
    /* tp_as_number */ &int_as_number,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ (hashfunc)int_hash,
    /* tp_call */ 0,
    /* tp_str */ (reprfunc)int_to_decimal_string,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_INT_SUBCLASS,
    /* tp_doc */ "int(x=0) -> int or long\nint(x, base=10) -> int or long",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ int_richcompare,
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
    /* tp_new */ int_new,
    /* tp_free */ PyObject_Free,
};
