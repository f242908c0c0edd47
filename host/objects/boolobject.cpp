/* Booleans: the two static int instances True and False. bool inherits
 * int's number slots except & | ^, which keep a bool between two bools. */

#include "Python.h"

PyObject *PyBool_FromLong(long ok) {
  PyObject *result = ok ? Py_True : Py_False;
  Py_INCREF(result);
  return result;
}

static PyObject *bool_repr(PyObject *self) { return PyString_FromString(self == Py_True ? "True" : "False"); }

static PyObject *bool_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"x", NULL};
  PyObject *x = Py_False;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:bool", kwlist, &x)) return NULL;
  int ok = PyObject_IsTrue(x);
  if (ok < 0) return NULL;
  return PyBool_FromLong(ok);
}

static PyObject *bool_and(PyObject *a, PyObject *b) {
  if (!PyBool_Check(a) || !PyBool_Check(b)) return PyInt_Type.tp_as_number->nb_and(a, b);
  return PyBool_FromLong((a == Py_True) & (b == Py_True));
}

static PyObject *bool_or(PyObject *a, PyObject *b) {
  if (!PyBool_Check(a) || !PyBool_Check(b)) return PyInt_Type.tp_as_number->nb_or(a, b);
  return PyBool_FromLong((a == Py_True) | (b == Py_True));
}

static PyObject *bool_xor(PyObject *a, PyObject *b) {
  if (!PyBool_Check(a) || !PyBool_Check(b)) return PyInt_Type.tp_as_number->nb_xor(a, b);
  return PyBool_FromLong((a == Py_True) ^ (b == Py_True));
}

/* True and False are static and never reach a count of zero unless a
 * reference was dropped that was never taken. */
static void bool_dealloc(PyObject *self) { Py_FatalError("deallocating True or False"); }

static PyNumberMethods bool_as_number = {
    /* nb_add */ 0,
    /* nb_subtract */ 0,
    /* nb_multiply */ 0,
    /* nb_divide */ 0,
    /* nb_remainder */ 0,
    /* nb_divmod */ 0,
    /* nb_power */ 0,
    /* nb_negative */ 0,
    /* nb_positive */ 0,
    /* nb_absolute */ 0,
    /* nb_nonzero */ 0,
    /* nb_invert */ 0,
    /* nb_lshift */ 0,
    /* nb_rshift */ 0,
    /* nb_and */ bool_and,
    /* nb_xor */ bool_xor,
    /* nb_or */ bool_or,
    /* nb_coerce */ 0,
    /* nb_int */ 0,
    /* nb_long */ 0,
    /* nb_float */ 0,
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
    /* nb_floor_divide */ 0,
    /* nb_true_divide */ 0,
    /* nb_inplace_floor_divide */ 0,
    /* nb_inplace_true_divide */ 0,
    /* nb_index */ 0,
};

PyTypeObject PyBool_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "bool",
    /* tp_basicsize */ sizeof(PyIntObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ bool_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ bool_repr,
    /* tp_as_number */ &bool_as_number,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ bool_repr,
    /* tp_getattro */ 0,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_INT_SUBCLASS,
    /* tp_doc */ "bool(x) -> bool",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ &PyInt_Type,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ bool_new,
    /* tp_free */ 0,
};

PyIntObject _Py_ZeroStruct = {
    /* ob_refcnt */ 1,
    /* ob_type */ &PyBool_Type,
    /* ob_ival */ 0,
};

PyIntObject _Py_TrueStruct = {
    /* ob_refcnt */ 1,
    /* ob_type */ &PyBool_Type,
    /* ob_ival */ 1,
};
