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
PyObject *int_tuple(std::vector<long> values) {
  PyObject *t = PyTuple_New((Py_ssize_t)values.size());
  for (size_t i = 0; t != nullptr && i < values.size(); i++) {
    PyObject *v = PyInt_FromLong(values[i]);
    if (v == nullptr) {
      // Dropping the tuple also releases the items already stored, and the t != nullptr test then
      // ends the loop. Slots not yet filled are NULL, which the tuple's deallocation accepts.
      Py_CLEAR(t);
    } else {
      // The macro takes over v and checks nothing, which suits a new tuple whose slots are still
      // empty.
      PyTuple_SET_ITEM(t, i, v);
    }
  }
  return t;
}

PyObject *int_list(std::vector<long> values) {
  PyObject *l = PyList_New((Py_ssize_t)values.size());
  for (size_t i = 0; l != nullptr && i < values.size(); i++) {
    PyObject *v = PyInt_FromLong(values[i]);
    if (v == nullptr) {
      Py_CLEAR(l);
    } else {
      PyList_SET_ITEM(l, i, v);
    }
  }
  return l;
}

// repr of a new reference, which it releases; the exception text in <> on NULL.
std::string repr_of(PyObject *o) {
  if (o == nullptr) return "<" + take_exception() + ">";
  Ref owner(o);
  return repr(o);
}

PyObject *ints_slice(long start, long stop, long step) {
  Ref a(PyInt_FromLong(start)), b(PyInt_FromLong(stop)), c(PyInt_FromLong(step));
  // The slice holds its own references, so a, b and c can release theirs on return. If any int
  // could not be made the result is null with the exception pending. Start 0, stop 4, step 2
  // selects items 0 and 2 of a four-item tuple.
  return a && b && c ? PySlice_New(a.get(), b.get(), c.get()) : nullptr;
}

class ContainersTest : public InterpreterTest {};

// Indexing, slicing, slice assignment, the methods, sorting, the constructors
// and PySlice_GetIndicesEx are compared with the real interpreter's by
// tests/host/compare/containers.cpp.

// ------------------------------------------------------------ tuple

TEST_F(ContainersTest, EmptyTupleIsShared) {
  Ref a(PyTuple_New(0)), b(PyTuple_New(0));
  EXPECT_EQ(a.get(), b.get());
  // The temporary list lives until the end of the full expression, so it is still valid during the
  // call.
  Ref c(PySequence_Tuple(Ref(PyList_New(0)).get()));
  EXPECT_EQ(c.get(), a.get());
}

TEST_F(ContainersTest, TupleSetItemStealsEvenOnFailure) {
  Ref t(PyTuple_New(1));
  PyObject *item = PyString_FromString("stolen");
  Py_INCREF(item);  // our own reference, to watch the count
  // Index 1 is out of range for a one-item tuple. The string had a count of 2, its first reference
  // and the one added above; the failed call still uses up one, which leaves the 1 checked below.
  EXPECT_EQ(PyTuple_SetItem(t.get(), 1, item), -1);
  EXPECT_EQ(take_exception(), "IndexError: tuple assignment index out of range");
  EXPECT_EQ(Py_REFCNT(item), 1);
  // The count is 1 again, so another is added for the tuple to take. Our own is released at the
  // end, and the tuple releases the other.
  Py_INCREF(item);
  ASSERT_EQ(PyTuple_SetItem(t.get(), 0, item), 0);
  EXPECT_EQ(PyTuple_GET_ITEM(t.get(), 0), item);
  Py_DECREF(item);
}

TEST_F(ContainersTest, SequenceComparison) {
  struct Case {
    std::vector<long> a, b;
    int op;
    bool expected;
  };
  // The first unequal pair decides, whatever the lengths: {2} is greater than {1, 9}. If there is
  // none, the shorter sequence is smaller, so {1} is less than {1, 2}. Each row is checked as
  // tuples and as lists.
  const Case cases[] = {
      {{1, 2}, {1, 2}, Py_EQ, true}, {{1, 2}, {1, 3}, Py_LT, true}, {{1}, {1, 2}, Py_LT, true},
      {{1, 2}, {1}, Py_GE, true},    {{2}, {1, 9}, Py_GT, true},    {{1, 2}, {1, 2}, Py_NE, false},
      {{}, {}, Py_LE, true},         {{3}, {1, 2}, Py_LT, false},
  };
  for (const Case &c : cases) {
    Ref ta(int_tuple(c.a)), tb(int_tuple(c.b)), la(int_list(c.a)), lb(int_list(c.b));
    EXPECT_EQ(PyObject_RichCompareBool(ta.get(), tb.get(), c.op), c.expected)
        << repr(ta.get()) << c.op << repr(tb.get());
    EXPECT_EQ(PyObject_RichCompareBool(la.get(), lb.get(), c.op), c.expected)
        << repr(la.get()) << c.op << repr(lb.get());
  }
}

TEST_F(ContainersTest, TupleConstructionAndResize) {
  Ref list(int_list({1, 2, 3}));
  // The list is wrapped as the single argument of the call; passed as args itself it would not be
  // a tuple.
  Ref args(PyTuple_Pack(1, list.get()));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject *)&PyTuple_Type, args.get(), nullptr)), "(1, 2, 3)");
  Ref bad(Py_BuildValue("(i)", 5));
  EXPECT_EQ(repr_of(PyObject_Call((PyObject *)&PyTuple_Type, bad.get(), nullptr)),
            "<TypeError: 'int' object is not iterable>");

  PyObject *t = int_tuple({1, 2, 3});
  // Resizing needs a tuple nobody else refers to, and takes the address of t because the object
  // may move. The added slots are NULL and must be filled before the tuple is used as a whole.
  ASSERT_EQ(_PyTuple_Resize(&t, 5), 0);
  EXPECT_EQ(PyTuple_GET_ITEM(t, 4), nullptr);
  PyTuple_SET_ITEM(t, 3, PyInt_FromLong(4));
  PyTuple_SET_ITEM(t, 4, PyInt_FromLong(5));
  // Shrinking releases the items cut off, here 3, 4 and 5. repr_of then releases the tuple itself.
  ASSERT_EQ(_PyTuple_Resize(&t, 2), 0);
  EXPECT_EQ(repr_of(t), "(1, 2)");

  // The shared empty tuple grows into a new one.
  PyObject *e = PyTuple_New(0);
  ASSERT_EQ(_PyTuple_Resize(&e, 1), 0);
  PyTuple_SET_ITEM(e, 0, PyInt_FromLong(9));
  EXPECT_EQ(repr_of(e), "(9,)");
}

TEST_F(ContainersTest, TupleConcatRepeatContains) {
  Ref a(int_tuple({1})), b(int_tuple({2, 3}));
  EXPECT_EQ(repr_of(PySequence_Concat(a.get(), b.get())), "(1, 2, 3)");
  EXPECT_EQ(repr_of(PySequence_Repeat(b.get(), 2)), "(2, 3, 2, 3)");
  Ref l(PyList_New(0));
  // Concatenation does not convert the other sequence, so even an empty list is refused.
  EXPECT_EQ(repr_of(PySequence_Concat(a.get(), l.get())),
            "<TypeError: can only concatenate tuple (not \"list\") to tuple>");
  Ref three(PyInt_FromLong(3)), four(PyInt_FromLong(4));
  EXPECT_EQ(PySequence_Contains(b.get(), three.get()), 1);
  EXPECT_EQ(PySequence_Contains(b.get(), four.get()), 0);
}

// ------------------------------------------------------------ list

TEST_F(ContainersTest, ListGrowsAndShrinks) {
  Ref l(PyList_New(0));
  // PyList_Append takes a reference of its own and the temporary Ref releases the first one, so
  // the list ends up as the owner.
  for (long i = 0; i < 1000; i++) ASSERT_EQ(PyList_Append(l.get(), Ref(PyInt_FromLong(i)).get()), 0);
  ASSERT_EQ(PyList_Insert(l.get(), -1, Py_None), 0);  // before the last item
  // An index far below the start is clamped to 0. None went in at 999, before the last of 1000
  // items, and this insertion moves it to 1000.
  ASSERT_EQ(PyList_Insert(l.get(), -5000, Py_True), 0);
  EXPECT_EQ(PyList_GET_SIZE(l.get()), 1002);
  EXPECT_EQ(PyList_GET_ITEM(l.get(), 0), Py_True);
  EXPECT_EQ(PyList_GET_ITEM(l.get(), 1000), Py_None);
  // A null value deletes the slice, and the end is clamped to the length, so items 3 to 1001 go.
  ASSERT_EQ(PyList_SetSlice(l.get(), 3, PY_SSIZE_T_MAX, nullptr), 0);
  EXPECT_EQ(repr(l.get()), "[True, 0, 1]");
}

// ------------------------------------------------------------ dict

TEST_F(ContainersTest, DictSurvivesManyInsertionsAndDeletions) {
  Ref d(PyDict_New());
  for (long i = 0; i < 2000; i++) {
    Ref k(PyInt_FromLong(i));
    ASSERT_EQ(PyDict_SetItem(d.get(), k.get(), k.get()), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(PyDict_DelItem(d.get(), k.get()), 0);
    }
  }
  // The numbers 0 to 1999 include 667 multiples of 3, from 0 to 1998, each deleted right after it
  // went in: 2000 - 667 = 1333.
  EXPECT_EQ(PyDict_Size(d.get()), 1333);
  for (long i = 0; i < 2000; i++) {
    Ref k(PyInt_FromLong(i));
    EXPECT_EQ(PyDict_GetItem(d.get(), k.get()) != nullptr, i % 3 != 0) << i;
  }
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  long previous = -1;
  // The remaining keys must come out in strictly rising order, which also shows that none comes
  // twice. key and value are borrowed, and the dictionary is not changed during the walk.
  while (PyDict_Next(d.get(), &pos, &key, &value)) {
    EXPECT_GT(PyInt_AS_LONG(key), previous);
    previous = PyInt_AS_LONG(key);
  }
}

TEST_F(ContainersTest, GetItemNeverRaises) {
  Ref d(Py_BuildValue("{s:i}", "a", 1));
  Ref unhashable(PyList_New(0));
  // A list cannot be hashed; PyDict_GetItem drops that TypeError and answers as if the key were
  // absent.
  EXPECT_EQ(PyDict_GetItem(d.get(), unhashable.get()), nullptr);
  EXPECT_FALSE(PyErr_Occurred());

  // A pending exception survives the lookup, found or not.
  PyErr_SetString(PyExc_ValueError, "pending");
  EXPECT_EQ(PyDict_GetItem(d.get(), unhashable.get()), nullptr);
  EXPECT_NE(PyDict_GetItemString(d.get(), "a"), nullptr);
  EXPECT_EQ(take_exception(), "ValueError: pending");

  Ref not_a_dict(PyList_New(0));
  // An object that is no dictionary also gives null without an exception.
  EXPECT_EQ(PyDict_GetItem(not_a_dict.get(), unhashable.get()), nullptr);
  EXPECT_FALSE(PyErr_Occurred());
}

// Keys of one hash whose equality test fails: only identity finds them.
PyObject *badkey_richcompare(PyObject *, PyObject *, int) {
  PyErr_SetString(PyExc_RuntimeError, "comparison failed");
  return nullptr;
}
// One hash for every instance makes the keys collide, so a lookup with another key cannot be
// settled by hash alone and has to call the comparison.
long badkey_hash(PyObject *) { return 42; }
// Pairs with PyObject_New in make(). The object has no fields beyond its header, so nothing else
// needs releasing.
void badkey_dealloc(PyObject *self) { PyObject_Free(self); }

PyTypeObject BadKey_Type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "badkey", sizeof(PyObject)};

class BadKeyTest : public InterpreterTest {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    // SetUp runs before every test but the type is shared by the whole process, so it is readied
    // once. Assigning tp_flags again would also wipe the ready flag. The interpreter has to be
    // running first, hence the call above.
    if (!(BadKey_Type.tp_flags & Py_TPFLAGS_READY)) {
      BadKey_Type.tp_dealloc = badkey_dealloc;
      BadKey_Type.tp_hash = badkey_hash;
      BadKey_Type.tp_richcompare = badkey_richcompare;
      BadKey_Type.tp_flags = Py_TPFLAGS_DEFAULT;
      ASSERT_EQ(PyType_Ready(&BadKey_Type), 0);
    }
    InterpreterTest::SetUp();
  }
  static PyObject *make() { return PyObject_New(PyObject, &BadKey_Type); }
};

TEST_F(BadKeyTest, IdenticalKeysMatchWithoutComparing) {
  Ref d(PyDict_New());
  // Both stay alive throughout, so they are two distinct objects with different addresses.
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
  // Storing needs the same lookup as reading: the key cannot be placed until it is known whether
  // it equals the one already there.
  EXPECT_EQ(PyDict_SetItem(d.get(), other.get(), Py_False), -1);
  EXPECT_EQ(take_exception(), "RuntimeError: comparison failed");
}

TEST_F(BadKeyTest, SortPropagatesAFailedComparison) {
  Ref a(make()), b(make()), c(make());
  Ref l(PyList_New(0));
  // The list adds one reference to each key beside the one its Ref holds, which is the count of 2
  // checked at the end.
  for (PyObject *k : {a.get(), b.get(), c.get()}) ASSERT_EQ(PyList_Append(l.get(), k), 0);
  EXPECT_EQ(PyList_Sort(l.get()), -1);
  EXPECT_EQ(take_exception(), "RuntimeError: comparison failed");
  // Every item is still there, once.
  ASSERT_EQ(PyList_GET_SIZE(l.get()), 3);
  for (PyObject *k : {a.get(), b.get(), c.get()}) EXPECT_EQ(Py_REFCNT(k), 2);
}

TEST_F(ContainersTest, DictEquality) {
  Ref d(Py_BuildValue("{s:i}", "a", 1));
  // The copy has its own table, so replacing its "a" below leaves d at 1 and makes the two
  // unequal.
  Ref copy(PyDict_Copy(d.get()));
  EXPECT_EQ(PyObject_RichCompareBool(d.get(), copy.get(), Py_EQ), 1);
  ASSERT_EQ(PyDict_SetItemString(copy.get(), "a", Ref(PyInt_FromLong(2)).get()), 0);
  EXPECT_EQ(PyObject_RichCompareBool(d.get(), copy.get(), Py_EQ), 0);
  EXPECT_EQ(PyObject_RichCompareBool(d.get(), copy.get(), Py_NE), 1);
}

// ------------------------------------------------------------ slice and Ellipsis

// ------------------------------------------------------------ allocation failure

TEST_F(ContainersTest, FailedAllocationsRaiseMemoryErrorAndLeakNothing) {
  // Each operation returns a new reference, or null with an exception set, and can be run again
  // and again from the start.
  const std::vector<std::pair<const char *, std::function<PyObject *()>>> operations = {
      {"tuple",
       [] {
         return int_tuple({1, 2, 3});
       }},
      {"list growth",
       [] {
         PyObject *l = PyList_New(0);
         for (long i = 0; l != nullptr && i < 20; i++) {
           // CPython keeps the ints from -5 to 256 ready made; from 1000 up each one needs an
           // object of its own.
           PyObject *v = PyInt_FromLong(i + 1000);
           // Clearing l ends the loop with null as the result. v is released either way, because
           // the list took its own reference if the append succeeded.
           if (v == nullptr || PyList_Append(l, v) < 0) Py_CLEAR(l);
           Py_XDECREF(v);
         }
         return l;
       }},
      {"dict growth",
       [] {
         PyObject *d = PyDict_New();
         for (long i = 0; d != nullptr && i < 20; i++) {
           PyObject *k = PyInt_FromLong(i + 1000);
           // The same object serves as key and value. The dictionary takes its own references, so
           // k is released below.
           if (k == nullptr || PyDict_SetItem(d, k, k) < 0) Py_CLEAR(d);
           Py_XDECREF(k);
         }
         return d;
       }},
      {"repr",
       [] {
         // Builds [(1, 'a'), {'b': 2}], so that repr goes through a list, a tuple and a
         // dictionary.
         Ref l(Py_BuildValue("[(is){s:i}]", 1, "a", "b", 2));
         return l ? PyObject_Repr(l.get()) : nullptr;
       }},
      {"slice",
       [] {
         Ref t(int_tuple({1, 2, 3, 4}));
         Ref s(ints_slice(0, 4, 2));
         return t && s ? PyObject_GetItem(t.get(), s.get()) : nullptr;
       }},
  };
  for (const auto &op : operations) {
    // A first run without failures measures how many allocations the operation makes. The loop
    // below then repeats it, failing the first, the second and so on: a count of 5 means five more
    // runs.
    Py_ssize_t before = PyHost_AllocationCount();
    Py_XDECREF(op.second());
    Py_ssize_t count = PyHost_AllocationCount() - before;
    for (Py_ssize_t n = 1; n <= count; n++) {
      PyHost_FailAllocation(n);
      PyObject *result = op.second();
      // Failing is switched off before the result is examined, so that reading the exception can
      // allocate normally.
      PyHost_FailAllocation(0);
      // Success is accepted too, as an operation may get by without the allocation that failed. If
      // it does fail, the error must be a MemoryError.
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
  // Filling the buffer with 'x' makes a missing terminator show up in the comparison.
  memset(buffer, 'x', sizeof(buffer));
  // "version-27" has 10 characters, and that full length is returned although 8 bytes hold only 7
  // of them and the terminator, leaving "version".
  EXPECT_EQ(PyOS_snprintf(buffer, sizeof(buffer), "%s-%d", "version", 27), 10);
  EXPECT_STREQ(buffer, "version");
  EXPECT_EQ(PyOS_snprintf(buffer, sizeof(buffer), "%.3s", "2.7.18"), 3);
  EXPECT_STREQ(buffer, "2.7");
}

}  // namespace
