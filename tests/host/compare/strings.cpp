// str and unicode: construction, concatenation, repetition, indexing and
// slicing, containment, comparison, the C accessors, the methods the host
// has, UTF-8 and the other codecs with their errors.
#include "compare.h"

#include <string>

using compare::call_method;
using compare::integer;
using compare::text;

namespace {

// The size is explicit so that data may contain NUL bytes, as in bytes("a\0b", 3).
PyObject *bytes(const char *data, Py_ssize_t size) { return PyString_FromStringAndSize(data, size); }
// Measures with strlen, so the text ends at its first NUL. NULL for the error handler means
// strict: malformed input gives NULL and a UnicodeDecodeError.
PyObject *utf8(const char *data) { return PyUnicode_DecodeUTF8(data, (Py_ssize_t)strlen(data), NULL); }

// Takes over both operands and releases them whatever op returns, so cases can pass freshly made
// objects inline. If making either one failed, op is skipped and the exception from that failure
// is what the case reports.
PyObject *binary(PyObject *(*op)(PyObject *, PyObject *), PyObject *a, PyObject *b) {
  PyObject *result = a != NULL && b != NULL ? op(a, b) : NULL;
  Py_XDECREF(a);
  Py_XDECREF(b);
  return result;
}

// Takes over key, through binary. An integer -1 gives 'f', the slice [1:5:2] picks indices 1 and 3
// and gives 'bd', index 6 raises IndexError, and a step of 0 raises ValueError.
PyObject *subscript(PyObject *key) { return binary(PyObject_GetItem, text("abcdef"), key); }

// A NULL bound stands for one left out, which PySlice_New stores as None. The slice takes
// references of its own, so the ones passed in are released here.
PyObject *slice3(PyObject *a, PyObject *b, PyObject *c) {
  PyObject *s = PySlice_New(a, b, c);
  Py_XDECREF(a);
  Py_XDECREF(b);
  Py_XDECREF(c);
  return s;
}

// Takes over item. PySequence_Contains gives 1, 0 or -1, the last with an exception set: looking
// for the integer 1 in a str is a TypeError, not a plain "no".
PyObject *contains(PyObject *item) {
  PyObject *s = text("Example");
  int r = PySequence_Contains(s, item);
  Py_DECREF(s);
  Py_DECREF(item);
  return compare::int_result(r);
}

// op is one of the Py_LT to Py_GE constants. Strings compare byte by byte as unsigned values, so
// '\xff' is greater than 'a', and a string is greater than its own prefix, as 'abc' is than 'ab'.
PyObject *compared(const char *a, const char *b, int op) {
  PyObject *x = text(a);
  PyObject *y = text(b);
  int r = PyObject_RichCompareBool(x, y, op);
  Py_DECREF(x);
  Py_DECREF(y);
  return compare::int_result(r);
}

// The explicit size lets a case stop inside a sequence: "x\xe2\x82" with size 3 lacks the last
// byte of a three-byte form. The bytes f4 90 80 80 would stand for 0x110000, one past the last
// code point, and must be refused.
PyObject *decoded(const char *data, Py_ssize_t size, const char *errors) {
  return PyUnicode_DecodeUTF8(data, size, errors);
}

PyObject *encoded(const char *utf8_text, const char *encoding, const char *errors) {
  PyObject *u = utf8(utf8_text);
  if (u == NULL) return NULL;
  PyObject *result = PyUnicode_AsEncodedString(u, encoding, errors);
  Py_DECREF(u);
  return result;
}

PyObject *unicode_compare(PyObject *a, PyObject *b) {
  int r = PyUnicode_Compare(a, b);
  // -1 means both "less" and "failed", so only a pending exception tells them apart. u'abc'
  // against 'abd' is a true -1, while u'abc' against the integer 1 is a TypeError. No exception
  // may be pending when this is called.
  PyObject *result = PyErr_Occurred() ? NULL : PyInt_FromLong(r);
  Py_DECREF(a);
  Py_DECREF(b);
  return result;
}

// Each case returns a new reference, or NULL with an exception set. For many of them the exception
// is the expected result.
const compare::Case cases[] = {
    {"str(27)",
     [] {
       // PyObject_Call wants its arguments as a tuple; the parentheses in the format make one even
       // for a single value.
       PyObject *args = Py_BuildValue("(i)", 27);
       PyObject *r = PyObject_Call((PyObject *)&PyString_Type, args, NULL);
       Py_DECREF(args);
       return r;
     }},
    {"str()",
     [] {
       PyObject *args = PyTuple_New(0);
       PyObject *r = PyObject_Call((PyObject *)&PyString_Type, args, NULL);
       Py_DECREF(args);
       return r;
     }},
    {"basestring()",
     [] {
       // basestring is abstract, so the call raises a TypeError where str() gives ''.
       PyObject *args = PyTuple_New(0);
       PyObject *r = PyObject_Call((PyObject *)&PyBaseString_Type, args, NULL);
       Py_DECREF(args);
       return r;
     }},
    {"'[IMAGE] ' concat 0", [] { return binary(PySequence_Concat, text("[IMAGE] "), integer(0)); }},
    {"'[IMAGE] ' concat 'msg'", [] { return binary(PySequence_Concat, text("[IMAGE] "), text("msg")); }},
    {"'[IMAGE] ' concat u'msg'",
     [] { return binary(PySequence_Concat, text("[IMAGE] "), PyUnicode_FromString("msg")); }},
    {"'ab' * 3, * -1",
     [] {
       PyObject *ab = text("ab");
       // "N" hands each new string to the tuple, so only ab is left to release. A negative count
       // repeats like zero: the result is ('ababab', '').
       PyObject *result = Py_BuildValue("(NN)", PySequence_Repeat(ab, 3), PySequence_Repeat(ab, -1));
       Py_DECREF(ab);
       return result;
     }},
    {"'ab'[1]",
     [] {
       PyObject *ab = text("ab");
       PyObject *r = PySequence_GetItem(ab, 1);
       Py_DECREF(ab);
       return r;
     }},
    {"'ab'[2]",
     [] {
       PyObject *ab = text("ab");
       // Valid indices of 'ab' are 0 and 1, so 2 raises an IndexError; the slices further down
       // clamp instead.
       PyObject *r = PySequence_GetItem(ab, 2);
       Py_DECREF(ab);
       return r;
     }},
    {"slices of 'abcdef' clamp",
     [] {
       PyObject *s = text("abcdef");
       // Negative bounds get the length added once, then both are clamped. For -3, 2 the start
       // becomes 3, which lies past the end 2, so the slice is empty. For -2 with the largest end
       // it becomes 4 to 6 and gives 'ef'.
       PyObject *result = Py_BuildValue(
           "(NNNNNNN)", PySequence_GetSlice(s, 0, 2), PySequence_GetSlice(s, -3, 2), PySequence_GetSlice(s, 4, 2),
           PySequence_GetSlice(s, 2, 100), PySequence_GetSlice(s, 100, 200),
           PySequence_GetSlice(s, PY_SSIZE_T_MAX / 2, PY_SSIZE_T_MAX), PySequence_GetSlice(s, -2, PY_SSIZE_T_MAX));
       PyObject *whole = PySequence_GetSlice(s, 0, PY_SSIZE_T_MAX);
       // A slice covering the whole of an exact str gives back the same object. The comparison
       // comes before either reference is released, so the addresses are still meaningful.
       PyObject *same = PyBool_FromLong(whole == s);
       Py_XDECREF(whole);
       Py_DECREF(s);
       return Py_BuildValue("(NN)", result, same);
     }},
    {"'abcdef'[-1]", [] { return subscript(integer(-1)); }},
    {"'abcdef'[::2]", [] { return subscript(slice3(NULL, NULL, integer(2))); }},
    {"'abcdef'[::-1]", [] { return subscript(slice3(NULL, NULL, integer(-1))); }},
    {"'abcdef'[1:5:2]", [] { return subscript(slice3(integer(1), integer(5), integer(2))); }},
    {"'abcdef'[-100:100]", [] { return subscript(slice3(integer(-100), integer(100), NULL)); }},
    {"'abcdef'[0::0]", [] { return subscript(slice3(integer(0), NULL, integer(0))); }},
    {"'abcdef'[6]", [] { return subscript(integer(6)); }},
    {"'abcdef'['x']", [] { return subscript(text("x")); }},
    {"'amp' in 'Example'", [] { return contains(text("amp")); }},
    {"'xyz' in 'Example'", [] { return contains(text("xyz")); }},
    {"u'Ex' in 'Example'", [] { return contains(PyUnicode_FromString("Ex")); }},
    {"1 in 'Example'", [] { return contains(integer(1)); }},
    {"'abc' < 'abd'", [] { return compared("abc", "abd", Py_LT); }},
    {"'abc' > 'ab'", [] { return compared("abc", "ab", Py_GT); }},
    {"'ab' <= 'abc'", [] { return compared("ab", "abc", Py_LE); }},
    {"'abc' != 'abC'", [] { return compared("abc", "abC", Py_NE); }},
    {"'\\xff' > 'a'", [] { return compared("\xff", "a", Py_GT); }},
    {"'' >= ''", [] { return compared("", "", Py_GE); }},
    {"'1' == 1",
     [] {
       // PyObject_RichCompare takes the operator as a third argument, so a lambda fixes it to fit
       // binary. In Python 2 a str and an int are simply unequal, without an error.
       return binary([](PyObject *a, PyObject *b) { return PyObject_RichCompare(a, b, Py_EQ); }, text("1"), integer(1));
     }},
    {"AsStringAndSize with a NUL",
     [] {
       PyObject *s = bytes("a\0b", 3);
       char *buffer = NULL;
       Py_ssize_t len = 0;
       int with_length = PyString_AsStringAndSize(s, &buffer, &len);
       // The copy is made by length, so the NUL and the byte after it survive. It must happen
       // before s is released, because buffer points into s.
       PyObject *first = with_length == 0 ? PyString_FromStringAndSize(buffer, len) : NULL;
       // With no place to put the length, the call refuses a string with a NUL inside, as the
       // caller could not notice the cut. It returns -1 with a TypeError.
       int without = PyString_AsStringAndSize(s, &buffer, NULL);
       // PyErr_Occurred returns the borrowed exception type, not the instance, so this text names
       // the type and not the message.
       PyObject *error = without < 0 ? PyObject_Str(PyErr_Occurred()) : NULL;
       // The error is now part of the result as text; left pending, it would accompany a
       // successful return value.
       PyErr_Clear();
       Py_DECREF(s);
       return Py_BuildValue("(iNiN)", with_length, first, without, error);
     }},
    {"AsStringAndSize without a length, with a NUL",
     [] {
       PyObject *s = bytes("a\0b", 3);
       char *buffer = NULL;
       int r = PyString_AsStringAndSize(s, &buffer, NULL);
       Py_DECREF(s);
       // Unlike the case above, the exception stays pending here and goes out with the -1.
       return compare::int_result(r);
     }},
    {"PyString_AsString of ascii unicode",
     [] {
       PyObject *u = PyUnicode_FromString("im_inp");
       char *s = PyString_AsString(u);
       // For a unicode object the pointer belongs to an encoded copy kept by u, so the text is
       // copied into the result before u is released. The size is that of the encoded form, 6 for
       // 'im_inp'.
       PyObject *result = s != NULL ? Py_BuildValue("(sn)", s, PyString_Size(u)) : NULL;
       Py_DECREF(u);
       return result;
     }},
    {"PyString_AsString of non-ascii unicode",
     [] {
       PyObject *u = utf8("\xc3\xa9");
       // The default encoding is ASCII, which has no \xe9, so s is NULL with a UnicodeEncodeError.
       char *s = PyString_AsString(u);
       PyObject *result = s != NULL ? PyString_FromString(s) : NULL;
       Py_DECREF(u);
       return result;
     }},
    {"PyString_AsString of an int",
     [] {
       PyObject *n = integer(5);
       char *s = PyString_AsString(n);
       Py_DECREF(n);
       return s != NULL ? PyString_FromString(s) : NULL;
     }},
    {"PyString_Size of an int",
     [] {
       PyObject *n = integer(5);
       Py_ssize_t r = PyString_Size(n);
       Py_DECREF(n);
       // An int has no string size, so r is -1 with a TypeError pending.
       return compare::int_result(r);
     }},
    {"PyString_FromStringAndSize of -1", [] { return PyString_FromStringAndSize("x", -1); }},
    {"', '.join of texts", [] { return call_method(text(", "), "join", "([sss])", "a", "b", "c"); }},
    {"', '.join of a unicode",
     [] { return call_method(text(", "), "join", "([sN])", "a", PyUnicode_FromString("b")); }},
    {"', '.join of an int", [] { return call_method(text(", "), "join", "([i])", 1); }},
    {"split of blanks", [] { return call_method(text("  cv2.error  bad  "), "split", "()"); }},
    {"'a.b.c'.split('.', 1)", [] { return call_method(text("a.b.c"), "split", "(si)", ".", 1); }},
    {"'a b'.split(1): a separator that is no text", [] { return call_method(text("a b"), "split", "(i)", 1); }},
    {"'a.b.c'.startswith('a.')", [] { return call_method(text("a.b.c"), "startswith", "(s)", "a."); }},
    {"'a.b.c'.endswith(('x', '.c'))", [] { return call_method(text("a.b.c"), "endswith", "((ss))", "x", ".c"); }},
    {"u'\\xe9'.encode('utf-8')", [] { return call_method(utf8("\xc3\xa9"), "encode", "(s)", "utf-8"); }},
    {"u'\\xe9'.encode()", [] { return call_method(utf8("\xc3\xa9"), "encode", "()"); }},
    {"UTF-8 round trip",
     [] {
       // The ten bytes hold four characters, of 1, 2, 3 and 4 bytes. The last lies beyond U+FFFF,
       // so PyUnicode_GetSize gives 4 with wide unicode units and 5 where it takes a surrogate
       // pair.
       PyObject *u = PyUnicode_FromStringAndSize("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 10);
       if (u == NULL) return (PyObject *)NULL;
       PyObject *result = Py_BuildValue("(NnNN)", PyObject_Repr(u), PyUnicode_GetSize(u), PyUnicode_AsUTF8String(u),
                                        PyUnicode_AsEncodedString(u, "UTF-8", NULL));
       Py_DECREF(u);
       return result;
     }},
    {"decode 'ab\\xff'", [] { return decoded("ab\xff", 3, NULL); }},
    {"decode '\\xc3('", [] { return decoded("\xc3(", 2, NULL); }},
    {"decode 'x\\xe2\\x82'", [] { return decoded("x\xe2\x82", 3, NULL); }},
    {"decode an overlong three-byte form", [] { return decoded("\xe0\x80\x80", 3, NULL); }},
    {"decode a cut surrogate", [] { return decoded("\xed\xa0", 2, NULL); }},
    {"decode 'a\\xffz' replacing", [] { return decoded("a\xffz", 3, "replace"); }},
    {"decode 'a\\xffz' ignoring", [] { return decoded("a\xffz", 3, "ignore"); }},
    {"decode an overlong form", [] { return decoded("\xc0\x80", 2, NULL); }},
    {"decode past U+10FFFF", [] { return decoded("\xf4\x90\x80\x80", 4, NULL); }},
    {"encode ascii", [] { return encoded("\xc3\xa9t\xc3\xa9\xc3\xa9", "ascii", NULL); }},
    {"encode latin-1", [] { return encoded("\xc3\xa9t\xc3\xa9\xc3\xa9", "latin-1", NULL); }},
    {"encode ascii replacing", [] { return encoded("\xc3\xa9t\xc3\xa9\xc3\xa9", "ascii", "replace"); }},
    {"encode ascii ignoring", [] { return encoded("\xc3\xa9t\xc3\xa9\xc3\xa9", "ascii", "ignore"); }},
    {"encode latin1 of two euros", [] { return encoded("x\xe2\x82\xac\xe2\x82\xac", "latin1", NULL); }},
    {"encode klingon", [] { return encoded("x", "klingon", NULL); }},
    {"encode with an unknown error handler", [] { return encoded("\xc3\xa9", "ascii", "bogus"); }},
    {"encode utf8 spelled differently", [] { return encoded("\xc3\xa9", "utf8", NULL); }},
    {"empty unicode both ways",
     [] {
       PyObject *u = PyUnicode_FromString("");
       PyObject *s = text("");
       // Expected are two empty str objects, the text "u''" and an empty unicode object.
       PyObject *result = Py_BuildValue("(NNNN)", PyUnicode_AsUTF8String(u), PyUnicode_AsASCIIString(u),
                                        PyObject_Repr(u), PyUnicode_FromObject(s));
       Py_DECREF(s);
       Py_DECREF(u);
       return result;
     }},
    {"PyUnicode_Compare(u'abc', 'abd')", [] { return unicode_compare(PyUnicode_FromString("abc"), text("abd")); }},
    {"PyUnicode_Compare('abd', u'abc')", [] { return unicode_compare(text("abd"), PyUnicode_FromString("abc")); }},
    {"PyUnicode_Compare(u'abc', 'abc')", [] { return unicode_compare(PyUnicode_FromString("abc"), text("abc")); }},
    {"PyUnicode_Compare(u'abc', '\\xe9')", [] { return unicode_compare(PyUnicode_FromString("abc"), text("\xe9")); }},
    {"PyUnicode_Compare(u'abc', 1)", [] { return unicode_compare(PyUnicode_FromString("abc"), integer(1)); }},
    {"PyUnicode_FromObject(5)",
     [] {
       PyObject *n = integer(5);
       // This converts text only and does not fall back on str(5), so an int is a TypeError.
       PyObject *r = PyUnicode_FromObject(n);
       Py_DECREF(n);
       return r;
     }},
    {"PyObject_Unicode of str with high bytes",
     [] {
       PyObject *s = text("\xe9");
       // The bytes are decoded as ASCII, the default encoding, so \xe9 raises a
       // UnicodeDecodeError.
       PyObject *r = PyObject_Unicode(s);
       Py_DECREF(s);
       return r;
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
