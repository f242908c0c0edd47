// Number and text formatting: PyOS_double_to_string, the % operator of str,
// PyString_FromFormat and PyUnicode_FromFormat.
#include "compare.h"

#include <math.h>

using compare::integer;
using compare::text;

namespace {

// PyOS_double_to_string as a str, with the type it reports.
PyObject *to_string(double value, char code, int precision, int flags) {
  // Starts at a value the function does not report, so a type left unwritten would show. The
  // reported ones are 0 for finite, 1 for infinite and 2 for NaN: 0.1 with 'r' gives ('0.1', 0),
  // HUGE_VAL gives ('inf', 1).
  int type = -1;
  // With the code 'r' the precision must be 0, as the shortest digits that read back to the same
  // double are chosen; any other precision is an error. The cases that use 'r' therefore pass 0.
  char *digits = PyOS_double_to_string(value, code, precision, flags, &type);
  if (digits == NULL) return NULL;
  PyObject *result = Py_BuildValue("(si)", digits, type);
  // The buffer belongs to the caller and comes from Python's memory allocator, so it goes back
  // through PyMem_Free and not free. Py_BuildValue has copied the text by then, so the result does
  // not depend on it.
  PyMem_Free(digits);
  return result;
}

// format % args; takes the reference to `args`.
PyObject *percent(const char *format, PyObject *args) {
  // Takes over `args` so that a case can build them inside the call. A tuple supplies one value
  // per conversion, and any other object counts as a single value: "[%*d]" with (5, 42) uses 5 as
  // the width and gives "[   42]", while "value: %s" with a bare 7 gives "value: 7".
  PyObject *f = text(format);
  // If building the arguments failed, NULL is passed on with that exception still set, and no
  // formatting is tried. PyString_Format only borrows both objects, so they are released below on
  // success and failure alike, with Py_XDECREF because either may be NULL.
  PyObject *result = f != NULL && args != NULL ? PyString_Format(f, args) : NULL;
  Py_XDECREF(f);
  Py_XDECREF(args);
  return result;
}

// The length is counted in bytes, not characters: "caf\xc3\xa9" is five bytes and becomes four
// characters. Bytes that are not valid UTF-8 give NULL with an exception, because of "strict".
PyObject *unicode(const char *utf8) { return PyUnicode_DecodeUTF8(utf8, (Py_ssize_t)strlen(utf8), "strict"); }
// Base 0 reads the base from the prefix, so plain digits are decimal. This is the way to values
// beyond a C long: 100000000000000000000 is larger than 2**63 - 1, about 9.2e18, so %d and %x have
// to format it as a Python long.
PyObject *long_text(const char *digits) { return PyLong_FromString(const_cast<char *>(digits), NULL, 0); }

// Conversions the interpreter does not know, on purpose: what it makes of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
PyObject *unknown_conversion() { return PyString_FromFormat("a %y b %d", 5); }
// An unknown code says nothing about the size of its argument, so the ones after it cannot be
// fetched. The rest of the format is copied as it stands: the first %d becomes 1, and the result
// is "a 1 %q %d", with the 2 unused.
PyObject *unknown_conversion_between() { return PyString_FromFormat("a %d %q %d", 1, 2); }
#pragma GCC diagnostic pop

const compare::Case cases[] = {
    {"dts repr 0.1", [] { return to_string(0.1, 'r', 0, 0); }},
    {"dts repr 1e16", [] { return to_string(1e16, 'r', 0, 0); }},
    {"dts repr 1e16 add dot", [] { return to_string(1e16, 'r', 0, Py_DTSF_ADD_DOT_0); }},
    {"dts repr 5.0 add dot", [] { return to_string(5.0, 'r', 0, Py_DTSF_ADD_DOT_0); }},
    {"dts repr 5.0", [] { return to_string(5.0, 'r', 0, 0); }},
    {"dts repr -0.0 sign", [] { return to_string(-0.0, 'r', 0, Py_DTSF_SIGN); }},
    {"dts repr 2.5 sign", [] { return to_string(2.5, 'r', 0, Py_DTSF_SIGN); }},
    {"dts repr inf", [] { return to_string(HUGE_VAL, 'r', 0, 0); }},
    {"dts repr -inf sign", [] { return to_string(-HUGE_VAL, 'r', 0, Py_DTSF_SIGN); }},
    {"dts repr nan", [] { return to_string(NAN, 'r', 0, 0); }},
    {"dts g 12", [] { return to_string(123456789012.0, 'g', 12, 0); }},
    {"dts g 12 1e11", [] { return to_string(1e11, 'g', 12, 0); }},
    {"dts g 12 add dot", [] { return to_string(1e11, 'g', 12, Py_DTSF_ADD_DOT_0); }},
    {"dts g 17", [] { return to_string(0.1, 'g', 17, 0); }},
    {"dts g 0", [] { return to_string(1234.5, 'g', 0, 0); }},
    {"dts g alt", [] { return to_string(1.0, 'g', 6, Py_DTSF_ALT); }},
    {"dts G", [] { return to_string(1e-10, 'G', 3, 0); }},
    {"dts e 3", [] { return to_string(1234.5678, 'e', 3, 0); }},
    {"dts E 0", [] { return to_string(1234.5678, 'E', 0, 0); }},
    {"dts e 0 alt", [] { return to_string(5.0, 'e', 0, Py_DTSF_ALT); }},
    {"dts f 2", [] { return to_string(2.675, 'f', 2, 0); }},
    {"dts f 0", [] { return to_string(0.5, 'f', 0, 0); }},
    {"dts f 0 of 1.5", [] { return to_string(1.5, 'f', 0, 0); }},
    {"dts f 0 alt", [] { return to_string(2.0, 'f', 0, Py_DTSF_ALT); }},
    {"dts f 20", [] { return to_string(0.1, 'f', 20, 0); }},
    {"dts F inf", [] { return to_string(HUGE_VAL, 'F', 3, 0); }},
    {"dts f big", [] { return to_string(1e50, 'f', 1, 0); }},
    {"dts f negative", [] { return to_string(-3.14159, 'f', 3, Py_DTSF_SIGN); }},
    {"dts e 3 of 1234.56", [] { return to_string(1234.56, 'e', 3, 0); }},
    {"dts E 2 negative", [] { return to_string(-0.000123, 'E', 2, 0); }},
    {"dts f 2 of pi", [] { return to_string(3.14159, 'f', 2, 0); }},
    {"dts g 6 small", [] { return to_string(0.0001234, 'g', 6, 0); }},
    {"dts g 3 large", [] { return to_string(1234567.0, 'g', 3, 0); }},
    {"dts g 6 alt", [] { return to_string(1.5, 'g', 6, Py_DTSF_ALT); }},
    {"dts g 6 of 2.0", [] { return to_string(2.0, 'g', 6, 0); }},
    {"dts repr 1.5 sign", [] { return to_string(1.5, 'r', 0, Py_DTSF_SIGN); }},
    {"dts repr inf sign", [] { return to_string(HUGE_VAL, 'r', 0, Py_DTSF_SIGN); }},
    {"dts G 12 -inf", [] { return to_string(-HUGE_VAL, 'G', 12, 0); }},
    {"dts f 2 nan", [] { return to_string(NAN, 'f', 2, 0); }},
    {"% d", [] { return percent("%d", Py_BuildValue("(i)", 42)); }},
    {"% d negative", [] { return percent("%d", Py_BuildValue("(i)", -42)); }},
    {"% d of a float", [] { return percent("%d", Py_BuildValue("(d)", 3.99)); }},
    {"% d of a long", [] { return percent("%d", Py_BuildValue("(N)", PyLong_FromLong(7))); }},
    {"% d of a huge long", [] { return percent("%d", Py_BuildValue("(N)", long_text("100000000000000000000"))); }},
    {"% x of a huge long", [] { return percent("%x", Py_BuildValue("(N)", long_text("100000000000000000000"))); }},
    {"% i", [] { return percent("%i|%u", Py_BuildValue("(ii)", 5, 6)); }},
    {"% 5d", [] { return percent("[%5d]", Py_BuildValue("(i)", 42)); }},
    {"% -5d", [] { return percent("[%-5d]", Py_BuildValue("(i)", 42)); }},
    {"% 05d", [] { return percent("[%05d]", Py_BuildValue("(i)", -42)); }},
    {"% +d", [] { return percent("[%+d]", Py_BuildValue("(i)", 42)); }},
    {"% space d", [] { return percent("[% d]", Py_BuildValue("(i)", 42)); }},
    {"% .3d", [] { return percent("[%.3d]", Py_BuildValue("(i)", 7)); }},
    {"% x X o", [] { return percent("%x %X %o", Py_BuildValue("(iii)", 255, 255, 8)); }},
    {"% #x #o", [] { return percent("%#x %#X %#o", Py_BuildValue("(iii)", 255, 255, 8)); }},
    {"% x negative", [] { return percent("%x", Py_BuildValue("(i)", -255)); }},
    {"% f", [] { return percent("%f", Py_BuildValue("(d)", 3.14159265)); }},
    {"% .2f", [] { return percent("%.2f", Py_BuildValue("(d)", 2.675)); }},
    {"% 10.3f", [] { return percent("[%10.3f]", Py_BuildValue("(d)", -3.14159)); }},
    {"% f of an int", [] { return percent("%f", Py_BuildValue("(i)", 3)); }},
    {"% f huge", [] { return percent("%f", Py_BuildValue("(d)", 1e60)); }},
    {"% e", [] { return percent("%e", Py_BuildValue("(d)", 12345.678)); }},
    {"% .3E", [] { return percent("%.3E", Py_BuildValue("(d)", 0.000123)); }},
    {"% g", [] { return percent("%g %g %g", Py_BuildValue("(ddd)", 1e-5, 123456789.0, 0.5)); }},
    {"% #g", [] { return percent("%#g", Py_BuildValue("(d)", 1.0)); }},
    {"% G", [] { return percent("%G", Py_BuildValue("(d)", 1e-20)); }},
    {"% f inf nan", [] { return percent("%f %f", Py_BuildValue("(dd)", HUGE_VAL, NAN)); }},
    {"% .*f", [] { return percent("%.*f", Py_BuildValue("(id)", 2, 3.14159)); }},
    {"% *d", [] { return percent("[%*d]", Py_BuildValue("(ii)", 5, 42)); }},
    {"% s", [] { return percent("%s", Py_BuildValue("(s)", "abc")); }},
    {"% s of objects", [] { return percent("%s %s %s", Py_BuildValue("(Odi)", Py_None, 0.1, 3)); }},
    {"% r", [] { return percent("%r %r", Py_BuildValue("(sd)", "a'b", 0.1)); }},
    {"% 5s", [] { return percent("[%5s][%-5s][%.2s]", Py_BuildValue("(sss)", "ab", "cd", "efgh")); }},
    {"% s of a tuple", [] { return percent("%s", Py_BuildValue("((ii))", 1, 2)); }},
    {"% s of a non-tuple", [] { return percent("%s", integer(5)); }},
    {"% s of unicode", [] { return percent("x%sy", Py_BuildValue("(N)", unicode("caf\xc3\xa9"))); }},
    {"% r of unicode", [] { return percent("%r", Py_BuildValue("(N)", unicode("caf\xc3\xa9"))); }},
    {"% c", [] { return percent("%c%c", Py_BuildValue("(is)", 65, "b")); }},
    {"% c 300", [] { return percent("%c", Py_BuildValue("(i)", 300)); }},
    {"% c 256", [] { return percent("%c", Py_BuildValue("(i)", 256)); }},
    {"% c of two characters", [] { return percent("%c", Py_BuildValue("(s)", "ab")); }},
    {"%%", [] { return percent("100%%", PyTuple_New(0)); }},
    {"% mapping", [] { return percent("%(a)s-%(b)d", Py_BuildValue("{s:s,s:i}", "a", "x", "b", 2)); }},
    {"% mapping key missing", [] { return percent("%(c)s", Py_BuildValue("{s:s}", "a", "x")); }},
    {"% mapping without a dict", [] { return percent("%(a)s", Py_BuildValue("(i)", 1)); }},
    {"% not enough arguments", [] { return percent("%s %s", Py_BuildValue("(i)", 1)); }},
    {"% not all converted", [] { return percent("%s", Py_BuildValue("(ii)", 1, 2)); }},
    {"% no format, one argument", [] { return percent("abc", integer(1)); }},
    {"% d of a str", [] { return percent("%d", Py_BuildValue("(s)", "a")); }},
    {"% f of a str", [] { return percent("%f", Py_BuildValue("(s)", "a")); }},
    {"% x of a float", [] { return percent("%x", Py_BuildValue("(d)", 1.5)); }},
    {"% unsupported character", [] { return percent("%y", Py_BuildValue("(i)", 1)); }},
    {"% incomplete", [] { return percent("abc%", Py_BuildValue("(i)", 1)); }},
    {"% s and r of one text", [] { return percent("%s|%r", Py_BuildValue("(ss)", "x", "x")); }},
    {"% d i x percent", [] { return percent("%d %i %x %%", Py_BuildValue("(iii)", -3, 4, 255)); }},
    {"% .2f g g", [] { return percent("%.2f %g %g", Py_BuildValue("(ddd)", 3.14159, 0.0001, 1e16)); }},
    {"% 5.1f .3s", [] { return percent("%5.1f|%.3s", Py_BuildValue("(ds)", 2.25, "abcdef")); }},
    {"% s of a bare int", [] { return percent("value: %s", integer(7)); }},
    {"% through nb_remainder",
     [] {
       PyObject *format = text("%d%%");
       PyObject *n = integer(80);
       // Reaches the formatting through the number protocol, as the expression format % n does,
       // instead of calling PyString_Format directly. The int is no tuple, so it is the single
       // value, and "%%" becomes one percent sign: the result is "80%". Unlike percent(), this
       // call takes over neither operand, so both are released here.
       PyObject *result = PyNumber_Remainder(format, n);
       Py_DECREF(format);
       Py_DECREF(n);
       return result;
     }},
    {"FromFormat integers",
     [] { return PyString_FromFormat("%d %i %u %ld %lu %zd %zu", -1, 2, 3u, -4L, 5UL, (Py_ssize_t)-6, (size_t)7); }},
    {"FromFormat long long", [] { return PyString_FromFormat("%lld %llu", -8LL, 9ULL); }},
    {"FromFormat limits",
     [] { return PyString_FromFormat("%ld %lu", (long)(-9223372036854775807L - 1), 18446744073709551615UL); }},
    {"FromFormat x", [] { return PyString_FromFormat("%x", 255); }},
    {"FromFormat s", [] { return PyString_FromFormat("[%s] [%.3s] [%s]", "abc", "truncated", ""); }},
    {"FromFormat c", [] { return PyString_FromFormat("%c%c", 'o', 'k'); }},
    {"FromFormat percent", [] { return PyString_FromFormat("100%% %d%%", 5); }},
    {"FromFormat p", [] { return PyString_FromFormat("%p", (void *)0x1234); }},
    {"FromFormat unknown", unknown_conversion},
    {"FromFormat width", [] { return PyString_FromFormat("[%5d] [%05d] [%-3d]", 1, 2, 3); }},
    {"FromFormat nothing", [] { return PyString_FromFormat("plain"); }},
    {"FromFormat signed and unsigned", [] { return PyString_FromFormat("%d|%i|%u", -42, 7, 4000000000U); }},
    {"FromFormat long long -1", [] { return PyString_FromFormat("%lld|%llu", -1LL, 2ULL); }},
    {"FromFormat size_t limits", [] { return PyString_FromFormat("%zd|%zu", (Py_ssize_t)-5, (size_t)PY_SSIZE_T_MAX); }},
    {"FromFormat x c percent", [] { return PyString_FromFormat("%x|%c|%%", 255, 'Z'); }},
    {"FromFormat .200s", [] { return PyString_FromFormat("'%.200s' object", "list"); }},
    {"FromFormat precisions", [] { return PyString_FromFormat("%.1s|%.8s", "sss", "abcdefghijkl"); }},
    {"FromFormat plural of 0",
     [] { return PyString_FromFormat("need more than %zd value%.1s to unpack", (Py_ssize_t)0, "s"); }},
    {"FromFormat plural of 1",
     [] { return PyString_FromFormat("need more than %zd value%.1s to unpack", (Py_ssize_t)1, ""); }},
    {"FromFormat widths", [] { return PyString_FromFormat("[%5d] [%03d] [%10s]", 42, 7, "x"); }},
    {"FromFormat unknown code", unknown_conversion_between},
    {"FromFormat lx", [] { return PyString_FromFormat("%lx", 255L); }},
    {"UnicodeFromFormat s and zd", [] { return PyUnicode_FromFormat("%s() takes %zd", "f", (Py_ssize_t)2); }},
    {"UnicodeFromFormat integers",
     [] { return PyUnicode_FromFormat("%d %i %u %ld %lu %zd %zu", -1, 2, 3u, -4L, 5UL, (Py_ssize_t)-6, (size_t)7); }},
    {"UnicodeFromFormat s", [] { return PyUnicode_FromFormat("[%s] [%.3s]", "abc", "truncated"); }},
    {"UnicodeFromFormat s utf-8", [] { return PyUnicode_FromFormat("[%s]", "caf\xc3\xa9"); }},
    {"UnicodeFromFormat c", [] { return PyUnicode_FromFormat("%c%c", 'o', 0x20ac); }},
    {"UnicodeFromFormat U",
     [] {
       PyObject *u = unicode("caf\xc3\xa9");
       // %U expects a unicode object and only borrows it, so u must live until the call returns
       // and is released afterwards.
       PyObject *r = PyUnicode_FromFormat("<%U>", u);
       Py_DECREF(u);
       return r;
     }},
    {"UnicodeFromFormat S",
     [] {
       PyObject *t = Py_BuildValue("(is)", 1, "a");
       // %S inserts the str of any object. A tuple's str is the same as its repr, so this case and
       // the %R case below both give "<(1, 'a')>", although they take different paths.
       PyObject *r = PyUnicode_FromFormat("<%S>", t);
       Py_DECREF(t);
       return r;
     }},
    {"UnicodeFromFormat R",
     [] {
       PyObject *t = Py_BuildValue("(is)", 1, "a");
       PyObject *r = PyUnicode_FromFormat("<%R>", t);
       Py_DECREF(t);
       return r;
     }},
    {"UnicodeFromFormat V",
     [] {
       PyObject *u = unicode("x");
       // Each %V consumes two arguments, an object and a C string, and uses the string only when
       // the object is NULL. The result is "<x><fallback>". Both must be passed even when one is
       // unused, or later conversions would read the wrong arguments. The cast on NULL matters
       // too: a variadic call does not convert it, so it has to be passed as a pointer already.
       PyObject *r = PyUnicode_FromFormat("<%V><%V>", u, "unused", (PyObject *)NULL, "fallback");
       Py_DECREF(u);
       return r;
     }},
    {"UnicodeFromFormat x and percent", [] { return PyUnicode_FromFormat("%x %%", 255); }},
    {"UnicodeFromFormat width", [] { return PyUnicode_FromFormat("[%5d] [%-3d]", 1, 3); }},
};

}  // namespace

int main(int argc, char **argv) {
  // Has to come before run_all. The table above is built before main starts, but it holds only
  // names and functions; the Python objects are made when a case runs, so none exists before this
  // call. That has to stay true of new cases: an object built while the table is initialized would
  // come too early.
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
