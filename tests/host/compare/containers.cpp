// Tuples, lists, dicts and slices: indexing and its errors, slicing and
// slice assignment, the methods, sorting, the constructors, iteration that
// sees a change, and PySlice_GetIndicesEx.
#include "compare.h"

#include <string>

using compare::call_method;
using compare::integer;
using compare::text;

namespace {

// Builds small containers, applies one operation or a series to them and returns the results as a
// single value for the runner to print. Where a case has several steps, a failure is turned into a
// string, so the later steps still run and their outcomes stand side by side in one tuple or list.
// The helpers for single operations consume their arguments, which lets a case be one expression.
// The method-call helper instead borrows its container, because the same list or dict is used
// again; such cases release it themselves at the end.
PyObject *ints(std::initializer_list<long> values, bool as_list) {
  PyObject *c = as_list ? PyList_New((Py_ssize_t)values.size()) : PyTuple_New((Py_ssize_t)values.size());
  Py_ssize_t i = 0;
  for (long v : values) {
    // SET_ITEM takes over the new reference and does not release what was in the slot. That suits
    // a fresh container, whose slots are NULL until this loop has filled them all.
    if (as_list)
      PyList_SET_ITEM(c, i++, PyInt_FromLong(v));
    else
      PyTuple_SET_ITEM(c, i++, PyInt_FromLong(v));
  }
  return c;
}
PyObject *tuple_of(std::initializer_list<long> values) { return ints(values, false); }
PyObject *list_of(std::initializer_list<long> values) { return ints(values, true); }

// A step of 0 is accepted here; the ValueError comes only when the slice is applied to a length.
PyObject *slice(long start, long stop, long step) {
  PyObject *a = integer(start), *b = integer(stop), *c = integer(step);
  // The slice keeps its own references, so the three ints are released whether or not it was made.
  PyObject *s = PySlice_New(a, b, c);
  Py_DECREF(a);
  Py_DECREF(b);
  Py_DECREF(c);
  return s;
}

// The value, or the text of the exception it raised, so that a sequence of
// steps shows each outcome.
PyObject *outcome(PyObject *result) {
  // A value passes straight through with its reference. NULL must come with an exception set,
  // because the type is read below without a check.
  if (result != NULL) return result;
  PyObject *type, *value, *traceback;
  // Fetching also clears the pending exception, so the next step of the case starts with none.
  PyErr_Fetch(&type, &value, &traceback);
  // The value may still be a bare message or NULL; normalizing makes it an instance, whose str is
  // the full message.
  PyErr_NormalizeException(&type, &value, &traceback);
  // In 2.7 tp_name of a built-in exception carries its module, so a missing key reads
  // <exceptions.KeyError: 'b'>.
  PyObject *text = PyString_FromFormat("<%s: ", ((PyTypeObject *)type)->tp_name);
  PyObject *message = value != NULL ? PyObject_Str(value) : NULL;
  // Appends the piece, releases it and replaces the text pointer with the joined string.
  if (message != NULL) PyString_ConcatAndDel(&text, message);
  PyString_ConcatAndDel(&text, PyString_FromString(">"));
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

// For calls that return -1 with an exception set on failure; success shows as the number, usually
// 0.
PyObject *status(int value) { return outcome(value < 0 ? NULL : PyInt_FromLong(value)); }

// container[key]; takes both references.
PyObject *subscript(PyObject *container, PyObject *key) {
  // Neither argument may be NULL, as both are released unconditionally below.
  PyObject *result = PyObject_GetItem(container, key);
  Py_DECREF(container);
  Py_DECREF(key);
  return result;
}

// l[key] = value (del when NULL) on a fresh [0..5]; the list after, or the error.
PyObject *assigned(PyObject *key, PyObject *value) {
  PyObject *l = list_of({0, 1, 2, 3, 4, 5});
  int s = value != NULL ? PyObject_SetItem(l, key, value) : PyObject_DelItem(l, key);
  Py_DECREF(key);
  Py_XDECREF(value);
  // On failure the list is dropped and the exception stays pending, so the case shows the error
  // alone.
  if (s < 0) {
    Py_DECREF(l);
    return NULL;
  }
  return l;
}

// Calls a method of `self` (borrowed) with Py_BuildValue arguments; the outcome.
PyObject *step(PyObject *self, const char *name, const char *format, ...) {
  va_list values;
  va_start(values, format);
  // The format needs its outer parentheses: PyObject_Call wants a tuple, and a bare "i" would
  // build an int.
  PyObject *args = Py_VaBuildValue(format, values);
  va_end(values);
  PyObject *method = PyObject_GetAttrString(self, name);
  // A missing method or arguments that could not be built end up as error text too, like a failure
  // of the call itself.
  PyObject *result = method != NULL && args != NULL ? PyObject_Call(method, args, NULL) : NULL;
  Py_XDECREF(method);
  Py_XDECREF(args);
  return outcome(result);
}

PyObject *indices(PyObject *s, Py_ssize_t length) {
  if (s == NULL) return NULL;
  Py_ssize_t start, stop, stride, slicelength;
  // Clamps start and stop to the length and counts the items selected, where PySlice_GetIndices
  // would refuse the range.
  int r = PySlice_GetIndicesEx((PySliceObject *)s, length, &start, &stop, &stride, &slicelength);
  // The four results are plain C numbers, so the slice is no longer needed.
  Py_DECREF(s);
  if (r < 0) return NULL;
  return Py_BuildValue("(nnnn)", start, stop, stride, slicelength);
}

PyObject *call_type(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  // kwargs may be NULL for a call without keywords. NULL args mean that building them failed, and
  // that exception is passed on.
  PyObject *result = args != NULL ? PyObject_Call((PyObject *)type, args, kwargs) : NULL;
  Py_XDECREF(args);
  Py_XDECREF(kwargs);
  return result;
}

// The lambdas run only when run_all calls them, so filling this table before main makes no Python
// calls.
const compare::Case cases[] = {
    {"tuple item errors",
     [] {
       PyObject *t = tuple_of({1, 2});
       PyObject *empty = PyTuple_New(0);
       // PyTuple_GetItem does not count from the end, so -1 is an IndexError here, while
       // PySequence_GetItem below adds the length and finds 2.
       PyObject *a = PyTuple_GetItem(t, -1);
       // GetItem lends its reference, but N in the final tuple takes one over, hence the extra
       // Py_INCREF on success.
       PyObject *r1 = outcome(a != NULL ? (Py_INCREF(a), a) : NULL);
       PyObject *b = PyTuple_GetItem(t, 2);
       PyObject *r2 = outcome(b != NULL ? (Py_INCREF(b), b) : NULL);
       PyObject *r3 = outcome(PySequence_GetItem(t, -1));
       PyObject *r4 = outcome(PySequence_GetItem(t, 5));
       PyObject *one = integer(1);
       PyObject *r5 = outcome(PyObject_GetItem(empty, one));
       // PyTuple_SetItem consumes the new int even when it fails. It also demands that t have a
       // single reference; with a second one the error would be a SystemError, not the IndexError
       // for index 3.
       PyObject *r6 = status(PyTuple_SetItem(t, 3, integer(0)));
       PyObject *result = Py_BuildValue("(NNNNNN)", r1, r2, r3, r4, r5, r6);
       Py_DECREF(one);
       Py_DECREF(empty);
       Py_DECREF(t);
       return result;
     }},
    {"tuple slices clamp",
     [] {
       PyObject *t = tuple_of({0, 1, 2, 3, 4});
       // PyTuple_GetSlice clamps and never counts from the end: (-10, 2) gives (0, 1), (3, 1) is
       // empty and (3, 100) gives (3, 4). PySequence_GetSlice adds the length first, so -2 becomes
       // 3 and also gives (3, 4).
       PyObject *result = Py_BuildValue(
           "(NNNNNNN)", PyTuple_GetSlice(t, 0, 2), PyTuple_GetSlice(t, -10, 2), PyTuple_GetSlice(t, 3, 1),
           PyTuple_GetSlice(t, 3, 100), PyTuple_GetSlice(t, 7, 9),
           PyTuple_GetSlice(t, PY_SSIZE_T_MAX / 2, PY_SSIZE_T_MAX), PySequence_GetSlice(t, -2, PY_SSIZE_T_MAX));
       // A slice covering a whole exact tuple is the same object with one more reference, so the
       // pointer comparison shows True and both references are released.
       PyObject *whole = PyTuple_GetSlice(t, 0, PY_SSIZE_T_MAX);
       PyObject *same = PyBool_FromLong(whole == t);
       Py_XDECREF(whole);
       Py_DECREF(t);
       return Py_BuildValue("(NN)", result, same);
     }},
    {"tuple[:2]",
     [] {
       PyObject *two = integer(2);
       // NULL stands for None in PySlice_New, so this is [:2].
       PyObject *s = PySlice_New(NULL, two, NULL);
       Py_DECREF(two);
       return subscript(tuple_of({0, 1, 2, 3, 4}), s);
     }},
    {"tuple[4:0:-2]",
     [] {
       // Takes indexes 4 and 2; the stop at 0 is excluded, giving (4, 2).
       return subscript(tuple_of({0, 1, 2, 3, 4}), slice(4, 0, -2));
     }},
    {"tuple[-1:-6:-1]",
     [] {
       // Adding the length 5 turns -1 into 4 and -6 into -1, just before the first item, so the
       // whole tuple comes out reversed.
       return subscript(tuple_of({0, 1, 2, 3, 4}), slice(-1, -6, -1));
     }},
    {"tuple[0:5:0]",
     [] {
       return subscript(tuple_of({0, 1, 2, 3, 4}), slice(0, 5, 0));
     }},
    {"tuple['a']",
     [] {
       return subscript(tuple_of({0, 1, 2, 3, 4}), text("a"));
     }},
    {"list[1:3:1]",
     [] {
       return subscript(list_of({0, 1, 2, 3, 4}), slice(1, 3, 1));
     }},
    {"list[::-1] by PySlice_New",
     [] {
       PyObject *m = integer(-1);
       PyObject *s = PySlice_New(NULL, NULL, m);
       Py_DECREF(m);
       return subscript(list_of({0, 1, 2}), s);
     }},
    {"'abcde'[1:4:2]", [] { return subscript(text("abcde"), slice(1, 4, 2)); }},
    {"tuple(range-like list)", [] { return call_type(&PyTuple_Type, Py_BuildValue("([iii])", 1, 2, 3), NULL); }},
    {"tuple(5)", [] { return call_type(&PyTuple_Type, Py_BuildValue("(i)", 5), NULL); }},
    {"tuple concat, repeat, concat with a list",
     [] {
       PyObject *a = tuple_of({1});
       PyObject *b = tuple_of({2, 3});
       PyObject *l = list_of({4});
       // The first two give (1, 2, 3) and (2, 3, 2, 3). The third is a TypeError, since a tuple
       // joins only with a tuple.
       PyObject *result = Py_BuildValue("(NNN)", outcome(PySequence_Concat(a, b)), outcome(PySequence_Repeat(b, 2)),
                                        outcome(PySequence_Concat(a, l)));
       Py_DECREF(a);
       Py_DECREF(b);
       Py_DECREF(l);
       return result;
     }},
    {"list concat with a tuple",
     [] {
       PyObject *l = list_of({4});
       PyObject *t = tuple_of({1});
       PyObject *result = PySequence_Concat(l, t);
       Py_DECREF(l);
       Py_DECREF(t);
       return result;
     }},
    {"list item errors",
     [] {
       PyObject *l = list_of({1});
       PyObject *a = PyList_GetItem(l, 1);
       PyObject *r1 = outcome(a != NULL ? (Py_INCREF(a), a) : NULL);
       PyObject *one = integer(1);
       PyObject *r2 = outcome(PyObject_GetItem(l, one));
       PyObject *r3 = status(PyList_SetItem(l, 1, integer(0)));
       // The length is added once: -2 + 1 is still -1, so this is an IndexError and not a store
       // into item 0.
       PyObject *r4 = status(PySequence_SetItem(l, -2, Py_None));
       // A float is not an index even when it is whole, so 0.0 raises a TypeError.
       PyObject *zero = PyFloat_FromDouble(0);
       PyObject *r5 = outcome(PyObject_GetItem(l, zero));
       PyObject *result = Py_BuildValue("(NNNNN)", r1, r2, r3, r4, r5);
       Py_DECREF(zero);
       Py_DECREF(one);
       Py_DECREF(l);
       return result;
     }},
    {"l[1:3] = [7, 8, 9]",
     [] {
       // A slice with step 1 may change the length: two items are replaced by three, giving [0, 7,
       // 8, 9, 3, 4, 5].
       return assigned(slice(1, 3, 1), list_of({7, 8, 9}));
     }},
    {"l[0:6:2] = (7, 8, 9)",
     [] {
       // With another step the counts must match. Three values fit indexes 0, 2 and 4, giving [7,
       // 1, 8, 3, 9, 5].
       return assigned(slice(0, 6, 2), tuple_of({7, 8, 9}));
     }},
    {"del l[5:-7:-2]", [] { return assigned(slice(5, -7, -2), NULL); }},
    {"del l[0:6:3]", [] { return assigned(slice(0, 6, 3), NULL); }},
    {"l[0:6:2] = [1]", [] { return assigned(slice(0, 6, 2), list_of({1})); }},
    {"l[0:1] = 1", [] { return assigned(slice(0, 1, 1), integer(1)); }},
    {"l[1] = 'x'", [] { return assigned(integer(1), text("x")); }},
    {"del l[9]", [] { return assigned(integer(9), NULL); }},
    {"del l['a']", [] { return assigned(text("a"), NULL); }},
    {"a list assigned to a slice of itself",
     [] {
       PyObject *l = list_of({1, 2});
       // Inserts the list into itself at index 1 and should give [1, 1, 2, 2], which requires the
       // source items to be saved before the list is moved and grown.
       int s = PyList_SetSlice(l, 1, 1, l);
       if (s < 0) {
         Py_DECREF(l);
         // The cast gives both returns the same type, which the lambda needs to deduce its result.
         return (PyObject *)NULL;
       }
       return l;
     }},
    {"list methods, step by step",
     [] {
       PyObject *l = list_of({3, 1, 2});
       // Each bare l is the same list object, not a snapshot, so all of them print its final
       // contents, after the sort below.
       PyObject *steps =
           Py_BuildValue("[NNNONNNNNNNNONONO]", step(l, "append", "(i)", 5), step(l, "insert", "(ii)", 0, 9),
                         step(l, "extend", "((ii))", 1, 7), l, step(l, "index", "(i)", 1),
                         step(l, "index", "(ii)", 1, 3), step(l, "index", "(i)", 4), step(l, "count", "(i)", 1),
                         step(l, "remove", "(i)", 1), step(l, "remove", "(i)", 8), step(l, "pop", "()"),
                         step(l, "pop", "(i)", 0), l, step(l, "pop", "(i)", 10), l, step(l, "reverse", "()"), l);
       PyObject *sorted = step(l, "sort", "()");
       PyObject *result = Py_BuildValue("(NNO)", steps, sorted, l);
       Py_DECREF(l);
       return result;
     }},
    {"list insert far out, negative",
     [] {
       PyObject *l = list_of({1, 2});
       // Insert clamps its position: 100 means the end and -100 the start, so the list ends as [9,
       // 1, 2, 8].
       PyObject *a = step(l, "insert", "(ii)", 100, 8);
       PyObject *b = step(l, "insert", "(ii)", -100, 9);
       PyObject *result = Py_BuildValue("(NNO)", a, b, l);
       Py_DECREF(l);
       return result;
     }},
    {"pop of an empty list",
     [] {
       PyObject *l = PyList_New(0);
       PyObject *r = step(l, "pop", "()");
       Py_DECREF(l);
       return r;
     }},
    {"index with a start and an end",
     [] {
       PyObject *l = list_of({1, 2, 1, 2});
       // The search range is half-open. The first call finds 2 at index 3; the second covers only
       // index 2 and the third only index 3, and neither holds the value sought, so both raise
       // ValueError.
       PyObject *result = Py_BuildValue("(NNN)", step(l, "index", "(iii)", 2, 2, 4),
                                        step(l, "index", "(iii)", 2, -2, -1), step(l, "index", "(iii)", 1, 3, 4));
       Py_DECREF(l);
       return result;
     }},
    {"sort is stable",
     [] {
       // The sort compares whole pairs, so equal numbers are ordered by their letters: 0 with d,
       // g, j, then 1 with b, e, h, then 2 with a, c, f, i.
       PyObject *l = Py_BuildValue("[(is)(is)(is)(is)(is)(is)(is)(is)(is)(is)]", 2, "a", 1, "b", 2, "c", 0, "d", 1, "e",
                                   2, "f", 0, "g", 1, "h", 2, "i", 0, "j");
       if (PyList_Sort(l) < 0) {
         Py_DECREF(l);
         return (PyObject *)NULL;
       }
       return l;
     }},
    {"sort with key and reverse",
     [] {
       // PyImport_AddModule lends the module, so only len itself has to be released.
       PyObject *len = PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "len");
       PyObject *words = Py_BuildValue("[ssssss]", "ccc", "a", "bb", "dd", "e", "fff");
       PyObject *sort = PyObject_GetAttrString(words, "sort");
       PyObject *no_args = PyTuple_New(0);
       PyObject *kwargs = Py_BuildValue("{s:O,s:i}", "key", len, "reverse", 1);
       // Reversing keeps equal lengths in their first order: ccc, fff, bb, dd, a, e. The sort
       // returns None, so the list is shown beside it.
       PyObject *result = Py_BuildValue("(NO)", outcome(PyObject_Call(sort, no_args, kwargs)), words);
       Py_DECREF(kwargs);
       Py_DECREF(no_args);
       Py_DECREF(sort);
       Py_DECREF(words);
       Py_DECREF(len);
       return result;
     }},
    {"sort with a failing key",
     [] {
       PyObject *len = PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "len");
       PyObject *l = list_of({3, 1, 2});
       PyObject *sort = PyObject_GetAttrString(l, "sort");
       PyObject *no_args = PyTuple_New(0);
       PyObject *kwargs = Py_BuildValue("{s:O}", "key", len);
       // len of an int raises TypeError. The list is shown as well, because a failed key must
       // leave it filled; in 2.7 it stays [3, 1, 2].
       PyObject *result = Py_BuildValue("(NO)", outcome(PyObject_Call(sort, no_args, kwargs)), l);
       Py_DECREF(kwargs);
       Py_DECREF(no_args);
       Py_DECREF(sort);
       Py_DECREF(l);
       Py_DECREF(len);
       return result;
     }},
    {"sort of mixed types",
     [] {
       // 2.7 orders unlike types instead of refusing them: None first, then numbers by value, then
       // strings, giving [None, -1, 1.5, 3, 'a'].
       PyObject *l = Py_BuildValue("[isdOi]", 3, "a", 1.5, Py_None, -1);
       int s = PyList_Sort(l);
       PyObject *result = Py_BuildValue("(NO)", status(s), l);
       Py_DECREF(l);
       return result;
     }},
    {"list(tuple), list(), AsTuple",
     [] {
       PyObject *l = list_of({4});
       // The outer parentheses are the argument tuple and the inner pair is the one argument, the
       // tuple (1, 2).
       PyObject *result = Py_BuildValue("(NNN)", call_type(&PyList_Type, Py_BuildValue("((ii))", 1, 2), NULL),
                                        call_type(&PyList_Type, PyTuple_New(0), NULL), PyList_AsTuple(l));
       Py_DECREF(l);
       return result;
     }},
    {"list(5)", [] { return call_type(&PyList_Type, Py_BuildValue("(i)", 5), NULL); }},
    {"dict errors",
     [] {
       PyObject *d = Py_BuildValue("{s:i}", "a", 1);
       PyObject *b = text("b");
       PyObject *r1 = status(PyDict_DelItem(d, b));
       PyObject *r2 = outcome(PyObject_GetItem(d, b));
       PyObject *key = tuple_of({1, 2});
       PyObject *r3 = outcome(PyObject_GetItem(d, key));
       PyObject *l = PyList_New(0);
       // A list cannot be hashed, so this is a TypeError before anything is stored.
       PyObject *r4 = status(PyDict_SetItem(d, l, Py_None));
       // PyObject_Hash reports failure as -1. Success would show as 0 rather than as the hash
       // value.
       PyObject *r5 = outcome(PyObject_Hash(d) == -1 ? NULL : PyInt_FromLong(0));
       PyObject *result = Py_BuildValue("(NNNNN)", r1, r2, r3, r4, r5);
       Py_DECREF(l);
       Py_DECREF(key);
       Py_DECREF(b);
       Py_DECREF(d);
       return result;
     }},
    {"dict methods, step by step",
     [] {
       PyObject *d = Py_BuildValue("{s:i}", "a", 1);
       // Both bare d entries are the one dict and print its final contents. The two bad updates
       // fail differently: the item 1 is no sequence and raises TypeError, while the 1-tuple has
       // the wrong length for a pair and raises ValueError.
       PyObject *steps = Py_BuildValue(
           "[NNNNNNNNNNNNNONNNNO]", step(d, "get", "(s)", "a"), step(d, "get", "(s)", "b"),
           step(d, "get", "(si)", "b", 0), step(d, "setdefault", "(si)", "b", 2), step(d, "setdefault", "(si)", "b", 3),
           step(d, "has_key", "(s)", "b"), step(d, "keys", "()"), step(d, "items", "()"),
           step(d, "update", "({s:i})", "c", 3), step(d, "update", "([(si)])", "d", 4), step(d, "pop", "(s)", "a"),
           step(d, "pop", "(s)", "a"), step(d, "pop", "(si)", "a", 9), d, step(d, "update", "([i])", 1),
           step(d, "update", "([(i)])", 1), step(d, "copy", "()"), step(d, "clear", "()"), d);
       Py_DECREF(d);
       return steps;
     }},
    {"dict iteration methods",
     [] {
       PyObject *d = Py_BuildValue("{s:i,s:i,s:i}", "x", 1, "y", 2, "z", 3);
       // Iterating a dict yields its keys. This list is finished before the popitem below can
       // remove one.
       PyObject *keys = PySequence_List(d);
       PyObject *result = Py_BuildValue("(NNNNN)", keys, step(d, "values", "()"), step(d, "popitem", "()"),
                                        PySequence_List(d), PyDict_Copy(d));
       Py_DECREF(d);
       return result;
     }},
    {"dict(), dict(mapping), dict(pairs, **kw), dict(**kw)",
     [] {
       return Py_BuildValue(
           "(NNNN)", call_type(&PyDict_Type, PyTuple_New(0), NULL),
           call_type(&PyDict_Type, Py_BuildValue("({s:i})", "a", 1), NULL),
           call_type(&PyDict_Type, Py_BuildValue("([(si)(si)])", "x", 1, "y", 2), Py_BuildValue("{s:i}", "z", 3)),
           call_type(&PyDict_Type, PyTuple_New(0), Py_BuildValue("{s:i}", "z", 3)));
     }},
    {"dict(5)", [] { return call_type(&PyDict_Type, Py_BuildValue("(i)", 5), NULL); }},
    {"dict changed size during iteration",
     [] {
       PyObject *d = Py_BuildValue("{s:i,s:i}", "a", 1, "b", 2);
       PyObject *b = text("b");
       int contains = PySequence_Contains(d, b);
       Py_DECREF(b);
       PyObject *it = PyObject_GetIter(d);
       PyObject *first = PyIter_Next(it);
       // Adding a key takes the dict from two entries to three behind the iterator's back, so the
       // next step must raise RuntimeError.
       PyDict_SetItemString(d, "c", Py_None);
       // At a normal end PyIter_Next returns NULL without an exception, which outcome cannot take;
       // it fits here because the size change sets one.
       PyObject *second = outcome(PyIter_Next(it));
       PyObject *result = Py_BuildValue("(iNN)", contains, first, second);
       Py_DECREF(it);
       Py_DECREF(d);
       return result;
     }},
    {"slice objects",
     [] {
       PyObject *two = integer(2);
       PyObject *s = PySlice_New(NULL, two, NULL);
       PyObject *same = PySlice_New(Py_None, two, Py_None);
       // The slice made with NULLs equals the one made with None, so the comparison gives 1.
       // Slices are unhashable in 2.7, so the last item is the error text.
       PyObject *result = Py_BuildValue("(NNNiN)", PyObject_Repr(s), PyObject_GetAttrString(s, "stop"),
                                        PyObject_GetAttrString(s, "start"), PyObject_RichCompareBool(s, same, Py_EQ),
                                        outcome(PyObject_Hash(s) == -1 ? NULL : PyInt_FromLong(0)));
       Py_DECREF(same);
       Py_DECREF(s);
       Py_DECREF(two);
       return result;
     }},
    {"slice(2), slice(1, 2, 3)",
     [] {
       // A single argument is the stop, so the first is slice(None, 2, None).
       return Py_BuildValue("(NN)", call_type(&PySlice_Type, Py_BuildValue("(i)", 2), NULL),
                            call_type(&PySlice_Type, Py_BuildValue("(iii)", 1, 2, 3), NULL));
     }},
    {"slice()", [] { return call_type(&PySlice_Type, PyTuple_New(0), NULL); }},
    {"indices of [:2] in 5",
     [] {
       PyObject *two = integer(2);
       PyObject *s = PySlice_New(NULL, two, NULL);
       Py_DECREF(two);
       // Start and step take their defaults, giving (0, 2, 1, 2).
       return indices(s, 5);
     }},
    {"indices of [::-1] in 5",
     [] {
       PyObject *m = integer(-1);
       PyObject *s = PySlice_New(NULL, NULL, m);
       Py_DECREF(m);
       // Gives (4, -1, -1, 5); the stop of -1 here means before the first item, not the last one.
       return indices(s, 5);
     }},
    {"indices of [-100:100] in 5", [] { return indices(slice(-100, 100, 1), 5); }},
    {"indices of [100:-100:-2] in 5", [] { return indices(slice(100, -100, -2), 5); }},
    {"indices of [3:1] in 5", [] { return indices(slice(3, 1, 1), 5); }},
    {"indices of [0:5:0] in 5", [] { return indices(slice(0, 5, 0), 5); }},
    {"indices of ['a':] in 5",
     [] {
       PyObject *a = text("a");
       // The slice accepts any object as a bound; the TypeError comes when the indices are
       // computed.
       PyObject *s = PySlice_New(a, NULL, NULL);
       Py_DECREF(a);
       return indices(s, 5);
     }},
    {"PySlice_GetIndices refuses what is out of range",
     [] {
       PyObject *wide = slice(0, 10, 1);
       Py_ssize_t start = 0, stop = 0, stride = 0;
       // The stop of 10 exceeds the length 5, so the call returns -1, but without setting an
       // exception, which is why the pending flag is recorded separately.
       int in5 = PySlice_GetIndices((PySliceObject *)wide, 5, &start, &stop, &stride);
       int pending = PyErr_Occurred() != NULL;
       // Against length 10 the same slice is accepted, so the case shows (-1, 0, 0, 10).
       int in10 = PySlice_GetIndices((PySliceObject *)wide, 10, &start, &stop, &stride);
       Py_DECREF(wide);
       return Py_BuildValue("(iiin)", in5, pending, in10, stop);
     }},
};

}  // namespace

int main(int argc, char **argv) {
  // The interpreter has to be running before the first case creates an object.
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
