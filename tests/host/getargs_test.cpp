// PyArg_ParseTuple(AndKeywords), PyArg_Parse and PyArg_UnpackTuple: the
// conversions and the interpreter's messages.
#include "support/interpreter.h"

#include <gtest/gtest.h>

#include <limits.h>

#include <functional>
#include <string>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// One argument parsed with PyArg_ParseTuple's one-item format `code`; the
// result as text, or the exception.
std::string parse_one(const char* code, PyObject* arg) {
  Ref args(PyTuple_Pack(1, arg));
  std::string format = std::string(code);
  char c = code[0];
  int ok = 0;
  std::string value;
  switch (c) {
    case 'b': case 'B': {
      unsigned char v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'h': {
      short v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'H': {
      unsigned short v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'i': {
      int v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'I': {
      unsigned int v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'l': {
      long v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'k': {
      unsigned long v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'L': {
      PY_LONG_LONG v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'K': {
      unsigned PY_LONG_LONG v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'n': {
      Py_ssize_t v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'f': {
      float v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'd': {
      double v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::to_string(v);
      break;
    }
    case 'c': {
      char v = 0;
      ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = std::string(1, v);
      break;
    }
    case 's': case 'z': {
      if (code[1] == '#') {
        const char* v = nullptr;
        int n = -1;
        ok = PyArg_ParseTuple(args.get(), format.c_str(), &v, &n);
        value = v == nullptr ? "NULL/" + std::to_string(n) : std::string(v, n) + "/" + std::to_string(n);
      } else {
        const char* v = nullptr;
        ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
        value = v == nullptr ? "NULL" : v;
      }
      break;
    }
    case 'S': case 'U': case 'O': {
      PyObject* v = nullptr;
      if (code[1] == '!')
        ok = PyArg_ParseTuple(args.get(), format.c_str(), &PyList_Type, &v);
      else
        ok = PyArg_ParseTuple(args.get(), format.c_str(), &v);
      value = v == nullptr ? "NULL" : repr(v);
      break;
    }
    default:
      return "unsupported code in test";
  }
  if (!ok) return take_exception();
  return value;
}

struct ConvertCase {
  const char* code;
  std::function<PyObject*()> make;  // the argument
  std::string expected;             // the value, or the exception
};
// Named by what it checks: gtest's fallback prints the raw bytes, padding
// and std::function internals included, which memcheck calls uninitialised.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.code << " -> " << c.expected; }

class Conversions : public InterpreterTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(Conversions, ConvertOrRaise) {
  Ref arg(GetParam().make());
  ASSERT_TRUE(arg) << take_exception();
  EXPECT_EQ(parse_one(GetParam().code, arg.get()), GetParam().expected) << "code " << GetParam().code;
}

PyObject* int_of(long v) { return PyInt_FromLong(v); }
PyObject* long_text(const char* digits) { return PyLong_FromString(const_cast<char*>(digits), NULL, 10); }

INSTANTIATE_TEST_SUITE_P(
    Integers, Conversions,
    ::testing::Values(
        ConvertCase{"i", [] { return int_of(-7); }, "-7"},
        ConvertCase{"i", [] { return long_text("2147483647"); }, "2147483647"},
        ConvertCase{"i", [] { return long_text("2147483648"); },
                    "OverflowError: signed integer is greater than maximum"},
        ConvertCase{"i", [] { return long_text("-2147483649"); },
                    "OverflowError: signed integer is less than minimum"},
        ConvertCase{"i", [] { return PyFloat_FromDouble(1.5); },
                    "TypeError: integer argument expected, got float"},
        ConvertCase{"i", [] { return PyString_FromString("7"); }, "TypeError: an integer is required"},
        ConvertCase{"b", [] { return int_of(255); }, "255"},
        ConvertCase{"b", [] { return int_of(-1); }, "OverflowError: unsigned byte integer is less than minimum"},
        ConvertCase{"b", [] { return int_of(256); },
                    "OverflowError: unsigned byte integer is greater than maximum"},
        ConvertCase{"B", [] { return int_of(-1); }, "255"},
        ConvertCase{"h", [] { return int_of(-32768); }, "-32768"},
        ConvertCase{"h", [] { return int_of(32768); },
                    "OverflowError: signed short integer is greater than maximum"},
        ConvertCase{"h", [] { return int_of(-32769); },
                    "OverflowError: signed short integer is less than minimum"},
        ConvertCase{"H", [] { return int_of(65537); }, "1"},
        ConvertCase{"I", [] { return int_of(-1); }, "4294967295"},
        ConvertCase{"l", [] { return long_text("-9223372036854775808"); }, "-9223372036854775808"},
        ConvertCase{"k", [] { return long_text("18446744073709551615"); }, "18446744073709551615"},
        ConvertCase{"k", [] { return PyFloat_FromDouble(1.0); }, "TypeError: argument 1 must be an integer, not float"},
        ConvertCase{"L", [] { return long_text("-9223372036854775808"); }, "-9223372036854775808"},
        ConvertCase{"K", [] { return int_of(-1); }, "18446744073709551615"},
        ConvertCase{"n", [] { return int_of(-5); }, "-5"},
        ConvertCase{"n:f", [] { return PyFloat_FromDouble(2.0); },
                    "TypeError: integer argument expected, got float"}));

INSTANTIATE_TEST_SUITE_P(
    FloatsAndChars, Conversions,
    ::testing::Values(ConvertCase{"d", [] { return int_of(3); }, "3.000000"},
                      ConvertCase{"f", [] { return PyFloat_FromDouble(0.5); }, "0.500000"},
                      ConvertCase{"d", [] { return PyString_FromString("x"); }, "TypeError: a float is required"},
                      ConvertCase{"c", [] { return PyString_FromString("x"); }, "x"},
                      ConvertCase{"c", [] { return PyString_FromString("xy"); },
                                  "TypeError: argument 1 must be char, not str"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, Conversions,
    ::testing::Values(
        ConvertCase{"s", [] { return PyString_FromString("text"); }, "text"},
        ConvertCase{"s", [] { return PyUnicode_FromString("uni"); }, "uni"},
        ConvertCase{"s", [] { Py_INCREF(Py_None); return Py_None; },
                    "TypeError: argument 1 must be string, not None"},
        ConvertCase{"s:show", [] { return int_of(1); }, "TypeError: show() argument 1 must be string, not int"},
        ConvertCase{"s", [] { return PyString_FromStringAndSize("a\0b", 3); },
                    "TypeError: argument 1 must be string without null bytes, not str"},
        ConvertCase{"s#", [] { return PyString_FromStringAndSize("a\0b", 3); }, std::string("a\0b/3", 5)},
        ConvertCase{"s#", [] { return int_of(1); },
                    "TypeError: argument 1 must be string or read-only buffer, not int"},
        ConvertCase{"z", [] { Py_INCREF(Py_None); return Py_None; }, "NULL"},
        ConvertCase{"z", [] { return int_of(1); }, "TypeError: argument 1 must be string or None, not int"},
        ConvertCase{"z#", [] { Py_INCREF(Py_None); return Py_None; }, "NULL/0"},
        ConvertCase{"S", [] { return PyString_FromString("s"); }, "'s'"},
        ConvertCase{"S", [] { return PyUnicode_FromString("s"); }, "TypeError: argument 1 must be string, not unicode"},
        ConvertCase{"U", [] { return PyUnicode_FromString("s"); }, "u's'"},
        ConvertCase{"U", [] { return PyString_FromString("s"); }, "TypeError: argument 1 must be unicode, not str"},
        ConvertCase{"O", [] { return int_of(4); }, "4"},
        ConvertCase{"O!", [] { return PyList_New(0); }, "[]"},
        ConvertCase{"O!:take", [] { return PyTuple_New(0); }, "TypeError: take() argument 1 must be list, not tuple"}));

class ParseTuple : public InterpreterTest {};

struct CountCase {
  const char* format;
  int given;
  const char* error;
};

TEST_F(ParseTuple, ArgumentCountMessages) {
  const CountCase cases[] = {
      {"i:f", 0, "TypeError: f() takes exactly 1 argument (0 given)"},
      {"i", 2, "TypeError: function takes exactly 1 argument (2 given)"},
      {"ii:f", 1, "TypeError: f() takes exactly 2 arguments (1 given)"},
      {"i|i:f", 0, "TypeError: f() takes at least 1 argument (0 given)"},
      {"i|i:f", 3, "TypeError: f() takes at most 2 arguments (3 given)"},
      {"|ii", 3, "TypeError: function takes at most 2 arguments (3 given)"},
      {":f", 1, "TypeError: f() takes exactly 0 arguments (1 given)"},
      {"ii;need two numbers", 0, "TypeError: need two numbers"},
  };
  for (const CountCase& c : cases) {
    Ref args(PyTuple_New(c.given));
    for (int i = 0; i < c.given; i++) PyTuple_SET_ITEM(args.get(), i, PyInt_FromLong(i));
    int a = 0, b = 0;
    EXPECT_FALSE(PyArg_ParseTuple(args.get(), c.format, &a, &b)) << c.format;
    EXPECT_EQ(take_exception(), c.error) << c.format;
  }
}

TEST_F(ParseTuple, OptionalArgumentsKeepTheirDefaults) {
  Ref args(Py_BuildValue("(i)", 4));
  int a = 0, b = 99;
  const char* s = "default";
  ASSERT_TRUE(PyArg_ParseTuple(args.get(), "i|is:f", &a, &b, &s));
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 99);
  EXPECT_STREQ(s, "default");
}

TEST_F(ParseTuple, NestedTuples) {
  Ref good(Py_BuildValue("(i(is))", 1, 2, "x"));
  int a = 0, b = 0;
  const char* s = nullptr;
  ASSERT_TRUE(PyArg_ParseTuple(good.get(), "i(is)", &a, &b, &s));
  EXPECT_EQ(a + b, 3);
  EXPECT_STREQ(s, "x");

  struct {
    std::function<PyObject*()> make;
    const char* error;
  } cases[] = {
      {[] { return Py_BuildValue("(ii)", 1, 2); }, "TypeError: f() argument 2 must be 2-item sequence, not int"},
      {[] { return Py_BuildValue("(i(iss))", 1, 2, "a", "b"); },
       "TypeError: f() argument 2 must be sequence of length 2, not 3"},
      {[] { return Py_BuildValue("(i(ii))", 1, 2, 3); }, "TypeError: f() argument 2, item 1 must be string, not int"},
      {[] { return Py_BuildValue("(is)", 1, "ab"); }, "TypeError: f() argument 2 must be 2-item sequence, not str"},
  };
  for (const auto& c : cases) {
    Ref args(c.make());
    ASSERT_TRUE(args) << take_exception();
    EXPECT_FALSE(PyArg_ParseTuple(args.get(), "i(is):f", &a, &b, &s)) << c.error;
    EXPECT_EQ(take_exception(), c.error);
  }
}

TEST_F(ParseTuple, LengthsAreIntsOrSsizeTWithSizeTForm) {
  Ref args(Py_BuildValue("(ss)", "abc", "de"));
  const char *a = nullptr, *b = nullptr;
  int n = 0;
  Py_ssize_t m = 0;
  ASSERT_TRUE(PyArg_ParseTuple(args.get(), "s#s", &a, &n, &b));
  EXPECT_EQ(n, 3);
  ASSERT_TRUE(_PyArg_ParseTuple_SizeT(args.get(), "ss#", &a, &b, &m));
  EXPECT_EQ(m, 2);
  EXPECT_STREQ(b, "de");
}

int to_positive(PyObject* object, void* address) {
  long v = PyInt_AsLong(object);
  if (v == -1 && PyErr_Occurred()) return 0;
  if (v <= 0) {
    PyErr_SetString(PyExc_ValueError, "must be positive");
    return 0;
  }
  *(long*)address = v;
  return 1;
}

TEST_F(ParseTuple, ConverterResultAndError) {
  long v = 0;
  Ref good(Py_BuildValue("(i)", 5));
  ASSERT_TRUE(PyArg_ParseTuple(good.get(), "O&", to_positive, &v));
  EXPECT_EQ(v, 5);
  Ref bad(Py_BuildValue("(i)", -5));
  EXPECT_FALSE(PyArg_ParseTuple(bad.get(), "O&", to_positive, &v));
  EXPECT_EQ(take_exception(), "ValueError: must be positive");
}

TEST_F(ParseTuple, EncodedStringsAreNewBuffers) {
  Ref args(Py_BuildValue("(Ns)", PyUnicode_FromString("caf"), "plain"));
  char* a = nullptr;
  char* b = nullptr;
  ASSERT_TRUE(PyArg_ParseTuple(args.get(), "eset", "ascii", &a, "ascii", &b)) << take_exception();
  EXPECT_STREQ(a, "caf");
  EXPECT_STREQ(b, "plain");
  PyMem_Free(a);
  PyMem_Free(b);

  char* c = nullptr;
  int n = 0;
  ASSERT_TRUE(PyArg_ParseTuple(args.get(), "es#|s", "ascii", &c, &n, &b)) << take_exception();
  EXPECT_EQ(n, 3);
  PyMem_Free(c);

  Ref number(Py_BuildValue("(i)", 1));
  EXPECT_FALSE(PyArg_ParseTuple(number.get(), "es", "ascii", &c));
  EXPECT_NE(take_exception(), "");
}

TEST_F(ParseTuple, ParseOfOneObject) {
  Ref value(PyInt_FromLong(12));
  int v = 0;
  ASSERT_TRUE(PyArg_Parse(value.get(), "i", &v));
  EXPECT_EQ(v, 12);
  Ref text(PyString_FromString("x"));
  EXPECT_FALSE(PyArg_Parse(text.get(), "i", &v));
  EXPECT_EQ(take_exception(), "TypeError: an integer is required");
}

TEST_F(ParseTuple, NotATupleIsAnInternalError) {
  Ref value(PyInt_FromLong(1));
  int v = 0;
  EXPECT_FALSE(PyArg_ParseTuple(value.get(), "i", &v));
  EXPECT_EQ(take_exception(), "SystemError: new style getargs format but argument is not a tuple");
}

// PyArg_ParseTupleAndKeywords with `def f(a, b=10, c="x")`.
struct KeywordCase {
  const char* name;
  std::function<PyObject*()> args;    // the positional tuple
  std::function<PyObject*()> kwargs;  // the keyword dict, or null
  const char* result;                 // "a b c", or the exception
};

class Keywords : public InterpreterTest, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(Keywords, BindByPositionOrName) {
  const KeywordCase& c = GetParam();
  Ref args(c.args());
  Ref kwargs(c.kwargs());
  static char* kwlist[] = {(char*)"a", (char*)"b", (char*)"c", NULL};
  int a = 0, b = 10;
  const char* s = "x";
  if (PyArg_ParseTupleAndKeywords(args.get(), kwargs.get(), "i|is:f", kwlist, &a, &b, &s))
    EXPECT_EQ(std::to_string(a) + " " + std::to_string(b) + " " + s, c.result);
  else
    EXPECT_EQ(take_exception(), c.result);
}

PyObject* no_keywords() { return NULL; }

INSTANTIATE_TEST_SUITE_P(
    Cases, Keywords,
    ::testing::Values(
        KeywordCase{"positional", [] { return Py_BuildValue("(ii)", 1, 2); }, no_keywords, "1 2 x"},
        KeywordCase{"all_positional", [] { return Py_BuildValue("(iis)", 1, 2, "z"); }, no_keywords, "1 2 z"},
        KeywordCase{"by_name", [] { return PyTuple_New(0); }, [] { return Py_BuildValue("{s:i}", "a", 5); },
                    "5 10 x"},
        KeywordCase{"mixed", [] { return Py_BuildValue("(i)", 1); }, [] { return Py_BuildValue("{s:s}", "c", "w"); },
                    "1 10 w"},
        KeywordCase{"empty_dict", [] { return Py_BuildValue("(i)", 1); }, [] { return PyDict_New(); }, "1 10 x"},
        KeywordCase{"missing_required", [] { return PyTuple_New(0); }, no_keywords,
                    "TypeError: Required argument 'a' (pos 1) not found"},
        KeywordCase{"missing_required_with_keywords", [] { return PyTuple_New(0); },
                    [] { return Py_BuildValue("{s:i}", "b", 5); },
                    "TypeError: Required argument 'a' (pos 1) not found"},
        KeywordCase{"name_and_position", [] { return Py_BuildValue("(i)", 1); },
                    [] { return Py_BuildValue("{s:i}", "a", 5); },
                    "TypeError: Argument given by name ('a') and position (1)"},
        KeywordCase{"too_many", [] { return Py_BuildValue("(iiii)", 1, 2, 3, 4); }, no_keywords,
                    "TypeError: f() takes at most 3 arguments (4 given)"},
        KeywordCase{"too_many_with_keywords", [] { return Py_BuildValue("(ii)", 1, 2); },
                    [] { return Py_BuildValue("{s:i,s:i}", "b", 5, "c", 6); },
                    "TypeError: f() takes at most 3 arguments (4 given)"},
        KeywordCase{"wrong_type_by_name", [] { return Py_BuildValue("(i)", 1); },
                    [] { return Py_BuildValue("{s:i}", "c", 5); },
                    "TypeError: f() argument 3 must be string, not int"}),
    [](const ::testing::TestParamInfo<KeywordCase>& info) { return std::string(info.param.name); });

TEST_F(ParseTuple, KeywordErrorsOfExtraAndNonStringKeys) {
  static char* kwlist[] = {(char*)"a", (char*)"b", NULL};
  int a = 0, b = 0;
  Ref args(Py_BuildValue("(i)", 1));
  Ref extra(Py_BuildValue("{s:i}", "d", 2));
  EXPECT_FALSE(PyArg_ParseTupleAndKeywords(args.get(), extra.get(), "i|i", kwlist, &a, &b));
  EXPECT_EQ(take_exception(), "TypeError: 'd' is an invalid keyword argument for this function");
  Ref numeric(Py_BuildValue("{i:i}", 5, 2));
  EXPECT_FALSE(PyArg_ParseTupleAndKeywords(args.get(), numeric.get(), "i|i", kwlist, &a, &b));
  EXPECT_EQ(take_exception(), "TypeError: keywords must be strings");
}

TEST_F(ParseTuple, UnpackTupleMessages) {
  PyObject *a = nullptr, *b = nullptr;
  struct {
    const char* name;
    int given;
    Py_ssize_t min, max;
    const char* error;
  } cases[] = {
      {"f", 0, 1, 2, "TypeError: f expected at least 1 arguments, got 0"},
      {"f", 3, 1, 2, "TypeError: f expected at most 2 arguments, got 3"},
      {"f", 1, 2, 2, "TypeError: f expected 2 arguments, got 1"},
      {nullptr, 0, 1, 2, "TypeError: unpacked tuple should have at least 1 elements, but has 0"},
  };
  for (const auto& c : cases) {
    Ref args(PyTuple_New(c.given));
    for (int i = 0; i < c.given; i++) PyTuple_SET_ITEM(args.get(), i, PyInt_FromLong(i));
    EXPECT_FALSE(PyArg_UnpackTuple(args.get(), c.name, c.min, c.max, &a, &b));
    EXPECT_EQ(take_exception(), c.error);
  }
  Ref two(Py_BuildValue("(ii)", 7, 8));
  ASSERT_TRUE(PyArg_UnpackTuple(two.get(), "f", 1, 2, &a, &b));
  EXPECT_EQ(repr(a) + repr(b), "78");
}

}  // namespace
