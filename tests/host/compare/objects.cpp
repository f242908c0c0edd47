// The object protocol on built-in objects and modules: truth, callability,
// dir(), str() of str and unicode, and module objects (their dict, name,
// file, repr, and calling the module type).
#include "compare.h"

using compare::integer;
using compare::text;

namespace {

// Takes over the caller's reference, which must not be NULL. Asking both questions shows whether
// the answers are opposites: 5 gives (1, 0) and -0.0 gives (0, 1).
PyObject *truth(PyObject *object) {
  int is_true = PyObject_IsTrue(object);
  int is_not = PyObject_Not(object);
  Py_DECREF(object);
  // Both calls report failure as -1, so the error indicator decides whether there is a pair to
  // return.
  if (PyErr_Occurred()) return NULL;
  return Py_BuildValue("(ii)", is_true, is_not);
}

// Turns a borrowed or static object, such as Py_None or a type, into a reference that truth() and
// callable() may consume.
PyObject *owned(PyObject *o) {
  Py_INCREF(o);
  return o;
}

// Consumes its argument like truth(), but accepts NULL, for which PyCallable_Check answers 0;
// hence Py_XDECREF.
PyObject *callable(PyObject *object) {
  int r = PyCallable_Check(object);
  Py_XDECREF(object);
  return PyInt_FromLong(r);
}

PyObject *spam() { return PyModule_New("spam"); }

// Each entry pairs a label with a lambda that builds its own objects and returns a new reference,
// or NULL with an exception set. No Python object is made until a lambda runs, so the table can be
// initialised before the interpreter is up.
const compare::Case cases[] = {
    {"truth of True", [] { return truth(owned(Py_True)); }},
    {"truth of False", [] { return truth(owned(Py_False)); }},
    {"truth of None", [] { return truth(owned(Py_None)); }},
    {"truth of 0", [] { return truth(integer(0)); }},
    {"truth of 5", [] { return truth(integer(5)); }},
    {"truth of 0L", [] { return truth(PyLong_FromLong(0)); }},
    {"truth of 0.0", [] { return truth(PyFloat_FromDouble(0.0)); }},
    {"truth of -0.0", [] { return truth(PyFloat_FromDouble(-0.0)); }},
    {"truth of ''", [] { return truth(text("")); }},
    {"truth of 'a'", [] { return truth(text("a")); }},
    {"truth of u''", [] { return truth(PyUnicode_FromString("")); }},
    {"truth of []", [] { return truth(PyList_New(0)); }},
    {"truth of [0]", [] { return truth(Py_BuildValue("[i]", 0)); }},
    {"truth of {}", [] { return truth(PyDict_New()); }},
    {"truth of ()", [] { return truth(PyTuple_New(0)); }},
    {"truth of int", [] { return truth(owned((PyObject *)&PyInt_Type)); }},
    {"truth of object()", [] { return truth(PyObject_CallObject((PyObject *)&PyBaseObject_Type, NULL)); }},
    {"truth of a module", [] { return truth(spam()); }},
    {"truth of a slice", [] { return truth(PySlice_New(NULL, NULL, NULL)); }},
    {"callable(NULL)", [] { return callable(NULL); }},
    {"callable(5)", [] { return callable(integer(5)); }},
    {"callable(None)", [] { return callable(owned(Py_None)); }},
    {"callable(int)", [] { return callable(owned((PyObject *)&PyInt_Type)); }},
    {"callable(len)", [] { return callable(PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "len")); }},
    {"callable(ValueError)", [] { return callable(owned(PyExc_ValueError)); }},
    {"dir of a module",
     [] {
       PyObject *m = PyModule_New("m");
       PyObject *five = integer(5);
       PyObject_SetAttrString(m, "alpha", five);
       // Setting the attribute took its own reference, so this one has to be given up.
       Py_DECREF(five);
       PyObject *names = PyObject_Dir(m);
       Py_DECREF(m);
       return names;
     }},
    {"'append' in dir([])",
     [] {
       PyObject *l = PyList_New(0);
       PyObject *names = PyObject_Dir(l);
       PyObject *append = text("append");
       // A failed dir() is mapped to -1, the same value PySequence_Contains uses for an error, so
       // both failures take one path.
       int r = names != NULL ? PySequence_Contains(names, append) : -1;
       Py_DECREF(append);
       Py_XDECREF(names);
       Py_DECREF(l);
       return compare::int_result(r);
     }},
    {"str('abc') is itself",
     [] {
       PyObject *t = text("abc");
       PyObject *s = PyObject_Str(t);
       // Compares addresses while both references are held. PyObject_Str returns an exact str
       // itself with an extra reference, so s and t are released separately.
       PyObject *r = PyBool_FromLong(s == t);
       Py_XDECREF(s);
       Py_DECREF(t);
       return r;
     }},
    {"str(u'\\xe9')",
     [] {
       // The two bytes are the UTF-8 form of U+00E9. PyObject_Str encodes with the default
       // encoding; when that is ASCII the character does not fit, and the case yields NULL with a
       // UnicodeEncodeError.
       PyObject *u = PyUnicode_DecodeUTF8("\xc3\xa9", 2, NULL);
       PyObject *s = PyObject_Str(u);
       Py_DECREF(u);
       return s;
     }},
    {"repr(NotImplemented)", [] { return owned(Py_NotImplemented); }},
    {"a new module's dict, name and repr",
     [] {
       PyObject *m = spam();
       PyObject *dict = PyModule_GetDict(m);
       // "N" hands the new repr strings over to the tuple, so they are not released here, and "s"
       // copies the name, which belongs to the module's dict.
       PyObject *result =
           Py_BuildValue("(NsNi)", PyObject_Repr(dict), PyModule_GetName(m), PyObject_Repr(m), PyModule_CheckExact(m));
       Py_DECREF(m);
       return result;
     }},
    {"a module's dict after the module has gone",
     [] {
       PyObject *m = spam();
       PyObject *five = integer(5);
       PyObject_SetAttrString(m, "five", five);
       Py_DECREF(five);
       PyObject *dict = PyModule_GetDict(m);
       // PyModule_GetDict lends its reference; without this one the dict could go away with the
       // module on the next line. The returned dict then shows what the module's teardown left
       // under "five".
       Py_INCREF(dict);
       Py_DECREF(m);
       return dict;
     }},
    {"a new module has no file",
     [] {
       PyObject *m = spam();
       // A fresh module has no __file__, so this returns NULL with SystemError set, and that
       // exception is the case's outcome.
       char *file = PyModule_GetFilename(m);
       Py_DECREF(m);
       return file == NULL ? NULL : PyString_FromString(file);
     }},
    {"a module with a file",
     [] {
       PyObject *m = spam();
       PyObject *file = text("/lib/spam.so");
       // The file name is an ordinary dict entry, which both PyModule_GetFilename and the module's
       // repr look up.
       PyDict_SetItemString(PyModule_GetDict(m), "__file__", file);
       Py_DECREF(file);
       // Built before the module is released, because the file name points into a string that the
       // module's dict keeps alive.
       PyObject *result = Py_BuildValue("(sN)", PyModule_GetFilename(m), PyObject_Repr(m));
       Py_DECREF(m);
       return result;
     }},
    {"a module without a name",
     [] {
       PyObject *m = spam();
       PyDict_DelItemString(PyModule_GetDict(m), "__name__");
       const char *name = PyModule_GetName(m);
       PyObject *error = NULL;
       if (name == NULL) {
         PyObject *type, *value, *traceback;
         // Fetching also clears the error, so the repr and tuple below are built with no exception
         // pending. The value may still be a plain string instead of an exception instance;
         // PyObject_Str handles either.
         PyErr_Fetch(&type, &value, &traceback);
         error = value != NULL ? PyObject_Str(value) : text("?");
         Py_XDECREF(type);
         Py_XDECREF(value);
         Py_XDECREF(traceback);
       }
       PyObject *result = Py_BuildValue("(NN)", error != NULL ? error : text(name), PyObject_Repr(m));
       Py_DECREF(m);
       return result;
     }},
    {"PyModule_GetDict of an int",
     [] {
       PyObject *five = integer(5);
       PyObject *d = PyModule_GetDict(five);
       Py_DECREF(five);
       if (d == NULL) {
         // Reduces the failure to True or False by exception type, then clears it, so the case
         // returns a value and leaves no error behind.
         int system_error = PyErr_ExceptionMatches(PyExc_SystemError);
         PyErr_Clear();
         return PyBool_FromLong(system_error);
       }
       return owned(d);
     }},
    {"module('made', 'its doc')",
     [] {
       PyObject *m = PyObject_CallFunction((PyObject *)&PyModule_Type, const_cast<char *>("ss"), "made", "its doc");
       // The cast gives this return the same type as the last one; the lambda's deduced return
       // type would otherwise conflict.
       if (m == NULL) return (PyObject *)NULL;
       // "N" gives away the new repr, while "O" adds a reference to the docstring, which is only
       // borrowed from the dict.
       PyObject *result = Py_BuildValue("(NO)", PyObject_Repr(m), PyDict_GetItemString(PyModule_GetDict(m), "__doc__"));
       Py_DECREF(m);
       return result;
     }},
    {"module(1)", [] { return PyObject_CallFunction((PyObject *)&PyModule_Type, const_cast<char *>("i"), 1); }},
    {"module()", [] { return PyObject_CallFunction((PyObject *)&PyModule_Type, NULL); }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
