// Calls where the host once answered otherwise than 2.7, each run on the
// host and, as the same operation in Python, on the real 2.7: the repr of
// the result, or the exception's last traceback line, must be the same.
#include "support/interpreter.h"
#include "support/python27.h"

#include <gtest/gtest.h>

#include <limits.h>

#include <functional>
#include <string>
#include <type_traits>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::take_exception;

struct AnswerCase {
  const char* name;
  const char* python;               // a Python 2 expression (ctypes is imported as C, pythonapi as api)
  std::function<PyObject*()> host;  // the same operation: a new reference, or NULL with the exception set
};

// What 2.7 answers: the repr of the expression, or "Type: message".
std::string real_answer(const std::string& expression) {
  return testsupport::run_python27(
      "import ctypes as C, sys\n"
      "api = C.pythonapi\n"
      "O = C.py_object\n"
      "def fmt(*a):\n"
      "    f = api.PyUnicodeUCS4_FromFormat\n"
      "    f.restype = O\n"
      "    return f(*a)\n"
      "def parse(fmt, args, ctype=C.c_long):\n"
      "    v = ctype()\n"
      "    api.PyArg_ParseTuple(O(args), C.c_char_p(fmt), C.byref(v))\n"
      "    return int(v.value)\n"
      "def failing_converter(fmt, args):\n"
      "    fail = C.CFUNCTYPE(C.c_int, O, C.c_void_p)(lambda o, p: 0)\n"
      "    first = [C.byref(C.c_int())] if fmt[0] == 'i' else []\n"
      "    return api.PyArg_ParseTuple(O(args), C.c_char_p(fmt), *(first + [fail, None]))\n"
      "def ssize(name, v):\n"
      "    f = getattr(api, name)\n"
      "    f.restype = C.c_ssize_t\n"
      "    f.argtypes = [O]\n"
      "    return f(v)\n"
      "try:\n"
      "    r = repr(" + expression + ")\n"
      "except Exception as e:\n"
      "    r = '%s: %s' % (type(e).__name__, e)\n"
      "sys.stdout.write(r)\n");
}

std::string host_answer(const std::function<PyObject*()>& run) {
  Ref result(run());
  if (!result) return take_exception();
  Ref text(PyObject_Repr(result.get()));
  if (!text) return take_exception();
  return PyString_AsString(text.get());
}

class Answers : public InterpreterTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, AreThoseOfTheRealInterpreter) {
  SKIP_WITHOUT_PYTHON27();
  EXPECT_EQ(host_answer(GetParam().host), real_answer(GetParam().python)) << GetParam().python;
}


PyObject* str_of_float(double value) {
  Ref f(PyFloat_FromDouble(value));
  return f ? PyObject_Str(f.get()) : nullptr;
}

// format % args, with args from Py_BuildValue.
PyObject* percent(const char* format, PyObject* args) {
  Ref owned(args);
  Ref f(PyString_FromString(format));
  if (!f || !owned) return nullptr;
  return PyNumber_Remainder(f.get(), owned.get());
}

PyObject* ten_to_20(int sign) {
  return PyLong_FromString((char*)(sign < 0 ? "-100000000000000000000" : "100000000000000000000"), nullptr, 10);
}

PyObject* decode_utf8(const char* bytes) { return PyUnicode_DecodeUTF8(bytes, (Py_ssize_t)strlen(bytes), nullptr); }

INSTANTIATE_TEST_SUITE_P(
    Floats, Answers,
    ::testing::Values(AnswerCase{"str_1e11", "str(1e11)", [] { return str_of_float(1e11); }},
                      AnswerCase{"str_123456789012", "str(123456789012.0)", [] { return str_of_float(123456789012.0); }},
                      AnswerCase{"str_999999999999", "str(999999999999.0)", [] { return str_of_float(999999999999.0); }},
                      AnswerCase{"str_99999999999", "str(99999999999.0)", [] { return str_of_float(99999999999.0); }},
                      AnswerCase{"str_1_5e11", "str(1.5e11)", [] { return str_of_float(1.5e11); }},
                      AnswerCase{"str_1e12", "str(1e12)", [] { return str_of_float(1e12); }}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Percent, Answers,
    ::testing::Values(
        AnswerCase{"d_huge", "'%d' % 10**20", [] { return percent("%d", Py_BuildValue("(N)", ten_to_20(1))); }},
        AnswerCase{"x_huge", "'%x' % 10**20", [] { return percent("%x", Py_BuildValue("(N)", ten_to_20(1))); }},
        AnswerCase{"X_alt_negative", "'%#X' % -10**20",
                   [] { return percent("%#X", Py_BuildValue("(N)", ten_to_20(-1))); }},
        AnswerCase{"o_alt", "'%#o' % 10**20", [] { return percent("%#o", Py_BuildValue("(N)", ten_to_20(1))); }},
        AnswerCase{"d_zero_padded", "'%030d' % -10**20",
                   [] { return percent("%030d", Py_BuildValue("(N)", ten_to_20(-1))); }},
        AnswerCase{"d_precision", "'%.25d' % -10**20",
                   [] { return percent("%.25d", Py_BuildValue("(N)", ten_to_20(-1))); }},
        AnswerCase{"star_precision", "'%.*f' % (2, 3.14159)",
                   [] { return percent("%.*f", Py_BuildValue("(id)", 2, 3.14159)); }},
        AnswerCase{"star_both", "'%*.*f|' % (8, 2, 3.14159)",
                   [] { return percent("%*.*f|", Py_BuildValue("(iid)", 8, 2, 3.14159)); }},
        AnswerCase{"star_not_int", "'%.*f' % ('x', 3.1)",
                   [] { return percent("%.*f", Py_BuildValue("(sd)", "x", 3.1)); }},
        AnswerCase{"s_unicode", "'x%sy' % u'caf\\xe9'",
                   [] { return percent("x%sy", Py_BuildValue("(N)", decode_utf8("caf\xc3\xa9"))); }},
        AnswerCase{"s_unicode_then_str", "'%s %s|%r' % (u'a', 'b', 'c')",
                   [] { return percent("%s %s|%r", Py_BuildValue("(Nss)", decode_utf8("a"), "b", "c")); }},
        AnswerCase{"s_unicode_then_bytes", "'%s %s' % (u'a', 'b\\xe9')",
                   [] { return percent("%s %s", Py_BuildValue("(Ns)", decode_utf8("a"), "b\xe9")); }},
        AnswerCase{"s_bytes_before_unicode", "'a\\xe9%s' % u'b'",
                   [] { return percent("a\xe9%s", decode_utf8("b")); }},
        AnswerCase{"s_unicode_widths", "'%5s|%-4s|%.2s' % (u'\\xe9', u'ab', u'\\u20acxyz')",
                   [] {
                     return percent("%5s|%-4s|%.2s", Py_BuildValue("(NNN)", decode_utf8("\xc3\xa9"), decode_utf8("ab"),
                                                                   decode_utf8("\xe2\x82\xacxyz")));
                   }},
        AnswerCase{"s_unicode_then_c", "'%s %c' % (u'a', 300)",
                   [] { return percent("%s %c", Py_BuildValue("(Ni)", decode_utf8("a"), 300)); }},
        AnswerCase{"s_unicode_keyed", "'%(a)s %(b)s' % {'a': u'\\xe9', 'b': 2}",
                   [] { return percent("%(a)s %(b)s", Py_BuildValue("{s:N,s:i}", "a", decode_utf8("\xc3\xa9"), "b", 2)); }},
        AnswerCase{"c_300", "'%c' % 300", [] { return percent("%c", Py_BuildValue("(i)", 300)); }},
        AnswerCase{"c_negative", "'%c' % -1", [] { return percent("%c", Py_BuildValue("(i)", -1)); }},
        AnswerCase{"c_long", "'%c' % 65L", [] { return percent("%c", Py_BuildValue("(N)", PyLong_FromLong(65))); }},
        AnswerCase{"c_float", "'%c' % 3.5", [] { return percent("%c", Py_BuildValue("(d)", 3.5)); }},
        AnswerCase{"c_two_chars", "'%c' % 'ab'", [] { return percent("%c", Py_BuildValue("(s)", "ab")); }}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

PyObject* unicode_of(const char* text) { return PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), nullptr); }

INSTANTIATE_TEST_SUITE_P(
    UnicodeFromFormat, Answers,
    ::testing::Values(
        AnswerCase{"U", "fmt('<%U>', O(u'caf\\xe9'))",
                   [] {
                     Ref u(unicode_of("caf\xc3\xa9"));
                     return u ? PyUnicode_FromFormat("<%U>", u.get()) : nullptr;
                   }},
        AnswerCase{"S_R", "fmt('<%S|%R>', O((1, 'a')), O(u'x'))",
                   [] {
                     Ref t(Py_BuildValue("(is)", 1, "a"));
                     Ref u(unicode_of("x"));
                     return t && u ? PyUnicode_FromFormat("<%S|%R>", t.get(), u.get()) : nullptr;
                   }},
        AnswerCase{"S_of_bytes", "fmt('%S', O('caf\\xe9'))",
                   [] {
                     Ref s(PyString_FromString("caf\xe9"));
                     return s ? PyUnicode_FromFormat("%S", s.get()) : nullptr;
                   }},
        AnswerCase{"S_of_unicode", "fmt('%S', O(u'caf\\xe9'))",
                   [] {
                     Ref u(unicode_of("caf\xc3\xa9"));
                     return u ? PyUnicode_FromFormat("%S", u.get()) : nullptr;
                   }},
        AnswerCase{"V", "fmt('<%V><%V>', O(u'x'), C.c_char_p('y'), C.c_void_p(0), C.c_char_p('caf\\xc3\\xa9'))",
                   [] {
                     Ref u(unicode_of("x"));
                     return u ? PyUnicode_FromFormat("<%V><%V>", u.get(), "y", (PyObject*)nullptr, "caf\xc3\xa9")
                              : nullptr;
                   }},
        AnswerCase{"c_wide", "fmt('%c|%c|%c', 0x20ac, 65, 0x10000)",
                   [] { return PyUnicode_FromFormat("%c|%c|%c", 0x20ac, 65, 0x10000); }},
        AnswerCase{"c_beyond", "fmt('%c', 0x110000)", [] { return PyUnicode_FromFormat("%c", 0x110000); }},
        AnswerCase{"s_ignores_width_and_precision", "fmt('[%.3s] [%5s]', 'truncated', 'caf\\xc3\\xa9')",
                   [] { return PyUnicode_FromFormat("[%.3s] [%5s]", "truncated", "caf\xc3\xa9"); }},
        AnswerCase{"numbers", "fmt('[%5d][%05d][%.3d][%5.2d][%-3d][%d]', 1, -42, 8, 9, 3, 4)",
                   [] { return PyUnicode_FromFormat("[%5d][%05d][%.3d][%5.2d][%-3d][%d]", 1, -42, 8, 9, 3, 4); }},
        AnswerCase{"sized", "fmt('[%x][%5x][%ld][%lu][%zd][%zu][%%][%5%]', 255, 171, C.c_long(-5), C.c_ulong(6), "
                   "C.c_ssize_t(-7), C.c_size_t(8))",
                   [] {
                     return PyUnicode_FromFormat("[%x][%5x][%ld][%lu][%zd][%zu][%%][%5%]", 255, 171, -5L, 6UL,
                                                 (Py_ssize_t)-7, (size_t)8);
                   }},
        AnswerCase{"unknown_copies_the_rest", "fmt('%d %q %d', 1, 2)",
                   [] { return PyUnicode_FromFormat("%d %q %d", 1, 2); }},
        AnswerCase{"long_long_is_unknown", "fmt('%lld|%d', C.c_longlong(5), 1)",
                   [] { return PyUnicode_FromFormat("%lld|%d", 5LL, 1); }},
        AnswerCase{"pointer", "fmt('%p', C.c_void_p(0x1234))",
                   [] { return PyUnicode_FromFormat("%p", (void*)0x1234); }}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Unicode, Answers,
    ::testing::Values(AnswerCase{"lone_surrogate", "'\\xed\\xa0\\x80'.decode('utf8')",
                                 [] { return decode_utf8("\xed\xa0\x80"); }},
                      AnswerCase{"surrogate_halves", "'\\xed\\xa0\\x80\\xed\\xb0\\x80'.decode('utf8')",
                                 [] { return decode_utf8("\xed\xa0\x80\xed\xb0\x80"); }},
                      AnswerCase{"cut_surrogate", "'\\xed\\xa0'.decode('utf8')", [] { return decode_utf8("\xed\xa0"); }}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// PyArg_ParseTuple(args, format, &value) and the value as ctypes gives it:
// an int, or a long beyond a C long.
template <typename T>
PyObject* parse(const char* format, PyObject* args) {
  Ref owned(args);
  T value = 0;
  if (!owned || !PyArg_ParseTuple(owned.get(), format, &value)) return nullptr;
  if (std::is_unsigned<T>::value && (unsigned long long)value > (unsigned long long)LONG_MAX)
    return PyLong_FromUnsignedLongLong((unsigned long long)value);
  return PyInt_FromLong((long)value);
}

int refuse(PyObject*, void*) { return 0; }

PyObject* failing_converter(const char* format, PyObject* args) {
  Ref owned(args);
  if (!owned) return nullptr;
  int first = 0;
  int ok = format[0] == 'i' ? PyArg_ParseTuple(owned.get(), format, &first, refuse, nullptr)
                            : PyArg_ParseTuple(owned.get(), format, refuse, nullptr);
  return ok ? PyInt_FromLong(ok) : nullptr;
}

PyObject* ssize(Py_ssize_t (*convert)(PyObject*), PyObject* value) {
  Ref owned(value);
  Py_ssize_t result = owned ? convert(owned.get()) : -1;
  if (result == -1 && PyErr_Occurred()) return nullptr;
  return PyInt_FromSsize_t(result);
}

INSTANTIATE_TEST_SUITE_P(
    GetArgs, Answers,
    ::testing::Values(
        AnswerCase{"n_str", "parse('n', ('x',))", [] { return parse<Py_ssize_t>("n", Py_BuildValue("(s)", "x")); }},
        AnswerCase{"n_float", "parse('n', (3.5,))", [] { return parse<Py_ssize_t>("n", Py_BuildValue("(d)", 3.5)); }},
        AnswerCase{"n_huge", "parse('n', (10**20,))",
                   [] { return parse<Py_ssize_t>("n", Py_BuildValue("(N)", ten_to_20(1))); }},
        AnswerCase{"n_none", "parse('n', (None,))", [] { return parse<Py_ssize_t>("n", Py_BuildValue("(O)", Py_None)); }},
        AnswerCase{"n_long", "parse('n', (-5L,))",
                   [] { return parse<Py_ssize_t>("n", Py_BuildValue("(N)", PyLong_FromLong(-5))); }},
        AnswerCase{"k_str", "parse('k', ('x',), C.c_ulong)",
                   [] { return parse<unsigned long>("k", Py_BuildValue("(s)", "x")); }},
        AnswerCase{"k_float", "parse('k:f', (3.5,), C.c_ulong)",
                   [] { return parse<unsigned long>("k:f", Py_BuildValue("(d)", 3.5)); }},
        AnswerCase{"k_none", "parse('k', (None,), C.c_ulong)",
                   [] { return parse<unsigned long>("k", Py_BuildValue("(O)", Py_None)); }},
        AnswerCase{"k_huge", "parse('k', (10**20,), C.c_ulong)",
                   [] { return parse<unsigned long>("k", Py_BuildValue("(N)", ten_to_20(1))); }},
        AnswerCase{"k_negative", "parse('k', (-1,), C.c_ulong)",
                   [] { return parse<unsigned long>("k", Py_BuildValue("(i)", -1)); }},
        AnswerCase{"K_float", "parse('K', (3.5,), C.c_ulonglong)",
                   [] { return parse<unsigned long long>("K", Py_BuildValue("(d)", 3.5)); }},
        AnswerCase{"L_float", "parse('L', (3.5,), C.c_longlong)",
                   [] { return parse<long long>("L", Py_BuildValue("(d)", 3.5)); }},
        AnswerCase{"L_huge", "parse('L', (10**20,), C.c_longlong)",
                   [] { return parse<long long>("L", Py_BuildValue("(N)", ten_to_20(1))); }},
        AnswerCase{"L_str", "parse('L', ('x',), C.c_longlong)",
                   [] { return parse<long long>("L", Py_BuildValue("(s)", "x")); }},
        AnswerCase{"converter", "failing_converter('O&', (1,))",
                   [] { return failing_converter("O&", Py_BuildValue("(i)", 1)); }},
        AnswerCase{"converter_named", "failing_converter('iO&:f', (1, 2))",
                   [] { return failing_converter("iO&:f", Py_BuildValue("(ii)", 1, 2)); }}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Conversions, Answers,
    ::testing::Values(AnswerCase{"int_as_ssize_t_huge", "ssize('PyInt_AsSsize_t', 10**20)",
                                 [] { return ssize(PyInt_AsSsize_t, ten_to_20(1)); }},
                      AnswerCase{"int_as_ssize_t_negative_huge", "ssize('PyInt_AsSsize_t', -10**20)",
                                 [] { return ssize(PyInt_AsSsize_t, ten_to_20(-1)); }},
                      AnswerCase{"long_as_ssize_t_huge", "ssize('PyLong_AsSsize_t', 10**20)",
                                 [] { return ssize(PyLong_AsSsize_t, ten_to_20(1)); }}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
