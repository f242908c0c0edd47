/* Lists: a growable array of items, over-allocated as 2.7 does so that
 * appends run in amortised constant time. */

#include "Python.h"
#include "internal/sequence.h"

/* Makes room for newsize items; the items beyond the old size are not
 * initialised. */
static int list_resize(PyListObject *self, Py_ssize_t newsize) {
  Py_ssize_t allocated = self->allocated;
  // The block is kept while newsize lies between half of allocated and all of it. With 16 slots,
  // sizes 8 to 16 only change the size field, while 7 or 17 reallocates. The gap stops a list that
  // wavers around one size from reallocating each time.
  if (allocated >= newsize && newsize >= (allocated >> 1)) {
    Py_SIZE(self) = newsize;
    return 0;
  }
  // Spare room is about an eighth of the new size plus a small constant. For newsize 5 that is 0 +
  // 3, giving 8 slots; for newsize 9 it is 1 + 6, giving 16; for newsize 17 it is 2 + 6, giving
  // 25.
  size_t new_allocated = ((size_t)newsize >> 3) + (newsize < 9 ? 3 : 6);
  // The sum is tested before it is made, in unsigned arithmetic, so the addition below cannot pass
  // PY_SSIZE_T_MAX.
  if (new_allocated > (size_t)PY_SSIZE_T_MAX - newsize) {
    PyErr_NoMemory();
    return -1;
  }
  new_allocated += newsize;
  // An emptied list keeps no spare slots, so the 3 added above is dropped.
  if (newsize == 0) new_allocated = 0;
  // PyMem_Resize overwrites its argument with NULL on failure, so it works on a local copy. On
  // failure self still points to its old block, with size and allocated unchanged.
  PyObject **items = self->ob_item;
  if (new_allocated <= (size_t)PY_SSIZE_T_MAX / sizeof(PyObject *))
    PyMem_Resize(items, PyObject *, new_allocated);
  else
    items = NULL;
  if (items == NULL) {
    PyErr_NoMemory();
    return -1;
  }
  self->ob_item = items;
  Py_SIZE(self) = newsize;
  self->allocated = (Py_ssize_t)new_allocated;
  return 0;
}

// Returns a list of exactly size slots, with no spare room, all of them NULL. The caller fills
// them before handing the list to code that expects items.
PyObject *PyList_New(Py_ssize_t size) {
  if (size < 0) {
    PyErr_BadInternalCall();
    return NULL;
  }
  // The byte count for the malloc and memset below must not overflow, so size is tested by
  // division first.
  if ((size_t)size > PY_SSIZE_T_MAX / sizeof(PyObject *)) return PyErr_NoMemory();
  PyListObject *op = PyObject_New(PyListObject, &PyList_Type);
  if (op == NULL) return NULL;
  // The fields must describe a valid empty list before the allocation below, because if that
  // fails, Py_DECREF runs list_dealloc, which reads ob_item.
  op->ob_item = NULL;
  Py_SIZE(op) = 0;
  op->allocated = 0;
  if (size > 0) {
    op->ob_item = (PyObject **)PyMem_Malloc(size * sizeof(PyObject *));
    if (op->ob_item == NULL) {
      Py_DECREF(op);
      return PyErr_NoMemory();
    }
    // Zeroed slots let list_dealloc and PyList_SetItem treat an unfilled position as "nothing to
    // release".
    memset(op->ob_item, 0, size * sizeof(PyObject *));
  }
  Py_SIZE(op) = size;
  op->allocated = size;
  return (PyObject *)op;
}

Py_ssize_t PyList_Size(PyObject *op) {
  if (!PyList_Check(op)) {
    PyErr_BadInternalCall();
    // A length is never negative, so -1 can only mean an error.
    return -1;
  }
  return Py_SIZE(op);
}

// Returns a borrowed reference: the caller must take its own if the list could change while the
// item is in use. Negative indexes are refused, not counted from the end.
PyObject *PyList_GetItem(PyObject *op, Py_ssize_t i) {
  if (!PyList_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  if (i < 0 || i >= Py_SIZE(op)) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return NULL;
  }
  return ((PyListObject *)op)->ob_item[i];
}

// Takes over the caller's reference to newitem, on failure too, which is why both error paths
// release it. A NULL newitem is accepted and leaves the slot empty.
int PyList_SetItem(PyObject *op, Py_ssize_t i, PyObject *newitem) {
  if (!PyList_Check(op)) {
    Py_XDECREF(newitem);
    PyErr_BadInternalCall();
    return -1;
  }
  if (i < 0 || i >= Py_SIZE(op)) {
    Py_XDECREF(newitem);
    PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
    return -1;
  }
  PyObject **p = ((PyListObject *)op)->ob_item + i;
  PyObject *olditem = *p;
  *p = newitem;
  // The old item goes last: its destructor can run code that reads this list, and by now the slot
  // holds the new item.
  Py_XDECREF(olditem);
  return 0;
}

// Inserts v before position where and takes a new reference; the caller keeps its own. Positions
// out of range are clamped, not refused: in a list of 3, where -1 becomes 2, -10 becomes 0 and 99
// becomes 3.
static int ins1(PyListObject *self, Py_ssize_t where, PyObject *v) {
  Py_ssize_t n = Py_SIZE(self);
  if (v == NULL) {
    PyErr_BadInternalCall();
    return -1;
  }
  if (n == PY_SSIZE_T_MAX) {
    PyErr_SetString(PyExc_OverflowError, "cannot add more objects to list");
    return -1;
  }
  // From here to the final store, slot n is uninitialised, so nothing in between may run code that
  // could look at the list.
  if (list_resize(self, n + 1) == -1) return -1;
  if (where < 0) {
    where += n;
    if (where < 0) where = 0;
  }
  if (where > n) where = n;
  // ob_item is read after the resize because that may have moved the array.
  PyObject **items = self->ob_item;
  // Copies from the top down so that no item is overwritten before it has moved. With n = 3 and
  // where = 1, slot 2 goes to 3, then 1 to 2, and the loop ends at i = 0.
  for (Py_ssize_t i = n; --i >= where;) items[i + 1] = items[i];
  Py_INCREF(v);
  items[where] = v;
  return 0;
}

int PyList_Insert(PyObject *op, Py_ssize_t where, PyObject *newitem) {
  if (!PyList_Check(op)) {
    PyErr_BadInternalCall();
    return -1;
  }
  return ins1((PyListObject *)op, where, newitem);
}

// v must not be NULL, as it is not tested here; PyList_Append does that for outside callers. A new
// reference is taken, so the caller still owns its own.
static int app1(PyListObject *self, PyObject *v) {
  Py_ssize_t n = Py_SIZE(self);
  if (n == PY_SSIZE_T_MAX) {
    PyErr_SetString(PyExc_OverflowError, "cannot add more objects to list");
    return -1;
  }
  if (list_resize(self, n + 1) == -1) return -1;
  Py_INCREF(v);
  // n is the size from before the resize, so it is the index of the new last slot.
  self->ob_item[n] = v;
  return 0;
}

int PyList_Append(PyObject *op, PyObject *newitem) {
  if (PyList_Check(op) && newitem != NULL) return app1((PyListObject *)op, newitem);
  PyErr_BadInternalCall();
  return -1;
}

// Passed to the pyhost item helpers as a callback. Each call reads ob_item afresh, which matters
// because a comparison can run code that moves the array.
static PyObject **list_items(PyObject *op) { return ((PyListObject *)op)->ob_item; }

/* a[ilow:ihigh] within the list: 0 <= ilow <= ihigh <= len(a). */
static void clamp_slice(PyListObject *a, Py_ssize_t *ilow, Py_ssize_t *ihigh) {
  // ilow is settled first because ihigh is then measured against it. In a list of 4, the pair (3,
  // 1) becomes the empty slice (3, 3), and (-2, 9) becomes (0, 4).
  if (*ilow < 0)
    *ilow = 0;
  else if (*ilow > Py_SIZE(a))
    *ilow = Py_SIZE(a);
  if (*ihigh < *ilow)
    *ihigh = *ilow;
  else if (*ihigh > Py_SIZE(a))
    *ihigh = Py_SIZE(a);
}

static PyObject *list_slice(PyListObject *a, Py_ssize_t ilow, Py_ssize_t ihigh) {
  // After clamping, len cannot be negative, so PyList_New does not reject it and the copy stays
  // within a's items.
  clamp_slice(a, &ilow, &ihigh);
  Py_ssize_t len = ihigh - ilow;
  PyListObject *np = (PyListObject *)PyList_New(len);
  if (np == NULL) return NULL;
  pyhost_copy_items(np->ob_item, a->ob_item + ilow, len);
  return (PyObject *)np;
}

PyObject *PyList_GetSlice(PyObject *a, Py_ssize_t ilow, Py_ssize_t ihigh) {
  if (!PyList_Check(a)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return list_slice((PyListObject *)a, ilow, ihigh);
}

static int list_clear(PyListObject *a) {
  PyObject **item = a->ob_item;
  if (item != NULL) {
    /* Empty the list first: an item's destructor may look at it. */
    Py_ssize_t i = Py_SIZE(a);
    // With the fields reset, a destructor that appends to the list gets a new block of its own,
    // apart from the old array being walked here.
    Py_SIZE(a) = 0;
    a->ob_item = NULL;
    a->allocated = 0;
    while (--i >= 0) Py_XDECREF(item[i]);
    PyMem_Free(item);
  }
  return 0;
}

/* a[ilow:ihigh] = v, or del a[ilow:ihigh] when v is NULL. The removed items
 * are released last, once the list is consistent again. */
static int list_ass_slice(PyListObject *a, Py_ssize_t ilow, Py_ssize_t ihigh, PyObject *v) {
  // Up to 8 removed items are held on the stack, so common cases such as deleting a single item
  // need no allocation.
  PyObject *recycle_on_stack[8];
  PyObject **recycle = recycle_on_stack;
  PyObject *v_as_SF = NULL;
  PyObject **vitem = NULL;
  Py_ssize_t n, norig, d, k;
  int result = -1;

  if (v == NULL)
    n = 0;
  else {
    // Assigning a list to its own slice goes through a copy; otherwise the memmove below would
    // shift the very items being read through vitem.
    if (a == (PyListObject *)v) {
      v = list_slice(a, 0, Py_SIZE(a));
      if (v == NULL) return -1;
      result = list_ass_slice(a, ilow, ihigh, v);
      Py_DECREF(v);
      return result;
    }
    // For a list or tuple this is v itself with a new reference; another iterable is first
    // collected into a list. v_as_SF keeps the array behind vitem alive until the end.
    v_as_SF = PySequence_Fast(v, "can only assign an iterable");
    if (v_as_SF == NULL) goto error;
    n = PySequence_Fast_GET_SIZE(v_as_SF);
    vitem = PySequence_Fast_ITEMS(v_as_SF);
  }
  // The bounds are clamped only after PySequence_Fast, since iterating over v can run code that
  // changes the length of a.
  clamp_slice(a, &ilow, &ihigh);

  norig = ihigh - ilow;
  // d is the change in length. Replacing a[1:4] in a list of 5 by one item gives norig = 3, n = 1
  // and d = -2, so the tail moves from slot 4 to slot 2 and the size becomes 3.
  d = n - norig;
  // Nothing would remain, which means that n is 0 and the slice covers the whole list. list_clear
  // also gives back the array.
  if (Py_SIZE(a) + d == 0) {
    Py_XDECREF(v_as_SF);
    return list_clear(a);
  }
  if (norig > (Py_ssize_t)(sizeof(recycle_on_stack) / sizeof(PyObject *))) {
    recycle = (PyObject **)PyMem_Malloc(norig * sizeof(PyObject *));
    if (recycle == NULL) {
      // Set back to the stack array so that the cleanup at error does not free a NULL or foreign
      // block.
      recycle = recycle_on_stack;
      PyErr_NoMemory();
      goto error;
    }
  }
  // The references move along with the pointers: recycle now owns the removed items, and no counts
  // change.
  memcpy(recycle, &a->ob_item[ilow], norig * sizeof(PyObject *));
  if (d < 0) {
    // When shrinking, the tail moves down before the resize, which may cut off the end of the
    // block.
    memmove(&a->ob_item[ihigh + d], &a->ob_item[ihigh], (Py_SIZE(a) - ihigh) * sizeof(PyObject *));
    /* Shrinking cannot fail for want of memory that matters: keep the
     * larger block if the allocator refuses. */
    if (list_resize(a, Py_SIZE(a) + d) < 0) {
      PyErr_Clear();
      Py_SIZE(a) += d;
    }
  } else if (d > 0) {
    // list_resize changes the size field, so the old length is kept in k to work out how long the
    // tail is.
    k = Py_SIZE(a);
    // When growing, the resize comes before the move, as the tail needs the new room. On failure
    // nothing has moved and the list still owns its items, so recycle is freed without releasing
    // them.
    if (list_resize(a, k + d) < 0) goto error;
    memmove(&a->ob_item[ihigh + d], &a->ob_item[ihigh], (k - ihigh) * sizeof(PyObject *));
  }
  for (k = 0; k < n; k++, ilow++) {
    PyObject *w = vitem[k];
    // A list from PyList_New can still have NULL slots, hence the X form.
    Py_XINCREF(w);
    a->ob_item[ilow] = w;
  }
  for (k = norig - 1; k >= 0; --k) Py_XDECREF(recycle[k]);
  result = 0;
// Success falls through to here too, with result already 0, so both ways out free the buffer and
// release the sequence.
error:
  if (recycle != recycle_on_stack) PyMem_Free(recycle);
  Py_XDECREF(v_as_SF);
  return result;
}

int PyList_SetSlice(PyObject *a, Py_ssize_t ilow, Py_ssize_t ihigh, PyObject *v) {
  if (!PyList_Check(a)) {
    PyErr_BadInternalCall();
    return -1;
  }
  return list_ass_slice((PyListObject *)a, ilow, ihigh, v);
}

// Reverses the half-open range [lo, hi) by swapping from both ends inwards. The middle item of an
// odd range stays where it is.
static void reverse_slice(PyObject **lo, PyObject **hi) {
  --hi;
  while (lo < hi) {
    PyObject *t = *lo;
    *lo = *hi;
    *hi = t;
    ++lo;
    --hi;
  }
}

int PyList_Reverse(PyObject *v) {
  if (v == NULL || !PyList_Check(v)) {
    PyErr_BadInternalCall();
    return -1;
  }
  PyListObject *self = (PyListObject *)v;
  // Lists of 0 or 1 items are skipped: there is nothing to swap, and an empty list may have no
  // array at all.
  if (Py_SIZE(self) > 1) reverse_slice(self->ob_item, self->ob_item + Py_SIZE(self));
  return 0;
}

PyObject *PyList_AsTuple(PyObject *v) {
  if (v == NULL || !PyList_Check(v)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  Py_ssize_t n = Py_SIZE(v);
  PyObject *w = PyTuple_New(n);
  if (w == NULL) return NULL;
  pyhost_copy_items(((PyTupleObject *)w)->ob_item, list_items(v), n);
  return w;
}

/* ------------------------------------------------------------ sorting */

namespace {

/* What the sort compares: the items themselves, or their keys, by "<" or
 * by a cmp function. */
struct SortState {
  // Borrowed from the caller for the length of the sort.
  PyObject *compare; /* a cmp function, or NULL for "<" */
};

/* One element being sorted: its key (the item itself without a key
 * function) and the item. */
struct SortItem {
  // An owned reference when a key function made it, otherwise just an alias of value. The sort
  // moves these structs around without touching reference counts.
  PyObject *key;
  PyObject *value;
};

}  // namespace

/* 1 when a sorts before b, 0 when not, -1 on error. */
static int sort_less(const SortState &st, PyObject *a, PyObject *b) {
  // With "<" the result already has the form 1, 0 or -1.
  if (st.compare == NULL) return PyObject_RichCompareBool(a, b, Py_LT);
  PyObject *res = PyObject_CallFunctionObjArgs(st.compare, a, b, NULL);
  if (res == NULL) return -1;
  if (!PyInt_Check(res)) {
    PyErr_Format(PyExc_TypeError, "comparison function must return int, not %.200s", Py_TYPE(res)->tp_name);
    Py_DECREF(res);
    return -1;
  }
  long i = PyInt_AsLong(res);
  Py_DECREF(res);
  // Only the sign of the cmp result counts: -5 means less, while 0 and 3 both mean not less.
  return i < 0;
}

/* A stable merge sort of items[0:n] using tmp[0:n] as scratch. */
static int merge_sort(const SortState &st, SortItem *items, SortItem *tmp, Py_ssize_t n) {
  if (n < 2) return 0;
  if (n <= 8) {
    /* Insertion sort: stable, and cheap for short runs. */
    for (Py_ssize_t i = 1; i < n; i++) {
      // The pivot is lifted out, larger items shift up by one, and it drops into the hole at j. An
      // equal item stops the shift, so equal keys keep their order.
      SortItem pivot = items[i];
      Py_ssize_t j = i;
      while (j > 0) {
        int lt = sort_less(st, pivot.key, items[j - 1].key);
        if (lt < 0) {
          // A shift has left a duplicate at j. Putting the pivot back there means each item is
          // again present exactly once, even after a failed comparison.
          items[j] = pivot;
          return -1;
        }
        if (!lt) break;
        items[j] = items[j - 1];
        j--;
      }
      items[j] = pivot;
    }
    return 0;
  }
  Py_ssize_t half = n / 2;
  // Both halves can share tmp because they are sorted one after the other, and tmp holds nothing
  // of value between the calls. For n = 9 the halves have 4 and 5 items.
  if (merge_sort(st, items, tmp, half) < 0 || merge_sort(st, items + half, tmp, n - half) < 0) return -1;
  // The merge reads from the copy and writes to items from the front, so no unread item is
  // overwritten.
  memcpy(tmp, items, n * sizeof(SortItem));
  Py_ssize_t i = 0, j = half, k = 0;
  while (i < half && j < n) {
    /* Take from the right run only when strictly less: that keeps it stable. */
    int lt = sort_less(st, tmp[j].key, tmp[i].key);
    if (lt < 0) {
      /* Leave every item in the array, in some order. */
      while (i < half) items[k++] = tmp[i++];
      while (j < n) items[k++] = tmp[j++];
      // The caller writes the array back to the list even after an error, so a lost or doubled
      // entry would upset the reference counts.
      return -1;
    }
    items[k++] = lt ? tmp[j++] : tmp[i++];
  }
  while (i < half) items[k++] = tmp[i++];
  while (j < n) items[k++] = tmp[j++];
  return 0;
}

/* The list is emptied while it is sorted, so that a comparison or key
 * function that changes it cannot disturb the sort; such a change is an
 * error, as in 2.7. */
static int list_sort_impl(PyListObject *self, PyObject *compare, PyObject *keyfunc, int reverse) {
  int result = -1;
  Py_ssize_t n = Py_SIZE(self), i;
  // saved_items keeps the list's references throughout; the SortItem values only borrow them.
  PyObject **saved_items = self->ob_item;
  Py_ssize_t saved_allocated = self->allocated;
  SortItem *items = NULL, *tmp = NULL;
  // None passed for cmp or key counts as not given.
  SortState st = {compare == Py_None ? NULL : compare};
  if (keyfunc == Py_None) keyfunc = NULL;

  Py_SIZE(self) = 0;
  self->ob_item = NULL;
  // -1 marks the list as being sorted. list_resize stores a count of 0 or more, so if a callback
  // appends to the list, the mark is gone when the sort ends.
  self->allocated = -1;

  // Asking for at least one element keeps an empty list from making a request of size zero.
  items = PyMem_New(SortItem, n > 0 ? n : 1);
  tmp = PyMem_New(SortItem, n > 0 ? n : 1);
  if (items == NULL || tmp == NULL) {
    PyErr_NoMemory();
    goto restore;
  }
  for (i = 0; i < n; i++) {
    items[i].value = saved_items[i];
    items[i].key = saved_items[i];
  }
  if (keyfunc != NULL) {
    for (i = 0; i < n; i++) {
      PyObject *key = PyObject_CallFunctionObjArgs(keyfunc, saved_items[i], NULL);
      if (key == NULL) {
        // Only the first i keys are new references; the later entries still alias the list's own
        // items and must not be released.
        for (Py_ssize_t k = 0; k < i; k++) Py_DECREF(items[k].key);
        keyfunc = NULL;
        // Nothing has been written to saved_items yet, so the list comes back in its original
        // order.
        goto restore;
      }
      items[i].key = key;
    }
  }
  /* Reversing around the sort keeps equal items in their order. */
  if (reverse && n > 1)
    for (Py_ssize_t lo = 0, hi = n - 1; lo < hi; lo++, hi--) {
      // Take keys 1a, 1b, 0 with reverse set. Reversed they are 0, 1b, 1a; the stable sort leaves
      // that as it is; the second reversal gives 1a, 1b, 0, which is descending with 1a still
      // before 1b.
      SortItem t = items[lo];
      items[lo] = items[hi];
      items[hi] = t;
    }
  // A failure does not jump to restore: the steps below must still write the items back and
  // release the keys.
  result = merge_sort(st, items, tmp, n);
  if (reverse && n > 1)
    for (Py_ssize_t lo = 0, hi = n - 1; lo < hi; lo++, hi--) {
      SortItem t = items[lo];
      items[lo] = items[hi];
      items[hi] = t;
    }
  for (i = 0; i < n; i++) {
    saved_items[i] = items[i].value;
    if (keyfunc != NULL) Py_DECREF(items[i].key);
  }

restore:
  PyMem_Free(items);
  PyMem_Free(tmp);
  // The test for result == 0 keeps an exception from a callback from being replaced by this one.
  if (self->allocated != -1 && result == 0) {
    PyErr_SetString(PyExc_ValueError, "list modified during sort");
    result = -1;
  }
  {
    /* Whatever the callbacks put into the list meanwhile goes. */
    PyObject **final_items = self->ob_item;
    Py_ssize_t final_size = Py_SIZE(self);
    // The saved array goes back before the callbacks' items are released, as their destructors can
    // look at the list.
    Py_SIZE(self) = n;
    self->ob_item = saved_items;
    self->allocated = saved_allocated;
    if (final_items != NULL) {
      while (--final_size >= 0) Py_XDECREF(final_items[final_size]);
      PyMem_Free(final_items);
    }
  }
  return result;
}

int PyList_Sort(PyObject *v) {
  if (v == NULL || !PyList_Check(v)) {
    PyErr_BadInternalCall();
    return -1;
  }
  return list_sort_impl((PyListObject *)v, NULL, NULL, 0);
}

/* ------------------------------------------------------------ sequence slots */

static Py_ssize_t list_length(PyObject *a) { return Py_SIZE(a); }

static int list_contains(PyObject *a, PyObject *el) { return pyhost_contains_items(a, el, list_items); }

// Unlike PyList_GetItem, this returns a new reference. A negative index is an error here, so
// counting from the end must be done before the call.
static PyObject *list_item(PyObject *a, Py_ssize_t i) {
  if (i < 0 || i >= Py_SIZE(a)) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return NULL;
  }
  PyObject *v = PyList_GET_ITEM(a, i);
  Py_INCREF(v);
  return v;
}

static PyObject *list_slice_slot(PyObject *a, Py_ssize_t ilow, Py_ssize_t ihigh) {
  return list_slice((PyListObject *)a, ilow, ihigh);
}

static PyObject *list_concat(PyObject *a, PyObject *bb) {
  if (!PyList_Check(bb)) {
    PyErr_Format(PyExc_TypeError, "can only concatenate list (not \"%.200s\") to list", Py_TYPE(bb)->tp_name);
    return NULL;
  }
  Py_ssize_t na = Py_SIZE(a), nb = Py_SIZE(bb);
  // Written as a subtraction because na + nb itself could overflow.
  if (na > PY_SSIZE_T_MAX - nb) return PyErr_NoMemory();
  PyObject *np = PyList_New(na + nb);
  if (np == NULL) return NULL;
  pyhost_copy_items(list_items(np), list_items(a), na);
  pyhost_copy_items(list_items(np) + na, list_items(bb), nb);
  return np;
}

static PyObject *list_repeat(PyObject *a, Py_ssize_t n) {
  if (n < 0) n = 0;
  Py_ssize_t len = Py_SIZE(a);
  // The test n > 0 also guards the division against zero.
  if (n > 0 && len > PY_SSIZE_T_MAX / n) return PyErr_NoMemory();
  PyObject *np = PyList_New(len * n);
  if (np == NULL) return NULL;
  // Each pass fills one stretch of len slots: for 2 items repeated 3 times, the copies start at
  // slots 0, 2 and 4.
  for (Py_ssize_t k = 0; k < n; k++) pyhost_copy_items(list_items(np) + k * len, list_items(a), len);
  return np;
}

static int list_ass_item(PyObject *a, Py_ssize_t i, PyObject *v) {
  if (i < 0 || i >= Py_SIZE(a)) {
    PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
    return -1;
  }
  // A NULL value means deletion, which closes the gap by way of list_ass_slice.
  if (v == NULL) return list_ass_slice((PyListObject *)a, i, i + 1, v);
  // The new reference is taken first, as v may be the very item being replaced.
  Py_INCREF(v);
  PyObject *old_value = PyList_GET_ITEM(a, i);
  PyList_SET_ITEM(a, i, v);
  Py_DECREF(old_value);
  return 0;
}

static int list_ass_slice_slot(PyObject *a, Py_ssize_t ilow, Py_ssize_t ihigh, PyObject *v) {
  return list_ass_slice((PyListObject *)a, ilow, ihigh, v);
}

static int listextend_internal(PyListObject *self, PyObject *b) {
  // Subclasses of list and tuple take the iterator path, since they may define their own __iter__.
  // The exception is self, which is copied directly whatever its type.
  if (PyList_CheckExact(b) || PyTuple_CheckExact(b) || (PyObject *)self == b) {
    /* A known size: one resize, then plain copies. */
    PyObject *seq = PySequence_Fast(b, "argument must be iterable");
    if (seq == NULL) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq), m = Py_SIZE(self);
    if (n > 0) {
      if (list_resize(self, m + n) < 0) {
        Py_DECREF(seq);
        return -1;
      }
      // src is read after the resize because seq may be self, whose array may just have moved.
      // Since n was fixed beforehand, extending a list of 2 by itself reads slots 0 and 1 and
      // writes slots 2 and 3.
      PyObject **src = PySequence_Fast_ITEMS(seq);
      for (Py_ssize_t i = 0; i < n; i++) {
        Py_INCREF(src[i]);
        self->ob_item[m + i] = src[i];
      }
    }
    Py_DECREF(seq);
    return 0;
  }
  // The length is not known here, so items are appended one by one. If the iterator fails midway,
  // those already added stay in the list.
  PyObject *it = PyObject_GetIter(b);
  if (it == NULL) return -1;
  for (;;) {
    PyObject *item = PyIter_Next(it);
    if (item == NULL) {
      // PyIter_Next returns NULL both at the end and on error; only the pending exception tells
      // them apart.
      if (PyErr_Occurred()) {
        Py_DECREF(it);
        return -1;
      }
      break;
    }
    int status = app1(self, item);
    // app1 took its own reference, so the one from the iterator is dropped whether or not it
    // succeeded.
    Py_DECREF(item);
    if (status < 0) {
      Py_DECREF(it);
      return -1;
    }
  }
  Py_DECREF(it);
  return 0;
}

static PyObject *list_inplace_concat(PyObject *self, PyObject *other) {
  if (listextend_internal((PyListObject *)self, other) < 0) return NULL;
  // An in-place operator hands back its result as a new reference, even when that is the left
  // operand.
  Py_INCREF(self);
  return self;
}

static PyObject *list_inplace_repeat(PyObject *self, Py_ssize_t n) {
  PyListObject *a = (PyListObject *)self;
  Py_ssize_t size = Py_SIZE(a);
  if (size == 0 || n == 1) {
    Py_INCREF(self);
    return self;
  }
  if (n < 1) {
    list_clear(a);
    Py_INCREF(self);
    return self;
  }
  if (size > PY_SSIZE_T_MAX / n) return PyErr_NoMemory();
  // The new slots are uninitialised until the loops finish; taking references runs no outside
  // code, so nobody sees them.
  if (list_resize(a, size * n) < 0) return NULL;
  // Starts at 1 because the first copy is already in place. With size 2 and n = 3, slots 2 to 5
  // are filled from slots 0 and 1.
  for (Py_ssize_t k = 1; k < n; k++)
    for (Py_ssize_t j = 0; j < size; j++) {
      PyObject *o = a->ob_item[j];
      Py_INCREF(o);
      a->ob_item[k * size + j] = o;
    }
  Py_INCREF(self);
  return self;
}

/* ------------------------------------------------------------ mapping slots */

static PyObject *list_subscript(PyObject *self, PyObject *item) {
  pyhost_subscript key;
  switch (pyhost_parse_subscript(self, item, list_length, "list", &key)) {
    case PYHOST_SUBSCRIPT_ITEM:
      return list_item(self, key.index);
    case PYHOST_SUBSCRIPT_SLICE:
      break;
    default:
      return NULL;
  }
  if (key.length <= 0) return PyList_New(0);
  // A step of 1 is a plain contiguous range, so it shares the code of the simple slice slot.
  if (key.step == 1) return list_slice((PyListObject *)self, key.start, key.stop);
  PyObject *result = PyList_New(key.length);
  if (result == NULL) return NULL;
  // Takes key.length items from key.start onwards, key.step apart: a[5:1:-2] picks items 5 and 3.
  pyhost_copy_items(list_items(result), list_items(self) + key.start, key.length, key.step);
  return result;
}

static int list_ass_subscript(PyObject *obj, PyObject *item, PyObject *value) {
  PyListObject *self = (PyListObject *)obj;
  pyhost_subscript key;
  switch (pyhost_parse_subscript(obj, item, list_length, "list", &key)) {
    case PYHOST_SUBSCRIPT_ITEM:
      return list_ass_item(obj, key.index, value);
    case PYHOST_SUBSCRIPT_SLICE:
      break;
    default:
      return -1;
  }
  Py_ssize_t start = key.start, stop = key.stop, step = key.step, slicelength = key.length;
  // Only a slice with step 1 may change the length by assignment. The others below need exactly as
  // many new items as they replace.
  if (step == 1) return list_ass_slice(self, start, stop, value);
  /* s[5:2] = [...] inserts before 5, not before 2. */
  if ((step < 0 && start < stop) || (step > 0 && start > stop)) stop = start;

  if (value == NULL) {
    if (slicelength <= 0) return 0;
    /* Deleting an extended slice: keep the others, in order. */
    PyObject **garbage = PyMem_New(PyObject *, slicelength);
    if (garbage == NULL) {
      PyErr_NoMemory();
      return -1;
    }
    Py_ssize_t n = Py_SIZE(self), kept = 0, g = 0;
    // A negative step is turned into the same set of indexes counted upwards. With start 8, step
    // -3 and length 3 the slice is 8, 5, 2, so lo = 8 - 6 = 2 and astep = 3.
    Py_ssize_t lo = step > 0 ? start : start + step * (slicelength - 1);
    Py_ssize_t astep = step > 0 ? step : -step;
    for (Py_ssize_t i = 0; i < n; i++) {
      // The bound on g ends the slice: deleting a[0:4:2] from 10 items removes 0 and 2, while 4
      // fits the step but is kept. As kept never passes i, the survivors can slide down in the
      // same array.
      if (i >= lo && (i - lo) % astep == 0 && g < slicelength)
        garbage[g++] = self->ob_item[i];
      else
        self->ob_item[kept++] = self->ob_item[i];
    }
    Py_SIZE(self) = kept;
    // Giving memory back is optional. The size is already right, so if the allocator refuses, the
    // list just keeps its larger block.
    if (list_resize(self, kept) < 0) PyErr_Clear();
    // Released only now that the list is whole again, because destructors can run code that uses
    // it.
    for (Py_ssize_t i = 0; i < g; i++) Py_DECREF(garbage[i]);
    PyMem_Free(garbage);
    return 0;
  }

  PyObject *seq;
  // The source must be a copy when a list is assigned to itself. For a[::-1] = a with 1, 2, 3,
  // reading from the live list would give 1, 2, 1 instead of 3, 2, 1.
  if ((PyObject *)self == value)
    seq = list_slice(self, 0, Py_SIZE(self));
  else
    seq = PySequence_Fast(value, "must assign iterable to extended slice");
  if (seq == NULL) return -1;
  // This comes before the test for an empty slice, so assigning one item to an empty extended
  // slice is an error, not a silent no-op.
  if (PySequence_Fast_GET_SIZE(seq) != slicelength) {
    PyErr_Format(PyExc_ValueError, "attempt to assign sequence of size %zd to extended slice of size %zd",
                 PySequence_Fast_GET_SIZE(seq), slicelength);
    Py_DECREF(seq);
    return -1;
  }
  if (!slicelength) {
    Py_DECREF(seq);
    return 0;
  }
  PyObject **garbage = PyMem_New(PyObject *, slicelength);
  if (garbage == NULL) {
    Py_DECREF(seq);
    PyErr_NoMemory();
    return -1;
  }
  PyObject **seqitems = PySequence_Fast_ITEMS(seq);
  // Old items are only set aside in this loop, so no destructor runs while the slice is half
  // replaced.
  for (Py_ssize_t cur = start, i = 0; i < slicelength; cur += step, i++) {
    garbage[i] = self->ob_item[cur];
    Py_INCREF(seqitems[i]);
    self->ob_item[cur] = seqitems[i];
  }
  for (Py_ssize_t i = 0; i < slicelength; i++) Py_DECREF(garbage[i]);
  PyMem_Free(garbage);
  Py_DECREF(seq);
  return 0;
}

/* ------------------------------------------------------------ methods */

static PyObject *listappend(PyObject *self, PyObject *v) {
  if (app1((PyListObject *)self, v) == 0) Py_RETURN_NONE;
  return NULL;
}

static PyObject *listinsert(PyObject *self, PyObject *args) {
  Py_ssize_t i;
  PyObject *v;
  if (!PyArg_ParseTuple(args, "nO:insert", &i, &v)) return NULL;
  if (ins1((PyListObject *)self, i, v) == 0) Py_RETURN_NONE;
  return NULL;
}

static PyObject *listextend(PyObject *self, PyObject *b) {
  if (listextend_internal((PyListObject *)self, b) < 0) return NULL;
  Py_RETURN_NONE;
}

static PyObject *listpop(PyObject *self, PyObject *args) {
  // Without an argument the index is -1, which the adjustment below turns into the last item.
  Py_ssize_t i = -1;
  if (!PyArg_ParseTuple(args, "|n:pop", &i)) return NULL;
  if (Py_SIZE(self) == 0) {
    PyErr_SetString(PyExc_IndexError, "pop from empty list");
    return NULL;
  }
  // In a list of 3, -1 becomes 2, while -4 becomes -1 and is refused by the range check.
  if (i < 0) i += Py_SIZE(self);
  if (i < 0 || i >= Py_SIZE(self)) {
    PyErr_SetString(PyExc_IndexError, "pop index out of range");
    return NULL;
  }
  PyObject *v = PyList_GET_ITEM(self, i);
  // The caller's reference is taken before the removal, which drops the one held by the list and
  // could otherwise destroy the item.
  Py_INCREF(v);
  if (list_ass_slice((PyListObject *)self, i, i + 1, NULL) < 0) {
    Py_DECREF(v);
    return NULL;
  }
  return v;
}

/* An index from a method's optional start/stop argument, clamped to the list
 * as 2.7's "O&" converter with _PyEval_SliceIndex does. */
static int method_index(PyObject *obj, Py_ssize_t *out) {
  // An absent or None argument leaves *out alone, so the caller must have put its default there.
  // The return value is 1 for success and 0 for an exception, the reverse of most functions here.
  if (obj == NULL || obj == Py_None) return 1;
  if (!PyIndex_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
    return 0;
  }
  // With NULL for the exception, an integer too large for Py_ssize_t is clipped to its limits and
  // raises no overflow error.
  Py_ssize_t x = PyNumber_AsSsize_t(obj, NULL);
  // -1 is also a valid index, so only a pending exception makes it a failure.
  if (x == -1 && PyErr_Occurred()) return 0;
  *out = x;
  return 1;
}

static PyObject *listindex(PyObject *self, PyObject *args) {
  PyObject *v, *startobj = NULL, *stopobj = NULL;
  Py_ssize_t start = 0, stop = Py_SIZE(self);
  if (!PyArg_UnpackTuple(args, "index", 1, 3, &v, &startobj, &stopobj)) return NULL;
  if (!method_index(startobj, &start) || !method_index(stopobj, &stop)) return NULL;
  // Negative bounds count from the end, and those still below zero become 0. In a list of 5, a
  // start of -2 becomes 3 and -9 becomes 0.
  if (start < 0) {
    start += Py_SIZE(self);
    if (start < 0) start = 0;
  }
  if (stop < 0) {
    stop += Py_SIZE(self);
    if (stop < 0) stop = 0;
  }
  // The size is read again on each pass because a comparison can run code that shortens the list.
  for (Py_ssize_t i = start; i < stop && i < Py_SIZE(self); i++) {
    int cmp = PyObject_RichCompareBool(PyList_GET_ITEM(self, i), v, Py_EQ);
    if (cmp > 0) return PyInt_FromSsize_t(i);
    if (cmp < 0) return NULL;
  }
  PyObject *r = PyObject_Repr(v);
  // If the repr itself fails, its exception is left standing in place of the ValueError.
  if (r != NULL) {
    PyErr_Format(PyExc_ValueError, "%s is not in list", PyString_AS_STRING(r));
    Py_DECREF(r);
  }
  return NULL;
}

static PyObject *listcount(PyObject *self, PyObject *v) { return pyhost_count_items(self, v, list_items); }

static PyObject *listremove(PyObject *self, PyObject *v) {
  // As in listindex, the size is read anew each time. The function returns at the first match, so
  // later equal items stay.
  for (Py_ssize_t i = 0; i < Py_SIZE(self); i++) {
    int cmp = PyObject_RichCompareBool(PyList_GET_ITEM(self, i), v, Py_EQ);
    if (cmp > 0) {
      if (list_ass_slice((PyListObject *)self, i, i + 1, NULL) == 0) Py_RETURN_NONE;
      return NULL;
    }
    if (cmp < 0) return NULL;
  }
  PyErr_SetString(PyExc_ValueError, "list.remove(x): x not in list");
  return NULL;
}

static PyObject *listreverse(PyObject *self, PyObject *unused) {
  PyList_Reverse(self);
  Py_RETURN_NONE;
}

static PyObject *listsort(PyObject *self, PyObject *args, PyObject *kwds) {
  PyObject *compare = NULL, *keyfunc = NULL;
  int reverse = 0;
  // The order here is also the positional order: cmp, then key, then reverse.
  static char *kwlist[] = {(char *)"cmp", (char *)"key", (char *)"reverse", 0};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOi:sort", kwlist, &compare, &keyfunc, &reverse)) return NULL;
  if (list_sort_impl((PyListObject *)self, compare, keyfunc, reverse) < 0) return NULL;
  Py_RETURN_NONE;
}

// METH_O functions get their single argument directly, never NULL, which is why listappend can go
// straight to app1. METH_VARARGS ones get a tuple to unpack. The NULL row ends the table.
static PyMethodDef list_methods[] = {
    {"append", listappend, METH_O, "L.append(object) -- append object to end"},
    {"insert", listinsert, METH_VARARGS, "L.insert(index, object) -- insert object before index"},
    {"extend", listextend, METH_O, "L.extend(iterable) -- extend list by appending elements from the iterable"},
    {"pop", listpop, METH_VARARGS, "L.pop([index]) -> item -- remove and return item at index (default last)."},
    {"remove", listremove, METH_O, "L.remove(value) -- remove first occurrence of value."},
    {"index", listindex, METH_VARARGS, "L.index(value, [start, [stop]]) -> integer -- return first index of value."},
    {"count", listcount, METH_O, "L.count(value) -> integer -- return number of occurrences of value"},
    {"reverse", listreverse, METH_NOARGS, "L.reverse() -- reverse *IN PLACE*"},
    {"sort", (PyCFunction)(void (*)(void))listsort, METH_VARARGS | METH_KEYWORDS,
     "L.sort(cmp=None, key=None, reverse=False) -- stable sort *IN PLACE*;\ncmp(x, y) -> -1, 0, 1"},
    {NULL, NULL, 0, NULL},
};

/* ------------------------------------------------------------ object slots */

static void list_dealloc(PyObject *self) {
  PyListObject *op = (PyListObject *)self;
  if (op->ob_item != NULL) {
    // The X form is needed because a list from PyList_New may be released before all its slots are
    // filled.
    Py_ssize_t i = Py_SIZE(op);
    while (--i >= 0) Py_XDECREF(op->ob_item[i]);
    PyMem_Free(op->ob_item);
  }
  // The free function is taken from the object's own type, which may be a subclass.
  Py_TYPE(op)->tp_free(self);
}

static PyObject *list_repr(PyObject *self) {
  if (Py_SIZE(self) == 0) return PyString_FromString("[]");
  return pyhost_repr_items(self, list_items, "[", "]", "[...]", " while getting the repr of a list");
}

static PyObject *list_richcompare(PyObject *v, PyObject *w, int op) {
  // NotImplemented is not an error: it lets the interpreter try the other operand's comparison.
  if (!PyList_Check(v) || !PyList_Check(w)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  // Lists of different lengths cannot be equal, so == and != are settled without comparing items.
  // Orderings such as [1] < [1, 2] still have to go through the items.
  if (Py_SIZE(v) != Py_SIZE(w) && (op == Py_EQ || op == Py_NE)) {
    PyObject *res = op == Py_EQ ? Py_False : Py_True;
    Py_INCREF(res);
    return res;
  }
  return pyhost_richcompare_items(v, w, op, list_items);
}

static int list_init(PyObject *self, PyObject *args, PyObject *kw) {
  PyObject *arg = NULL;
  static char *kwlist[] = {(char *)"sequence", 0};
  // Parsing comes before the clearing below, so a call with bad arguments leaves the list as it
  // was. Because of that clearing, passing a list to its own __init__ leaves it empty.
  if (!PyArg_ParseTupleAndKeywords(args, kw, "|O:list", kwlist, &arg)) return -1;
  /* list.__init__ on a list that has items starts over. */
  list_clear((PyListObject *)self);
  if (arg != NULL) return listextend_internal((PyListObject *)self, arg);
  return 0;
}

/* ------------------------------------------------------------ iterator */

typedef pyhost_itemiter<PyListObject> listiterobject;

static PyMethodDef listiter_methods[] = {
    {"__length_hint__", pyhost_itemiter_len<PyListObject>, METH_NOARGS,
     "Private method returning an estimate of len(list(it))."},
    {NULL, NULL, 0, NULL},
};

// Instances are made by list_iter. tp_iter returns the iterator itself, so it can be used wherever
// an iterable is wanted.
static PyTypeObject PyListIter_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "listiterator",
    /* tp_basicsize */ sizeof(listiterobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ pyhost_itemiter_dealloc<PyListObject>,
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
    /* tp_iternext */ pyhost_itemiter_next<PyListObject>,
    /* tp_methods */ listiter_methods,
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

static PyObject *list_iter(PyObject *seq) { return pyhost_itemiter_new<PyListObject>(&PyListIter_Type, seq); }

/* ------------------------------------------------------------ type */

static PySequenceMethods list_as_sequence = {
    /* sq_length */ list_length,
    /* sq_concat */ list_concat,
    /* sq_repeat */ list_repeat,
    /* sq_item */ list_item,
    /* sq_slice */ list_slice_slot,
    /* sq_ass_item */ list_ass_item,
    /* sq_ass_slice */ list_ass_slice_slot,
    /* sq_contains */ list_contains,
    /* sq_inplace_concat */ list_inplace_concat,
    /* sq_inplace_repeat */ list_inplace_repeat,
};

// Subscripts arrive here as objects, so these functions handle both integers and slices with a
// step. The sequence slots above take plain integer indexes and bounds.
static PyMappingMethods list_as_mapping = {
    /* mp_length */ list_length,
    /* mp_subscript */ list_subscript,
    /* mp_ass_subscript */ list_ass_subscript,
};

// Lists can change, so hashing is refused. PyType_GenericAlloc returns zeroed memory, so a list
// made by calling the type starts with no array and size 0, a state that list_init, list_clear and
// list_dealloc all accept.
PyTypeObject PyList_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "list",
    /* tp_basicsize */ sizeof(PyListObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ list_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ list_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ &list_as_sequence,
    /* tp_as_mapping */ &list_as_mapping,
    /* tp_hash */ PyObject_HashNotImplemented,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_LIST_SUBCLASS,
    /* tp_doc */ "list() -> new empty list\nlist(iterable) -> new list initialized from iterable's items",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ list_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ list_iter,
    /* tp_iternext */ 0,
    /* tp_methods */ list_methods,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ list_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ PyType_GenericNew,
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
