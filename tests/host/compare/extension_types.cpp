// A static extension type written as a module writes one: its members of
// every kind read and written, their write errors, get-set descriptors, the
// method descriptors' binding, and the type's own attributes.
#include "compare.h"

#include <stddef.h>
#include <structmember.h>

using compare::integer;
using compare::text;

namespace {

// One field for each kind of member that probe_members describes. PyObject_HEAD has to stay first,
// because every slot function casts between PyObject * and Probe *. Allocation through
// PyType_GenericNew zeroes the rest, so numbers start at 0 and pointers at NULL.
struct Probe {
  PyObject_HEAD
  int i;
  long l;
  Py_ssize_t n;
  double d;
  PyObject *o;
  // Kept apart from o because an unset field reads differently by kind: T_OBJECT gives None for
  // NULL, while T_OBJECT_EX raises AttributeError.
  PyObject *ox;
  // Not owned: probe() points it at a string literal, so probe_dealloc must not free it.
  char *s;
  char b;
  char c;
  int ro;
};

// A fixed text keeps the object's address, which the default repr would show, out of the printed
// results.
PyObject *probe_repr(PyObject *) { return PyString_FromString("<probe>"); }

// The member setters store owned references in o and ox, so they are dropped here; both may still
// be NULL, hence Py_XDECREF. The memory goes last, through the tp_free that PyType_Ready inherits
// from object.
void probe_dealloc(PyObject *self) {
  Probe *p = reinterpret_cast<Probe *>(self);
  Py_XDECREF(p->o);
  Py_XDECREF(p->ox);
  Py_TYPE(self)->tp_free(self);
}

PyObject *probe_twice(PyObject *self, PyObject *arg) {
  long v = PyInt_AsLong(arg);
  // -1 is also a valid integer, so only a pending exception tells a failed conversion from a real
  // -1.
  if (v == -1 && PyErr_Occurred()) return NULL;
  return PyInt_FromLong(2 * v + reinterpret_cast<Probe *>(self)->i);
}

// Returns whatever the call was bound to, which makes binding visible: the instance for "bound",
// the type for "klass", and NULL for "static", shown as the str "NULL". The caller receives a new
// reference, hence the Py_INCREF.
PyObject *probe_bound(PyObject *self, PyObject *) {
  if (self == NULL) return PyString_FromString("NULL");
  Py_INCREF(self);
  return self;
}

PyObject *probe_get_half(PyObject *self, void *) { return PyFloat_FromDouble(reinterpret_cast<Probe *>(self)->d / 2); }

// Stores twice the value, so that probe_get_half gives it back: setting 4.0 makes d 8.0, and half
// then reads 4.0. A NULL value is how a deletion arrives, and it must be caught before the
// conversion.
int probe_set_half(PyObject *self, PyObject *value, void *) {
  if (value == NULL) {
    PyErr_SetString(PyExc_TypeError, "can't delete half");
    return -1;
  }
  double v = PyFloat_AsDouble(value);
  if (v == -1 && PyErr_Occurred()) return -1;
  reinterpret_cast<Probe *>(self)->d = 2 * v;
  return 0;
}

PyObject *probe_get_constant(PyObject *, void *) { return PyInt_FromLong(42); }

// The flags decide what PyType_Ready puts in the type's dict: a method descriptor for plain
// entries, a class method descriptor for METH_CLASS, and a staticmethod for METH_STATIC. The entry
// with a NULL name ends the table.
PyMethodDef probe_methods[] = {
    {"twice", probe_twice, METH_O, "twice(x) -> 2x + i"},
    {"bound", probe_bound, METH_NOARGS, NULL},
    {"klass", probe_bound, METH_NOARGS | METH_CLASS, NULL},
    {"static", probe_bound, METH_NOARGS | METH_STATIC, NULL},
    {NULL, NULL, 0, NULL},
};

// Each type code must match the C type of the field at its offset, since reads and writes go
// straight to that memory.
PyMemberDef probe_members[] = {
    {const_cast<char *>("i"), T_INT, offsetof(Probe, i), 0, NULL},
    {const_cast<char *>("l"), T_LONG, offsetof(Probe, l), 0, NULL},
    {const_cast<char *>("n"), T_PYSSIZET, offsetof(Probe, n), 0, NULL},
    {const_cast<char *>("d"), T_DOUBLE, offsetof(Probe, d), 0, NULL},
    {const_cast<char *>("o"), T_OBJECT, offsetof(Probe, o), 0, NULL},
    {const_cast<char *>("ox"), T_OBJECT_EX, offsetof(Probe, ox), 0, NULL},
    {const_cast<char *>("s"), T_STRING, offsetof(Probe, s), 0, NULL},
    {const_cast<char *>("b"), T_BOOL, offsetof(Probe, b), 0, NULL},
    {const_cast<char *>("c"), T_CHAR, offsetof(Probe, c), 0, NULL},
    {const_cast<char *>("ro"), T_INT, offsetof(Probe, ro), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

// "constant" has no setter, so writing it fails with an exception instead of reaching any code
// here.
PyGetSetDef probe_getset[] = {
    {const_cast<char *>("half"), probe_get_half, probe_set_half, NULL, NULL},
    {const_cast<char *>("constant"), probe_get_constant, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// Filling the fields by name avoids a long positional initializer; those not named stay zero. The
// object type is left NULL for PyType_Ready to fill in.
PyTypeObject ProbeType = [] {
  PyTypeObject t = {PyVarObject_HEAD_INIT(NULL, 0)};
  // The part before the last dot becomes __module__ and the rest __name__: "testmod" and "Probe".
  t.tp_name = "testmod.Probe";
  t.tp_basicsize = sizeof(Probe);
  t.tp_dealloc = probe_dealloc;
  t.tp_repr = probe_repr;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  t.tp_doc = "A probe.";
  t.tp_methods = probe_methods;
  t.tp_members = probe_members;
  t.tp_getset = probe_getset;
  // Must be set explicitly: a static type directly below object does not inherit object's tp_new,
  // as NoNewType shows.
  t.tp_new = PyType_GenericNew;
  return t;
}();

// Written as briefly as a type can be: no doc, no tp_new of its own.
PyTypeObject NoNewType = [] {
  PyTypeObject t = {PyVarObject_HEAD_INIT(NULL, 0)};
  t.tp_name = "NoNew";
  t.tp_basicsize = sizeof(PyObject);
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  return t;
}();

// Returns a new reference, or NULL with an exception set. Setting s here gives its member a text
// to read instead of None.
PyObject *probe() {
  PyObject *p = PyObject_CallObject((PyObject *)&ProbeType, NULL);
  if (p != NULL) reinterpret_cast<Probe *>(p)->s = const_cast<char *>("text");
  return p;
}

// Reads `name`, writes `value` (a new reference; NULL deletes), reads again.
PyObject *read_write(const char *name, PyObject *value) {
  PyObject *p = probe();
  if (p == NULL) return NULL;
  PyObject *before = PyObject_GetAttrString(p, name);
  // A failed read is shown as the str of the exception's type. PyErr_Occurred lends its reference,
  // so the text is made before PyErr_Clear, and the clearing keeps this error from mixing with the
  // write that follows.
  PyObject *shown_before = before != NULL ? before : PyObject_Str(PyErr_Occurred());
  PyErr_Clear();
  int status = PyObject_SetAttrString(p, name, value);
  PyObject *error = NULL;
  if (status < 0) {
    PyObject *type, *v, *traceback;
    PyErr_Fetch(&type, &v, &traceback);
    // A fetched value may be a bare str or tuple; normalizing makes it an exception instance,
    // whose str is the message.
    PyErr_NormalizeException(&type, &v, &traceback);
    error = PyString_FromFormat("%s: ", ((PyTypeObject *)type)->tp_name);
    PyString_ConcatAndDel(&error, PyObject_Str(v));
    Py_XDECREF(type);
    Py_XDECREF(v);
    Py_XDECREF(traceback);
  }
  PyObject *after = PyObject_GetAttrString(p, name);
  PyObject *shown_after = after != NULL ? after : PyObject_Str(PyErr_Occurred());
  PyErr_Clear();
  Py_XDECREF(value);
  Py_DECREF(p);
  // "N" hands the references to the tuple, so nothing is released afterwards, and None needs a
  // reference of its own. Writing 7 to i gives (0, None, 7).
  return Py_BuildValue("(NNN)", shown_before, error != NULL ? error : (Py_INCREF(Py_None), Py_None), shown_after);
}

// Looks the name up on the type, so descriptors are bound as for a class: "twice" and "half" come
// back as descriptors, "klass" already bound.
PyObject *of_type(const char *name) { return PyObject_GetAttrString((PyObject *)&ProbeType, name); }

// Pairs "is the result the probe itself" with the result's repr: (True, '<probe>') for "bound",
// False with the type's repr for "klass". The identity test is done while p is alive, so its
// address cannot have been reused.
PyObject *call_on_probe(const char *name) {
  PyObject *p = probe();
  PyObject *result = p != NULL ? PyObject_CallMethod(p, const_cast<char *>(name), NULL) : NULL;
  PyObject *shown = result != NULL ? PyBool_FromLong(result == p) : NULL;
  PyObject *both = shown != NULL ? Py_BuildValue("(NN)", shown, PyObject_Repr(result)) : NULL;
  Py_XDECREF(result);
  Py_XDECREF(p);
  return both;
}

const compare::Case cases[] = {
    {"member i", [] { return read_write("i", integer(7)); }},
    {"member l", [] { return read_write("l", integer(7)); }},
    {"member n", [] { return read_write("n", integer(7)); }},
    {"member d", [] { return read_write("d", PyFloat_FromDouble(7)); }},
    {"member d of an int", [] { return read_write("d", integer(7)); }},
    {"member o", [] { return read_write("o", integer(7)); }},
    {"member ox", [] { return read_write("ox", integer(7)); }},
    {"member b", [] { return read_write("b", (Py_INCREF(Py_True), Py_True)); }},
    {"member c", [] { return read_write("c", text("x")); }},
    {"member s", [] { return read_write("s", text("x")); }},
    {"member ro", [] { return read_write("ro", integer(1)); }},
    {"member i of a str", [] { return read_write("i", text("x")); }},
    {"member i of a float", [] { return read_write("i", PyFloat_FromDouble(1.5)); }},
    {"member i too large", [] { return read_write("i", integer(1L << 40)); }},
    {"member b of an int", [] { return read_write("b", integer(1)); }},
    {"member c of an int", [] { return read_write("c", integer(1)); }},
    {"member c of two characters", [] { return read_write("c", text("xy")); }},
    {"del member i", [] { return read_write("i", NULL); }},
    {"del member ox while unset", [] { return read_write("ox", NULL); }},
    {"del member o", [] { return read_write("o", NULL); }},
    {"getset half", [] { return read_write("half", PyFloat_FromDouble(4)); }},
    {"getset constant", [] { return read_write("constant", integer(1)); }},
    {"del getset half", [] { return read_write("half", NULL); }},
    {"a missing attribute", [] { return read_write("nosuch", integer(1)); }},
    {"descriptors on the type",
     [] {
       return Py_BuildValue("(NNNNN)", of_type("half"), of_type("i"), of_type("twice"), of_type("klass"),
                            of_type("static"));
     }},
    {"the type's name, module, doc, repr",
     [] {
       return Py_BuildValue("(NNNN)", of_type("__name__"), of_type("__module__"), of_type("__doc__"),
                            PyObject_Repr((PyObject *)&ProbeType));
     }},
    {"a method's doc",
     [] {
       PyObject *twice = of_type("twice");
       PyObject *doc = twice != NULL ? PyObject_GetAttrString(twice, "__doc__") : NULL;
       Py_XDECREF(twice);
       return doc;
     }},
    {"twice(5) on a probe",
     [] {
       // A new probe has i == 0, so the result is 2 * 5 + 0 = 10.
       PyObject *p = probe();
       PyObject *r = p != NULL ? PyObject_CallMethod(p, const_cast<char *>("twice"), const_cast<char *>("i"), 5) : NULL;
       Py_XDECREF(p);
       return r;
     }},
    {"twice('x') on a probe",
     [] {
       PyObject *p = probe();
       PyObject *r =
           p != NULL ? PyObject_CallMethod(p, const_cast<char *>("twice"), const_cast<char *>("s"), "x") : NULL;
       Py_XDECREF(p);
       return r;
     }},
    {"bound binds the probe", [] { return call_on_probe("bound"); }},
    {"klass binds the type", [] { return call_on_probe("klass"); }},
    {"static binds nothing", [] { return call_on_probe("static"); }},
    {"an unbound method called with another object",
     [] {
       PyObject *twice = of_type("twice");
       // The first argument takes the place of self. The int 1 is no Probe, so the descriptor
       // raises TypeError before probe_twice could cast it.
       PyObject *result = twice != NULL ? PyObject_CallFunction(twice, const_cast<char *>("ii"), 1, 2) : NULL;
       Py_XDECREF(twice);
       return result;
     }},
    {"an unbound method called with a probe",
     [] {
       PyObject *twice = of_type("twice");
       PyObject *p = probe();
       // Here p becomes self and 1 the argument, giving 2 * 1 + 0 = 2.
       PyObject *result =
           twice != NULL && p != NULL ? PyObject_CallFunction(twice, const_cast<char *>("Oi"), p, 1) : NULL;
       Py_XDECREF(p);
       Py_XDECREF(twice);
       return result;
     }},
    {"an unbound method called with nothing",
     [] {
       PyObject *twice = of_type("twice");
       PyObject *result = twice != NULL ? PyObject_CallObject(twice, NULL) : NULL;
       Py_XDECREF(twice);
       return result;
     }},
    {"an unbound method's name and type",
     [] {
       PyObject *twice = of_type("twice");
       // The cast gives both returns the same type, which a lambda with a deduced return type
       // requires.
       if (twice == NULL) return (PyObject *)NULL;
       PyObject *result =
           Py_BuildValue("(NN)", PyObject_GetAttrString(twice, "__name__"), PyObject_Repr((PyObject *)Py_TYPE(twice)));
       Py_DECREF(twice);
       return result;
     }},
    {"a bound method's self is the probe",
     [] {
       PyObject *p = probe();
       PyObject *bound = p != NULL ? PyObject_GetAttrString(p, "twice") : NULL;
       PyObject *self = bound != NULL ? PyObject_GetAttrString(bound, "__self__") : NULL;
       PyObject *result = self != NULL ? PyBool_FromLong(self == p) : NULL;
       Py_XDECREF(self);
       Py_XDECREF(bound);
       Py_XDECREF(p);
       return result;
     }},
    {"klass and static through the type",
     [] {
       return Py_BuildValue("(NN)", PyObject_CallMethod((PyObject *)&ProbeType, const_cast<char *>("klass"), NULL),
                            PyObject_CallMethod((PyObject *)&ProbeType, const_cast<char *>("static"), NULL));
     }},
    {"a type without a doc", [] { return PyObject_GetAttrString((PyObject *)&NoNewType, "__doc__"); }},
    {"a type without a tp_new called", [] { return PyObject_CallObject((PyObject *)&NoNewType, NULL); }},
    {"the half descriptor on None",
     [] {
       PyObject *descr = of_type("half");
       if (descr == NULL) return (PyObject *)NULL;
       // Calling the slot directly passes None as a real object. Only NULL means "no instance" at
       // this level, so the descriptor checks None's type and raises TypeError.
       PyObject *r = Py_TYPE(descr)->tp_descr_get(descr, Py_None, (PyObject *)Py_TYPE(Py_None));
       Py_DECREF(descr);
       return r;
     }},
    {"setting an attribute of the type",
     [] {
       PyObject *one = integer(1);
       int s = PyObject_SetAttrString((PyObject *)&ProbeType, "x", one);
       Py_DECREF(one);
       return compare::int_result(s);
     }},
    {"the type's dict is a read-only proxy",
     [] {
       PyObject *proxy = of_type("__dict__");
       if (proxy == NULL) return (PyObject *)NULL;
       PyObject *key = text("twice");
       PyObject *item = PyObject_GetItem(proxy, key);
       // Reading through the proxy works, but it has no item assignment, so this fails with
       // TypeError and the type's dict stays unchanged.
       int s = PyObject_SetItem(proxy, key, Py_None);
       PyObject *error = s < 0 ? PyObject_Str(PyErr_Occurred()) : NULL;
       PyErr_Clear();
       PyObject *result = Py_BuildValue("(iNN)", PySequence_Contains(proxy, key), item, error);
       Py_DECREF(key);
       Py_DECREF(proxy);
       return result;
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  // Has to come before the cases: it fills in the base, the inherited slots and the dict with the
  // descriptors that the cases look up.
  if (PyType_Ready(&ProbeType) < 0 || PyType_Ready(&NoNewType) < 0) compare::print_exception();
  compare::run_all(cases);
  return 0;
}
