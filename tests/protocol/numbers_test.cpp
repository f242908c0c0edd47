// equals_int_constant, is_true, to_int and scaled_to_int.
#include <cmath>

#include "state/module_state.h"
#include "support/module_fixture.h"
#include "protocol/helpers.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// The tests cover comparing an object with an integer constant, testing truth and converting to
// int, each against fixed results or against the ordinary operations done step by step. Results
// pass through this function, which takes over the reference and gives a repr or the exception
// text. Comparison cases hold functions that make their objects, so nothing is created until a
// test body runs. One static type with unusual slots shows when a helper hands over to the generic
// protocol and what it does with the answer.
std::string outcome(PyObject *result) {
  Ref owned(result);
  return owned ? repr(owned.get()) : take_exception();
}

struct EqualsCase {
  const char *description;
  // Must return a new reference, since the test's Ref releases it.
  PyObject *(*make)();
  // The table holds values such as 1L << 40, so long has to be 64 bits wide.
  long value;  // compared with a constant object of this value
  const char *result;
};

void PrintTo(const EqualsCase &c, std::ostream *os) { *os << c.description; }

class EqualsIntConstantTest : public ModuleStateTest, public ::testing::WithParamInterface<EqualsCase> {};

TEST_P(EqualsIntConstantTest, ComparesMachineValues) {
  const EqualsCase &c = GetParam();
  Ref object(c.make());
  Ref constant(PyInt_FromLong(c.value));
  // The helper gets the same number twice, as an object and as a machine value, and the two must
  // agree.
  EXPECT_EQ(outcome(equals_int_constant(object.get(), constant.get(), c.value)), c.result);
}

PyObject *int27() { return PyInt_FromLong(27); }
PyObject *int28() { return PyInt_FromLong(28); }
PyObject *int_minus27() { return PyInt_FromLong(-27); }
// In this interpreter int and long are separate types, so an equal value of either type has to be
// recognised.
PyObject *long27() { return PyLong_FromLong(27); }
PyObject *long_minus27() { return PyLong_FromLong(-27); }
PyObject *long0() { return PyLong_FromLong(0); }
// A long is stored in digits. With 30-bit digits, 2**40 is the pair 0 and 1024, 2**40+27 is 27 and
// 1024, and 2**60 needs three. Comparing only the lowest digit would therefore take 2**40+27 for
// 27.
PyObject *long_2_40() { return PyLong_FromLongLong(1LL << 40); }
PyObject *long_minus_2_40() { return PyLong_FromLongLong(-(1LL << 40)); }
PyObject *long_2_40_plus_27() { return PyLong_FromLongLong((1LL << 40) + 27); }
PyObject *long_2_60() { return PyLong_FromLongLong(1LL << 60); }
PyObject *float27() { return PyFloat_FromDouble(27.0); }
PyObject *float27_5() { return PyFloat_FromDouble(27.5); }
PyObject *float_nan() { return PyFloat_FromDouble(std::nan("")); }
PyObject *text27() { return PyString_FromString("27"); }
PyObject *none() {
  // None is shared, so a reference is added for the caller to release.
  Py_INCREF(Py_None);
  return Py_None;
}

// The long cases vary one property at a time. -27 and 27 have the same digits and differ only in
// sign; 2**40+27 and 2**40 differ only in the low digit; 2**60 and 2**40 differ in size. NaN is
// unequal to everything, and 27.5 must not be truncated before the comparison.
INSTANTIATE_TEST_SUITE_P(
    Values, EqualsIntConstantTest,
    ::testing::Values(EqualsCase{"int", int27, 27, "True"}, EqualsCase{"other int", int28, 27, "False"},
                      EqualsCase{"negated int", int_minus27, 27, "False"},
                      EqualsCase{"negative int", int_minus27, -27, "True"}, EqualsCase{"long", long27, 27, "True"},
                      EqualsCase{"negative long", long_minus27, 27, "False"},
                      EqualsCase{"negative long, negative value", long_minus27, -27, "True"},
                      EqualsCase{"long zero", long0, 0, "True"}, EqualsCase{"long zero against 27", long0, 27, "False"},
                      EqualsCase{"2**40 against 27", long_2_40, 27, "False"},
                      EqualsCase{"2**40 against 2**40", long_2_40, 1L << 40, "True"},
                      EqualsCase{"-2**40 against -2**40", long_minus_2_40, -(1L << 40), "True"},
                      EqualsCase{"-2**40 against 2**40", long_minus_2_40, 1L << 40, "False"},
                      EqualsCase{"2**40+27 against 2**40", long_2_40_plus_27, 1L << 40, "False"},
                      EqualsCase{"2**40+27 against itself", long_2_40_plus_27, (1L << 40) + 27, "True"},
                      EqualsCase{"2**60 against 2**60", long_2_60, 1L << 60, "True"},
                      EqualsCase{"2**60 against 2**40", long_2_60, 1L << 40, "False"},
                      EqualsCase{"27 against 2**40+27, which has more digits", long27, (1L << 40) + 27, "False"},
                      EqualsCase{"float", float27, 27, "True"}, EqualsCase{"other float", float27_5, 27, "False"},
                      EqualsCase{"NaN", float_nan, 27, "False"},
                      EqualsCase{"a string, through the generic comparison", text27, 27, "False"},
                      EqualsCase{"None, through the generic comparison", none, 27, "False"}),
    NamedByDescription());

// Declared ahead because the suite's setup readies it before its definition appears.
extern PyTypeObject odd_type;

class NumbersTest : public ModuleStateTest {
 protected:
  static void SetUpTestSuite() {
    testsupport::ensure_interpreter();
    PyType_Ready(&odd_type);
  }
};

TEST_F(NumbersTest, TheConstantItselfIsEqual) {
  EXPECT_EQ(outcome(equals_int_constant(constants().int_27, constants().int_27, 27)), "True");
}

// A type whose comparison returns a chosen object, and whose truth fails.
PyObject *compare_result(PyObject *, PyObject *, int) { return PyString_FromString("from richcompare"); }
// Returning -1 with an exception set is how nb_nonzero reports failure.
int failing_nonzero(PyObject *) {
  PyErr_SetString(PyExc_ValueError, "no truth");
  return -1;
}

PyNumberMethods failing_number = [] {
  PyNumberMethods methods = {};
  methods.nb_nonzero = failing_nonzero;
  return methods;
}();

PyTypeObject odd_type = [] {
  PyTypeObject type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "odd"};
  type.tp_basicsize = sizeof(PyObject);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_richcompare = compare_result;
  type.tp_as_number = &failing_number;
  return type;
}();

TEST_F(NumbersTest, OtherTypesGetTheResultOfRichCompareUnchanged) {
  PyObject odd = {1, &odd_type};
  // A comparison may return any object. A helper that reduced the answer to a bool would give
  // 'True' here, as a non-empty string is true.
  EXPECT_EQ(outcome(equals_int_constant(&odd, constants().int_27, 27)), "'from richcompare'");
}

TEST_F(NumbersTest, IsTrueTestsTheSingletonsByIdentityAndAsksOthers) {
  Ref empty_list(PyList_New(0));
  Ref full_list(Py_BuildValue("[i]", 0));
  Ref zero(PyInt_FromLong(0));
  PyObject odd = {1, &odd_type};
  struct Case {
    PyObject *object;
    int result;
  };
  // The list [0] is true because its length counts, not its element, while the int 0 is false.
  for (const Case &c : {Case{Py_True, 1}, Case{Py_False, 0}, Case{Py_None, 0}, Case{empty_list.get(), 0},
                        Case{full_list.get(), 1}, Case{zero.get(), 0}})
    EXPECT_EQ(is_true(c.object), c.result) << repr(c.object);
  // Failure is a third outcome beside 0 and 1. Since -1 is non-zero, a caller has to test for it
  // before using the result as a condition.
  EXPECT_EQ(is_true(&odd), -1);
  EXPECT_EQ(take_exception(), "ValueError: no truth");
}

TEST_F(NumbersTest, ToIntTruncatesAndPassesAnExactIntThrough) {
  Ref real(PyFloat_FromDouble(7.2));
  Ref truncated(to_int(real.get()));
  ASSERT_TRUE(truncated) << take_exception();
  // PyInt_AS_LONG reads the value without checking the type, so the type is checked first.
  EXPECT_TRUE(PyInt_CheckExact(truncated.get()));
  EXPECT_EQ(PyInt_AS_LONG(truncated.get()), 7);

  // 512 lies outside the interpreter's cache of small ints, so the same pointer can't come from a
  // fresh conversion.
  Ref exact(PyInt_FromLong(512));
  Ref same(to_int(exact.get()));
  EXPECT_EQ(same.get(), exact.get());

  // Truncation goes towards zero: -2.9 gives -2, where rounding down would give -3.
  Ref negative(PyFloat_FromDouble(-2.9));
  EXPECT_EQ(outcome(to_int(negative.get())), "-2");
  EXPECT_EQ(outcome(to_int(Py_None)), "TypeError: int() argument must be a string or a number, not 'NoneType'");
}

// The same value or error as int() of the product, the product's own error
// (a long too large for a float, None) included.
TEST_F(NumbersTest, ScaledToIntIsIntOfTheProduct) {
  Ref factor(PyFloat_FromDouble(0.8));
  Ref one(PyLong_FromLong(1));
  Ref shift(PyInt_FromLong(1100));
  // Times 0.8, the first four give 512, -5.6, 384.8 and 384.4, hence 512, -5, 384 and 384 as ints.
  // The last is 2**1100, beyond the largest float, so the multiplication itself fails.
  Ref operands[] = {Ref(PyInt_FromLong(640)), Ref(PyInt_FromLong(-7)), Ref(PyLong_FromLong(481)),
                    Ref(PyFloat_FromDouble(480.5)), Ref(PyNumber_Lshift(one.get(), shift.get()))};
  for (const Ref &operand : operands) {
    ASSERT_TRUE(operand);
    Ref product(PyNumber_Multiply(operand.get(), factor.get()));
    // If the product fails, its error is taken here, so it isn't still pending when the helper
    // runs.
    std::string expected = product ? outcome(to_int(product.get())) : take_exception();
    EXPECT_EQ(outcome(scaled_to_int(operand.get(), factor.get())), expected) << repr(operand.get());
  }
  // The message names the multiplication, so the error must come from that step and not from the
  // conversion to int.
  EXPECT_EQ(outcome(scaled_to_int(Py_None, factor.get())),
            "TypeError: unsupported operand type(s) for *: 'NoneType' and 'float'");
}

}  // namespace
