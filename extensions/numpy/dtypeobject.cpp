/* numpy.dtype: the element type of an array, one object per matrix depth.
 * str() is the name ("uint8"), repr() is "dtype('uint8')", and a dtype
 * equals its own name, as numpy's do. */
#include "ndarray.h"

#include <string_view>

struct DtypeObject {
  PyObject_HEAD
  int depth;
  int itemsize;
  PyObject *name; /* str, owned */
};

static const struct {
  const char *name;
  int itemsize;
} dtype_table[CV_DEPTH_MAX] = {
    /* CV_8U  */ {"uint8", 1},
    /* CV_8S  */ {"int8", 1},
    /* CV_16U */ {"uint16", 2},
    /* CV_16S */ {"int16", 2},
    /* CV_32S */ {"int32", 4},
    /* CV_32F */ {"float32", 4},
    /* CV_64F */ {"float64", 8},
    /* CV_16F */ {"float16", 2},
};

/* Made once, never released: arrays hand out references to these. */
static PyObject *dtypes[CV_DEPTH_MAX];

const char *dtype_name(int depth) { return depth >= 0 && depth < CV_DEPTH_MAX ? dtype_table[depth].name : "void"; }

PyObject *dtype_for_depth(int depth) {
  if (depth < 0 || depth >= CV_DEPTH_MAX || dtypes[depth] == NULL) {
    PyErr_Format(PyExc_TypeError, "data type %d not understood", depth);
    return NULL;
  }
  Py_INCREF(dtypes[depth]);
  return dtypes[depth];
}

static PyObject *dtype_new_for(int depth) {
  DtypeObject *self = PyObject_New(DtypeObject, &Dtype_Type);
  if (self == NULL) return NULL;
  self->depth = depth;
  self->itemsize = dtype_table[depth].itemsize;
  self->name = PyString_FromString(dtype_table[depth].name);
  if (self->name == NULL) {
    Py_DECREF(self);
    return NULL;
  }
  return (PyObject *)self;
}

int dtype_init(void) {
  if (PyType_Ready(&Dtype_Type) < 0) return -1;
  for (int depth = 0; depth < CV_DEPTH_MAX; depth++) {
    if (dtypes[depth] != NULL) continue;
    dtypes[depth] = dtype_new_for(depth);
    if (dtypes[depth] == NULL) return -1;
  }
  return 0;
}

static void dtype_dealloc(PyObject *op) {
  DtypeObject *self = (DtypeObject *)op;
  Py_XDECREF(self->name);
  PyObject_Del(op);
}

static PyObject *dtype_repr(PyObject *op) {
  return PyString_FromFormat("dtype('%s')", PyString_AS_STRING(((DtypeObject *)op)->name));
}

static PyObject *dtype_str(PyObject *op) {
  PyObject *name = ((DtypeObject *)op)->name;
  Py_INCREF(name);
  return name;
}

static long dtype_hash(PyObject *op) {
  /* Equal to its name, so it must hash as its name does. */
  return PyObject_Hash(((DtypeObject *)op)->name);
}

static PyObject *dtype_richcompare(PyObject *a, PyObject *b, int op) {
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(a, &Dtype_Type)) goto not_implemented;
  int equal;
  PyObject *result;
  if (PyObject_TypeCheck(b, &Dtype_Type))
    equal = ((DtypeObject *)a)->depth == ((DtypeObject *)b)->depth;
  else if (PyString_Check(b))
    equal =
        std::string_view(PyString_AS_STRING(b), PyString_GET_SIZE(b)) == PyString_AS_STRING(((DtypeObject *)a)->name);
  else
    goto not_implemented;
  result = (equal == (op == Py_EQ)) ? Py_True : Py_False;
  Py_INCREF(result);
  return result;

not_implemented:
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

static PyObject *dtype_get_name(PyObject *op, void *) { return dtype_str(op); }

static PyObject *dtype_get_itemsize(PyObject *op, void *) { return PyInt_FromLong(((DtypeObject *)op)->itemsize); }

static PyGetSetDef dtype_getset[] = {
    {const_cast<char *>("name"), dtype_get_name, NULL, const_cast<char *>("the name of the type, as str() gives it"),
     NULL},
    {const_cast<char *>("itemsize"), dtype_get_itemsize, NULL, const_cast<char *>("bytes per element"), NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

PyTypeObject Dtype_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "numpy.dtype",
    /* tp_basicsize */ sizeof(DtypeObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ dtype_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ dtype_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ dtype_hash,
    /* tp_call */ 0,
    /* tp_str */ dtype_str,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ "The element type of an array.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ dtype_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ dtype_getset,
};
