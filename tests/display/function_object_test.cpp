// The function-object type of _show_img: its properties, its calls through
// the method definition, and its binding through classes and instances.
#include "display/function_object.h"
#include "protocol/helpers.h"

#include "display/prepared_objects.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "support/module_fixture.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// Returns (self, args, kwargs or None) so that a test sees what arrived.
PyObject *echo_wrapper(PyObject *self, PyObject *args, PyObject *kwargs) {
  // The O format takes a new reference to each object and fails on a null pointer, so a null self
  // or kwargs is swapped for None before the tuple is built. A test therefore cannot tell a null
  // kwargs from a None one by this result.
  return Py_BuildValue("(OOO)", self != nullptr ? self : Py_None, args, kwargs != nullptr ? kwargs : Py_None);
}

// A PyMethodDef holds a two-argument PyCFunction, while the wrapper takes three. The cast goes
// through void (*)(void) to keep compilers from warning about mismatched function types, and the
// flag pair tells the caller to cast back and pass kwargs. Without METH_KEYWORDS the third
// argument would never be supplied.
PyMethodDef echo_method = {"_show_img", (PyCFunction)(void (*)(void))echo_wrapper, METH_VARARGS | METH_KEYWORDS,
                           nullptr};

// Builds function objects around echo_method from the shared names, dictionary and prepared
// objects, which the base fixture must have set up before make_function runs.
class FunctionObjectTest : public ModuleStateTest {
 protected:
  // Returns a new reference, or null with the exception set, so each test puts the result in a Ref
  // and asserts it before reading fields.
  PyObject *make_function() {
    PyObject *function = create_function_object(&echo_method, names()._show_img, names().tonesplit,
                                                module_state().module_dict, prepared().show_img_code);
    // The defaults are not a parameter of the constructor and are attached in a second step,
    // skipped when there is no object to attach them to.
    if (function != nullptr) set_function_defaults(function, prepared().show_img_defaults);
    return function;
  }
};

// Takes over the result and turns either ending of a call into text, so that two calls can be
// compared with one string comparison. Taking the exception also leaves no pending error for the
// next call.
std::string outcome(PyObject *result) {
  Ref owned(result);
  return owned ? repr(owned.get()) : take_exception();
}

// A failed read gives the exception in angle brackets instead of a repr, so it shows up in the
// comparison's message and leaves no error pending.
std::string attribute(PyObject *object, const char *name) {
  Ref value(PyObject_GetAttrString(object, name));
  if (!value) return "<" + take_exception() + ">";
  return repr(value.get());
}

TEST_F(FunctionObjectTest, ExposesThePropertiesOfTheDataModel) {
  Ref function(make_function());
  ASSERT_TRUE(function);
  struct Case {
    const char *name;
    const char *repr;
  };
  // Both spellings of an attribute, such as __name__ and func_name, must give the same value.
  // These are compared by repr; the next table checks which object is behind them.
  for (const Case &c : {Case{"__name__", "'_show_img'"}, Case{"func_name", "'_show_img'"},
                        Case{"__qualname__", "'_show_img'"}, Case{"__module__", "'tonesplit'"}, Case{"__doc__", "None"},
                        Case{"func_doc", "None"}, Case{"__defaults__", "(None,)"}, Case{"func_defaults", "(None,)"},
                        Case{"__closure__", "None"}, Case{"func_closure", "None"}, Case{"__dict__", "{}"}})
    EXPECT_EQ(attribute(function.get(), c.name), c.repr) << c.name;

  struct Identity {
    const char *name;
    PyObject *expected;
  };
  // Pointer comparison tells the shared object from an equal copy, which the repr comparison above
  // would accept.
  for (const Identity &c :
       {Identity{"__qualname__", names()._show_img}, Identity{"__module__", names().tonesplit},
        Identity{"__globals__", module_state().module_dict}, Identity{"func_globals", module_state().module_dict},
        Identity{"__code__", prepared().show_img_code}, Identity{"func_code", prepared().show_img_code},
        Identity{"__defaults__", prepared().show_img_defaults}}) {
    Ref value(PyObject_GetAttrString(function.get(), c.name));
    EXPECT_EQ(value.get(), c.expected) << c.name;
  }
  // rfind with position 0 can match at the very start and nowhere else, so this is a prefix test.
  // The address after 0x differs from run to run and is left out.
  EXPECT_EQ(repr(function.get()).rfind("<function _show_img at 0x", 0), 0u) << repr(function.get());
}

// The PyCFunction_GET macros read structure fields without checking the type, so the object has to
// start with the same layout as a builtin function. Moving or inserting a field in that head would
// make these reads return something else.
TEST_F(FunctionObjectTest, HasTheHeadOfABuiltinFunction) {
  Ref function(make_function());
  ASSERT_TRUE(function);
  EXPECT_EQ(PyCFunction_GET_FUNCTION(function.get()), echo_method.ml_meth);
  EXPECT_EQ(PyCFunction_GET_FLAGS(function.get()), METH_VARARGS | METH_KEYWORDS);
  EXPECT_EQ(PyCFunction_GET_SELF(function.get()), nullptr);
  EXPECT_TRUE(PyObject_TypeCheck(function.get(), builtin_head_type));
}

TEST_F(FunctionObjectTest, PassesPositionalAndKeywordArgumentsToTheWrapperUnchanged) {
  Ref function(make_function());
  Ref args(Py_BuildValue("(ii)", 1, 2));
  Ref kwargs(Py_BuildValue("{s:i}", "msg", 3));
  // The wrapper's answer is (self, args, kwargs), so items 1 and 2 are what it received. Comparing
  // pointers shows that neither the tuple nor the dictionary was copied on the way.
  Ref both(PyObject_Call(function.get(), args.get(), kwargs.get()));
  ASSERT_TRUE(both) << take_exception();
  EXPECT_EQ(PyTuple_GET_ITEM(both.get(), 1), args.get());
  EXPECT_EQ(PyTuple_GET_ITEM(both.get(), 2), kwargs.get());
  Ref positional(PyObject_Call(function.get(), args.get(), nullptr));
  EXPECT_EQ(repr(positional.get()), "(None, (1, 2), None)");
}

// Builtin-style entries other than the keyword wrapper are called as the
// interpreter calls a builtin function of the same definition: the same
// results and the same argument errors.
PyObject *no_args_entry(PyObject *, PyObject *arg) { return PyString_FromString(arg == nullptr ? "no arg" : "arg?"); }
// Returns what it was given, which shows the convention: for the call (5) a METH_O entry sees 5
// and a METH_VARARGS entry sees (5,). The argument is borrowed and the caller expects a new
// reference, hence the increment.
PyObject *given_entry(PyObject *, PyObject *arg) {
  Py_INCREF(arg);
  return arg;
}
PyMethodDef no_args_method = {"f", no_args_entry, METH_NOARGS, nullptr};
PyMethodDef one_arg_method = {"g", given_entry, METH_O, nullptr};
PyMethodDef varargs_method = {"h", given_entry, METH_VARARGS, nullptr};
PyMethodDef keywords_only_flag_method = {"k", given_entry, METH_KEYWORDS, nullptr};  // no convention

TEST_F(FunctionObjectTest, OtherCallingConventionsAreCalledAsTheInterpretersBuiltins) {
  Ref no_args(PyTuple_New(0)), one(Py_BuildValue("(i)", 5)), two(Py_BuildValue("(ii)", 1, 2));
  Ref no_keywords(PyDict_New()), keyword(Py_BuildValue("{s:i}", "x", 1));
  // Three definitions, three argument tuples and three keyword forms make 27 comparisons. An empty
  // keyword dictionary is tried apart from null and from a filled one, because a builtin refuses
  // keywords by the dictionary's size, not by its presence.
  for (PyMethodDef *def : {&no_args_method, &one_arg_method, &varargs_method}) {
    Ref ours(create_function_object(def, nullptr, nullptr, nullptr, nullptr));
    Ref builtin(PyCFunction_NewEx(def, nullptr, nullptr));
    for (PyObject *args : {no_args.get(), one.get(), two.get()})
      for (PyObject *kwargs : {static_cast<PyObject *>(nullptr), no_keywords.get(), keyword.get()}) {
        // The interpreter's own builtin supplies the expected text, so no result or error message
        // is written out here.
        std::string expected = outcome(PyObject_Call(builtin.get(), args, kwargs));
        EXPECT_EQ(outcome(PyObject_Call(ours.get(), args, kwargs)), expected)
            << def->ml_name << repr(args) << " with " << (kwargs != nullptr ? repr(kwargs) : "no keywords");
      }
  }
  // A definition of no calling convention is refused, as a builtin refuses it.
  Ref ours(create_function_object(&keywords_only_flag_method, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(PyObject_Call(ours.get(), one.get(), nullptr), nullptr);
  // Only the class at the start and the phrase inside the message are checked, since the
  // interpreter may put a source position between them.
  std::string refusal = take_exception();
  EXPECT_EQ(refusal.rfind("SystemError: ", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("bad argument to internal function"), std::string::npos) << refusal;
}

// Attributes made at first use: a failed allocation raises MemoryError and
// the next read makes them.
PyMethodDef long_named_method = {"named_at_first_use", no_args_entry, METH_NOARGS, nullptr};

TEST_F(FunctionObjectTest, AttributesMadeAtFirstUseRaiseMemoryErrorWhenTheyCannotBeMade) {
  for (const char *attribute : {"__name__", "__dict__"}) {
    // A fresh object for each attribute, with no name object passed in, so that the read under
    // test has to make the value.
    Ref function(create_function_object(&long_named_method, nullptr, nullptr, nullptr, nullptr));
    // The attribute's name is made before allocations start to fail. PyObject_GetAttrString could
    // allocate a string for it, and that failure would be mistaken for the attribute's own.
    Ref name(PyString_InternFromString(attribute));
    PyHost_FailAllocation(1);
    PyObject *value = PyObject_GetAttr(function.get(), name.get());
    // Read before the next line switches the failure off. It proves that the read did allocate;
    // otherwise the MemoryError checks below would test nothing.
    bool failed = PyHost_AllocationFailed();
    PyHost_FailAllocation(0);
    ASSERT_TRUE(failed) << attribute << " is made without an allocation";
    EXPECT_EQ(value, nullptr) << attribute;
    EXPECT_EQ(take_exception(), "MemoryError") << attribute;
    // The same object is read again, so a half-made attribute left behind by the failed read would
    // show here.
    Ref made(PyObject_GetAttr(function.get(), name.get()));
    EXPECT_NE(made.get(), nullptr) << attribute << ": " << take_exception();
  }
}

// What attribute lookup through an instance or a class calls. (A class made
// by type() would outlive the test: the host has no cycle collector.)
TEST_F(FunctionObjectTest, BindsThroughAnInstanceAndAClassAsAFunctionDoes) {
  Ref function(make_function());
  // The slot is called directly with an instance and its class, as attribute lookup would do, so
  // no class has to be created.
  descrgetfunc bind = Py_TYPE(function.get())->tp_descr_get;
  ASSERT_NE(bind, nullptr);
  Ref instance(PyInt_FromLong(640));
  PyObject *cls = (PyObject *)&PyInt_Type;

  Ref bound(bind(function.get(), instance.get(), cls));
  ASSERT_TRUE(bound) << take_exception();
  ASSERT_TRUE(PyMethod_Check(bound.get()));
  EXPECT_EQ(PyMethod_GET_FUNCTION(bound.get()), function.get());
  EXPECT_EQ(PyMethod_GET_SELF(bound.get()), instance.get());
  EXPECT_EQ(PyMethod_GET_CLASS(bound.get()), cls);
  // The instance arrives as the first positional argument: im_inp.
  Ref args(Py_BuildValue("(s)", "hello"));
  // The method puts its instance before the call's own arguments: 640 and ('hello',) reach the
  // wrapper as (640, 'hello').
  Ref result(PyObject_Call(bound.get(), args.get(), nullptr));
  ASSERT_TRUE(result) << take_exception();
  EXPECT_EQ(repr(PyTuple_GET_ITEM(result.get(), 1)), "(640, 'hello')");

  // Null and None both mean access through the class, and both give an unbound method: no self,
  // but the class is kept.
  for (PyObject *no_instance : {(PyObject *)nullptr, Py_None}) {
    Ref unbound(bind(function.get(), no_instance, cls));
    ASSERT_TRUE(unbound) << take_exception();
    ASSERT_TRUE(PyMethod_Check(unbound.get()));
    EXPECT_EQ(PyMethod_GET_SELF(unbound.get()), nullptr);
    EXPECT_EQ(PyMethod_GET_CLASS(unbound.get()), cls);
  }
}

}  // namespace
