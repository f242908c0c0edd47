// The type attribute cache never gives a stale answer: whatever changes a
// dict along the MRO (setattr on the class, a direct write to its dict, a
// change to a base, a deletion), or frees a type, the next lookup sees it.

#include <functional>
#include <string>
#include <vector>

#include "support/interpreter.h"

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// type(name, bases, {attr: value}).
PyObject *make_class(const char *name, PyObject *bases, const char *attr, PyObject *value) {
  Ref dict(PyDict_New());
  if (!dict || (attr != nullptr && PyDict_SetItemString(dict.get(), attr, value) < 0)) return nullptr;
  return PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"sOO", name, bases, dict.get());
}

// getattr(o, name) as text: its repr, or the exception.
std::string attr(PyObject *o, const char *name) {
  PyObject *v = PyObject_GetAttrString(o, name);
  if (v == nullptr) return "<" + take_exception() + ">";
  Ref owner(v);
  return repr(v);
}

class TypeCacheTest : public InterpreterTest {};

TEST_F(TypeCacheTest, EveryChangeAlongTheMroIsSeen) {
  Ref one(PyInt_FromLong(1)), two(PyInt_FromLong(2)), three(PyInt_FromLong(3));
  Ref no_bases(PyTuple_New(0));
  Ref base(make_class("Base", no_bases.get(), "size", one.get()));
  ASSERT_TRUE(base) << take_exception();
  Ref bases(PyTuple_Pack(1, base.get()));
  Ref derived(make_class("Derived", bases.get(), nullptr, nullptr));
  ASSERT_TRUE(derived) << take_exception();
  Ref instance(PyObject_CallObject(derived.get(), nullptr));
  ASSERT_TRUE(instance) << take_exception();
  PyObject *base_dict = ((PyTypeObject *)base.get())->tp_dict;
  PyObject *derived_dict = ((PyTypeObject *)derived.get())->tp_dict;

  struct Step {
    const char *what;
    std::function<int()> change;
    const char *seen;  // instance.size afterwards
  };
  const std::vector<Step> steps = {
      {"as made", [] { return 0; }, "1"},
      {"setattr on the base", [&] { return PyObject_SetAttrString(base.get(), "size", two.get()); }, "2"},
      {"a direct write to the base's dict", [&] { return PyDict_SetItemString(base_dict, "size", three.get()); }, "3"},
      {"the subclass shadows it", [&] { return PyDict_SetItemString(derived_dict, "size", one.get()); }, "1"},
      {"the shadow deleted", [&] { return PyDict_DelItemString(derived_dict, "size"); }, "3"},
      {"the base's dict cleared",
       [&] {
         PyObject *doc = PyDict_GetItemString(base_dict, "__doc__");
         Py_XINCREF(doc);
         PyDict_Clear(base_dict);
         int status = doc != nullptr ? PyDict_SetItemString(base_dict, "__doc__", doc) : 0;
         Py_XDECREF(doc);
         return status;
       },
       "<AttributeError: 'Derived' object has no attribute 'size'>"},
      {"set again by setattr on the subclass", [&] { return PyObject_SetAttrString(derived.get(), "size", two.get()); },
       "2"},
  };
  for (const Step &step : steps) {
    ASSERT_EQ(step.change(), 0) << step.what << ": " << take_exception();
    // Twice: the second answer comes from the cache.
    EXPECT_EQ(attr(instance.get(), "size"), step.seen) << step.what;
    EXPECT_EQ(attr(instance.get(), "size"), step.seen) << step.what;
  }
}

TEST_F(TypeCacheTest, AFreedTypeLeavesNothingBehind) {
  // Types made and freed in turn, each with its own value: whatever the
  // addresses they get, each answers with its own.
  Ref no_bases(PyTuple_New(0));
  for (long i = 0; i < 50; i++) {
    Ref value(PyInt_FromLong(1000 + i));
    Ref cls(make_class("Passing", no_bases.get(), "value", value.get()));
    ASSERT_TRUE(cls) << take_exception();
    Ref instance(PyObject_CallObject(cls.get(), nullptr));
    ASSERT_TRUE(instance) << take_exception();
    EXPECT_EQ(attr(instance.get(), "value"), std::to_string(1000 + i));
    EXPECT_EQ(attr(instance.get(), "missing"), "<AttributeError: 'Passing' object has no attribute 'missing'>");
  }
}

TEST_F(TypeCacheTest, NamesAreMatchedByTheirText) {
  // Names made and freed between lookups, never interned: a later name at a
  // freed one's address must not take its answer.
  Ref no_bases(PyTuple_New(0));
  Ref one(PyInt_FromLong(1));
  Ref cls(make_class("Named", no_bases.get(), "alpha", one.get()));
  ASSERT_TRUE(cls) << take_exception();
  Ref instance(PyObject_CallObject(cls.get(), nullptr));
  for (bool interned : {false, true})
    for (const char *name : {"alpha", "alphb", "alpha", "beta", "alpha", "alphb", "alphc", "alpha"}) {
      // Interned names other than alpha die here, and the next may take the
      // same address.
      Ref n(interned ? PyString_InternFromString(name) : PyString_FromString(name));
      PyObject *v = PyObject_GetAttr(instance.get(), n.get());
      EXPECT_EQ(v != nullptr, std::string(name) == "alpha") << name << (interned ? " interned" : "");
      Py_XDECREF(v);
      PyErr_Clear();
    }
}

TEST_F(TypeCacheTest, AFreedInternedNameLeavesNothingBehind) {
  // The class holds its attribute under a string of its own, so the interned
  // names looked up are freed after each lookup, and a name of another text
  // and the same size is likely to be given the freed one's address. The
  // low twelve bits of the two names' hashes agree, so that both take one
  // entry of the cache.
  Ref no_bases(PyTuple_New(0));
  Ref dict(PyDict_New());
  Ref key(PyString_FromString("alpha"));
  Ref one(PyInt_FromLong(1));
  ASSERT_EQ(PyDict_SetItem(dict.get(), key.get(), one.get()), 0);
  Ref cls(PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"sOO", "Held", no_bases.get(), dict.get()));
  ASSERT_TRUE(cls) << take_exception();
  Ref instance(PyObject_CallObject(cls.get(), nullptr));
  for (int round = 0; round < 20; round++)
    for (const char *name : {"alpha", "aabcq"}) {
      Ref n(PyString_InternFromString(name));
      PyObject *v = PyObject_GetAttr(instance.get(), n.get());
      EXPECT_EQ(v != nullptr, std::string(name) == "alpha") << name << ", round " << round;
      Py_XDECREF(v);
      PyErr_Clear();
    }
}

}  // namespace
