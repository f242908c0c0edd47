// Type objects: reprs, the attributes of built-in types, classes made by
// calling type(), and type()'s argument errors.
#include "compare.h"

using compare::integer;
using compare::text;

namespace {

// Built-in types are static objects, but a case must return a reference it owns, so one is added
// before the type is handed out.
PyObject *type_object(PyTypeObject *type) {
  Py_INCREF(type);
  return (PyObject *)type;
}

// Returns a new reference, or NULL with AttributeError pending, which is what the lookup of a
// missing name is there to show.
PyObject *attribute(PyObject *type, const char *name) { return PyObject_GetAttrString(type, name); }

// type(name, bases, {'__module__': module}).
PyObject *made_class(const char *name, PyObject *bases, const char *module) {
  // The format yields three arguments, the last a dict. Giving __module__ explicitly matters
  // because type() would otherwise look for it in the globals of the running frame, and there may
  // be none. "O" adds its own reference, so `bases` still belongs to the caller.
  PyObject *result =
      PyObject_CallFunction((PyObject *)&PyType_Type, const_cast<char *>("sO{s:s}"), name, bases, "__module__", module);
  return result;
}

// type(*args); takes the reference to `args`.
PyObject *call_type(PyObject *args) {
  // NULL means Py_BuildValue failed, and its exception is left pending as the result.
  if (args == NULL) return NULL;
  // PyObject_Call needs a tuple, which is why the formats in the cases have outer parentheses:
  // "(i)" gives the one-element tuple for type(3), where "i" would give a bare integer.
  PyObject *result = PyObject_Call((PyObject *)&PyType_Type, args, NULL);
  Py_DECREF(args);
  return result;
}

// Entries that return an existing object add a reference first, and those that build something
// release their temporaries, so each result is owned by whoever runs the case.
const compare::Case cases[] = {
    {"repr of int", [] { return type_object(&PyInt_Type); }},
    {"repr of type", [] { return type_object(&PyType_Type); }},
    {"repr of ValueError",
     [] {
       // PyExc_ValueError is a global pointer that is not ours to give away, hence the added
       // reference.
       Py_INCREF(PyExc_ValueError);
       return PyExc_ValueError;
     }},
    {"repr of NoneType", [] { return type_object(Py_TYPE(Py_None)); }},
    {"repr of a class of module mod",
     [] {
       // With an empty tuple of bases the new class derives from object.
       PyObject *bases = PyTuple_New(0);
       PyObject *cls = made_class("Thing", bases, "mod");
       Py_DECREF(bases);
       return cls;
     }},
    {"repr of a class of __builtin__",
     [] {
       PyObject *bases = PyTuple_New(0);
       // The repr of a type leaves out the module when it is __builtin__, so this gives <class
       // 'Thing'> where the case above gives <class 'mod.Thing'>.
       PyObject *cls = made_class("Thing", bases, "__builtin__");
       Py_DECREF(bases);
       return cls;
     }},
    {"int.__name__", [] { return attribute((PyObject *)&PyInt_Type, "__name__"); }},
    {"int.__module__", [] { return attribute((PyObject *)&PyInt_Type, "__module__"); }},
    {"ValueError.__name__", [] { return attribute(PyExc_ValueError, "__name__"); }},
    {"ValueError.__module__", [] { return attribute(PyExc_ValueError, "__module__"); }},
    {"bool.__mro__", [] { return attribute((PyObject *)&PyBool_Type, "__mro__"); }},
    {"bool.__bases__", [] { return attribute((PyObject *)&PyBool_Type, "__bases__"); }},
    {"bool.__base__", [] { return attribute((PyObject *)&PyBool_Type, "__base__"); }},
    {"object.__base__", [] { return attribute((PyObject *)&PyBaseObject_Type, "__base__"); }},
    {"object.__bases__", [] { return attribute((PyObject *)&PyBaseObject_Type, "__bases__"); }},
    {"int.nosuch", [] { return attribute((PyObject *)&PyInt_Type, "nosuch"); }},
    {"KeyError.__mro__", [] { return attribute(PyExc_KeyError, "__mro__"); }},
    {"type(3)", [] { return call_type(Py_BuildValue("(i)", 3)); }},
    {"type(3, 3)", [] { return call_type(Py_BuildValue("(ii)", 3, 3)); }},
    {"type(3, (), {})", [] { return call_type(Py_BuildValue("(i()N)", 3, PyDict_New())); }},
    {"type('X', (), 3)", [] { return call_type(Py_BuildValue("(s()i)", "X", 3)); }},
    {"type('X', (3,), {})", [] { return call_type(Py_BuildValue("(s(i)N)", "X", 3, PyDict_New())); }},
    {"type('X', (bool,), {})", [] { return call_type(Py_BuildValue("(s(O)N)", "X", &PyBool_Type, PyDict_New())); }},
    {"a made class's name, module, bases",
     [] {
       PyObject *bases = Py_BuildValue("(O)", &PyBaseObject_Type);
       PyObject *cls = made_class("Made", bases, "mod");
       Py_DECREF(bases);
       // The failed call's exception is still pending. The cast makes this return agree in type
       // with the one below, as the lambda requires.
       if (cls == NULL) return (PyObject *)NULL;
       // "N" hands each new reference to the tuple, so none is released here. If one lookup fails,
       // the whole tuple fails and the result is NULL.
       PyObject *result =
           Py_BuildValue("(NNNN)", PyObject_GetAttrString(cls, "__name__"), PyObject_GetAttrString(cls, "__module__"),
                         PyObject_GetAttrString(cls, "__bases__"), PyObject_GetAttrString(cls, "__mro__"));
       Py_DECREF(cls);
       return result;
     }},
    {"a class made from an exception",
     [] {
       PyObject *bases = Py_BuildValue("(O)", PyExc_ValueError);
       PyObject *cls = made_class("Failure", bases, "mod");
       Py_DECREF(bases);
       if (cls == NULL) return (PyObject *)NULL;
       // A format with a single item is wrapped into a one-element argument tuple, so this is
       // Failure("bad").
       PyObject *instance = PyObject_CallFunction(cls, const_cast<char *>("s"), "bad");
       // In Python 2 the parts are "Failure('bad',)", "bad" and 1, the last because ValueError
       // derives from Exception through StandardError.
       PyObject *result = instance != NULL ? Py_BuildValue("(NNi)", PyObject_Repr(instance), PyObject_Str(instance),
                                                           PyObject_IsInstance(instance, PyExc_Exception))
                                           : NULL;
       Py_XDECREF(instance);
       Py_DECREF(cls);
       return result;
     }},
    {"PyErr_NewException's class",
     [] {
       // The name is split at its last dot: __name__ is "Failure" and __module__ is "pkg.mod".
       // With no base given, __bases__ is (Exception,).
       PyObject *cls = PyErr_NewException(const_cast<char *>("pkg.mod.Failure"), NULL, NULL);
       if (cls == NULL) return (PyObject *)NULL;
       PyObject *result =
           Py_BuildValue("(NNN)", PyObject_GetAttrString(cls, "__name__"), PyObject_GetAttrString(cls, "__module__"),
                         PyObject_GetAttrString(cls, "__bases__"));
       Py_DECREF(cls);
       return result;
     }},
    {"PyErr_NewException without a dot", [] { return PyErr_NewException(const_cast<char *>("Failure"), NULL, NULL); }},
    {"PyType_IsSubtype(bool, int)", [] { return PyBool_FromLong(PyType_IsSubtype(&PyBool_Type, &PyInt_Type)); }},
    {"isinstance(True, int)", [] { return PyBool_FromLong(PyObject_IsInstance(Py_True, (PyObject *)&PyInt_Type)); }},
    {"isinstance(1, (str, int))",
     [] {
       PyObject *one = integer(1);
       // Two items without parentheses still build a tuple. The check tries its members in turn:
       // str does not match, int does, so the result is 1.
       PyObject *classes = Py_BuildValue("(OO)", &PyString_Type, &PyInt_Type);
       int r = PyObject_IsInstance(one, classes);
       Py_DECREF(classes);
       Py_DECREF(one);
       return compare::int_result(r);
     }},
    {"isinstance(1, 2)",
     [] {
       PyObject *one = integer(1);
       PyObject *two = integer(2);
       // An integer is neither a class nor a tuple of classes, so this returns -1 with TypeError
       // pending. The releases that follow leave that exception in place for int_result.
       int r = PyObject_IsInstance(one, two);
       Py_DECREF(one);
       Py_DECREF(two);
       return compare::int_result(r);
     }},
    {"issubclass(1, int)",
     [] {
       PyObject *one = integer(1);
       // Here the first argument is the one that is not a class. Unlike isinstance, issubclass
       // does not fall back on the object's type, so this is an error and not True.
       int r = PyObject_IsSubclass(one, (PyObject *)&PyInt_Type);
       Py_DECREF(one);
       return compare::int_result(r);
     }},
    {"issubclass(bool, 1)",
     [] {
       PyObject *one = integer(1);
       // The mirror image of the case above: a real class first, and an integer where the class to
       // test against belongs.
       int r = PyObject_IsSubclass((PyObject *)&PyBool_Type, one);
       Py_DECREF(one);
       return compare::int_result(r);
     }},
};

}  // namespace

int main(int argc, char **argv) {
  // The cases use type objects and create classes, so this has to come before them.
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
