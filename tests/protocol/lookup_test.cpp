// get_module_global, get_builtin and get_attr.
#include "state/objects.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "protocol/helpers.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// Checks that a global name is sought in the module dictionary and then in the builtins module,
// and that attributes are fetched through the slots of the object's type. Unusual lookups are
// played by small static types with chosen slots and by objects on the stack. This type is
// declared ahead of its definition because the suite's setup readies it, once the interpreter is
// running.
extern PyTypeObject failing_lookup_type;

class LookupTest : public ModuleStateTest {
 protected:
  static void SetUpTestSuite() {
    testsupport::ensure_interpreter();
    // Only this type is readied. The other two static types below stay as they are written, with
    // their missing slots still null.
    PyType_Ready(&failing_lookup_type);
  }
};

TEST_F(LookupTest, AGlobalShadowsTheBuiltin) {
  Ref shadow(PyInt_FromLong(5));
  ASSERT_EQ(PyDict_SetItem(module_state().module_dict, names().dunder_import, shadow.get()), 0);
  Ref found(get_module_global(names().dunder_import));
  // Identity rather than equality proves that the dictionary's own entry was returned.
  EXPECT_EQ(found.get(), shadow.get());
}

TEST_F(LookupTest, ANameFoundOnlyAmongTheBuiltinsComesFromThere) {
  // The module dictionary must not hold this name here, or the lookup would stop before reaching
  // the builtins.
  Ref builtin(PyObject_GetAttrString(module_state().builtins_module, "__import__"));
  Ref found(get_module_global(names().dunder_import));
  EXPECT_EQ(found.get(), builtin.get());
}

TEST_F(LookupTest, ANameFoundNowhereIsANameError) {
  EXPECT_EQ(get_module_global(names().jpg_file), nullptr);
  EXPECT_EQ(take_exception(), "NameError: name 'jpg_file' is not defined");
}

// A builtins module whose lookup fails with an error other than AttributeError.
PyObject *failing_getattro(PyObject *, PyObject *name) {
  // KeyError is neither AttributeError nor NameError, so its text would stand out if it came
  // through.
  PyErr_SetObject(PyExc_KeyError, name);
  return nullptr;
}

PyTypeObject failing_lookup_type = [] {
  PyTypeObject type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "failing_lookup"};
  type.tp_basicsize = sizeof(PyObject);
  type.tp_getattro = failing_getattro;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  return type;
}();

TEST_F(LookupTest, TheNameErrorReplacesWhateverTheBuiltinsLookupRaised) {
  PyObject *builtins = module_state().builtins_module;
  // Lives on the stack with a count of one, so balanced reference changes during the lookup never
  // bring it to zero and never try to free it.
  PyObject fake = {1, &failing_lookup_type};
  module_state().builtins_module = &fake;
  PyObject *found = get_module_global(names().cv2);
  // Put back before anything is checked, so the stack object is out of the module state by the
  // time later code uses it.
  module_state().builtins_module = builtins;
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(take_exception(), "NameError: name 'cv2' is not defined");
}

// Objects whose type offers only tp_getattr, or no lookup slot at all.
PyObject *char_getattr(PyObject *, char *name) { return PyString_FromFormat("got %s", name); }

// The old-style slot takes a C string instead of a string object, so the helper has to pass the
// name's characters.
PyTypeObject char_lookup_type = [] {
  PyTypeObject type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "char_lookup"};
  type.tp_basicsize = sizeof(PyObject);
  type.tp_getattr = char_getattr;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  return type;
}();

PyTypeObject no_lookup_type = [] {
  PyTypeObject type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "no_lookup"};
  type.tp_basicsize = sizeof(PyObject);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  return type;
}();

TEST_F(LookupTest, AttributesComeFromTheTypesLookupSlot) {
  Ref found(get_attr(module_state().builtins_module, names().dunder_import));
  Ref expected(PyObject_GetAttr(module_state().builtins_module, names().dunder_import));
  EXPECT_EQ(found.get(), expected.get());

  // None's type does have a lookup slot; the AttributeError it raises must come through unchanged.
  EXPECT_EQ(get_attr(Py_None, names().shape), nullptr);
  EXPECT_EQ(take_exception(), "AttributeError: 'NoneType' object has no attribute 'shape'");

  // Static objects: the slots are all that matters here.
  PyObject with_char = {1, &char_lookup_type};
  // The name object 'shape' arrives as characters and comes back inside "got shape", proof that
  // this slot was the one used.
  Ref via_char(get_attr(&with_char, names().shape));
  EXPECT_EQ(repr(via_char.get()), "'got shape'");

  PyObject with_none = {1, &no_lookup_type};
  // PyType_Ready would inherit object's tp_getattro: keep the type unready
  // so that the generic fallback is what answers.
  EXPECT_EQ(get_attr(&with_none, names().shape), nullptr);
  EXPECT_EQ(take_exception(), "AttributeError: 'no_lookup' object has no attribute 'shape'");
}

}  // namespace
