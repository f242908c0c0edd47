// repr() and str() of the everyday objects.
#include "compare.h"

#include <math.h>

using compare::integer;
using compare::text;

namespace {

PyObject *number(double value) { return PyFloat_FromDouble(value); }
// Base 0 lets the prefix choose the base, so "0xdeadbeefdeadbeefdeadbeef" is read as hex and plain
// digits as decimal. The cast is for the Python 2 signature, which takes a char pointer that is
// not const.
PyObject *long_text(const char *digits) { return PyLong_FromString(const_cast<char *>(digits), NULL, 0); }
// The length comes from strlen, so the text ends at its first NUL byte. Malformed UTF-8 yields
// NULL with a UnicodeDecodeError instead of a replacement character.
PyObject *unicode(const char *utf8) { return PyUnicode_DecodeUTF8(utf8, (Py_ssize_t)strlen(utf8), "strict"); }
// Trades a reference to the object for one to its type, which lets calls nest:
// type_of(type_of(integer(1))) goes from 1 to int to type. The object must not be NULL, since its
// type is read straight away.
PyObject *type_of(PyObject *object) {
  PyObject *type = (PyObject *)Py_TYPE(object);
  // Taken before the object is released, because an instance can hold the last reference to a
  // class made at run time.
  Py_INCREF(type);
  Py_DECREF(object);
  return type;
}
// slice(start, stop, step); takes the references.
PyObject *slice(PyObject *start, PyObject *stop, PyObject *step) {
  // PySlice_New takes references of its own and puts None where it gets NULL, so slice(NULL,
  // integer(2), NULL) shows as slice(None, 2, None). The caller's references are therefore dropped
  // below whether or not the call worked.
  PyObject *result = PySlice_New(start, stop, step);
  Py_XDECREF(start);
  Py_XDECREF(stop);
  Py_XDECREF(step);
  return result;
}

PyObject *module(const char *name) { return PyImport_ImportModule(name); }
// Looks a name up in the interpreter's own __builtin__ module, so the case shows the real object.
// The attribute comes with its own reference, which is why the module can be released before
// returning. An unknown name gives NULL with an AttributeError.
PyObject *builtin(const char *name) {
  PyObject *builtins = PyImport_ImportModule("__builtin__");
  if (builtins == NULL) return NULL;
  PyObject *found = PyObject_GetAttrString(builtins, name);
  Py_DECREF(builtins);
  return found;
}
// Builds the instance by calling the exception type, as Python code would. The format must be in
// parentheses, since the call needs a tuple: "(s)" with "bad" makes ('bad',), and "()" makes the
// empty tuple. The type is borrowed, so the PyExc_ globals can be passed as they are.
PyObject *exception(PyObject *type, const char *format, ...) {
  va_list args;
  va_start(args, format);
  PyObject *arguments = Py_VaBuildValue(format, args);
  // Comes before the NULL test so that it runs on the failure path as well.
  va_end(args);
  if (arguments == NULL) return NULL;
  PyObject *instance = PyObject_Call(type, arguments, NULL);
  Py_DECREF(arguments);
  return instance;
}

PyObject *function(const char *name) {
  PyCodeObject *code = PyCode_NewEmpty("made.py", name, 3);
  // Left empty on purpose of the result: with no __name__ among the globals, the function's
  // __module__ reads as None.
  PyObject *globals = PyDict_New();
  PyObject *f = code != NULL && globals != NULL ? PyFunction_New((PyObject *)code, globals) : NULL;
  Py_XDECREF(code);
  Py_XDECREF(globals);
  return f;
}

// type(name, (object,), {'__module__': 'made'}).
PyObject *made_class(const char *name) {
  // The format spells out the three arguments of type(): the name, a tuple of bases and the class
  // dict. O adds a reference, so the static object type is not used up. __module__ is given
  // because type() otherwise looks for it in the globals of the running Python frame, and none is
  // running here. The class then shows as made.Made.
  return PyObject_CallFunction((PyObject *)&PyType_Type, const_cast<char *>("s(O){s:s}"), name, &PyBaseObject_Type,
                               "__module__", "made");
}

// Consumes the type reference and lets NULL through, so a failed made_class can be passed in
// directly and its exception stays pending. An instance of a made class holds its own reference to
// that class, so the release here does not free it.
PyObject *instance_of(PyObject *type) {
  if (type == NULL) return NULL;
  PyObject *instance = PyObject_CallObject(type, NULL);
  Py_DECREF(type);
  return instance;
}

// Whether two makings of one value give one object: caches of small values.
PyObject *same_object(PyObject *(*make)()) {
  PyObject *first = make();
  // Made while the first object is still alive. If the first were released earlier, its memory
  // could be reused for the second, and two separate objects would seem to be one.
  PyObject *second = make();
  // Compares addresses, not values. CPython 2 keeps the ints from -5 to 256 in a cache, so the
  // cases at -5 and 256 give True, while -6 and 257 just outside give False.
  PyObject *result = first != NULL && second != NULL ? PyBool_FromLong(first == second) : NULL;
  Py_XDECREF(first);
  Py_XDECREF(second);
  return result;
}

// Each lambda hands over a new reference, or NULL with an exception set. The floats sit where the
// two texts part or change form: 0.1 + 0.2 has the repr 0.30000000000000004 but the str 0.3, and
// repr switches to an exponent between 1e15 and 1e16. The strings cover the choice of quotes,
// where a'b is shown in double quotes and a text holding both kinds goes back to single quotes
// with a backslash.
const compare::Case cases[] = {
    {"int 0", [] { return integer(0); }},
    {"int -1", [] { return integer(-1); }},
    {"int maxint", [] { return integer(PyInt_GetMax()); }},
    {"int -maxint-1", [] { return integer(-PyInt_GetMax() - 1); }},
    {"bool True", [] { return PyBool_FromLong(1); }},
    {"bool False", [] { return PyBool_FromLong(0); }},
    {"None", [] { Py_RETURN_NONE; }},
    {"one object: int -6", [] { return same_object([] { return integer(-6); }); }},
    {"one object: int -5", [] { return same_object([] { return integer(-5); }); }},
    {"one object: int 0", [] { return same_object([] { return integer(0); }); }},
    {"one object: int 256", [] { return same_object([] { return integer(256); }); }},
    {"one object: int 257", [] { return same_object([] { return integer(257); }); }},
    {"one object: int by PyInt_FromSsize_t", [] { return same_object([] { return PyInt_FromSsize_t(7); }); }},
    {"one object: long 5", [] { return same_object([] { return PyLong_FromLong(5); }); }},
    {"one object: bool", [] { return same_object([] { return PyBool_FromLong(7); }); }},
    {"one object: empty str", [] { return same_object([] { return text(""); }); }},
    {"one object: one-character str", [] { return same_object([] { return text("a"); }); }},
    {"one object: two-character str", [] { return same_object([] { return text("ab"); }); }},
    {"one object: empty tuple", [] { return same_object([] { return PyTuple_New(0); }); }},
    {"one object: empty unicode", [] { return same_object([] { return unicode(""); }); }},
    {"long 0", [] { return PyLong_FromLong(0); }},
    {"long 27", [] { return PyLong_FromLong(27); }},
    {"long -5", [] { return PyLong_FromLong(-5); }},
    {"long 2**64", [] { return PyLong_FromUnsignedLongLong(18446744073709551615ULL); }},
    {"long 10**30", [] { return long_text("1000000000000000000000000000000"); }},
    {"long -10**30", [] { return long_text("-1000000000000000000000000000000"); }},
    {"long hex", [] { return long_text("0xdeadbeefdeadbeefdeadbeef"); }},
    {"float 0.0", [] { return number(0.0); }},
    {"float -0.0", [] { return number(-0.0); }},
    {"float 1.5", [] { return number(1.5); }},
    {"float 175.5", [] { return number(175.5); }},
    {"float 0.1+0.2", [] { return number(0.1 + 0.2); }},
    {"float 1/3", [] { return number(1.0 / 3.0); }},
    {"float 2/3", [] { return number(2.0 / 3.0); }},
    {"float 1e-4", [] { return number(1e-4); }},
    {"float 1e-5", [] { return number(1e-5); }},
    {"float 1e-7", [] { return number(1e-7); }},
    {"float 1e10", [] { return number(1e10); }},
    {"float 1e11", [] { return number(1e11); }},
    {"float 123456789012.0", [] { return number(123456789012.0); }},
    {"float 999999999999.0", [] { return number(999999999999.0); }},
    {"float 1e12", [] { return number(1e12); }},
    {"float 1234567890123.5", [] { return number(1234567890123.5); }},
    {"float 1e15", [] { return number(1e15); }},
    {"float 1e16", [] { return number(1e16); }},
    {"float 1e17", [] { return number(1e17); }},
    {"float 1e22", [] { return number(1e22); }},
    {"float 1e100", [] { return number(1e100); }},
    {"float -2.5e-300", [] { return number(-2.5e-300); }},
    {"float smallest subnormal", [] { return number(5e-324); }},
    {"float largest", [] { return number(1.7976931348623157e308); }},
    {"float inf", [] { return number(HUGE_VAL); }},
    {"float -inf", [] { return number(-HUGE_VAL); }},
    {"float nan", [] { return number(NAN); }},
    {"float 0.5 rounding", [] { return number(0.125); }},
    {"float 12 digits", [] { return number(3.14159265358979); }},
    {"float 1.0", [] { return number(1.0); }},
    {"float 100.0", [] { return number(100.0); }},
    {"float 1234567890123.0", [] { return number(1234567890123.0); }},
    {"float pi", [] { return number(3.141592653589793); }},
    {"float 1.2345678901234567e+100", [] { return number(1.2345678901234567e+100); }},
    {"long -2**100-ish", [] { return long_text("-1267650600228229401496703217721"); }},
    {"long 10**27", [] { return long_text("1000000000000000000000000000"); }},
    {"int -42", [] { return integer(-42); }},
    {"str empty", [] { return text(""); }},
    {"str plain", [] { return text("Example"); }},
    {"str single quote", [] { return text("a'b"); }},
    {"str double quote", [] { return text("a\"b"); }},
    {"str both quotes", [] { return text("a'b\"c"); }},
    {"str escapes", [] { return text("\n\t\r\\\x01\x7f\x80\xff"); }},
    {"str NUL", [] { return PyString_FromStringAndSize("a\0b", 3); }},
    {"str quote then double quote", [] { return text("'\""); }},
    {"str control bytes", [] { return PyString_FromStringAndSize("\x01\x7f\xff\0", 4); }},
    {"unicode plain", [] { return unicode("msg"); }},
    {"unicode empty", [] { return unicode(""); }},
    {"unicode latin-1", [] { return unicode("caf\xc3\xa9"); }},
    {"unicode quotes", [] { return unicode("it's \"x\""); }},
    {"unicode escapes", [] { return unicode("\n\t\\\x01"); }},
    {"unicode euro", [] { return unicode("\xe2\x82\xac"); }},
    {"unicode astral", [] { return unicode("\xf0\x9f\x98\x80"); }},
    {"tuple empty", [] { return PyTuple_New(0); }},
    {"tuple one", [] { return Py_BuildValue("(i)", 1); }},
    {"tuple nested", [] { return Py_BuildValue("(is(d)O)", 1, "a", 0.1, Py_None); }},
    {"tuple of floats", [] { return Py_BuildValue("(dd)", 1e11, 0.1 + 0.2); }},
    {"tuple of unicode", [] { return Py_BuildValue("(N)", unicode("caf\xc3\xa9")); }},
    {"tuple pair", [] { return Py_BuildValue("(ii)", 1, 2); }},
    {"tuple of text, tuple, list", [] { return Py_BuildValue("(s(i)[])", "Example", 600); }},
    {"list empty", [] { return PyList_New(0); }},
    {"list nested", [] { return Py_BuildValue("[i[s]()]", 1, "x"); }},
    {"list of floats", [] { return Py_BuildValue("[dd]", 1e12, 1e-5); }},
    {"list pair", [] { return Py_BuildValue("[ii]", 1, 2); }},
    {"list holding itself",
     [] {
       PyObject *l = PyList_New(0);
       // The list now holds a reference to itself, so the inner level prints as [...] and the
       // whole as [[...]].
       PyList_Append(l, l);
       // Both texts are made while the cycle still exists. N hands their references to the tuple,
       // and if one of them is NULL the tuple is not made either.
       PyObject *shown = Py_BuildValue("(NN)", PyObject_Repr(l), PyObject_Str(l));
       PyList_SetSlice(l, 0, 1, NULL);  // break the cycle
       Py_DECREF(l);
       return shown;
     }},
    {"dict empty", [] { return PyDict_New(); }},
    {"dict one", [] { return Py_BuildValue("{s:i}", "a", 1); }},
    {"dict nested", [] { return Py_BuildValue("{s:[i],i:(s)}", "a", 1, 2, "b"); }},
    {"dict holding itself",
     [] {
       PyObject *d = PyDict_New();
       PyDict_SetItemString(d, "me", d);
       PyObject *shown = Py_BuildValue("(NN)", PyObject_Repr(d), PyObject_Str(d));
       // Drops the dict's reference to itself, so that the next line releases the last one.
       // Without this the dict would stay alive until a run of the cycle collector.
       PyDict_Clear(d);
       Py_DECREF(d);
       return shown;
     }},
    {"slice to 2", [] { return slice(NULL, integer(2), NULL); }},
    {"slice all", [] { return slice(integer(1), integer(2), integer(-1)); }},
    {"slice text", [] { return slice(text("a"), NULL, NULL); }},
    {"type int", [] { return type_of(integer(1)); }},
    {"type long", [] { return type_of(PyLong_FromLong(1)); }},
    {"type str", [] { return type_of(text("")); }},
    {"type NoneType",
     [] {
       // type_of releases what it is given, and Py_None is a borrowed pointer, so a reference is
       // added to balance that.
       Py_INCREF(Py_None);
       return type_of(Py_None);
     }},
    {"type dict", [] { return type_of(PyDict_New()); }},
    {"type type", [] { return type_of(type_of(integer(1))); }},
    {"type of a module", [] { return type_of(module("sys")); }},
    {"type of a builtin", [] { return type_of(builtin("len")); }},
    {"type object", [] { return builtin("object"); }},
    {"type TypeError",
     [] {
       // The exception globals are borrowed, while the result of a case is owned by whoever
       // receives it.
       Py_INCREF(PyExc_TypeError);
       return PyExc_TypeError;
     }},
    {"type made by PyErr_NewException", [] { return PyErr_NewException(const_cast<char *>("mod.Error"), NULL, NULL); }},
    {"module sys", [] { return module("sys"); }},
    {"module __builtin__", [] { return module("__builtin__"); }},
    {"module made",
     [] {
       // PyImport_AddModule creates an empty module the first time and returns a borrowed
       // reference, as the module table owns it. The extra reference makes it a proper result, and
       // the X form lets a failure through as NULL.
       PyObject *m = PyImport_AddModule("made");
       Py_XINCREF(m);
       return m;
     }},
    {"builtin len", [] { return builtin("len"); }},
    {"builtin getattr", [] { return builtin("getattr"); }},
    {"function", [] { return function("show"); }},
    {"function's name and module",
     [] {
       PyObject *f = function("show");
       // Gives ('show', None): the name comes from the code object, and the module is None because
       // the globals are empty.
       PyObject *result = f != NULL ? Py_BuildValue("(NN)", PyObject_GetAttrString(f, "__name__"),
                                                    PyObject_GetAttrString(f, "__module__"))
                                    : NULL;
       Py_XDECREF(f);
       return result;
     }},
    {"code", [] { return (PyObject *)PyCode_NewEmpty("made.py", "show", 3); }},
    {"class made by type()", [] { return made_class("Made"); }},
    {"instance of a made class", [] { return instance_of(made_class("Made")); }},
    {"object()", [] { return instance_of((Py_INCREF(&PyBaseObject_Type), (PyObject *)&PyBaseObject_Type)); }},
    {"instancemethod",
     [] {
       PyObject *f = function("method");
       PyObject *cls = made_class("Owner");
       // NULL for self makes an unbound method, which shows its class and function name: <unbound
       // method Owner.method>.
       PyObject *m = f != NULL && cls != NULL ? PyMethod_New(f, NULL, cls) : NULL;
       Py_XDECREF(f);
       Py_XDECREF(cls);
       return m;
     }},
    {"bound method",
     [] {
       PyObject *f = function("method");
       PyObject *cls = made_class("Owner");
       // Stays NULL if the class could not be made, and the next line then skips PyMethod_New,
       // which must not get a missing function.
       PyObject *self = cls != NULL ? PyObject_CallObject(cls, NULL) : NULL;
       PyObject *m = f != NULL && self != NULL ? PyMethod_New(f, self, cls) : NULL;
       // The method holds its own references to the function, the instance and the class, so the
       // local ones can go.
       Py_XDECREF(f);
       Py_XDECREF(cls);
       Py_XDECREF(self);
       return m;
     }},
    {"method of a builtin object", [] { return PyObject_GetAttrString(PyImport_AddModule("sys"), "exit"); }},
    {"capsule", [] { return PyCapsule_New((void *)1, "made.capsule", NULL); }},
    {"Ellipsis",
     [] {
       // Ellipsis is a shared object like None, so it is handed out with an added reference; the
       // NotImplemented case does the same.
       Py_INCREF(Py_Ellipsis);
       return Py_Ellipsis;
     }},
    {"NotImplemented",
     [] {
       Py_INCREF(Py_NotImplemented);
       return Py_NotImplemented;
     }},
    {"exception no args", [] { return exception(PyExc_ValueError, "()"); }},
    {"exception one arg", [] { return exception(PyExc_ValueError, "(s)", "bad"); }},
    {"exception two args", [] { return exception(PyExc_ValueError, "(si)", "bad", 2); }},
    {"exception KeyError", [] { return exception(PyExc_KeyError, "(s)", "k"); }},
    {"exception unicode arg", [] { return exception(PyExc_ValueError, "(N)", unicode("x")); }},
    {"exception IOError errno", [] { return exception(PyExc_IOError, "(is)", 2, "No such file"); }},
    {"exception IOError three", [] { return exception(PyExc_IOError, "(iss)", 2, "No such file", "x.jpg"); }},
};

}  // namespace

int main(int argc, char **argv) {
  // Comes before run_all because the lambdas need a running interpreter, while the table itself
  // holds no Python objects.
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
