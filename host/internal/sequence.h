/* Pieces that the sequence types (str, unicode, tuple, list) and the makers
 * of small tuples share. Not part of the interpreter's interface: nothing
 * outside host/ includes this. */
#ifndef PYHOST_INTERNAL_SEQUENCE_H
#define PYHOST_INTERNAL_SEQUENCE_H

#include "Python.h"
#include "internal/compare.h"

/* What a subscript key names: one item, or a slice. */
enum { PYHOST_SUBSCRIPT_ITEM = 0, PYHOST_SUBSCRIPT_SLICE = 1 };

struct pyhost_subscript {
  Py_ssize_t index;                     /* an item: a negative index already counts from the end once */
  Py_ssize_t start, stop, step, length; /* a slice, as PySlice_GetIndicesEx gives it */
};

/* Reads a subscript key of seq, as every sequence's mp_subscript does:
 * PYHOST_SUBSCRIPT_ITEM, PYHOST_SUBSCRIPT_SLICE, or -1 with an exception (a
 * TypeError naming `type_name` for a key that is neither). `length` is the
 * type's own sq_length, asked only once the key is read, since its
 * __index__ may change seq. host/objects/sliceobject.cpp. */
int pyhost_parse_subscript(PyObject *seq, PyObject *key, lenfunc length, const char *type_name, pyhost_subscript *out);

/* dst[i] = src[i * step] for i < n, each with a new reference. */
inline void pyhost_copy_items(PyObject **dst, PyObject *const *src, Py_ssize_t n, Py_ssize_t step = 1) {
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *v = src[i * step];
    Py_INCREF(v);
    dst[i] = v;
  }
}

/* The tuple (a, b), taking over both references. b may be NULL after a
 * failure; on any failure both are released. */
inline PyObject *pyhost_pair_steal(PyObject *a, PyObject *b) {
  PyObject *result = b == NULL ? NULL : PyTuple_New(2);
  if (result == NULL) {
    Py_DECREF(a);
    Py_XDECREF(b);
    return NULL;
  }
  PyTuple_SET_ITEM(result, 0, a);
  PyTuple_SET_ITEM(result, 1, b);
  return result;
}

/* `el in seq` for a tuple or list: 1, 0, or -1 with an exception. The array
 * and size are read afresh at every step, since a comparison may change a
 * list. */
inline int pyhost_contains_items(PyObject *seq, PyObject *el, PyObject **(*items)(PyObject *)) {
  int cmp = 0;
  for (Py_ssize_t i = 0; cmp == 0 && i < Py_SIZE(seq); i++) cmp = PyObject_RichCompareBool(el, items(seq)[i], Py_EQ);
  return cmp;
}

/* seq.count(v) for a tuple or list, read afresh as above. */
inline PyObject *pyhost_count_items(PyObject *seq, PyObject *v, PyObject **(*items)(PyObject *)) {
  Py_ssize_t count = 0;
  for (Py_ssize_t i = 0; i < Py_SIZE(seq); i++) {
    int cmp = PyObject_RichCompareBool(items(seq)[i], v, Py_EQ);
    if (cmp > 0)
      count++;
    else if (cmp < 0)
      return NULL;
  }
  return PyInt_FromSsize_t(count);
}

/* The repr of a non-empty tuple or list: open, the items' reprs joined by
 * ", ", close; `recursive` when self is already being shown further out.
 * The array and size are read afresh for every item, since an item's repr
 * may change a list. `where` names the repr for a too deep recursion. */
inline PyObject *pyhost_repr_items(PyObject *self, PyObject **(*items)(PyObject *), const char *open, const char *close,
                                   const char *recursive, const char *where) {
  int status = Py_ReprEnter(self);
  if (status != 0) return status > 0 ? PyString_FromString(recursive) : NULL;
  PyObject *result = PyString_FromString(open);
  for (Py_ssize_t i = 0; i < Py_SIZE(self) && result != NULL; i++) {
    if (i > 0) {
      PyString_ConcatAndDel(&result, PyString_FromString(", "));
      if (result == NULL) break;
    }
    if (Py_EnterRecursiveCall(where)) {
      Py_CLEAR(result);
      break;
    }
    /* An own reference: the repr may take the item out of a list. */
    PyObject *item = items(self)[i];
    Py_INCREF(item);
    PyObject *s = PyObject_Repr(item);
    Py_DECREF(item);
    Py_LeaveRecursiveCall();
    if (s == NULL) {
      Py_CLEAR(result);
      break;
    }
    PyString_ConcatAndDel(&result, s);
  }
  if (result != NULL) PyString_ConcatAndDel(&result, PyString_FromString(close));
  Py_ReprLeave(self);
  return result;
}

/* Tuples and lists compare item by item: the first position where the items
 * differ decides; where one runs out first, the sizes do. `items` gives an
 * object's array; it and the sizes are read afresh at every step, since an
 * item's comparison may change a list. */
inline PyObject *pyhost_richcompare_items(PyObject *v, PyObject *w, int op, PyObject **(*items)(PyObject *)) {
  Py_ssize_t i;
  for (i = 0; i < Py_SIZE(v) && i < Py_SIZE(w); i++) {
    int k = PyObject_RichCompareBool(items(v)[i], items(w)[i], Py_EQ);
    if (k < 0) return NULL;
    if (!k) break;
  }
  if (i >= Py_SIZE(v) || i >= Py_SIZE(w)) return PyBool_FromLong(pyhost_compare_holds(Py_SIZE(v), op, Py_SIZE(w)));
  if (op == Py_EQ) Py_RETURN_FALSE;
  if (op == Py_NE) Py_RETURN_TRUE;
  /* Own references: the comparison may take the items out of a list. */
  PyObject *vi = items(v)[i], *wi = items(w)[i];
  Py_INCREF(vi);
  Py_INCREF(wi);
  PyObject *res = PyObject_RichCompare(vi, wi, op);
  Py_DECREF(vi);
  Py_DECREF(wi);
  return res;
}

/* The iterator of a tuple or a list (Seq): the next index into the sequence,
 * which it holds until it runs out. */
template <typename Seq>
struct pyhost_itemiter {
  PyObject_HEAD
  Py_ssize_t it_index;
  Seq *it_seq; /* NULL once exhausted */
};

template <typename Seq>
PyObject *pyhost_itemiter_new(PyTypeObject *type, PyObject *seq) {
  pyhost_itemiter<Seq> *it = PyObject_New(pyhost_itemiter<Seq>, type);
  if (it == NULL) return NULL;
  it->it_index = 0;
  Py_INCREF(seq);
  it->it_seq = (Seq *)seq;
  return (PyObject *)it;
}

template <typename Seq>
void pyhost_itemiter_dealloc(PyObject *self) {
  Py_XDECREF(((pyhost_itemiter<Seq> *)self)->it_seq);
  PyObject_Free(self);
}

/* The size is read at every step: a list may shrink or grow meanwhile. */
template <typename Seq>
PyObject *pyhost_itemiter_next(PyObject *self) {
  pyhost_itemiter<Seq> *it = (pyhost_itemiter<Seq> *)self;
  Seq *seq = it->it_seq;
  if (seq == NULL) return NULL;
  if (it->it_index < Py_SIZE(seq)) {
    PyObject *item = seq->ob_item[it->it_index++];
    Py_INCREF(item);
    return item;
  }
  it->it_seq = NULL;
  Py_DECREF(seq);
  return NULL;
}

/* __length_hint__: what is left, never less than 0 (a list may have
 * shrunk below the index). */
template <typename Seq>
PyObject *pyhost_itemiter_len(PyObject *self, PyObject *unused) {
  pyhost_itemiter<Seq> *it = (pyhost_itemiter<Seq> *)self;
  Py_ssize_t len = it->it_seq ? Py_SIZE(it->it_seq) - it->it_index : 0;
  return PyInt_FromSsize_t(len > 0 ? len : 0);
}

#endif /* !PYHOST_INTERNAL_SEQUENCE_H */
