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

// One comparison, used as the gtest parameter of every suite below. The two operations must match
// down to argument types, since answers are compared as text: 5 and 5L have different reprs.
struct AnswerCase {
  // Becomes the last part of the gtest name, so it may hold only letters, digits and underscores
  // and must be unique within its suite.
  const char *name;
  // Evaluated inside the script that real_answer builds, so it may also call the helpers defined
  // there: fmt, build, parse, failing_converter and ssize. Non-ASCII text is written with doubled
  // backslashes, so the escape reaches Python and the script itself stays ASCII.
  const char *python;                // a Python 2 expression (ctypes is imported as C, pythonapi as api)
  // Runs twice for each test, once in SetUp and once in the test body, so it has to build its
  // objects afresh on each call and must not depend on what an earlier run left behind.
  std::function<PyObject *()> host;  // the same operation: a new reference, or NULL with the exception set
};

// What 2.7 answers: the repr of the expression, or "Type: message".
std::string real_answer(const std::string &expression) {
  // The expression is spliced into repr(...) within the try, so an exception raised by a helper is
  // reported just like one raised by the operation itself. Calls through C.pythonapi raise
  // whatever Python exception the C function left set, which is how a failed PyArg_ParseTuple
  // becomes text. ctypes assumes an int result, hence the restype lines for functions that return
  // objects or Py_ssize_t. In parse, int() turns a long that fits a C long back into an int,
  // matching the host's parse<T>. The output has no trailing newline, because the comparison is
  // exact.
  return testsupport::run_python27(
      "import ctypes as C, sys, operator\n"
      "api = C.pythonapi\n"
      "O = C.py_object\n"
      "def fmt(*a):\n"
      "    f = api.PyUnicodeUCS4_FromFormat\n"
      "    f.restype = O\n"
      "    return f(*a)\n"
      "def build(fmt, *args):\n"
      "    f = api.Py_BuildValue\n"
      "    f.restype = O\n"
      "    return f(C.c_char_p(fmt), *args)\n"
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
      "    r = repr(" +
      expression +
      ")\n"
      "except Exception as e:\n"
      "    r = '%s: %s' % (type(e).__name__, e)\n"
      "sys.stdout.write(r)\n");
}

// Produces the same text form as the script in real_answer. A failure inside repr counts as the
// answer too, since the script calls repr within its try.
std::string host_answer(const std::function<PyObject *()> &run) {
  Ref result(run());
  if (!result) return take_exception();
  Ref text(PyObject_Repr(result.get()));
  if (!text) return take_exception();
  // The characters belong to the str object, so they are copied into the returned std::string
  // before the local reference goes away.
  return PyString_AsString(text.get());
}

// Fixture shared by all suites in the file; each INSTANTIATE_TEST_SUITE_P below feeds it another
// group of cases.
class Answers : public InterpreterTest, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  // A first use may make a permanent object (an interned name, a cached
  // encoding); the leak check counts from the second.
  void SetUp() override {
    // The warm-up call below runs ahead of the base class's SetUp, so the interpreter has to be up
    // already at this point.
    testsupport::ensure_interpreter();
    // The answer is discarded. Going through host_answer rather than calling host directly also
    // warms up the repr and the exception formatting that the test body will use.
    host_answer(GetParam().host);
    // Must stay last: moved above the warm-up, the permanent objects made by the first run would
    // fall inside the checked span.
    InterpreterTest::SetUp();
  }
};

TEST_P(Answers, AreThoseOfTheRealInterpreter) {
  // Without a 2.7 to ask there is nothing to compare with. SetUp has already run the host
  // operation once by then, so a crash in it still shows.
  SKIP_WITHOUT_PYTHON27();
  // An exact string comparison, so quotes, u prefixes, L suffixes and the wording of messages all
  // count. The Python expression is printed on a mismatch.
  EXPECT_EQ(host_answer(GetParam().host), real_answer(GetParam().python)) << GetParam().python;
}

// Returns the str object itself; host_answer then takes its repr, so the compared text includes
// the quotes, as it does for repr(str(...)) on the real side.
PyObject *str_of_float(double value) {
  Ref f(PyFloat_FromDouble(value));
  return f ? PyObject_Str(f.get()) : nullptr;
}

// format % args, with args from Py_BuildValue.
PyObject *percent(const char *format, PyObject *args) {
  // Takes over the caller's reference first, so the arguments are released on every path. Callers
  // pass a fresh object straight in and must not use it afterwards.
  Ref owned(args);
  Ref f(PyString_FromString(format));
  // NULL args mean that building them failed; returning NULL passes that exception on as the
  // answer.
  if (!f || !owned) return nullptr;
  return PyNumber_Remainder(f.get(), owned.get());
}

// 10**20 or its negative. It is beyond 64 bits (2**64 is about 1.8 * 10**19), so it is a Python
// long that no C integer type used here can hold.
PyObject *ten_to_20(int sign) {
  // The cast is there because the 2.7 API takes a non-const char *. With no end pointer, the whole
  // string has to be the number.
  return PyLong_FromString((char *)(sign < 0 ? "-100000000000000000000" : "100000000000000000000"), nullptr, 10);
}

// NULL for the error handler means strict, so malformed input raises UnicodeDecodeError instead of
// being replaced. The length comes from strlen, so text with a NUL inside cannot be passed this
// way.
PyObject *decode_utf8(const char *bytes) { return PyUnicode_DecodeUTF8(bytes, (Py_ssize_t)strlen(bytes), nullptr); }

INSTANTIATE_TEST_SUITE_P(
    Floats, Answers,
    ::testing::Values(
        AnswerCase{"str_1e11", "str(1e11)", [] { return str_of_float(1e11); }},
        AnswerCase{"str_123456789012", "str(123456789012.0)", [] { return str_of_float(123456789012.0); }},
        AnswerCase{"str_999999999999", "str(999999999999.0)", [] { return str_of_float(999999999999.0); }},
        AnswerCase{"str_99999999999", "str(99999999999.0)", [] { return str_of_float(99999999999.0); }},
        AnswerCase{"str_1_5e11", "str(1.5e11)", [] { return str_of_float(1.5e11); }},
        AnswerCase{"str_1e12", "str(1e12)", [] { return str_of_float(1e12); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// Longs too big for C formatting, star widths and precisions, and the switch to unicode. A unicode
// value for %s makes the whole result unicode, so byte strings before or after it must decode as
// ASCII; the \xe9 cases test that on both sides. The switch also changes %c: 300 does not fit a
// byte but is a valid code point. "N" gives the new reference to the tuple. In
// s_bytes_before_unicode the unicode object is itself the right operand, not wrapped in a tuple.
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
        AnswerCase{"s_bytes_before_unicode", "'a\\xe9%s' % u'b'", [] { return percent("a\xe9%s", decode_utf8("b")); }},
        AnswerCase{"s_unicode_widths", "'%5s|%-4s|%.2s' % (u'\\xe9', u'ab', u'\\u20acxyz')",
                   [] {
                     // Width and precision must count characters, not UTF-8 bytes. The first value
                     // is one character in two bytes, so %5s adds four spaces, not three; %.2s
                     // keeps the euro sign and the x. In such literals the character after a \x
                     // escape must not be a hex digit, or it would become part of the escape.
                     return percent("%5s|%-4s|%.2s", Py_BuildValue("(NNN)", decode_utf8("\xc3\xa9"), decode_utf8("ab"),
                                                                   decode_utf8("\xe2\x82\xacxyz")));
                   }},
        AnswerCase{"s_unicode_then_c", "'%s %c' % (u'a', 300)",
                   [] { return percent("%s %c", Py_BuildValue("(Ni)", decode_utf8("a"), 300)); }},
        AnswerCase{
            "s_unicode_keyed", "'%(a)s %(b)s' % {'a': u'\\xe9', 'b': 2}",
            [] { return percent("%(a)s %(b)s", Py_BuildValue("{s:N,s:i}", "a", decode_utf8("\xc3\xa9"), "b", 2)); }},
        AnswerCase{"c_300", "'%c' % 300", [] { return percent("%c", Py_BuildValue("(i)", 300)); }},
        AnswerCase{"c_negative", "'%c' % -1", [] { return percent("%c", Py_BuildValue("(i)", -1)); }},
        AnswerCase{"c_long", "'%c' % 65L", [] { return percent("%c", Py_BuildValue("(N)", PyLong_FromLong(65))); }},
        AnswerCase{"c_float", "'%c' % 3.5", [] { return percent("%c", Py_BuildValue("(d)", 3.5)); }},
        AnswerCase{"c_two_chars", "'%c' % 'ab'", [] { return percent("%c", Py_BuildValue("(s)", "ab")); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// Does the same strict decoding as decode_utf8.
PyObject *unicode_of(const char *text) { return PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), nullptr); }

INSTANTIATE_TEST_SUITE_P(
    UnicodeFromFormat, Answers,
    ::testing::Values(
        AnswerCase{"U", "fmt('<%U>', O(u'caf\\xe9'))",
                   [] {
                     // The format call is given a plain pointer, so the Ref keeps the object alive
                     // until the call is over and releases it afterwards.
                     Ref u(unicode_of("caf\xc3\xa9"));
                     return u ? PyUnicode_FromFormat("<%U>", u.get()) : nullptr;
                   }},
        AnswerCase{"S_R", "fmt('<%S|%R>', O((1, 'a')), O(u'x'))",
                   [] {
                     Ref pair(Py_BuildValue("(is)", 1, "a"));
                     Ref u(unicode_of("x"));
                     return pair && u ? PyUnicode_FromFormat("<%S|%R>", pair.get(), u.get()) : nullptr;
                   }},
        AnswerCase{"S_of_bytes", "fmt('%S', O('caf\\xe9'))",
                   [] {
                     // A lone byte 0xe9 is neither ASCII nor complete UTF-8, so the answer depends
                     // on how %S turns a byte string into unicode.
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
                     // Each %V consumes two arguments, an object and a UTF-8 string, and uses the
                     // string only when the object is NULL. The first pair therefore gives x and
                     // ignores "y"; the second falls back to the C string.
                     Ref u(unicode_of("x"));
                     return u ? PyUnicode_FromFormat("<%V><%V>", u.get(), "y", (PyObject *)nullptr, "caf\xc3\xa9")
                              : nullptr;
                   }},
        AnswerCase{"c_wide", "fmt('%c|%c|%c', 0x20ac, 65, 0x10000)",
                   [] { return PyUnicode_FromFormat("%c|%c|%c", 0x20ac, 65, 0x10000); }},
        AnswerCase{"c_beyond", "fmt('%c', 0x110000)", [] { return PyUnicode_FromFormat("%c", 0x110000); }},
        AnswerCase{"s_ignores_width_and_precision", "fmt('[%.3s] [%5s]', 'truncated', 'caf\\xc3\\xa9')",
                   [] { return PyUnicode_FromFormat("[%.3s] [%5s]", "truncated", "caf\xc3\xa9"); }},
        AnswerCase{"numbers", "fmt('[%5d][%05d][%.3d][%5.2d][%-3d][%d]', 1, -42, 8, 9, 3, 4)",
                   [] { return PyUnicode_FromFormat("[%5d][%05d][%.3d][%5.2d][%-3d][%d]", 1, -42, 8, 9, 3, 4); }},
        AnswerCase{"sized",
                   "fmt('[%x][%5x][%ld][%lu][%zd][%zu][%%][%5%]', 255, 171, C.c_long(-5), C.c_ulong(6), "
                   "C.c_ssize_t(-7), C.c_size_t(8))",
                   [] {
                     // The suffixes and casts give each argument the width its conversion reads:
                     // long for %ld, unsigned long for %lu, Py_ssize_t for %zd and size_t for %zu.
                     // The %% and %5% items consume no argument.
                     return PyUnicode_FromFormat("[%x][%5x][%ld][%lu][%zd][%zu][%%][%5%]", 255, 171, -5L, 6UL,
                                                 (Py_ssize_t)-7, (size_t)8);
                   }},
        AnswerCase{"unknown_copies_the_rest", "fmt('%d %q %d', 1, 2)",
                   [] { return PyUnicode_FromFormat("%d %q %d", 1, 2); }},
        AnswerCase{"long_long_is_unknown", "fmt('%lld|%d', C.c_longlong(5), 1)",
                   [] { return PyUnicode_FromFormat("%lld|%d", 5LL, 1); }},
        AnswerCase{"pointer", "fmt('%p', C.c_void_p(0x1234))",
                   [] { return PyUnicode_FromFormat("%p", (void *)0x1234); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// The bytes ED A0 80 are the three-byte form of U+D800, and ED B0 80 that of U+DC00. The cases ask
// whether the decoder takes a surrogate alone, what it makes of two halves in a row, and what it
// reports when the last byte is missing.
INSTANTIATE_TEST_SUITE_P(
    Unicode, Answers,
    ::testing::Values(
        AnswerCase{"lone_surrogate", "'\\xed\\xa0\\x80'.decode('utf8')", [] { return decode_utf8("\xed\xa0\x80"); }},
        AnswerCase{"surrogate_halves", "'\\xed\\xa0\\x80\\xed\\xb0\\x80'.decode('utf8')",
                   [] { return decode_utf8("\xed\xa0\x80\xed\xb0\x80"); }},
        AnswerCase{"cut_surrogate", "'\\xed\\xa0'.decode('utf8')", [] { return decode_utf8("\xed\xa0"); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// PyArg_ParseTuple(args, format, &value) and the value as ctypes gives it:
// an int, or a long beyond a C long.
template <typename T>
PyObject *parse(const char *format, PyObject *args) {
  // T must be the exact C type that the format unit stores (Py_ssize_t for n, unsigned long for k,
  // unsigned long long for K, long long for L), because PyArg_ParseTuple writes through an untyped
  // pointer.
  Ref owned(args);
  T value = 0;
  if (!owned || !PyArg_ParseTuple(owned.get(), format, &value)) return nullptr;
  // Only an unsigned T can take this branch. With a 64-bit long, -1 read with k becomes
  // 18446744073709551615, above LONG_MAX, and is returned as a long. 10**20 read with k is reduced
  // modulo 2**64 to 7766279631452241920, which fits, and is returned as an int.
  if (std::is_unsigned<T>::value && (unsigned long long)value > (unsigned long long)LONG_MAX)
    return PyLong_FromUnsignedLongLong((unsigned long long)value);
  // Gives an int even when the argument was a long, so -5L comes back as -5, just as int(v.value)
  // does in the script.
  return PyInt_FromLong((long)value);
}

// An O& converter that reports failure by returning 0 but sets no exception, so the message in the
// answer is the one PyArg_ParseTuple supplies itself.
int refuse(PyObject *, void *) { return 0; }

// Handles two shapes of format, O& alone or an i followed by O&; the first character decides
// which. The second shape shows whether the message names the right argument position.
PyObject *failing_converter(const char *format, PyObject *args) {
  Ref owned(args);
  if (!owned) return nullptr;
  int first = 0;
  // O& consumes two variable arguments, the converter and the pointer handed to it, here NULL. The
  // i form needs the address of an int before them, or the converter would be taken for that
  // address.
  int ok = format[0] == 'i' ? PyArg_ParseTuple(owned.get(), format, &first, refuse, nullptr)
                            : PyArg_ParseTuple(owned.get(), format, refuse, nullptr);
  // Parsing is expected to fail. If it passed, the answer would be 1, the value the script's
  // helper would return as well.
  return ok ? PyInt_FromLong(ok) : nullptr;
}

// Takes over the reference to value and calls one of the C API's conversions to Py_ssize_t.
PyObject *ssize(Py_ssize_t (*convert)(PyObject *), PyObject *value) {
  Ref owned(value);
  // A value that could not be built also gives -1. Its exception is still set, so the check below
  // returns NULL for it.
  Py_ssize_t result = owned ? convert(owned.get()) : -1;
  // -1 is both the error mark and a legitimate result, so only a pending exception tells them
  // apart.
  if (result == -1 && PyErr_Occurred()) return nullptr;
  return PyInt_FromSsize_t(result);
}

// Each integer format unit meets values it may refuse, truncate or wrap: strings, floats, None,
// and numbers out of range. The text after a colon, as in k:f, is the function name used in error
// messages. Py_None is passed with "O", which adds a reference, while newly made objects go with
// "N", which gives theirs away.
INSTANTIATE_TEST_SUITE_P(
    GetArgs, Answers,
    ::testing::Values(
        AnswerCase{"n_str", "parse('n', ('x',))", [] { return parse<Py_ssize_t>("n", Py_BuildValue("(s)", "x")); }},
        AnswerCase{"n_float", "parse('n', (3.5,))", [] { return parse<Py_ssize_t>("n", Py_BuildValue("(d)", 3.5)); }},
        AnswerCase{"n_huge", "parse('n', (10**20,))",
                   [] { return parse<Py_ssize_t>("n", Py_BuildValue("(N)", ten_to_20(1))); }},
        AnswerCase{"n_none", "parse('n', (None,))",
                   [] { return parse<Py_ssize_t>("n", Py_BuildValue("(O)", Py_None)); }},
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
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// Py_ssize_t cannot hold 10**20 in either direction. The first two cases give a long to the PyInt
// function, the third gives it to the PyLong one.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Answers,
    ::testing::Values(AnswerCase{"int_as_ssize_t_huge", "ssize('PyInt_AsSsize_t', 10**20)",
                                 [] { return ssize(PyInt_AsSsize_t, ten_to_20(1)); }},
                      AnswerCase{"int_as_ssize_t_negative_huge", "ssize('PyInt_AsSsize_t', -10**20)",
                                 [] { return ssize(PyInt_AsSsize_t, ten_to_20(-1)); }},
                      AnswerCase{"long_as_ssize_t_huge", "ssize('PyLong_AsSsize_t', 10**20)",
                                 [] { return ssize(PyLong_AsSsize_t, ten_to_20(1)); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// type(*args), args from Py_BuildValue.
PyObject *construct(PyTypeObject *type, PyObject *args) {
  Ref owned(args);
  return owned ? PyObject_Call((PyObject *)type, owned.get(), nullptr) : nullptr;
}

// Calls self.name(*args) and takes over both references, so a case can nest the constructors
// directly in the call.
PyObject *method(PyObject *self, const char *name, PyObject *args) {
  // Both are owned before anything can fail, so if one is NULL the other is still released.
  Ref owned_self(self), owned(args);
  // The lookup is skipped when self is NULL, which leaves the earlier exception in place.
  Ref function(owned_self ? PyObject_GetAttrString(owned_self.get(), name) : nullptr);
  return function && owned ? PyObject_Call(function.get(), owned.get(), nullptr) : nullptr;
}

// Makes a byte string that ends at the first NUL. Cases that need a NUL inside use
// PyString_FromStringAndSize instead.
PyObject *text(const char *bytes) { return PyString_FromString(bytes); }

// Parsing of int, long and float from byte and unicode strings. Non-ASCII characters and embedded
// NULs matter because a parser working on C strings would stop early or fail with a different
// message; "1\0" is passed with size 2 so that the NUL is part of the text. Bases 1 and 37 lie
// just outside the accepted 2 to 36, and are tried through the types and through the C functions
// directly.
INSTANTIATE_TEST_SUITE_P(
    NumbersFromText, Answers,
    ::testing::Values(
        AnswerCase{"int_latin1", "int(u'\\xe9')",
                   [] { return construct(&PyInt_Type, Py_BuildValue("(N)", decode_utf8("\xc3\xa9"))); }},
        AnswerCase{"int_latin1_tail", "int(u'12\\xe9', 16)",
                   [] { return construct(&PyInt_Type, Py_BuildValue("(Ni)", decode_utf8("12\xc3\xa9"), 16)); }},
        AnswerCase{"int_beyond_latin1", "int(u'\\u20ac')",
                   [] { return construct(&PyInt_Type, Py_BuildValue("(N)", decode_utf8("\xe2\x82\xac"))); }},
        AnswerCase{
            "int_unicode_nul", "int(u'1\\x00', 10)",
            [] { return construct(&PyInt_Type, Py_BuildValue("(Ni)", PyUnicode_FromStringAndSize("1\0", 2), 10)); }},
        AnswerCase{"int_unicode_spaces_and_digits", "int(u'\\xa0\\u0661\\u0662\\u2000')",
                   [] {
                     // Decodes to a no-break space, the Arabic-Indic digits one and two, and
                     // U+2000, which is also a space. Unicode spaces are stripped and decimal
                     // digits of other scripts count, so the value is 12.
                     return construct(&PyInt_Type,
                                      Py_BuildValue("(N)", decode_utf8("\xc2\xa0\xd9\xa1\xd9\xa2\xe2\x80\x80")));
                   }},
        AnswerCase{"long_latin1", "long(u'\\xe9')",
                   [] { return construct(&PyLong_Type, Py_BuildValue("(N)", decode_utf8("\xc3\xa9"))); }},
        AnswerCase{"int_nul", "int('1\\x00')",
                   [] { return construct(&PyInt_Type, Py_BuildValue("(N)", PyString_FromStringAndSize("1\0", 2))); }},
        AnswerCase{
            "int_nul_with_base", "int('1\\x00', 10)",
            [] { return construct(&PyInt_Type, Py_BuildValue("(Ni)", PyString_FromStringAndSize("1\0", 2), 10)); }},
        AnswerCase{"float_latin1", "float(u'\\xe9')",
                   [] { return construct(&PyFloat_Type, Py_BuildValue("(N)", decode_utf8("\xc3\xa9"))); }},
        AnswerCase{"float_beyond_latin1", "float(u'\\u20ac')",
                   [] { return construct(&PyFloat_Type, Py_BuildValue("(N)", decode_utf8("\xe2\x82\xac"))); }},
        AnswerCase{"float_unicode_spaces", "float(u' \\xa0 \\u0661.5\\u3000')",
                   [] {
                     // Mixes plain and no-break spaces, an Arabic-Indic one, ASCII ".5" and the
                     // ideographic space U+3000; the value is 1.5.
                     return construct(&PyFloat_Type,
                                      Py_BuildValue("(N)", decode_utf8(" \xc2\xa0 \xd9\xa1.5\xe3\x80\x80")));
                   }},
        AnswerCase{"float_nul", "float('1\\x00')",
                   [] { return construct(&PyFloat_Type, Py_BuildValue("(N)", PyString_FromStringAndSize("1\0", 2))); }},
        AnswerCase{"float_only_nul", "float('\\x00')",
                   [] { return construct(&PyFloat_Type, Py_BuildValue("(N)", PyString_FromStringAndSize("\0", 1))); }},
        AnswerCase{"float_word", "float('abc')", [] { return construct(&PyFloat_Type, Py_BuildValue("(s)", "abc")); }},
        AnswerCase{"float_tail", "float('1 x')", [] { return construct(&PyFloat_Type, Py_BuildValue("(s)", "1 x")); }},
        AnswerCase{"int_base_1", "int('5', 1)", [] { return construct(&PyInt_Type, Py_BuildValue("(si)", "5", 1)); }},
        AnswerCase{"long_base_37", "long('5', 37)",
                   [] { return construct(&PyLong_Type, Py_BuildValue("(si)", "5", 37)); }},
        AnswerCase{"PyInt_FromString_base_37", "int('5', 37)",
                   [] { return PyInt_FromString((char *)"5", nullptr, 37); }},
        AnswerCase{"PyLong_FromString_base_1", "long('5', 1)",
                   [] { return PyLong_FromString((char *)"5", nullptr, 1); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// Argument handling of startswith and endswith (bounds, tuples, unicode, wrong types and counts),
// then split on whitespace with a limit. When the limit is reached, the rest keeps its trailing
// space: ' a  b c ' split once gives ['a', 'b c '].
INSTANTIATE_TEST_SUITE_P(
    StrMethods, Answers,
    ::testing::Values(
        AnswerCase{"startswith_start", "'abcd'.startswith('cd', 2)",
                   [] { return method(text("abcd"), "startswith", Py_BuildValue("(si)", "cd", 2)); }},
        AnswerCase{"startswith_start_end", "'abcd'.startswith('cd', 2, 3)",
                   [] { return method(text("abcd"), "startswith", Py_BuildValue("(sii)", "cd", 2, 3)); }},
        AnswerCase{"startswith_empty_past_end", "('abcd'.startswith('', 4), 'abcd'.startswith('', 5))",
                   [] {
                     // Start 4 equals the length of 'abcd', and the empty prefix still matches
                     // there; start 5 lies past the end, and it no longer does.
                     Ref a(method(text("abcd"), "startswith", Py_BuildValue("(si)", "", 4)));
                     Ref b(method(text("abcd"), "startswith", Py_BuildValue("(si)", "", 5)));
                     // PyTuple_Pack takes its own references, so a and b can still release theirs.
                     return a && b ? PyTuple_Pack(2, a.get(), b.get()) : nullptr;
                   }},
        AnswerCase{"startswith_none_and_huge", "('abc'.startswith('a', None, None), 'abc'.startswith('a', 10**20))",
                   [] {
                     // None for start or end means the default bound.
                     Ref a(method(text("abc"), "startswith", Py_BuildValue("(sOO)", "a", Py_None, Py_None)));
                     // A start too big for Py_ssize_t is clipped, not reported as an overflow, so
                     // the answer is simply False.
                     Ref b(method(text("abc"), "startswith", Py_BuildValue("(sN)", "a", ten_to_20(1))));
                     return a && b ? PyTuple_Pack(2, a.get(), b.get()) : nullptr;
                   }},
        AnswerCase{"startswith_tuple", "'abcd'.startswith(('x', 'cd'), 2)",
                   [] { return method(text("abcd"), "startswith", Py_BuildValue("((ss)i)", "x", "cd", 2)); }},
        AnswerCase{"startswith_tuple_bad_item", "'abc'.startswith(('x', 5))",
                   [] { return method(text("abc"), "startswith", Py_BuildValue("((si))", "x", 5)); }},
        AnswerCase{"startswith_unicode", "'abc'.startswith(u'a')",
                   [] { return method(text("abc"), "startswith", Py_BuildValue("(N)", decode_utf8("a"))); }},
        AnswerCase{"startswith_unicode_undecodable", "'ab\\xe9'.startswith(u'a')",
                   [] { return method(text("ab\xe9"), "startswith", Py_BuildValue("(N)", decode_utf8("a"))); }},
        AnswerCase{"startswith_float_start", "'abc'.startswith('b', 1.0)",
                   [] { return method(text("abc"), "startswith", Py_BuildValue("(sd)", "b", 1.0)); }},
        AnswerCase{"startswith_int", "'abcd'.startswith(5)",
                   [] { return method(text("abcd"), "startswith", Py_BuildValue("(i)", 5)); }},
        AnswerCase{"startswith_too_many", "'abc'.startswith('a', 1, 2, 3)",
                   [] { return method(text("abc"), "startswith", Py_BuildValue("(siii)", "a", 1, 2, 3)); }},
        AnswerCase{"endswith_negative", "('abc'.endswith('bc', -2), 'abc'.endswith('a', 0, -2))",
                   [] {
                     // Negative bounds count from the end. With length 3, start -2 becomes 1 and
                     // leaves 'bc'; in the next call end -2 becomes 1 and leaves 'a'.
                     Ref a(method(text("abc"), "endswith", Py_BuildValue("(si)", "bc", -2)));
                     Ref b(method(text("abc"), "endswith", Py_BuildValue("(sii)", "a", 0, -2)));
                     return a && b ? PyTuple_Pack(2, a.get(), b.get()) : nullptr;
                   }},
        AnswerCase{"endswith_int", "'abcd'.endswith(5)",
                   [] { return method(text("abcd"), "endswith", Py_BuildValue("(i)", 5)); }},
        AnswerCase{"split_maximum", "' a  b c '.split(None, 1)",
                   [] { return method(text(" a  b c "), "split", Py_BuildValue("(Oi)", Py_None, 1)); }},
        AnswerCase{"split_maximum_zero", "' a  b c '.split(None, 0)",
                   [] { return method(text(" a  b c "), "split", Py_BuildValue("(Oi)", Py_None, 0)); }},
        AnswerCase{"split_tabs", "'\\ta\\nb  '.split(None, 1)",
                   [] { return method(text("\ta\nb  "), "split", Py_BuildValue("(Oi)", Py_None, 1)); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// Builds the exception object without raising it, then converts it as unicode(e) would. The PyExc_
// variables are declared as PyObject *, hence the cast to a type.
PyObject *unicode_of_exception(PyObject *type, PyObject *args) {
  Ref exception(construct((PyTypeObject *)type, args));
  return exception ? PyObject_Unicode(exception.get()) : nullptr;
}

PyObject *version_info() {
  PyObject *v = PySys_GetObject((char *)"version_info");
  // PySys_GetObject returns a borrowed reference, while a case must return one of its own.
  Py_XINCREF(v);
  return v;
}

PyObject *del_item(PyObject *container, PyObject *key) {
  Ref c(container), k(key);
  // Deletion reports failure through a negative result with the exception set. A container that
  // allowed it would answer None, as operator.delitem does.
  if (!c || !k || PyObject_DelItem(c.get(), k.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

// Text of exceptions, sys.version_info as a tuple with named fields, deleting items from types
// that do not support it, and failed imports. For exceptions the number and type of arguments
// matter: none, one unicode, one undecodable byte string, or two.
INSTANTIATE_TEST_SUITE_P(
    Objects, Answers,
    ::testing::Values(
        AnswerCase{
            "unicode_of_exception", "unicode(ValueError(u'caf\\xe9'))",
            [] { return unicode_of_exception(PyExc_ValueError, Py_BuildValue("(N)", decode_utf8("caf\xc3\xa9"))); }},
        AnswerCase{"unicode_of_exception_args", "unicode(ValueError(u'a', 2))",
                   [] { return unicode_of_exception(PyExc_ValueError, Py_BuildValue("(Ni)", decode_utf8("a"), 2)); }},
        AnswerCase{"unicode_of_empty_exception", "unicode(ValueError())",
                   [] { return unicode_of_exception(PyExc_ValueError, PyTuple_New(0)); }},
        AnswerCase{"unicode_of_key_error", "unicode(KeyError(u'\\xe9'))",
                   [] { return unicode_of_exception(PyExc_KeyError, Py_BuildValue("(N)", decode_utf8("\xc3\xa9"))); }},
        AnswerCase{"unicode_of_bytes_exception", "unicode(ValueError('\\xe9'))",
                   [] { return unicode_of_exception(PyExc_ValueError, Py_BuildValue("(s)", "\xe9")); }},
        AnswerCase{"str_of_unicode_exception", "str(ValueError(u'caf\\xe9'))",
                   [] {
                     // The only argument is a non-ASCII unicode string, so str() has to encode it
                     // and the expected answer is an encoding error.
                     Ref e(
                         construct((PyTypeObject *)PyExc_ValueError, Py_BuildValue("(N)", decode_utf8("caf\xc3\xa9"))));
                     return e ? PyObject_Str(e.get()) : nullptr;
                   }},
        AnswerCase{"version_info", "sys.version_info", version_info},
        AnswerCase{"version_info_fields",
                   "(sys.version_info.major, sys.version_info.minor, sys.version_info.releaselevel, "
                   "sys.version_info[:2], sys.version_info[-1], len(sys.version_info), tuple(sys.version_info))",
                   [] {
                     Ref v(version_info());
                     Ref major(PyObject_GetAttrString(v.get(), "major")),
                         minor(PyObject_GetAttrString(v.get(), "minor"));
                     Ref level(PyObject_GetAttrString(v.get(), "releaselevel"));
                     // PySequence_GetItem adds the length to a negative index, so -1 fetches the
                     // last item, as [-1] does in Python.
                     Ref head(PySequence_GetSlice(v.get(), 0, 2)), last(PySequence_GetItem(v.get(), -1));
                     Ref all(PySequence_Tuple(v.get()));
                     // The cast makes both return statements have the type PyObject *, which the
                     // lambda's deduced return type requires.
                     if (!major || !minor || !level || !head || !last || !all) return (PyObject *)nullptr;
                     // "O" adds a reference for the tuple while each Ref keeps its own; "n"
                     // matches the Py_ssize_t from PySequence_Size.
                     return Py_BuildValue("(OOOOOnO)", major.get(), minor.get(), level.get(), head.get(), last.get(),
                                          PySequence_Size(v.get()), all.get());
                   }},
        AnswerCase{"version_info_compares_as_tuple",
                   "(sys.version_info > (2, 6), sys.version_info == (2, 7, 18, 'final', 0), "
                   "hash(sys.version_info) == hash((2, 7, 18, 'final', 0)), isinstance(sys.version_info, tuple))",
                   [] {
                     Ref v(version_info());
                     // The second tuple must spell out the same version as in the Python
                     // expression; the real side finds them equal only when it is 2.7.18 final.
                     Ref low(Py_BuildValue("(ii)", 2, 6)), same(Py_BuildValue("(iiisi)", 2, 7, 18, "final", 0));
                     int gt = PyObject_RichCompareBool(v.get(), low.get(), Py_GT);
                     int eq = PyObject_RichCompareBool(v.get(), same.get(), Py_EQ);
                     long h = PyObject_Hash(v.get());
                     // Hashes are compared within each interpreter and only the outcome goes into
                     // the answer, so the hash values themselves need not agree. PyBool_FromLong
                     // returns new references, which "N" passes to the tuple.
                     return Py_BuildValue("(NNNN)", PyBool_FromLong(gt), PyBool_FromLong(eq),
                                          PyBool_FromLong(h == PyObject_Hash(same.get())),
                                          PyBool_FromLong(PyTuple_Check(v.get())));
                   }},
        AnswerCase{"del_tuple_item", "operator.delitem((1,), 0) if __import__('operator') else 0",
                   [] { return del_item(Py_BuildValue("(i)", 1), PyInt_FromLong(0)); }},
        AnswerCase{"del_str_item", "operator.delitem('ab', 0) if __import__('operator') else 0",
                   [] { return del_item(PyString_FromString("ab"), PyInt_FromLong(0)); }},
        AnswerCase{"del_int_item", "operator.delitem(5, 0) if __import__('operator') else 0",
                   [] { return del_item(PyInt_FromLong(5), PyInt_FromLong(0)); }},
        AnswerCase{"import_missing_submodule", "__import__('sys.nosuchmod')",
                   [] { return PyImport_ImportModule("sys.nosuchmod"); }},
        AnswerCase{"import_missing_package", "__import__('nosuchpkg.mod')",
                   [] { return PyImport_ImportModule("nosuchpkg.mod"); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

// Small integers reach a variadic function as int, so nothing is narrowed by the call itself and
// the cases show whether the format unit does it. 65537 is 2**16 + 1 and 257 is 2**8 + 1, so a
// truncating unit would turn either into 1; -1 shows whether H and B read the value as signed.
INSTANTIATE_TEST_SUITE_P(
    BuildValue, Answers,
    ::testing::Values(AnswerCase{"H_beyond_a_short", "build('H', 65537)", [] { return Py_BuildValue("H", 65537); }},
                      AnswerCase{"H_negative", "build('H', -1)", [] { return Py_BuildValue("H", -1); }},
                      AnswerCase{"B_and_b", "(build('B', -1), build('b', 257), build('h', 70000))",
                                 [] { return Py_BuildValue("(Bbh)", -1, 257, 70000); }}),
    [](const ::testing::TestParamInfo<AnswerCase> &case_info) { return std::string(case_info.param.name); });

}  // namespace
