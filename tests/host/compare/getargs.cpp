// Argument parsing: PyArg_ParseTuple's units and their messages,
// PyArg_ParseTupleAndKeywords, PyArg_UnpackTuple, and Py_BuildValue.
#include "compare.h"

using compare::integer;
using compare::text;

namespace {

// 10**20 is above 2**64 (about 1.8 * 10**19), so it fits none of the C integer types parsed below,
// signed or unsigned. Units that check the range must refuse it, while "k" keeps the low bits:
// with a 64-bit long, 10**20 - 5 * 2**64 = 7766279631452241920.
PyObject *big() { return PyLong_FromString(const_cast<char *>("100000000000000000000"), NULL, 10); }
// Malformed UTF-8 yields NULL with an exception, which the "(N)" in the helpers below passes on as
// a failure.
PyObject *unicode(const char *utf8) { return PyUnicode_DecodeUTF8(utf8, (Py_ssize_t)strlen(utf8), "strict"); }

// Parses a one-item tuple holding `value` (a new reference) with `format`,
// which converts into a C variable of type T; shows the value as Py_BuildValue
// makes it from `build`.
template <typename T>
PyObject *one(PyObject *value, const char *format, const char *build) {
  // "N" hands the reference over to the tuple, so `value` must not be released separately. A NULL
  // `value` makes Py_BuildValue fail too, which lets callers pass the result of a constructor
  // without checking it.
  PyObject *args = Py_BuildValue("(N)", value);
  if (args == NULL) return NULL;
  // T must be exactly the type that `format` stores through the pointer, because a variable
  // argument list is not checked: "h" writes a short, "n" a Py_ssize_t. On the way to
  // Py_BuildValue a small type is promoted, so unsigned char and unsigned short are shown with
  // "i", and a float arrives as the double that "f" expects there.
  T parsed = T();
  // Borrowed results live as long as the tuple.
  PyObject *result = PyArg_ParseTuple(args, format, &parsed) ? Py_BuildValue(build, parsed) : NULL;
  // By now the result owns what it needs: "s" has copied the characters and "O" has taken a
  // reference of its own.
  Py_DECREF(args);
  return result;
}

// For "s#" and "z#", which store a pointer and a length. The length is what lets a str with an
// embedded NUL through, where plain "s" refuses it.
PyObject *text_and_size(PyObject *value, const char *format) {
  PyObject *args = Py_BuildValue("(N)", value);
  if (args == NULL) return NULL;
  const char *parsed = NULL;
  // "#" stores an int unless PY_SSIZE_T_CLEAN is defined before Python.h is included. With that
  // macro it would store a Py_ssize_t, and this variable, like the other lengths in the cases
  // below, would have to change with it.
  int size = -1;
  // The size is passed twice, once for "z#" to read and once for "i" to show. "a\0b" gives
  // ('a\x00b', 3). None under "z#" is stored as a NULL pointer with length 0, which "z#" turns
  // back into None, giving (None, 0).
  PyObject *result = PyArg_ParseTuple(args, format, &parsed, &size) ? Py_BuildValue("(z#i)", parsed, size, size) : NULL;
  Py_DECREF(args);
  return result;
}

// Parses `args` (a new reference) with "i|i" plus `suffix`.
PyObject *counted(PyObject *args, const char *format) {
  // `format` is the complete format string, used as it stands; the cases also pass "", "i", "|ii"
  // and forms with ":name" or ";message". It may hold at most two "i" units, as there are two
  // addresses to fill.
  if (args == NULL) return NULL;
  // -1 marks a variable that parsing left alone, since the cases that succeed or fail here pass no
  // -1 of their own.
  int a = -1, b = -1;
  // Both addresses are passed whatever the format says; extra ones are ignored. The number of
  // items is checked before any is converted: () against "i|i" reports at least 1 argument, three
  // items against "ii:named" report exactly 2 and the name. Text after ";" replaces the whole
  // message.
  int ok = PyArg_ParseTuple(args, format, &a, &b);
  // Ints are copied out while parsing, so the tuple can go before they are read, unlike with the
  // borrowed pointers in one().
  Py_DECREF(args);
  return ok ? Py_BuildValue("(ii)", a, b) : NULL;
}

// Follows the contract of "O&": return 0 for failure and leave an exception set. PyArg_ParseTuple
// keeps that exception and does not replace it with its own message.
int fails_converting(PyObject *object, void *address) {
  PyErr_SetString(PyExc_ValueError, "converter refused it");
  return 0;
}
// Returns 0 with no exception set, so PyArg_ParseTuple has to raise one of its own.
int fails_silently(PyObject *object, void *address) { return 0; }
// Stores through a long pointer, so the address given after "O&" must be that of a long, as in
// converted().
int takes_int(PyObject *object, void *address) {
  // -1 is both a valid value and the error return, so PyErr_Occurred() has to tell the two apart.
  long value = PyInt_AsLong(object);
  if (value == -1 && PyErr_Occurred()) return 0;
  *(long *)address = value * 10;
  // Nonzero means converted. The factor of ten above proves that the converter ran: 4 comes out as
  // 40.
  return 1;
}

// `converter` decides the outcome: takes_int stores a value, and the two failing ones differ in
// whether they set an exception.
PyObject *converted(PyObject *value, int (*converter)(PyObject *, void *)) {
  PyObject *args = Py_BuildValue("(N)", value);
  long parsed = 0;
  // "O&" consumes two arguments, the function and then the address it is to fill. The text after
  // ":" is the function name used in error messages.
  int ok = PyArg_ParseTuple(args, "O&:convert", converter, &parsed);
  // `parsed` is a plain long and holds nothing of the tuple, so the tuple can be released first.
  Py_DECREF(args);
  return ok ? PyInt_FromLong(parsed) : NULL;
}

// "O!" checks the type of the item and stores the object without converting it: an empty list
// gives '[]', an int gives TypeError.
PyObject *typed(PyObject *value) {
  PyObject *args = Py_BuildValue("(N)", value);
  PyObject *parsed = NULL;
  // The type object comes before the address. Subclasses of list would pass as well, since the
  // check is an isinstance test.
  int ok = PyArg_ParseTuple(args, "O!:typed", &PyList_Type, &parsed);
  // `parsed` is borrowed from the tuple, so its repr has to be taken before the tuple is released.
  PyObject *result = ok ? PyObject_Repr(parsed) : NULL;
  Py_DECREF(args);
  return result;
}

// Passes one item that must itself be a sequence of two ints.
PyObject *pair(PyObject *value) {
  PyObject *args = Py_BuildValue("(N)", value);
  int a = 0, b = 0;
  // A unit in parentheses accepts a list as well as a tuple, so [1, 2] gives (1, 2). The length
  // must match exactly: (1,) is refused before its item is looked at, and a plain int is refused
  // for not being a sequence.
  int ok = PyArg_ParseTuple(args, "(ii):pair", &a, &b);
  Py_DECREF(args);
  return ok ? Py_BuildValue("(ii)", a, b) : NULL;
}

// _show_img(im_inp, msg=None) style: "O|O:NAME"; takes both references.
PyObject *keywords(PyObject *args, PyObject *kwargs) {
  // The names run parallel to the units of the format and end with NULL, so adding a parameter
  // means changing the names, the format and the addresses together. The const_cast is there
  // because the function takes a char **.
  static const char *names[] = {"im_inp", "msg", NULL};
  // `image` belongs to the required unit, so it is set whenever parsing succeeds. `msg` is
  // optional and keeps None if it is not given: (1,) alone yields (1, None).
  PyObject *image = NULL, *msg = Py_None;
  // A NULL `kwargs` is valid and means no keywords. Positional and keyword arguments are counted
  // together before names are matched: (1, 2) with msg=3 makes 3 for 2 parameters and fails on the
  // count, while (1,) with im_inp=3 makes 2, passes the count and fails as given twice.
  int ok = args != NULL &&
           PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:_show_img", const_cast<char **>(names), &image, &msg);
  // Both pointers are borrowed from the containers; "O" adds references, which lets the result
  // outlive the releases below.
  PyObject *result = ok ? Py_BuildValue("(OO)", image, msg) : NULL;
  // Reached on failure as well, so neither container leaks. Either may be NULL, hence the X forms.
  Py_XDECREF(args);
  Py_XDECREF(kwargs);
  return result;
}

// Four optional parameters, so that several unexpected keywords fit the count
// and the error names the first one the keyword dict yields.
PyObject *four_optional(PyObject *kwargs) {
  // With four names, the keywords z, y and x count as 3 of 4 and get past the count check. In
  // keywords(), with two names, the same dict already fails on the count.
  static const char *names[] = {"a", "b", "c", "d", NULL};
  PyObject *a = NULL, *b = NULL, *c = NULL, *d = NULL;
  // No positional arguments, so everything counted or matched comes from `kwargs`.
  PyObject *args = PyTuple_New(0);
  int ok = PyArg_ParseTupleAndKeywords(args, kwargs, "|OOOO:four", const_cast<char **>(names), &a, &b, &c, &d);
  Py_DECREF(args);
  Py_XDECREF(kwargs);
  // Success is reported as a bare 1; the cases that use this helper look at the error, not at the
  // values.
  return ok ? PyInt_FromLong(1) : NULL;
}

// Takes the reference to `args`, and accepts one or two items.
PyObject *unpack(PyObject *args) {
  PyObject *a = NULL, *b = Py_None;
  // PyArg_UnpackTuple checks the length against the minimum and the maximum, then stores borrowed
  // references without converting. An item that is absent leaves its variable alone, so (1,) gives
  // (1, None).
  int ok = PyArg_UnpackTuple(args, "unpacked", 1, 2, &a, &b);
  PyObject *result = ok ? Py_BuildValue("(OO)", a, b) : NULL;
  // Released after the result has taken its own references to the items.
  Py_DECREF(args);
  return result;
}

// def f(a, b=10, c="x") bound by PyArg_ParseTupleAndKeywords("i|is:f");
// takes both references.
PyObject *f_binding(PyObject *args, PyObject *kwargs) {
  // Same order as the units of "i|is:f"; the NULL ends the list.
  static const char *names[] = {"a", "b", "c", NULL};
  // The defaults of the optional parameters live in the C variables, because parsing does not
  // touch the variable of an argument that was not given. (1,) with c='w' therefore gives (1, 10,
  // 'w').
  int a = 0, b = 10;
  const char *c = "x";
  int ok = args != NULL && PyArg_ParseTupleAndKeywords(args, kwargs, "i|is:f", const_cast<char **>(names), &a, &b, &c);
  // `c` points either to the literal or into a str held by one of the containers, so it has to be
  // copied into the result before they are released.
  PyObject *result = ok ? Py_BuildValue("(iis)", a, b, c) : NULL;
  Py_XDECREF(args);
  Py_XDECREF(kwargs);
  return result;
}

// "i(is):f" of `args`; takes the reference.
PyObject *nested(PyObject *args) {
  // The parentheses in the format do not nest the addresses: they follow in one flat list, &a for
  // the outer "i", then &b and &s for the inner pair. (1, (2, 'x')) gives (1, 2, 'x').
  int a = 0, b = 0;
  const char *s = NULL;
  PyObject *result =
      args != NULL && PyArg_ParseTuple(args, "i(is):f", &a, &b, &s) ? Py_BuildValue("(iis)", a, b, s) : NULL;
  // Comes after the result is built, since `s` points into a str owned by the inner tuple. A str
  // in place of the pair is refused even when it has two characters, as with 'ab'.
  Py_XDECREF(args);
  return result;
}

// A tuple (0, 1, ..., n-1).
PyObject *numbers(int n) {
  // n = 0 gives the empty tuple, which serves the cases where nothing is passed.
  PyObject *t = PyTuple_New(n);
  // PyTuple_SET_ITEM takes over the new reference and does not release an earlier item, so it
  // suits a tuple that was just created and not yet shared. The loop condition also covers a
  // failed allocation. numbers(3) gives (0, 1, 2).
  for (int i = 0; t != NULL && i < n; i++) PyTuple_SET_ITEM(t, i, PyInt_FromLong(i));
  return t;
}

// `max` may be at most 2, since two addresses are passed and PyArg_UnpackTuple reads one for each
// item. `given` is the number of items in the tuple.
PyObject *unpack_named(const char *name, int given, Py_ssize_t min, Py_ssize_t max) {
  PyObject *args = numbers(given);
  // NULL marks an item that was not given and is shown as None below. With two given, the result
  // is (0, 1).
  PyObject *a = NULL, *b = NULL;
  // The wording of the error depends on the limits and the name: unequal limits say "at least" or
  // "at most", equal ones give just the number, and a NULL name selects a message that speaks of
  // an unpacked tuple.
  PyObject *result =
      PyArg_UnpackTuple(args, name, min, max, &a, &b) ? Py_BuildValue("(OO)", a ? a : Py_None, b ? b : Py_None) : NULL;
  Py_DECREF(args);
  return result;
}

// `format` must hold two encoding units, such as "eset", because the call below passes an encoding
// name and an address for each.
PyObject *encoded(PyObject *args, const char *format) {
  char *a = NULL;
  char *b = NULL;
  PyObject *result = NULL;
  // "es" encodes the item with the named codec. "et" does the same for unicode but passes a str
  // through unchanged. (u'caf', 'plain') gives ('caf', 'plain'), while a character outside ASCII
  // makes the codec fail.
  if (args != NULL && PyArg_ParseTuple(args, format, "ascii", &a, "ascii", &b)) {
    result = Py_BuildValue("(zz)", a, b);
    // Unlike "s", these units allocate a buffer that the caller owns after a successful parse, so
    // the frees belong inside this branch and after the copy made by "(zz)".
    PyMem_Free(a);
    PyMem_Free(b);
  }
  Py_XDECREF(args);
  return result;
}

// `(Py_INCREF(Py_None), Py_None)` is a comma expression that yields a new reference, because the
// helpers give theirs to the tuple. Some units check the range and others mask. "b" refuses 300,
// being outside 0 to 255, but "B" keeps the low 8 bits, 300 - 256 = 44. "h" refuses 40000, above
// 32767, but "H" turns -1 into 65535 and 65537 into 1. `1L << 40` needs a 64-bit long and is past
// what "i" can hold.
const compare::Case cases[] = {
    {"i 5", [] { return one<int>(integer(5), "i", "i"); }},
    {"i of a str", [] { return one<int>(text("a"), "i", "i"); }},
    {"i of None", [] { return one<int>((Py_INCREF(Py_None), Py_None), "i", "i"); }},
    {"i of a float", [] { return one<int>(PyFloat_FromDouble(1.9), "i", "i"); }},
    {"i of a long", [] { return one<int>(PyLong_FromLong(-7), "i", "i"); }},
    {"i too large", [] { return one<int>(integer(1L << 40), "i", "i"); }},
    {"i too small", [] { return one<int>(integer(-(1L << 40)), "i", "i"); }},
    {"i of a huge long", [] { return one<int>(big(), "i", "i"); }},
    {"b 300", [] { return one<unsigned char>(integer(300), "b", "i"); }},
    {"b -1", [] { return one<unsigned char>(integer(-1), "b", "i"); }},
    {"B 300", [] { return one<unsigned char>(integer(300), "B", "i"); }},
    {"h 40000", [] { return one<short>(integer(40000), "h", "h"); }},
    {"h -40000", [] { return one<short>(integer(-40000), "h", "h"); }},
    {"H -1", [] { return one<unsigned short>(integer(-1), "H", "i"); }},
    {"I -1", [] { return one<unsigned int>(integer(-1), "I", "I"); }},
    {"l of a huge long", [] { return one<long>(big(), "l", "l"); }},
    {"l of a str", [] { return one<long>(text("a"), "l", "l"); }},
    {"k -1", [] { return one<unsigned long>(integer(-1), "k", "k"); }},
    {"k of a str", [] { return one<unsigned long>(text("a"), "k", "k"); }},
    {"k of a float", [] { return one<unsigned long>(PyFloat_FromDouble(1.5), "k", "k"); }},
    {"k of a huge long", [] { return one<unsigned long>(big(), "k", "k"); }},
    {"L of a huge long", [] { return one<long long>(big(), "L", "L"); }},
    {"L of a str", [] { return one<long long>(text("a"), "L", "L"); }},
    {"K -1", [] { return one<unsigned long long>(integer(-1), "K", "K"); }},
    {"K of a str", [] { return one<unsigned long long>(text("a"), "K", "K"); }},
    {"n 5", [] { return one<Py_ssize_t>(integer(5), "n", "n"); }},
    {"n of a huge long", [] { return one<Py_ssize_t>(big(), "n", "n"); }},
    {"n of a str", [] { return one<Py_ssize_t>(text("a"), "n", "n"); }},
    {"n of a float", [] { return one<Py_ssize_t>(PyFloat_FromDouble(2.5), "n", "n"); }},
    {"c of one character", [] { return one<char>(text("x"), "c", "c"); }},
    {"c of two characters", [] { return one<char>(text("xy"), "c", "c"); }},
    {"c of an int", [] { return one<char>(integer(1), "c", "c"); }},
    {"d of an int", [] { return one<double>(integer(3), "d", "d"); }},
    {"d of a str", [] { return one<double>(text("a"), "d", "d"); }},
    {"f 0.1", [] { return one<float>(PyFloat_FromDouble(0.1), "f", "f"); }},
    {"s", [] { return one<const char *>(text("abc"), "s", "s"); }},
    {"s of None", [] { return one<const char *>((Py_INCREF(Py_None), Py_None), "s", "s"); }},
    {"s of an int", [] { return one<const char *>(integer(1), "s", "s"); }},
    {"s with a NUL", [] { return one<const char *>(PyString_FromStringAndSize("a\0b", 3), "s", "s"); }},
    {"s of ascii unicode", [] { return one<const char *>(unicode("abc"), "s", "s"); }},
    {"s of non-ascii unicode", [] { return one<const char *>(unicode("caf\xc3\xa9"), "s", "s"); }},
    {"z of None", [] { return one<const char *>((Py_INCREF(Py_None), Py_None), "z", "z"); }},
    {"z of an int", [] { return one<const char *>(integer(1), "z", "z"); }},
    {"s# with a NUL", [] { return text_and_size(PyString_FromStringAndSize("a\0b", 3), "s#"); }},
    {"z# of None", [] { return text_and_size((Py_INCREF(Py_None), Py_None), "z#"); }},
    {"s# of an int", [] { return text_and_size(integer(4), "s#"); }},
    {"S of unicode", [] { return one<PyObject *>(unicode("a"), "S", "O"); }},
    {"S of str", [] { return one<PyObject *>(text("a"), "S", "O"); }},
    {"U of str", [] { return one<PyObject *>(text("a"), "U", "O"); }},
    {"O! of a list", [] { return typed(PyList_New(0)); }},
    {"O! of an int", [] { return typed(integer(1)); }},
    {"O& converting", [] { return converted(integer(4), takes_int); }},
    {"O& converter fails", [] { return converted(integer(4), fails_converting); }},
    {"O& converter fails with no error", [] { return converted(integer(4), fails_silently); }},
    {"O& converter of a str", [] { return converted(text("x"), takes_int); }},
    {"(ii) of a tuple", [] { return pair(Py_BuildValue("(ii)", 1, 2)); }},
    {"(ii) of a list", [] { return pair(Py_BuildValue("[ii]", 1, 2)); }},
    {"(ii) of a short tuple", [] { return pair(Py_BuildValue("(i)", 1)); }},
    {"(ii) of an int", [] { return pair(integer(1)); }},
    {"(ii) of a bad item", [] { return pair(Py_BuildValue("(is)", 1, "x")); }},
    {"count: too few", [] { return counted(PyTuple_New(0), "i|i"); }},
    {"count: too many", [] { return counted(Py_BuildValue("(iii)", 1, 2, 3), "i|i"); }},
    {"count: exactly", [] { return counted(Py_BuildValue("(iii)", 1, 2, 3), "ii"); }},
    {"count: exactly one", [] { return counted(Py_BuildValue("(ii)", 1, 2), "i"); }},
    {"count: none wanted", [] { return counted(Py_BuildValue("(i)", 1), ""); }},
    {"count: named", [] { return counted(PyTuple_New(0), "i|i:named"); }},
    {"count: named exactly", [] { return counted(Py_BuildValue("(iii)", 1, 2, 3), "ii:named"); }},
    {"count: custom message", [] { return counted(PyTuple_New(0), "ii;two numbers please"); }},
    {"item error: named", [] { return counted(Py_BuildValue("(is)", 1, "x"), "ii:named"); }},
    {"item error: custom message", [] { return counted(Py_BuildValue("(is)", 1, "x"), "ii;two numbers please"); }},
    {"item error: second optional", [] { return counted(Py_BuildValue("(is)", 1, "x"), "i|i"); }},
    {"keywords: positional", [] { return keywords(Py_BuildValue("(is)", 1, "m"), NULL); }},
    {"keywords: by name", [] { return keywords(PyTuple_New(0), Py_BuildValue("{s:i,s:s}", "im_inp", 1, "msg", "m")); }},
    {"keywords: required missing", [] { return keywords(PyTuple_New(0), NULL); }},
    {"keywords: required missing, other given",
     [] { return keywords(PyTuple_New(0), Py_BuildValue("{s:s}", "msg", "m")); }},
    {"keywords: too many", [] { return keywords(Py_BuildValue("(iii)", 1, 2, 3), NULL); }},
    {"keywords: too many with a keyword",
     [] { return keywords(Py_BuildValue("(ii)", 1, 2), Py_BuildValue("{s:i}", "msg", 3)); }},
    {"keywords: given twice", [] { return keywords(Py_BuildValue("(ii)", 1, 2), Py_BuildValue("{s:i}", "msg", 3)); }},
    {"keywords: given twice, first",
     [] { return keywords(Py_BuildValue("(i)", 1), Py_BuildValue("{s:i}", "im_inp", 3)); }},
    {"keywords: unexpected", [] { return keywords(Py_BuildValue("(i)", 1), Py_BuildValue("{s:i}", "x", 3)); }},
    {"keywords: several unexpected",
     [] { return keywords(Py_BuildValue("(i)", 1), Py_BuildValue("{s:i,s:i,s:i}", "z", 1, "y", 2, "x", 3)); }},
    {"keywords: unexpected among known",
     [] { return keywords(PyTuple_New(0), Py_BuildValue("{s:i,s:i,s:i}", "im_inp", 1, "extra", 2, "msg", 3)); }},
    {"keywords: several unexpected, room for them",
     [] { return four_optional(Py_BuildValue("{s:i,s:i,s:i}", "z", 1, "y", 2, "x", 3)); }},
    {"keywords: unexpected after known",
     [] { return four_optional(Py_BuildValue("{s:i,s:i,s:i}", "a", 1, "msg", 2, "b", 3)); }},
    {"keywords: a key that is not a string",
     [] { return keywords(Py_BuildValue("(i)", 1), Py_BuildValue("{i:i}", 1, 2)); }},
    {"keywords: empty dict", [] { return keywords(Py_BuildValue("(i)", 1), PyDict_New()); }},
    {"unpack: one", [] { return unpack(Py_BuildValue("(i)", 1)); }},
    {"unpack: none", [] { return unpack(PyTuple_New(0)); }},
    {"unpack: three", [] { return unpack(Py_BuildValue("(iii)", 1, 2, 3)); }},
    {"i 2**31-1", [] { return one<int>(PyLong_FromLong(2147483647L), "i", "i"); }},
    {"i 2**31", [] { return one<int>(PyLong_FromLong(2147483648L), "i", "i"); }},
    {"i -2**31-1", [] { return one<int>(PyLong_FromLong(-2147483649L), "i", "i"); }},
    {"i of a numeric str", [] { return one<int>(text("7"), "i", "i"); }},
    {"b 255", [] { return one<unsigned char>(integer(255), "b", "i"); }},
    {"b 256", [] { return one<unsigned char>(integer(256), "b", "i"); }},
    {"B -1", [] { return one<unsigned char>(integer(-1), "B", "i"); }},
    {"h -32768", [] { return one<short>(integer(-32768), "h", "h"); }},
    {"h -32769", [] { return one<short>(integer(-32769), "h", "h"); }},
    {"H 65537", [] { return one<unsigned short>(integer(65537), "H", "i"); }},
    {"l -2**63",
     [] { return one<long>(PyLong_FromString(const_cast<char *>("-9223372036854775808"), NULL, 10), "l", "l"); }},
    {"k 2**64-1",
     [] {
       // 2**64-1 is the largest value of a 64-bit unsigned long, so masking leaves it unchanged.
       // It is above the signed maximum, which is why it is made from a string.
       return one<unsigned long>(PyLong_FromString(const_cast<char *>("18446744073709551615"), NULL, 10), "k", "k");
     }},
    {"k of 1.0", [] { return one<unsigned long>(PyFloat_FromDouble(1.0), "k", "k"); }},
    {"L -2**63",
     [] { return one<long long>(PyLong_FromString(const_cast<char *>("-9223372036854775808"), NULL, 10), "L", "L"); }},
    {"n -5", [] { return one<Py_ssize_t>(integer(-5), "n", "n"); }},
    {"n:f of a float", [] { return one<Py_ssize_t>(PyFloat_FromDouble(2.0), "n:f", "n"); }},
    {"f 0.5", [] { return one<float>(PyFloat_FromDouble(0.5), "f", "f"); }},
    {"s of an int, named", [] { return one<const char *>(integer(1), "s:show", "s"); }},
    {"O", [] { return one<PyObject *>(integer(4), "O", "O"); }},
    {"O! of a tuple, named",
     [] {
       // The outer parentheses make the argument tuple and the inner ones its single item, an
       // empty tuple: ((),).
       PyObject *args = Py_BuildValue("(())");
       PyObject *parsed = NULL;
       // The item is a tuple and not a list, so "O!" refuses it, and the message carries the name
       // after the colon, take.
       PyObject *result = PyArg_ParseTuple(args, "O!:take", &PyList_Type, &parsed) ? PyObject_Repr(parsed) : NULL;
       Py_DECREF(args);
       return result;
     }},
    {"count: named, none given", [] { return counted(PyTuple_New(0), "i:f"); }},
    {"count: named, one of two", [] { return counted(numbers(1), "ii:f"); }},
    {"count: all optional, too many", [] { return counted(numbers(3), "|ii"); }},
    {"count: none wanted, named", [] { return counted(numbers(1), ":f"); }},
    {"optional arguments keep their defaults",
     [] {
       // One item for three units: "i" is filled, and the two units after "|" have nothing to
       // convert.
       PyObject *args = Py_BuildValue("(i)", 4);
       int a = 0, b = 99;
       const char *s = "default";
       // `b` and `s` keep what they were set to, so the result is (4, 99, 'default').
       PyObject *result = PyArg_ParseTuple(args, "i|is:f", &a, &b, &s) ? Py_BuildValue("(iis)", a, b, s) : NULL;
       Py_DECREF(args);
       return result;
     }},
    {"nested: good", [] { return nested(Py_BuildValue("(i(is))", 1, 2, "x")); }},
    {"nested: an int for the pair", [] { return nested(Py_BuildValue("(ii)", 1, 2)); }},
    {"nested: three for the pair", [] { return nested(Py_BuildValue("(i(iss))", 1, 2, "a", "b")); }},
    {"nested: a bad item", [] { return nested(Py_BuildValue("(i(ii))", 1, 2, 3)); }},
    {"nested: a str for the pair", [] { return nested(Py_BuildValue("(is)", 1, "ab")); }},
    {"s# then s",
     [] {
       // Two strings of different length, so that swapped pointers or a wrong length would be
       // visible.
       PyObject *args = Py_BuildValue("(ss)", "abc", "de");
       const char *a = NULL, *b = NULL;
       int n = 0;
       // "s#" takes two addresses, &a and &n, and only then comes &b for "s". `n` is passed twice
       // when building, as the length for "s#" and as a number, giving ('abc', 3, 'de').
       PyObject *result = PyArg_ParseTuple(args, "s#s", &a, &n, &b) ? Py_BuildValue("(s#is)", a, n, n, b) : NULL;
       Py_DECREF(args);
       return result;
     }},
    {"es and et", [] { return encoded(Py_BuildValue("(Ns)", PyUnicode_FromString("caf"), "plain"), "eset"); }},
    {"es of an int", [] { return encoded(Py_BuildValue("(ii)", 1, 2), "eset"); }},
    {"es of non-ascii unicode", [] { return encoded(Py_BuildValue("(Ns)", unicode("caf\xc3\xa9"), "x"), "eset"); }},
    {"es#",
     [] {
       PyObject *args = Py_BuildValue("(N)", PyUnicode_FromString("caf"));
       // For "es#" the initial value matters: NULL asks for a new buffer, while any other pointer
       // is taken as a buffer of the caller's whose size is in `n`.
       char *c = NULL;
       int n = 0;
       PyObject *result = NULL;
       if (PyArg_ParseTuple(args, "es#", "ascii", &c, &n)) {
         // `n` now holds the encoded length without the closing NUL, so the result is ('caf', 3).
         result = Py_BuildValue("(s#i)", c, n, n);
         // The buffer was allocated for the caller and is released after its bytes have been
         // copied.
         PyMem_Free(c);
       }
       Py_DECREF(args);
       return result;
     }},
    {"PyArg_Parse of one object",
     [] {
       // The object is handed over bare, with no tuple around it.
       PyObject *value = integer(12);
       int v = 0;
       // PyArg_Parse applies the format to the object itself, so "i" converts the 12 directly. It
       // borrows the object, which is released afterwards either way.
       PyObject *result = PyArg_Parse(value, "i", &v) ? PyInt_FromLong(v) : NULL;
       Py_DECREF(value);
       return result;
     }},
    {"PyArg_Parse of a str as i",
     [] {
       PyObject *value = text("x");
       int v = 0;
       // The conversion fails and leaves its exception set, so NULL is returned once `value` is
       // released.
       PyObject *result = PyArg_Parse(value, "i", &v) ? PyInt_FromLong(v) : NULL;
       Py_DECREF(value);
       return result;
     }},
    {"ParseTuple of a non-tuple",
     [] {
       PyObject *value = integer(1);
       int v = 0;
       // PyArg_ParseTuple insists on a tuple, even for a single unit. A bare int is treated as
       // misuse of the API and raises SystemError, not TypeError.
       PyObject *result = PyArg_ParseTuple(value, "i", &v) ? PyInt_FromLong(v) : NULL;
       Py_DECREF(value);
       return result;
     }},
    {"f(a, b=10, c='x'): positional", [] { return f_binding(Py_BuildValue("(ii)", 1, 2), NULL); }},
    {"f: all positional", [] { return f_binding(Py_BuildValue("(iis)", 1, 2, "z"), NULL); }},
    {"f: by name", [] { return f_binding(PyTuple_New(0), Py_BuildValue("{s:i}", "a", 5)); }},
    {"f: mixed", [] { return f_binding(Py_BuildValue("(i)", 1), Py_BuildValue("{s:s}", "c", "w")); }},
    {"f: missing required with keywords", [] { return f_binding(PyTuple_New(0), Py_BuildValue("{s:i}", "b", 5)); }},
    {"f: name and position", [] { return f_binding(Py_BuildValue("(i)", 1), Py_BuildValue("{s:i}", "a", 5)); }},
    {"f: too many", [] { return f_binding(Py_BuildValue("(iiii)", 1, 2, 3, 4), NULL); }},
    {"f: too many with keywords",
     [] { return f_binding(Py_BuildValue("(ii)", 1, 2), Py_BuildValue("{s:i,s:i}", "b", 5, "c", 6)); }},
    {"f: wrong type by name", [] { return f_binding(Py_BuildValue("(i)", 1), Py_BuildValue("{s:i}", "c", 5)); }},
    {"f: an unknown keyword", [] { return f_binding(Py_BuildValue("(i)", 1), Py_BuildValue("{s:i}", "d", 2)); }},
    {"unpack: at least", [] { return unpack_named("f", 0, 1, 2); }},
    {"unpack: at most", [] { return unpack_named("f", 3, 1, 2); }},
    {"unpack: exactly", [] { return unpack_named("f", 1, 2, 2); }},
    {"unpack: no name", [] { return unpack_named(NULL, 0, 1, 2); }},
    {"unpack: two", [] { return unpack_named("f", 2, 1, 2); }},
    {"build: empty", [] { return Py_BuildValue(""); }},
    {"build: one int", [] { return Py_BuildValue("i", 5); }},
    {"build: two ints", [] { return Py_BuildValue("ii", 5, 6); }},
    {"build: one-tuple", [] { return Py_BuildValue("(i)", 5); }},
    {"build: empty tuple", [] { return Py_BuildValue("()"); }},
    {"build: nested", [] { return Py_BuildValue("((ii)[s,s]{s:i})", 1, 2, "a", "b", "k", 3); }},
    {"build: integers",
     [] {
       // The eleven arguments must match the eleven units in order and width. The types shorter
       // than int are read as int because of promotion; the suffixes and the cast give the others
       // their proper width. The unsigned ones carry their largest value, such as 65535 for "H"
       // and 4294967295 for "I", which would come out as -1 if read as signed.
       return Py_BuildValue("(bBhHiIlkLKn)", 1, 255, -3, 65535, -5, 4294967295u, -7L, 18446744073709551615UL,
                            -9223372036854775807LL, 18446744073709551615ULL, (Py_ssize_t)-11);
     }},
    {"build: floats", [] { return Py_BuildValue("(dfd)", 0.1, 0.1f, 1e300); }},
    {"build: char", [] { return Py_BuildValue("c", 'x'); }},
    {"build: strings",
     [] { return Py_BuildValue("(ss#zz#s)", "abc", "abcdef", 2, (char *)NULL, "xy", 1, (char *)NULL); }},
    {"build: unicode from utf-8", [] { return Py_BuildValue("u#", (Py_UNICODE *)NULL, 0); }},
    {"build: N and O", [] { return Py_BuildValue("(NO)", integer(1), Py_None); }},
    {"build: O&",
     [] {
       static int value = 42;
       // Converted to a plain function pointer because "O&" reads one from the argument list, and
       // a lambda object passed there would not be one.
       PyObject *(*convert)(void *) = [](void *p) { return PyInt_FromLong(*(int *)p); };
       // The function comes first, then the pointer it is called with. Its new reference goes to
       // the result, which is the int 42.
       return Py_BuildValue("O&", convert, (void *)&value);
     }},
    {"build: NULL object", [] { return Py_BuildValue("(O)", (PyObject *)NULL); }},
    {"build: bad format", [] { return Py_BuildValue("(y)", 1); }},
    {"build: dict of many", [] { return Py_BuildValue("{s:i,s:i,s:i}", "b", 1, "a", 2, "c", 3); }},
    {"build: separators", [] { return Py_BuildValue("(i, i: i)", 1, 2, 3); }},
};

}  // namespace

// Both calls depend on their order: start() first, then run_all(), whose cases create Python
// objects from their first line on.
int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
