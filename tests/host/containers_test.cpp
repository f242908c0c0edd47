// tuple, list, dict and slice: item access with the interpreter's index
// errors, slicing and its clamping, repr, hashing, comparison, the list
// methods, PyDict_GetItem's silence, and
// PyOS_snprintf.

#include "support/interpreter.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// Ints, as a tuple or a list; NULL when any cannot be made.
PyObject* int_tuple(std::vector<long> values) {
  PyObject* t = PyTuple_New((Py_ssize_t)values.size());
  for (size_t i = 0; t != nullptr && i < values.size(); i++) {
    PyObject* v = PyInt_FromLong(values[i]);
    if (v == nullptr) {
      Py_CLEAR(t);
    } else {
      PyTuple_SET_ITEM(t, i, v);
    }
  }
  return t;
}

PyObject* int_list(std::vector<long> values) {
  PyObject* l = PyList_New((Py_ssize_t)values.size());
  for (size_t i = 0; l != nullptr && i < values.size(); i++) {
    PyObject* v = PyInt_FromLong(values[i]);
    if (v == nullptr) {
      Py_CLEAR(l);
    } else {
      PyList_SET_ITEM(l, i, v);
    }
  }
  return l;
}

// repr of a new reference, which it releases; the exception text in <> on NULL.
std::string repr_of(PyObject* o) {
  if (o == nullptr) return "<" + take_exception() + ">";
  Ref owner(o);
  return repr(o);
}

PyObject* slice(PyObject* start, PyObject* stop, PyObject* step) {
  return PySlice_New(start, stop, step);
}

PyObject* ints_slice(long start, long stop, long step) {
  Ref a(PyInt_FromLong(start)), b(PyInt_FromLong(stop)), c(PyInt_FromLong(step));
  return a && b && c ? PySlice_New(a.get(), b.get(), c.get()) : nullptr;
}

class ContainersTest : public InterpreterTest {};

// ------------------------------------------------------------ tuple

TEST_F(ContainersTest, EmptyTupleIsShared) {
  Ref a(PyTuple_New(0)), b(PyTuple_New(0));
  EXPECT_EQ(a.get(), b.get());
  Ref c(PySequence_Tuple(Ref(PyList_New(0)).get()));
  EXPECT_EQ(c.get(), a.get());
}

TEST_F(ContainersTest, TupleIndexErrors) {
  Ref t(int_tuple({1, 2}));
  EXPECT_EQ(PyTuple_GetItem(t.get(), 2), nullptr);
  EXPECT_EQ(take_exception(), "IndexError: tuple index out of range");
  EXPECT_EQ(PyTuple_GetItem(t.get(), -1), nullptr);
  EXPECT_EQ(take_exception(), "IndexError: tuple index out of range");
  EXPECT_EQ(PySequence_GetItem(t.get(), 5), nullptr);
  EXPECT_EQ(take_exception(), "IndexError: tuple index out of range");
  EXPECT_EQ(repr_of(PySequence_GetItem(t.get(), -1)), "2");
  Ref empty(PyTuple_New(0));
  EXPECT_EQ(repr_of(PyObject_GetItem(empty.get(), Ref(PyInt_FromLong(1)).get())),
            "<IndexError: tuple index out of range>");
}

TEST_F(ContainersTest, TupleSetItemStealsEvenOnFailure) {
  Ref t(PyTuple_New(1));
  PyObject* item = PyString_FromString("stolen");
  Py_INCREF(item);  // our own reference, to watch the count
  EXPECT_EQ(PyTuple_SetItem(t.get(), 1, item), -1);
  EXPECT_EQ(take_exception(), "IndexError: tuple assignment index out of range");
  EXPECT_EQ(Py_REFCNT(item), 1);
  Py_INCREF(item);
  ASSERT_EQ(PyTuple_SetItem(t.get(), 0, item), 0);
  EXPECT_EQ(PyTuple_GET_ITEM(t.get(), 0), item);
  Py_DECREF(item);
}

TEST_F(ContainersTest, TupleSlicingClamps) {
  Ref t(int_tuple({0, 1, 2, 3, 4}));
  struct Case {
    Py_ssize_t i, j;
    const char* expected;
  };
  const Case cases[] = {
      {0, 2, "(0, 1)"}, {-10, 2, "(0, 1)"}, {3, 1, "()"}, {3, 100, "(3, 4)"}, {7, 9, "()"},
      // A start far past the end: no pointer is formed beyond the items.
      {PY_SSIZE_T_MAX / 2, PY_SSIZE_T_MAX, "()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repr_of(PyTuple_Type.tp_as_sequence->sq_slice(t.get(), c.i, c.j)), c.expected) << c.i << ":" << c.j;
    EXPECT_EQ(repr_of(PyTuple_GetSlice(t.get(), c.i, c.j)), c.expected) << c.i << ":" << c.j;
  }
  Ref whole(PyTuple_GetSlice(t.get(), 0, PY_SSIZE_T_MAX));
  EXPECT_EQ(whole.get(), t.get());
  // Through the abstract call, negative bounds count from the end.
  EXPECT_EQ(repr_of(PySequence_GetSlice(t.get(), -2, PY_SSIZE_T_MAX)), "(3, 4)");
}

TEST_F(ContainersTest, TupleSubscriptWithSlices) {
  Ref t(int_tuple({0, 1, 2, 3, 4}));
  Ref two(PyInt_FromLong(2));
  const std::vector<std::pair<std::function<PyObject*()>, std::string>> cases = {
      {[&] { return slice(nullptr, two.get(), nullptr); }, "(0, 1)"},
      {[] { return ints_slice(4, 0, -2); }, "(4, 2)"},
      {[] { return ints_slice(-1, -6, -1); }, "(4, 3, 2, 1, 0)"},
      {[] { return ints_slice(0, 5, 0); }, "<ValueError: slice step cannot be zero>"},
      {[] { return PyString_FromString("a"); }, "<TypeError: tuple indices must be integers, not str>"},
  };
  for (const auto& c : cases) {
    Ref key(c.first());
    EXPECT_EQ(repr_of(PyObject_GetItem(t.get(), key.get())), c.second) << repr(key.get());
  }
}

TEST_F(ContainersTest, SequenceComparison) {
  struct Case {
    std::vector<long> a, b;
    int op;
    bool expected;
  };
  const Case cases[] = {
      {{1, 2}, {1, 2}, Py_EQ, true}, {{1, 2}, {1, 3}, Py_LT, true}, {{1}, {1, 2}, Py_LT, true},
      {{1, 2}, {1}, Py_GE, true},    {{2}, {1, 9}, Py_GT, true},    {{1, 2}, {1, 2}, Py_NE, false},
      {{}, {}, Py_LE, true},         {{3}, {1, 2}, Py_LT, false},
  };
  for (const Case& c : cases) {
    Ref ta(int_tuple(c.a)), tb(int_tuple(c.b)), la(int_list(c.a)), lb(int_list(c.b));
    EXPECT_EQ(PyObject_RichCompareBool(ta.get(), tb.get(), c.op), c.expected) << repr(ta.get()) << c.op << repr(tb.get());
    EXPECT_EQ(PyObject_RichCompareBool(la.get(), lb.get(), c.op), c.expected) << repr(la.get()) << c.op << repr(lb.get());
  }
}

TEST_F(ContainersTest, TupleConstructionAndResize) {
  Ref list(int_list({1, 2, 3}));
  Ref args(PyTuple_Pack(1, list.get()));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject*)&PyTuple_Type, args.get(), nullptr)), "(1, 2, 3)");
  Ref bad(Py_BuildValue("(i)", 5));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject*)&PyTuple_Type, bad.get(), nullptr)),
            "<TypeError: 'int' object is not iterable>");

  PyObject* t = int_tuple({1, 2, 3});
  ASSERT_EQ(_PyTuple_Resize(&t, 5), 0);
  EXPECT_EQ(PyTuple_GET_ITEM(t, 4), nullptr);
  PyTuple_SET_ITEM(t, 3, PyInt_FromLong(4));
  PyTuple_SET_ITEM(t, 4, PyInt_FromLong(5));
  ASSERT_EQ(_PyTuple_Resize(&t, 2), 0);
  EXPECT_EQ(repr_of(t), "(1, 2)");

  // The shared empty tuple grows into a new one.
  PyObject* e = PyTuple_New(0);
  ASSERT_EQ(_PyTuple_Resize(&e, 1), 0);
  PyTuple_SET_ITEM(e, 0, PyInt_FromLong(9));
  EXPECT_EQ(repr_of(e), "(9,)");
}

TEST_F(ContainersTest, TupleConcatRepeatContains) {
  Ref a(int_tuple({1})), b(int_tuple({2, 3}));
  EXPECT_EQ(repr_of(PySequence_Concat(a.get(), b.get())), "(1, 2, 3)");
  EXPECT_EQ(repr_of(PySequence_Repeat(b.get(), 2)), "(2, 3, 2, 3)");
  Ref l(PyList_New(0));
  EXPECT_EQ(repr_of(PySequence_Concat(a.get(), l.get())),
            "<TypeError: can only concatenate tuple (not \"list\") to tuple>");
  Ref three(PyInt_FromLong(3)), four(PyInt_FromLong(4));
  EXPECT_EQ(PySequence_Contains(b.get(), three.get()), 1);
  EXPECT_EQ(PySequence_Contains(b.get(), four.get()), 0);
}

// ------------------------------------------------------------ list

TEST_F(ContainersTest, ListIndexErrors) {
  Ref l(int_list({1}));
  EXPECT_EQ(PyList_GetItem(l.get(), 1), nullptr);
  EXPECT_EQ(take_exception(), "IndexError: list index out of range");
  EXPECT_EQ(repr_of(PyObject_GetItem(l.get(), Ref(PyInt_FromLong(1)).get())), "<IndexError: list index out of range>");
  EXPECT_EQ(PyList_SetItem(l.get(), 1, PyInt_FromLong(0)), -1);
  EXPECT_EQ(take_exception(), "IndexError: list assignment index out of range");
  EXPECT_EQ(PySequence_SetItem(l.get(), -2, Py_None), -1);
  EXPECT_EQ(take_exception(), "IndexError: list assignment index out of range");
  EXPECT_EQ(repr_of(PyObject_GetItem(l.get(), Ref(PyFloat_FromDouble(0)).get())),
            "<TypeError: list indices must be integers, not float>");
}

TEST_F(ContainersTest, ListHashIsRefused) {
  Ref l(PyList_New(0));
  EXPECT_EQ(PyObject_Hash(l.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: unhashable type: 'list'");
}

TEST_F(ContainersTest, ListGrowsAndShrinks) {
  Ref l(PyList_New(0));
  for (long i = 0; i < 1000; i++) ASSERT_EQ(PyList_Append(l.get(), Ref(PyInt_FromLong(i)).get()), 0);
  ASSERT_EQ(PyList_Insert(l.get(), -1, Py_None), 0);  // before the last item
  ASSERT_EQ(PyList_Insert(l.get(), -5000, Py_True), 0);
  EXPECT_EQ(PyList_GET_SIZE(l.get()), 1002);
  EXPECT_EQ(PyList_GET_ITEM(l.get(), 0), Py_True);
  EXPECT_EQ(PyList_GET_ITEM(l.get(), 1000), Py_None);
  ASSERT_EQ(PyList_SetSlice(l.get(), 3, PY_SSIZE_T_MAX, nullptr), 0);
  EXPECT_EQ(repr(l.get()), "[True, 0, 1]");
}

TEST_F(ContainersTest, ListSliceAssignment) {
  struct Case {
    std::function<PyObject*()> key;
    std::function<PyObject*()> value;  // nullptr: delete
    std::string expected;
  };
  const std::vector<Case> cases = {
      {[] { return ints_slice(1, 3, 1); }, [] { return int_list({7, 8, 9}); }, "[0, 7, 8, 9, 3, 4, 5]"},
      {[] { return ints_slice(0, 6, 2); }, [] { return int_tuple({7, 8, 9}); }, "[7, 1, 8, 3, 9, 5]"},
      {[] { return ints_slice(5, -7, -2); }, nullptr, "[0, 2, 4]"},
      {[] { return ints_slice(0, 6, 3); }, nullptr, "[1, 2, 4, 5]"},
      {[] { return ints_slice(0, 6, 2); }, [] { return int_list({1}); },
       "<ValueError: attempt to assign sequence of size 1 to extended slice of size 3>"},
      {[] { return ints_slice(0, 1, 1); }, [] { return PyInt_FromLong(1); },
       "<TypeError: can only assign an iterable>"},
  };
  for (const Case& c : cases) {
    Ref l(int_list({0, 1, 2, 3, 4, 5}));
    Ref key(c.key());
    Ref value(c.value ? c.value() : nullptr);
    int status = value ? PyObject_SetItem(l.get(), key.get(), value.get()) : PyObject_DelItem(l.get(), key.get());
    EXPECT_EQ(status < 0 ? "<" + take_exception() + ">" : repr(l.get()), c.expected) << repr(key.get());
  }
  // Assigning a list to a slice of itself.
  Ref l(int_list({1, 2}));
  ASSERT_EQ(PyList_SetSlice(l.get(), 1, 1, l.get()), 0);
  EXPECT_EQ(repr(l.get()), "[1, 1, 2, 2]");
}

// Calls a method by name with Py_BuildValue arguments, giving the repr of
// the result or the exception.
std::string call(PyObject* o, const char* name, const char* format, ...) {
  va_list va;
  va_start(va, format);
  Ref args(Py_VaBuildValue(format, va));
  va_end(va);
  if (!args) return "<" + take_exception() + ">";
  Ref method(PyObject_GetAttrString(o, name));
  if (!method) return "<" + take_exception() + ">";
  return repr_of(PyObject_Call(method.get(), args.get(), nullptr));
}

TEST_F(ContainersTest, ListMethods) {
  Ref l(int_list({3, 1, 2}));
  EXPECT_EQ(call(l.get(), "append", "(i)", 5), "None");
  EXPECT_EQ(call(l.get(), "insert", "(ii)", 0, 9), "None");
  EXPECT_EQ(call(l.get(), "extend", "((ii))", 1, 7), "None");
  EXPECT_EQ(repr(l.get()), "[9, 3, 1, 2, 5, 1, 7]");
  EXPECT_EQ(call(l.get(), "index", "(i)", 1), "2");
  EXPECT_EQ(call(l.get(), "index", "(ii)", 1, 3), "5");
  EXPECT_EQ(call(l.get(), "index", "(i)", 4), "<ValueError: 4 is not in list>");
  EXPECT_EQ(call(l.get(), "count", "(i)", 1), "2");
  EXPECT_EQ(call(l.get(), "remove", "(i)", 1), "None");
  EXPECT_EQ(call(l.get(), "remove", "(i)", 8), "<ValueError: list.remove(x): x not in list>");
  EXPECT_EQ(call(l.get(), "pop", "()"), "7");
  EXPECT_EQ(call(l.get(), "pop", "(i)", 0), "9");
  EXPECT_EQ(call(l.get(), "pop", "(i)", 10), "<IndexError: pop index out of range>");
  EXPECT_EQ(repr(l.get()), "[3, 2, 5, 1]");
  EXPECT_EQ(call(l.get(), "reverse", "()"), "None");
  EXPECT_EQ(repr(l.get()), "[1, 5, 2, 3]");
  EXPECT_EQ(call(l.get(), "sort", "()"), "None");
  EXPECT_EQ(repr(l.get()), "[1, 2, 3, 5]");
  Ref empty(PyList_New(0));
  EXPECT_EQ(call(empty.get(), "pop", "()"), "<IndexError: pop from empty list>");
}

TEST_F(ContainersTest, SortIsStableWithKeyAndReverse) {
  // Tuples order by their first item first; the letters show that equal
  // firsts keep their order.
  Ref l(Py_BuildValue("[(is)(is)(is)(is)(is)(is)(is)(is)(is)(is)]", 2, "a", 1, "b", 2, "c", 0, "d", 1, "e", 2, "f",
                      0, "g", 1, "h", 2, "i", 0, "j"));
  ASSERT_EQ(PyList_Sort(l.get()), 0);
  EXPECT_EQ(repr(l.get()),
            "[(0, 'd'), (0, 'g'), (0, 'j'), (1, 'b'), (1, 'e'), (1, 'h'), (2, 'a'), (2, 'c'), (2, 'f'), (2, 'i')]");

  Ref len(PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "len"));
  ASSERT_TRUE(len) << take_exception();
  Ref words(Py_BuildValue("[ssssss]", "ccc", "a", "bb", "dd", "e", "fff"));
  Ref sort(PyObject_GetAttrString(words.get(), "sort"));
  Ref no_args(PyTuple_New(0));
  Ref kwargs(Py_BuildValue("{s:O,s:i}", "key", len.get(), "reverse", 1));
  Ref result(PyObject_Call(sort.get(), no_args.get(), kwargs.get()));
  ASSERT_TRUE(result) << take_exception();
  // Longest first; equal lengths keep their order even reversed.
  EXPECT_EQ(repr(words.get()), "['ccc', 'fff', 'bb', 'dd', 'a', 'e']");
}

TEST_F(ContainersTest, SortLeavesTheListWholeWhenAKeyFails) {
  Ref len(PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "len"));
  Ref l(int_list({3, 1, 2}));
  Ref sort(PyObject_GetAttrString(l.get(), "sort"));
  Ref no_args(PyTuple_New(0));
  Ref kwargs(Py_BuildValue("{s:O}", "key", len.get()));
  EXPECT_EQ(PyObject_Call(sort.get(), no_args.get(), kwargs.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: object of type 'int' has no len()");
  EXPECT_EQ(repr(l.get()), "[3, 1, 2]");
}

TEST_F(ContainersTest, ListFromIterable) {
  Ref t(int_tuple({1, 2}));
  Ref args(PyTuple_Pack(1, t.get()));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject*)&PyList_Type, args.get(), nullptr)), "[1, 2]");
  Ref none(PyTuple_New(0));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject*)&PyList_Type, none.get(), nullptr)), "[]");
  EXPECT_EQ(repr_of(PyList_AsTuple(Ref(int_list({4})).get())), "(4,)");
}

// ------------------------------------------------------------ dict

TEST_F(ContainersTest, DictSurvivesManyInsertionsAndDeletions) {
  Ref d(PyDict_New());
  for (long i = 0; i < 2000; i++) {
    Ref k(PyInt_FromLong(i));
    ASSERT_EQ(PyDict_SetItem(d.get(), k.get(), k.get()), 0);
    if (i % 3 == 0) ASSERT_EQ(PyDict_DelItem(d.get(), k.get()), 0);
  }
  EXPECT_EQ(PyDict_Size(d.get()), 1333);
  for (long i = 0; i < 2000; i++) {
    Ref k(PyInt_FromLong(i));
    EXPECT_EQ(PyDict_GetItem(d.get(), k.get()) != nullptr, i % 3 != 0) << i;
  }
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  long previous = -1;
  while (PyDict_Next(d.get(), &pos, &key, &value)) {
    EXPECT_GT(PyInt_AS_LONG(key), previous);
    previous = PyInt_AS_LONG(key);
  }
}

TEST_F(ContainersTest, GetItemNeverRaises) {
  Ref d(Py_BuildValue("{s:i}", "a", 1));
  Ref unhashable(PyList_New(0));
  EXPECT_EQ(PyDict_GetItem(d.get(), unhashable.get()), nullptr);
  EXPECT_FALSE(PyErr_Occurred());

  // A pending exception survives the lookup, found or not.
  PyErr_SetString(PyExc_ValueError, "pending");
  EXPECT_EQ(PyDict_GetItem(d.get(), unhashable.get()), nullptr);
  EXPECT_NE(PyDict_GetItemString(d.get(), "a"), nullptr);
  EXPECT_EQ(take_exception(), "ValueError: pending");

  Ref not_a_dict(PyList_New(0));
  EXPECT_EQ(PyDict_GetItem(not_a_dict.get(), unhashable.get()), nullptr);
  EXPECT_FALSE(PyErr_Occurred());
}

// Keys of one hash whose equality test fails: only identity finds them.
PyObject* badkey_richcompare(PyObject*, PyObject*, int) {
  PyErr_SetString(PyExc_RuntimeError, "comparison failed");
  return nullptr;
}
long badkey_hash(PyObject*) { return 42; }
void badkey_dealloc(PyObject* self) { PyObject_Free(self); }

PyTypeObject BadKey_Type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "badkey", sizeof(PyObject)};

class BadKeyTest : public InterpreterTest {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    if (!(BadKey_Type.tp_flags & Py_TPFLAGS_READY)) {
      BadKey_Type.tp_dealloc = badkey_dealloc;
      BadKey_Type.tp_hash = badkey_hash;
      BadKey_Type.tp_richcompare = badkey_richcompare;
      BadKey_Type.tp_flags = Py_TPFLAGS_DEFAULT;
      ASSERT_EQ(PyType_Ready(&BadKey_Type), 0);
    }
    InterpreterTest::SetUp();
  }
  static PyObject* make() { return PyObject_New(PyObject, &BadKey_Type); }
};

TEST_F(BadKeyTest, IdenticalKeysMatchWithoutComparing) {
  Ref d(PyDict_New());
  Ref key(make()), other(make());
  ASSERT_EQ(PyDict_SetItem(d.get(), key.get(), Py_True), 0);
  EXPECT_EQ(PyDict_GetItem(d.get(), key.get()), Py_True);
  EXPECT_EQ(PyDict_Contains(d.get(), key.get()), 1);
  // Another key of the same hash must be compared, and that fails: silently
  // for PyDict_GetItem, with the exception everywhere else.
  EXPECT_EQ(PyDict_GetItem(d.get(), other.get()), nullptr);
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(PyDict_Contains(d.get(), other.get()), -1);
  EXPECT_EQ(take_exception(), "RuntimeError: comparison failed");
  EXPECT_EQ(PyDict_SetItem(d.get(), other.get(), Py_False), -1);
  EXPECT_EQ(take_exception(), "RuntimeError: comparison failed");
}

TEST_F(BadKeyTest, SortPropagatesAFailedComparison) {
  Ref a(make()), b(make()), c(make());
  Ref l(PyList_New(0));
  for (PyObject* k : {a.get(), b.get(), c.get()}) ASSERT_EQ(PyList_Append(l.get(), k), 0);
  EXPECT_EQ(PyList_Sort(l.get()), -1);
  EXPECT_EQ(take_exception(), "RuntimeError: comparison failed");
  // Every item is still there, once.
  ASSERT_EQ(PyList_GET_SIZE(l.get()), 3);
  for (PyObject* k : {a.get(), b.get(), c.get()}) EXPECT_EQ(Py_REFCNT(k), 2);
}

TEST_F(ContainersTest, DictErrors) {
  Ref d(Py_BuildValue("{s:i}", "a", 1));
  Ref missing(PyString_FromString("b"));
  EXPECT_EQ(PyDict_DelItem(d.get(), missing.get()), -1);
  EXPECT_EQ(take_exception(), "KeyError: 'b'");
  EXPECT_EQ(repr_of(PyObject_GetItem(d.get(), missing.get())), "<KeyError: 'b'>");
  Ref tuple_key(int_tuple({1, 2}));
  EXPECT_EQ(repr_of(PyObject_GetItem(d.get(), tuple_key.get())), "<KeyError: (1, 2)>");
  Ref unhashable(PyList_New(0));
  EXPECT_EQ(PyDict_SetItem(d.get(), unhashable.get(), Py_None), -1);
  EXPECT_EQ(take_exception(), "TypeError: unhashable type: 'list'");
  EXPECT_EQ(PyObject_Hash(d.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: unhashable type: 'dict'");
}

TEST_F(ContainersTest, DictEquality) {
  Ref d(Py_BuildValue("{s:i}", "a", 1));
  Ref copy(PyDict_Copy(d.get()));
  EXPECT_EQ(PyObject_RichCompareBool(d.get(), copy.get(), Py_EQ), 1);
  ASSERT_EQ(PyDict_SetItemString(copy.get(), "a", Ref(PyInt_FromLong(2)).get()), 0);
  EXPECT_EQ(PyObject_RichCompareBool(d.get(), copy.get(), Py_EQ), 0);
  EXPECT_EQ(PyObject_RichCompareBool(d.get(), copy.get(), Py_NE), 1);
}

TEST_F(ContainersTest, DictMethods) {
  Ref d(Py_BuildValue("{s:i}", "a", 1));
  EXPECT_EQ(call(d.get(), "get", "(s)", "a"), "1");
  EXPECT_EQ(call(d.get(), "get", "(s)", "b"), "None");
  EXPECT_EQ(call(d.get(), "get", "(si)", "b", 0), "0");
  EXPECT_EQ(call(d.get(), "setdefault", "(si)", "b", 2), "2");
  EXPECT_EQ(call(d.get(), "setdefault", "(si)", "b", 3), "2");
  EXPECT_EQ(call(d.get(), "has_key", "(s)", "b"), "True");
  EXPECT_EQ(call(d.get(), "keys", "()"), "['a', 'b']");
  EXPECT_EQ(call(d.get(), "items", "()"), "[('a', 1), ('b', 2)]");
  EXPECT_EQ(call(d.get(), "update", "({s:i})", "c", 3), "None");
  EXPECT_EQ(call(d.get(), "update", "([(si)])", "d", 4), "None");
  EXPECT_EQ(call(d.get(), "pop", "(s)", "a"), "1");
  EXPECT_EQ(call(d.get(), "pop", "(s)", "a"), "<KeyError: 'a'>");
  EXPECT_EQ(call(d.get(), "pop", "(si)", "a", 9), "9");
  EXPECT_EQ(repr(d.get()), "{'c': 3, 'b': 2, 'd': 4}");
  EXPECT_EQ(call(d.get(), "update", "([i])", 1),
            "<TypeError: cannot convert dictionary update sequence element #0 to a sequence>");
  EXPECT_EQ(call(d.get(), "update", "([(i)])", 1),
            "<ValueError: dictionary update sequence element #0 has length 1; 2 is required>");
  EXPECT_EQ(call(d.get(), "copy", "()"), "{'c': 3, 'b': 2, 'd': 4}");
  EXPECT_EQ(call(d.get(), "clear", "()"), "None");
  EXPECT_EQ(repr(d.get()), "{}");
}

TEST_F(ContainersTest, DictConstructor) {
  PyObject* type = (PyObject*)&PyDict_Type;
  Ref none(PyTuple_New(0));
  EXPECT_EQ(repr_of(PyObject_Call(type, none.get(), nullptr)), "{}");
  Ref mapping(Py_BuildValue("({s:i})", "a", 1));
  EXPECT_EQ(repr_of(PyObject_Call(type, mapping.get(), nullptr)), "{'a': 1}");
  Ref pairs(Py_BuildValue("([(si)(si)])", "x", 1, "y", 2));
  Ref kw(Py_BuildValue("{s:i}", "z", 3));
  EXPECT_EQ(repr_of(PyObject_Call(type, pairs.get(), kw.get())), "{'y': 2, 'x': 1, 'z': 3}");
  EXPECT_EQ(repr_of(PyObject_Call(type, none.get(), kw.get())), "{'z': 3}");
}

TEST_F(ContainersTest, DictIteration) {
  Ref d(Py_BuildValue("{s:i,s:i}", "a", 1, "b", 2));
  Ref keys(PySequence_List(d.get()));
  EXPECT_EQ(repr(keys.get()), "['a', 'b']");
  EXPECT_EQ(PySequence_Contains(d.get(), Ref(PyString_FromString("b")).get()), 1);

  Ref it(PyObject_GetIter(d.get()));
  Ref first(PyIter_Next(it.get()));
  ASSERT_EQ(PyDict_SetItemString(d.get(), "c", Py_None), 0);
  EXPECT_EQ(PyIter_Next(it.get()), nullptr);
  EXPECT_EQ(take_exception(), "RuntimeError: dictionary changed size during iteration");
}

// ------------------------------------------------------------ slice and Ellipsis

TEST_F(ContainersTest, SliceObjects) {
  Ref two(PyInt_FromLong(2));
  Ref s(PySlice_New(nullptr, two.get(), nullptr));
  EXPECT_EQ(repr(s.get()), "slice(None, 2, None)");
  EXPECT_EQ(repr_of(PyObject_GetAttrString(s.get(), "stop")), "2");
  EXPECT_EQ(repr_of(PyObject_GetAttrString(s.get(), "start")), "None");
  Ref same(PySlice_New(Py_None, two.get(), Py_None));
  EXPECT_EQ(PyObject_RichCompareBool(s.get(), same.get(), Py_EQ), 1);
  EXPECT_EQ(PyObject_Hash(s.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: unhashable type");

  Ref args(Py_BuildValue("(i)", 2));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject*)&PySlice_Type, args.get(), nullptr)), "slice(None, 2, None)");
  Ref three(Py_BuildValue("(iii)", 1, 2, 3));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject*)&PySlice_Type, three.get(), nullptr)), "slice(1, 2, 3)");
  EXPECT_EQ(repr(Py_Ellipsis), "Ellipsis");
}

TEST_F(ContainersTest, SliceIndicesClamp) {
  struct Case {
    std::function<PyObject*()> make;
    Py_ssize_t length;
    std::string expected;  // start stop step slicelength
  };
  const std::vector<Case> cases = {
      {[] { return PySlice_New(nullptr, Ref(PyInt_FromLong(2)).get(), nullptr); }, 5, "0 2 1 2"},
      {[] { return PySlice_New(nullptr, nullptr, Ref(PyInt_FromLong(-1)).get()); }, 5, "4 -1 -1 5"},
      {[] { return ints_slice(-100, 100, 1); }, 5, "0 5 1 5"},
      {[] { return ints_slice(100, -100, -2); }, 5, "4 -1 -2 3"},
      {[] { return ints_slice(3, 1, 1); }, 5, "3 1 1 0"},
      {[] { return ints_slice(0, 5, 0); }, 5, "<ValueError: slice step cannot be zero>"},
      {[] { return PySlice_New(Ref(PyString_FromString("a")).get(), nullptr, nullptr); }, 5,
       "<TypeError: slice indices must be integers or None or have an __index__ method>"},
  };
  for (const Case& c : cases) {
    Ref s(c.make());
    Py_ssize_t start, stop, step, length;
    std::string got;
    if (PySlice_GetIndicesEx((PySliceObject*)s.get(), c.length, &start, &stop, &step, &length) < 0)
      got = "<" + take_exception() + ">";
    else
      got = std::to_string(start) + " " + std::to_string(stop) + " " + std::to_string(step) + " " +
            std::to_string(length);
    EXPECT_EQ(got, c.expected) << repr(s.get());
  }
  // The plain form refuses out-of-range bounds instead of clamping.
  Ref wide(ints_slice(0, 10, 1));
  Py_ssize_t start, stop, step;
  EXPECT_EQ(PySlice_GetIndices((PySliceObject*)wide.get(), 5, &start, &stop, &step), -1);
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(PySlice_GetIndices((PySliceObject*)wide.get(), 10, &start, &stop, &step), 0);
  EXPECT_EQ(stop, 10);
}

// ------------------------------------------------------------ allocation failure

TEST_F(ContainersTest, FailedAllocationsRaiseMemoryErrorAndLeakNothing) {
  const std::vector<std::pair<const char*, std::function<PyObject*()>>> operations = {
      {"tuple", [] { return int_tuple({1, 2, 3}); }},
      {"list growth",
       [] {
         PyObject* l = PyList_New(0);
         for (long i = 0; l != nullptr && i < 20; i++) {
           PyObject* v = PyInt_FromLong(i + 1000);
           if (v == nullptr || PyList_Append(l, v) < 0) Py_CLEAR(l);
           Py_XDECREF(v);
         }
         return l;
       }},
      {"dict growth",
       [] {
         PyObject* d = PyDict_New();
         for (long i = 0; d != nullptr && i < 20; i++) {
           PyObject* k = PyInt_FromLong(i + 1000);
           if (k == nullptr || PyDict_SetItem(d, k, k) < 0) Py_CLEAR(d);
           Py_XDECREF(k);
         }
         return d;
       }},
      {"repr", [] {
         Ref l(Py_BuildValue("[(is){s:i}]", 1, "a", "b", 2));
         return l ? PyObject_Repr(l.get()) : nullptr;
       }},
      {"slice", [] {
         Ref t(int_tuple({1, 2, 3, 4}));
         Ref s(ints_slice(0, 4, 2));
         return t && s ? PyObject_GetItem(t.get(), s.get()) : nullptr;
       }},
  };
  for (const auto& op : operations) {
    Py_ssize_t before = PyHost_AllocationCount();
    Py_XDECREF(op.second());
    Py_ssize_t count = PyHost_AllocationCount() - before;
    for (Py_ssize_t n = 1; n <= count; n++) {
      PyHost_FailAllocation(n);
      PyObject* result = op.second();
      PyHost_FailAllocation(0);
      if (result == nullptr)
        EXPECT_EQ(take_exception(), "MemoryError") << op.first << ", allocation " << n;
      else
        Py_DECREF(result);
    }
  }
}

// ------------------------------------------------------------ PyOS_snprintf

TEST(SnprintfTest, BoundedAndTerminated) {
  char buffer[8];
  memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(PyOS_snprintf(buffer, sizeof(buffer), "%s-%d", "version", 27), 10);
  EXPECT_STREQ(buffer, "version");
  EXPECT_EQ(PyOS_snprintf(buffer, sizeof(buffer), "%.3s", "2.7.18"), 3);
  EXPECT_STREQ(buffer, "2.7");
}

}  // namespace
