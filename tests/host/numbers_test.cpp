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
PyObject* number(const std::string& text) {
  std::string t = text;
  if (!t.empty() && t.back() == 'L') return PyLong_FromString(&t[0], nullptr, 10);
  if (t.find_first_of(".en") != std::string::npos) {
    PyObject* s = PyString_FromString(t.c_str());
    if (s == nullptr) return nullptr;
    PyObject* f = PyFloat_FromString(s, nullptr);
    Py_DECREF(s);
    return f;
  }
  return PyInt_FromString(&t[0], nullptr, 10);
}

// 2.7's binary dispatch over the number slots: the left operand's slot,
// then the right operand's when its type differs.
PyObject* binary(PyObject* a, PyObject* b, binaryfunc PyNumberMethods::*slot) {
  PyNumberMethods* na = Py_TYPE(a)->tp_as_number;
  PyNumberMethods* nb = Py_TYPE(b)->tp_as_number;
  binaryfunc fa = na != nullptr ? na->*slot : nullptr;
  binaryfunc fb = nb != nullptr && Py_TYPE(b) != Py_TYPE(a) ? nb->*slot : nullptr;
  if (fb == fa) fb = nullptr;
  for (binaryfunc f : {fa, fb}) {
    if (f == nullptr) continue;
    PyObject* r = f(a, b);
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

PyObject* power(PyObject* a, PyObject* b, PyObject* m) {
  for (PyObject* o : {a, b}) {
    PyObject* r = Py_TYPE(o)->tp_as_number->nb_power(a, b, m);
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

struct Op {
  const char* name;
  binaryfunc PyNumberMethods::*slot;
};

const Op kOps[] = {
    {"+", &PyNumberMethods::nb_add},          {"-", &PyNumberMethods::nb_subtract},
    {"*", &PyNumberMethods::nb_multiply},     {"/", &PyNumberMethods::nb_divide},
    {"//", &PyNumberMethods::nb_floor_divide}, {"truediv", &PyNumberMethods::nb_true_divide},
    {"%", &PyNumberMethods::nb_remainder},    {"divmod", &PyNumberMethods::nb_divmod},
    {"<<", &PyNumberMethods::nb_lshift},      {">>", &PyNumberMethods::nb_rshift},
    {"&", &PyNumberMethods::nb_and},          {"|", &PyNumberMethods::nb_or},
    {"^", &PyNumberMethods::nb_xor},
};

// repr of `a OP b`, or the exception it raised.
std::string evaluate(const std::string& a, const std::string& op, const std::string& b) {
  Ref x(number(a)), y(number(b));
  if (!x || !y) return "<" + take_exception() + ">";
  PyObject* result = nullptr;
  if (op == "**") {
    result = power(x.get(), y.get(), Py_None);
  } else {
    for (const Op& o : kOps)
      if (op == o.name) result = binary(x.get(), y.get(), o.slot);
  }
  Ref r(result);
  if (!r) return take_exception();
  return repr(r.get());
}

struct BinaryCase {
  const char* a;
  const char* op;
  const char* b;
  const char* expected;
};

class NumberArithmetic : public InterpreterTest, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(NumberArithmetic, GivesTheInterpretersResult) {
  const BinaryCase& c = GetParam();
  EXPECT_EQ(evaluate(c.a, c.op, c.b), c.expected) << c.a << " " << c.op << " " << c.b;
}

INSTANTIATE_TEST_SUITE_P(
    IntStaysIntOrOverflowsIntoLong, NumberArithmetic,
    ::testing::Values(
        BinaryCase{"7", "+", "5", "12"}, BinaryCase{"9223372036854775807", "+", "1", "9223372036854775808L"},
        BinaryCase{"-9223372036854775808", "-", "1", "-9223372036854775809L"},
        BinaryCase{"9223372036854775807", "*", "2", "18446744073709551614L"},
        BinaryCase{"3037000499", "*", "3037000499", "9223372030926249001"},
        BinaryCase{"-9223372036854775808", "/", "-1", "9223372036854775808L"},
        BinaryCase{"-9223372036854775808", "%", "-1", "0L"}, BinaryCase{"-7", "/", "2", "-4"},
        BinaryCase{"-7", "//", "2", "-4"}, BinaryCase{"-7", "%", "2", "1"}, BinaryCase{"7", "%", "-2", "-1"},
        BinaryCase{"-7", "divmod", "2", "(-4, 1)"}, BinaryCase{"7", "truediv", "2", "3.5"},
        BinaryCase{"9007199254740993", "truediv", "1", "9007199254740992.0"},
        BinaryCase{"1", "<<", "62", "4611686018427387904"}, BinaryCase{"1", "<<", "63", "9223372036854775808L"},
        BinaryCase{"-1", "<<", "63", "-9223372036854775808"}, BinaryCase{"3", "<<", "100", "3802951800684688204490109616128L"},
        BinaryCase{"-1", ">>", "70", "-1"}, BinaryCase{"-9", ">>", "1", "-5"}, BinaryCase{"5", "&", "3", "1"},
        BinaryCase{"5", "|", "3", "7"}, BinaryCase{"5", "^", "3", "6"}, BinaryCase{"2", "**", "10", "1024"},
        BinaryCase{"2", "**", "64", "18446744073709551616L"}, BinaryCase{"-3", "**", "3", "-27"},
        BinaryCase{"2", "**", "-1", "0.5"}, BinaryCase{"7", "+", "1L", "8L"}, BinaryCase{"7", "+", "0.5", "7.5"}));

INSTANTIATE_TEST_SUITE_P(
    LongOfAnySize, NumberArithmetic,
    ::testing::Values(
        BinaryCase{"1267650600228229401496703217721L", "+", "-1798465042647412146620280340569649349251249L",
                   "-1798465042646144496020052111168152646033528L"},
        BinaryCase{"1267650600228229401496703217721L", "*", "-1798465042647412146620280340569649349251249L",
                   "-2279825290801480196406648047956296201648195495675074927657618100378183529L"},
        BinaryCase{"1267650600228229401496703217721L", "//", "12157665459056928801L", "104267600099L"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", "//", "12157665459056928801L",
                   "-147928485835052681333033L"},
        BinaryCase{"1267650600228229401496703217721L", "//", "-1798465042647412146620280340569649349251249L", "-1L"},
        BinaryCase{"1267650600228229401496703217721L", "%", "12157665459056928801L", "5856291598919666422L"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", "%", "12157665459056928801L",
                   "4072157622301132184L"},
        BinaryCase{"1267650600228229401496703217721L", "%", "-1798465042647412146620280340569649349251249L",
                   "-1798465042646144496020052111168152646033528L"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", "divmod", "12157665459056928801L",
                   "(-147928485835052681333033L, 4072157622301132184L)"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", ">>", "3",
                   "-224808130330926518327535042571206168656407L"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", "<<", "45",
                   "-63277863249263660472461402055461977827096957273314951168L"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", "&", "1180591620717411303423L",
                   "1022224350407917973327L"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", "|", "1267650600228229401496703217721L",
                   "-1798465042646144496020052111168152646041729L"},
        BinaryCase{"-1798465042647412146620280340569649349251249L", "^", "1267650600228229401496703217721L",
                   "-1798465042646144496020052111168152646049930L"},
        BinaryCase{"3", "**", "100", "515377520732011331036461129765621272702107522001L"},
        BinaryCase{"1267650600228229401496703217721L", "truediv", "12157665459056928801L", "104267600099.48169"},
        BinaryCase{"1267650600228229401496703217721L", "-", "1267650600228229401496703217721L", "0L"},
        BinaryCase{"1267650600228229401496703217721L", "+", "0.5", "1.2676506002282294e+30"}));

INSTANTIATE_TEST_SUITE_P(
    FloatWithAnyOperand, NumberArithmetic,
    ::testing::Values(BinaryCase{"0.1", "+", "0.2", "0.30000000000000004"}, BinaryCase{"7.5", "//", "2", "3.0"},
                      BinaryCase{"-7.5", "%", "2", "0.5"}, BinaryCase{"7.5", "%", "-2", "-0.5"},
                      BinaryCase{"-7.5", "divmod", "2", "(-4.0, 0.5)"}, BinaryCase{"1", "/", "4.0", "0.25"},
                      BinaryCase{"2.0", "**", "-1", "0.5"}, BinaryCase{"-8.0", "**", "3", "-512.0"},
                      BinaryCase{"1e308", "*", "10", "inf"}));

INSTANTIATE_TEST_SUITE_P(
    Errors, NumberArithmetic,
    ::testing::Values(
        BinaryCase{"1", "/", "0", "ZeroDivisionError: integer division or modulo by zero"},
        BinaryCase{"1", "//", "0", "ZeroDivisionError: integer division or modulo by zero"},
        BinaryCase{"1", "%", "0", "ZeroDivisionError: integer division or modulo by zero"},
        BinaryCase{"1", "divmod", "0", "ZeroDivisionError: integer division or modulo by zero"},
        BinaryCase{"1", "truediv", "0", "ZeroDivisionError: division by zero"},
        BinaryCase{"1L", "//", "0L", "ZeroDivisionError: long division or modulo by zero"},
        BinaryCase{"1.0", "/", "0", "ZeroDivisionError: float division by zero"},
        BinaryCase{"1.0", "%", "0.0", "ZeroDivisionError: float modulo"},
        BinaryCase{"1.0", "divmod", "0", "ZeroDivisionError: float divmod()"},
        BinaryCase{"1.0", "//", "0", "ZeroDivisionError: float divmod()"},
        BinaryCase{"0.0", "**", "-1", "ZeroDivisionError: 0.0 cannot be raised to a negative power"},
        BinaryCase{"-8.0", "**", "0.5", "ValueError: negative number cannot be raised to a fractional power"},
        BinaryCase{"1", "<<", "-1", "ValueError: negative shift count"},
        BinaryCase{"1L", ">>", "-1", "ValueError: negative shift count"},
        BinaryCase{"1.5", "+", kHuge.c_str(),
                   "OverflowError: long int too large to convert to float"}));

struct UnaryCase {
  const char* operand;
  unaryfunc PyNumberMethods::*slot;
  const char* expected;
};

class NumberUnary : public InterpreterTest, public ::testing::WithParamInterface<UnaryCase> {};

TEST_P(NumberUnary, GivesTheInterpretersResult) {
  const UnaryCase& c = GetParam();
  Ref x(number(c.operand));
  ASSERT_TRUE(x);
  Ref r((Py_TYPE(x.get())->tp_as_number->*c.slot)(x.get()));
  EXPECT_EQ(r ? repr(r.get()) : take_exception(), c.expected) << c.operand;
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, NumberUnary,
    ::testing::Values(UnaryCase{"-9223372036854775808", &PyNumberMethods::nb_negative, "9223372036854775808L"},
                      UnaryCase{"-9223372036854775808", &PyNumberMethods::nb_absolute, "9223372036854775808L"},
                      UnaryCase{"5", &PyNumberMethods::nb_invert, "-6"},
                      UnaryCase{"-1267650600228229401496703217721L", &PyNumberMethods::nb_absolute,
                                "1267650600228229401496703217721L"},
                      UnaryCase{"1267650600228229401496703217721L", &PyNumberMethods::nb_invert,
                                "-1267650600228229401496703217722L"},
                      UnaryCase{"0L", &PyNumberMethods::nb_negative, "0L"},
                      UnaryCase{"-2.5", &PyNumberMethods::nb_absolute, "2.5"},
                      UnaryCase{"0.0", &PyNumberMethods::nb_negative, "-0.0"},
                      // nb_int: an int when the value fits, a long otherwise.
                      UnaryCase{"7.9", &PyNumberMethods::nb_int, "7"}, UnaryCase{"-7.9", &PyNumberMethods::nb_int, "-7"},
                      UnaryCase{"1e20", &PyNumberMethods::nb_int, "100000000000000000000L"},
                      UnaryCase{"-9223372036854775808.0", &PyNumberMethods::nb_int, "-9223372036854775808L"},
                      UnaryCase{"inf", &PyNumberMethods::nb_int, "OverflowError: cannot convert float infinity to integer"},
                      UnaryCase{"nan", &PyNumberMethods::nb_int, "ValueError: cannot convert float NaN to integer"},
                      UnaryCase{"-inf", &PyNumberMethods::nb_long, "OverflowError: cannot convert float infinity to integer"},
                      UnaryCase{"2.5", &PyNumberMethods::nb_long, "2L"},
                      UnaryCase{"1099511627776L", &PyNumberMethods::nb_int, "1099511627776"},
                      UnaryCase{"1267650600228229401496703217721L", &PyNumberMethods::nb_int,
                                "1267650600228229401496703217721L"},
                      UnaryCase{"1267650600228229401496703217721L", &PyNumberMethods::nb_float, "1.2676506002282294e+30"},
                      UnaryCase{"12", &PyNumberMethods::nb_long, "12L"}, UnaryCase{"12", &PyNumberMethods::nb_float, "12.0"}));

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
    const char* v;
    const char* w;
    int status;
    const char* coerced;  // repr of the new w
  } cases[] = {
      {"1", "2", 0, "2"},     {"1", "2L", 1, ""},      {"1", "2.5", 1, ""},  {"1L", "2", 0, "2L"},
      {"1L", "2.5", 1, ""},   {"1.5", "2", 0, "2.0"}, {"1.5", "2L", 0, "2.0"}, {"1.5", "0.5", 0, "0.5"},
  };
  for (const Case& c : cases) {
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
std::vector<long> layout(PyObject* v) {
  std::vector<long> out{(long)Py_SIZE(v)};
  for (Py_ssize_t i = 0; i < (Py_SIZE(v) < 0 ? -Py_SIZE(v) : Py_SIZE(v)); i++) out.push_back(((PyLongObject*)v)->ob_digit[i]);
  return out;
}

TEST_F(InterpreterTest, LongsAreNormalisedWithTheSignInTheSize) {
  Ref zero(PyLong_FromLong(0)), big(PyLong_FromLong(1L << 30)), neg(PyLong_FromLongLong(-(1LL << 60) - 5));
  EXPECT_EQ(layout(zero.get()), (std::vector<long>{0}));
  EXPECT_EQ(layout(big.get()), (std::vector<long>{2, 0, 1}));
  EXPECT_EQ(layout(neg.get()), (std::vector<long>{-3, 5, 0, 1}));
  Ref diff(PyLong_Type.tp_as_number->nb_subtract(big.get(), big.get()));
  EXPECT_EQ(layout(diff.get()), (std::vector<long>{0}));
  Ref parsed(PyLong_FromString((char*)"000000000000000000000000000001", nullptr, 10));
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
    const char* value;
    double expected;
  } cases[] = {
      {"9007199254740993L", 9007199254740992.0},   // 2**53 + 1: tie, to even
      {"9007199254740995L", 9007199254740996.0},   // 2**53 + 3: tie, to even
      {"18014398509481987L", 18014398509481988.0},  // 2**54 + 3: above the tie
      {"-36028797018963971L", -36028797018963968.0},
      {"1267650600228229401496703205377L", ldexp(1.0, 100)},
  };
  for (const Case& c : cases) {
    Ref v(number(c.value));
    EXPECT_EQ(PyLong_AsDouble(v.get()), c.expected) << c.value;
  }
}

TEST_F(InterpreterTest, LongFromDoubleIsExact) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {{1099511627776.0, "1099511627776L"}, {1e20, "100000000000000000000L"}, {-2.5, "-2L"},
               {0.5, "0L"}, {-0.0, "0L"}, {ldexp(1.0, 100), "1267650600228229401496703205376L"},
               {ldexp(1.0, 1023),
                "8988465674311579538646525953945123668089884894711532863671504057886633790275048156635423866120376801"
                "0560056939935696678829394884407208311246423715319737062188883946712432742638151109800623047059726541"
                "4760425028844190753411712314407369565552704136185816752553422931491199736229692398581524176781648121"
                "12068608L"}};
  for (const Case& c : cases) {
    Ref v(PyLong_FromDouble(c.value));
    EXPECT_EQ(repr(v.get()), c.expected) << c.value;
  }
  Ref inf(PyLong_FromDouble(HUGE_VAL));
  EXPECT_EQ(take_exception(), "OverflowError: cannot convert float infinity to integer");
  Ref nan(PyLong_FromDouble(NAN));
  EXPECT_EQ(take_exception(), "ValueError: cannot convert float NaN to integer");
}

TEST_F(InterpreterTest, ConversionsOutOfRangeRaise) {
  Ref p63(number("9223372036854775808L")), p64(number("18446744073709551616L")), minus(PyLong_FromLong(-1));
  Ref huge(number(kHuge.c_str()));
  struct Case {
    std::function<void()> convert;
    const char* expected;
  } cases[] = {
      {[&] { EXPECT_EQ(PyLong_AsLong(p63.get()), -1); }, "OverflowError: Python int too large to convert to C long"},
      {[&] { EXPECT_EQ(PyInt_AsLong(p63.get()), -1); }, "OverflowError: Python int too large to convert to C long"},
      {[&] { EXPECT_EQ(PyLong_AsSsize_t(p63.get()), -1); }, "OverflowError: long int too large to convert to int"},
      {[&] { PyLong_AsUnsignedLong(minus.get()); }, "OverflowError: can't convert negative value to unsigned long"},
      {[&] { PyLong_AsUnsignedLong(p64.get()); }, "OverflowError: long int too large to convert"},
      {[&] { PyLong_AsSize_t(minus.get()); }, "OverflowError: can't convert negative value to size_t"},
      {[&] { PyLong_AsLongLong(p63.get()); }, "OverflowError: long too big to convert"},
      {[&] { PyLong_AsUnsignedLongLong(p64.get()); }, "OverflowError: long too big to convert"},
      {[&] { EXPECT_EQ(PyLong_AsDouble(huge.get()), -1.0); },
       "OverflowError: long int too large to convert to float"},
      {[&] { EXPECT_EQ(PyInt_AsLong(Py_None), -1); }, "TypeError: an integer is required"},
      {[&] { EXPECT_EQ(PyFloat_AsDouble(Py_None), -1.0); }, "TypeError: a float is required"},
  };
  for (const Case& c : cases) {
    c.convert();
    EXPECT_EQ(take_exception(), c.expected);
  }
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

// -1, 0 or 1 from the six rich comparisons, which must agree; 2 for
// "unordered" (only != holds).
int ordering(PyObject* a, PyObject* b) {
  bool outcome[6];
  for (int op = Py_LT; op <= Py_GE; op++) {
    static const int swapped[] = {Py_GT, Py_GE, Py_EQ, Py_NE, Py_LT, Py_LE};
    PyObject* r = Py_TYPE(a)->tp_richcompare(a, b, op);
    if (r == Py_NotImplemented) {
      Py_DECREF(r);
      r = Py_TYPE(b)->tp_richcompare(b, a, swapped[op]);
    }
    EXPECT_TRUE(r == Py_True || r == Py_False) << take_exception();
    outcome[op] = r == Py_True;
    Py_XDECREF(r);
  }
  if (outcome[Py_LT] && outcome[Py_LE] && outcome[Py_NE] && !outcome[Py_GT] && !outcome[Py_GE] && !outcome[Py_EQ])
    return -1;
  if (outcome[Py_EQ] && outcome[Py_LE] && outcome[Py_GE] && !outcome[Py_NE] && !outcome[Py_LT] && !outcome[Py_GT])
    return 0;
  if (outcome[Py_GT] && outcome[Py_GE] && outcome[Py_NE] && !outcome[Py_LT] && !outcome[Py_LE] && !outcome[Py_EQ])
    return 1;
  if (outcome[Py_NE] && !outcome[Py_EQ] && !outcome[Py_LT] && !outcome[Py_LE] && !outcome[Py_GT] && !outcome[Py_GE])
    return 2;
  return 99;
}

TEST_F(InterpreterTest, ComparisonsAcrossIntLongAndFloatAreExact) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1", "1L", 0},
      {"1", "2", -1},
      {"9223372036854775807", "9223372036854775808L", -1},
      {"-9223372036854775808", "-9223372036854775809L", 1},
      {"1.5", "1", 1},
      {"1.0", "1L", 0},
      {"27.0", "27", 0},
      {"-0.5", "0", -1},
      {"9007199254740992.0", "9007199254740993", -1},  // 2**53 + 1 has no double
      {"9007199254740992.0", "9007199254740993L", -1},
      {"9223372036854775808.0", "9223372036854775807", 1},
      {"1.2676506002282294e+30", "1267650600228229401496703205376L", 0},
      {"1.2676506002282294e+30", "1267650600228229401496703205377L", -1},
      {"-1.2676506002282294e+30", "-1267650600228229401496703205377L", 1},
      {"inf", kHuge.c_str(), 1},
      {"-inf", "-9223372036854775808", -1},
      {"nan", "1", 2},
      {"nan", "nan", 2},
      {"1267650600228229401496703217721L", "-1798465042647412146620280340569649349251249L", 1},
  };
  for (const Case& c : cases) {
    Ref a(number(c.a)), b(number(c.b));
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(ordering(a.get(), b.get()), c.expected) << c.a << " vs " << c.b;
    int reversed = c.expected == 2 ? 2 : -c.expected;
    EXPECT_EQ(ordering(b.get(), a.get()), reversed) << c.b << " vs " << c.a;
  }
}

TEST_F(InterpreterTest, ThreeWayCompareOfIntsAndLongs) {
  Ref one(PyInt_FromLong(1)), big(number("1267650600228229401496703217721L")), small(number("-5L"));
  EXPECT_EQ(PyInt_Type.tp_compare(one.get(), big.get()), -1);
  EXPECT_EQ(PyLong_Type.tp_compare(big.get(), small.get()), 1);
  EXPECT_EQ(PyLong_Type.tp_compare(small.get(), small.get()), 0);
}

long hash_of(PyObject* v) { return Py_TYPE(v)->tp_hash(v); }

TEST_F(InterpreterTest, EqualNumbersHashAlike) {
  const std::vector<std::vector<const char*>> groups = {
      {"5", "5L", "5.0"},
      {"-1", "-1L", "-1.0"},
      {"0", "0L", "0.0", "-0.0"},
      {"9223372036854775807", "9223372036854775807L"},
      {"9223372036854775808L", "9223372036854775808.0"},
      {"-9223372036854775808", "-9223372036854775808L", "-9223372036854775808.0"},
      {"1267650600228229401496703205376L", "1.2676506002282294e+30"},
  };
  for (const auto& group : groups) {
    Ref first(number(group[0]));
    for (const char* text : group) {
      Ref other(number(text));
      EXPECT_EQ(hash_of(other.get()), hash_of(first.get())) << text << " vs " << group[0];
    }
  }
}

TEST_F(InterpreterTest, HashesAreThoseOf27) {
  struct Case {
    const char* value;
    long expected;
  } cases[] = {
      {"-1", -2},
      {"123456", 123456},
      {"18446744073709551616L", 1},    // 2**64 is 1 modulo ULONG_MAX
      {"-18446744073709551616L", -2},  // -1 becomes -2
      {"0.5", 1073741824},
      {"1.5", 1610645504},
      {"inf", 314159},
      {"-inf", -271828},
      {"nan", 0},
  };
  for (const Case& c : cases) {
    Ref v(number(c.value));
    EXPECT_EQ(hash_of(v.get()), c.expected) << c.value;
  }
  EXPECT_EQ(_Py_HashDouble(-1.0), -2);
}

// ---- Text --------------------------------------------------------------

TEST_F(InterpreterTest, ReprAndStrLayOutNumbersAs27) {
  struct Case {
    const char* value;
    const char* repr;
    const char* str;
  } cases[] = {
      {"175.5", "175.5", "175.5"},
      {"0.30000000000000004", "0.30000000000000004", "0.3"},
      {"1e16", "1e+16", "1e+16"},
      {"1e15", "1000000000000000.0", "1e+15"},
      {"1e-07", "1e-07", "1e-07"},
      {"0.0001", "0.0001", "0.0001"},
      {"1e-05", "1e-05", "1e-05"},
      {"1.0", "1.0", "1.0"},
      {"100.0", "100.0", "100.0"},
      {"-0.0", "-0.0", "-0.0"},
      {"123456789012.0", "123456789012.0", "1.23456789012e+11"},
      {"100000000000.0", "100000000000.0", "1e+11"},
      {"99999999999.0", "99999999999.0", "99999999999.0"},
      {"1234567890123.0", "1234567890123.0", "1.23456789012e+12"},
      {"3.141592653589793", "3.141592653589793", "3.14159265359"},
      {"1.2345678901234567e+100", "1.2345678901234567e+100", "1.23456789012e+100"},
      {"inf", "inf", "inf"},
      {"-inf", "-inf", "-inf"},
      {"nan", "nan", "nan"},
      {"27L", "27L", "27"},
      {"-1267650600228229401496703217721L", "-1267650600228229401496703217721L", "-1267650600228229401496703217721"},
      {"1000000000000000000000000000L", "1000000000000000000000000000L", "1000000000000000000000000000"},
      {"-42", "-42", "-42"},
  };
  for (const Case& c : cases) {
    Ref v(number(c.value));
    EXPECT_EQ(repr(v.get()), c.repr) << c.value;
    EXPECT_EQ(str(v.get()), c.str) << c.value;
  }
  Ref sum(PyFloat_FromDouble(0.1 + 0.2));
  EXPECT_EQ(str(sum.get()), "0.3");
  EXPECT_EQ(repr(Py_True), "True");
  EXPECT_EQ(str(Py_False), "False");
}

TEST_F(InterpreterTest, DoubleToStringFormats) {
  struct Case {
    double value;
    char code;
    int precision;
    int flags;
    const char* expected;
    int type;
  } cases[] = {
      {1234.56, 'e', 3, 0, "1.235e+03", Py_DTST_FINITE},
      {-0.000123, 'E', 2, 0, "-1.23E-04", Py_DTST_FINITE},
      {3.14159, 'f', 2, 0, "3.14", Py_DTST_FINITE},
      {2.0, 'f', 0, Py_DTSF_ALT, "2.", Py_DTST_FINITE},
      {0.0001234, 'g', 6, 0, "0.0001234", Py_DTST_FINITE},
      {1234567.0, 'g', 3, 0, "1.23e+06", Py_DTST_FINITE},
      {1.5, 'g', 6, Py_DTSF_ALT, "1.50000", Py_DTST_FINITE},
      {2.0, 'g', 6, 0, "2", Py_DTST_FINITE},
      {1.5, 'r', 0, Py_DTSF_SIGN, "+1.5", Py_DTST_FINITE},
      {HUGE_VAL, 'r', 0, Py_DTSF_SIGN, "+inf", Py_DTST_INFINITE},
      {-HUGE_VAL, 'G', 12, 0, "-INF", Py_DTST_INFINITE},
      {NAN, 'f', 2, 0, "nan", Py_DTST_NAN},
  };
  for (const Case& c : cases) {
    int type = -1;
    char* text = PyOS_double_to_string(c.value, c.code, c.precision, c.flags, &type);
    ASSERT_NE(text, nullptr) << take_exception();
    EXPECT_STREQ(text, c.expected) << c.code << " " << c.precision;
    EXPECT_EQ(type, c.type) << c.expected;
    PyMem_Free(text);
  }
}

TEST_F(InterpreterTest, StringToDouble) {
  struct Case {
    const char* text;
    double expected;
    Py_ssize_t consumed;
  } cases[] = {
      {"1.5", 1.5, 3},          {"-2.5e3xyz", -2500.0, 6}, {"+.5", 0.5, 3},     {"5.", 5.0, 2},
      {"1e-310", 1e-310, 6},    {"1e-400", 0.0, 6},        {"1e400", HUGE_VAL, 5}, {"-Infinity", -HUGE_VAL, 9},
      {"inF", HUGE_VAL, 3},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(PyOS_string_to_double(c.text, &end, nullptr), c.expected) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  EXPECT_TRUE(isnan(PyOS_string_to_double("nan", nullptr, nullptr)));
  EXPECT_EQ(PyOS_string_to_double("1e400", nullptr, PyExc_OverflowError), -1.0);
  EXPECT_EQ(take_exception(), "OverflowError: value too large to convert to float: 1e400");
  EXPECT_EQ(PyOS_string_to_double("1.5x", nullptr, nullptr), -1.0);
  EXPECT_EQ(take_exception(), "ValueError: could not convert string to float: 1.5x");
  char* end = nullptr;
  EXPECT_EQ(PyOS_string_to_double("x", &end, nullptr), -1.0);
  EXPECT_EQ(take_exception(), "ValueError: could not convert string to float: x");
}

struct ParseCase {
  const char* text;
  int base;
  const char* expected;  // repr of the result, or the exception
};

std::string parse_with(PyObject* (*parse)(char*, char**, int), const ParseCase& c) {
  std::string text = c.text;
  Ref v(parse(&text[0], nullptr, c.base));
  return v ? repr(v.get()) : take_exception();
}

TEST_F(InterpreterTest, IntFromString) {
  const ParseCase cases[] = {
      {"42", 10, "42"},
      {"  -42 \n", 10, "-42"},
      {"+7", 10, "7"},
      {"0x1f", 16, "31"},
      {"0X1F", 0, "31"},
      {"1f", 16, "31"},
      {"010", 0, "8"},
      {"010", 10, "10"},
      {"0o17", 0, "15"},
      {"0b101", 0, "5"},
      {"0", 0, "0"},
      {"z", 36, "35"},
      {"-9223372036854775808", 10, "-9223372036854775808"},
      {"9223372036854775808", 10, "9223372036854775808L"},
      {"-9223372036854775809", 10, "-9223372036854775809L"},
      {"0xffffffffffffffffff", 0, "4722366482869645213695L"},
      {"", 10, "ValueError: invalid literal for int() with base 10: ''"},
      {"   ", 10, "ValueError: invalid literal for int() with base 10: ''"},
      {"12a", 10, "ValueError: invalid literal for int() with base 10: '12a'"},
      {"1 2", 10, "ValueError: invalid literal for int() with base 10: '1 2'"},
      {"-", 10, "ValueError: invalid literal for int() with base 10: '-'"},
      {"42L", 10, "ValueError: invalid literal for int() with base 10: '42L'"},
      {"08", 0, "ValueError: invalid literal for int() with base 0: '08'"},
      {"0x", 16, "ValueError: invalid literal for int() with base 16: '0x'"},
      {"it's", 10, "ValueError: invalid literal for int() with base 10: \"it's\""},
      {"1", 1, "ValueError: int() base must be >= 2 and <= 36, or 0"},
      {"1", 37, "ValueError: int() base must be >= 2 and <= 36, or 0"},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse_with(PyInt_FromString, c), c.expected) << c.text;

  std::string long_text(300, '7');
  std::string expected = "ValueError: invalid literal for int() with base 8: '" + std::string(200, '7') + "'";
  std::string bad_text = long_text + "9";
  ParseCase bad_octal{bad_text.c_str(), 8, ""};
  EXPECT_EQ(parse_with(PyInt_FromString, bad_octal), expected);

  char text[] = "99 ";
  char* end = nullptr;
  Ref v(PyInt_FromString(text, &end, 10));
  EXPECT_EQ(end, text + 3);
}

TEST_F(InterpreterTest, LongFromString) {
  const ParseCase cases[] = {
      {"42", 10, "42L"},
      {"42L", 10, "42L"},
      {" -42l ", 10, "-42L"},
      {"  -0x10  ", 0, "-16L"},
      {"0b11", 0, "3L"},
      {"010", 0, "8L"},
      {"123456789012345678901234567890", 10, "123456789012345678901234567890L"},
      {"zzzzzzzzzzzzzzzzzzzz", 36, "13367494538843734067838845976575L"},
      {"-0", 10, "0L"},
      {"1z", 10, "ValueError: invalid literal for long() with base 10: '1z'"},
      {"08", 0, "ValueError: invalid literal for long() with base 8: '08'"},
      {" ", 10, "ValueError: invalid literal for long() with base 10: ' '"},
      {"1LL", 10, "ValueError: invalid literal for long() with base 10: '1LL'"},
      {"1", 40, "ValueError: long() base must be >= 2 and <= 36, or 0"},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse_with(PyLong_FromString, c), c.expected) << c.text;
}

// ---- Constructors: int(), long(), float(), bool() -----------------------

// repr of type(*args), or the exception.
std::string construct(PyTypeObject* type, PyObject* args) {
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
    PyObject* text = PyString_FromString("1");
    Py_XDECREF(PyNumber_Int(text));
    Py_XDECREF(text);
    InterpreterTest::SetUp();
  }
};

TEST_F(ConstructorTest, ConvertTheirArgument) {
  EXPECT_EQ(construct(&PyInt_Type, PyTuple_New(0)), "0");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(si)", "12", 16)), "18");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(si)", " 0x1f ", 0)), "31");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(s)", "99999999999999999999")), "99999999999999999999L");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(ii)", 5, 10)),
            "TypeError: int() can't convert non-string with explicit base");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(si)", "12", 1)), "ValueError: int() base must be >= 2 and <= 36, or 0");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(s#i)", "1\0002", 3, 10)),
            "ValueError: invalid literal for int() with base 10: '1\\x002'");
  EXPECT_EQ(construct(&PyLong_Type, PyTuple_New(0)), "0L");
  EXPECT_EQ(construct(&PyLong_Type, Py_BuildValue("(si)", "ff", 16)), "255L");
  EXPECT_EQ(construct(&PyLong_Type, Py_BuildValue("(di)", 1.5, 10)),
            "TypeError: long() can't convert non-string with explicit base");
  EXPECT_EQ(construct(&PyFloat_Type, PyTuple_New(0)), "0.0");
  EXPECT_EQ(construct(&PyFloat_Type, Py_BuildValue("(s)", "  1.5\n")), "1.5");
  EXPECT_EQ(construct(&PyFloat_Type, Py_BuildValue("(s)", "-inf")), "-inf");
  EXPECT_EQ(construct(&PyFloat_Type, Py_BuildValue("(s)", "abc")), "ValueError: could not convert string to float: abc");
  EXPECT_EQ(construct(&PyFloat_Type, Py_BuildValue("(s)", "")), "ValueError: could not convert string to float: ");
  EXPECT_EQ(construct(&PyFloat_Type, Py_BuildValue("(s)", "1.5x")), "ValueError: invalid literal for float(): 1.5x");
  EXPECT_EQ(construct(&PyInt_Type, Py_BuildValue("(Ni)", PyUnicode_FromString(" 12 "), 16)), "18");
  EXPECT_EQ(construct(&PyLong_Type, Py_BuildValue("(Ni)", PyUnicode_FromString("ff"), 16)), "255L");
  EXPECT_EQ(construct(&PyFloat_Type, Py_BuildValue("(N)", PyUnicode_FromString(" 2.5 "))), "2.5");
  EXPECT_EQ(construct(&PyBool_Type, PyTuple_New(0)), "False");
  EXPECT_EQ(construct(&PyBool_Type, Py_BuildValue("(i)", 3)), "True");
}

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
  std::vector<std::function<PyObject*()>> operations = {
      [] { return PyInt_FromLong(500); },  // past the shared small ints
      [] { return PyFloat_FromDouble(1.5); },
      [&] { return PyLong_Type.tp_as_number->nb_divmod(a.get(), b.get()); },
      [&] { return PyLong_Type.tp_as_number->nb_and(a.get(), b.get()); },
      [&] { return PyLong_Type.tp_as_number->nb_true_divide(a.get(), b.get()); },
      [&] { return PyObject_Repr(a.get()); },
      [&] { return PyObject_Repr(x.get()); },
      [&] { return PyObject_Str(x.get()); },
      [] { return PyLong_FromString((char*)"123456789012345678901234567890", nullptr, 10); },
      [] { return PyInt_FromString((char*)"99999999999999999999", nullptr, 10); },
  };
  for (size_t i = 0; i < operations.size(); i++) {
    Py_ssize_t before = PyHost_AllocationCount();
    PyObject* probe = operations[i]();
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
