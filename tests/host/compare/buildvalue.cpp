// Py_BuildValue: every code, the separators, and the errors of bad formats
// and NULL objects.
#include "compare.h"

#include <limits.h>

namespace {

// Checks how Py_BuildValue turns a format and C arguments into objects, mostly with one call per
// case, and prints the value or the exception. The array here feeds the unicode codes: u stops at
// the closing 0, while u# takes the length it is given, so 1 yields only 'h'. The same array also
// supplies the pointer that O& passes to its converter.
const Py_UNICODE kUnicode[] = {'h', 0x20ac, 'i', 0};

// Converter for O&: it receives the next argument as a void pointer and returns a new reference
// that becomes the item. Pointed at the first element, 'h', it gives 104.
PyObject *int_at(void *p) { return PyInt_FromLong(*(const Py_UNICODE *)p); }

// Arguments are cast where the call would otherwise not pass the type the code reads, as with
// NULL. The s# and z# lengths are plain int because PY_SSIZE_T_CLEAN is not defined before
// Python.h.
const compare::Case cases[] = {
    {"empty is None", [] { return Py_BuildValue(""); }},
    {"one item is itself", [] { return Py_BuildValue("i", 5); }},
    {"several make a tuple", [] { return Py_BuildValue("ii", 1, 2); }},
    {"separators skipped", [] { return Py_BuildValue(" i , i\t:i", 1, 2, 3); }},
    {"one-tuple", [] { return Py_BuildValue("(i)", 5); }},
    {"empty tuple", [] { return Py_BuildValue("()"); }},
    {"list", [] { return Py_BuildValue("[i,s]", 1, "a"); }},
    {"dict", [] { return Py_BuildValue("{s:i}", "k", 1); }},
    {"nested", [] { return Py_BuildValue("(i(ss)[])", 1, "a", "b"); }},
    {"small ints", [] { return Py_BuildValue("(bBhHi)", -1, 255, -300, 65535, INT_MIN); }},
    {"H truncates", [] { return Py_BuildValue("H", 65537); }},
    {"I of UINT_MAX", [] { return Py_BuildValue("I", UINT_MAX); }},
    {"l of LONG_MIN", [] { return Py_BuildValue("l", LONG_MIN); }},
    {"k beyond maxint", [] { return Py_BuildValue("k", ULONG_MAX); }},
    {"k small", [] { return Py_BuildValue("k", 7UL); }},
    {"L", [] { return Py_BuildValue("L", (PY_LONG_LONG)5); }},
    {"K of ULLONG_MAX", [] { return Py_BuildValue("K", (unsigned PY_LONG_LONG)ULLONG_MAX); }},
    {"n", [] { return Py_BuildValue("n", (Py_ssize_t)-3); }},
    {"c", [] { return Py_BuildValue("c", 'x'); }},
    {"d and f", [] { return Py_BuildValue("(df)", 2.5, 0.5); }},
    {"s", [] { return Py_BuildValue("s", "text"); }},
    {"s# with an int length", [] { return Py_BuildValue("s#", "a\0bc", 3); }},
    {"NULL s and z are None", [] { return Py_BuildValue("(sz)", (char *)NULL, (char *)NULL); }},
    {"z#", [] { return Py_BuildValue("z#", "xyz", 2); }},
    {"u", [] { return Py_BuildValue("u", kUnicode); }},
    {"u#", [] { return Py_BuildValue("u#", kUnicode, 1); }},
    {"NULL u is None", [] { return Py_BuildValue("u", (Py_UNICODE *)NULL); }},
    {"O and S", [] { return Py_BuildValue("(OS)", Py_None, Py_True); }},
    {"N", [] { return Py_BuildValue("[N]", PyInt_FromLong(9)); }},
    {"O&", [] { return Py_BuildValue("O&", int_at, (void *)&kUnicode[0]); }},
    {"NULL object", [] { return Py_BuildValue("O", (PyObject *)NULL); }},
    {"NULL between stolen objects",
     [] {
       // N gives its reference away even when the build fails, so neither string is released here;
       // the second one comes after the NULL that causes the failure.
       return Py_BuildValue("(NO[N])", PyString_FromString("before"), (PyObject *)NULL, PyString_FromString("after"));
     }},
    {"NULL in a dict", [] { return Py_BuildValue("{s:O,s:N}", "a", (PyObject *)NULL, "b", PyList_New(0)); }},
    {"NULL keeps the caller's exception",
     [] {
       // Py_BuildValue raises its own SystemError for a NULL only when no exception is pending, so
       // this ValueError is the one shown.
       PyErr_SetString(PyExc_ValueError, "made earlier");
       return Py_BuildValue("(iN)", 1, (PyObject *)NULL);
     }},
    {"bad code", [] { return Py_BuildValue("(iQ)", 1); }},
    {"unmatched paren", [] { return Py_BuildValue("(ii", 1, 2); }},
    {"odd dict", [] { return Py_BuildValue("{sis}", "a", 1, "b"); }},
    {"unhashable key", [] { return Py_BuildValue("{[]:N}", PyList_New(0)); }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
