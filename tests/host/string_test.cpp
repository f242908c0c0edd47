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

std::string text(PyObject *s) {
  if (s == nullptr) return "<" + take_exception() + ">";
  if (!PyString_Check(s)) return "<not a str: " + repr(s) + ">";
  return std::string(PyString_AS_STRING(s), PyString_GET_SIZE(s));
}

// Takes the reference.
std::string text_of(PyObject *s) {
  Ref owner(s);
  return text(s);
}

// repr of a new reference, which it releases.
PyObject *bytes(const std::string &s) { return PyString_FromStringAndSize(s.data(), (Py_ssize_t)s.size()); }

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
  PyObject *s = PyString_FromString("_show_img");
  ASSERT_NE(s, nullptr);
  PyString_InternInPlace(&s);
  Ref swapped(s);
  EXPECT_EQ(s, interned.get());
  EXPECT_EQ(Py_REFCNT(interned.get()), 2);
}

TEST_F(StringTest, AnUnreferencedInternedStringLeavesTheTable) {
  PyObject *first = PyString_InternFromString("pyhost-short-lived-name");
  ASSERT_NE(first, nullptr);
  Py_DECREF(first);  // freed here, and out of the table
  // Interning the text again must not find the dead object: the new string
  // becomes the interned one itself.
  PyObject *s = PyString_FromString("pyhost-short-lived-name");
  ASSERT_NE(s, nullptr);
  PyObject *before = s;
  PyString_InternInPlace(&s);
  Ref owner(s);
  EXPECT_EQ(s, before);
  EXPECT_EQ(PyString_CHECK_INTERNED(s), SSTATE_INTERNED_MORTAL);
}

TEST_F(StringTest, OnlyExactStringsAreInterned) {
  // 2.7 leaves subclass instances alone.
  Ref type(PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"s(O){}", "mystr", (PyObject *)&PyString_Type));
  ASSERT_TRUE(type) << take_exception();
  PyObject *s = PyObject_CallFunction(type.get(), (char *)"s", "name");
  ASSERT_NE(s, nullptr) << take_exception();
  PyObject *before = s;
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
  for (const auto &c : cases) {
    Ref s(bytes(c.first));
    ASSERT_TRUE(s);
    // A new string (not a shared empty or one-character one) has no hash yet.
    if (c.first.size() > 1) {
      EXPECT_EQ(((PyStringObject *)s.get())->ob_shash, -1) << c.first;
    }
    EXPECT_EQ(PyObject_Hash(s.get()), c.second) << c.first;
    EXPECT_EQ(((PyStringObject *)s.get())->ob_shash, c.second) << c.first;
  }
}

TEST_F(StringTest, StrAndUnicodeOfTheSameAsciiTextAgree) {
  for (const char *t : {"", "msg", "im_inp", "a longer keyword name"}) {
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
  static PyObject *compare_non_ascii(int op) {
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

// Construction, concatenation, indexing, slicing, containment, comparison,
// the C accessors, the methods and the codecs with their errors are compared
// with the real interpreter's by tests/host/compare/strings.cpp.

TEST_F(StringTest, StrOfAnExactStrIsTheObjectItself) {
  Ref s(PyString_FromString("Example"));
  Ref t(PyObject_Str(s.get()));
  EXPECT_EQ(t.get(), s.get());
  Ref u(PyUnicode_FromString("msg"));
  EXPECT_EQ(str(u.get()), "msg");
}

// ------------------------------------------------------------ sequence slots

TEST_F(StringTest, SqSliceClampsItsBounds) {
  Ref s(PyString_FromString("abcdef"));
  struct Case {
    Py_ssize_t i, j;
    const char *expected;
  };
  const Case cases[] = {
      {0, 2, "ab"},
      {-3, 2, "ab"},
      {4, 2, ""},
      {2, 100, "cdef"},
      {100, 200, ""},
      {0, PY_SSIZE_T_MAX, "abcdef"},
      // A start far past the end: no pointer is formed beyond the text.
      {PY_SSIZE_T_MAX / 2, PY_SSIZE_T_MAX, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text_of(PyString_Type.tp_as_sequence->sq_slice(s.get(), c.i, c.j)), c.expected) << c.i << ":" << c.j;
  // The whole of an exact string is the string itself.
  Ref whole(PySequence_GetSlice(s.get(), 0, PY_SSIZE_T_MAX));
  EXPECT_EQ(whole.get(), s.get());
  // PySequence_GetSlice adds the length to negative bounds first.
  EXPECT_EQ(text_of(PySequence_GetSlice(s.get(), -2, PY_SSIZE_T_MAX)), "ef");
}

// ------------------------------------------------------------ accessors

TEST_F(StringTest, FromStringAndSize) {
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
  PyObject *s = PyString_FromStringAndSize(nullptr, 10);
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
  PyObject *p = shared.get();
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

TEST_F(StringTest, DefaultEncodingIsAsciiAndCached) {
  Ref u(PyUnicode_FromString("msg"));
  PyObject *first = _PyUnicode_AsDefaultEncodedString(u.get(), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(_PyUnicode_AsDefaultEncodedString(u.get(), nullptr), first);
  EXPECT_EQ(text(first), "msg");
}

TEST_F(StringTest, AsUnicodeOfAnIntRaises) {
  Ref n(PyInt_FromLong(1));
  EXPECT_EQ(PyUnicode_AsUnicode(n.get()), nullptr);
  EXPECT_EQ(take_exception().rfind("TypeError", 0), 0u);
}

// ------------------------------------------------------------ allocation failure

TEST_F(StringTest, FailedAllocationsRaiseMemoryError) {
  const std::vector<std::function<PyObject *()>> makers = {
      [] { return PyString_FromString("fresh text"); },
      [] { return PyString_FromFormat("%s-%d", "x", 1); },
      [] { return PyUnicode_FromString("fresh"); },
  };
  for (const auto &make : makers) {
    // Fail each allocation of the operation in turn.
    Py_ssize_t before = PyHost_AllocationCount();
    Py_DECREF(make());
    Py_ssize_t count = PyHost_AllocationCount() - before;
    for (Py_ssize_t n = 1; n <= count; n++) {
      PyHost_FailAllocation(n);
      PyObject *result = make();
      PyHost_FailAllocation(0);
      if (result == nullptr)
        EXPECT_EQ(take_exception(), "MemoryError");
      else
        Py_DECREF(result);
    }
  }
}

}  // namespace
