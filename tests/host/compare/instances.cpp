// isinstance and issubclass over types, tuples of them, old-style classes
// and deep nesting, with their messages; and the capsule calls' misuse.
#include "compare.h"

using compare::integer;
using compare::text;

namespace {

// A plain cast that adds no reference; wrap it in owned() where the receiver releases its
// argument.
PyObject *type(PyTypeObject *t) { return (PyObject *)t; }

// Takes both references, so table entries can build their arguments inline. The answer is 1 or 0,
// or -1 with an exception set.
PyObject *instance_of(PyObject *object, PyObject *cls) {
  int r = PyObject_IsInstance(object, cls);
  Py_DECREF(object);
  Py_DECREF(cls);
  return compare::int_result(r);
}

// The counterpart of instance_of: it also releases both arguments, including on failure.
PyObject *subclass_of(PyObject *derived, PyObject *cls) {
  int r = PyObject_IsSubclass(derived, cls);
  Py_DECREF(derived);
  Py_DECREF(cls);
  return compare::int_result(r);
}

// Adds the reference that instance_of and subclass_of will drop. Without it, passing Py_None or a
// static type would lower a count this code does not own.
PyObject *owned(PyObject *o) {
  Py_INCREF(o);
  return o;
}

// PyTuple_Pack takes its own references to the items, so the types need no owned() here.
PyObject *int_or_str() { return PyTuple_Pack(2, type(&PyString_Type), type(&PyInt_Type)); }
PyObject *str_only() { return PyTuple_Pack(1, type(&PyString_Type)); }

PyObject *old_class() {
  PyObject *name = text("Old");
  PyObject *dict = PyDict_New();
  // With no bases this makes an old-style class, whose own type is classobj and not type, so the
  // checks take a different route than for int or str. The class keeps its own references to the
  // dict and name.
  PyObject *cls = PyClass_New(NULL, dict, name);
  Py_DECREF(dict);
  Py_DECREF(name);
  return cls;
}

// Wraps int in one-element tuples: depth 0 gives int itself and depth 2 gives ((int,),). A depth
// beyond the recursion limit makes the check fail with an exception instead of exhausting the C
// stack.
PyObject *nested_int_type(int depth) {
  PyObject *cls = owned(type(&PyInt_Type));
  for (int i = 0; i < depth; i++) {
    PyObject *wrapped = PyTuple_Pack(1, cls);
    // The new tuple now holds the inner layer, so dropping this reference leaves a single owner,
    // and releasing the outermost tuple frees the chain.
    Py_DECREF(cls);
    cls = wrapped;
  }
  return cls;
}

// Only its address matters, as a pointer that is not NULL and can be recognised when it comes
// back.
int payload = 7;

// The capsule stores the name's pointer without copying it, so the name must outlive the capsule,
// as a literal does. There is no destructor, because payload is static.
PyObject *capsule() { return PyCapsule_New(&payload, "mod.api", NULL); }

// NULL together with a pending exception is a failure and is passed on. Otherwise the result says
// whether the capsule gave back the pointer it was made with.
PyObject *pointer_result(void *p) { return p == NULL && PyErr_Occurred() ? NULL : PyBool_FromLong(p == &payload); }

const compare::Case cases[] = {
    {"isinstance(5, int)", [] { return instance_of(integer(5), owned(type(&PyInt_Type))); }},
    {"isinstance(True, int)", [] { return instance_of(owned(Py_True), owned(type(&PyInt_Type))); }},
    {"isinstance(5, bool)", [] { return instance_of(integer(5), owned(type(&PyBool_Type))); }},
    {"isinstance(5, object)", [] { return instance_of(integer(5), owned(type(&PyBaseObject_Type))); }},
    {"isinstance(5, (str, int))", [] { return instance_of(integer(5), int_or_str()); }},
    {"isinstance(5, (str,))", [] { return instance_of(integer(5), str_only()); }},
    {"isinstance(5, ((str,), (str, int)))",
     [] {
       PyObject *a = str_only();
       PyObject *b = int_or_str();
       // int is reached only through the second inner tuple, so the check has to search nested
       // tuples and go on after a miss.
       PyObject *nested = PyTuple_Pack(2, a, b);
       Py_DECREF(a);
       Py_DECREF(b);
       return instance_of(integer(5), nested);
     }},
    {"isinstance(None, int)", [] { return instance_of(owned(Py_None), owned(type(&PyInt_Type))); }},
    {"isinstance(5, ())", [] { return instance_of(integer(5), PyTuple_New(0)); }},
    {"isinstance(5, 5)", [] { return instance_of(integer(5), integer(5)); }},
    {"isinstance(5, (int, 5))", [] { return instance_of(integer(5), Py_BuildValue("(Oi)", &PyInt_Type, 5)); }},
    {"isinstance(5, (5, int))", [] { return instance_of(integer(5), Py_BuildValue("(iO)", 5, &PyInt_Type)); }},
    {"issubclass(bool, int)", [] { return subclass_of(owned(type(&PyBool_Type)), owned(type(&PyInt_Type))); }},
    {"issubclass(int, bool)", [] { return subclass_of(owned(type(&PyInt_Type)), owned(type(&PyBool_Type))); }},
    {"issubclass(bool, (str, int))", [] { return subclass_of(owned(type(&PyBool_Type)), int_or_str()); }},
    {"issubclass(int, 5)", [] { return subclass_of(owned(type(&PyInt_Type)), integer(5)); }},
    {"issubclass(5, int)", [] { return subclass_of(integer(5), owned(type(&PyInt_Type))); }},
    {"isinstance(5, Old)", [] { return instance_of(integer(5), old_class()); }},
    {"issubclass(Old, int)", [] { return subclass_of(old_class(), owned(type(&PyInt_Type))); }},
    {"issubclass(int, Old)", [] { return subclass_of(owned(type(&PyInt_Type)), old_class()); }},
    {"an Old instance",
     [] {
       PyObject *cls = old_class();
       // Instances of old-style classes share one C type, PyInstance_Type, and record their class
       // separately. The checks below should therefore give 1 for the class, 1 for PyInstance_Type
       // and 0 for int.
       PyObject *inst = PyObject_CallObject(cls, NULL);
       if (inst == NULL) {
         Py_DECREF(cls);
         return (PyObject *)NULL;
       }
       PyObject *result =
           Py_BuildValue("(iiiN)", PyObject_IsInstance(inst, cls), PyObject_IsInstance(inst, type(&PyInstance_Type)),
                         PyObject_IsInstance(inst, type(&PyInt_Type)), PyObject_Repr(cls));
       Py_DECREF(inst);
       Py_DECREF(cls);
       return result;
     }},
    {"isinstance(None, deeply nested tuples)",
     [] { return instance_of(owned(Py_None), nested_int_type(Py_GetRecursionLimit() + 10)); }},
    {"issubclass(bool, deeply nested tuples)",
     [] { return subclass_of(owned(type(&PyBool_Type)), nested_int_type(Py_GetRecursionLimit() + 10)); }},
    {"isinstance(5, tuples nested within the limit)", [] { return instance_of(integer(5), nested_int_type(50)); }},
    {"PyCapsule_New of NULL", [] { return PyCapsule_New(NULL, "x", NULL); }},
    {"PyCapsule_GetPointer with another name",
     [] {
       PyObject *c = capsule();
       // The requested name has to match the stored one; a mismatch raises ValueError.
       PyObject *r = pointer_result(PyCapsule_GetPointer(c, "mod.other"));
       Py_DECREF(c);
       return r;
     }},
    {"PyCapsule_GetPointer with no name",
     [] {
       PyObject *c = capsule();
       // A NULL name matches only a capsule that was itself made without a name, so this fails as
       // well.
       PyObject *r = pointer_result(PyCapsule_GetPointer(c, NULL));
       Py_DECREF(c);
       return r;
     }},
    {"PyCapsule_GetPointer with its name",
     [] {
       PyObject *c = capsule();
       // The matching name gives the stored pointer back, and the result is True.
       PyObject *r = pointer_result(PyCapsule_GetPointer(c, "mod.api"));
       Py_DECREF(c);
       return r;
     }},
    {"PyCapsule_GetPointer of an int",
     [] {
       PyObject *five = integer(5);
       PyObject *r = pointer_result(PyCapsule_GetPointer(five, "mod.api"));
       Py_DECREF(five);
       return r;
     }},
    {"PyCapsule_GetName of an int",
     [] {
       PyObject *five = integer(5);
       const char *name = PyCapsule_GetName(five);
       Py_DECREF(five);
       // NULL is also a valid name for a capsule, so the pending exception is what marks a
       // failure.
       return name == NULL && PyErr_Occurred() ? NULL : PyString_FromString(name != NULL ? name : "(null)");
     }},
    {"PyCapsule_SetPointer to NULL",
     [] {
       PyObject *c = capsule();
       // A capsule may not hold NULL, so the call fails and the old pointer stays.
       int r = PyCapsule_SetPointer(c, NULL);
       Py_DECREF(c);
       return compare::int_result(r);
     }},
    {"PyCapsule_SetContext of an int",
     [] {
       PyObject *five = integer(5);
       // NULL is an allowed context; it is the int in place of a capsule that makes this fail.
       int r = PyCapsule_SetContext(five, NULL);
       Py_DECREF(five);
       return compare::int_result(r);
     }},
    {"PyCapsule_IsValid",
     [] {
       PyObject *c = capsule();
       PyObject *five = integer(5);
       // PyCapsule_IsValid reports a mismatch as 0 without raising, even for a NULL object, so
       // four answers fit in one tuple: (1, 0, 0, 0).
       PyObject *r = Py_BuildValue("(iiii)", PyCapsule_IsValid(c, "mod.api"), PyCapsule_IsValid(c, "x"),
                                   PyCapsule_IsValid(five, "mod.api"), PyCapsule_IsValid(NULL, "mod.api"));
       Py_DECREF(five);
       Py_DECREF(c);
       return r;
     }},
    {"PyCapsule_Import of a missing module",
     [] {
       // The text before the first dot is imported and the rest is looked up as attributes, so
       // this fails at the import.
       void *p = PyCapsule_Import("no_such_capsule_module.api", 0);
       return pointer_result(p);
     }},
    {"PyCapsule_Import of a missing attribute",
     [] {
       // Registers an empty module so that the import step succeeds without a file, and the
       // failure comes from the attribute lookup.
       PyImport_AddModule("capsule_host");
       void *p = PyCapsule_Import("capsule_host.absent", 0);
       return pointer_result(p);
     }},
    {"PyCapsule_Import of a misnamed capsule",
     [] {
       PyObject *module = PyImport_AddModule("capsule_host");
       // PyCapsule_Import wants the capsule's own name to equal the full dotted path. "elsewhere"
       // differs from "capsule_host.misnamed", so the capsule is found but refused.
       PyObject *misnamed = PyCapsule_New(&payload, "elsewhere", NULL);
       PyObject_SetAttrString(module, "misnamed", misnamed);
       Py_DECREF(misnamed);
       return pointer_result(PyCapsule_Import("capsule_host.misnamed", 0));
     }},
    {"PyCapsule_Import of a capsule",
     [] {
       PyObject *module = PyImport_AddModule("capsule_host");
       // Here the name equals the path used for the import, so payload's address comes back.
       PyObject *api = PyCapsule_New(&payload, "capsule_host.api", NULL);
       PyObject_SetAttrString(module, "api", api);
       // The module attribute keeps the capsule alive after this.
       Py_DECREF(api);
       return pointer_result(PyCapsule_Import("capsule_host.api", 0));
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
