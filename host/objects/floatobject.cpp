/* Floating-point numbers: a C double. Arithmetic accepts int and long
 * operands (converted to double); comparisons with ints and longs are exact,
 * as 2.7's are, even where the integer has no exact double. */

#include "Python.h"
#include "longintrepr.h"
#include "internal/compare.h"
#include "internal/freelist.h"
#include "internal/number.h"
#include "internal/sequence.h"

#include <functional>

#include <errno.h>
#include <math.h>

static PyObject *float_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds);

/* Freed floats wait here for the next one. */
#define FLOATS_SAVED 1000
static PyHostFreeList free_floats;

PyObject *PyFloat_FromDouble(double fval) {
  PyFloatObject *op = (PyFloatObject *)pyhost_freelist_take(&free_floats, sizeof(PyFloatObject));
  if (op == NULL) return PyErr_NoMemory();
  (void)PyObject_INIT(op, &PyFloat_Type);
  op->ob_fval = fval;
  return (PyObject *)op;
}

PyObject *PyFloat_FromString(PyObject *v, char **pend) {
  const char *s;
  Py_ssize_t len;
  PyObject *ascii = NULL;
  PyObject *result = NULL;

  if (PyString_Check(v)) {
    s = PyString_AS_STRING(v);
    len = PyString_GET_SIZE(v);
  } else if (PyUnicode_Check(v)) {
    ascii = pyhost_decimal_text(v);
    if (ascii == NULL) return NULL;
    s = PyString_AS_STRING(ascii);
    len = PyString_GET_SIZE(ascii);
  } else {
    PyErr_SetString(PyExc_TypeError, "float() argument must be a string or a number");
    return NULL;
  }
  {
    const char *last = s + len;
    while (s < last && pyhost_is_space(*s)) s++;
    while (s < last - 1 && pyhost_is_space(last[-1])) last--;
    /* A NUL ends the text that is read and shown: what follows it is
     * left over, as 2.7 reports it. */
    char *end;
    double x = PyOS_string_to_double(s, &end, NULL);
    if (x == -1.0 && PyErr_Occurred()) goto done;
    if (end != last) {
      PyErr_Format(PyExc_ValueError, "invalid literal for float(): %.200s", s);
      goto done;
    }
    result = PyFloat_FromDouble(x);
  }
done:
  Py_XDECREF(ascii);
  return result;
}

double PyFloat_AsDouble(PyObject *op) {
  if (op != NULL && PyFloat_Check(op)) return PyFloat_AS_DOUBLE(op);
  if (op == NULL) {
    PyErr_BadArgument();
    return -1;
  }
  PyNumberMethods *nb = Py_TYPE(op)->tp_as_number;
  if (nb == NULL || nb->nb_float == NULL) {
    PyErr_SetString(PyExc_TypeError, "a float is required");
    return -1;
  }
  PyObject *fo = nb->nb_float(op);
  if (fo == NULL) return -1;
  if (!PyFloat_Check(fo)) {
    Py_DECREF(fo);
    PyErr_SetString(PyExc_TypeError, "nb_float should return float object");
    return -1;
  }
  double val = PyFloat_AS_DOUBLE(fo);
  Py_DECREF(fo);
  return val;
}

/* An integral float hashes like the equal int or long, so that equal
 * numbers find each other in a dict. */
long _Py_HashDouble(double v) {
  if (!Py_IS_FINITE(v)) {
    if (Py_IS_INFINITY(v)) return v < 0 ? -271828 : 314159;
    return 0;
  }
  double intpart;
  double fractpart = modf(v, &intpart);
  long x;
  if (fractpart == 0.0) {
    // Compared as the double nearest LONG_MAX / 2, as CPython does implicitly.
    const double half_long_max = (double)(LONG_MAX / 2);
    if (intpart > half_long_max || -intpart > half_long_max) {
      PyObject *plong = PyLong_FromDouble(v);
      if (plong == NULL) return -1;
      x = PyLong_Type.tp_hash(plong);
      Py_DECREF(plong);
      return x;
    }
    x = (long)intpart;
    return x == -1 ? -2 : x;
  }
  int expo;
  v = frexp(v, &expo);
  v *= 2147483648.0; /* 2**31 */
  long hipart = (long)v;
  v = (v - (double)hipart) * 2147483648.0;
  /* The exponent weighs 2**15; a multiplication, since it may be negative. */
  x = hipart + (long)v + (long)expo * 32768L;
  return x == -1 ? -2 : x;
}

/* ---- Number slots ----------------------------------------------------- */

/* 1 with the operand's value in *dbl; 0 for NotImplemented; -1 when a long
 * is too large for a double. */
static int convert_to_double(PyObject *obj, double *dbl) {
  if (PyFloat_Check(obj))
    *dbl = PyFloat_AS_DOUBLE(obj);
  else if (PyInt_Check(obj))
    *dbl = (double)PyInt_AS_LONG(obj);
  else if (PyLong_Check(obj)) {
    *dbl = PyLong_AsDouble(obj);
    if (*dbl == -1.0 && PyErr_Occurred()) return -1;
  } else
    return 0;
  return 1;
}

#define CONVERT_TO_DOUBLE(obj, dbl)                \
  do {                                             \
    int _converted = convert_to_double(obj, &dbl); \
    if (_converted < 0) return NULL;               \
    if (_converted == 0) {                         \
      Py_INCREF(Py_NotImplemented);                \
      return Py_NotImplemented;                    \
    }                                              \
  } while (0)

/* An operator that cannot fail once both operands are doubles. */
template <typename Op>
static PyObject *float_arith(PyObject *v, PyObject *w, Op op) {
  double a, b;
  CONVERT_TO_DOUBLE(v, a);
  CONVERT_TO_DOUBLE(w, b);
  return PyFloat_FromDouble(op(a, b));
}

static PyObject *float_add(PyObject *v, PyObject *w) { return float_arith(v, w, std::plus<double>()); }

static PyObject *float_sub(PyObject *v, PyObject *w) { return float_arith(v, w, std::minus<double>()); }

static PyObject *float_mul(PyObject *v, PyObject *w) { return float_arith(v, w, std::multiplies<double>()); }

static PyObject *float_div(PyObject *v, PyObject *w) {
  double a, b;
  CONVERT_TO_DOUBLE(v, a);
  CONVERT_TO_DOUBLE(w, b);
  if (b == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
    return NULL;
  }
  return PyFloat_FromDouble(a / b);
}

static PyObject *float_rem(PyObject *v, PyObject *w) {
  double vx, wx;
  CONVERT_TO_DOUBLE(v, vx);
  CONVERT_TO_DOUBLE(w, wx);
  if (wx == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float modulo");
    return NULL;
  }
  double mod = fmod(vx, wx);
  if (mod) {
    /* The remainder takes the sign of the divisor. */
    if ((wx < 0) != (mod < 0)) mod += wx;
  } else
    mod = copysign(0.0, wx);
  return PyFloat_FromDouble(mod);
}

/* Floor quotient and remainder; 0 on success, -1 with ZeroDivisionError. */
static int float_divmod_values(double vx, double wx, double *pdiv, double *pmod) {
  if (wx == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float divmod()");
    return -1;
  }
  double mod = fmod(vx, wx);
  /* fmod is exact, so vx - mod is an exact multiple of wx. */
  double div = (vx - mod) / wx;
  if (mod) {
    if ((wx < 0) != (mod < 0)) {
      mod += wx;
      div -= 1.0;
    }
  } else
    mod = copysign(0.0, wx);
  double floordiv;
  if (div) {
    floordiv = floor(div);
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else
    floordiv = copysign(0.0, vx / wx);
  *pdiv = floordiv;
  *pmod = mod;
  return 0;
}

static PyObject *float_divmod(PyObject *v, PyObject *w) {
  double vx, wx, div, mod;
  CONVERT_TO_DOUBLE(v, vx);
  CONVERT_TO_DOUBLE(w, wx);
  if (float_divmod_values(vx, wx, &div, &mod) < 0) return NULL;
  PyObject *d = PyFloat_FromDouble(div);
  if (d == NULL) return NULL;
  return pyhost_pair_steal(d, PyFloat_FromDouble(mod));
}

static PyObject *float_floor_div(PyObject *v, PyObject *w) {
  double vx, wx, div, mod;
  CONVERT_TO_DOUBLE(v, vx);
  CONVERT_TO_DOUBLE(w, wx);
  if (float_divmod_values(vx, wx, &div, &mod) < 0) return NULL;
  return PyFloat_FromDouble(div);
}

static int is_odd_integer(double x) { return fmod(fabs(x), 2.0) == 1.0; }

/* pow() with the special cases of C99 Annex F settled here rather than
 * left to the C library. */
static PyObject *float_pow(PyObject *v, PyObject *w, PyObject *z) {
  double iv, iw;
  int negate_result = 0;
  if (z != Py_None) {
    PyErr_SetString(PyExc_TypeError, "pow() 3rd argument not allowed unless all arguments are integers");
    return NULL;
  }
  CONVERT_TO_DOUBLE(v, iv);
  CONVERT_TO_DOUBLE(w, iw);
  if (iw == 0) return PyFloat_FromDouble(1.0);
  if (Py_IS_NAN(iv)) return PyFloat_FromDouble(iv);
  if (Py_IS_NAN(iw)) return PyFloat_FromDouble(iv == 1.0 ? 1.0 : iw);
  if (Py_IS_INFINITY(iw)) {
    iv = fabs(iv);
    if (iv == 1.0) return PyFloat_FromDouble(1.0);
    if ((iw > 0.0) == (iv > 1.0)) return PyFloat_FromDouble(fabs(iw));
    return PyFloat_FromDouble(0.0);
  }
  if (Py_IS_INFINITY(iv)) {
    int iw_is_odd = is_odd_integer(iw);
    if (iw > 0.0) return PyFloat_FromDouble(iw_is_odd ? iv : fabs(iv));
    return PyFloat_FromDouble(iw_is_odd ? copysign(0.0, iv) : 0.0);
  }
  if (iv == 0.0) {
    int iw_is_odd = is_odd_integer(iw);
    if (iw < 0.0) {
      PyErr_SetString(PyExc_ZeroDivisionError, "0.0 cannot be raised to a negative power");
      return NULL;
    }
    return PyFloat_FromDouble(iw_is_odd ? iv : 0.0);
  }
  if (iv < 0.0) {
    if (iw != floor(iw)) {
      PyErr_SetString(PyExc_ValueError, "negative number cannot be raised to a fractional power");
      return NULL;
    }
    iv = -iv;
    negate_result = is_odd_integer(iw);
  }
  if (iv == 1.0) return PyFloat_FromDouble(negate_result ? -1.0 : 1.0);
  errno = 0;
  double ix = pow(iv, iw);
  if (errno == 0 && Py_IS_INFINITY(ix))
    errno = ERANGE;
  else if (errno == ERANGE && ix == 0.0)
    errno = 0; /* underflow to zero is not an error */
  if (negate_result) ix = -ix;
  if (errno != 0) {
    PyErr_SetFromErrno(errno == ERANGE ? PyExc_OverflowError : PyExc_ValueError);
    return NULL;
  }
  return PyFloat_FromDouble(ix);
}

/* The old coercion: an int or long operand becomes a float. */
static int float_coerce(PyObject **pv, PyObject **pw) {
  if (PyFloat_Check(*pw)) {
    Py_INCREF(*pv);
    Py_INCREF(*pw);
    return 0;
  }
  if (PyInt_Check(*pw) || PyLong_Check(*pw)) {
    double x = PyInt_Check(*pw) ? (double)PyInt_AS_LONG(*pw) : PyLong_AsDouble(*pw);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    *pw = PyFloat_FromDouble(x);
    if (*pw == NULL) return -1;
    Py_INCREF(*pv);
    return 0;
  }
  return 1;
}

static PyObject *float_float(PyObject *v) {
  if (PyFloat_CheckExact(v)) {
    Py_INCREF(v);
    return v;
  }
  return PyFloat_FromDouble(PyFloat_AS_DOUBLE(v));
}

static PyObject *float_neg(PyObject *v) { return PyFloat_FromDouble(-PyFloat_AS_DOUBLE(v)); }

static PyObject *float_abs(PyObject *v) { return PyFloat_FromDouble(fabs(PyFloat_AS_DOUBLE(v))); }

static int float_nonzero(PyObject *v) { return PyFloat_AS_DOUBLE(v) != 0.0; }

/* Truncation towards zero: an int when it fits, else a long. */
static PyObject *float_trunc(PyObject *v) {
  double wholepart;
  (void)modf(PyFloat_AS_DOUBLE(v), &wholepart);
  /* [-2**63, 2**63) fits a C long: -2**63 is exact as a double, and
   * 2**63 (LONG_MAX rounded) is the first value past it. */
  if ((double)LONG_MIN <= wholepart && wholepart < -(double)LONG_MIN) return PyInt_FromLong((long)wholepart);
  return PyLong_FromDouble(wholepart);
}

static PyObject *float_long(PyObject *v) { return PyLong_FromDouble(PyFloat_AS_DOUBLE(v)); }

/* ---- Object protocol -------------------------------------------------- */

static void float_dealloc(PyObject *op) {
  if (PyFloat_CheckExact(op))
    pyhost_freelist_give(&free_floats, op, FLOATS_SAVED);
  else
    Py_TYPE(op)->tp_free(op);
}

static PyObject *float_format(PyObject *v, char format_code, int precision) {
  char *buf = PyOS_double_to_string(PyFloat_AS_DOUBLE(v), format_code, precision, Py_DTSF_ADD_DOT_0, NULL);
  if (buf == NULL) return NULL;
  PyObject *result = PyString_FromString(buf);
  PyMem_Free(buf);
  return result;
}

static PyObject *float_repr(PyObject *v) { return float_format(v, 'r', 0); }

static PyObject *float_str(PyObject *v) { return float_format(v, 'g', 12); }

static long float_hash(PyObject *v) { return _Py_HashDouble(PyFloat_AS_DOUBLE(v)); }

/* -1, 0 or 1 for a finite double against an integer (int or long) that
 * the double may not represent exactly; -2 with an exception. */
static int compare_with_integer(double i, PyObject *w) {
  if (PyInt_Check(w)) {
    long j = PyInt_AS_LONG(w);
    /* Within 2**53 the int converts to double exactly. */
    if (j >= -(1L << 53) && j <= (1L << 53)) {
      double dj = (double)j;
      return i < dj ? -1 : i > dj ? 1 : 0;
    }
  }
  /* Compare the integral part exactly as integers; the fraction then
   * decides a tie. */
  double intpart;
  double fracpart = modf(i, &intpart);
  PyObject *vv = PyLong_FromDouble(intpart);
  if (vv == NULL) return -2;
  int c = PyLong_Type.tp_compare(vv, w);
  Py_DECREF(vv);
  if (c == -1 && PyErr_Occurred()) return -2;
  if (c != 0) return c;
  return fracpart > 0.0 ? 1 : fracpart < 0.0 ? -1 : 0;
}

static PyObject *float_richcompare(PyObject *v, PyObject *w, int op) {
  static const int swapped_op[] = {Py_GT, Py_GE, Py_EQ, Py_NE, Py_LT, Py_LE};
  if (!PyFloat_Check(v)) {
    PyObject *t = v;
    v = w;
    w = t;
    op = swapped_op[op];
  }
  double i = PyFloat_AS_DOUBLE(v);
  if (PyFloat_Check(w)) {
    double j = PyFloat_AS_DOUBLE(w);
    return PyBool_FromLong(pyhost_compare_holds(i, op, j));
  }
  if (!PyInt_Check(w) && !PyLong_Check(w)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  if (Py_IS_NAN(i)) return PyBool_FromLong(op == Py_NE);
  if (Py_IS_INFINITY(i)) return PyBool_FromLong(pyhost_compare_3way_holds(i > 0 ? 1 : -1, op));
  int c = compare_with_integer(i, w);
  if (c == -2) return NULL;
  return PyBool_FromLong(pyhost_compare_3way_holds(c, op));
}

static PyObject *float_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *x = NULL;
  static char *kwlist[] = {(char *)"x", NULL};
  if (type != &PyFloat_Type) return float_subtype_new(type, args, kwds);
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:float", kwlist, &x)) return NULL;
  if (x == NULL) return PyFloat_FromDouble(0.0);
  if (PyString_Check(x) || PyUnicode_Check(x)) return PyFloat_FromString(x, NULL);
  return PyNumber_Float(x);
}

static PyObject *float_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *tmp = float_new(&PyFloat_Type, args, kwds);
  if (tmp == NULL) return NULL;
  PyObject *newobj = type->tp_alloc(type, 0);
  if (newobj != NULL) ((PyFloatObject *)newobj)->ob_fval = PyFloat_AS_DOUBLE(tmp);
  Py_DECREF(tmp);
  return newobj;
}

static PyNumberMethods float_as_number = {
    /* nb_add */ float_add,
    /* nb_subtract */ float_sub,
    /* nb_multiply */ float_mul,
    /* nb_divide */ float_div,
    /* nb_remainder */ float_rem,
    /* nb_divmod */ float_divmod,
    /* nb_power */ float_pow,
    /* nb_negative */ float_neg,
    /* nb_positive */ float_float,
    /* nb_absolute */ float_abs,
    /* nb_nonzero */ float_nonzero,
    /* nb_invert */ 0,
    /* nb_lshift */ 0,
    /* nb_rshift */ 0,
    /* nb_and */ 0,
    /* nb_xor */ 0,
    /* nb_or */ 0,
    /* nb_coerce */ float_coerce,
    /* nb_int */ float_trunc,
    /* nb_long */ float_long,
    /* nb_float */ float_float,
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
    /* nb_floor_divide */ float_floor_div,
    /* nb_true_divide */ float_div,
    /* nb_inplace_floor_divide */ 0,
    /* nb_inplace_true_divide */ 0,
    /* nb_index */ 0,
};

PyTypeObject PyFloat_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "float",
    /* tp_basicsize */ sizeof(PyFloatObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ float_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ float_repr,
    /* tp_as_number */ &float_as_number,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ float_hash,
    /* tp_call */ 0,
    /* tp_str */ float_str,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_BASETYPE,
    /* tp_doc */ "float(x) -> floating point number",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ float_richcompare,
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
    /* tp_new */ float_new,
    /* tp_free */ PyObject_Free,
};
