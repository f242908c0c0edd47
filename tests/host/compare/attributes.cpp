// Attribute lookup and assignment and their messages, on built-in objects
// and on three small types: Plain (readied, so it inherits object's generic
// attributes), Bare (not readied: no attribute slots at all) and GetOnly
// (not readied, an old-style tp_getattr only).
#include "compare.h"

using compare::integer;
using compare::text;

namespace {

// Drives the attribute calls of the C API one case at a time and hands what each returned to the
// shared runner, which prints it. Many cases are a single expression: a maker supplies a new
// object and the lookup or assignment helper consumes it, so nothing is left to release. Cases
// that need an object as the name, or several looks at one object, call the API directly and
// release by hand. The static types are filled in before main, but the interpreter must be running
// before a case creates an instance.
PyObject *refuse_getattr(PyObject *, char *name) {
  // GetOnly().y thus reports "bare y", a text that shows this slot was called.
  PyErr_Format(PyExc_AttributeError, "bare %s", name);
  return NULL;
}

PyTypeObject make_type(const char *name) {
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = name;
  // Instances are a bare object header with no room for a dict, so Plain().x = 5 finds nowhere to
  // store the value and fails.
  t.tp_basicsize = sizeof(PyObject);
  // Needed on the types that are never readied: nothing is inherited into them, and the last
  // Py_DECREF calls this slot directly. PyObject_Del matches the PyObject_New in make.
  t.tp_dealloc = [](PyObject *self) { PyObject_Del(self); };
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  return t;
}

PyTypeObject PlainType = make_type("Plain");
PyTypeObject BareType = make_type("Bare");
PyTypeObject GetOnlyType = [] {
  PyTypeObject t = make_type("GetOnly");
  t.tp_getattr = refuse_getattr;
  return t;
}();

// PyObject_New allocates and sets the header but does not ready the type, so Bare and GetOnly keep
// their empty slots.
PyObject *make(PyTypeObject *type) { return PyObject_New(PyObject, type); }

PyObject *get(PyObject *object, const char *name) {
  // A maker that failed has already set the exception; returning NULL lets the runner show that
  // one.
  if (object == NULL) return NULL;
  PyObject *result = PyObject_GetAttrString(object, name);
  Py_DECREF(object);
  return result;
}

// object.name = value (del when value is NULL); takes both references.
PyObject *set(PyObject *object, const char *name, PyObject *value) {
  // A NULL object counts as a failure without a call, which keeps the maker's exception as the one
  // reported.
  int status = object != NULL ? PyObject_SetAttrString(object, name, value) : -1;
  Py_XDECREF(object);
  Py_XDECREF(value);
  if (status < 0) return NULL;
  Py_RETURN_NONE;
}

PyObject *module() { return PyModule_New("m"); }

const compare::Case cases[] = {
    {"None.shape",
     [] {
       // get releases the object it is given, so the borrowed singleton needs a reference of its
       // own first.
       Py_INCREF(Py_None);
       return get(Py_None, "shape");
     }},
    {"a new sys module's argv", [] { return get(PyModule_New("sys"), "argv"); }},
    {"(5).foo", [] { return get(integer(5), "foo"); }},
    {"Plain().foo", [] { return get(make(&PlainType), "foo"); }},
    {"Bare().foo", [] { return get(make(&BareType), "foo"); }},
    {"GetOnly().y", [] { return get(make(&GetOnlyType), "y"); }},
    {"Bare().x = 5", [] { return set(make(&BareType), "x", integer(5)); }},
    {"del Bare().x", [] { return set(make(&BareType), "x", NULL); }},
    {"GetOnly().x = 5", [] { return set(make(&GetOnlyType), "x", integer(5)); }},
    {"(5).x = 5", [] { return set(integer(5), "x", integer(5)); }},
    {"del Plain().x", [] { return set(make(&PlainType), "x", NULL); }},
    {"Plain().x = 5", [] { return set(make(&PlainType), "x", integer(5)); }},
    {"[].append = 5", [] { return set(PyList_New(0), "append", integer(5)); }},
    {"module getattr of an int name",
     [] {
       PyObject *m = module();
       PyObject *five = integer(5);
       PyObject *result = PyObject_GetAttr(m, five);
       Py_DECREF(five);
       Py_DECREF(m);
       return result;
     }},
    {"module setattr of an int name",
     [] {
       PyObject *m = module();
       PyObject *five = integer(5);
       // The int serves as both name and value; the call takes over neither reference, so the one
       // release below is enough.
       int status = PyObject_SetAttr(m, five, five);
       Py_DECREF(five);
       Py_DECREF(m);
       return compare::int_result(status);
     }},
    {"GenericGetAttr of a None name",
     [] {
       PyObject *m = module();
       PyObject *result = PyObject_GenericGetAttr(m, Py_None);
       Py_DECREF(m);
       return result;
     }},
    {"HasAttr of an int name",
     [] {
       PyObject *m = module();
       PyObject *five = integer(5);
       int has = PyObject_HasAttr(m, five);
       // Read before another call can change the error state. In 2.7 HasAttr swallows the
       // TypeError and answers 0, which shows as (0, 0).
       int pending = PyErr_Occurred() != NULL;
       Py_DECREF(five);
       Py_DECREF(m);
       return Py_BuildValue("(ii)", has, pending);
     }},
    {"a unicode name stands for its str",
     [] {
       PyObject *m = module();
       PyObject *name = PyUnicode_FromString("value");
       PyObject *five = integer(5);
       PyObject_SetAttr(m, name, five);
       // The attribute set under a unicode name is read back once by C string and once by unicode.
       // Two lookups of 5, one hit and one miss give (5, 5, 1, 0).
       PyObject *result = Py_BuildValue("(NNii)", PyObject_GetAttrString(m, "value"), PyObject_GetAttr(m, name),
                                        PyObject_HasAttr(m, name), PyObject_HasAttrString(m, "absent"));
       Py_DECREF(five);
       Py_DECREF(name);
       Py_DECREF(m);
       return result;
     }},
    {"del of a missing module attribute", [] { return set(module(), "five", NULL); }},
    {"module __dict__ = 5", [] { return set(module(), "__dict__", integer(5)); }},
    {"module __dict__ is its dict",
     [] {
       PyObject *m = module();
       PyObject *d = PyObject_GetAttrString(m, "__dict__");
       // PyModule_GetDict lends its reference, so only d is released. Pointers are compared, so an
       // equal copy would show False.
       PyObject *result = PyBool_FromLong(d == PyModule_GetDict(m));
       Py_XDECREF(d);
       Py_DECREF(m);
       return result;
     }},
    {"module __name__ and __doc__",
     [] {
       PyObject *m = module();
       PyObject *result =
           Py_BuildValue("(NN)", PyObject_GetAttrString(m, "__name__"), PyObject_GetAttrString(m, "__doc__"));
       Py_DECREF(m);
       return result;
     }},
    {"type attribute missing",
     [] {
       Py_INCREF(&PyInt_Type);
       return get((PyObject *)&PyInt_Type, "nosuch");
     }},
    {"setting a built-in type's attribute",
     [] {
       Py_INCREF(&PyInt_Type);
       return set((PyObject *)&PyInt_Type, "x", integer(1));
     }},
    {"object().x = 1", [] { return set(PyObject_CallObject((PyObject *)&PyBaseObject_Type, NULL), "x", integer(1)); }},
    {"object().x", [] { return get(PyObject_CallObject((PyObject *)&PyBaseObject_Type, NULL), "x"); }},
    {"'a'.nosuch", [] { return get(text("a"), "nosuch"); }},
    {"exception's args and message",
     [] {
       PyObject *e = PyObject_CallFunction(PyExc_ValueError, const_cast<char *>("s"), "m");
       PyObject *result =
           e != NULL ? Py_BuildValue("(NN)", PyObject_GetAttrString(e, "args"), PyObject_GetAttrString(e, "message"))
                     : NULL;
       Py_XDECREF(e);
       return result;
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  // Must follow start, since readying a type needs the interpreter, and precede the cases that use
  // Plain.
  PyType_Ready(&PlainType);
  compare::run_all(cases);
  return 0;
}
