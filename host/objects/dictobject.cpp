/* Dictionaries, kept in insertion order.
 *
 * The entries live in an array in the order they were added; a separate
 * open-addressing table of indices finds them by hash. Deleting an entry
 * leaves a hole in the array (and a dummy in the table) until the next
 * resize compacts both. Replacing a value keeps the entry where it is. */

#include "Python.h"

typedef struct {
    long me_hash;
    PyObject *me_key;   /* NULL for a deleted entry */
    PyObject *me_value; /* NULL for a deleted entry */
} DictEntry;

struct _dictobject {
    PyObject_HEAD
    Py_ssize_t ma_used;     /* live entries */
    Py_ssize_t ma_nentries; /* entries of ma_entries in use, holes included */
    Py_ssize_t ma_mask;     /* size of ma_indices - 1; 0 while there is none */
    Py_ssize_t *ma_indices; /* NULL until the first insertion */
    DictEntry *ma_entries;  /* room for usable_size(ma_mask + 1) entries */
};

#define IX_EMPTY (-1)
#define IX_DUMMY (-2)
#define DICT_MINSIZE 8

/* Entries a table of `size` slots takes before it is rebuilt: at most two
 * thirds full, so that probing always ends at an empty slot. */
static Py_ssize_t
usable_size(Py_ssize_t size)
{
    return size * 2 / 3;
}

static long
key_hash(PyObject *key)
{
    if (PyString_CheckExact(key)) {
        long hash = ((PyStringObject *)key)->ob_shash;
        if (hash != -1)
            return hash;
    }
    return PyObject_Hash(key);
}

/* Finds key. Returns its entry index and sets *slot to its table slot; or
 * returns -1 and sets *slot to where it would go; or -2 with an exception
 * when a comparison fails. An equality test that changes the dictionary
 * starts the search over, as 2.7 does. */
static Py_ssize_t
lookup(PyDictObject *mp, PyObject *key, long hash, Py_ssize_t *slot)
{
restart:
    if (mp->ma_indices == NULL) {
        *slot = -1;
        return -1;
    }
    size_t mask = (size_t)mp->ma_mask;
    size_t perturb = (size_t)hash;
    size_t i = (size_t)hash & mask;
    Py_ssize_t freeslot = -1;
    for (;;) {
        Py_ssize_t ix = mp->ma_indices[i];
        if (ix == IX_EMPTY) {
            *slot = freeslot != -1 ? freeslot : (Py_ssize_t)i;
            return -1;
        }
        if (ix == IX_DUMMY) {
            if (freeslot == -1)
                freeslot = (Py_ssize_t)i;
        } else {
            DictEntry *ep = &mp->ma_entries[ix];
            PyObject *startkey = ep->me_key;
            if (startkey == key) {
                *slot = (Py_ssize_t)i;
                return ix;
            }
            if (ep->me_hash == hash) {
                int cmp;
                if (PyString_CheckExact(startkey) && PyString_CheckExact(key)) {
                    cmp = _PyString_Eq(startkey, key);
                } else {
                    DictEntry *entries = mp->ma_entries;
                    Py_INCREF(startkey);
                    cmp = PyObject_RichCompareBool(startkey, key, Py_EQ);
                    Py_DECREF(startkey);
                    if (cmp < 0)
                        return -2;
                    if (entries != mp->ma_entries || mp->ma_indices == NULL || (size_t)mp->ma_mask != mask ||
                        mp->ma_indices[i] != ix || mp->ma_entries[ix].me_key != startkey)
                        goto restart;
                }
                if (cmp > 0) {
                    *slot = (Py_ssize_t)i;
                    return ix;
                }
            }
        }
        perturb >>= 5;
        i = (i * 5 + perturb + 1) & mask;
    }
}

/* The first empty slot for hash, in a table without the key. */
static Py_ssize_t
find_empty_slot(PyDictObject *mp, long hash)
{
    size_t mask = (size_t)mp->ma_mask;
    size_t perturb = (size_t)hash;
    size_t i = (size_t)hash & mask;
    while (mp->ma_indices[i] != IX_EMPTY) {
        perturb >>= 5;
        i = (i * 5 + perturb + 1) & mask;
    }
    return (Py_ssize_t)i;
}

/* Rebuilds the table with room for at least minused entries, compacting
 * the entries array. On failure the dictionary is unchanged. */
static int
dict_resize(PyDictObject *mp, Py_ssize_t minused)
{
    Py_ssize_t newsize = DICT_MINSIZE;
    while (usable_size(newsize) <= minused) {
        if (newsize > PY_SSIZE_T_MAX / 2 / (Py_ssize_t)sizeof(DictEntry)) {
            PyErr_NoMemory();
            return -1;
        }
        newsize <<= 1;
    }
    Py_ssize_t *indices = PyMem_New(Py_ssize_t, newsize);
    if (indices == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    DictEntry *entries = PyMem_New(DictEntry, usable_size(newsize));
    if (entries == NULL) {
        PyMem_Free(indices);
        PyErr_NoMemory();
        return -1;
    }
    for (Py_ssize_t i = 0; i < newsize; i++)
        indices[i] = IX_EMPTY;
    Py_ssize_t n = 0;
    for (Py_ssize_t i = 0; i < mp->ma_nentries; i++)
        if (mp->ma_entries[i].me_value != NULL)
            entries[n++] = mp->ma_entries[i];
    PyMem_Free(mp->ma_indices);
    PyMem_Free(mp->ma_entries);
    mp->ma_indices = indices;
    mp->ma_entries = entries;
    mp->ma_mask = newsize - 1;
    mp->ma_nentries = n;
    for (Py_ssize_t ix = 0; ix < n; ix++)
        indices[find_empty_slot(mp, entries[ix].me_hash)] = ix;
    return 0;
}

/* Sets key to value (both borrowed) under the given hash. */
static int
insertdict(PyDictObject *mp, PyObject *key, long hash, PyObject *value)
{
    Py_ssize_t slot;
    Py_ssize_t ix = lookup(mp, key, hash, &slot);
    if (ix == -2)
        return -1;
    if (ix >= 0) {
        PyObject *old_value = mp->ma_entries[ix].me_value;
        Py_INCREF(value);
        mp->ma_entries[ix].me_value = value;
        Py_DECREF(old_value);
        return 0;
    }
    if (mp->ma_indices == NULL || mp->ma_nentries >= usable_size(mp->ma_mask + 1)) {
        if (dict_resize(mp, mp->ma_used + mp->ma_used / 2 + 1) < 0)
            return -1;
        slot = find_empty_slot(mp, hash);
    }
    Py_INCREF(key);
    Py_INCREF(value);
    DictEntry *ep = &mp->ma_entries[mp->ma_nentries];
    ep->me_hash = hash;
    ep->me_key = key;
    ep->me_value = value;
    mp->ma_indices[slot] = mp->ma_nentries;
    mp->ma_nentries++;
    mp->ma_used++;
    return 0;
}

static void
set_key_error(PyObject *arg)
{
    /* Wrapped in a tuple, so that a tuple key reads as itself. */
    PyObject *tup = PyTuple_Pack(1, arg);
    if (tup == NULL)
        return;
    PyErr_SetObject(PyExc_KeyError, tup);
    Py_DECREF(tup);
}

/* ------------------------------------------------------------ API */

PyObject *
PyDict_New(void)
{
    PyDictObject *mp = PyObject_New(PyDictObject, &PyDict_Type);
    if (mp == NULL)
        return NULL;
    mp->ma_used = 0;
    mp->ma_nentries = 0;
    mp->ma_mask = 0;
    mp->ma_indices = NULL;
    mp->ma_entries = NULL;
    return (PyObject *)mp;
}

PyObject *
PyDict_GetItem(PyObject *op, PyObject *key)
{
    if (!PyDict_Check(op))
        return NULL;
    PyDictObject *mp = (PyDictObject *)op;
    /* Read the thread state directly: this is the hottest lookup of all, and
     * most calls have no exception pending to set aside. */
    PyThreadState *tstate = _PyThreadState_Current;
    PyObject *type = NULL, *value = NULL, *traceback = NULL;
    int pending = tstate != NULL && tstate->curexc_type != NULL;
    if (pending)
        PyErr_Fetch(&type, &value, &traceback);
    PyObject *result = NULL;
    long hash = key_hash(key);
    if (hash != -1) {
        Py_ssize_t slot;
        Py_ssize_t ix = lookup(mp, key, hash, &slot);
        if (ix >= 0)
            result = mp->ma_entries[ix].me_value;
    }
    if (pending)
        PyErr_Restore(type, value, traceback);
    else if (result == NULL && tstate != NULL && tstate->curexc_type != NULL)
        PyErr_Clear();
    return result;
}

int
PyDict_SetItem(PyObject *op, PyObject *key, PyObject *value)
{
    if (!PyDict_Check(op) || key == NULL || value == NULL) {
        PyErr_BadInternalCall();
        return -1;
    }
    long hash = key_hash(key);
    if (hash == -1)
        return -1;
    return insertdict((PyDictObject *)op, key, hash, value);
}

int
PyDict_DelItem(PyObject *op, PyObject *key)
{
    if (!PyDict_Check(op) || key == NULL) {
        PyErr_BadInternalCall();
        return -1;
    }
    PyDictObject *mp = (PyDictObject *)op;
    long hash = key_hash(key);
    if (hash == -1)
        return -1;
    Py_ssize_t slot;
    Py_ssize_t ix = lookup(mp, key, hash, &slot);
    if (ix == -2)
        return -1;
    if (ix == -1) {
        set_key_error(key);
        return -1;
    }
    DictEntry *ep = &mp->ma_entries[ix];
    PyObject *old_key = ep->me_key, *old_value = ep->me_value;
    mp->ma_indices[slot] = IX_DUMMY;
    ep->me_key = NULL;
    ep->me_value = NULL;
    mp->ma_used--;
    Py_DECREF(old_value);
    Py_DECREF(old_key);
    return 0;
}

void
PyDict_Clear(PyObject *op)
{
    if (!PyDict_Check(op))
        return;
    PyDictObject *mp = (PyDictObject *)op;
    DictEntry *entries = mp->ma_entries;
    Py_ssize_t n = mp->ma_nentries;
    PyMem_Free(mp->ma_indices);
    /* Empty first: the destructors of keys and values may look at the dict. */
    mp->ma_used = 0;
    mp->ma_nentries = 0;
    mp->ma_mask = 0;
    mp->ma_indices = NULL;
    mp->ma_entries = NULL;
    for (Py_ssize_t i = 0; i < n; i++) {
        if (entries[i].me_value != NULL) {
            Py_DECREF(entries[i].me_key);
            Py_DECREF(entries[i].me_value);
        }
    }
    PyMem_Free(entries);
}

int
PyDict_Next(PyObject *op, Py_ssize_t *ppos, PyObject **pkey, PyObject **pvalue)
{
    if (!PyDict_Check(op))
        return 0;
    PyDictObject *mp = (PyDictObject *)op;
    Py_ssize_t i = *ppos;
    if (i < 0)
        return 0;
    while (i < mp->ma_nentries && mp->ma_entries[i].me_value == NULL)
        i++;
    *ppos = i + 1;
    if (i >= mp->ma_nentries)
        return 0;
    if (pkey)
        *pkey = mp->ma_entries[i].me_key;
    if (pvalue)
        *pvalue = mp->ma_entries[i].me_value;
    return 1;
}

enum DictView { VIEW_KEYS, VIEW_VALUES, VIEW_ITEMS };

static PyObject *
dict_to_list(PyObject *op, DictView what)
{
    if (op == NULL || !PyDict_Check(op)) {
        PyErr_BadInternalCall();
        return NULL;
    }
    PyDictObject *mp = (PyDictObject *)op;
    PyObject *v = PyList_New(mp->ma_used);
    if (v == NULL)
        return NULL;
    Py_ssize_t j = 0;
    for (Py_ssize_t i = 0; i < mp->ma_nentries; i++) {
        DictEntry *ep = &mp->ma_entries[i];
        if (ep->me_value == NULL)
            continue;
        PyObject *item;
        if (what == VIEW_ITEMS) {
            item = PyTuple_Pack(2, ep->me_key, ep->me_value);
            if (item == NULL) {
                Py_DECREF(v);
                return NULL;
            }
        } else {
            item = what == VIEW_KEYS ? ep->me_key : ep->me_value;
            Py_INCREF(item);
        }
        PyList_SET_ITEM(v, j++, item);
    }
    return v;
}

PyObject *
PyDict_Keys(PyObject *mp)
{
    return dict_to_list(mp, VIEW_KEYS);
}

PyObject *
PyDict_Values(PyObject *mp)
{
    return dict_to_list(mp, VIEW_VALUES);
}

PyObject *
PyDict_Items(PyObject *mp)
{
    return dict_to_list(mp, VIEW_ITEMS);
}

Py_ssize_t
PyDict_Size(PyObject *mp)
{
    if (mp == NULL || !PyDict_Check(mp)) {
        PyErr_BadInternalCall();
        return -1;
    }
    return ((PyDictObject *)mp)->ma_used;
}

PyObject *
PyDict_Copy(PyObject *o)
{
    if (o == NULL || !PyDict_Check(o)) {
        PyErr_BadInternalCall();
        return NULL;
    }
    PyObject *copy = PyDict_New();
    if (copy == NULL)
        return NULL;
    if (PyDict_Merge(copy, o, 1) == 0)
        return copy;
    Py_DECREF(copy);
    return NULL;
}

int
PyDict_Contains(PyObject *op, PyObject *key)
{
    long hash = key_hash(key);
    if (hash == -1)
        return -1;
    Py_ssize_t slot;
    Py_ssize_t ix = lookup((PyDictObject *)op, key, hash, &slot);
    if (ix == -2)
        return -1;
    return ix >= 0;
}

int
PyDict_Merge(PyObject *a, PyObject *b, int override)
{
    if (a == NULL || !PyDict_Check(a) || b == NULL) {
        PyErr_BadInternalCall();
        return -1;
    }
    PyDictObject *mp = (PyDictObject *)a;
    if (PyDict_Check(b)) {
        PyDictObject *other = (PyDictObject *)b;
        if (other == mp || other->ma_used == 0)
            return 0;
        if (mp->ma_used == 0)
            override = 1;
        /* Read afresh each time: an insertion may run code that changes b. */
        for (Py_ssize_t i = 0; i < other->ma_nentries; i++) {
            DictEntry *ep = &other->ma_entries[i];
            if (ep->me_value == NULL)
                continue;
            PyObject *key = ep->me_key, *value = ep->me_value;
            long hash = ep->me_hash;
            Py_INCREF(key);
            Py_INCREF(value);
            int status = 0;
            if (override)
                status = insertdict(mp, key, hash, value);
            else {
                Py_ssize_t slot;
                Py_ssize_t ix = lookup(mp, key, hash, &slot);
                if (ix == -2)
                    status = -1;
                else if (ix == -1)
                    status = insertdict(mp, key, hash, value);
            }
            Py_DECREF(key);
            Py_DECREF(value);
            if (status < 0)
                return -1;
        }
        return 0;
    }
    /* Any mapping: its keys(), then each item. */
    PyObject *keys = PyObject_CallMethod(b, (char *)"keys", NULL);
    if (keys == NULL)
        return -1;
    PyObject *iter = PyObject_GetIter(keys);
    Py_DECREF(keys);
    if (iter == NULL)
        return -1;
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

int
PyDict_Update(PyObject *a, PyObject *b)
{
    return PyDict_Merge(a, b, 1);
}

/* Updates d from an iterable of key/value pairs. */
static int
dict_merge_from_seq2(PyObject *d, PyObject *seq2, int override)
{
    PyObject *it = PyObject_GetIter(seq2);
    if (it == NULL)
        return -1;
    PyObject *item = NULL, *fast = NULL;
    for (Py_ssize_t i = 0;; ++i) {
        item = PyIter_Next(it);
        if (item == NULL) {
            if (PyErr_Occurred())
                goto error;
            break;
        }
        fast = PySequence_Fast(item, "");
        if (fast == NULL) {
            if (PyErr_ExceptionMatches(PyExc_TypeError))
                PyErr_Format(PyExc_TypeError, "cannot convert dictionary update sequence element #%zd to a sequence",
                             i);
            goto error;
        }
        Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
        if (n != 2) {
            PyErr_Format(PyExc_ValueError, "dictionary update sequence element #%zd has length %zd; 2 is required", i,
                         n);
            goto error;
        }
        PyObject *key = PySequence_Fast_GET_ITEM(fast, 0);
        PyObject *value = PySequence_Fast_GET_ITEM(fast, 1);
        if (override || PyDict_GetItem(d, key) == NULL) {
            if (PyDict_SetItem(d, key, value) < 0)
                goto error;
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

PyObject *
PyDict_GetItemString(PyObject *v, const char *key)
{
    PyObject *kv = PyString_FromString(key);
    if (kv == NULL) {
        PyErr_Clear();
        return NULL;
    }
    PyObject *rv = PyDict_GetItem(v, kv);
    Py_DECREF(kv);
    return rv;
}

int
PyDict_SetItemString(PyObject *v, const char *key, PyObject *item)
{
    PyObject *kv = PyString_FromString(key);
    if (kv == NULL)
        return -1;
    PyString_InternInPlace(&kv);
    int err = PyDict_SetItem(v, kv, item);
    Py_DECREF(kv);
    return err;
}

int
PyDict_DelItemString(PyObject *v, const char *key)
{
    PyObject *kv = PyString_FromString(key);
    if (kv == NULL)
        return -1;
    int err = PyDict_DelItem(v, kv);
    Py_DECREF(kv);
    return err;
}

/* ------------------------------------------------------------ slots */

static void
dict_dealloc(PyObject *self)
{
    PyDictObject *mp = (PyDictObject *)self;
    for (Py_ssize_t i = 0; i < mp->ma_nentries; i++) {
        if (mp->ma_entries[i].me_value != NULL) {
            Py_DECREF(mp->ma_entries[i].me_key);
            Py_DECREF(mp->ma_entries[i].me_value);
        }
    }
    PyMem_Free(mp->ma_indices);
    PyMem_Free(mp->ma_entries);
    Py_TYPE(mp)->tp_free(self);
}

static PyObject *
dict_repr(PyObject *self)
{
    PyDictObject *mp = (PyDictObject *)self;
    if (mp->ma_used == 0)
        return PyString_FromString("{}");
    int status = Py_ReprEnter(self);
    if (status != 0)
        return status > 0 ? PyString_FromString("{...}") : NULL;
    PyObject *result = PyString_FromString("{");
    bool first = true;
    /* Keys and values are held while their reprs run: those may change the dict. */
    for (Py_ssize_t i = 0; result != NULL && i < mp->ma_nentries; i++) {
        DictEntry *ep = &mp->ma_entries[i];
        if (ep->me_value == NULL)
            continue;
        PyObject *key = ep->me_key, *value = ep->me_value;
        Py_INCREF(key);
        Py_INCREF(value);
        if (!first)
            PyString_ConcatAndDel(&result, PyString_FromString(", "));
        first = false;
        if (result != NULL) {
            PyObject *s = PyObject_Repr(key);
            if (s == NULL)
                Py_CLEAR(result);
            else
                PyString_ConcatAndDel(&result, s);
        }
        if (result != NULL)
            PyString_ConcatAndDel(&result, PyString_FromString(": "));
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
    if (result != NULL)
        PyString_ConcatAndDel(&result, PyString_FromString("}"));
    Py_ReprLeave(self);
    return result;
}

static Py_ssize_t
dict_length(PyObject *mp)
{
    return ((PyDictObject *)mp)->ma_used;
}

static PyObject *
dict_subscript(PyObject *op, PyObject *key)
{
    PyDictObject *mp = (PyDictObject *)op;
    long hash = key_hash(key);
    if (hash == -1)
        return NULL;
    Py_ssize_t slot;
    Py_ssize_t ix = lookup(mp, key, hash, &slot);
    if (ix == -2)
        return NULL;
    if (ix == -1) {
        set_key_error(key);
        return NULL;
    }
    PyObject *v = mp->ma_entries[ix].me_value;
    Py_INCREF(v);
    return v;
}

static int
dict_ass_sub(PyObject *mp, PyObject *v, PyObject *w)
{
    if (w == NULL)
        return PyDict_DelItem(mp, v);
    return PyDict_SetItem(mp, v, w);
}

static int
dict_contains(PyObject *op, PyObject *key)
{
    return PyDict_Contains(op, key);
}

/* 1 when a and b hold equal values under equal keys, 0 when not, -1 on error. */
static int
dict_equal(PyDictObject *a, PyDictObject *b)
{
    if (a->ma_used != b->ma_used)
        return 0;
    for (Py_ssize_t i = 0; i < a->ma_nentries; i++) {
        DictEntry *ep = &a->ma_entries[i];
        if (ep->me_value == NULL)
            continue;
        PyObject *key = ep->me_key, *aval = ep->me_value;
        long hash = ep->me_hash;
        Py_INCREF(key);
        Py_INCREF(aval);
        Py_ssize_t slot;
        Py_ssize_t ix = lookup(b, key, hash, &slot);
        int cmp;
        if (ix == -2)
            cmp = -1;
        else if (ix == -1)
            cmp = 0;
        else {
            PyObject *bval = b->ma_entries[ix].me_value;
            Py_INCREF(bval);
            cmp = PyObject_RichCompareBool(aval, bval, Py_EQ);
            Py_DECREF(bval);
        }
        Py_DECREF(key);
        Py_DECREF(aval);
        if (cmp <= 0)
            return cmp;
    }
    return 1;
}

static PyObject *
dict_richcompare(PyObject *v, PyObject *w, int op)
{
    if (!PyDict_Check(v) || !PyDict_Check(w) || (op != Py_EQ && op != Py_NE)) {
        Py_INCREF(Py_NotImplemented);
        return Py_NotImplemented;
    }
    int cmp = dict_equal((PyDictObject *)v, (PyDictObject *)w);
    if (cmp < 0)
        return NULL;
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

static void
dictiter_dealloc(PyObject *self)
{
    Py_XDECREF(((dictiterobject *)self)->di_dict);
    PyObject_Free(self);
}

static PyObject *
dictiter_next(PyObject *self)
{
    dictiterobject *di = (dictiterobject *)self;
    PyDictObject *d = di->di_dict;
    if (d == NULL)
        return NULL;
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
    if (di->di_kind == VIEW_ITEMS)
        return PyTuple_Pack(2, key, value);
    PyObject *result = di->di_kind == VIEW_KEYS ? key : value;
    Py_INCREF(result);
    return result;
}

static PyObject *
dictiter_len(PyObject *self, PyObject *unused)
{
    dictiterobject *di = (dictiterobject *)self;
    Py_ssize_t len = 0;
    if (di->di_dict != NULL && di->di_used == di->di_dict->ma_used) {
        /* The live entries not yet passed. */
        for (Py_ssize_t i = di->di_pos; i < di->di_dict->ma_nentries; i++)
            len += di->di_dict->ma_entries[i].me_value != NULL;
    }
    return PyInt_FromSsize_t(len);
}

static PyMethodDef dictiter_methods[] = {
    {"__length_hint__", dictiter_len, METH_NOARGS, "Private method returning an estimate of len(list(it))."},
    {NULL, NULL, 0, NULL},
};

#define DICTITER_TYPE(NAME, TP_NAME)                             \
    static PyTypeObject NAME = {                                 \
        PyVarObject_HEAD_INIT(&PyType_Type, 0)                   \
        /* tp_name */ TP_NAME,                                   \
        /* tp_basicsize */ sizeof(dictiterobject),               \
        /* tp_itemsize */ 0,                                     \
        /* tp_dealloc */ dictiter_dealloc,                       \
        /* tp_print */ 0,                                        \
        /* tp_getattr */ 0,                                      \
        /* tp_setattr */ 0,                                      \
        /* tp_compare */ 0,                                      \
        /* tp_repr */ 0,                                         \
        /* tp_as_number */ 0,                                    \
        /* tp_as_sequence */ 0,                                  \
        /* tp_as_mapping */ 0,                                   \
        /* tp_hash */ 0,                                         \
        /* tp_call */ 0,                                         \
        /* tp_str */ 0,                                          \
        /* tp_getattro */ 0,                                     \
        /* tp_setattro */ 0,                                     \
        /* tp_as_buffer */ 0,                                    \
        /* tp_flags */ Py_TPFLAGS_DEFAULT,                       \
        /* tp_doc */ 0,                                          \
        /* tp_traverse */ 0,                                     \
        /* tp_clear */ 0,                                        \
        /* tp_richcompare */ 0,                                  \
        /* tp_weaklistoffset */ 0,                               \
        /* tp_iter */ PyObject_SelfIter,                         \
        /* tp_iternext */ dictiter_next,                         \
        /* tp_methods */ dictiter_methods,                       \
        /* tp_members */ 0,                                      \
        /* tp_getset */ 0,                                       \
        /* tp_base */ 0,                                         \
        /* tp_dict */ 0,                                         \
        /* tp_descr_get */ 0,                                    \
        /* tp_descr_set */ 0,                                    \
        /* tp_dictoffset */ 0,                                   \
        /* tp_init */ 0,                                         \
        /* tp_alloc */ 0,                                        \
        /* tp_new */ 0,                                          \
        /* tp_free */ 0,                                         \
        /* tp_is_gc */ 0,                                        \
        /* tp_bases */ 0,                                        \
        /* tp_mro */ 0,                                          \
        /* tp_cache */ 0,                                        \
        /* tp_subclasses */ 0,                                   \
        /* tp_weaklist */ 0,                                     \
        /* tp_del */ 0,                                          \
        /* tp_version_tag */ 0,                                  \
    };

DICTITER_TYPE(PyDictIterKey_Type, "dictionary-keyiterator")
DICTITER_TYPE(PyDictIterValue_Type, "dictionary-valueiterator")
DICTITER_TYPE(PyDictIterItem_Type, "dictionary-itemiterator")

static PyObject *
dictiter_new(PyObject *dict, DictView kind)
{
    PyTypeObject *type = kind == VIEW_KEYS     ? &PyDictIterKey_Type
                         : kind == VIEW_VALUES ? &PyDictIterValue_Type
                                               : &PyDictIterItem_Type;
    dictiterobject *di = PyObject_New(dictiterobject, type);
    if (di == NULL)
        return NULL;
    Py_INCREF(dict);
    di->di_dict = (PyDictObject *)dict;
    di->di_used = ((PyDictObject *)dict)->ma_used;
    di->di_pos = 0;
    di->di_kind = kind;
    return (PyObject *)di;
}

static PyObject *
dict_iter(PyObject *dict)
{
    return dictiter_new(dict, VIEW_KEYS);
}

/* ------------------------------------------------------------ methods */

static int
dict_update_common(PyObject *self, PyObject *args, PyObject *kwds, const char *methname)
{
    PyObject *arg = NULL;
    if (!PyArg_UnpackTuple(args, methname, 0, 1, &arg))
        return -1;
    if (arg != NULL) {
        int status = PyObject_HasAttrString(arg, "keys") ? PyDict_Merge(self, arg, 1)
                                                          : dict_merge_from_seq2(self, arg, 1);
        if (status < 0)
            return -1;
    }
    if (kwds != NULL)
        return PyDict_Merge(self, kwds, 1);
    return 0;
}

static PyObject *
dict_update(PyObject *self, PyObject *args, PyObject *kwds)
{
    if (dict_update_common(self, args, kwds, "update") < 0)
        return NULL;
    Py_RETURN_NONE;
}

static PyObject *
dict_keys(PyObject *self, PyObject *unused)
{
    return PyDict_Keys(self);
}

static PyObject *
dict_values(PyObject *self, PyObject *unused)
{
    return PyDict_Values(self);
}

static PyObject *
dict_items(PyObject *self, PyObject *unused)
{
    return PyDict_Items(self);
}

static PyObject *
dict_iterkeys(PyObject *self, PyObject *unused)
{
    return dictiter_new(self, VIEW_KEYS);
}

static PyObject *
dict_itervalues(PyObject *self, PyObject *unused)
{
    return dictiter_new(self, VIEW_VALUES);
}

static PyObject *
dict_iteritems(PyObject *self, PyObject *unused)
{
    return dictiter_new(self, VIEW_ITEMS);
}

/* The value under key; NULL with no exception when absent, NULL with one
 * on error. */
static PyObject *
dict_find(PyObject *self, PyObject *key)
{
    PyDictObject *mp = (PyDictObject *)self;
    long hash = key_hash(key);
    if (hash == -1)
        return NULL;
    Py_ssize_t slot;
    Py_ssize_t ix = lookup(mp, key, hash, &slot);
    return ix >= 0 ? mp->ma_entries[ix].me_value : NULL;
}

static PyObject *
dict_get(PyObject *self, PyObject *args)
{
    PyObject *key, *failobj = Py_None;
    if (!PyArg_UnpackTuple(args, "get", 1, 2, &key, &failobj))
        return NULL;
    PyObject *val = dict_find(self, key);
    if (val == NULL) {
        if (PyErr_Occurred())
            return NULL;
        val = failobj;
    }
    Py_INCREF(val);
    return val;
}

static PyObject *
dict_setdefault(PyObject *self, PyObject *args)
{
    PyObject *key, *failobj = Py_None;
    if (!PyArg_UnpackTuple(args, "setdefault", 1, 2, &key, &failobj))
        return NULL;
    PyObject *val = dict_find(self, key);
    if (val == NULL) {
        if (PyErr_Occurred())
            return NULL;
        if (PyDict_SetItem(self, key, failobj) < 0)
            return NULL;
        val = failobj;
    }
    Py_INCREF(val);
    return val;
}

static PyObject *
dict_pop(PyObject *self, PyObject *args)
{
    PyObject *key, *deflt = NULL;
    if (!PyArg_UnpackTuple(args, "pop", 1, 2, &key, &deflt))
        return NULL;
    PyObject *val = dict_find(self, key);
    if (val == NULL) {
        if (PyErr_Occurred())
            return NULL;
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

static PyObject *
dict_popitem(PyObject *self, PyObject *unused)
{
    PyDictObject *mp = (PyDictObject *)self;
    if (mp->ma_used == 0) {
        PyErr_SetString(PyExc_KeyError, "popitem(): dictionary is empty");
        return NULL;
    }
    /* The newest entry, as an ordered dictionary gives it. */
    Py_ssize_t i = mp->ma_nentries - 1;
    while (mp->ma_entries[i].me_value == NULL)
        i--;
    PyObject *res = PyTuple_Pack(2, mp->ma_entries[i].me_key, mp->ma_entries[i].me_value);
    if (res == NULL)
        return NULL;
    if (PyDict_DelItem(self, PyTuple_GET_ITEM(res, 0)) < 0) {
        Py_DECREF(res);
        return NULL;
    }
    return res;
}

static PyObject *
dict_has_key(PyObject *self, PyObject *key)
{
    int ok = PyDict_Contains(self, key);
    if (ok < 0)
        return NULL;
    return PyBool_FromLong(ok);
}

static PyObject *
dict_copy(PyObject *self, PyObject *unused)
{
    return PyDict_Copy(self);
}

static PyObject *
dict_clear(PyObject *self, PyObject *unused)
{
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

static PyObject *
dict_new(PyTypeObject *type, PyObject *args, PyObject *kwds)
{
    /* tp_alloc hands out zeroed memory: that is an empty dictionary. */
    return type->tp_alloc(type, 0);
}

static int
dict_init(PyObject *self, PyObject *args, PyObject *kwds)
{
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
    /* tp_compare */ 0,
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
    /* tp_doc */ "dict() -> new empty dictionary\n"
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
