// Conversions between numbers, text and C values: PyInt_FromString,
// PyLong_FromString, PyOS_string_to_double, the number constructors, and the
// PyLong_As*/PyInt_As*/PyFloat_As* calls out of range.
#include "compare.h"

#include <math.h>

#include <string>

using compare::text;

namespace {

// Gives a Python long even for small numbers, so values such as 2**63 can be built from text
// without a C integer that holds them.
PyObject *long_text(const char *digits) { return PyLong_FromString(const_cast<char *>(digits), NULL, 10); }
// This is 10**400 as text, a 1 and 400 zeros. The largest finite double is about 1.8e308, so
// converting it to double overflows.
const std::string kHuge = "1" + std::string(400, '0');

// Returns (value, offset), where offset counts the characters consumed, surrounding blanks
// included: "  -42 \n" in base 10 gives (-42, 7).
PyObject *parse(PyObject *(*parser)(char *, char **, int), const char *text, int base) {
  // The parsers take a writable char *, so they get a private copy. end points into that copy, so
  // the offset must be measured from &copy[0], not from text.
  std::string copy = text;
  char *end = NULL;
  PyObject *value = parser(&copy[0], &end, base);
  if (value == NULL) return NULL;
  return Py_BuildValue("(Nn)", value, (Py_ssize_t)(end - &copy[0]));
}

// With an end pointer, a valid prefix is enough: "-2.5e3xyz" gives (-2500.0, 6). A NULL overflow
// turns a number that is too large into an infinity; an exception type is raised instead.
PyObject *to_double(const char *text, PyObject *overflow) {
  char *end = NULL;
  double value = PyOS_string_to_double(text, &end, overflow);
  // -1.0 is both the error return and a possible result, so the pending exception decides.
  if (value == -1.0 && PyErr_Occurred()) return NULL;
  return Py_BuildValue("(dn)", value, (Py_ssize_t)(end - text));
}

// type(*args); takes the reference to `args`.
PyObject *construct(PyTypeObject *type, PyObject *args) {
  // Building the arguments may have failed; that exception is passed on.
  if (args == NULL) return NULL;
  PyObject *result = PyObject_Call((PyObject *)type, args, NULL);
  Py_DECREF(args);
  return result;
}

// A C conversion that reports failure by its value and an exception.
template <typename T>
PyObject *converted(PyObject *object, T (*convert)(PyObject *), PyObject *(*build)(T)) {
  if (object == NULL) return NULL;
  T value = convert(object);
  // The reference is released on success and failure alike; value is a plain C number and does not
  // depend on the object.
  Py_DECREF(object);
  // The value alone cannot show failure: -1 may be a real result, and for an unsigned T the error
  // value is the type's maximum.
  if (PyErr_Occurred()) return NULL;
  return build(value);
}

PyObject *from_long(long v) { return PyInt_FromLong(v); }
PyObject *from_ssize(Py_ssize_t v) { return PyInt_FromSsize_t(v); }
PyObject *from_ulong(unsigned long v) { return PyLong_FromUnsignedLong(v); }
PyObject *from_longlong(PY_LONG_LONG v) { return PyLong_FromLongLong(v); }
PyObject *from_ulonglong(unsigned PY_LONG_LONG v) { return PyLong_FromUnsignedLongLong(v); }
PyObject *from_double(double v) { return PyFloat_FromDouble(v); }
// Returns a new reference to None, which converted needs because it releases its argument.
PyObject *none() { Py_RETURN_NONE; }

struct ParseCase {
  const char *text;
  int base;
};

// Base 0 reads the base from the prefix, so "010" is 8 there but 10 in base 10, and "08" is
// invalid octal. With a 64-bit C long, -9223372036854775808 still fits an int, while the number
// below it and 9223372036854775808 come back as longs. Bases 1 and 37 lie just outside the range 2
// to 36.
const ParseCase kInts[] = {
    {"42", 10},
    {"  -42 \n", 10},
    {"+7", 10},
    {"0x1f", 16},
    {"0X1F", 0},
    {"1f", 16},
    {"010", 0},
    {"010", 10},
    {"0o17", 0},
    {"0b101", 0},
    {"0", 0},
    {"z", 36},
    {"-9223372036854775808", 10},
    {"9223372036854775808", 10},
    {"-9223372036854775809", 10},
    {"0xffffffffffffffffff", 0},
    {"", 10},
    {"   ", 10},
    {"12a", 10},
    {"1 2", 10},
    {"-", 10},
    {"42L", 10},
    {"08", 0},
    {"0x", 16},
    {"it's", 10},
    {"1", 1},
    {"1", 37},
};

// The long parser accepts one trailing l or L, so "42L" gives 42 here but fails in kInts, and
// "1LL" fails in both parsers' terms.
const ParseCase kLongs[] = {
    {"42", 10},
    {"42L", 10},
    {" -42l ", 10},
    {"  -0x10  ", 0},
    {"0b11", 0},
    {"010", 0},
    {"123456789012345678901234567890", 10},
    {"zzzzzzzzzzzzzzzzzzzz", 36},
    {"-0", 10},
    {"1z", 10},
    {"08", 0},
    {" ", 10},
    {"1LL", 10},
    {"1", 40},
};

// "1e400" becomes an infinity here and "1e-400" underflows to 0.0. "1e" stops after the 1, as the
// exponent has no digits. Leading blanks are an error, although float() strips them in construct
// 11.
const char *const kDoubles[] = {
    "1.5", "-2.5e3xyz", "+.5", "5.",    "1e-310", "1e-400", "1e400", "-Infinity", "inF",
    "nan", "1.5x",      "x",   "  1.5", "1_0",    "0x10",   "1e",    "-",         "",
};

// In construct 6 the octal escape ends after three digits, so the string is '1', NUL, '2', and the
// explicit length 3 keeps the part after the NUL. For 64-bit types, 2**63 is one past the largest
// signed value and 2**64 one past the largest unsigned one. 2**53+1 is within a double's range but
// not its precision, and rounds to 9007199254740992.0.
const compare::Case cases[] = {
    {"construct 0: int", [] { return construct(&PyInt_Type, PyTuple_New(0)); }},
    {"construct 1: int", [] { return construct(&PyInt_Type, Py_BuildValue("(si)", "12", 16)); }},
    {"construct 2: int", [] { return construct(&PyInt_Type, Py_BuildValue("(si)", " 0x1f ", 0)); }},
    {"construct 3: int", [] { return construct(&PyInt_Type, Py_BuildValue("(s)", "99999999999999999999")); }},
    {"construct 4: int", [] { return construct(&PyInt_Type, Py_BuildValue("(ii)", 5, 10)); }},
    {"construct 5: int", [] { return construct(&PyInt_Type, Py_BuildValue("(si)", "12", 1)); }},
    {"construct 6: int", [] { return construct(&PyInt_Type, Py_BuildValue("(s#i)", "1\0002", 3, 10)); }},
    {"construct 7: long", [] { return construct(&PyLong_Type, PyTuple_New(0)); }},
    {"construct 8: long", [] { return construct(&PyLong_Type, Py_BuildValue("(si)", "ff", 16)); }},
    {"construct 9: long", [] { return construct(&PyLong_Type, Py_BuildValue("(di)", 1.5, 10)); }},
    {"construct 10: float", [] { return construct(&PyFloat_Type, PyTuple_New(0)); }},
    {"construct 11: float", [] { return construct(&PyFloat_Type, Py_BuildValue("(s)", " 1.5\n")); }},
    {"construct 12: float", [] { return construct(&PyFloat_Type, Py_BuildValue("(s)", "-inf")); }},
    {"construct 13: float", [] { return construct(&PyFloat_Type, Py_BuildValue("(s)", "abc")); }},
    {"construct 14: float", [] { return construct(&PyFloat_Type, Py_BuildValue("(s)", "")); }},
    {"construct 15: float", [] { return construct(&PyFloat_Type, Py_BuildValue("(s)", "1.5x")); }},
    {"construct 16: int",
     [] { return construct(&PyInt_Type, Py_BuildValue("(Ni)", PyUnicode_FromString(" 12 "), 16)); }},
    {"construct 17: long",
     [] { return construct(&PyLong_Type, Py_BuildValue("(Ni)", PyUnicode_FromString("ff"), 16)); }},
    {"construct 18: float",
     [] { return construct(&PyFloat_Type, Py_BuildValue("(N)", PyUnicode_FromString(" 2.5 "))); }},
    {"construct 19: bool", [] { return construct(&PyBool_Type, PyTuple_New(0)); }},
    {"construct 20: bool", [] { return construct(&PyBool_Type, Py_BuildValue("(i)", 3)); }},
    {"PyLong_AsLong(2**63)",
     [] { return converted<long>(long_text("9223372036854775808"), PyLong_AsLong, from_long); }},
    {"PyInt_AsLong(2**63)", [] { return converted<long>(long_text("9223372036854775808"), PyInt_AsLong, from_long); }},
    {"PyLong_AsSsize_t(2**63)",
     [] { return converted<Py_ssize_t>(long_text("9223372036854775808"), PyLong_AsSsize_t, from_ssize); }},
    {"PyLong_AsUnsignedLong(-1)",
     [] { return converted<unsigned long>(PyLong_FromLong(-1), PyLong_AsUnsignedLong, from_ulong); }},
    {"PyLong_AsUnsignedLong(2**64)",
     [] { return converted<unsigned long>(long_text("18446744073709551616"), PyLong_AsUnsignedLong, from_ulong); }},
    {"PyLong_AsLongLong(2**63)",
     [] { return converted<PY_LONG_LONG>(long_text("9223372036854775808"), PyLong_AsLongLong, from_longlong); }},
    {"PyLong_AsUnsignedLongLong(2**64)",
     [] {
       return converted<unsigned PY_LONG_LONG>(long_text("18446744073709551616"), PyLong_AsUnsignedLongLong,
                                               from_ulonglong);
     }},
    {"PyLong_AsUnsignedLongLong(-1)",
     [] { return converted<unsigned PY_LONG_LONG>(PyLong_FromLong(-1), PyLong_AsUnsignedLongLong, from_ulonglong); }},
    {"PyLong_AsDouble(10**400)",
     [] { return converted<double>(long_text(kHuge.c_str()), PyLong_AsDouble, from_double); }},
    {"PyLong_AsDouble(2**53+1)",
     [] { return converted<double>(long_text("9007199254740993"), PyLong_AsDouble, from_double); }},
    {"PyInt_AsLong(None)", [] { return converted<long>(none(), PyInt_AsLong, from_long); }},
    {"PyFloat_AsDouble(None)", [] { return converted<double>(none(), PyFloat_AsDouble, from_double); }},
    {"PyFloat_AsDouble(10**400)",
     [] { return converted<double>(long_text(kHuge.c_str()), PyFloat_AsDouble, from_double); }},
    {"PyOS_string_to_double overflow raises", [] { return to_double("1e400", PyExc_OverflowError); }},
    {"PyInt_FromString of 300 sevens then 9 in base 8",
     [] {
       // The sevens alone make 2**900 - 1, too large for a C long, and 9 is not an octal digit, so
       // the text is both out of range and malformed.
       std::string digits = std::string(300, '7') + "9";
       return parse(PyInt_FromString, digits.c_str(), 8);
     }},
};

}  // namespace

int main(int argc, char **argv) {
  // Must come before the loops, which create Python objects at once. The tables above hold plain C
  // data and lambdas that build their objects when called.
  compare::start(argv[0]);
  for (const ParseCase &c : kInts) {
    // name lives until the end of the iteration, so the pointer given to begin stays valid while
    // the result is shown.
    std::string name = "PyInt_FromString(" + std::string(c.text) + ", " + std::to_string(c.base) + ")";
    compare::begin(name.c_str());
    // For rejected text, parse returns NULL with the exception still set, and show receives that
    // NULL.
    compare::show(parse(PyInt_FromString, c.text, c.base));
  }
  for (const ParseCase &c : kLongs) {
    std::string name = "PyLong_FromString(" + std::string(c.text) + ", " + std::to_string(c.base) + ")";
    compare::begin(name.c_str());
    compare::show(parse(PyLong_FromString, c.text, c.base));
  }
  for (const char *c : kDoubles) {
    std::string name = "PyOS_string_to_double(" + std::string(c) + ")";
    compare::begin(name.c_str());
    compare::show(to_double(c, NULL));
  }
  compare::run_all(cases);
  return 0;
}
