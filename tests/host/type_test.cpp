// The type system: PyType_Ready's inheritance of slots and flags, subtype
// tests, classes made by calling type(name, bases, dict) with attribute
// lookup through the MRO and descriptors, the special methods such classes
// define, the attributes and repr of types, and the descriptors made for
// tp_methods, tp_members and tp_getset.

#include "support/interpreter.h"

#include "frameobject.h"
#include "structmember.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::str;
using testsupport::take_exception;

/* ---- A static extension type, as a module would write one ------------- */

struct Probe {
  PyObject_HEAD
  int i;
  long l;
  Py_ssize_t n;
  double d;
  PyObject *o;
  PyObject *ox;
  char *s;
  char b;
  char c;
  int ro;
};

PyObject *probe_repr(PyObject *) { return PyString_FromString("<probe>"); }

PyObject *probe_richcompare(PyObject *, PyObject *, int) {
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

void probe_dealloc(PyObject *self) {
  Probe *p = reinterpret_cast<Probe *>(self);
  Py_XDECREF(p->o);
  Py_XDECREF(p->ox);
  Py_TYPE(self)->tp_free(self);
}

PyObject *probe_twice(PyObject *self, PyObject *arg) {
  long v = PyInt_AsLong(arg);
  if (v == -1 && PyErr_Occurred()) return nullptr;
  return PyInt_FromLong(2 * v + reinterpret_cast<Probe *>(self)->i);
}

// Returns what it was bound to, to show the binding of each kind.
PyObject *probe_bound(PyObject *self, PyObject *) {
  if (self == nullptr) return PyString_FromString("NULL");
  Py_INCREF(self);
  return self;
}

PyObject *probe_get_half(PyObject *self, void *) { return PyFloat_FromDouble(reinterpret_cast<Probe *>(self)->d / 2); }

int probe_set_half(PyObject *self, PyObject *value, void *) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_TypeError, "can't delete half");
    return -1;
  }
  double v = PyFloat_AsDouble(value);
  if (v == -1 && PyErr_Occurred()) return -1;
  reinterpret_cast<Probe *>(self)->d = 2 * v;
  return 0;
}

PyObject *probe_get_constant(PyObject *, void *) { return PyInt_FromLong(42); }

PyMethodDef probe_methods[] = {
    {"twice", probe_twice, METH_O, "twice(x) -> 2x + i"},
    {"bound", probe_bound, METH_NOARGS, nullptr},
    {"klass", probe_bound, METH_NOARGS | METH_CLASS, nullptr},
    {"static", probe_bound, METH_NOARGS | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef probe_members[] = {
    {(char *)"i", T_INT, offsetof(Probe, i), 0, nullptr},
    {(char *)"l", T_LONG, offsetof(Probe, l), 0, nullptr},
    {(char *)"n", T_PYSSIZET, offsetof(Probe, n), 0, nullptr},
    {(char *)"d", T_DOUBLE, offsetof(Probe, d), 0, nullptr},
    {(char *)"o", T_OBJECT, offsetof(Probe, o), 0, nullptr},
    {(char *)"ox", T_OBJECT_EX, offsetof(Probe, ox), 0, nullptr},
    {(char *)"s", T_STRING, offsetof(Probe, s), 0, nullptr},
    {(char *)"b", T_BOOL, offsetof(Probe, b), 0, nullptr},
    {(char *)"c", T_CHAR, offsetof(Probe, c), 0, nullptr},
    {(char *)"ro", T_INT, offsetof(Probe, ro), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef probe_getset[] = {
    {(char *)"half", probe_get_half, probe_set_half, nullptr, nullptr},
    {(char *)"constant", probe_get_constant, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyNumberMethods probe_as_number = {};

// Written the way extension modules write types: ob_type NULL, only the
// slots it cares about, everything else for PyType_Ready to fill in.
PyTypeObject ProbeType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    /* tp_name */ "testmod.Probe",
    /* tp_basicsize */ sizeof(Probe),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ probe_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ probe_repr,
    /* tp_as_number */ &probe_as_number,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ 0,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    /* tp_doc */ "A probe.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ probe_methods,
    /* tp_members */ probe_members,
    /* tp_getset */ probe_getset,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ PyType_GenericNew,
};

// A subtype of int that defines rich comparison but no hash: it must not
// inherit int's hash, and takes int's number slots.
PyTypeObject ProbeIntType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    /* tp_name */ "ProbeInt",
    /* tp_basicsize */ 0,
    /* tp_itemsize */ 0,
    /* tp_dealloc */ 0,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ 0,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ 0,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ probe_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ &PyInt_Type,
};

// A static type under object with no tp_new of its own.
PyTypeObject NoNewType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    /* tp_name */ "NoNew",
    /* tp_basicsize */ sizeof(PyObject),
};

// Readies the static test types before the leak check starts: their dicts
// and MROs live for the rest of the program.
class TypeTest : public InterpreterTest {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    for (PyTypeObject *t : {&ProbeType, &ProbeIntType, &NoNewType}) ASSERT_EQ(PyType_Ready(t), 0) << t->tp_name;
    InterpreterTest::SetUp();
  }

  static PyObject *new_probe() { return PyObject_CallObject((PyObject *)&ProbeType, nullptr); }
};

// type(name, bases, dict) with the dict given as key/value pairs.
PyObject *make_class(const char *name, PyObject *bases, std::vector<std::pair<const char *, PyObject *>> items) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (auto &item : items)
    if (PyDict_SetItemString(dict.get(), item.first, item.second) < 0) return nullptr;
  Ref own_bases(bases == nullptr ? PyTuple_New(0) : nullptr);
  return PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"sOO", name,
                               bases == nullptr ? own_bases.get() : bases, dict.get());
}

PyObject *string(const char *s) { return PyString_FromString(s); }

std::string attr_repr(PyObject *o, const char *name) {
  Ref v(PyObject_GetAttrString(o, name));
  if (!v) return "<" + take_exception() + ">";
  return repr(v.get());
}

/* ---- Native function bodies for classes ------------------------------- */

PyObject *body_self(PyFrameObject *f) {
  Py_INCREF(f->f_localsplus[0]);
  return f->f_localsplus[0];
}

PyObject *body_repr(PyFrameObject *) { return PyString_FromString("<a C>"); }
PyObject *body_str(PyFrameObject *) { return PyString_FromString("a C"); }
PyObject *body_len(PyFrameObject *) { return PyInt_FromLong(3); }
PyObject *body_bad_len(PyFrameObject *) { return PyInt_FromLong(-1); }

// __getitem__(self, i): i * 10 below 3, IndexError at 3.
PyObject *body_getitem(PyFrameObject *f) {
  long i = PyInt_AsLong(f->f_localsplus[1]);
  if (i == -1 && PyErr_Occurred()) return nullptr;
  if (i >= 3) {
    PyErr_SetString(PyExc_IndexError, "out of range");
    return nullptr;
  }
  return PyInt_FromLong(i * 10);
}

// __call__(self, a): (self, a)
PyObject *body_call(PyFrameObject *f) { return PyTuple_Pack(2, f->f_localsplus[0], f->f_localsplus[1]); }

// __eq__(self, other): True when other is 7.
PyObject *body_eq(PyFrameObject *f) {
  PyObject *other = f->f_localsplus[1];
  return PyBool_FromLong(PyInt_Check(other) && PyInt_AS_LONG(other) == 7);
}

// __init__(self, v): self.v = v
PyObject *body_init(PyFrameObject *f) {
  if (PyObject_SetAttrString(f->f_localsplus[0], "v", f->f_localsplus[1]) < 0) return nullptr;
  Py_RETURN_NONE;
}

// __getattr__(self, name): "missing " + name
PyObject *body_getattr(PyFrameObject *f) {
  return PyString_FromFormat("missing %s", PyString_AsString(f->f_localsplus[1]));
}

// __new__(cls, a): a itself, which is no instance of cls.
PyObject *body_new(PyFrameObject *f) {
  Py_INCREF(f->f_localsplus[1]);
  return f->f_localsplus[1];
}

// Makes a class from inside a frame, as a class statement in a module does.
PyObject *body_make_class(PyFrameObject *) { return make_class("Local", nullptr, {}); }

PyObject *body_none(PyFrameObject *) { Py_RETURN_NONE; }

class ClassTest : public TypeTest {
 protected:
  void SetUp() override {
    // The first function object made keeps a name it looks up for good.
    testsupport::ensure_interpreter();
    static bool warm = false;
    if (!warm) {
      Ref g(PyDict_New());
      Ref f(PyHost_NewNativeFunction("warm", 0, nullptr, 0, body_none, g.get()));
      ASSERT_TRUE(f) << take_exception();
      warm = true;
    }
    TypeTest::SetUp();
    globals_ = PyDict_New();
    ASSERT_NE(globals_, nullptr);
    Ref name(string("testmod"));
    ASSERT_EQ(PyDict_SetItemString(globals_, "__name__", name.get()), 0);
  }
  void TearDown() override {
    Py_CLEAR(globals_);
    TypeTest::TearDown();
  }

  PyObject *function(const char *name, int argcount, PyHost_NativeBody body) {
    return PyHost_NewNativeFunction(name, argcount, nullptr, 0, body, globals_);
  }

  PyObject *globals_ = nullptr;
};

/* ---- PyType_Ready ----------------------------------------------------- */

TEST_F(TypeTest, ReadyFillsInWhatAnExtensionTypeLeavesOut) {
  EXPECT_EQ(Py_TYPE(&ProbeType), &PyType_Type);
  EXPECT_EQ(ProbeType.tp_base, &PyBaseObject_Type);
  EXPECT_TRUE(PyType_HasFeature(&ProbeType, Py_TPFLAGS_READY));
  EXPECT_FALSE(PyType_HasFeature(&ProbeType, Py_TPFLAGS_READYING));
  // From object: attribute access, hash (no comparison of its own), str
  // through repr, and the allocator.
  EXPECT_EQ(ProbeType.tp_getattro, PyObject_GenericGetAttr);
  EXPECT_EQ(ProbeType.tp_setattro, PyObject_GenericSetAttr);
  EXPECT_EQ(ProbeType.tp_hash, PyBaseObject_Type.tp_hash);
  EXPECT_EQ(ProbeType.tp_str, PyBaseObject_Type.tp_str);
  EXPECT_EQ(ProbeType.tp_alloc, PyType_GenericAlloc);
  EXPECT_NE(ProbeType.tp_free, nullptr);
  EXPECT_EQ(repr(ProbeType.tp_mro), "(<type 'testmod.Probe'>, <type 'object'>)");
  EXPECT_EQ(repr(ProbeType.tp_bases), "(<type 'object'>,)");
  Ref p(new_probe());
  EXPECT_EQ(str(p.get()), "<probe>");
}

TEST_F(TypeTest, ReadyInheritsFromAStaticBase) {
  EXPECT_EQ(ProbeIntType.tp_basicsize, PyInt_Type.tp_basicsize);
  EXPECT_TRUE(PyType_HasFeature(&ProbeIntType, Py_TPFLAGS_INT_SUBCLASS));
  EXPECT_EQ(ProbeIntType.tp_as_number, PyInt_Type.tp_as_number);
  EXPECT_EQ(ProbeIntType.tp_repr, PyInt_Type.tp_repr);
  EXPECT_EQ(ProbeIntType.tp_dealloc, PyInt_Type.tp_dealloc);
  // Comparison of its own: int's hash does not come with it.
  EXPECT_EQ(ProbeIntType.tp_hash, nullptr);
  EXPECT_EQ(ProbeIntType.tp_compare, nullptr);
  EXPECT_EQ(ProbeIntType.tp_new, PyInt_Type.tp_new);
  EXPECT_TRUE(PyType_IsSubtype(&ProbeIntType, &PyInt_Type));
  EXPECT_FALSE(PyType_IsSubtype(&PyInt_Type, &ProbeIntType));
}

TEST_F(TypeTest, StaticTypeUnderObjectWithoutNewCannotBeCalled) {
  EXPECT_EQ(NoNewType.tp_new, nullptr);
  EXPECT_EQ(PyObject_CallObject((PyObject *)&NoNewType, nullptr), nullptr);
  PyErr_Clear();  // its message is compared with 2.7's (compare/extension_types.cpp)
}

TEST_F(TypeTest, NumberSlotsAreInheritedOneByOne) {
  // Probe's own (empty) number struct is kept and filled from object, which
  // has none: it stays empty.
  EXPECT_EQ(ProbeType.tp_as_number, &probe_as_number);
  EXPECT_EQ(probe_as_number.nb_add, nullptr);
  Ref sub(make_class("IntSub", Ref(PyTuple_Pack(1, (PyObject *)&PyInt_Type)).get(), {}));
  ASSERT_TRUE(sub) << take_exception();
  PyTypeObject *t = (PyTypeObject *)sub.get();
  EXPECT_NE(t->tp_as_number, PyInt_Type.tp_as_number);
  EXPECT_EQ(t->tp_as_number->nb_add, PyInt_Type.tp_as_number->nb_add);
  EXPECT_EQ(t->tp_as_number->nb_nonzero, PyInt_Type.tp_as_number->nb_nonzero);
  EXPECT_TRUE(PyType_HasFeature(t, Py_TPFLAGS_INT_SUBCLASS));
  Ref args(Py_BuildValue("(i)", 5));
  Ref five(PyObject_Call(sub.get(), args.get(), nullptr));
  ASSERT_TRUE(five) << take_exception();
  EXPECT_TRUE(PyInt_Check(five.get()));
  EXPECT_FALSE(PyInt_CheckExact(five.get()));
  EXPECT_EQ(PyInt_AsLong(five.get()), 5);
}

TEST_F(TypeTest, SubtypeTests) {
  struct Case {
    PyTypeObject *a;
    PyTypeObject *b;
    int expected;
  } cases[] = {
      {&PyBool_Type, &PyInt_Type, 1},        {&PyBool_Type, &PyBaseObject_Type, 1},
      {&PyInt_Type, &PyBool_Type, 0},        {&PyType_Type, &PyBaseObject_Type, 1},
      {&PyBaseObject_Type, &PyType_Type, 0}, {&PyString_Type, &PyBaseString_Type, 1},
      {&PyUnicode_Type, &PyString_Type, 0},  {(PyTypeObject *)PyExc_KeyError, (PyTypeObject *)PyExc_LookupError, 1},
      {&PyList_Type, &PyList_Type, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PyType_IsSubtype(c.a, c.b), c.expected) << c.a->tp_name << " < " << c.b->tp_name;
}

/* ---- Attributes and repr of types ------------------------------------- */

// The reprs and attributes of built-in types and type()'s argument errors
// are compared with the real interpreter's by tests/host/compare/types.cpp.
// The repr, name, module and doc of these extension types, their refusal of
// new attributes, and the binding of their method, class-method and
// static-method descriptors, members and get-set descriptors, are compared
// with the real interpreter's by tests/host/compare/extension_types.cpp
// (the same probe type); the class tests below build on it.

/* ---- Classes made by type() ------------------------------------------- */

TEST_F(ClassTest, ClassHasItsNameAndModule) {
  Ref module(string("mod"));
  Ref cls(make_class("Widget", nullptr, {{"__module__", module.get()}}));
  ASSERT_TRUE(cls) << take_exception();
  PyTypeObject *t = (PyTypeObject *)cls.get();
  EXPECT_STREQ(t->tp_name, "Widget");
  EXPECT_TRUE(PyType_HasFeature(t, Py_TPFLAGS_HEAPTYPE));
  EXPECT_TRUE(PyType_HasFeature(t, Py_TPFLAGS_BASETYPE));
  EXPECT_EQ(t->tp_base, &PyBaseObject_Type);
  EXPECT_EQ(attr_repr(cls.get(), "__name__"), "'Widget'");
  EXPECT_EQ(attr_repr(cls.get(), "__module__"), "'mod'");
  EXPECT_EQ(attr_repr(cls.get(), "__doc__"), "None");
  EXPECT_EQ(attr_repr(cls.get(), "__bases__"), "(<type 'object'>,)");
  Ref obj(PyObject_CallObject(cls.get(), nullptr));
  char expected[64];
  snprintf(expected, sizeof expected, "<mod.Widget object at %p>", (void *)obj.get());
  EXPECT_EQ(repr(obj.get()), expected);
  EXPECT_EQ(str(obj.get()), expected);
}

TEST_F(ClassTest, ModuleComesFromTheCallingFramesGlobals) {
  Ref maker(function("maker", 0, body_make_class));
  Ref cls(PyObject_CallObject(maker.get(), nullptr));
  ASSERT_TRUE(cls) << take_exception();
  EXPECT_EQ(attr_repr(cls.get(), "__module__"), "'testmod'");
  // Called from no frame at all there is no module to take.
  Ref orphan(make_class("Orphan", nullptr, {}));
  EXPECT_EQ(attr_repr(orphan.get(), "__module__"), "<AttributeError: __module__>");
}

TEST_F(ClassTest, InstancesHaveADictAndFindClassAttributesThroughTheMro) {
  Ref color(string("red"));
  Ref size(PyInt_FromLong(2));
  Ref base(make_class("Base", nullptr, {{"color", color.get()}, {"size", size.get()}}));
  Ref bases(PyTuple_Pack(1, base.get()));
  Ref small(PyInt_FromLong(1));
  Ref derived(make_class("Derived", bases.get(), {{"size", small.get()}}));
  ASSERT_TRUE(derived) << take_exception();
  EXPECT_EQ(repr(((PyTypeObject *)derived.get())->tp_mro), "(<class 'Derived'>, <class 'Base'>, <type 'object'>)");
  Ref obj(PyObject_CallObject(derived.get(), nullptr));
  ASSERT_TRUE(obj) << take_exception();
  EXPECT_EQ(attr_repr(obj.get(), "color"), "'red'");
  EXPECT_EQ(attr_repr(obj.get(), "size"), "1");
  // The instance dict is made on first store and wins over the class.
  EXPECT_EQ(attr_repr(obj.get(), "__dict__"), "{}");
  Ref blue(string("blue"));
  ASSERT_EQ(PyObject_SetAttrString(obj.get(), "color", blue.get()), 0);
  EXPECT_EQ(attr_repr(obj.get(), "color"), "'blue'");
  EXPECT_EQ(attr_repr(obj.get(), "__dict__"), "{'color': 'blue'}");
  EXPECT_EQ(attr_repr(obj.get(), "__class__"), "<class 'Derived'>");
  EXPECT_EQ(PyObject_SetAttrString(obj.get(), "color", nullptr), 0);
  EXPECT_EQ(attr_repr(obj.get(), "color"), "'red'");
  EXPECT_EQ(PyObject_SetAttrString(obj.get(), "color", nullptr), -1);
  EXPECT_EQ(take_exception(), "AttributeError: color");
  EXPECT_EQ(attr_repr(obj.get(), "nosuch"), "<AttributeError: 'Derived' object has no attribute 'nosuch'>");
  // Stores on the class are seen by its instances.
  ASSERT_EQ(PyObject_SetAttrString(base.get(), "shape", small.get()), 0);
  EXPECT_EQ(attr_repr(obj.get(), "shape"), "1");
}

TEST_F(ClassTest, FunctionInTheClassBindsThroughAnInstance) {
  Ref who(function("who", 1, body_self));
  Ref cls(make_class("C", nullptr, {{"who", who.get()}}));
  Ref obj(PyObject_CallObject(cls.get(), nullptr));
  Ref method(PyObject_GetAttrString(obj.get(), "who"));
  ASSERT_TRUE(method) << take_exception();
  EXPECT_TRUE(PyMethod_Check(method.get()));
  EXPECT_EQ(PyMethod_GET_SELF(method.get()), obj.get());
  Ref r(PyObject_CallObject(method.get(), nullptr));
  EXPECT_EQ(r.get(), obj.get());
  // Through the class the function gives an unbound method.
  Ref unbound(PyObject_GetAttrString(cls.get(), "who"));
  ASSERT_TRUE(unbound) << take_exception();
  EXPECT_TRUE(PyMethod_Check(unbound.get()));
  EXPECT_EQ(PyMethod_GET_SELF(unbound.get()), nullptr);
  // Stored in the instance dict, the function is a plain attribute.
  ASSERT_EQ(PyObject_SetAttrString(obj.get(), "who", who.get()), 0);
  Ref plain(PyObject_GetAttrString(obj.get(), "who"));
  EXPECT_EQ(plain.get(), who.get());
}

TEST_F(ClassTest, DataDescriptorsWinOverTheInstanceDictNonDataOnesLose) {
  // Probe's getset "half" is a data descriptor; the method "twice" is not.
  Ref bases(PyTuple_Pack(1, (PyObject *)&ProbeType));
  Ref cls(make_class("SubProbe", bases.get(), {}));
  ASSERT_TRUE(cls) << take_exception();
  PyTypeObject *t = (PyTypeObject *)cls.get();
  EXPECT_NE(t->tp_dictoffset, 0);
  EXPECT_EQ(t->tp_basicsize, (Py_ssize_t)(sizeof(Probe) + sizeof(PyObject *)));
  Ref obj(PyObject_CallObject(cls.get(), nullptr));
  ASSERT_TRUE(obj) << take_exception();
  Ref dict(PyObject_GetAttrString(obj.get(), "__dict__"));
  Ref shadow(string("shadow"));
  ASSERT_EQ(PyDict_SetItemString(dict.get(), "half", shadow.get()), 0);
  ASSERT_EQ(PyDict_SetItemString(dict.get(), "twice", shadow.get()), 0);
  EXPECT_EQ(attr_repr(obj.get(), "half"), "0.0");
  EXPECT_EQ(attr_repr(obj.get(), "twice"), "'shadow'");
  EXPECT_EQ(str(obj.get()), "<probe>");
}

TEST_F(ClassTest, InstancesHoldTheirClassAndReleaseEverything) {
  Ref cls(make_class("Held", nullptr, {}));
  Py_ssize_t before = Py_REFCNT(cls.get());
  PyObject *obj = PyObject_CallObject(cls.get(), nullptr);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(Py_REFCNT(cls.get()), before + 1);
  Ref value(string("v"));
  ASSERT_EQ(PyObject_SetAttrString(obj, "attr", value.get()), 0);
  Py_DECREF(obj);
  EXPECT_EQ(Py_REFCNT(cls.get()), before);
  // The leak check of the fixture shows that class, dict and MRO go too.
}

TEST_F(ClassTest, MultipleBasesFollowC3) {
  Ref a(make_class("A", nullptr, {}));
  Ref ab(PyTuple_Pack(1, a.get()));
  Ref b(make_class("B", ab.get(), {}));
  Ref c(make_class("C", ab.get(), {}));
  Ref bc(PyTuple_Pack(2, b.get(), c.get()));
  Ref d(make_class("D", bc.get(), {}));
  ASSERT_TRUE(d) << take_exception();
  EXPECT_EQ(repr(((PyTypeObject *)d.get())->tp_mro),
            "(<class 'D'>, <class 'B'>, <class 'C'>, <class 'A'>, <type 'object'>)");
  EXPECT_TRUE(PyType_IsSubtype((PyTypeObject *)d.get(), (PyTypeObject *)c.get()));
  Ref inconsistent(PyTuple_Pack(2, a.get(), b.get()));
  EXPECT_EQ(make_class("E", inconsistent.get(), {}), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: Cannot create a consistent method resolution\norder (MRO) for bases A, B");
  Ref twice(PyTuple_Pack(2, a.get(), a.get()));
  EXPECT_EQ(make_class("F", twice.get(), {}), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: duplicate base class A");
}

TEST_F(ClassTest, SpecialMethodsInTheClassDictFillTheSlots) {
  Ref repr_f(function("__repr__", 1, body_repr));
  Ref str_f(function("__str__", 1, body_str));
  Ref len_f(function("__len__", 1, body_len));
  Ref getitem_f(function("__getitem__", 2, body_getitem));
  Ref call_f(function("__call__", 2, body_call));
  Ref eq_f(function("__eq__", 2, body_eq));
  Ref cls(make_class("C", nullptr,
                     {{"__repr__", repr_f.get()},
                      {"__str__", str_f.get()},
                      {"__len__", len_f.get()},
                      {"__getitem__", getitem_f.get()},
                      {"__call__", call_f.get()},
                      {"__eq__", eq_f.get()}}));
  ASSERT_TRUE(cls) << take_exception();
  Ref obj(PyObject_CallObject(cls.get(), nullptr));
  EXPECT_EQ(repr(obj.get()), "<a C>");
  EXPECT_EQ(str(obj.get()), "a C");
  EXPECT_EQ(PyObject_Size(obj.get()), 3);
  EXPECT_EQ(PyObject_IsTrue(obj.get()), 1);
  Ref one(PyInt_FromLong(1));
  Ref item(PyObject_GetItem(obj.get(), one.get()));
  EXPECT_EQ(repr(item.get()), "10");
  Ref list(PySequence_List(obj.get()));  // iterates through __getitem__ up to IndexError
  EXPECT_EQ(repr(list.get()), "[0, 10, 20]");
  Ref called(PyObject_CallFunction(obj.get(), (char *)"i", 5));
  ASSERT_TRUE(called) << take_exception();
  EXPECT_EQ(PyTuple_GET_ITEM(called.get(), 0), obj.get());
  EXPECT_EQ(PyCallable_Check(obj.get()), 1);
  Ref seven(PyInt_FromLong(7));
  EXPECT_EQ(PyObject_RichCompareBool(obj.get(), seven.get(), Py_EQ), 1);
  EXPECT_EQ(PyObject_RichCompareBool(seven.get(), obj.get(), Py_EQ), 1);  // reflected
  EXPECT_EQ(PyObject_RichCompareBool(obj.get(), one.get(), Py_EQ), 0);
  // 2.7 keeps object's hash for a class that only defines __eq__.
  EXPECT_NE(PyObject_Hash(obj.get()), -1);
}

TEST_F(ClassTest, SpecialMethodErrors) {
  Ref len_f(function("__len__", 1, body_bad_len));
  Ref cls(make_class("C", nullptr, {{"__len__", len_f.get()}, {"__hash__", Py_None}}));
  Ref obj(PyObject_CallObject(cls.get(), nullptr));
  EXPECT_EQ(PyObject_Size(obj.get()), -1);
  EXPECT_EQ(take_exception(), "ValueError: __len__() should return >= 0");
  EXPECT_EQ(PyObject_Hash(obj.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: unhashable type: 'C'");
  EXPECT_EQ(PyObject_GetIter(obj.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: 'C' object is not iterable");
  EXPECT_EQ(PyObject_CallObject(obj.get(), nullptr), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: 'C' object is not callable");
}

TEST_F(ClassTest, InitAndGetattrHooks) {
  Ref init_f(function("__init__", 2, body_init));
  Ref getattr_f(function("__getattr__", 2, body_getattr));
  Ref cls(make_class("C", nullptr, {{"__init__", init_f.get()}, {"__getattr__", getattr_f.get()}}));
  Ref obj(PyObject_CallFunction(cls.get(), (char *)"i", 9));
  ASSERT_TRUE(obj) << take_exception();
  EXPECT_EQ(attr_repr(obj.get(), "v"), "9");
  EXPECT_EQ(attr_repr(obj.get(), "other"), "'missing other'");
  // A subclass keeps both hooks of its base.
  Ref bases(PyTuple_Pack(1, cls.get()));
  Ref sub(make_class("D", bases.get(), {}));
  Ref sub_obj(PyObject_CallFunction(sub.get(), (char *)"i", 8));
  ASSERT_TRUE(sub_obj) << take_exception();
  EXPECT_EQ(attr_repr(sub_obj.get(), "v"), "8");
  EXPECT_EQ(attr_repr(sub_obj.get(), "more"), "'missing more'");
  EXPECT_EQ(PyObject_CallObject(cls.get(), nullptr), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: __init__() takes exactly 2 arguments (1 given)");
  // Without __init__, object's refuses arguments.
  Ref plain(make_class("P", nullptr, {}));
  EXPECT_EQ(PyObject_CallFunction(plain.get(), (char *)"i", 1), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: object() takes no parameters");
}

TEST_F(ClassTest, NewInTheClassDictMakesTheObject) {
  Ref new_f(function("__new__", 2, body_new));
  Ref init_f(function("__init__", 2, body_init));
  Ref cls(make_class("C", nullptr, {{"__new__", new_f.get()}, {"__init__", init_f.get()}}));
  ASSERT_TRUE(cls) << take_exception();
  // Stored as a static method; what it returns is not an instance, so
  // __init__ is not called on it.
  PyObject *stored = PyDict_GetItemString(((PyTypeObject *)cls.get())->tp_dict, "__new__");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(Py_TYPE(stored), &PyStaticMethod_Type);
  Ref r(PyObject_CallFunction(cls.get(), (char *)"i", 5));
  ASSERT_TRUE(r) << take_exception();
  EXPECT_EQ(repr(r.get()), "5");
}

TEST_F(ClassTest, ExceptionSubclassesWork) {
  Ref error(PyErr_NewException((char *)"mod.error", nullptr, nullptr));
  ASSERT_TRUE(error) << take_exception();
  PyTypeObject *t = (PyTypeObject *)error.get();
  EXPECT_STREQ(t->tp_name, "error");
  EXPECT_TRUE(PyType_HasFeature(t, Py_TPFLAGS_BASE_EXC_SUBCLASS));
  EXPECT_TRUE(PyExceptionClass_Check(error.get()));
  EXPECT_EQ(repr(error.get()), "<class 'mod.error'>");
  EXPECT_EQ(attr_repr(error.get(), "__module__"), "'mod'");
  // An instance keeps the base's dict slot: no second one is added.
  EXPECT_EQ(t->tp_dictoffset, ((PyTypeObject *)PyExc_Exception)->tp_dictoffset);
  EXPECT_EQ(t->tp_basicsize, ((PyTypeObject *)PyExc_Exception)->tp_basicsize);
  PyErr_SetString(error.get(), "bad thing");
  EXPECT_EQ(take_exception(), "mod.error: bad thing");
  Ref inst(PyObject_CallFunction(error.get(), (char *)"s", "msg"));
  ASSERT_TRUE(inst) << take_exception();
  EXPECT_EQ(str(inst.get()), "msg");
  EXPECT_EQ(attr_repr(inst.get(), "args"), "('msg',)");
  Ref note(string("note"));
  EXPECT_EQ(PyObject_SetAttrString(inst.get(), "note", note.get()), 0);
  EXPECT_EQ(attr_repr(inst.get(), "note"), "'note'");
}

TEST_F(ClassTest, HeapTypeAttributesCanBeSet) {
  Ref cls(make_class("Old", nullptr, {}));
  Ref name(string("New"));
  ASSERT_EQ(PyObject_SetAttrString(cls.get(), "__name__", name.get()), 0);
  EXPECT_STREQ(((PyTypeObject *)cls.get())->tp_name, "New");
  Ref mod(string("elsewhere"));
  ASSERT_EQ(PyObject_SetAttrString(cls.get(), "__module__", mod.get()), 0);
  EXPECT_EQ(repr(cls.get()), "<class 'elsewhere.New'>");
  Ref one(PyInt_FromLong(1));
  EXPECT_EQ(PyObject_SetAttrString(cls.get(), "__name__", one.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: can only assign string to New.__name__, not 'int'");
  EXPECT_EQ(PyObject_SetAttrString((PyObject *)&PyInt_Type, "__name__", name.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: can't set attributes of built-in/extension type 'int'");
}

TEST_F(ClassTest, SuperFindsTheNextClassInTheMro) {
  Ref who(function("who", 1, body_self));
  Ref base(make_class("Base", nullptr, {{"who", who.get()}, {"tag", Ref(string("base")).get()}}));
  Ref bases(PyTuple_Pack(1, base.get()));
  Ref derived(make_class("Derived", bases.get(), {{"tag", Ref(string("derived")).get()}}));
  Ref obj(PyObject_CallObject(derived.get(), nullptr));
  Ref sup(PyObject_CallFunction((PyObject *)&PySuper_Type, (char *)"OO", derived.get(), obj.get()));
  ASSERT_TRUE(sup) << take_exception();
  EXPECT_EQ(attr_repr(sup.get(), "tag"), "'base'");
  Ref r(PyObject_CallMethod(sup.get(), (char *)"who", nullptr));
  EXPECT_EQ(r.get(), obj.get());
  Ref unbound(PyObject_CallFunction((PyObject *)&PySuper_Type, (char *)"OO", derived.get(), Py_None));
  EXPECT_EQ(repr(unbound.get()), "<super: <class 'Derived'>, NULL>");
  Ref one(PyInt_FromLong(1));
  EXPECT_EQ(PyObject_CallFunction((PyObject *)&PySuper_Type, (char *)"OO", derived.get(), one.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: super(type, obj): obj must be an instance or subtype of type");
}

TEST_F(ClassTest, FailedAllocationsRaiseMemoryError) {
  Ref dict(PyDict_New());
  Ref bases(PyTuple_New(0));
  Ref name(string("Fragile"));
  Ref args(PyTuple_Pack(3, name.get(), bases.get(), dict.get()));
  // Count the allocations of one successful call, then fail each in turn.
  Py_ssize_t start = PyHost_AllocationCount();
  {
    Ref ok(PyObject_Call((PyObject *)&PyType_Type, args.get(), nullptr));
    ASSERT_TRUE(ok) << take_exception();
  }
  Py_ssize_t count = PyHost_AllocationCount() - start;
  ASSERT_GT(count, 0);
  for (Py_ssize_t n = 1; n <= count; n++) {
    PyHost_FailAllocation(n);
    Ref r(PyObject_Call((PyObject *)&PyType_Type, args.get(), nullptr));
    PyHost_FailAllocation(0);
    if (!r) {
      EXPECT_EQ(take_exception(), "MemoryError") << "allocation " << n;
    }
  }
}

}  // namespace
