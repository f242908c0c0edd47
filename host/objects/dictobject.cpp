/* Dictionaries: an open-addressing hash table that iterates, grows and
 * shrinks exactly as CPython 2.7's does, so that the same history of
 * insertions and deletions gives the same order everywhere a dict is walked
 * (repr, keys(), PyDict_Next over globals or keyword arguments).
 *
 * The table has a power-of-two number of slots, eight to begin with, kept
 * inside the object. A key's first slot is its hash masked to the table;
 * collisions probe on with i = 5*i + perturb + 1, where perturb starts as
 * the whole hash and loses five bits a step, so that every bit of the hash
 * takes part. A deleted key leaves a dummy, so that probes for other keys
 * still pass that slot; a later insertion reuses the first dummy its probe
 * met. Once live and dummy slots fill two thirds of the table, the next
 * insertion of a new key rebuilds it to the smallest power of two above four
 * times the live count (twice, past 50000 entries), which drops the dummies
 * and may shrink it. */

#include "Python.h"
#include "internal/typecache.h"

#include <string.h>

typedef struct {
  Py_ssize_t me_hash; /* of the key; meaningless in an empty slot */
  PyObject *me_key;   /* NULL for a slot never used, dummy_key for a deleted entry */
  PyObject *me_value; /* NULL unless the slot is live */
} DictEntry;

#define DICT_MINSIZE 8

struct _dictobject {
  PyObject_HEAD
  Py_ssize_t ma_fill;  /* live entries and dummies */
  Py_ssize_t ma_used;  /* live entries */
  Py_ssize_t ma_mask;  /* slots - 1 */
  DictEntry *ma_table; /* ma_smalltable, or a heap block of ma_mask + 1 slots */
  bool ma_watched;     /* read by a type lookup: a change voids the type cache */
  DictEntry ma_smalltable[DICT_MINSIZE];
};

/* The key of a deleted slot: never compared, never reference counted. */
static PyObject dummy_key = {PyObject_HEAD_INIT(&PyBaseObject_Type)};
#define DUMMY (&dummy_key)

void pyhost_watch_dict(PyObject *dict) { ((PyDictObject *)dict)->ma_watched = true; }

/* Called before every change to the keys or values. */
static inline void changing(PyDictObject *mp) {
  if (mp->ma_watched) pyhost_type_cache_epoch++;
}

static void init_empty(PyDictObject *mp) {
  memset(mp->ma_smalltable, 0, sizeof(mp->ma_smalltable));
  mp->ma_fill = 0;
  mp->ma_used = 0;
  mp->ma_mask = DICT_MINSIZE - 1;
  mp->ma_table = mp->ma_smalltable;
}

static long key_hash(PyObject *key) {
  if (PyString_CheckExact(key)) {
    long hash = ((PyStringObject *)key)->ob_shash;
    if (hash != -1) return hash;
  }
  return PyObject_Hash(key);
}

/* Whether a and b, both exact str or both exact unicode, are equal: no
 * code of their own can run, so the table cannot change under us. */
static int plain_text_equal(PyObject *a, PyObject *b, int *equal) {
  if (PyString_CheckExact(a) && PyString_CheckExact(b)) {
    *equal = _PyString_Eq(a, b);
    return 1;
  }
  if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b)) {
    Py_ssize_t n = PyUnicode_GET_SIZE(a);
    *equal = n == PyUnicode_GET_SIZE(b) &&
             memcmp(PyUnicode_AS_UNICODE(a), PyUnicode_AS_UNICODE(b), n * sizeof(Py_UNICODE)) == 0;
    return 1;
  }
  return 0;
}

/* The slot of key: its live slot when present, otherwise the slot an
 * insertion would take (the first dummy on the way, else the empty slot that
 * ended the probe). NULL with an exception when an equality test fails. An
 * equality test that changes the table starts the search over. */
static DictEntry *lookup(PyDictObject *mp, PyObject *key, long hash) {
restart:;
  DictEntry *table = mp->ma_table;
  size_t mask = (size_t)mp->ma_mask;
  size_t i = (size_t)hash;
  size_t perturb = (size_t)hash;
  DictEntry *freeslot = NULL;
  for (;;) {
    DictEntry *ep = &table[i & mask];
    PyObject *startkey = ep->me_key;
    if (startkey == NULL) return freeslot != NULL ? freeslot : ep;
    if (startkey == key) return ep;
    if (startkey == DUMMY) {
      if (freeslot == NULL) freeslot = ep;
    } else if (ep->me_hash == hash) {
      int cmp;
      if (!plain_text_equal(startkey, key, &cmp)) {
        Py_INCREF(startkey);
        cmp = PyObject_RichCompareBool(startkey, key, Py_EQ);
        Py_DECREF(startkey);
        if (cmp < 0) return NULL;
        if (table != mp->ma_table || ep->me_key != startkey) goto restart;
      }
      if (cmp > 0) return ep;
    }
    i = (i << 2) + i + perturb + 1;
    perturb >>= 5;
  }
}

/* lookup for an exact str key: the same probe, with the comparisons of str
 * against str done here. A key of another type under the same hash may
 * equal it (a unicode of the same text), and its comparison may run code or
 * fail: then this gives up with NULL, and the caller takes the general
 * lookup, with whatever care for exceptions it needs. */
static inline DictEntry *lookup_string(PyDictObject *mp, PyObject *key, long hash) {
  DictEntry *table = mp->ma_table;
  size_t mask = (size_t)mp->ma_mask;
  size_t i = (size_t)hash;
  size_t perturb = (size_t)hash;
  DictEntry *freeslot = NULL;
  for (;;) {
    DictEntry *ep = &table[i & mask];
    PyObject *k = ep->me_key;
    if (k == key) return ep;
    if (k == NULL) return freeslot != NULL ? freeslot : ep;
    if (k == DUMMY) {
      if (freeslot == NULL) freeslot = ep;
    } else if (ep->me_hash == hash) {
      if (!PyString_CheckExact(k)) return NULL;
      if (Py_SIZE(k) == Py_SIZE(key) && memcmp(PyString_AS_STRING(k), PyString_AS_STRING(key), Py_SIZE(key)) == 0)
        return ep;
    }
    i = (i << 2) + i + perturb + 1;
    perturb >>= 5;
  }
}

/* lookup, by the str probe when it can decide. */
static inline DictEntry *find_entry(PyDictObject *mp, PyObject *key, long hash) {
  if (PyString_CheckExact(key)) {
    DictEntry *ep = lookup_string(mp, key, hash);
    if (ep != NULL) return ep;
  }
  return lookup(mp, key, hash);
}

/* The first never-used slot for hash, in a table without dummies or the key. */
static DictEntry *find_unused_slot(DictEntry *table, size_t mask, long hash) {
  size_t i = (size_t)hash;
  size_t perturb = (size_t)hash;
  for (;;) {
    DictEntry *ep = &table[i & mask];
    if (ep->me_key == NULL) return ep;
    i = (i << 2) + i + perturb + 1;
    perturb >>= 5;
  }
}

/* The slots of a table rebuilt for minused live entries: the smallest
 * power of two above it, eight at least; -1 with MemoryError past reason. */
static Py_ssize_t table_size_for(Py_ssize_t minused) {
  Py_ssize_t newsize = DICT_MINSIZE;
  while (newsize <= minused) {
    if (newsize > PY_SSIZE_T_MAX / 2 / (Py_ssize_t)sizeof(DictEntry)) {
      PyErr_NoMemory();
      return -1;
    }
    newsize <<= 1;
  }
  return newsize;
}

/* A heap table of newsize slots, or NULL when the small table inside the
 * object serves (newsize is eight) or with MemoryError when none can be had:
 * *failed tells the two apart. */
static DictEntry *new_table(Py_ssize_t newsize, bool *failed) {
  *failed = false;
  if (newsize == DICT_MINSIZE) return NULL;
  DictEntry *table = PyMem_New(DictEntry, newsize);
  if (table == NULL) {
    PyErr_NoMemory();
    *failed = true;
  }
  return table;
}

/* Moves the live entries to a table of newsize slots, heap (a block from
 * new_table) or the small one (NULL), in the old table's slot order, and
 * drops the dummies. Cannot fail. */
static void rebuild(PyDictObject *mp, DictEntry *heap_table, Py_ssize_t newsize) {
  DictEntry *oldtable = mp->ma_table;
  bool old_on_heap = oldtable != mp->ma_smalltable;
  DictEntry small_copy[DICT_MINSIZE];
  DictEntry *newtable = heap_table;
  if (newtable == NULL) {
    newtable = mp->ma_smalltable;
    if (oldtable == newtable) {
      /* Nothing to drop: the table stays as it is. */
      if (mp->ma_fill == mp->ma_used) return;
      memcpy(small_copy, oldtable, sizeof(small_copy));
      oldtable = small_copy;
    }
  }
  Py_ssize_t oldslots = mp->ma_mask + 1;
  Py_ssize_t live = mp->ma_used;
  memset(newtable, 0, sizeof(DictEntry) * newsize);
  mp->ma_table = newtable;
  mp->ma_mask = newsize - 1;
  mp->ma_fill = live;
  for (Py_ssize_t i = 0; i < oldslots && live > 0; i++) {
    DictEntry *old = &oldtable[i];
    if (old->me_value == NULL) continue;
    *find_unused_slot(newtable, (size_t)newsize - 1, (long)old->me_hash) = *old;
    live--;
  }
  if (old_on_heap) PyMem_Free(oldtable);
}

/* Rebuilds the table for at least minused live entries. On failure the
 * dictionary is unchanged. */
static int dict_resize(PyDictObject *mp, Py_ssize_t minused) {
  Py_ssize_t newsize = table_size_for(minused);
  if (newsize < 0) return -1;
  bool failed;
  DictEntry *table = new_table(newsize, &failed);
  if (failed) return -1;
  rebuild(mp, table, newsize);
  return 0;
}

/* Stores key and value (both borrowed) in ep, the slot lookup gave. */
static void store(PyDictObject *mp, DictEntry *ep, PyObject *key, long hash, PyObject *value) {
  changing(mp);
  Py_INCREF(value);
  if (ep->me_value != NULL) {
    PyObject *old_value = ep->me_value;
    ep->me_value = value;
    Py_DECREF(old_value);
    return;
  }
  if (ep->me_key == NULL) mp->ma_fill++;
  Py_INCREF(key);
  ep->me_key = key;
  ep->me_hash = (Py_ssize_t)hash;
  ep->me_value = value;
  mp->ma_used++;
}

/* Sets key to value (both borrowed) under the given hash, without growing. */
static int insertdict(PyDictObject *mp, PyObject *key, long hash, PyObject *value) {
  DictEntry *ep = find_entry(mp, key, hash);
  if (ep == NULL) return -1;
  store(mp, ep, key, hash, value);
  return 0;
}

/* Sets key as PyDict_SetItem does: once a new key brings live and dummy
 * slots to two thirds of the table, the table is rebuilt for four times the
 * live count (twice past 50000) after the key went in. The new table is had
 * first, so that when there is none the dictionary is left as it was. */
static int setitem_and_grow(PyDictObject *mp, PyObject *key, long hash, PyObject *value) {
  DictEntry *ep = find_entry(mp, key, hash);
  if (ep == NULL) return -1;
  if (ep->me_value != NULL) {
    store(mp, ep, key, hash, value);
    return 0;
  }
  Py_ssize_t used = mp->ma_used + 1;
  Py_ssize_t fill = mp->ma_fill + (ep->me_key == NULL);
  if (fill * 3 < (mp->ma_mask + 1) * 2) {
    store(mp, ep, key, hash, value);
    return 0;
  }
  Py_ssize_t newsize = table_size_for((used > 50000 ? 2 : 4) * used);
  if (newsize < 0) return -1;
  bool failed;
  DictEntry *table = new_table(newsize, &failed);
  if (failed) return -1;
  store(mp, ep, key, hash, value);
  rebuild(mp, table, newsize);
  return 0;
}

static void set_key_error(PyObject *arg) {
  /* Wrapped in a tuple, so that a tuple key reads as itself. */
  PyObject *tup = PyTuple_Pack(1, arg);
  if (tup == NULL) return;
  PyErr_SetObject(PyExc_KeyError, tup);
  Py_DECREF(tup);
}

/* ------------------------------------------------------------ API */

PyObject *PyDict_New(void) {
  PyDictObject *mp = PyObject_New(PyDictObject, &PyDict_Type);
  if (mp == NULL) return NULL;
  init_empty(mp);
  mp->ma_watched = false;
  return (PyObject *)mp;
}

/* PyDict_GetItem for every key but an exact str with its hash: the hash may
 * fail and the comparisons may raise, and neither may leave an exception. */
static PyObject *__attribute__((noinline)) getitem_silently(PyDictObject *mp, PyObject *key) {
  /* Read the thread state directly: most calls have no exception pending
   * to set aside. */
  PyThreadState *tstate = _PyThreadState_Current;
  PyObject *type = NULL, *value = NULL, *traceback = NULL;
  int pending = tstate != NULL && tstate->curexc_type != NULL;
  if (pending) PyErr_Fetch(&type, &value, &traceback);
  PyObject *result = NULL;
  long hash = key_hash(key);
  if (hash != -1) {
    DictEntry *ep = lookup(mp, key, hash);
    if (ep != NULL) result = ep->me_value;
  }
  if (pending)
    PyErr_Restore(type, value, traceback);
  else if (result == NULL && tstate != NULL && tstate->curexc_type != NULL)
    PyErr_Clear();
  return result;
}

PyObject *PyDict_GetItem(PyObject *op, PyObject *key) {
  if (!PyDict_Check(op)) return NULL;
  PyDictObject *mp = (PyDictObject *)op;
  /* Exact str keys with their hash cached, among str keys, cannot fail or
   * run code: the commonest lookup of all needs no exception handling. */
  if (PyString_CheckExact(key) && ((PyStringObject *)key)->ob_shash != -1) {
    DictEntry *ep = lookup_string(mp, key, ((PyStringObject *)key)->ob_shash);
    if (ep != NULL) return ep->me_value;
  }
  return getitem_silently(mp, key);
}

int PyDict_SetItem(PyObject *op, PyObject *key, PyObject *value) {
  if (!PyDict_Check(op) || key == NULL || value == NULL) {
    PyErr_BadInternalCall();
    return -1;
  }
  long hash = key_hash(key);
  if (hash == -1) return -1;
  return setitem_and_grow((PyDictObject *)op, key, hash, value);
}

int PyDict_DelItem(PyObject *op, PyObject *key) {
  if (!PyDict_Check(op) || key == NULL) {
    PyErr_BadInternalCall();
    return -1;
  }
  PyDictObject *mp = (PyDictObject *)op;
  long hash = key_hash(key);
  if (hash == -1) return -1;
  DictEntry *ep = find_entry(mp, key, hash);
  if (ep == NULL) return -1;
  if (ep->me_value == NULL) {
    set_key_error(key);
    return -1;
  }
  changing(mp);
  PyObject *old_key = ep->me_key, *old_value = ep->me_value;
  ep->me_key = DUMMY;
  ep->me_value = NULL;
  mp->ma_used--;
  Py_DECREF(old_value);
  Py_DECREF(old_key);
  return 0;
}

void PyDict_Clear(PyObject *op) {
  if (!PyDict_Check(op)) return;
  PyDictObject *mp = (PyDictObject *)op;
  DictEntry *table = mp->ma_table;
  bool on_heap = table != mp->ma_smalltable;
  Py_ssize_t slots = mp->ma_mask + 1;
  DictEntry small_copy[DICT_MINSIZE];
  if (!on_heap) {
    memcpy(small_copy, table, sizeof(small_copy));
    table = small_copy;
  }
  changing(mp);
  /* Empty first: the destructors of keys and values may look at the dict. */
  init_empty(mp);
  for (Py_ssize_t i = 0; i < slots; i++) {
    if (table[i].me_value != NULL) {
      Py_DECREF(table[i].me_key);
      Py_DECREF(table[i].me_value);
    }
  }
  if (on_heap) PyMem_Free(table);
}

int PyDict_Next(PyObject *op, Py_ssize_t *ppos, PyObject **pkey, PyObject **pvalue) {
  if (!PyDict_Check(op)) return 0;
  PyDictObject *mp = (PyDictObject *)op;
  Py_ssize_t i = *ppos;
  if (i < 0) return 0;
  DictEntry *table = mp->ma_table;
  Py_ssize_t mask = mp->ma_mask;
  while (i <= mask && table[i].me_value == NULL) i++;
  *ppos = i + 1;
  if (i > mask) return 0;
  if (pkey) *pkey = table[i].me_key;
  if (pvalue) *pvalue = table[i].me_value;
  return 1;
}

enum DictView { VIEW_KEYS, VIEW_VALUES, VIEW_ITEMS };

static PyObject *dict_to_list(PyObject *op, DictView what) {
  if (op == NULL || !PyDict_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  PyDictObject *mp = (PyDictObject *)op;
  Py_ssize_t n = mp->ma_used;
  PyObject *v = PyList_New(n);
  if (v == NULL) return NULL;
  if (what == VIEW_ITEMS) {
    /* The pairs first: making them cannot change the dict. */
    for (Py_ssize_t j = 0; j < n; j++) {
      PyObject *item = PyTuple_New(2);
      if (item == NULL) {
        Py_DECREF(v);
        return NULL;
      }
      PyList_SET_ITEM(v, j, item);
    }
  }
  Py_ssize_t j = 0;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (j < n && PyDict_Next(op, &pos, &key, &value)) {
    if (what == VIEW_ITEMS) {
      PyObject *item = PyList_GET_ITEM(v, j);
      Py_INCREF(key);
      Py_INCREF(value);
      PyTuple_SET_ITEM(item, 0, key);
      PyTuple_SET_ITEM(item, 1, value);
    } else {
      PyObject *item = what == VIEW_KEYS ? key : value;
      Py_INCREF(item);
      PyList_SET_ITEM(v, j, item);
    }
    j++;
  }
  return v;
}

PyObject *PyDict_Keys(PyObject *mp) { return dict_to_list(mp, VIEW_KEYS); }

PyObject *PyDict_Values(PyObject *mp) { return dict_to_list(mp, VIEW_VALUES); }

PyObject *PyDict_Items(PyObject *mp) { return dict_to_list(mp, VIEW_ITEMS); }

Py_ssize_t PyDict_Size(PyObject *mp) {
  if (mp == NULL || !PyDict_Check(mp)) {
    PyErr_BadInternalCall();
    return -1;
  }
  return ((PyDictObject *)mp)->ma_used;
}

PyObject *PyDict_Copy(PyObject *o) {
  if (o == NULL || !PyDict_Check(o)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  PyObject *copy = PyDict_New();
  if (copy == NULL) return NULL;
  if (PyDict_Merge(copy, o, 1) == 0) return copy;
  Py_DECREF(copy);
  return NULL;
}

int PyDict_Contains(PyObject *op, PyObject *key) {
  long hash = key_hash(key);
  if (hash == -1) return -1;
  DictEntry *ep = find_entry((PyDictObject *)op, key, hash);
  if (ep == NULL) return -1;
  return ep->me_value != NULL;
}

int PyDict_Merge(PyObject *a, PyObject *b, int override) {
  if (a == NULL || !PyDict_Check(a) || b == NULL) {
    PyErr_BadInternalCall();
    return -1;
  }
  PyDictObject *mp = (PyDictObject *)a;
  if (PyDict_Check(b)) {
    PyDictObject *other = (PyDictObject *)b;
    if (other == mp || other->ma_used == 0) return 0;
    if (mp->ma_used == 0) override = 1;
    /* Room for both at once, then b's entries in its slot order. */
    if ((mp->ma_fill + other->ma_used) * 3 >= (mp->ma_mask + 1) * 2) {
      if (dict_resize(mp, (mp->ma_used + other->ma_used) * 2) < 0) return -1;
    }
    /* Read afresh each time: an insertion may run code that changes b. */
    for (Py_ssize_t i = 0; i <= other->ma_mask; i++) {
      DictEntry *ep = &other->ma_table[i];
      if (ep->me_value == NULL) continue;
      PyObject *key = ep->me_key, *value = ep->me_value;
      long hash = (long)ep->me_hash;
      Py_INCREF(key);
      Py_INCREF(value);
      int status = 0;
      if (override)
        status = insertdict(mp, key, hash, value);
      else {
        DictEntry *found = lookup(mp, key, hash);
        if (found == NULL)
          status = -1;
        else if (found->me_value == NULL)
          status = insertdict(mp, key, hash, value);
      }
      Py_DECREF(key);
      Py_DECREF(value);
      if (status < 0) return -1;
    }
    return 0;
  }
  /* Any mapping: its keys(), then each item. */
  PyObject *keys = PyObject_CallMethod(b, (char *)"keys", NULL);
  if (keys == NULL) return -1;
  PyObject *iter = PyObject_GetIter(keys);
  Py_DECREF(keys);
  if (iter == NULL) return -1;
  for (PyObject *key = PyIter_Next(iter); key != NULL; key = PyIter_Next(iter)) {
    if (!override && PyDict_GetItem(a, key) != NULL) {
      Py_DECREF(key);
      continue;
    }
    PyObject *value = PyObject_GetItem(b, key);
    if (value == NULL) {
      Py_DECREF(iter);
      Py_DECREF(key);
      return -1;
    }
    int status = PyDict_SetItem(a, key, value);
    Py_DECREF(key);
    Py_DECREF(value);
    if (status < 0) {
      Py_DECREF(iter);
      return -1;
    }
  }
  Py_DECREF(iter);
  return PyErr_Occurred() ? -1 : 0;
}

int PyDict_Update(PyObject *a, PyObject *b) { return PyDict_Merge(a, b, 1); }

/* Updates d from an iterable of key/value pairs. */
static int dict_merge_from_seq2(PyObject *d, PyObject *seq2, int override) {
  PyObject *it = PyObject_GetIter(seq2);
  if (it == NULL) return -1;
  PyObject *item = NULL, *fast = NULL;
  for (Py_ssize_t i = 0;; ++i) {
    item = PyIter_Next(it);
    if (item == NULL) {
      if (PyErr_Occurred()) goto error;
      break;
    }
    fast = PySequence_Fast(item, "");
    if (fast == NULL) {
      if (PyErr_ExceptionMatches(PyExc_TypeError))
        PyErr_Format(PyExc_TypeError, "cannot convert dictionary update sequence element #%zd to a sequence", i);
      goto error;
    }
    Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    if (n != 2) {
      PyErr_Format(PyExc_ValueError, "dictionary update sequence element #%zd has length %zd; 2 is required", i, n);
      goto error;
    }
    PyObject *key = PySequence_Fast_GET_ITEM(fast, 0);
    PyObject *value = PySequence_Fast_GET_ITEM(fast, 1);
    if (override || PyDict_GetItem(d, key) == NULL) {
      if (PyDict_SetItem(d, key, value) < 0) goto error;
    }
    Py_CLEAR(fast);
    Py_CLEAR(item);
  }
  Py_DECREF(it);
  return 0;
error:
  Py_XDECREF(fast);
  Py_XDECREF(item);
  Py_DECREF(it);
  return -1;
}

PyObject *PyDict_GetItemString(PyObject *v, const char *key) {
  PyObject *kv = PyString_FromString(key);
  if (kv == NULL) {
    PyErr_Clear();
    return NULL;
  }
  PyObject *rv = PyDict_GetItem(v, kv);
  Py_DECREF(kv);
  return rv;
}

int PyDict_SetItemString(PyObject *v, const char *key, PyObject *item) {
  PyObject *kv = PyString_FromString(key);
  if (kv == NULL) return -1;
  PyString_InternInPlace(&kv);
  int err = PyDict_SetItem(v, kv, item);
  Py_DECREF(kv);
  return err;
}

int PyDict_DelItemString(PyObject *v, const char *key) {
  PyObject *kv = PyString_FromString(key);
  if (kv == NULL) return -1;
  int err = PyDict_DelItem(v, kv);
  Py_DECREF(kv);
  return err;
}

/* ------------------------------------------------------------ slots */

static void dict_dealloc(PyObject *self) {
  PyDictObject *mp = (PyDictObject *)self;
  changing(mp);
  for (Py_ssize_t i = 0; i <= mp->ma_mask; i++) {
    if (mp->ma_table[i].me_value != NULL) {
      Py_DECREF(mp->ma_table[i].me_key);
      Py_DECREF(mp->ma_table[i].me_value);
    }
  }
  if (mp->ma_table != mp->ma_smalltable) PyMem_Free(mp->ma_table);
  Py_TYPE(mp)->tp_free(self);
}

static PyObject *dict_repr(PyObject *self) {
  PyDictObject *mp = (PyDictObject *)self;
  if (mp->ma_used == 0) return PyString_FromString("{}");
  int status = Py_ReprEnter(self);
  if (status != 0) return status > 0 ? PyString_FromString("{...}") : NULL;
  PyObject *result = PyString_FromString("{");
  bool first = true;
  /* Keys and values are held while their reprs run: those may change the dict. */
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (result != NULL && PyDict_Next(self, &pos, &key, &value)) {
    Py_INCREF(key);
    Py_INCREF(value);
    if (!first) PyString_ConcatAndDel(&result, PyString_FromString(", "));
    first = false;
    if (result != NULL) {
      PyObject *s = PyObject_Repr(key);
      if (s == NULL)
        Py_CLEAR(result);
      else
        PyString_ConcatAndDel(&result, s);
    }
    if (result != NULL) PyString_ConcatAndDel(&result, PyString_FromString(": "));
    if (result != NULL) {
      PyObject *s = PyObject_Repr(value);
      if (s == NULL)
        Py_CLEAR(result);
      else
        PyString_ConcatAndDel(&result, s);
    }
    Py_DECREF(key);
    Py_DECREF(value);
  }
  if (result != NULL) PyString_ConcatAndDel(&result, PyString_FromString("}"));
  Py_ReprLeave(self);
  return result;
}

static Py_ssize_t dict_length(PyObject *mp) { return ((PyDictObject *)mp)->ma_used; }

static PyObject *dict_subscript(PyObject *op, PyObject *key) {
  PyDictObject *mp = (PyDictObject *)op;
  long hash = key_hash(key);
  if (hash == -1) return NULL;
  DictEntry *ep = find_entry(mp, key, hash);
  if (ep == NULL) return NULL;
  PyObject *v = ep->me_value;
  if (v == NULL) {
    set_key_error(key);
    return NULL;
  }
  Py_INCREF(v);
  return v;
}

static int dict_ass_sub(PyObject *mp, PyObject *v, PyObject *w) {
  if (w == NULL) return PyDict_DelItem(mp, v);
  return PyDict_SetItem(mp, v, w);
}

static int dict_contains(PyObject *op, PyObject *key) { return PyDict_Contains(op, key); }

/* 1 when a and b hold equal values under equal keys, 0 when not, -1 on error. */
static int dict_equal(PyDictObject *a, PyDictObject *b) {
  if (a->ma_used != b->ma_used) return 0;
  for (Py_ssize_t i = 0; i <= a->ma_mask; i++) {
    DictEntry *ep = &a->ma_table[i];
    if (ep->me_value == NULL) continue;
    PyObject *key = ep->me_key, *aval = ep->me_value;
    long hash = (long)ep->me_hash;
    Py_INCREF(key);
    Py_INCREF(aval);
    DictEntry *found = lookup(b, key, hash);
    int cmp;
    if (found == NULL)
      cmp = -1;
    else if (found->me_value == NULL)
      cmp = 0;
    else {
      PyObject *bval = found->me_value;
      Py_INCREF(bval);
      cmp = PyObject_RichCompareBool(aval, bval, Py_EQ);
      Py_DECREF(bval);
    }
    Py_DECREF(key);
    Py_DECREF(aval);
    if (cmp <= 0) return cmp;
  }
  return 1;
}

/* Of the keys of a whose values differ in b (or that b lacks), the smallest,
 * with its value in a: new references; NULL for both when there is none,
 * NULL with an exception when a comparison fails. The comparisons may change
 * either dict, so every slot is read afresh. */
static PyObject *smallest_differing_key(PyDictObject *a, PyDictObject *b, PyObject **pvalue) {
  PyObject *best_key = NULL, *best_value = NULL;
  for (Py_ssize_t i = 0; i <= a->ma_mask; i++) {
    if (a->ma_table[i].me_value == NULL) continue;
    PyObject *key = a->ma_table[i].me_key;
    Py_INCREF(key);
    if (best_key != NULL) {
      int smaller = PyObject_RichCompareBool(best_key, key, Py_LT);
      if (smaller < 0) {
        Py_DECREF(key);
        goto error;
      }
      /* Not smaller, or the comparison took the entry away. */
      if (smaller > 0 || i > a->ma_mask || a->ma_table[i].me_value == NULL) {
        Py_DECREF(key);
        continue;
      }
    }
    PyObject *avalue = a->ma_table[i].me_value;
    Py_INCREF(avalue);
    int equal = 0;
    PyObject *bvalue = PyDict_GetItem((PyObject *)b, key);
    if (bvalue != NULL) {
      equal = PyObject_RichCompareBool(avalue, bvalue, Py_EQ);
      if (equal < 0) {
        Py_DECREF(key);
        Py_DECREF(avalue);
        goto error;
      }
    }
    if (equal) {
      Py_DECREF(key);
      Py_DECREF(avalue);
      continue;
    }
    Py_XDECREF(best_key);
    Py_XDECREF(best_value);
    best_key = key;
    best_value = avalue;
  }
  *pvalue = best_value;
  return best_key;
error:
  Py_XDECREF(best_key);
  Py_XDECREF(best_value);
  *pvalue = NULL;
  return NULL;
}

/* 2.7's ordering of dicts (<, <=, >, >= and cmp()): the shorter is smaller;
 * of two of one length, the one whose smallest differing key is smaller,
 * and for the same key, the one with the smaller value there. */
static int dict_compare(PyObject *v, PyObject *w) {
  PyDictObject *a = (PyDictObject *)v, *b = (PyDictObject *)w;
  if (a->ma_used != b->ma_used) return a->ma_used < b->ma_used ? -1 : 1;
  PyObject *avalue = NULL, *bvalue = NULL, *bkey = NULL;
  int res;
  PyObject *akey = smallest_differing_key(a, b, &avalue);
  if (akey == NULL) {
    /* As many keys, all with equal values in b: equal. */
    res = PyErr_Occurred() ? -1 : 0;
    goto done;
  }
  bkey = smallest_differing_key(b, a, &bvalue);
  if (bkey == NULL && PyErr_Occurred()) {
    res = -1;
    goto done;
  }
  /* No key of b differs only if the comparisons made the two equal. */
  res = bkey != NULL ? PyObject_Compare(akey, bkey) : 0;
  if (res == 0 && bvalue != NULL) res = PyObject_Compare(avalue, bvalue);
done:
  Py_XDECREF(akey);
  Py_XDECREF(avalue);
  Py_XDECREF(bkey);
  Py_XDECREF(bvalue);
  return res;
}

static PyObject *dict_richcompare(PyObject *v, PyObject *w, int op) {
  if (!PyDict_Check(v) || !PyDict_Check(w) || (op != Py_EQ && op != Py_NE)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  int cmp = dict_equal((PyDictObject *)v, (PyDictObject *)w);
  if (cmp < 0) return NULL;
  return PyBool_FromLong(op == Py_EQ ? cmp : !cmp);
}

/* ------------------------------------------------------------ iterators */

typedef struct {
  PyObject_HEAD
  PyDictObject *di_dict; /* NULL once exhausted */
  Py_ssize_t di_used;
  Py_ssize_t di_pos;
  DictView di_kind;
} dictiterobject;

static void dictiter_dealloc(PyObject *self) {
  Py_XDECREF(((dictiterobject *)self)->di_dict);
  PyObject_Free(self);
}

static PyObject *dictiter_next(PyObject *self) {
  dictiterobject *di = (dictiterobject *)self;
  PyDictObject *d = di->di_dict;
  if (d == NULL) return NULL;
  if (di->di_used != d->ma_used) {
    PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
    di->di_used = -1; /* stays broken */
    return NULL;
  }
  PyObject *key, *value;
  if (!PyDict_Next((PyObject *)d, &di->di_pos, &key, &value)) {
    di->di_dict = NULL;
    Py_DECREF(d);
    return NULL;
  }
  if (di->di_kind == VIEW_ITEMS) return PyTuple_Pack(2, key, value);
  PyObject *result = di->di_kind == VIEW_KEYS ? key : value;
  Py_INCREF(result);
  return result;
}

static PyObject *dictiter_len(PyObject *self, PyObject *unused) {
  dictiterobject *di = (dictiterobject *)self;
  Py_ssize_t len = 0;
  if (di->di_dict != NULL && di->di_used == di->di_dict->ma_used) {
    /* The live entries not yet passed. */
    for (Py_ssize_t i = di->di_pos; i <= di->di_dict->ma_mask; i++) len += di->di_dict->ma_table[i].me_value != NULL;
  }
  return PyInt_FromSsize_t(len);
}

static PyMethodDef dictiter_methods[] = {
    {"__length_hint__", dictiter_len, METH_NOARGS, "Private method returning an estimate of len(list(it))."},
    {NULL, NULL, 0, NULL},
};

#define DICTITER_TYPE(NAME, TP_NAME)                                \
  static PyTypeObject NAME = {                                      \
      PyVarObject_HEAD_INIT(&PyType_Type, 0) /* tp_name */ TP_NAME, \
      /* tp_basicsize */ sizeof(dictiterobject),                    \
      /* tp_itemsize */ 0,                                          \
      /* tp_dealloc */ dictiter_dealloc,                            \
      /* tp_print */ 0,                                             \
      /* tp_getattr */ 0,                                           \
      /* tp_setattr */ 0,                                           \
      /* tp_compare */ 0,                                           \
      /* tp_repr */ 0,                                              \
      /* tp_as_number */ 0,                                         \
      /* tp_as_sequence */ 0,                                       \
      /* tp_as_mapping */ 0,                                        \
      /* tp_hash */ 0,                                              \
      /* tp_call */ 0,                                              \
      /* tp_str */ 0,                                               \
      /* tp_getattro */ 0,                                          \
      /* tp_setattro */ 0,                                          \
      /* tp_as_buffer */ 0,                                         \
      /* tp_flags */ Py_TPFLAGS_DEFAULT,                            \
      /* tp_doc */ 0,                                               \
      /* tp_traverse */ 0,                                          \
      /* tp_clear */ 0,                                             \
      /* tp_richcompare */ 0,                                       \
      /* tp_weaklistoffset */ 0,                                    \
      /* tp_iter */ PyObject_SelfIter,                              \
      /* tp_iternext */ dictiter_next,                              \
      /* tp_methods */ dictiter_methods,                            \
      /* tp_members */ 0,                                           \
      /* tp_getset */ 0,                                            \
      /* tp_base */ 0,                                              \
      /* tp_dict */ 0,                                              \
      /* tp_descr_get */ 0,                                         \
      /* tp_descr_set */ 0,                                         \
      /* tp_dictoffset */ 0,                                        \
      /* tp_init */ 0,                                              \
      /* tp_alloc */ 0,                                             \
      /* tp_new */ 0,                                               \
      /* tp_free */ 0,                                              \
      /* tp_is_gc */ 0,                                             \
      /* tp_bases */ 0,                                             \
      /* tp_mro */ 0,                                               \
      /* tp_cache */ 0,                                             \
      /* tp_subclasses */ 0,                                        \
      /* tp_weaklist */ 0,                                          \
      /* tp_del */ 0,                                               \
      /* tp_version_tag */ 0,                                       \
  };

DICTITER_TYPE(PyDictIterKey_Type, "dictionary-keyiterator")
DICTITER_TYPE(PyDictIterValue_Type, "dictionary-valueiterator")
DICTITER_TYPE(PyDictIterItem_Type, "dictionary-itemiterator")

static PyObject *dictiter_new(PyObject *dict, DictView kind) {
  PyTypeObject *type = kind == VIEW_KEYS     ? &PyDictIterKey_Type
                       : kind == VIEW_VALUES ? &PyDictIterValue_Type
                                             : &PyDictIterItem_Type;
  dictiterobject *di = PyObject_New(dictiterobject, type);
  if (di == NULL) return NULL;
  Py_INCREF(dict);
  di->di_dict = (PyDictObject *)dict;
  di->di_used = ((PyDictObject *)dict)->ma_used;
  di->di_pos = 0;
  di->di_kind = kind;
  return (PyObject *)di;
}

static PyObject *dict_iter(PyObject *dict) { return dictiter_new(dict, VIEW_KEYS); }

/* ------------------------------------------------------------ methods */

static int dict_update_common(PyObject *self, PyObject *args, PyObject *kwds, const char *methname) {
  PyObject *arg = NULL;
  if (!PyArg_UnpackTuple(args, methname, 0, 1, &arg)) return -1;
  if (arg != NULL) {
    int status = PyObject_HasAttrString(arg, "keys") ? PyDict_Merge(self, arg, 1) : dict_merge_from_seq2(self, arg, 1);
    if (status < 0) return -1;
  }
  if (kwds != NULL) return PyDict_Merge(self, kwds, 1);
  return 0;
}

static PyObject *dict_update(PyObject *self, PyObject *args, PyObject *kwds) {
  if (dict_update_common(self, args, kwds, "update") < 0) return NULL;
  Py_RETURN_NONE;
}

static PyObject *dict_keys(PyObject *self, PyObject *unused) { return PyDict_Keys(self); }

static PyObject *dict_values(PyObject *self, PyObject *unused) { return PyDict_Values(self); }

static PyObject *dict_items(PyObject *self, PyObject *unused) { return PyDict_Items(self); }

static PyObject *dict_iterkeys(PyObject *self, PyObject *unused) { return dictiter_new(self, VIEW_KEYS); }

static PyObject *dict_itervalues(PyObject *self, PyObject *unused) { return dictiter_new(self, VIEW_VALUES); }

static PyObject *dict_iteritems(PyObject *self, PyObject *unused) { return dictiter_new(self, VIEW_ITEMS); }

/* The value under key; NULL with no exception when absent, NULL with one
 * on error. */
static PyObject *dict_find(PyObject *self, PyObject *key) {
  PyDictObject *mp = (PyDictObject *)self;
  long hash = key_hash(key);
  if (hash == -1) return NULL;
  DictEntry *ep = find_entry(mp, key, hash);
  return ep != NULL ? ep->me_value : NULL;
}

static PyObject *dict_get(PyObject *self, PyObject *args) {
  PyObject *key, *failobj = Py_None;
  if (!PyArg_UnpackTuple(args, "get", 1, 2, &key, &failobj)) return NULL;
  PyObject *val = dict_find(self, key);
  if (val == NULL) {
    if (PyErr_Occurred()) return NULL;
    val = failobj;
  }
  Py_INCREF(val);
  return val;
}

static PyObject *dict_setdefault(PyObject *self, PyObject *args) {
  PyObject *key, *failobj = Py_None;
  if (!PyArg_UnpackTuple(args, "setdefault", 1, 2, &key, &failobj)) return NULL;
  PyObject *val = dict_find(self, key);
  if (val == NULL) {
    if (PyErr_Occurred()) return NULL;
    if (PyDict_SetItem(self, key, failobj) < 0) return NULL;
    val = failobj;
  }
  Py_INCREF(val);
  return val;
}

static PyObject *dict_pop(PyObject *self, PyObject *args) {
  PyObject *key, *deflt = NULL;
  if (!PyArg_UnpackTuple(args, "pop", 1, 2, &key, &deflt)) return NULL;
  PyObject *val = dict_find(self, key);
  if (val == NULL) {
    if (PyErr_Occurred()) return NULL;
    if (deflt == NULL) {
      set_key_error(key);
      return NULL;
    }
    Py_INCREF(deflt);
    return deflt;
  }
  Py_INCREF(val);
  if (PyDict_DelItem(self, key) < 0) {
    Py_DECREF(val);
    return NULL;
  }
  return val;
}

static PyObject *dict_popitem(PyObject *self, PyObject *unused) {
  PyDictObject *mp = (PyDictObject *)self;
  if (mp->ma_used == 0) {
    PyErr_SetString(PyExc_KeyError, "popitem(): dictionary is empty");
    return NULL;
  }
  PyObject *res = PyTuple_New(2);
  if (res == NULL) return NULL;
  /* Slot 0 when it is live; otherwise a scan from where the last scan
   * stopped, a finger kept in the hash field of slot 0, which means
   * nothing while that slot is not live. Repeated calls so take entries
   * in slot order without rescanning the emptied front. */
  DictEntry *table = mp->ma_table;
  Py_ssize_t i = 0;
  if (table[0].me_value == NULL) {
    i = table[0].me_hash;
    if (i > mp->ma_mask || i < 1) i = 1;
    while (table[i].me_value == NULL) {
      if (++i > mp->ma_mask) i = 1;
    }
  }
  changing(mp);
  DictEntry *ep = &table[i];
  PyTuple_SET_ITEM(res, 0, ep->me_key);
  PyTuple_SET_ITEM(res, 1, ep->me_value);
  ep->me_key = DUMMY;
  ep->me_value = NULL;
  mp->ma_used--;
  table[0].me_hash = i + 1;
  return res;
}

static PyObject *dict_has_key(PyObject *self, PyObject *key) {
  int ok = PyDict_Contains(self, key);
  if (ok < 0) return NULL;
  return PyBool_FromLong(ok);
}

static PyObject *dict_copy(PyObject *self, PyObject *unused) { return PyDict_Copy(self); }

static PyObject *dict_clear(PyObject *self, PyObject *unused) {
  PyDict_Clear(self);
  Py_RETURN_NONE;
}

static PyMethodDef mapp_methods[] = {
    {"has_key", dict_has_key, METH_O, "D.has_key(k) -> True if D has a key k, else False"},
    {"get", dict_get, METH_VARARGS, "D.get(k[,d]) -> D[k] if k in D, else d.  d defaults to None."},
    {"setdefault", dict_setdefault, METH_VARARGS, "D.setdefault(k[,d]) -> D.get(k,d), also set D[k]=d if k not in D"},
    {"pop", dict_pop, METH_VARARGS,
     "D.pop(k[,d]) -> v, remove specified key and return the corresponding value.\n"
     "If key is not found, d is returned if given, otherwise KeyError is raised"},
    {"popitem", dict_popitem, METH_NOARGS,
     "D.popitem() -> (k, v), remove and return some (key, value) pair as a\n"
     "2-tuple; but raise KeyError if D is empty."},
    {"keys", dict_keys, METH_NOARGS, "D.keys() -> list of D's keys"},
    {"items", dict_items, METH_NOARGS, "D.items() -> list of D's (key, value) pairs, as 2-tuples"},
    {"values", dict_values, METH_NOARGS, "D.values() -> list of D's values"},
    {"update", (PyCFunction)(void (*)(void))dict_update, METH_VARARGS | METH_KEYWORDS,
     "D.update([E, ]**F) -> None.  Update D from dict/iterable E and F."},
    {"clear", dict_clear, METH_NOARGS, "D.clear() -> None.  Remove all items from D."},
    {"copy", dict_copy, METH_NOARGS, "D.copy() -> a shallow copy of D"},
    {"iterkeys", dict_iterkeys, METH_NOARGS, "D.iterkeys() -> an iterator over the keys of D"},
    {"itervalues", dict_itervalues, METH_NOARGS, "D.itervalues() -> an iterator over the values of D"},
    {"iteritems", dict_iteritems, METH_NOARGS, "D.iteritems() -> an iterator over the (key, value) items of D"},
    {NULL, NULL, 0, NULL},
};

static PyObject *dict_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *self = type->tp_alloc(type, 0);
  if (self != NULL) init_empty((PyDictObject *)self);
  return self;
}

static int dict_init(PyObject *self, PyObject *args, PyObject *kwds) {
  return dict_update_common(self, args, kwds, "dict");
}

/* ------------------------------------------------------------ type */

static PySequenceMethods dict_as_sequence = {
    /* sq_length */ 0,
    /* sq_concat */ 0,
    /* sq_repeat */ 0,
    /* sq_item */ 0,
    /* sq_slice */ 0,
    /* sq_ass_item */ 0,
    /* sq_ass_slice */ 0,
    /* sq_contains */ dict_contains,
    /* sq_inplace_concat */ 0,
    /* sq_inplace_repeat */ 0,
};

static PyMappingMethods dict_as_mapping = {
    /* mp_length */ dict_length,
    /* mp_subscript */ dict_subscript,
    /* mp_ass_subscript */ dict_ass_sub,
};

PyTypeObject PyDict_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "dict",
    /* tp_basicsize */ sizeof(PyDictObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ dict_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ dict_compare,
    /* tp_repr */ dict_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ &dict_as_sequence,
    /* tp_as_mapping */ &dict_as_mapping,
    /* tp_hash */ PyObject_HashNotImplemented,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DICT_SUBCLASS,
    /* tp_doc */
    "dict() -> new empty dictionary\n"
    "dict(mapping) -> new dictionary initialized from a mapping object's\n"
    "    (key, value) pairs\n"
    "dict(iterable) -> new dictionary initialized as if via:\n"
    "    d = {}\n"
    "    for k, v in iterable:\n"
    "        d[k] = v\n"
    "dict(**kwargs) -> new dictionary initialized with the name=value pairs\n"
    "    in the keyword argument list.  For example:  dict(one=1, two=2)",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ dict_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ dict_iter,
    /* tp_iternext */ 0,
    /* tp_methods */ mapp_methods,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ dict_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ dict_new,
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
