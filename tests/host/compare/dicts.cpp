// Dictionary iteration order (which repr and PyDict_Next show) for histories
// of inserts and deletes, growth, colliding keys and keys of mixed types.
#include "compare.h"

using compare::integer;
using compare::text;

namespace {

// Sets d[key] = value; takes the key's reference.
void put(PyObject *d, PyObject *key, long value) {
  // A key whose constructor failed arrives as NULL; the insert is then skipped and the exception
  // stays pending. PyDict_SetItem adds references of its own, so both held here are released.
  PyObject *v = integer(value);
  if (key != NULL && v != NULL) PyDict_SetItem(d, key, v);
  Py_XDECREF(key);
  Py_XDECREF(v);
}

// Takes the key's reference, like put. A missing key raises KeyError, which is cleared so that the
// case can go on.
void drop(PyObject *d, PyObject *key) {
  if (key != NULL && PyDict_DelItem(d, key) < 0) PyErr_Clear();
  Py_XDECREF(key);
}

// The sign of step picks the direction, and the bound is exclusive: ints(96, -1, -32) inserts 96,
// 64, 32 and 0 in that order.
PyObject *ints(long from, long to, long step = 1) {
  PyObject *d = PyDict_New();
  for (long i = from; step > 0 ? i < to : i > to; i += step) put(d, integer(i), i);
  return d;
}

// Maps each string to its index. The list must end in NULL, which stops the loop.
PyObject *words(const char *const *list) {
  PyObject *d = PyDict_New();
  for (long i = 0; list[i] != NULL; i++) put(d, text(list[i]), i);
  return d;
}

// The keys as PyDict_Next walks them, after the dict's repr.
PyObject *walk(PyObject *d) {
  if (d == NULL) return NULL;
  PyObject *keys = PyList_New(0);
  // The cursor must start at 0 and the dict must not change during the walk. key and value are
  // borrowed; PyList_Append adds its own reference.
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(d, &position, &key, &value)) PyList_Append(keys, key);
  PyObject *both = Py_BuildValue("(NN)", keys, PyDict_Keys(d));
  // O adds a reference to d for the tuple, so the caller's can be dropped next. The result is (d,
  // (keys from PyDict_Next, keys from PyDict_Keys)).
  PyObject *result = Py_BuildValue("(ON)", d, both);
  Py_DECREF(d);
  return result;
}

const char *const letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", NULL};
const char *const names[] = {"im_inp", "msg",   "cv2",    "np",      "sys",    "gray",    "level", "binary",
                             "high",   "shape", "window", "Example", "imshow", "waitKey", NULL};
const char *const keywords[] = {"z", "y", "x", "extra", "other", NULL};

// A CPython 2 dict iterates in slot order. It starts with 8 slots and a small int hashes to
// itself, so 96, 64, 32 and 0 all want slot 0 and probing decides their places.
const compare::Case cases[] = {
    {"ints ascending", [] { return walk(ints(0, 10)); }},
    {"ints descending", [] { return walk(ints(9, -1, -1)); }},
    {"ints colliding by 8", [] { return walk(ints(0, 64, 8)); }},
    {"ints colliding by 32", [] { return walk(ints(96, -1, -32)); }},
    {"ints negative", [] { return walk(ints(-5, 3)); }},
    {"ints large",
     [] {
       PyObject *d = PyDict_New();
       // Eleven keys need 32 slots, and 1000003 % 32 is 3, so key i wants slot 3 * i % 32. The
       // last, 11000033, wraps round to slot 1 and is therefore listed first.
       for (long i = 1; i < 12; i++) put(d, integer(i * 1000003L), i);
       return walk(d);
     }},
    {"letters", [] { return walk(words(letters)); }},
    {"names", [] { return walk(words(names)); }},
    {"unexpected keywords", [] { return walk(words(keywords)); }},
    {"five then six keys (growth)",
     [] {
       PyObject *d = words(letters);
       // Removes g to m, leaving a to f. Deleting does not shrink the table.
       for (int i = 6; letters[i] != NULL; i++) drop(d, text(letters[i]));
       return walk(d);
     }},
    {"growth step by step",
     [] {
       PyObject *all = PyList_New(0);
       PyObject *d = PyDict_New();
       for (long i = 0; i < 40; i++) {
         // 7 and 40 share no factor, so this gives 40 distinct keys in scrambled order: k0, k7,
         // k14, k21, k28, k35, k2 and so on.
         put(d, PyString_FromFormat("k%ld", i * 7 % 40), i);
         // Snapshots around the growth steps. A table grows once it is two thirds full: the 6th
         // key (i == 5) takes it from 8 to 32 slots, the 22nd (i == 21) to 128.
         if (i == 4 || i == 5 || i == 10 || i == 21 || i == 22 || i == 39) {
           PyObject *shown = PyObject_Repr(d);
           PyList_Append(all, shown);
           Py_XDECREF(shown);
         }
       }
       Py_DECREF(d);
       return all;
     }},
    {"deletes then inserts",
     [] {
       PyObject *d = words(letters);
       drop(d, text("c"));
       drop(d, text("a"));
       drop(d, text("k"));
       // Deleted entries leave markers that a later insert may reuse, so the new keys' places
       // depend on the deletions before them.
       put(d, text("n"), 100);
       put(d, text("a"), 101);
       put(d, text("o"), 102);
       return walk(d);
     }},
    {"delete everything then insert",
     [] {
       PyObject *d = words(letters);
       for (int i = 0; letters[i] != NULL; i++) drop(d, text(letters[i]));
       put(d, text("m"), 1);
       put(d, text("a"), 2);
       return walk(d);
     }},
    {"many inserts, most deleted",
     [] {
       PyObject *d = ints(0, 1000);
       // Keeps 3, 100, 197 and so on up to 973, eleven keys in a table sized for a thousand.
       for (long i = 0; i < 1000; i++)
         if (i % 97 != 3) drop(d, integer(i));
       put(d, integer(5000), 1);
       put(d, integer(-7), 2);
       return walk(d);
     }},
    {"deleted slots reused",
     [] {
       PyObject *d = PyDict_New();
       for (int round = 0; round < 30; round++) {
         put(d, PyString_FromFormat("r%d", round), round);
         // At most four keys are live at once, and r27, r28 and r29 remain. Markers of deleted
         // keys still count towards the fill that triggers a resize.
         if (round >= 3) drop(d, PyString_FromFormat("r%d", round - 3));
       }
       return walk(d);
     }},
    {"replace keeps, delete and add again",
     [] {
       const char *const script_names[] = {"jpg_file",    "im_inp", "im_gray",     "thresh_val",
                                           "im_thresh_1", "_",      "im_thresh_2", NULL};
       PyObject *d = words(script_names);
       PyDict_SetItemString(d, "im_inp", Py_None);
       drop(d, text("im_gray"));
       // The key's probe path leads back to the marker it left, so it regains its old slot;
       // replacing im_inp's value above moved nothing.
       PyDict_SetItemString(d, "im_gray", Py_True);
       return walk(d);
     }},
    {"mixed key types",
     [] {
       PyObject *d = PyDict_New();
       put(d, integer(1), 1);
       put(d, text("a"), 2);
       put(d, PyFloat_FromDouble(2.5), 3);
       put(d, Py_BuildValue("(ii)", 1, 2), 4);
       put(d, PyLong_FromLongLong(1LL << 40), 5);
       put(d, PyUnicode_FromString("b"), 6);
       put(d, PyFloat_FromDouble(-0.5), 7);
       put(d, Py_BuildValue("()"), 8);
       put(d, PyLong_FromLong(-3), 9);
       return walk(d);
     }},
    {"equal keys of different types",
     [] {
       PyObject *d = PyDict_New();
       // Equal keys share a hash and an entry, which keeps the first key and the last value. Three
       // entries remain: 1 with 4, 'x' with 6 and 0.0 with 8.
       put(d, integer(1), 1);
       put(d, PyLong_FromLong(1), 2);
       put(d, PyFloat_FromDouble(1.0), 3);
       put(d, PyBool_FromLong(1), 4);
       put(d, text("x"), 5);
       put(d, PyUnicode_FromString("x"), 6);
       put(d, PyFloat_FromDouble(0.0), 7);
       put(d, PyFloat_FromDouble(-0.0), 8);
       return walk(d);
     }},
    {"-1 and -2 collide",
     [] {
       PyObject *d = PyDict_New();
       // hash(-1) is -2, because -1 signals an error. In 8 slots, -2, 6 and 14 also start at slot
       // 6, so all four keys collide.
       put(d, integer(-2), 1);
       put(d, integer(-1), 2);
       put(d, integer(6), 3);
       put(d, integer(14), 4);
       return walk(d);
     }},
    {"copy",
     [] {
       PyObject *d = words(names);
       drop(d, text("msg"));
       drop(d, text("np"));
       // The copy is filled in the source's slot order without the deletion markers, so its own
       // order may differ.
       PyObject *copy = PyDict_Copy(d);
       Py_DECREF(d);
       return walk(copy);
     }},
    {"update",
     [] {
       PyObject *d = words(keywords);
       PyObject *other = words(letters);
       PyDict_Update(d, other);
       Py_DECREF(other);
       return walk(d);
     }},
    {"clear then insert",
     [] {
       PyObject *d = words(names);
       // Clearing returns to the 8-slot table, so the next inserts behave as in a new dict.
       PyDict_Clear(d);
       put(d, text("b"), 1);
       put(d, text("a"), 2);
       return walk(d);
     }},
    {"items and values",
     [] {
       PyObject *d = words(names);
       PyObject *result = Py_BuildValue("(NN)", PyDict_Items(d), PyDict_Values(d));
       Py_DECREF(d);
       return result;
     }},
    {"built by Py_BuildValue",
     [] { return walk(Py_BuildValue("{s:i,s:i,s:i,s:i}", "msg", 1, "im_inp", 2, "x", 3, "a", 4)); }},
    {"reprs of the values",
     [] {
       return Py_BuildValue("{s:d,s:N,s:s,s:(i),s:[],s:O}", "f", 0.1, "l", PyLong_FromLong(2), "s", "a'b", "t", 1, "e",
                            "n", Py_None);
     }},
    {"nested dicts", [] { return Py_BuildValue("{s:{s:i},i:{}}", "a", "b", 1, 2); }},
    {"PyDict_Size after deletes",
     [] {
       PyObject *d = ints(0, 20);
       // Drops 0, 3, up to 18, seven keys, so the size is 13.
       for (long i = 0; i < 20; i += 3) drop(d, integer(i));
       Py_ssize_t size = PyDict_Size(d);
       Py_DECREF(d);
       return PyInt_FromSsize_t(size);
     }},
    {"PyDict_Contains",
     [] {
       PyObject *d = words(letters);
       PyObject *a = text("a"), *z = text("z"), *l = PyList_New(0);
       // The list is unhashable, so bad is -1 with a TypeError set, while in is 1 and out is 0.
       int in = PyDict_Contains(d, a), out = PyDict_Contains(d, z), bad = PyDict_Contains(d, l);
       PyObject *error = PyErr_Occurred() ? PyObject_Str(PyErr_Occurred()) : NULL;
       PyErr_Clear();
       Py_DECREF(a);
       Py_DECREF(z);
       Py_DECREF(l);
       Py_DECREF(d);
       // N takes over a reference, so the None fallback needs its own Py_INCREF.
       return Py_BuildValue("(iiiN)", in, out, bad, error != NULL ? error : (Py_INCREF(Py_None), Py_None));
     }},
    {"PyDict_GetItem swallows an unhashable key",
     [] {
       PyObject *d = words(letters);
       PyObject *l = PyList_New(0);
       // The result is borrowed, so after d is released it is compared with NULL but not used as
       // an object.
       PyObject *found = PyDict_GetItem(d, l);
       int pending = PyErr_Occurred() != NULL;
       PyErr_Clear();
       Py_DECREF(l);
       Py_DECREF(d);
       return Py_BuildValue("(ii)", found != NULL, pending);
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
