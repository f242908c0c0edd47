// Weak references to an extension type that supports them: the basic
// reference shared, callbacks run newest first when the referent goes, an
// error in one reported as unraisable, the reference dead afterwards.
#include "compare.h"

#include <stddef.h>

namespace {

struct Target {
  PyObject_HEAD
  long number;
  // Head of the list of weak references, maintained by the interpreter through tp_weaklistoffset.
  // NULL means there are none.
  PyObject *weakrefs;
};

// Runs when the last reference goes. The references must be cleared, and their callbacks run,
// while the memory still exists, so PyObject_ClearWeakRefs comes before PyObject_Del. The printed
// line comes first, so it precedes any callback's line.
void target_dealloc(PyObject *self) {
  printf("dealloc %ld\n", ((Target *)self)->number);
  PyObject_ClearWeakRefs(self);
  PyObject_Del(self);
}

// Zero until main fills it in and readies it, which must happen before new_target is called.
PyTypeObject target_type;

PyObject *new_target(long number) {
  Target *t = PyObject_New(Target, &target_type);
  if (t == NULL) return NULL;
  t->number = number;
  // PyObject_New sets up only the object header, so without this the interpreter would follow a
  // stray pointer.
  t->weakrefs = NULL;
  return (PyObject *)t;
}

// A callback that names itself and says whether its reference is dead.
PyObject *report(PyObject *self, PyObject *ref) {
  // self is the label that callback() bound to the function. The reference is already dead when
  // its callback runs, so the flag printed is 1.
  printf("callback %s: referent is None: %d\n", PyString_AsString(self), PyWeakref_GetObject(ref) == Py_None);
  Py_RETURN_NONE;
}

PyObject *failing(PyObject *self, PyObject *ref) {
  PyErr_SetString(PyExc_ValueError, "boom");
  return NULL;
}

PyMethodDef report_def = {"report", report, METH_O, NULL};
PyMethodDef failing_def = {"failing", failing, METH_O, NULL};

PyObject *callback(const char *name) {
  PyObject *label = PyString_FromString(name);
  if (label == NULL) return NULL;
  // The function takes its own reference to label, which report later receives as self.
  PyObject *function = PyCFunction_New(&report_def, label);
  Py_DECREF(label);
  return function;
}

PyObject *flag(bool value) { return PyBool_FromLong(value); }

const compare::Case cases[] = {
    {"to an int",
     [] {
       PyObject *five = PyInt_FromLong(5);
       // Ints have no weak reference list, so this is NULL with a TypeError, and that is what the
       // case returns.
       PyObject *ref = PyWeakref_NewRef(five, NULL);
       Py_DECREF(five);
       return ref;
     }},
    {"basic reference shared",
     [] {
       PyObject *t = new_target(1);
       PyObject *a = PyWeakref_NewRef(t, NULL);
       // None as callback counts as no callback, so this returns the same basic reference as the
       // line above, with one more count. Both are therefore released.
       PyObject *b = PyWeakref_NewRef(t, Py_None);
       PyObject *result =
           Py_BuildValue("(NNN)", flag(a == b), flag(PyWeakref_GetObject(a) == t), flag(PyWeakref_CheckRef(a)));
       Py_XDECREF(a);
       Py_XDECREF(b);
       Py_DECREF(t);
       return result;
     }},
    {"called, alive and dead",
     [] {
       PyObject *t = new_target(2);
       PyObject *ref = PyWeakref_NewRef(t, NULL);
       PyObject *alive = PyObject_CallObject(ref, NULL);
       bool same = alive == t;
       // Calling the reference gave a strong one. If it were kept, the next release would not
       // destroy t and the second call would not give None.
       Py_XDECREF(alive);
       Py_DECREF(t);
       PyObject *dead = PyObject_CallObject(ref, NULL);
       PyObject *result = Py_BuildValue("(NN)", flag(same), dead);
       Py_DECREF(ref);
       return result;
     }},
    {"callbacks newest first",
     [] {
       PyObject *t = new_target(3);
       PyObject *one = callback("one");
       PyObject *two = callback("two");
       PyObject *r1 = PyWeakref_NewRef(t, one);
       PyObject *r2 = PyWeakref_NewRef(t, two);
       PyObject *basic = PyWeakref_NewRef(t, NULL);
       PyObject *distinct = flag(r1 != r2 && r1 != basic);
       // The last strong reference goes while r1 and r2 are still alive, as they must be for their
       // callbacks to run. "two" is printed before "one".
       Py_DECREF(t);
       PyObject *result = Py_BuildValue("(NN)", distinct, flag(PyWeakref_GetObject(basic) == Py_None));
       Py_XDECREF(r1);
       Py_XDECREF(r2);
       Py_XDECREF(basic);
       Py_XDECREF(one);
       Py_XDECREF(two);
       return result;
     }},
    {"a reference dropped first calls nothing",
     [] {
       PyObject *t = new_target(4);
       PyObject *one = callback("dropped");
       PyObject *ref = PyWeakref_NewRef(t, one);
       // Once the reference itself is gone its callback is forgotten, so only the dealloc line is
       // printed.
       Py_XDECREF(ref);
       Py_DECREF(t);
       Py_XDECREF(one);
       Py_RETURN_NONE;
     }},
    {"a failing callback",
     [] {
       PyObject *t = new_target(5);
       PyObject *bad = PyCFunction_New(&failing_def, NULL);
       PyObject *ref = PyWeakref_NewRef(t, bad);
       Py_DECREF(t);
       // A callback's exception is reported on stderr and cleared, so none should be pending here
       // and the result is True.
       PyObject *result = PyErr_Occurred() != NULL ? NULL : flag(PyWeakref_GetObject(ref) == Py_None);
       Py_XDECREF(ref);
       Py_XDECREF(bad);
       return result;
     }},
    {"an exception pending while the referent goes",
     []() -> PyObject * {
       PyObject *t = new_target(6);
       PyObject *one = callback("pending");
       PyObject *ref = PyWeakref_NewRef(t, one);
       // Set before the release on purpose: the callback runs normally in between, and the
       // KeyError must still be pending when the case returns NULL.
       PyErr_SetString(PyExc_KeyError, "kept");
       Py_DECREF(t);
       Py_XDECREF(ref);
       Py_XDECREF(one);
       return (PyObject *)NULL;
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  target_type.tp_name = "compare.Target";
  target_type.tp_basicsize = sizeof(Target);
  target_type.tp_dealloc = target_dealloc;
  // In Python 2 the default flags include the one for weak reference support, without which
  // tp_weaklistoffset is not looked at.
  target_type.tp_flags = Py_TPFLAGS_DEFAULT;
  target_type.tp_weaklistoffset = offsetof(Target, weakrefs);
  if (PyType_Ready(&target_type) < 0) {
    compare::print_exception();
    return 1;
  }
  compare::run_all(cases);
  return 0;
}
