// unpack_pair and finish_iteration.
#include "support/module_fixture.h"
#include "protocol/helpers.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// Checks that unpack_pair yields exactly two values or an exception, and that finish_iteration
// tells a normal end from an error. The helper unpacked turns either result into text and, on
// failure, also checks that neither output was set. unpack_pair releases the object it is given,
// so callers pass a new reference and do not release it themselves. Tuples and lists come first,
// then an iterator whose number of values and way of ending are set by each case.
std::string unpacked(PyObject *object) {
  PyObject *first = nullptr, *second = nullptr;
  if (unpack_pair(object, &first, &second) < 0) {
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    return take_exception();
  }
  std::string text = repr(first) + ", " + repr(second);
  Py_DECREF(first);
  Py_DECREF(second);
  return text;
}

struct SequenceCase {
  PyObject *(*make)();
  const char *result;
};

void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.result; }

class UnpackSequenceTest : public ModuleStateTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(UnpackSequenceTest, TuplesAndListsUnpackByTheirSize) {
  EXPECT_EQ(unpacked(GetParam().make()), GetParam().result);
}

PyObject *tuple0() { return PyTuple_New(0); }
PyObject *tuple1() { return Py_BuildValue("(i)", 7); }
PyObject *tuple2() { return Py_BuildValue("(is)", 7, "x"); }
PyObject *tuple3() { return Py_BuildValue("(iii)", 7, 8, 9); }
PyObject *list0() { return PyList_New(0); }
PyObject *list1() { return Py_BuildValue("[i]", 7); }
PyObject *list2() { return Py_BuildValue("[is]", 7, "x"); }
PyObject *list3() { return Py_BuildValue("[iii]", 7, 8, 9); }

// The message for too few values states how many there were, with the singular for 1; the one for
// too many states the expected 2.
INSTANTIATE_TEST_SUITE_P(Sequences, UnpackSequenceTest,
                         ::testing::Values(SequenceCase{tuple0, "ValueError: need more than 0 values to unpack"},
                                           SequenceCase{tuple1, "ValueError: need more than 1 value to unpack"},
                                           SequenceCase{tuple2, "7, 'x'"},
                                           SequenceCase{tuple3, "ValueError: too many values to unpack (expected 2)"},
                                           SequenceCase{list0, "ValueError: need more than 0 values to unpack"},
                                           SequenceCase{list1, "ValueError: need more than 1 value to unpack"},
                                           SequenceCase{list2, "7, 'x'"},
                                           SequenceCase{list3, "ValueError: too many values to unpack (expected 2)"}));

// An iterator that yields `values` ints (0, 1, ...) and then ends as `ending` says.
enum Ending { END_QUIETLY, END_WITH_STOP_ITERATION, END_WITH_ERROR };

// The object header has to come first, so that a PyObject pointer can be cast to this type and
// back.
struct CountingIterator {
  PyObject_HEAD
  int values;
  Ending ending;
  // Counts the values handed out and is also the next int to yield.
  int taken;
};

PyObject *counting_next(PyObject *self) {
  CountingIterator *it = (CountingIterator *)self;
  // The increment comes after the read: the first call returns 0 and leaves taken at 1.
  if (it->taken < it->values) return PyInt_FromLong(it->taken++);
  if (it->ending == END_WITH_STOP_ITERATION) PyErr_SetNone(PyExc_StopIteration);
  if (it->ending == END_WITH_ERROR) PyErr_SetString(PyExc_KeyError, "from the iterator");
  // Null with no exception set is a plain end of iteration under the iternext protocol, so
  // END_QUIETLY needs no branch of its own.
  return nullptr;
}

// Matches PyObject_New, which allocates the iterators.
void counting_dealloc(PyObject *self) { PyObject_Del(self); }

PyTypeObject counting_iterator_type = [] {
  PyTypeObject type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "counting_iterator"};
  type.tp_basicsize = sizeof(CountingIterator);
  type.tp_dealloc = counting_dealloc;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  // Returns the iterator itself with a new reference, so asking for its iterator adds a second
  // reference that unpacking must release too.
  type.tp_iter = PyObject_SelfIter;
  type.tp_iternext = counting_next;
  return type;
}();

struct IteratorCase {
  int values;
  Ending ending;
  const char *result;
  // Three values give 3, because the surplus is noticed only by taking the third.
  int taken;  // values the unpacking took
};

void PrintTo(const IteratorCase &c, std::ostream *os) {
  *os << c.values << " values, then "
      << (c.ending == END_QUIETLY               ? "end"
          : c.ending == END_WITH_STOP_ITERATION ? "StopIteration"
                                                : "KeyError");
}

class UnpackIteratorTest : public ModuleStateTest, public ::testing::WithParamInterface<IteratorCase> {
 protected:
  static void SetUpTestSuite() {
    // The suite's setup runs before any test's SetUp, so the interpreter has to be started here
    // before the type is made ready.
    testsupport::ensure_interpreter();
    PyType_Ready(&counting_iterator_type);
  }
};

TEST_P(UnpackIteratorTest, IteratorsYieldExactlyTwoValues) {
  CountingIterator *it = PyObject_New(CountingIterator, &counting_iterator_type);
  // PyObject_New sets up just the object header, so each field must be filled in by hand.
  it->values = GetParam().values;
  it->ending = GetParam().ending;
  it->taken = 0;
  Py_INCREF(it);  // to read `taken` after unpack_pair has released its reference
  EXPECT_EQ(unpacked((PyObject *)it), GetParam().result);
  EXPECT_EQ(it->taken, GetParam().taken);
  // A count of 1 is the reference added above: unpacking released both the one passed in and the
  // one it got for iterating, also on failure.
  EXPECT_EQ(Py_REFCNT(it), 1);
  Py_DECREF(it);
}

// An iterator's own error wins over the count message, as in the case of one value followed by a
// KeyError. With two values the error comes from the request for a third, after both were taken,
// and the outputs must still stay null.
INSTANTIATE_TEST_SUITE_P(
    Iterators, UnpackIteratorTest,
    ::testing::Values(IteratorCase{2, END_QUIETLY, "0, 1", 2}, IteratorCase{2, END_WITH_STOP_ITERATION, "0, 1", 2},
                      IteratorCase{1, END_QUIETLY, "ValueError: need more than 1 value to unpack", 1},
                      IteratorCase{1, END_WITH_STOP_ITERATION, "ValueError: need more than 1 value to unpack", 1},
                      IteratorCase{0, END_WITH_STOP_ITERATION, "ValueError: need more than 0 values to unpack", 0},
                      IteratorCase{3, END_QUIETLY, "ValueError: too many values to unpack (expected 2)", 3},
                      IteratorCase{0, END_WITH_ERROR, "KeyError: 'from the iterator'", 0},
                      IteratorCase{1, END_WITH_ERROR, "KeyError: 'from the iterator'", 1},
                      IteratorCase{2, END_WITH_ERROR, "KeyError: 'from the iterator'", 2}),
    NamedByDescription());

using UnpackTest = ModuleStateTest;

TEST_F(UnpackTest, AnObjectThatCannotBeIteratedIsTheIteratorRequestsError) {
  // The unpacking releases one reference, so None needs an extra one here.
  Py_INCREF(Py_None);
  EXPECT_EQ(unpacked(Py_None), "TypeError: 'NoneType' object is not iterable");
}

TEST_F(UnpackTest, OtherIterablesGoThroughTheirIterator) {
  Ref list(Py_BuildValue("[ii]", 4, 5));
  // The list's iterator is passed, not the list, so the values come through the iterator protocol.
  EXPECT_EQ(unpacked(PyObject_GetIter(list.get())), "4, 5");
  // A dict iterates over its keys, so the pair 1: 2 counts as one value.
  EXPECT_EQ(unpacked(Py_BuildValue("{i:i}", 1, 2)), "ValueError: need more than 1 value to unpack");
}

using FinishIterationTest = ModuleStateTest;

TEST_F(FinishIterationTest, ClearsOnlyStopIterationAndItsSubclasses) {
  // With no exception pending the iteration simply ended, which counts as success.
  EXPECT_EQ(finish_iteration(), 0);
  PyErr_SetNone(PyExc_StopIteration);
  EXPECT_EQ(finish_iteration(), 0);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  // Shows that the exception is matched by class, subclasses included, and not by identity.
  Ref subclass(PyErr_NewException(const_cast<char *>("test.Stop"), PyExc_StopIteration, nullptr));
  PyErr_SetNone(subclass.get());
  EXPECT_EQ(finish_iteration(), 0);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  PyErr_SetString(PyExc_LookupError, "kept");
  // Any other exception gives -1 and stays pending for the caller to pass on.
  EXPECT_EQ(finish_iteration(), -1);
  EXPECT_EQ(take_exception(), "LookupError: kept");
}

}  // namespace
