/* Slices ('slice') and the Ellipsis singleton ('ellipsis'). */

#include "Python.h"
#include "structmember.h"
#include "internal/sequence.h"

/* ------------------------------------------------------------ Ellipsis */

static PyObject *ellipsis_repr(PyObject *op) { return PyString_FromString("Ellipsis"); }

PyTypeObject PyEllipsis_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "ellipsis",
    /* tp_basicsize */ 0,
    /* tp_itemsize */ 0,
    /* tp_dealloc */ 0,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ ellipsis_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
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
    /* tp_new */ 0,
    /* tp_free */ 0,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};

// The initial count of 1 belongs to the object itself, so balanced INCREF and DECREF pairs never
// bring it to zero.
PyObject _Py_EllipsisObject = {
    /* ob_refcnt */ 1,
    /* ob_type */ &PyEllipsis_Type,
};

/* ------------------------------------------------------------ slices */

PyObject *PySlice_New(PyObject *start, PyObject *stop, PyObject *step) {
  // Each field gets an owned, non-NULL reference, with None standing for an omitted bound. The
  // code below compares fields with Py_None and slice_dealloc uses plain DECREF, so both depend on
  // this.
  PySliceObject *obj = PyObject_New(PySliceObject, &PySlice_Type);
  if (obj == NULL) return NULL;
  if (step == NULL) step = Py_None;
  Py_INCREF(step);
  if (start == NULL) start = Py_None;
  Py_INCREF(start);
  if (stop == NULL) stop = Py_None;
  Py_INCREF(stop);
  obj->step = step;
  obj->start = start;
  obj->stop = stop;
  return (PyObject *)obj;
}

/* The plain form: int or long bounds only, no clamping, and -1 without an
 * exception for anything out of range, as in 2.7. */
int PySlice_GetIndices(PySliceObject *r, Py_ssize_t length, Py_ssize_t *start, Py_ssize_t *stop, Py_ssize_t *step) {
  // The step is settled first because its sign picks the defaults for the other two: with length
  // 5, a missing start is 0 going forward and 4 going backward, and a missing stop is 5 or -1.
  if (r->step == Py_None) {
    *step = 1;
  } else {
    if (!PyInt_Check(r->step) && !PyLong_Check(r->step)) return -1;
    *step = PyInt_AsSsize_t(r->step);
  }
  if (r->start == Py_None) {
    *start = *step < 0 ? length - 1 : 0;
  } else {
    if (!PyInt_Check(r->start) && !PyLong_Check(r->start)) return -1;
    *start = PyInt_AsSsize_t(r->start);
    // Counts from the end once: -2 with length 5 becomes 3, while -9 becomes -4 and is left at
    // that.
    if (*start < 0) *start += length;
  }
  if (r->stop == Py_None) {
    *stop = *step < 0 ? -1 : length;
  } else {
    if (!PyInt_Check(r->stop) && !PyLong_Check(r->stop)) return -1;
    *stop = PyInt_AsSsize_t(r->stop);
    if (*stop < 0) *stop += length;
  }
  if (*stop > length) return -1;
  // A start equal to length is refused too, so even a full forward slice of an empty sequence
  // gives -1: start 0 is not below length 0.
  if (*start >= length) return -1;
  if (*step == 0) return -1;
  return 0;
}

/* A slice bound as an index: ints, longs (clamped to the Py_ssize_t range)
 * and objects with __index__. Returns 0 with an exception otherwise. */
static int slice_index(PyObject *v, Py_ssize_t *pi) {
  Py_ssize_t x;
  if (PyInt_Check(v)) {
    x = PyInt_AS_LONG(v);
  } else if (PyIndex_Check(v)) {
    // A NULL error type asks for clamping instead of an overflow exception, so a huge long simply
    // means the far end of the sequence.
    x = PyNumber_AsSsize_t(v, NULL);
    // -1 is also a legal index, so only the pending exception marks a failure.
    if (x == -1 && PyErr_Occurred()) return 0;
  } else {
    PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
    return 0;
  }
  *pi = x;
  return 1;
}

// Resolves a slice against a length, clamping both bounds so that walking slicelength items from
// start by step stays inside the sequence. Returns -1 with an exception for a zero step or a bound
// that is no index. With a negative step, a returned stop of -1 means just before item 0; it must
// not be fed back in as a slice bound, where it would mean the last item.
int PySlice_GetIndicesEx(PySliceObject *r, Py_ssize_t length, Py_ssize_t *start, Py_ssize_t *stop, Py_ssize_t *step,
                         Py_ssize_t *slicelength) {
  if (r->step == Py_None) {
    *step = 1;
  } else {
    if (!slice_index(r->step, step)) return -1;
    if (*step == 0) {
      PyErr_SetString(PyExc_ValueError, "slice step cannot be zero");
      return -1;
    }
    /* -step must not overflow when the slice is walked backwards. */
    if (*step < -PY_SSIZE_T_MAX) *step = -PY_SSIZE_T_MAX;
  }
  // An omitted bound takes the end of the sequence that suits the direction. The -1 for stop is
  // assigned directly and skips the adjustment for negative values below, which would turn it into
  // length - 1.
  Py_ssize_t defstart = *step < 0 ? length - 1 : 0;
  Py_ssize_t defstop = *step < 0 ? -1 : length;

  if (r->start == Py_None) {
    *start = defstart;
  } else {
    if (!slice_index(r->start, start)) return -1;
    // The order matters: length is added first, and only a value still negative is clamped. With
    // length 5, -2 becomes 3; -9 becomes -4, then 0 going forward or -1 going backward. A start of
    // 9 becomes 5 going forward, which selects nothing, or 4 going backward.
    if (*start < 0) *start += length;
    if (*start < 0) *start = *step < 0 ? -1 : 0;
    if (*start >= length) *start = *step < 0 ? length - 1 : length;
  }
  if (r->stop == Py_None) {
    *stop = defstop;
  } else {
    if (!slice_index(r->stop, stop)) return -1;
    if (*stop < 0) *stop += length;
    if (*stop < 0) *stop = *step < 0 ? -1 : 0;
    if (*stop >= length) *stop = *step < 0 ? length - 1 : length;
  }
  // Counts the items, rounding a partial last step up. For slice(1, 10, 3) over length 8, stop is
  // clamped to 8 and (8 - 1 - 1) / 3 + 1 gives 3: items 1, 4 and 7. For slice(None, None, -2) over
  // length 5, start is 4 and stop -1, so (-1 - 4 + 1) / -2 + 1 gives 3: items 4, 2 and 0. Empty
  // ranges are taken out first because the division formulas hold only for at least one item.
  if ((*step < 0 && *stop >= *start) || (*step > 0 && *start >= *stop))
    *slicelength = 0;
  else if (*step < 0)
    *slicelength = (*stop - *start + 1) / (*step) + 1;
  else
    *slicelength = (*stop - *start - 1) / (*step) + 1;
  return 0;
}

// Sorts a subscript into item or slice and fills only the matching fields of out: index for an
// item; start, stop, step and length for a slice. The return value tells the caller which to read;
// -1 means an exception is set.
int pyhost_parse_subscript(PyObject *seq, PyObject *key, lenfunc length, const char *type_name, pyhost_subscript *out) {
  if (PyIndex_Check(key)) {
    Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return -1;
    // Only the wrap from the end is done here. The index may still be negative or past the end, so
    // the caller has to check its range.
    out->index = i < 0 ? i + length(seq) : i;
    return PYHOST_SUBSCRIPT_ITEM;
  }
  if (PySlice_Check(key)) {
    if (PySlice_GetIndicesEx((PySliceObject *)key, length(seq), &out->start, &out->stop, &out->step, &out->length) < 0)
      return -1;
    return PYHOST_SUBSCRIPT_SLICE;
  }
  PyErr_Format(PyExc_TypeError, "%s indices must be integers, not %.200s", type_name, Py_TYPE(key)->tp_name);
  return -1;
}

static PyObject *slice_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
  PyObject *start = NULL, *stop = NULL, *step = NULL;
  if (kw != NULL && PyDict_Check(kw) && PyDict_Size(kw) != 0) {
    PyErr_SetString(PyExc_TypeError, "slice() does not take keyword arguments");
    return NULL;
  }
  if (!PyArg_UnpackTuple(args, "slice", 1, 3, &start, &stop, &step)) return NULL;
  /* slice(x) is slice(None, x, None). */
  if (stop == NULL) {
    // NULL means the argument was not passed. An explicit None is not NULL, so slice(1, None)
    // keeps 1 as its start.
    stop = start;
    start = NULL;
  }
  return PySlice_New(start, stop, step);
}

static void slice_dealloc(PyObject *self) {
  PySliceObject *r = (PySliceObject *)self;
  Py_DECREF(r->step);
  Py_DECREF(r->start);
  Py_DECREF(r->stop);
  PyObject_Free(self);
}

static PyObject *slice_repr(PyObject *self) {
  PySliceObject *r = (PySliceObject *)self;
  PyObject *s = PyString_FromString("slice(");
  // ConcatAndDel consumes the new piece and, if that piece is NULL or joining fails, sets s to
  // NULL; later calls then only release their piece. That is why a single return at the end covers
  // a failing repr of any bound.
  PyString_ConcatAndDel(&s, PyObject_Repr(r->start));
  PyString_ConcatAndDel(&s, PyString_FromString(", "));
  PyString_ConcatAndDel(&s, PyObject_Repr(r->stop));
  PyString_ConcatAndDel(&s, PyString_FromString(", "));
  PyString_ConcatAndDel(&s, PyObject_Repr(r->step));
  PyString_ConcatAndDel(&s, PyString_FromString(")"));
  return s;
}

/* Slices compare as the tuples (start, stop, step), as in 2.7. */
static PyObject *slice_richcompare(PyObject *v, PyObject *w, int op) {
  if (!PySlice_Check(v) || !PySlice_Check(w)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  // An object equals itself without comparing its bounds. Py_LT and Py_GT are not answered here
  // and go through the tuples.
  if (v == w && (op == Py_EQ || op == Py_NE || op == Py_LE || op == Py_GE)) return PyBool_FromLong(op != Py_NE);
  PySliceObject *a = (PySliceObject *)v, *b = (PySliceObject *)w;
  PyObject *t1 = PyTuple_Pack(3, a->start, a->stop, a->step);
  if (t1 == NULL) return NULL;
  PyObject *t2 = PyTuple_Pack(3, b->start, b->stop, b->step);
  if (t2 == NULL) {
    Py_DECREF(t1);
    return NULL;
  }
  PyObject *res = PyObject_RichCompare(t1, t2, op);
  Py_DECREF(t1);
  Py_DECREF(t2);
  return res;
}

/* 2.7's message names no type here. */
static long slice_hash(PyObject *v) {
  PyErr_SetString(PyExc_TypeError, "unhashable type");
  return -1L;
}

static PyObject *slice_indices(PyObject *self, PyObject *len) {
  // Unlike the bounds, a length too large for Py_ssize_t raises OverflowError instead of being
  // clamped.
  Py_ssize_t ilen = PyNumber_AsSsize_t(len, PyExc_OverflowError);
  if (ilen == -1 && PyErr_Occurred()) return NULL;
  Py_ssize_t start, stop, step, slicelength;
  if (PySlice_GetIndicesEx((PySliceObject *)self, ilen, &start, &stop, &step, &slicelength) < 0) return NULL;
  // The item count is dropped; slice(None, None, -1).indices(3) gives (2, -1, -1), which suits
  // range() but not a new slice.
  return Py_BuildValue("(nnn)", start, stop, step);
}

static PyMethodDef slice_methods[] = {
    {"indices", slice_indices, METH_O,
     "S.indices(len) -> (start, stop, stride)\n\n"
     "Assuming a sequence of length len, calculate the start and stop\n"
     "indices, and the stride length of the extended slice described by\n"
     "S. Out of bounds indices are clipped in a manner consistent with the\n"
     "handling of normal slices."},
    {NULL, NULL, 0, NULL},
};

// The bounds are read-only, so a slice cannot change after PySlice_New fills it.
static PyMemberDef slice_members[] = {
    {(char *)"start", T_OBJECT, offsetof(PySliceObject, start), READONLY, NULL},
    {(char *)"stop", T_OBJECT, offsetof(PySliceObject, stop), READONLY, NULL},
    {(char *)"step", T_OBJECT, offsetof(PySliceObject, step), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

PyTypeObject PySlice_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "slice",
    /* tp_basicsize */ sizeof(PySliceObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ slice_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ slice_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ slice_hash,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */
    "slice(stop)\nslice(start, stop[, step])\n\n"
    "Create a slice object.  This is used for extended slicing (e.g. a[0:10:2]).",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ slice_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ slice_methods,
    /* tp_members */ slice_members,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ slice_new,
    /* tp_free */ 0,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};
