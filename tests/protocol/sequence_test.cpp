// get_slice and get_item_int.
#include <optional>

#include "display/prepared_objects.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "protocol/helpers.h"
#include "pyhost_testing.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// Checks which bounds and indexes get_slice and get_item_int hand on, using probe objects whose
// slots echo their arguments, so an expected string shows what reached the slot. One probe type
// has sequence slots and a settable length, the other has a subscript slot and no sequence slots.
// The length and its error are file-level variables that the fixture resets in SetUp, so a test
// may change them without undoing it. Most results pass through outcome, which takes over the
// returned reference and gives the value's repr or, for null, the exception's text.
std::string outcome(PyObject *result) {
  Ref owned(result);
  return owned ? repr(owned.get()) : take_exception();
}

// A sequence that reports the bounds it was sliced with and the index it was
// asked for; its length is probe_length_value, or fails with the error it is
// told.
PyObject *length_error = nullptr;
// The amount added to a negative bound or index: with 10, -2 becomes 8.
Py_ssize_t probe_length_value = 10;

// Follows the C API's convention for a failed length: -1 returned with an exception set.
Py_ssize_t probe_length(PyObject *) {
  if (length_error == nullptr) return probe_length_value;
  PyErr_SetString(length_error, "no length");
  return -1;
}
PyObject *probe_slice(PyObject *, Py_ssize_t low, Py_ssize_t high) {
  return Py_BuildValue("(snn)", "slice", low, high);
}
PyObject *probe_item(PyObject *, Py_ssize_t i) { return Py_BuildValue("(sn)", "item", i); }
// Subscript-only: returns the key itself.
PyObject *probe_subscript(PyObject *, PyObject *key) {
  // A subscript slot must return a new reference, while the key is merely lent to it.
  Py_INCREF(key);
  return key;
}

// Starting from an empty table leaves the unset slots null, so the type offers just these three
// operations.
PySequenceMethods probe_sequence = [] {
  PySequenceMethods methods = {};
  methods.sq_length = probe_length;
  methods.sq_item = probe_item;
  methods.sq_slice = probe_slice;
  return methods;
}();

PyMappingMethods probe_mapping = [] {
  PyMappingMethods methods = {};
  methods.mp_subscript = probe_subscript;
  return methods;
}();

// Keeps the table pointers as given, so the tables must live as long as the type; a null pointer
// means the type lacks that protocol.
PyTypeObject make_probe_type(const char *name, PySequenceMethods *sequence, PyMappingMethods *mapping) {
  PyTypeObject type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) name};
  type.tp_basicsize = sizeof(PyObject);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_as_sequence = sequence;
  type.tp_as_mapping = mapping;
  return type;
}

PyTypeObject sequence_type = make_probe_type("probe_sequence", &probe_sequence, nullptr);
PyTypeObject subscript_type = make_probe_type("probe_subscript", nullptr, &probe_mapping);

class SequenceTest : public ModuleStateTest {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    length_error = nullptr;
    probe_length_value = 10;
  }
  // Static objects: only their type's slots matter.
  PyObject sequence_probe = {1, &sequence_type};
  // The count of 1 stands for the fixture's own reference, so balanced references taken during a
  // test never bring it to zero.
  PyObject subscript_probe = {1, &subscript_type};
};

// An absent bound is passed to get_slice as a null pointer, which is different from a bound of 0.
struct SliceCase {
  std::optional<Py_ssize_t> start, stop;
  const char *result;
};

void PrintTo(const SliceCase &c, std::ostream *os) {
  *os << "[" << (c.start ? std::to_string(*c.start) : "") << ":" << (c.stop ? std::to_string(*c.stop) : "") << "]";
}

class SliceBoundsTest : public SequenceTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(SliceBoundsTest, NegativeBoundsAreWrappedByTheLength) {
  const SliceCase &c = GetParam();
  EXPECT_EQ(outcome(get_slice(&sequence_probe, c.start ? &*c.start : nullptr, c.stop ? &*c.stop : nullptr, nullptr)),
            c.result);
}

// With length 10, -2 becomes 8 and -1 becomes 9, while -20 and -30 are still negative after adding
// 10 and are clamped to 0. A missing start reads as 0 and a missing stop as the largest 64-bit
// Py_ssize_t. The last case shows that a stop below the start is passed on as it is.
INSTANTIATE_TEST_SUITE_P(Bounds, SliceBoundsTest,
                         ::testing::Values(SliceCase{std::nullopt, 2, "('slice', 0, 2)"},
                                           SliceCase{1, std::nullopt, "('slice', 1, 9223372036854775807)"},
                                           SliceCase{-2, std::nullopt, "('slice', 8, 9223372036854775807)"},
                                           SliceCase{std::nullopt, -1, "('slice', 0, 9)"},
                                           SliceCase{-20, -30, "('slice', 0, 0)"}, SliceCase{3, 5, "('slice', 3, 5)"},
                                           SliceCase{-2, 0, "('slice', 8, 0)"}));

TEST_F(SequenceTest, ATupleIsSlicedThroughItsOwnSlot) {
  Ref tuple(Py_BuildValue("(iii)", 480, 640, 3));
  Py_ssize_t stop = 2;
  EXPECT_EQ(outcome(get_slice(tuple.get(), nullptr, &stop, prepared().slice_to_2)), "(480, 640)");
  // The prepared slice does not match these bounds on purpose: had it been used, the result would
  // be (480, 640) again.
  Py_ssize_t start = -2;
  EXPECT_EQ(outcome(get_slice(tuple.get(), &start, nullptr, prepared().slice_to_2)), "(640, 3)");
}

TEST_F(SequenceTest, ASubscriptOnlyObjectReceivesThePreparedSlice) {
  Py_ssize_t stop = 2;
  Ref got(get_slice(&subscript_probe, nullptr, &stop, prepared().slice_to_2));
  // The probe returns its key, so comparing pointers shows that the prepared object itself arrived
  // and not an equal new slice.
  EXPECT_EQ(got.get(), prepared().slice_to_2);
  Py_ssize_t start = -1;
  // Without a prepared object a slice is built from the bounds: -1 stays unwrapped, and a missing
  // bound becomes None.
  EXPECT_EQ(outcome(get_slice(&subscript_probe, &start, &stop, nullptr)), "slice(-1, 2, None)");
  EXPECT_EQ(outcome(get_slice(&subscript_probe, nullptr, nullptr, nullptr)), "slice(None, None, None)");
}

// Every allocation of a slice's making failed in turn: MemoryError, and
// nothing made before the failure left behind.
TEST_F(SequenceTest, EachFailedAllocationOfASliceFailsCleanly) {
  Py_ssize_t start = 1000, stop = 2000;  // beyond the interpreter's cached small ints
  // A first run without failures counts the allocations, so that the loop can fail each one. The
  // count is taken before outcome runs, because making the repr allocates as well.
  Py_ssize_t before = PyHost_AllocationCount();
  PyObject *slice = get_slice(&subscript_probe, &start, &stop, nullptr);
  Py_ssize_t count = PyHost_AllocationCount() - before;
  EXPECT_EQ(outcome(slice), "slice(1000, 2000, None)");
  ASSERT_GE(count, 3) << "the two bounds and the slice";
  for (Py_ssize_t n = 1; n <= count; n++) {
    testsupport::LeakCheck leak_check;
    PyHost_FailAllocation(n);
    PyObject *result = get_slice(&subscript_probe, &start, &stop, nullptr);
    bool failed = PyHost_AllocationFailed();
    // Failing is switched off before outcome, whose own allocations must succeed.
    PyHost_FailAllocation(0);
    std::string got = outcome(result);
    EXPECT_TRUE(failed) << "allocation " << n << " of " << count << " was not made";
    EXPECT_EQ(got, "MemoryError") << "allocation " << n;
    EXPECT_TRUE(leak_check.clean()) << "allocation " << n;
  }
}

TEST_F(SequenceTest, AnObjectThatCannotBeSlicedIsUnsliceable) {
  Ref number(PyInt_FromLong(5));
  Py_ssize_t stop = 2;
  EXPECT_EQ(outcome(get_slice(number.get(), nullptr, &stop, prepared().slice_to_2)),
            "TypeError: 'int' object is unsliceable");
}

// Adding a length of 0 leaves -2 negative, so the slice bound is clamped to 0. The index -1 is not
// clamped and reaches the item slot as -1, leaving the object to judge it.
TEST_F(SequenceTest, AnEmptySequenceWrapsNegativeBoundsByZero) {
  Py_ssize_t start = -2, stop = 2, index = -1;
  probe_length_value = 0;
  EXPECT_EQ(outcome(get_slice(&sequence_probe, &start, &stop, nullptr)), "('slice', 0, 2)");
  EXPECT_EQ(outcome(get_item_int(&sequence_probe, index)), "('item', -1)");
}

// After an OverflowError from the length, the negative bound is passed on unwrapped and the error
// is cleared. A ValueError instead ends the call, but only where a negative bound or index made
// the length necessary.
TEST_F(SequenceTest, AFailingLengthIsIgnoredOnlyForOverflow) {
  Py_ssize_t start = -2, stop = 2, index = -1;
  length_error = PyExc_OverflowError;
  EXPECT_EQ(outcome(get_slice(&sequence_probe, &start, &stop, nullptr)), "('slice', -2, 2)");
  EXPECT_EQ(PyErr_Occurred(), nullptr) << "the OverflowError is left pending";
  EXPECT_EQ(outcome(get_item_int(&sequence_probe, index)), "('item', -1)");
  EXPECT_EQ(PyErr_Occurred(), nullptr) << "the OverflowError is left pending";
  length_error = PyExc_ValueError;
  // Bounds of 0 and above need no length, and the failing one is not asked.
  Py_ssize_t zero = 0;
  EXPECT_EQ(outcome(get_slice(&sequence_probe, nullptr, &stop, nullptr)), "('slice', 0, 2)");
  EXPECT_EQ(outcome(get_slice(&sequence_probe, &zero, &zero, nullptr)), "('slice', 0, 0)");
  EXPECT_EQ(outcome(get_slice(&sequence_probe, &start, &stop, nullptr)), "ValueError: no length");
  EXPECT_EQ(outcome(get_item_int(&sequence_probe, index)), "ValueError: no length");
}

// Holds a maker function instead of an object, because the parameter lists are evaluated before
// any fixture's SetUp runs.
struct ItemCase {
  PyObject *(*make)();
  Py_ssize_t index;
  const char *result;
};

void PrintTo(const ItemCase &c, std::ostream *os) { *os << "[" << c.index << "] -> " << c.result; }

class ItemTest : public SequenceTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemTest, IndexesListsTuplesSequencesAndOtherObjects) {
  Ref object(GetParam().make());
  EXPECT_EQ(outcome(get_item_int(object.get(), GetParam().index)), GetParam().result);
}

PyObject *list1() { return Py_BuildValue("[s]", "a"); }
PyObject *list2() { return Py_BuildValue("[ss]", "a", "b"); }
PyObject *tuple1() { return Py_BuildValue("(s)", "a"); }
PyObject *tuple3() { return Py_BuildValue("(sss)", "a", "b", "c"); }
PyObject *text() { return PyString_FromString("abc"); }  // a sequence with sq_item
// Has no item slot, so the index becomes an int key: 1 finds 'x', and 2 gives a KeyError, not an
// IndexError.
PyObject *dict() { return Py_BuildValue("{i:s}", 1, "x"); }

// In the list of two, -1 wraps to 1, while -3 wraps to -1 and is out of range. In the tuple of
// three, -3 wraps to 0, the first item.
INSTANTIATE_TEST_SUITE_P(Items, ItemTest,
                         ::testing::Values(ItemCase{list1, 1, "IndexError: list index out of range"},
                                           ItemCase{list2, 1, "'b'"}, ItemCase{list2, -1, "'b'"},
                                           ItemCase{list2, -3, "IndexError: list index out of range"},
                                           ItemCase{tuple1, 1, "IndexError: tuple index out of range"},
                                           ItemCase{tuple3, 1, "'b'"}, ItemCase{tuple3, -3, "'a'"},
                                           ItemCase{text, 1, "'b'"}, ItemCase{text, -1, "'c'"},
                                           ItemCase{dict, 1, "'x'"}, ItemCase{dict, 2, "KeyError: 2"}));

// Shares the parameterized fixture but must not call GetParam, since TEST_F supplies no parameter.
TEST_F(ItemTest, TupleItemsAreTakenWithoutAnIndexObject) {
  Ref tuple(Py_BuildValue("(ss)", "prog", "photo.jpg"));
  Py_ssize_t before = PyHost_AllocationCount();
  Ref item(get_item_int(tuple.get(), 1));
  EXPECT_EQ(PyHost_AllocationCount(), before);
  // The macro returns a borrowed pointer, so this compares identity: the very item is returned,
  // not a copy.
  EXPECT_EQ(item.get(), PyTuple_GET_ITEM(tuple.get(), 1));
}

TEST_F(ItemTest, ASequenceReceivesTheWrappedIndex) {
  EXPECT_EQ(outcome(get_item_int(&sequence_probe, -1)), "('item', 9)");
  EXPECT_EQ(outcome(get_item_int(&sequence_probe, 4)), "('item', 4)");
  EXPECT_EQ(outcome(get_item_int(&sequence_probe, 0)), "('item', 0)");
}

}  // namespace
