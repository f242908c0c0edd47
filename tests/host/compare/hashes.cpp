// hash() of the hashable built-in types, with string hashing unrandomised
// (2.7's default).
#include "compare.h"

#include <math.h>

using compare::integer;
using compare::text;

namespace {

// hash(object); takes the reference.
PyObject *hash_of(PyObject *object) {
  // A NULL here means the object's constructor failed with its exception still set. Passing NULL
  // on keeps that exception as the outcome, while PyObject_Hash would dereference the pointer.
  if (object == NULL) return NULL;
  // PyObject_Hash reserves -1 for failure, so a value whose hash works out to -1 reports -2
  // instead. The int, long and float cases for -1 therefore give -2, the same as int -2.
  long hash = PyObject_Hash(object);
  // The hash is taken first because this may free the object. A failed hash leaves its exception
  // pending for int_result.
  Py_DECREF(object);
  return compare::int_result(hash);
}

// strlen stops at the first NUL, so this suits only text without one. Malformed UTF-8 gives NULL
// with UnicodeDecodeError set, which hash_of passes on.
PyObject *unicode(const char *utf8) { return PyUnicode_DecodeUTF8(utf8, (Py_ssize_t)strlen(utf8), "strict"); }
// Base 0 lets a prefix choose the base; the digits used below have none and read as decimal. The
// result is a long even where the value would fit an int, as 2**62 does with a 64-bit long.
PyObject *long_text(const char *digits) { return PyLong_FromString(const_cast<char *>(digits), NULL, 0); }
PyObject *number(double value) { return PyFloat_FromDouble(value); }

// Building the table runs none of the lambdas. The integers cluster where a value outgrows a
// signed and then an unsigned 64-bit word, and the smallest int is written as -max - 1 because
// negating it directly would overflow.
const compare::Case cases[] = {
    {"str empty", [] { return hash_of(text("")); }},
    {"str a", [] { return hash_of(text("a")); }},
    {"str abc", [] { return hash_of(text("abc")); }},
    {"str Example", [] { return hash_of(text("Example")); }},
    {"str im_inp", [] { return hash_of(text("im_inp")); }},
    {"str with NUL", [] { return hash_of(PyString_FromStringAndSize("a\0b", 3)); }},
    {"str high bytes", [] { return hash_of(text("\xff\x80\x01")); }},
    {"str long", [] { return hash_of(text("the quick brown fox jumps over the lazy dog, twice over")); }},
    {"unicode empty", [] { return hash_of(unicode("")); }},
    {"unicode abc", [] { return hash_of(unicode("abc")); }},
    {"unicode Example", [] { return hash_of(unicode("Example")); }},
    {"unicode latin-1", [] { return hash_of(unicode("caf\xc3\xa9")); }},
    {"unicode euro", [] { return hash_of(unicode("\xe2\x82\xac")); }},
    {"unicode astral", [] { return hash_of(unicode("\xf0\x9f\x98\x80")); }},
    {"int 0", [] { return hash_of(integer(0)); }},
    {"int 1", [] { return hash_of(integer(1)); }},
    {"int -1", [] { return hash_of(integer(-1)); }},
    {"int -2", [] { return hash_of(integer(-2)); }},
    {"int 123456", [] { return hash_of(integer(123456)); }},
    {"int maxint", [] { return hash_of(integer(PyInt_GetMax())); }},
    {"int -maxint-1", [] { return hash_of(integer(-PyInt_GetMax() - 1)); }},
    {"bool True", [] { return hash_of(PyBool_FromLong(1)); }},
    {"long 0", [] { return hash_of(PyLong_FromLong(0)); }},
    {"long -1", [] { return hash_of(PyLong_FromLong(-1)); }},
    {"long 27", [] { return hash_of(PyLong_FromLong(27)); }},
    {"long 2**62", [] { return hash_of(long_text("4611686018427387904")); }},
    {"long 2**63", [] { return hash_of(long_text("9223372036854775808")); }},
    {"long 2**64-1", [] { return hash_of(long_text("18446744073709551615")); }},
    {"long 2**64", [] { return hash_of(long_text("18446744073709551616")); }},
    {"long -2**64", [] { return hash_of(long_text("-18446744073709551616")); }},
    {"long 10**30", [] { return hash_of(long_text("1000000000000000000000000000000")); }},
    {"long -10**30", [] { return hash_of(long_text("-1000000000000000000000000000000")); }},
    {"long 2**100+1", [] { return hash_of(long_text("1267650600228229401496703205377")); }},
    {"float 0.0", [] { return hash_of(number(0.0)); }},
    {"float -0.0", [] { return hash_of(number(-0.0)); }},
    {"float 1.0", [] { return hash_of(number(1.0)); }},
    {"float -1.0", [] { return hash_of(number(-1.0)); }},
    {"float 0.5", [] { return hash_of(number(0.5)); }},
    {"float 1.5", [] { return hash_of(number(1.5)); }},
    {"float 0.1", [] { return hash_of(number(0.1)); }},
    {"float -2.5", [] { return hash_of(number(-2.5)); }},
    {"float 1e20", [] { return hash_of(number(1e20)); }},
    {"float 1e100", [] { return hash_of(number(1e100)); }},
    {"float 2**63", [] { return hash_of(number(9223372036854775808.0)); }},
    {"float 1e-300", [] { return hash_of(number(1e-300)); }},
    {"float inf", [] { return hash_of(number(HUGE_VAL)); }},
    {"float -inf", [] { return hash_of(number(-HUGE_VAL)); }},
    {"float nan", [] { return hash_of(number(NAN)); }},
    {"tuple empty", [] { return hash_of(PyTuple_New(0)); }},
    {"tuple (1,)", [] { return hash_of(Py_BuildValue("(i)", 1)); }},
    {"tuple (1, 2)", [] { return hash_of(Py_BuildValue("(ii)", 1, 2)); }},
    {"tuple (2, 1)", [] { return hash_of(Py_BuildValue("(ii)", 2, 1)); }},
    {"tuple (-1,)", [] { return hash_of(Py_BuildValue("(i)", -1)); }},
    {"tuple mixed", [] { return hash_of(Py_BuildValue("(sdN)", "a", 1.5, PyLong_FromLong(7))); }},
    {"tuple nested", [] { return hash_of(Py_BuildValue("((ii)(s))", 1, 2, "x")); }},
    {"tuple of a list", [] { return hash_of(Py_BuildValue("([])")); }},
    {"None is hashable",
     [] {
       // None's hash comes from its address in Python 2 and can differ between builds, so the case
       // shows only that hashing succeeds. Py_None is borrowed and must not be released here.
       long hash = PyObject_Hash(Py_None);
       return PyBool_FromLong(hash != -1);
     }},
    {"equal numbers hash alike",
     [] {
       // These three compare equal in Python, so a dict must find the same entry through any of
       // them, which needs equal hashes.
       PyObject *i = integer(7);
       PyObject *l = PyLong_FromLong(7);
       PyObject *f = number(7.0);
       // A float with an integral value hashes as that integer, so 7.0 has to match 7 and 7L.
       long a = PyObject_Hash(i), b = PyObject_Hash(l), c = PyObject_Hash(f);
       Py_DECREF(i);
       Py_DECREF(l);
       Py_DECREF(f);
       return PyBool_FromLong(a == b && b == c);
     }},
    {"str and unicode hash alike",
     [] {
       // In Python 2 an ASCII str equals the unicode of the same characters, so both must hash
       // alike to serve as one dict key.
       PyObject *s = text("Example");
       PyObject *u = unicode("Example");
       long a = PyObject_Hash(s), b = PyObject_Hash(u);
       Py_DECREF(s);
       Py_DECREF(u);
       return PyBool_FromLong(a == b);
     }},
};

}  // namespace

int main(int argc, char **argv) {
  // This comes before run_all because the lambdas call the Python API and need a running
  // interpreter.
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
