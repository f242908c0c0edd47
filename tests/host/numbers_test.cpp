// int, long, float and bool: arithmetic with overflow into long, exact
// comparisons and agreeing hashes across the three types, conversions to C
// values, text in both directions, and the constructors.

#include "support/interpreter.h"

#include "longintrepr.h"

#include <math.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::str;
using testsupport::take_exception;

// 10**400: too large for a double.
const std::string kHuge = "1" + std::string(400, '0') + "L";

// A number from its repr: "12L" is a long, anything with '.', 'e', "inf" or
// "nan" a float, the rest an int (or a long when it does not fit).
PyObject *number(const std::string &text) {
  std::string t = text;
  if (!t.empty() && t.back() == 'L') return PyLong_FromString(&t[0], nullptr, 10);
  if (t.find_first_of(".en") != std::string::npos) {
    PyObject *s = PyString_FromString(t.c_str());
    if (s == nullptr) return nullptr;
    PyObject *f = PyFloat_FromString(s, nullptr);
    Py_DECREF(s);
    return f;
  }
  return PyInt_FromString(&t[0], nullptr, 10);
}

// 2.7's binary dispatch over the number slots: the left operand's slot,
// then the right operand's when its type differs.
PyObject *binary(PyObject *a, PyObject *b, binaryfunc PyNumberMethods::*slot) {
  PyNumberMethods *na = Py_TYPE(a)->tp_as_number;
  PyNumberMethods *nb = Py_TYPE(b)->tp_as_number;
  binaryfunc fa = na != nullptr ? na->*slot : nullptr;
  binaryfunc fb = nb != nullptr && Py_TYPE(b) != Py_TYPE(a) ? nb->*slot : nullptr;
  if (fb == fa) fb = nullptr;
  for (binaryfunc f : {fa, fb}) {
    if (f == nullptr) continue;
    PyObject *r = f(a, b);
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

// The arithmetic itself (int overflowing into long, longs of any size, floats
// with any operand, the errors, the unary slots) is compared with the real
// interpreter's by tests/host/compare/numbers.cpp.

TEST_F(InterpreterTest, NbIntOfAnExactIntOrHugeLongIsTheObjectItself) {
  Ref i(PyInt_FromLong(7)), l(number("1267650600228229401496703217721L"));
  Ref ri(PyInt_Type.tp_as_number->nb_int(i.get())), rl(PyLong_Type.tp_as_number->nb_int(l.get()));
  EXPECT_EQ(ri.get(), i.get());
  EXPECT_EQ(rl.get(), l.get());
  Ref f(PyFloat_FromDouble(7.9));
  Ref fi(PyFloat_Type.tp_as_number->nb_int(f.get()));
  EXPECT_TRUE(PyInt_CheckExact(fi.get()));
}

// nb_coerce(&v, &w) turns w into v's type where v's type can hold it, with
// new references to both in place.
TEST_F(InterpreterTest, CoercionWidensTowardsTheFirstOperandsType) {
  struct Case {
    const char *v;
    const char *w;
    int status;
    const char *coerced;  // repr of the new w
  } cases[] = {
      {"1", "2", 0, "2"},   {"1", "2L", 1, ""},     {"1", "2.5", 1, ""},     {"1L", "2", 0, "2L"},
      {"1L", "2.5", 1, ""}, {"1.5", "2", 0, "2.0"}, {"1.5", "2L", 0, "2.0"}, {"1.5", "0.5", 0, "0.5"},
  };
  for (const Case &c : cases) {
    Ref v(number(c.v)), w(number(c.w));
    PyObject *pv = v.get(), *pw = w.get();
    int status = Py_TYPE(pv)->tp_as_number->nb_coerce(&pv, &pw);
    EXPECT_EQ(status, c.status) << c.v << ", " << c.w;
    if (status != 0) continue;
    EXPECT_EQ(pv, v.get());
    EXPECT_EQ(repr(pw), c.coerced) << c.v << ", " << c.w;
    Py_DECREF(pv);
    Py_DECREF(pw);
  }
  Ref p(PyFloat_FromDouble(1.5)), huge(number(kHuge));
  PyObject *pv = p.get(), *pw = huge.get();
  EXPECT_EQ(PyFloat_Type.tp_as_number->nb_coerce(&pv, &pw), -1);
  EXPECT_EQ(take_exception(), "OverflowError: long int too large to convert to float");
}

// ---- Construction and conversion of longs ------------------------------

// Digits least significant first, size signed.
std::vector<long> layout(PyObject *v) {
  std::vector<long> out{(long)Py_SIZE(v)};
  for (Py_ssize_t i = 0; i < (Py_SIZE(v) < 0 ? -Py_SIZE(v) : Py_SIZE(v)); i++)
    out.push_back(((PyLongObject *)v)->ob_digit[i]);
  return out;
}

TEST_F(InterpreterTest, LongsAreNormalisedWithTheSignInTheSize) {
  Ref zero(PyLong_FromLong(0)), big(PyLong_FromLong(1L << 30)), neg(PyLong_FromLongLong(-(1LL << 60) - 5));
  EXPECT_EQ(layout(zero.get()), (std::vector<long>{0}));
  EXPECT_EQ(layout(big.get()), (std::vector<long>{2, 0, 1}));
  EXPECT_EQ(layout(neg.get()), (std::vector<long>{-3, 5, 0, 1}));
  Ref diff(PyLong_Type.tp_as_number->nb_subtract(big.get(), big.get()));
  EXPECT_EQ(layout(diff.get()), (std::vector<long>{0}));
  Ref parsed(PyLong_FromString((char *)"000000000000000000000000000001", nullptr, 10));
  EXPECT_EQ(layout(parsed.get()), (std::vector<long>{1, 1}));
}

TEST_F(InterpreterTest, LongRoundTripsThroughCValues) {
  Ref max(PyLong_FromLong(LONG_MAX)), min(PyLong_FromLong(LONG_MIN));
  EXPECT_EQ(repr(max.get()), "9223372036854775807L");
  EXPECT_EQ(repr(min.get()), "-9223372036854775808L");
  EXPECT_EQ(PyLong_AsLong(max.get()), LONG_MAX);
  EXPECT_EQ(PyLong_AsLong(min.get()), LONG_MIN);
  EXPECT_EQ(PyLong_AsSsize_t(min.get()), PY_SSIZE_T_MIN);
  EXPECT_EQ(PyLong_AsLongLong(max.get()), LLONG_MAX);

  Ref umax(PyLong_FromUnsignedLong(ULONG_MAX)), ullmax(PyLong_FromUnsignedLongLong(ULLONG_MAX));
  EXPECT_EQ(repr(umax.get()), "18446744073709551615L");
  EXPECT_EQ(PyLong_AsUnsignedLong(umax.get()), ULONG_MAX);
  EXPECT_EQ(PyLong_AsUnsignedLongLong(ullmax.get()), ULLONG_MAX);
  EXPECT_EQ(PyLong_AsSize_t(umax.get()), SIZE_MAX);
  Ref sz(PyLong_FromSize_t(SIZE_MAX)), ssz(PyLong_FromSsize_t(-5));
  EXPECT_EQ(repr(sz.get()), "18446744073709551615L");
  EXPECT_EQ(repr(ssz.get()), "-5L");

  Ref p40(number("1099511627776L")), p100(number("1267650600228229401496703205376L"));
  EXPECT_EQ(PyLong_AsLong(p40.get()), 1L << 40);
  EXPECT_EQ(PyLong_AsDouble(p40.get()), 1099511627776.0);
  EXPECT_EQ(PyLong_AsDouble(p100.get()), ldexp(1.0, 100));

  int overflow = 0;
  EXPECT_EQ(PyLong_AsLongAndOverflow(p100.get(), &overflow), -1);
  EXPECT_EQ(overflow, 1);
  Ref neg100(PyLong_Type.tp_as_number->nb_negative(p100.get()));
  EXPECT_EQ(PyLong_AsLongAndOverflow(neg100.get(), &overflow), -1);
  EXPECT_EQ(overflow, -1);
  EXPECT_FALSE(PyErr_Occurred());

  Ref mask(number("18446744073709551621L"));  // 2**64 + 5
  Ref minus_one(PyLong_FromLong(-1));
  EXPECT_EQ(PyLong_AsUnsignedLongMask(mask.get()), 5UL);
  EXPECT_EQ(PyLong_AsUnsignedLongMask(minus_one.get()), ULONG_MAX);
  EXPECT_EQ(PyInt_AsUnsignedLongMask(minus_one.get()), ULONG_MAX);
}

TEST_F(InterpreterTest, LongToDoubleRoundsToNearestEven) {
  struct Case {
    const char *value;
    double expected;
  } cases[] = {
      {"9007199254740993L", 9007199254740992.0},    // 2**53 + 1: tie, to even
      {"9007199254740995L", 9007199254740996.0},    // 2**53 + 3: tie, to even
      {"18014398509481987L", 18014398509481988.0},  // 2**54 + 3: above the tie
      {"-36028797018963971L", -36028797018963968.0}, {"1267650600228229401496703205377L", ldexp(1.0, 100)},
  };
  for (const Case &c : cases) {
    Ref v(number(c.value));
    EXPECT_EQ(PyLong_AsDouble(v.get()), c.expected) << c.value;
  }
}

TEST_F(InterpreterTest, LongFromDoubleIsExact) {
  struct Case {
    double value;
    const char *expected;
  } cases[] = {{1099511627776.0, "1099511627776L"},
               {1e20, "100000000000000000000L"},
               {-2.5, "-2L"},
               {0.5, "0L"},
               {-0.0, "0L"},
               {ldexp(1.0, 100), "1267650600228229401496703205376L"},
               {ldexp(1.0, 1023),
                "8988465674311579538646525953945123668089884894711532863671504057886633790275048156635423866120376801"
                "0560056939935696678829394884407208311246423715319737062188883946712432742638151109800623047059726541"
                "4760425028844190753411712314407369565552704136185816752553422931491199736229692398581524176781648121"
                "12068608L"}};
  for (const Case &c : cases) {
    Ref v(PyLong_FromDouble(c.value));
    EXPECT_EQ(repr(v.get()), c.expected) << c.value;
  }
  Ref inf(PyLong_FromDouble(HUGE_VAL));
  EXPECT_EQ(take_exception(), "OverflowError: cannot convert float infinity to integer");
  Ref nan(PyLong_FromDouble(NAN));
  EXPECT_EQ(take_exception(), "ValueError: cannot convert float NaN to integer");
}

TEST_F(InterpreterTest, CConversionsAcceptOtherNumbersThroughTheirSlots) {
  Ref f(PyFloat_FromDouble(7.9)), i(PyInt_FromLong(3)), l(number("12L"));
  EXPECT_EQ(PyInt_AsLong(f.get()), 7);
  EXPECT_EQ(PyInt_AsSsize_t(l.get()), 12);
  EXPECT_EQ(PyLong_AsLong(f.get()), 7);
  EXPECT_EQ(PyFloat_AsDouble(i.get()), 3.0);
  EXPECT_EQ(PyFloat_AsDouble(l.get()), 12.0);
  EXPECT_EQ(PyInt_GetMax(), LONG_MAX);
  Ref from_size(PyInt_FromSize_t(SIZE_MAX)), from_small(PyInt_FromSize_t(5)), from_ssize(PyInt_FromSsize_t(-5));
  EXPECT_EQ(repr(from_size.get()), "18446744073709551615L");
  EXPECT_EQ(repr(from_small.get()), "5");
  EXPECT_EQ(repr(from_ssize.get()), "-5");
}

// ---- Comparison and hashing across int, long and float -----------------

// Comparisons across int, long and float, exact at every magnitude, are
// compared with the real interpreter's by tests/host/compare/ordering.cpp.

TEST_F(InterpreterTest, ThreeWayCompareOfIntsAndLongs) {
  Ref one(PyInt_FromLong(1)), big(number("1267650600228229401496703217721L")), small(number("-5L"));
  EXPECT_EQ(PyInt_Type.tp_compare(one.get(), big.get()), -1);
  EXPECT_EQ(PyLong_Type.tp_compare(big.get(), small.get()), 1);
  EXPECT_EQ(PyLong_Type.tp_compare(small.get(), small.get()), 0);
}

long hash_of(PyObject *v) { return Py_TYPE(v)->tp_hash(v); }

TEST_F(InterpreterTest, EqualNumbersHashAlike) {
  const std::vector<std::vector<const char *>> groups = {
      {"5", "5L", "5.0"},
      {"-1", "-1L", "-1.0"},
      {"0", "0L", "0.0", "-0.0"},
      {"9223372036854775807", "9223372036854775807L"},
      {"9223372036854775808L", "9223372036854775808.0"},
      {"-9223372036854775808", "-9223372036854775808L", "-9223372036854775808.0"},
      {"1267650600228229401496703205376L", "1.2676506002282294e+30"},
  };
  for (const auto &group : groups) {
    Ref first(number(group[0]));
    for (const char *text : group) {
      Ref other(number(text));
      EXPECT_EQ(hash_of(other.get()), hash_of(first.get())) << text << " vs " << group[0];
    }
  }
}

// ---- Text --------------------------------------------------------------

// Parsing text (PyInt_FromString, PyLong_FromString, PyOS_string_to_double),
// the constructors' conversions and the C conversions out of range are
// compared with the real interpreter's by tests/host/compare/conversions.cpp.

// ---- Constructors: int(), long(), float(), bool() -----------------------

// repr of type(*args), or the exception.
std::string construct(PyTypeObject *type, PyObject *args) {
  if (args == nullptr) return "<" + take_exception() + ">";
  Ref held(args);
  Ref v(type->tp_new(type, args, nullptr));
  return v ? repr(v.get()) : take_exception();
}

class ConstructorTest : public InterpreterTest {
 protected:
  void SetUp() override {
    // The number protocol interns a name at its first use; that string lives
    // on and is no leak of the test.
    testsupport::ensure_interpreter();
    PyObject *text = PyString_FromString("1");
    Py_XDECREF(PyNumber_Int(text));
    Py_XDECREF(text);
    InterpreterTest::SetUp();
  }
};

// These go through PyNumber_Int / PyNumber_Long / PyNumber_Float, which
// call the slots above.
TEST_F(ConstructorTest, OfOtherObjectsGoThroughTheNumberProtocol) {
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(d)", 7.2)), "7");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(d)", 1e20)), "100000000000000000000L");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(d)", HUGE_VAL)),
            "OverflowError: cannot convert float infinity to integer");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(d)", NAN)), "ValueError: cannot convert float NaN to integer");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(O)", Py_None)),
            "TypeError: int() argument must be a string or a number, not 'NoneType'");
  EXPECT_EQ(construct(&PyLong_Type, Py_BuildValue("(i)", 7)), "7L");
  EXPECT_EQ(construct(&PyFloat_Type, Py_BuildValue("(i)", 7)), "7.0");
}

// ---- bool -----------------------------------------------------------------

TEST_F(InterpreterTest, BoolIsAnIntWhoseBitwiseOpsKeepBools) {
  EXPECT_TRUE(PyInt_Check(Py_True));
  EXPECT_FALSE(PyInt_CheckExact(Py_True));
  EXPECT_EQ(PyInt_AS_LONG(Py_True), 1);
  Ref t(PyBool_FromLong(5)), f(PyBool_FromLong(0));
  EXPECT_EQ(t.get(), Py_True);
  EXPECT_EQ(f.get(), Py_False);
  Ref two(PyInt_FromLong(2));
  Ref t_and_t(binary(Py_True, Py_True, &PyNumberMethods::nb_and));
  Ref t_xor_t(binary(Py_True, Py_True, &PyNumberMethods::nb_xor));
  Ref f_or_t(binary(Py_False, Py_True, &PyNumberMethods::nb_or));
  Ref t_or_2(binary(Py_True, two.get(), &PyNumberMethods::nb_or));
  Ref t_plus_t(binary(Py_True, Py_True, &PyNumberMethods::nb_add));
  EXPECT_EQ(t_and_t.get(), Py_True);
  EXPECT_EQ(t_xor_t.get(), Py_False);
  EXPECT_EQ(f_or_t.get(), Py_True);
  EXPECT_EQ(repr(t_or_2.get()), "3");
  EXPECT_TRUE(PyInt_CheckExact(t_or_2.get()));
  EXPECT_EQ(repr(t_plus_t.get()), "2");
  EXPECT_EQ(hash_of(Py_True), 1);
  EXPECT_FALSE(PyType_HasFeature(&PyBool_Type, Py_TPFLAGS_BASETYPE));
}

// ---- Allocation failure ------------------------------------------------------

// Every allocation an operation makes, failed in turn, gives MemoryError and
// leaves nothing behind.
TEST_F(InterpreterTest, AllocationFailuresRaiseMemoryError) {
  Ref a(number("-1798465042647412146620280340569649349251249L")), b(number("12157665459056928801L"));
  Ref x(PyFloat_FromDouble(2.5));
  std::vector<std::function<PyObject *()>> operations = {
      [] { return PyInt_FromLong(500); },  // past the shared small ints
      [] { return PyFloat_FromDouble(1.5); },
      [&] { return PyLong_Type.tp_as_number->nb_divmod(a.get(), b.get()); },
      [&] { return PyLong_Type.tp_as_number->nb_and(a.get(), b.get()); },
      [&] { return PyLong_Type.tp_as_number->nb_true_divide(a.get(), b.get()); },
      [&] { return PyObject_Repr(a.get()); },
      [&] { return PyObject_Repr(x.get()); },
      [&] { return PyObject_Str(x.get()); },
      [] { return PyLong_FromString((char *)"123456789012345678901234567890", nullptr, 10); },
      [] { return PyInt_FromString((char *)"99999999999999999999", nullptr, 10); },
  };
  for (size_t i = 0; i < operations.size(); i++) {
    Py_ssize_t before = PyHost_AllocationCount();
    PyObject *probe = operations[i]();
    ASSERT_NE(probe, nullptr) << take_exception();
    Py_ssize_t count = PyHost_AllocationCount() - before;
    Py_DECREF(probe);
    EXPECT_GT(count, 0) << "operation " << i;
    for (Py_ssize_t n = 1; n <= count; n++) {
      PyHost_FailAllocation(n);
      Ref r(operations[i]());
      PyHost_FailAllocation(0);
      if (r) continue;  // the failed allocation was one the operation could do without
      EXPECT_EQ(take_exception(), "MemoryError") << "operation " << i << ", allocation " << n;
    }
  }
}

}  // namespace
