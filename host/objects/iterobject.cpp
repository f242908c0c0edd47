// Iterators made by iter(): over a sequence (item 0, 1, ... until
// IndexError) and over a callable (until it returns the sentinel).
#include "Python.h"

typedef struct {
  PyObject_HEAD
  long it_index;
  PyObject *it_seq; /* NULL once exhausted */
} seqiterobject;

PyObject *PySeqIter_New(PyObject *seq) {
  if (!PySequence_Check(seq)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  seqiterobject *it = PyObject_New(seqiterobject, &PySeqIter_Type);
  if (it == NULL) return NULL;
  it->it_index = 0;
  Py_INCREF(seq);
  it->it_seq = seq;
  return (PyObject *)it;
}

static void iter_dealloc(PyObject *self) {
  Py_XDECREF(((seqiterobject *)self)->it_seq);
  PyObject_Del(self);
}

static PyObject *iter_iternext(PyObject *self) {
  seqiterobject *it = (seqiterobject *)self;
  PyObject *seq = it->it_seq;
  if (seq == NULL) return NULL;
  if (it->it_index == LONG_MAX) {
    PyErr_SetString(PyExc_OverflowError, "iter index too large");
    return NULL;
  }
  PyObject *result = PySequence_GetItem(seq, it->it_index);
  if (result != NULL) {
    it->it_index++;
    return result;
  }
  // The end of the sequence, not an error: the iterator lets it go and
  // stays exhausted.
  if (PyErr_ExceptionMatches(PyExc_IndexError) || PyErr_ExceptionMatches(PyExc_StopIteration)) {
    PyErr_Clear();
    it->it_seq = NULL;
    Py_DECREF(seq);
  }
  return NULL;
}

static PyObject *iter_len(PyObject *self, PyObject *unused) {
  seqiterobject *it = (seqiterobject *)self;
  if (it->it_seq != NULL) {
    Py_ssize_t seqsize = PySequence_Size(it->it_seq);
    if (seqsize == -1) return NULL;
    Py_ssize_t len = seqsize - it->it_index;
    if (len >= 0) return PyInt_FromSsize_t(len);
  }
  return PyInt_FromLong(0);
}

static PyMethodDef seqiter_methods[] = {
    {"__length_hint__", iter_len, METH_NOARGS, "Private method returning an estimate of len(list(it))."},
    {NULL, NULL, 0, NULL},
};

PyTypeObject PySeqIter_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "iterator",
    /* tp_basicsize */ sizeof(seqiterobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ iter_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ 0,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ PyObject_SelfIter,
    /* tp_iternext */ iter_iternext,
    /* tp_methods */ seqiter_methods,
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

/* ---------------------------------------------------- callable-iterator */

typedef struct {
  PyObject_HEAD
  PyObject *it_callable; /* NULL once exhausted */
  PyObject *it_sentinel; /* NULL once exhausted */
} calliterobject;

PyObject *PyCallIter_New(PyObject *callable, PyObject *sentinel) {
  calliterobject *it = PyObject_New(calliterobject, &PyCallIter_Type);
  if (it == NULL) return NULL;
  Py_INCREF(callable);
  it->it_callable = callable;
  Py_INCREF(sentinel);
  it->it_sentinel = sentinel;
  return (PyObject *)it;
}

static void calliter_dealloc(PyObject *self) {
  calliterobject *it = (calliterobject *)self;
  Py_XDECREF(it->it_callable);
  Py_XDECREF(it->it_sentinel);
  PyObject_Del(self);
}

static PyObject *calliter_iternext(PyObject *self) {
  calliterobject *it = (calliterobject *)self;
  if (it->it_callable == NULL) return NULL;
  PyObject *args = PyTuple_New(0);
  if (args == NULL) return NULL;
  PyObject *result = PyObject_Call(it->it_callable, args, NULL);
  Py_DECREF(args);
  if (result != NULL) {
    int ok = PyObject_RichCompareBool(result, it->it_sentinel, Py_EQ);
    if (ok == 0) return result;
    Py_DECREF(result);
    if (ok > 0) {
      Py_CLEAR(it->it_callable);
      Py_CLEAR(it->it_sentinel);
    }
  } else if (PyErr_ExceptionMatches(PyExc_StopIteration)) {
    PyErr_Clear();
    Py_CLEAR(it->it_callable);
    Py_CLEAR(it->it_sentinel);
  }
  return NULL;
}

PyTypeObject PyCallIter_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "callable-iterator",
    /* tp_basicsize */ sizeof(calliterobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ calliter_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ 0,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ PyObject_SelfIter,
    /* tp_iternext */ calliter_iternext,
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
