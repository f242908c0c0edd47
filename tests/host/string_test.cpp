// str and unicode: interning and identity, the cached hash and its agreement
// across the two types, PyString_FromFormat and %-formatting, repr, the
// sequence slots with their messages and clamping, the accessors, and the
// UTF-8/ASCII codecs with their error messages.

#include "support/interpreter.h"

#include <limits.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::str;
using testsupport::take_exception;

std::string text(PyObject* s) {
  if (s == nullptr) return "<" + take_exception() + ">";
  if (!PyString_Check(s)) return "<not a str: " + repr(s) + ">";
  return std::string(PyString_AS_STRING(s), PyString_GET_SIZE(s));
}

// Takes the reference.
std::string text_of(PyObject* s) {
  Ref owner(s);
  return text(s);
}

// repr of a new reference, which it releases.
std::string repr_of_unicode(PyObject* u) {
  if (u == nullptr) return "<" + take_exception() + ">";
  Ref owner(u);
  return repr(u);
}

PyObject* bytes(const std::string& s) { return PyString_FromStringAndSize(s.data(), (Py_ssize_t)s.size()); }

class StringTest : public InterpreterTest {};

// ------------------------------------------------------------ interning

TEST_F(StringTest, InternedNamesAreOneObjectAndPlainStringsAreNot) {
  Ref a(PyString_InternFromString("im_thresh_1"));
  Ref b(PyString_InternFromString("im_thresh_1"));
  Ref plain(PyString_FromString("im_thresh_1"));
  ASSERT_TRUE(a && b && plain);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), plain.get());
  EXPECT_EQ(PyString_CHECK_INTERNED(a.get()), SSTATE_INTERNED_MORTAL);
  EXPECT_EQ(PyString_CHECK_INTERNED(plain.get()), SSTATE_NOT_INTERNED);
  // The table holds no counted reference: the two users are all there are.
  EXPECT_EQ(Py_REFCNT(a.get()), 2);
}

TEST_F(StringTest, InternInPlaceSwapsInTheExistingObject) {
  Ref interned(PyString_InternFromString("_show_img"));
  PyObject* s = PyString_FromString("_show_img");
  ASSERT_NE(s, nullptr);
  PyString_InternInPlace(&s);
  Ref swapped(s);
  EXPECT_EQ(s, interned.get());
  EXPECT_EQ(Py_REFCNT(interned.get()), 2);
}

TEST_F(StringTest, AnUnreferencedInternedStringLeavesTheTable) {
  PyObject* first = PyString_InternFromString("pyhost-short-lived-name");
  ASSERT_NE(first, nullptr);
  Py_DECREF(first);  // freed here, and out of the table
  // Interning the text again must not find the dead object: the new string
  // becomes the interned one itself.
  PyObject* s = PyString_FromString("pyhost-short-lived-name");
  ASSERT_NE(s, nullptr);
  PyObject* before = s;
  PyString_InternInPlace(&s);
  Ref owner(s);
  EXPECT_EQ(s, before);
  EXPECT_EQ(PyString_CHECK_INTERNED(s), SSTATE_INTERNED_MORTAL);
}

TEST_F(StringTest, OnlyExactStringsAreInterned) {
  // 2.7 leaves subclass instances alone.
  Ref type(PyObject_CallFunction((PyObject*)&PyType_Type, (char*)"s(O){}", "mystr", (PyObject*)&PyString_Type));
  ASSERT_TRUE(type) << take_exception();
  PyObject* s = PyObject_CallFunction(type.get(), (char*)"s", "name");
  ASSERT_NE(s, nullptr) << take_exception();
  PyObject* before = s;
  PyString_InternInPlace(&s);
  Ref owner(s);
  EXPECT_EQ(s, before);
  EXPECT_EQ(PyString_CHECK_INTERNED(s), SSTATE_NOT_INTERNED);
}

// ------------------------------------------------------------ hashing

TEST_F(StringTest, HashIsTwoSevensAndCachedInTheObject) {
  const std::vector<std::pair<std::string, long>> cases = {
      {"", 0},
      {"a", 12416037344L},
      {"abc", 1453079729188098211L},
  };
  for (const auto& c : cases) {
    Ref s(bytes(c.first));
    ASSERT_TRUE(s);
    // A new string (not a shared empty or one-character one) has no hash yet.
    if (c.first.size() > 1) EXPECT_EQ(((PyStringObject*)s.get())->ob_shash, -1) << c.first;
    EXPECT_EQ(PyObject_Hash(s.get()), c.second) << c.first;
    EXPECT_EQ(((PyStringObject*)s.get())->ob_shash, c.second) << c.first;
  }
}

TEST_F(StringTest, StrAndUnicodeOfTheSameAsciiTextAgree) {
  for (const char* t : {"", "msg", "im_inp", "a longer keyword name"}) {
    Ref s(PyString_FromString(t));
    Ref u(PyUnicode_FromString(t));
    ASSERT_TRUE(s && u);
    EXPECT_EQ(PyObject_Hash(s.get()), PyObject_Hash(u.get())) << t;
    EXPECT_EQ(PyObject_RichCompareBool(s.get(), u.get(), Py_EQ), 1) << t;
    EXPECT_EQ(PyObject_RichCompareBool(u.get(), s.get(), Py_EQ), 1) << t;
    EXPECT_EQ(PyObject_RichCompareBool(u.get(), s.get(), Py_NE), 0) << t;
  }
}

TEST_F(StringTest, ADictFindsAStrKeyThroughUnicodeAndBack) {
  Ref d(PyDict_New());
  Ref s(PyString_FromString("msg"));
  Ref u(PyUnicode_FromString("msg"));
  Ref one(PyInt_FromLong(1));
  ASSERT_EQ(PyDict_SetItem(d.get(), s.get(), one.get()), 0);
  EXPECT_EQ(PyDict_GetItem(d.get(), u.get()), one.get());

  Ref d2(PyDict_New());
  ASSERT_EQ(PyDict_SetItem(d2.get(), u.get(), one.get()), 0);
  EXPECT_EQ(PyDict_GetItem(d2.get(), s.get()), one.get());
  EXPECT_EQ(PyDict_GetItemString(d2.get(), "msg"), one.get());
}

// The first warning of a kind fills the warnings registry for good: the
// fixture warns once before the leak check starts.
class UnicodeWarningTest : public InterpreterTest {
 protected:
  static PyObject* compare_non_ascii(int op) {
    Ref s(PyString_FromString("\xe9"));
    Ref u(PyUnicode_DecodeUTF8("\xc3\xa9", 2, nullptr));
    return PyObject_RichCompare(u.get(), s.get(), op);
  }
  void SetUp() override {
    testsupport::ensure_interpreter();
    Py_XDECREF(compare_non_ascii(Py_EQ));
    Py_XDECREF(compare_non_ascii(Py_NE));
    take_exception();
    InterpreterTest::SetUp();
  }
};

TEST_F(UnicodeWarningTest, NonAsciiStrIsUnequalToUnicode) {
  // As in 2.7: unequal, with a UnicodeWarning on stderr.
  Ref eq(compare_non_ascii(Py_EQ));
  Ref ne(compare_non_ascii(Py_NE));
  EXPECT_EQ(eq.get(), Py_False);
  EXPECT_EQ(ne.get(), Py_True);
}

// ------------------------------------------------------------ PyString_FromFormat

// ------------------------------------------------------------ repr and str

TEST_F(StringTest, StrOfAnExactStrIsTheObjectItself) {
  Ref s(PyString_FromString("Example"));
  Ref t(PyObject_Str(s.get()));
  EXPECT_EQ(t.get(), s.get());
  Ref u(PyUnicode_FromString("msg"));
  EXPECT_EQ(str(u.get()), "msg");
}

TEST_F(StringTest, StrTypeCallsStr) {
  Ref args(Py_BuildValue("(i)", 27));
  Ref s(PyObject_Call((PyObject*)&PyString_Type, args.get(), nullptr));
  EXPECT_EQ(text(s.get()), "27");
  Ref none(PyTuple_New(0));
  Ref empty(PyObject_Call((PyObject*)&PyString_Type, none.get(), nullptr));
  EXPECT_EQ(text(empty.get()), "");
  Ref base(PyObject_Call((PyObject*)&PyBaseString_Type, none.get(), nullptr));
  EXPECT_FALSE(base);
  EXPECT_EQ(take_exception(), "TypeError: The basestring type cannot be instantiated");
}

// ------------------------------------------------------------ sequence slots

TEST_F(StringTest, ConcatenationWithOtherTypes) {
  Ref prefix(PyString_FromString("[IMAGE] "));
  Ref zero(PyInt_FromLong(0));
  PySequenceMethods* sq = PyString_Type.tp_as_sequence;

  EXPECT_EQ(sq->sq_concat(prefix.get(), zero.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: cannot concatenate 'str' and 'int' objects");
  EXPECT_EQ(PyNumber_Add(prefix.get(), zero.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: cannot concatenate 'str' and 'int' objects");

  Ref msg(PyString_FromString("msg"));
  EXPECT_EQ(text_of(sq->sq_concat(prefix.get(), msg.get())), "[IMAGE] msg");
  Ref umsg(PyUnicode_FromString("msg"));
  Ref joined(sq->sq_concat(prefix.get(), umsg.get()));
  ASSERT_TRUE(joined);
  EXPECT_EQ(repr(joined.get()), "u'[IMAGE] msg'");
}

TEST_F(StringTest, RepeatAndItem) {
  Ref ab(PyString_FromString("ab"));
  PySequenceMethods* sq = PyString_Type.tp_as_sequence;
  EXPECT_EQ(text_of(sq->sq_repeat(ab.get(), 3)), "ababab");
  EXPECT_EQ(text_of(sq->sq_repeat(ab.get(), -1)), "");
  EXPECT_EQ(text_of(sq->sq_item(ab.get(), 1)), "b");
  EXPECT_EQ(sq->sq_item(ab.get(), 2), nullptr);
  EXPECT_EQ(take_exception(), "IndexError: string index out of range");
}

TEST_F(StringTest, SqSliceClampsItsBounds) {
  Ref s(PyString_FromString("abcdef"));
  struct Case {
    Py_ssize_t i, j;
    const char* expected;
  };
  const Case cases[] = {
      {0, 2, "ab"}, {-3, 2, "ab"}, {4, 2, ""}, {2, 100, "cdef"}, {100, 200, ""}, {0, PY_SSIZE_T_MAX, "abcdef"},
      // A start far past the end: no pointer is formed beyond the text.
      {PY_SSIZE_T_MAX / 2, PY_SSIZE_T_MAX, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(PyString_Type.tp_as_sequence->sq_slice(s.get(), c.i, c.j)), c.expected)
        << c.i << ":" << c.j;
  // The whole of an exact string is the string itself.
  Ref whole(PySequence_GetSlice(s.get(), 0, PY_SSIZE_T_MAX));
  EXPECT_EQ(whole.get(), s.get());
  // PySequence_GetSlice adds the length to negative bounds first.
  EXPECT_EQ(text_of(PySequence_GetSlice(s.get(), -2, PY_SSIZE_T_MAX)), "ef");
}

TEST_F(StringTest, SubscriptWithIndicesAndSlices) {
  Ref s(PyString_FromString("abcdef"));
  struct Case {
    PyObject* (*key)();
    const char* expected;
  };
  const Case cases[] = {
      {[] { return PyInt_FromLong(-1); }, "f"},
      {[] { return PySlice_New(nullptr, nullptr, Ref(PyInt_FromLong(2)).get()); }, "ace"},
      {[] { return PySlice_New(nullptr, nullptr, Ref(PyInt_FromLong(-1)).get()); }, "fedcba"},
      {[] { return PySlice_New(Ref(PyInt_FromLong(1)).get(), Ref(PyInt_FromLong(5)).get(), Ref(PyInt_FromLong(2)).get()); },
       "bd"},
      {[] { return PySlice_New(Ref(PyInt_FromLong(-100)).get(), Ref(PyInt_FromLong(100)).get(), nullptr); }, "abcdef"},
      {[] { return PySlice_New(Ref(PyInt_FromLong(0)).get(), nullptr, Ref(PyInt_FromLong(0)).get()); },
       "<ValueError: slice step cannot be zero>"},
      {[] { return PyInt_FromLong(6); }, "<IndexError: string index out of range>"},
      {[] { return PyString_FromString("x"); }, "<TypeError: string indices must be integers, not str>"},
  };
  for (const Case& c : cases) {
    Ref key(c.key());
    ASSERT_TRUE(key);
    EXPECT_EQ(text_of(PyObject_GetItem(s.get(), key.get())), c.expected) << repr(key.get());
  }
}

TEST_F(StringTest, Contains) {
  Ref s(PyString_FromString("Example"));
  Ref sub(PyString_FromString("amp"));
  Ref missing(PyString_FromString("xyz"));
  Ref usub(PyUnicode_FromString("Ex"));
  Ref one(PyInt_FromLong(1));
  EXPECT_EQ(PySequence_Contains(s.get(), sub.get()), 1);
  EXPECT_EQ(PySequence_Contains(s.get(), missing.get()), 0);
  EXPECT_EQ(PySequence_Contains(s.get(), usub.get()), 1);
  EXPECT_EQ(PySequence_Contains(s.get(), one.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: 'in <string>' requires string as left operand, not int");
}

TEST_F(StringTest, RichComparisonIsBytewise) {
  struct Case {
    const char *a, *b;
    int op;
    bool expected;
  };
  const Case cases[] = {
      {"abc", "abd", Py_LT, true},  {"abc", "ab", Py_GT, true},   {"ab", "abc", Py_LE, true},
      {"abc", "abc", Py_EQ, true},  {"abc", "abC", Py_NE, true},  {"\xff", "a", Py_GT, true},
      {"", "", Py_GE, true},        {"b", "a", Py_LT, false},
  };
  for (const Case& c : cases) {
    Ref a(PyString_FromString(c.a)), b(PyString_FromString(c.b));
    EXPECT_EQ(PyObject_RichCompareBool(a.get(), b.get(), c.op), c.expected ? 1 : 0) << c.a << " " << c.op << " " << c.b;
  }
  Ref s(PyString_FromString("1"));
  Ref one(PyInt_FromLong(1));
  Ref r(PyString_Type.tp_richcompare(s.get(), one.get(), Py_EQ));
  EXPECT_EQ(r.get(), Py_NotImplemented);
}

// ------------------------------------------------------------ accessors

TEST_F(StringTest, AsStringAndSizeAcceptsStrAndUnicodeOnly) {
  Ref s(bytes(std::string("a\0b", 3)));
  char* buffer = nullptr;
  Py_ssize_t len = 0;
  ASSERT_EQ(PyString_AsStringAndSize(s.get(), &buffer, &len), 0);
  EXPECT_EQ(std::string(buffer, len), std::string("a\0b", 3));
  EXPECT_EQ(PyString_AsStringAndSize(s.get(), &buffer, nullptr), -1);
  EXPECT_EQ(take_exception(), "TypeError: expected string without null bytes");

  Ref u(PyUnicode_FromString("im_inp"));
  EXPECT_STREQ(PyString_AsString(u.get()), "im_inp");
  EXPECT_EQ(PyString_Size(u.get()), 6);

  Ref e(PyUnicode_DecodeUTF8("\xc3\xa9", 2, nullptr));
  EXPECT_EQ(PyString_AsString(e.get()), nullptr);
  EXPECT_EQ(take_exception(),
            "UnicodeEncodeError: 'ascii' codec can't encode character u'\\xe9' in position 0: ordinal not in range(128)");

  Ref n(PyInt_FromLong(5));
  EXPECT_EQ(PyString_AsString(n.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: expected string or Unicode object, int found");
  EXPECT_EQ(PyString_Size(n.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: expected string or Unicode object, int found");
}

TEST_F(StringTest, FromStringAndSize) {
  EXPECT_EQ(PyString_FromStringAndSize("x", -1), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: Negative size passed to PyString_FromStringAndSize");
  // NULL text gives room to fill in.
  Ref room(PyString_FromStringAndSize(nullptr, 3));
  ASSERT_TRUE(room);
  memcpy(PyString_AS_STRING(room.get()), "xyz", 3);
  EXPECT_EQ(text(room.get()), "xyz");
  EXPECT_EQ(PyString_AS_STRING(room.get())[3], '\0');
  // "[IMAGE] " keeps its trailing blank.
  Ref prefix(PyString_FromStringAndSize("[IMAGE] ", 8));
  EXPECT_EQ(PyString_GET_SIZE(prefix.get()), 8);
}

TEST_F(StringTest, ResizeAndConcat) {
  PyObject* s = PyString_FromStringAndSize(nullptr, 10);
  ASSERT_NE(s, nullptr);
  memcpy(PyString_AS_STRING(s), "abc", 3);
  ASSERT_EQ(_PyString_Resize(&s, 3), 0);
  EXPECT_EQ(text(s), "abc");
  PyString_ConcatAndDel(&s, PyString_FromString("def"));
  EXPECT_EQ(text(s), "abcdef");
  PyString_Concat(&s, nullptr);  // a failed operand leaves NULL
  EXPECT_EQ(s, nullptr);

  // A shared string cannot be resized.
  Ref shared(PyString_FromString("shared"));
  Py_INCREF(shared.get());
  PyObject* p = shared.get();
  EXPECT_EQ(_PyString_Resize(&p, 2), -1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(take_exception().rfind("SystemError: ", 0), 0u);
}

TEST_F(StringTest, EqComparesTheText) {
  Ref a(PyString_FromString("abc")), b(PyString_FromString("abc")), c(PyString_FromString("abd"));
  EXPECT_TRUE(_PyString_Eq(a.get(), b.get()));
  EXPECT_FALSE(_PyString_Eq(a.get(), c.get()));
}

// ------------------------------------------------------------ %-formatting

TEST_F(StringTest, Methods) {
  Ref sep(PyString_FromString(", "));
  Ref parts(Py_BuildValue("[sss]", "a", "b", "c"));
  EXPECT_EQ(text_of(PyObject_CallMethod(sep.get(), (char*)"join", (char*)"(O)", parts.get())), "a, b, c");
  Ref mixed(Py_BuildValue("[sN]", "a", PyUnicode_FromString("b")));
  Ref joined(PyObject_CallMethod(sep.get(), (char*)"join", (char*)"(O)", mixed.get()));
  EXPECT_EQ(joined ? repr(joined.get()) : take_exception(), "u'a, b'");
  Ref ints(Py_BuildValue("[i]", 1));
  EXPECT_EQ(PyObject_CallMethod(sep.get(), (char*)"join", (char*)"(O)", ints.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: sequence item 0: expected string, int found");

  Ref line(PyString_FromString("  cv2.error  bad  "));
  Ref words(PyObject_CallMethod(line.get(), (char*)"split", nullptr));
  EXPECT_EQ(words ? repr(words.get()) : take_exception(), "['cv2.error', 'bad']");
  Ref dotted(PyString_FromString("a.b.c"));
  Ref pieces(PyObject_CallMethod(dotted.get(), (char*)"split", (char*)"(si)", ".", 1));
  EXPECT_EQ(pieces ? repr(pieces.get()) : take_exception(), "['a', 'b.c']");
  Ref starts(PyObject_CallMethod(dotted.get(), (char*)"startswith", (char*)"(s)", "a."));
  EXPECT_EQ(starts.get(), Py_True);
  Ref ends(PyObject_CallMethod(dotted.get(), (char*)"endswith", (char*)"((ss))", "x", ".c"));
  EXPECT_EQ(ends.get(), Py_True);

  Ref u(PyUnicode_DecodeUTF8("\xc3\xa9", 2, nullptr));
  EXPECT_EQ(text_of(PyObject_CallMethod(u.get(), (char*)"encode", (char*)"(s)", "utf-8")), "\xc3\xa9");
}

// ------------------------------------------------------------ unicode

TEST_F(StringTest, Utf8RoundTrip) {
  const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  Ref u(PyUnicode_FromStringAndSize(utf8.data(), (Py_ssize_t)utf8.size()));
  ASSERT_TRUE(u) << take_exception();
  ASSERT_EQ(PyUnicode_GetSize(u.get()), 4);
  const Py_UNICODE expected[] = {0x61, 0xe9, 0x20ac, 0x1f600};
  for (int i = 0; i < 4; i++) EXPECT_EQ(PyUnicode_AS_UNICODE(u.get())[i], expected[i]);
  EXPECT_EQ(text_of(PyUnicode_AsUTF8String(u.get())), utf8);
  EXPECT_EQ(text_of(PyUnicode_AsEncodedString(u.get(), "UTF-8", nullptr)), utf8);
}

TEST_F(StringTest, Utf8DecodeErrorsName) {
  struct Case {
    std::string input;
    const char* expected;
  };
  const Case cases[] = {
      {"ab\xff", "UnicodeDecodeError: 'utf8' codec can't decode byte 0xff in position 2: invalid start byte"},
      {"\xc3(", "UnicodeDecodeError: 'utf8' codec can't decode byte 0xc3 in position 0: invalid continuation byte"},
      {"x\xe2\x82", "UnicodeDecodeError: 'utf8' codec can't decode bytes in position 1-2: unexpected end of data"},
      // An overlong form's second byte is a valid continuation byte: the error covers both.
      {"\xe0\x80\x80", "UnicodeDecodeError: 'utf8' codec can't decode bytes in position 0-1: invalid continuation byte"},
      {"\xed\xa0", "UnicodeDecodeError: 'utf8' codec can't decode bytes in position 0-1: unexpected end of data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PyUnicode_DecodeUTF8(c.input.data(), (Py_ssize_t)c.input.size(), nullptr), nullptr);
    EXPECT_EQ(take_exception(), c.expected);
  }
  Ref replaced(PyUnicode_DecodeUTF8("a\xffz", 3, "replace"));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(repr(replaced.get()), "u'a\\ufffdz'");
}

TEST_F(StringTest, EncodingErrorsName) {
  Ref u(PyUnicode_DecodeUTF8("\xc3\xa9t\xc3\xa9\xc3\xa9", 7, nullptr));
  ASSERT_TRUE(u);
  EXPECT_EQ(PyUnicode_AsASCIIString(u.get()), nullptr);
  EXPECT_EQ(take_exception(),
            "UnicodeEncodeError: 'ascii' codec can't encode character u'\\xe9' in position 0: ordinal not in range(128)");
  EXPECT_EQ(text_of(PyUnicode_AsEncodedString(u.get(), "latin-1", nullptr)), "\xe9t\xe9\xe9");
  EXPECT_EQ(text_of(PyUnicode_AsEncodedString(u.get(), "ascii", "replace")), "?t??");

  Ref euro(PyUnicode_DecodeUTF8("x\xe2\x82\xac\xe2\x82\xac", 7, nullptr));
  EXPECT_EQ(PyUnicode_AsEncodedString(euro.get(), "latin1", nullptr), nullptr);
  EXPECT_EQ(take_exception(),
            "UnicodeEncodeError: 'latin-1' codec can't encode characters in position 1-2: ordinal not in range(256)");
  EXPECT_EQ(PyUnicode_AsEncodedString(euro.get(), "klingon", nullptr), nullptr);
  EXPECT_EQ(take_exception(), "LookupError: unknown encoding: klingon");
}

TEST_F(StringTest, EmptyTextConvertsBothWays) {
  Ref u(PyUnicode_FromString(""));
  ASSERT_TRUE(u);
  EXPECT_EQ(text_of(PyUnicode_AsUTF8String(u.get())), "");
  EXPECT_EQ(text_of(PyUnicode_AsASCIIString(u.get())), "");
  EXPECT_EQ(str(u.get()), "");
  EXPECT_EQ(repr(u.get()), "u''");
  Ref s(PyString_FromString(""));
  EXPECT_EQ(repr_of_unicode(PyUnicode_FromObject(s.get())), "u''");
}

TEST_F(StringTest, DefaultEncodingIsAsciiAndCached) {
  Ref u(PyUnicode_FromString("msg"));
  PyObject* first = _PyUnicode_AsDefaultEncodedString(u.get(), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(_PyUnicode_AsDefaultEncodedString(u.get(), nullptr), first);
  EXPECT_EQ(text(first), "msg");
}

TEST_F(StringTest, UnicodeCompareDecodesStrAsAscii) {
  Ref a(PyUnicode_FromString("abc"));
  Ref b(PyString_FromString("abd"));
  Ref same(PyString_FromString("abc"));
  EXPECT_EQ(PyUnicode_Compare(a.get(), b.get()), -1);
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(PyUnicode_Compare(b.get(), a.get()), 1);
  EXPECT_EQ(PyUnicode_Compare(a.get(), same.get()), 0);
  Ref high(bytes("\xe9"));
  EXPECT_EQ(PyUnicode_Compare(a.get(), high.get()), -1);
  EXPECT_EQ(take_exception(),
            "UnicodeDecodeError: 'ascii' codec can't decode byte 0xe9 in position 0: ordinal not in range(128)");
  Ref n(PyInt_FromLong(1));
  EXPECT_EQ(PyUnicode_Compare(a.get(), n.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: coercing to Unicode: need string or buffer, int found");
}

TEST_F(StringTest, AsUnicodeOfAnIntRaises) {
  Ref n(PyInt_FromLong(1));
  EXPECT_EQ(PyUnicode_AsUnicode(n.get()), nullptr);
  EXPECT_EQ(take_exception().rfind("TypeError", 0), 0u);
}

// ------------------------------------------------------------ allocation failure

TEST_F(StringTest, FailedAllocationsRaiseMemoryError) {
  const std::vector<std::function<PyObject*()>> makers = {
      [] { return PyString_FromString("fresh text"); },
      [] { return PyString_FromFormat("%s-%d", "x", 1); },
      [] { return PyUnicode_FromString("fresh"); },
  };
  for (const auto& make : makers) {
    // Fail each allocation of the operation in turn.
    Py_ssize_t before = PyHost_AllocationCount();
    Py_DECREF(make());
    Py_ssize_t count = PyHost_AllocationCount() - before;
    for (Py_ssize_t n = 1; n <= count; n++) {
      PyHost_FailAllocation(n);
      PyObject* result = make();
      PyHost_FailAllocation(0);
      if (result == nullptr)
        EXPECT_EQ(take_exception(), "MemoryError");
      else
        Py_DECREF(result);
    }
  }
}

}  // namespace
