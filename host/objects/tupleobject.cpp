/* Tuples: a fixed array of items after the header.
 *
 * As in 2.7, there is one empty tuple: PyTuple_New(0) returns it with a new
 * reference. It is made at the first request (interpreter start-up makes
 * one for the bases of 'object') and never freed. Freed tuples of up to 19
 * items wait on a free list per size for the next tuple of that size. */

#include "Python.h"
#include "internal/freelist.h"
#include "internal/sequence.h"

// Builds, resizes and frees tuples and supplies the slots through which the interpreter indexes,
// compares, hashes and iterates them. New tuples come from PyTuple_New with NULL slots, which the
// caller fills before sharing the object; from then on the type offers no slot that changes an
// item. Slicing, concatenation and repetition clamp or check sizes first, then copy items into a
// fresh tuple, or hand back the same object when the result would equal an exact tuple.
// tupledealloc closes the circle by giving small blocks back to the lists that tuple_alloc takes
// from.
static PyTupleObject *empty_tuple;

// The array is indexed directly by item count, so the valid indexes are 0 to 19 and both
// tuple_alloc and tupledealloc must test size < TUPLE_SAVED_SIZES before touching it.
#define TUPLE_SAVED_SIZES 20
#define TUPLE_SAVED_PER_SIZE 2000
static PyHostFreeList free_tuples[TUPLE_SAVED_SIZES];

// Expects size >= 0; PyTuple_New rejects negative sizes before calling. The returned object has
// one reference and NULL in each slot.
static PyTupleObject *tuple_alloc(Py_ssize_t size) {
  // The limit is divided rather than the size multiplied, so the test itself cannot overflow;
  // passing it guarantees that nbytes below fits in Py_ssize_t.
  if ((size_t)size > ((size_t)PY_SSIZE_T_MAX - sizeof(PyTupleObject) - sizeof(PyObject *)) / sizeof(PyObject *))
    return (PyTupleObject *)PyErr_NoMemory();
  // At least one slot is reserved, so sizes 0 and 1 ask for the same number of bytes.
  size_t nbytes = offsetof(PyTupleObject, ob_item) + (size > 0 ? size : 1) * sizeof(PyObject *);
  PyTupleObject *op = size < TUPLE_SAVED_SIZES ? (PyTupleObject *)pyhost_freelist_take(&free_tuples[size], nbytes)
                                               : (PyTupleObject *)PyObject_Malloc(nbytes);
  if (op == NULL) return (PyTupleObject *)PyErr_NoMemory();
  PyObject_INIT_VAR(op, &PyTuple_Type, size);
  // A block from a free list may still hold old pointers. Clearing them lets a half-filled tuple
  // be released at any point, since tupledealloc skips NULL slots.
  for (Py_ssize_t i = 0; i < size; i++) op->ob_item[i] = NULL;
  return op;
}

PyObject *PyTuple_New(Py_ssize_t size) {
  if (size < 0) {
    PyErr_BadInternalCall();
    return NULL;
  }
  if (size == 0) {
    if (empty_tuple == NULL) {
      empty_tuple = tuple_alloc(0);
      if (empty_tuple == NULL) return NULL;
    }
    // The static pointer keeps the reference made at creation and the caller gets another, so
    // balanced releases by callers never bring the count to zero.
    Py_INCREF(empty_tuple);
    return (PyObject *)empty_tuple;
  }
  return (PyObject *)tuple_alloc(size);
}

Py_ssize_t PyTuple_Size(PyObject *op) {
  if (!PyTuple_Check(op)) {
    PyErr_BadInternalCall();
    return -1;
  }
  return Py_SIZE(op);
}

// The result is a borrowed reference: the caller must take its own to keep the item beyond the
// tuple's life. A slot not yet filled comes back as NULL with no exception set.
PyObject *PyTuple_GetItem(PyObject *op, Py_ssize_t i) {
  if (!PyTuple_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  if (i < 0 || i >= Py_SIZE(op)) {
    PyErr_SetString(PyExc_IndexError, "tuple index out of range");
    return NULL;
  }
  return ((PyTupleObject *)op)->ob_item[i];
}

// Takes over the caller's reference to newitem in each outcome, including the failures, so the
// caller must not release it afterwards. A reference count other than 1 is refused because another
// holder could see the tuple change.
int PyTuple_SetItem(PyObject *op, Py_ssize_t i, PyObject *newitem) {
  if (!PyTuple_Check(op) || Py_REFCNT(op) != 1) {
    Py_XDECREF(newitem);
    PyErr_BadInternalCall();
    return -1;
  }
  if (i < 0 || i >= Py_SIZE(op)) {
    Py_XDECREF(newitem);
    PyErr_SetString(PyExc_IndexError, "tuple assignment index out of range");
    return -1;
  }
  PyObject **p = ((PyTupleObject *)op)->ob_item + i;
  PyObject *olditem = *p;
  *p = newitem;
  // The old item is released after the slot holds the new one, since the release can run a
  // destructor that looks at this tuple.
  Py_XDECREF(olditem);
  return 0;
}

// The n arguments must be non-NULL PyObject pointers. Each gets an extra reference for the tuple,
// so the caller keeps its own.
PyObject *PyTuple_Pack(Py_ssize_t n, ...) {
  PyObject *result = PyTuple_New(n);
  if (result == NULL) return NULL;
  va_list vargs;
  va_start(vargs, n);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *o = va_arg(vargs, PyObject *);
    Py_INCREF(o);
    PyTuple_SET_ITEM(result, i, o);
  }
  va_end(vargs);
  return result;
}

// Passed as a function pointer to the shared sequence helpers, which use it to reach the item
// array, so its signature must match what they expect.
static PyObject **tuple_items(PyObject *op) { return ((PyTupleObject *)op)->ob_item; }

// Negative bounds are clamped to 0, not counted from the end. With 5 items, (-2, 3) gives items 0
// to 2, while (4, 2) becomes (4, 4) and yields the shared empty tuple.
static PyObject *tupleslice(PyObject *a, Py_ssize_t ilow, Py_ssize_t ihigh) {
  if (ilow < 0)
    ilow = 0;
  else if (ilow > Py_SIZE(a))
    ilow = Py_SIZE(a); /* the copy's source must stay within the items */
  if (ihigh > Py_SIZE(a)) ihigh = Py_SIZE(a);
  // This comes after both bounds are cut to the size, so ihigh stays within the items and the
  // length below cannot be negative.
  if (ihigh < ilow) ihigh = ilow;
  // A subtype instance is excluded, so a full slice of one is copied into a plain tuple.
  if (ilow == 0 && ihigh == Py_SIZE(a) && PyTuple_CheckExact(a)) {
    Py_INCREF(a);
    return a;
  }
  Py_ssize_t len = ihigh - ilow;
  PyObject *np = PyTuple_New(len);
  if (np == NULL) return NULL;
  pyhost_copy_items(tuple_items(np), tuple_items(a) + ilow, len);
  return np;
}

PyObject *PyTuple_GetSlice(PyObject *op, Py_ssize_t i, Py_ssize_t j) {
  if (op == NULL || !PyTuple_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return tupleslice(op, i, j);
}

// Callers must go on with *pv, not a saved pointer: the object may move, and on failure the old
// reference is released and *pv is NULL. An exact tuple with a single owner is required, except at
// size 0, where the shared empty tuple normally has several.
int _PyTuple_Resize(PyObject **pv, Py_ssize_t newsize) {
  PyObject *v = *pv;
  if (v == NULL || Py_TYPE(v) != &PyTuple_Type || (Py_SIZE(v) != 0 && Py_REFCNT(v) != 1) || newsize < 0) {
    *pv = NULL;
    Py_XDECREF(v);
    PyErr_BadInternalCall();
    return -1;
  }
  Py_ssize_t oldsize = Py_SIZE(v);
  if (oldsize == newsize) return 0;
  if (oldsize == 0) {
    /* The shared empty tuple cannot grow: make a new one. */
    *pv = PyTuple_New(newsize);
    // This drops the caller's reference to the old empty tuple, whether or not the new one could
    // be made.
    Py_DECREF(v);
    return *pv == NULL ? -1 : 0;
  }
  if ((size_t)newsize > ((size_t)PY_SSIZE_T_MAX - sizeof(PyTupleObject)) / sizeof(PyObject *)) {
    *pv = NULL;
    Py_DECREF(v);
    PyErr_NoMemory();
    return -1;
  }
  PyTupleObject *t = (PyTupleObject *)v;
  // Shrinking from 5 to 3 releases items 3 and 4 here, while the block still contains their slots;
  // growing skips this loop.
  for (Py_ssize_t i = newsize; i < oldsize; i++) Py_CLEAR(t->ob_item[i]);
  // The size is set to the smaller count before the reallocation, so that if it fails,
  // Py_DECREF(t) walks slots that are still valid.
  Py_SIZE(t) = newsize < oldsize ? newsize : oldsize;
  size_t nbytes = offsetof(PyTupleObject, ob_item) + (newsize > 0 ? newsize : 1) * sizeof(PyObject *);
  // On success t and v may point to freed memory, so the code below uses sv.
  PyTupleObject *sv = (PyTupleObject *)PyObject_Realloc(t, nbytes);
  if (sv == NULL) {
    *pv = NULL;
    Py_DECREF(t);
    PyErr_NoMemory();
    return -1;
  }
  // Growing from 3 to 5 sets slots 3 and 4 to NULL before the size admits them.
  for (Py_ssize_t i = oldsize; i < newsize; i++) sv->ob_item[i] = NULL;
  Py_SIZE(sv) = newsize;
  *pv = (PyObject *)sv;
  return 0;
}

/* ------------------------------------------------------------ slots */

static void tupledealloc(PyObject *self) {
  PyTupleObject *op = (PyTupleObject *)self;
  // Items are released from last to first, and NULL slots are allowed because a tuple can be
  // dropped before it is filled.
  Py_ssize_t i = Py_SIZE(op);
  while (--i >= 0) Py_XDECREF(op->ob_item[i]);
  // Exact tuples of 1 to 19 items go to the free list for their size. Subtype instances were
  // allocated by their type's tp_alloc, so they go back through that type's tp_free, as do larger
  // tuples.
  Py_ssize_t size = Py_SIZE(op);
  if (Py_TYPE(op) == &PyTuple_Type && size > 0 && size < TUPLE_SAVED_SIZES)
    pyhost_freelist_give(&free_tuples[size], op, TUPLE_SAVED_PER_SIZE);
  else
    Py_TYPE(op)->tp_free(self);
}

static PyObject *tuplerepr(PyObject *self) {
  // One item needs the trailing comma, as in (1,), since (1) would read as a parenthesised value.
  Py_ssize_t n = Py_SIZE(self);
  if (n == 0) return PyString_FromString("()");
  /* A tuple cannot hold itself, but a list inside it may hold the tuple:
   * hence the recursion guard. */
  return pyhost_repr_items(self, tuple_items, "(", n == 1 ? ",)" : ")", "(...)", " while getting the repr of a tuple");
}

/* 2.7's tuple hash: the multiplier changes with the position, so that
 * (1, 2) and (2, 1) differ. */
static long tuplehash(PyObject *self) {
  // Nothing is cached, so each call hashes the items again. An empty tuple skips the loop and
  // gives 3430008 + 97531 = 3527539.
  Py_ssize_t len = Py_SIZE(self);
  PyObject **p = ((PyTupleObject *)self)->ob_item;
  // Unsigned arithmetic is used because the products are meant to wrap, which signed overflow does
  // not allow.
  unsigned long x = 0x345678UL, mult = 1000003UL;
  while (--len >= 0) {
    long y = PyObject_Hash(*p++);
    // A hash of -1 means that the item raised, for example a list inside the tuple; the exception
    // is passed on.
    if (y == -1) return -1;
    x = (x ^ (unsigned long)y) * mult;
    // len has already been decremented here: in a pair the first step adds 82520 + 1 + 1, so the
    // second item is multiplied by 1082525.
    mult += (unsigned long)(82520L + len + len);
  }
  x += 97531UL;
  long h = (long)x;
  // Since -1 signals an error to callers, a computed -1 is replaced by -2.
  return h == -1 ? -2 : h;
}

// Serves as both length slots and as the length callback for subscript parsing.
static Py_ssize_t tuplelength(PyObject *a) { return Py_SIZE(a); }

static int tuplecontains(PyObject *a, PyObject *el) { return pyhost_contains_items(a, el, tuple_items); }

// Unlike PyTuple_GetItem, this returns a new reference, as the item slot requires, and the slot
// must already be filled.
static PyObject *tupleitem(PyObject *a, Py_ssize_t i) {
  if (i < 0 || i >= Py_SIZE(a)) {
    PyErr_SetString(PyExc_IndexError, "tuple index out of range");
    return NULL;
  }
  PyObject *v = PyTuple_GET_ITEM(a, i);
  Py_INCREF(v);
  return v;
}

// The left operand may be a subtype instance, but the result is a plain tuple. For (1, 2) + (3,),
// na is 2, so the second copy starts at slot 2.
static PyObject *tupleconcat(PyObject *a, PyObject *bb) {
  if (!PyTuple_Check(bb)) {
    PyErr_Format(PyExc_TypeError, "can only concatenate tuple (not \"%.200s\") to tuple", Py_TYPE(bb)->tp_name);
    return NULL;
  }
  Py_ssize_t na = Py_SIZE(a), nb = Py_SIZE(bb);
  // Written as a subtraction so that the check cannot overflow as na + nb could.
  if (na > PY_SSIZE_T_MAX - nb) return PyErr_NoMemory();
  PyObject *np = PyTuple_New(na + nb);
  if (np == NULL) return NULL;
  pyhost_copy_items(tuple_items(np), tuple_items(a), na);
  pyhost_copy_items(tuple_items(np) + na, tuple_items(bb), nb);
  return np;
}

// A negative count acts as 0. Repeating a subtype instance once still makes a plain copy, while an
// exact tuple is returned itself.
static PyObject *tuplerepeat(PyObject *a, Py_ssize_t n) {
  if (n < 0) n = 0;
  Py_ssize_t len = Py_SIZE(a);
  if (len == 0 || n == 1) {
    if (PyTuple_CheckExact(a)) {
      Py_INCREF(a);
      return a;
    }
    if (len == 0) return PyTuple_New(0);
  }
  // The n > 0 test also guards the division against a zero count.
  if (n > 0 && len > PY_SSIZE_T_MAX / n) return PyErr_NoMemory();
  PyObject *np = PyTuple_New(len * n);
  if (np == NULL) return NULL;
  // Copy k starts at slot k * len: with 3 items and n = 2, the copies begin at slots 0 and 3.
  for (Py_ssize_t k = 0; k < n; k++) pyhost_copy_items(tuple_items(np) + k * len, tuple_items(a), len);
  return np;
}

static PyObject *tuplesubscript(PyObject *self, PyObject *item) {
  pyhost_subscript key;
  switch (pyhost_parse_subscript(self, item, tuplelength, "tuple", &key)) {
    case PYHOST_SUBSCRIPT_ITEM:
      return tupleitem(self, key.index);
    case PYHOST_SUBSCRIPT_SLICE:
      break;
    default:
      return NULL;
  }
  // An empty selection returns the shared empty tuple before start and step are used.
  if (key.length <= 0) return PyTuple_New(0);
  if (key.start == 0 && key.step == 1 && key.length == Py_SIZE(self) && PyTuple_CheckExact(self)) {
    Py_INCREF(self);
    return self;
  }
  PyObject *result = PyTuple_New(key.length);
  if (result == NULL) return NULL;
  pyhost_copy_items(tuple_items(result), tuple_items(self) + key.start, key.length, key.step);
  return result;
}

static PyObject *tuplerichcompare(PyObject *v, PyObject *w, int op) {
  if (!PyTuple_Check(v) || !PyTuple_Check(w)) {
    // Py_NotImplemented is returned as a new reference and lets the interpreter try the other
    // operand.
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  return pyhost_richcompare_items(v, w, op, tuple_items);
}

// Declared ahead because tuple_new and tuple_subtype_new call each other; the recursion ends as
// the second passes PyTuple_Type itself.
static PyObject *tuple_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds);

static PyObject *tuple_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *arg = NULL;
  static char *kwlist[] = {(char *)"sequence", 0};
  if (type != &PyTuple_Type) return tuple_subtype_new(type, args, kwds);
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:tuple", kwlist, &arg)) return NULL;
  if (arg == NULL) return PyTuple_New(0);
  // For an exact tuple argument, PySequence_Tuple returns that same object with a new reference.
  return PySequence_Tuple(arg);
}

// Builds a plain tuple first, so argument parsing and iteration are shared and the item count is
// known before the subtype's tp_alloc is called.
static PyObject *tuple_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *tmp = tuple_new(&PyTuple_Type, args, kwds);
  if (tmp == NULL) return NULL;
  Py_ssize_t n = PyTuple_GET_SIZE(tmp);
  PyObject *newobj = type->tp_alloc(type, n);
  if (newobj != NULL) {
    for (Py_ssize_t i = 0; i < n; i++) {
      PyObject *item = PyTuple_GET_ITEM(tmp, i);
      // tmp still owns its items until it is released below, so the new object needs references of
      // its own.
      Py_INCREF(item);
      PyTuple_SET_ITEM(newobj, i, item);
    }
  }
  Py_DECREF(tmp);
  return newobj;
}

static PyObject *tupleindex(PyObject *self, PyObject *args) {
  PyObject *v;
  if (!PyArg_ParseTuple(args, "O:index", &v)) return NULL;
  for (Py_ssize_t i = 0; i < Py_SIZE(self); i++) {
    // The comparison can run Python code and fail: a negative result returns NULL with that
    // exception, not the ValueError below.
    int cmp = PyObject_RichCompareBool(PyTuple_GET_ITEM(self, i), v, Py_EQ);
    if (cmp > 0) return PyInt_FromSsize_t(i);
    if (cmp < 0) return NULL;
  }
  PyErr_SetString(PyExc_ValueError, "tuple.index(x): x not in tuple");
  return NULL;
}

static PyObject *tuplecount(PyObject *self, PyObject *v) { return pyhost_count_items(self, v, tuple_items); }

/* ------------------------------------------------------------ iterator */

typedef pyhost_itemiter<PyTupleObject> tupleiterobject;

static PyMethodDef tupleiter_methods[] = {
    {"__length_hint__", pyhost_itemiter_len<PyTupleObject>, METH_NOARGS,
     "Private method returning an estimate of len(list(it))."},
    {NULL, NULL, 0, NULL},
};

static PyTypeObject PyTupleIter_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "tupleiterator",
    /* tp_basicsize */ sizeof(tupleiterobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ pyhost_itemiter_dealloc<PyTupleObject>,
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
    /* tp_getattro */ 0,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ PyObject_SelfIter,
    /* tp_iternext */ pyhost_itemiter_next<PyTupleObject>,
    /* tp_methods */ tupleiter_methods,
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

// Placed after PyTupleIter_Type because it passes that type to the shared iterator constructor.
static PyObject *tuple_iter(PyObject *seq) { return pyhost_itemiter_new<PyTupleObject>(&PyTupleIter_Type, seq); }

/* ------------------------------------------------------------ type */

static PyMethodDef tuple_methods[] = {
    {"index", tupleindex, METH_VARARGS, "T.index(value) -> integer -- return first index of value."},
    {"count", tuplecount, METH_O, "T.count(value) -> integer -- return number of occurrences of value"},
    {NULL, NULL, 0, NULL},
};

// The assignment slots are 0, which makes item and slice assignment from Python fail. With no
// in-place slots, += falls back to tupleconcat and rebinds the name.
static PySequenceMethods tuple_as_sequence = {
    /* sq_length */ tuplelength,
    /* sq_concat */ tupleconcat,
    /* sq_repeat */ tuplerepeat,
    /* sq_item */ tupleitem,
    /* sq_slice */ tupleslice,
    /* sq_ass_item */ 0,
    /* sq_ass_slice */ 0,
    /* sq_contains */ tuplecontains,
    /* sq_inplace_concat */ 0,
    /* sq_inplace_repeat */ 0,
};

static PyMappingMethods tuple_as_mapping = {
    /* mp_length */ tuplelength,
    /* mp_subscript */ tuplesubscript,
    /* mp_ass_subscript */ 0,
};

// The struct already includes one item slot, so tp_basicsize subtracts it and tp_itemsize counts
// each item once. tp_free applies to blocks not kept on a free list and pairs with PyObject_Malloc
// in tuple_alloc.
PyTypeObject PyTuple_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "tuple",
    /* tp_basicsize */ sizeof(PyTupleObject) - sizeof(PyObject *),
    /* tp_itemsize */ sizeof(PyObject *),
    /* tp_dealloc */ tupledealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ tuplerepr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ &tuple_as_sequence,
    /* tp_as_mapping */ &tuple_as_mapping,
    /* tp_hash */ tuplehash,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_TUPLE_SUBCLASS,
    /* tp_doc */ "tuple() -> empty tuple\ntuple(iterable) -> tuple initialized from iterable's items",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ tuplerichcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ tuple_iter,
    /* tp_iternext */ 0,
    /* tp_methods */ tuple_methods,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ tuple_new,
    /* tp_free */ PyObject_Free,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};
