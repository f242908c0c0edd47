// Callables: builtin functions and their calling conventions, interpreter
// functions, methods bound through new-style and old-style classes,
// classmethod/staticmethod, and the generic call entry points.
#include "support/interpreter.h"

#include <string>
#include <vector>

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

namespace {

// The repr of a call's result, or its exception as a traceback's last line.
std::string outcome(PyObject *result) {
  // outcome takes over the caller's reference to the result and releases it after reading its
  // text, so a call can be passed straight in without a Ref. The caller must not use the object
  // afterwards.
  if (result == nullptr) return take_exception();
  std::string text = repr(result);
  Py_DECREF(result);
  return text;
}

// compare clamps the range to the length of text, so a text shorter than the prefix compares
// unequal instead of reading past its end. The tests use this for reprs that end in an object
// address, which changes from run to run.
bool starts_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

/* ---- builtin functions ------------------------------------------------ */

PyObject *varargs_fn(PyObject *, PyObject *args) {
  // The argument tuple is borrowed from the caller, while the return value must be a new
  // reference, hence the increment. Handing the tuple back lets a test see exactly which arguments
  // the call layer built.
  Py_INCREF(args);
  return args;
}

PyObject *keywords_fn(PyObject *, PyObject *args, PyObject *kw) {
  // The "O" units take their own references, so nothing needs an increment here. A null kw becomes
  // None in the result, which keeps "no dictionary" apart from "an empty dictionary": a call
  // without keywords shows up as ((), None).
  return Py_BuildValue("(OO)", args, kw != nullptr ? kw : Py_None);
}

// Reports whether the second parameter arrived as a null pointer, which is what the METH_NOARGS
// rows of the convention table expect.
PyObject *noargs_fn(PyObject *, PyObject *unused) { return PyString_FromString(unused == nullptr ? "null" : "set"); }

// With METH_O the single argument comes in directly instead of inside a tuple, so the result for
// an argument of 1 is 1 and not (1,).
PyObject *one_fn(PyObject *, PyObject *arg) {
  Py_INCREF(arg);
  return arg;
}

// A function created without a self gets a null pointer here. It is turned into None because
// returning null would signal an exception.
PyObject *self_fn(PyObject *self, PyObject *) {
  PyObject *result = self != nullptr ? self : Py_None;
  Py_INCREF(result);
  return result;
}

// Deliberately breaks the calling contract by returning null with no exception set, so that the
// check in PyObject_Call has something to catch.
PyObject *null_without_error_fn(PyObject *, PyObject *) { return nullptr; }

// Calls itself through PyObject_Call until the recursion guard stops it.
PyObject *recurse_fn(PyObject *self, PyObject *) {
  // This relies on self being the function object itself, which RecursionGuardStopsRunawayCalls
  // arranges by writing m_self. When the guard fails the innermost call, its null result passes
  // unchanged through each outer level, and Ref releases the tuple of that level on the way.
  Ref args(PyTuple_New(0));
  return PyObject_Call(self, args.get(), nullptr);
}

// The flags decide how each C function is called, so they must agree with its real signature:
// keywords_fn takes three parameters and therefore needs METH_KEYWORDS and a cast to fit the
// table's two-parameter pointer type. The entry with a null name ends the table, and both method()
// and Py_FindMethod depend on it. Builtin function objects keep a pointer to their entry, so the
// table needs static storage.
PyMethodDef test_methods[] = {
    {"varargs", varargs_fn, METH_VARARGS, "takes a tuple"},
    {"keywords", (PyCFunction)(void (*)(void))keywords_fn, METH_VARARGS | METH_KEYWORDS, nullptr},
    {"noargs", noargs_fn, METH_NOARGS, nullptr},
    {"one", one_fn, METH_O, nullptr},
    {"self", self_fn, METH_NOARGS, nullptr},
    {"null", null_without_error_fn, METH_NOARGS, nullptr},
    {"recurse", recurse_fn, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Returns a pointer into test_methods, not a copy, so the entry outlives any function object made
// from it. An unknown name gives nullptr, so callers have to use names that are in the table.
PyMethodDef *method(const std::string &name) {
  for (PyMethodDef *ml = test_methods; ml->ml_name != nullptr; ml++)
    if (name == ml->ml_name) return ml;
  return nullptr;
}

// Arguments 1..n as a tuple.
PyObject *int_args(int n) {
  // PyTuple_SET_ITEM steals the reference of each new integer, so there is nothing to release
  // here. For n = 2 the result is (1, 2), and for n = 0 the loop does not run and the result is
  // the empty tuple.
  PyObject *args = PyTuple_New(n);
  for (int i = 0; i < n; i++) PyTuple_SET_ITEM(args, i, PyInt_FromLong(i + 1));
  return args;
}

// One row of the calling convention table. The expected text is what outcome() yields, so a row
// can describe either a returned value or an error message in the same field.
struct ConventionCase {
  const char *function;
  int nargs;
  const char *keywords;  // nullptr: no dict; "": an empty dict; else {keywords: 1}
  const char *expected;
};

// googletest finds this overload by argument-dependent lookup, which is why it sits in the same
// namespace as ConventionCase. Without it, a failing case would be shown as the raw bytes of the
// struct.
void PrintTo(const ConventionCase &c, std::ostream *os) {
  *os << c.function << " with " << c.nargs << " argument(s)"
      << (c.keywords == nullptr ? ""
          : *c.keywords         ? " and a keyword"
                                : " and an empty keyword dict");
}

class BuiltinConventionTest : public InterpreterTest, public ::testing::WithParamInterface<ConventionCase> {};

// Each row becomes a call with positional arguments 1..nargs and one of three keyword states. For
// {"keywords", 1, "k"} the arguments are (1,) and the dictionary is {'k': 1}, so keywords_fn
// returns ((1,), {'k': 1}).
TEST_P(BuiltinConventionTest, CallsWithTheConventionOfItsFlags) {
  const ConventionCase &c = GetParam();
  Ref func(PyCFunction_NewEx(method(c.function), nullptr, nullptr));
  ASSERT_TRUE(func);
  Ref args(int_args(c.nargs));
  // A null pointer and an empty dictionary are separate inputs to PyObject_Call, and both have to
  // be accepted by functions that take no keywords. The pointer test therefore comes before the
  // test for an empty string.
  Ref kw(c.keywords != nullptr ? PyDict_New() : nullptr);
  if (c.keywords != nullptr && *c.keywords) {
    Ref one(PyInt_FromLong(1));
    PyDict_SetItemString(kw.get(), c.keywords, one.get());
  }
  EXPECT_EQ(outcome(PyObject_Call(func.get(), args.get(), kw.get())), c.expected);
}

// Rows with "" pass an empty dictionary and expect the same result as no dictionary, while "k"
// makes each function without METH_KEYWORDS fail. The counts on either side of the allowed number
// are covered as well: "one" is called with 0, 1 and 2 arguments.
INSTANTIATE_TEST_SUITE_P(
    Conventions, BuiltinConventionTest,
    ::testing::Values(ConventionCase{"varargs", 0, nullptr, "()"}, ConventionCase{"varargs", 2, nullptr, "(1, 2)"},
                      ConventionCase{"varargs", 1, "", "(1,)"},
                      ConventionCase{"varargs", 1, "k", "TypeError: varargs() takes no keyword arguments"},
                      ConventionCase{"keywords", 1, "k", "((1,), {'k': 1})"},
                      ConventionCase{"keywords", 0, nullptr, "((), None)"},
                      ConventionCase{"noargs", 0, nullptr, "'null'"}, ConventionCase{"noargs", 0, "", "'null'"},
                      ConventionCase{"noargs", 1, nullptr, "TypeError: noargs() takes no arguments (1 given)"},
                      ConventionCase{"noargs", 0, "k", "TypeError: noargs() takes no keyword arguments"},
                      ConventionCase{"one", 1, nullptr, "1"},
                      ConventionCase{"one", 0, nullptr, "TypeError: one() takes exactly one argument (0 given)"},
                      ConventionCase{"one", 2, nullptr, "TypeError: one() takes exactly one argument (2 given)"},
                      ConventionCase{"one", 1, "k", "TypeError: one() takes no keyword arguments"}));

using BuiltinFunctionTest = InterpreterTest;

// The function object holds its own references to self and module. Each count is therefore 2: one
// for the local Ref and one for the function. The module argument can be any object, and a string
// is enough here.
TEST_F(BuiltinFunctionTest, PassesItsBoundSelfAndKeepsItAndTheModule) {
  Ref self(PyList_New(0));
  Ref module(PyString_FromString("testmod"));
  Ref func(PyCFunction_NewEx(method("self"), self.get(), module.get()));
  ASSERT_TRUE(func);
  EXPECT_EQ(Py_REFCNT(self.get()), 2);
  EXPECT_EQ(Py_REFCNT(module.get()), 2);
  EXPECT_EQ(PyCFunction_GetSelf(func.get()), self.get());
  EXPECT_EQ(PyCFunction_GetFunction(func.get()), (PyCFunction)self_fn);
  EXPECT_EQ(PyCFunction_GetFlags(func.get()), METH_NOARGS);
  // A null argument pointer means an empty argument list for PyObject_CallObject. Comparing
  // pointers rather than reprs shows that the very same list reached self_fn.
  Ref result(PyObject_CallObject(func.get(), nullptr));
  EXPECT_EQ(result.get(), self.get());
}

// Null pointers at the C level must not leak out as missing attributes: a null self, a null
// documentation string and a null module all read as None. The second function, made from "one",
// covers the last two.
TEST_F(BuiltinFunctionTest, HasNameDocSelfAndModuleAttributes) {
  Ref module(PyString_FromString("testmod"));
  Ref func(PyCFunction_NewEx(method("varargs"), nullptr, module.get()));
  Ref name(PyObject_GetAttrString(func.get(), "__name__"));
  EXPECT_EQ(repr(name.get()), "'varargs'");
  Ref doc(PyObject_GetAttrString(func.get(), "__doc__"));
  EXPECT_EQ(repr(doc.get()), "'takes a tuple'");
  Ref self(PyObject_GetAttrString(func.get(), "__self__"));
  EXPECT_EQ(self.get(), Py_None);
  Ref mod(PyObject_GetAttrString(func.get(), "__module__"));
  EXPECT_EQ(mod.get(), module.get());

  Ref nodoc(PyCFunction_NewEx(method("one"), nullptr, nullptr));
  Ref none_doc(PyObject_GetAttrString(nodoc.get(), "__doc__"));
  EXPECT_EQ(none_doc.get(), Py_None);
  Ref none_module(PyObject_GetAttrString(nodoc.get(), "__module__"));
  EXPECT_EQ(none_module.get(), Py_None);
}

// The same table entry gives two forms of repr, chosen by whether the function has a self. The
// bound form contains the address of the list, so just its fixed beginning is compared.
TEST_F(BuiltinFunctionTest, ReprNamesTheFunctionOrTheMethodAndItsSelf) {
  Ref func(PyCFunction_NewEx(method("one"), nullptr, nullptr));
  EXPECT_EQ(repr(func.get()), "<built-in function one>");
  Ref self(PyList_New(0));
  Ref bound(PyCFunction_NewEx(method("one"), self.get(), nullptr));
  EXPECT_TRUE(starts_with(repr(bound.get()), "<built-in method one of list object at 0x")) << repr(bound.get());
}

// Py_FindMethod creates a builtin function bound to the given object when the name is in the
// table. The special name __methods__ returns the names instead, in sorted order and not in table
// order: varargs is first in the table but last in the list.
TEST_F(BuiltinFunctionTest, FindMethodBindsByNameAndListsTheTable) {
  Ref self(PyList_New(0));
  Ref found(Py_FindMethod(test_methods, self.get(), "self"));
  ASSERT_TRUE(found);
  EXPECT_EQ(PyCFunction_GET_SELF(found.get()), self.get());
  EXPECT_EQ(outcome(Py_FindMethod(test_methods, self.get(), "nope")), "AttributeError: nope");
  EXPECT_EQ(outcome(Py_FindMethod(test_methods, self.get(), "__methods__")),
            "['keywords', 'noargs', 'null', 'one', 'recurse', 'self', 'varargs']");
}

using CallTest = InterpreterTest;

TEST_F(CallTest, NonCallableObjectIsATypeError) {
  Ref five(PyInt_FromLong(5));
  Ref args(PyTuple_New(0));
  EXPECT_EQ(outcome(PyObject_Call(five.get(), args.get(), nullptr)), "TypeError: 'int' object is not callable");
}

// Null must come with an exception set. PyObject_Call turns a breach of that rule into a
// SystemError, because otherwise the caller would see a failure with no error to report.
TEST_F(CallTest, NullResultWithoutExceptionBecomesSystemError) {
  Ref func(PyCFunction_NewEx(method("null"), nullptr, nullptr));
  Ref args(PyTuple_New(0));
  EXPECT_EQ(outcome(PyObject_Call(func.get(), args.get(), nullptr)),
            "SystemError: NULL result without error in PyObject_Call");
}

// m_self is written directly, without taking a reference. It must be reset to null before the Ref
// drops the function, because deallocation would otherwise release a reference that was not
// counted. Assigning null is enough, with no decrement to go with it.
TEST_F(CallTest, RecursionGuardStopsRunawayCalls) {
  Ref func(PyCFunction_NewEx(method("recurse"), nullptr, nullptr));
  ASSERT_TRUE(func);
  // The function is its own self, a cycle: break it by hand afterwards.
  ((PyCFunctionObject *)func.get())->m_self = func.get();
  Ref args(PyTuple_New(0));
  EXPECT_EQ(outcome(PyObject_Call(func.get(), args.get(), nullptr)),
            "RuntimeError: maximum recursion depth exceeded while calling a Python object");
  // Each level that was entered must also be left while the error unwinds. A level that skipped
  // this would leave the depth above 0 and bring later calls closer to the limit.
  EXPECT_EQ(PyThreadState_GET()->recursion_depth, 0);
  ((PyCFunctionObject *)func.get())->m_self = nullptr;
}

// varargs_fn returns its argument tuple, so every expected text here is exactly the argument list
// built from the format.
TEST_F(CallTest, CallFunctionBuildsArgumentsFromTheFormat) {
  Ref func(PyCFunction_NewEx(method("varargs"), nullptr, nullptr));
  PyObject *f = func.get();
  // A null format and an empty one both mean a call without arguments.
  EXPECT_EQ(outcome(PyObject_CallFunction(f, nullptr)), "()");
  EXPECT_EQ(outcome(PyObject_CallFunction(f, (char *)"")), "()");
  // A single value that is not a tuple is the only argument; a tuple is
  // the argument list itself.
  EXPECT_EQ(outcome(PyObject_CallFunction(f, (char *)"i", 5)), "(5,)");
  // The parentheses make the format build one tuple, which becomes the argument list as it is: the
  // function sees 1 and 2, not a single tuple argument. Two units without parentheses, as in the
  // next call, give a tuple too.
  EXPECT_EQ(outcome(PyObject_CallFunction(f, (char *)"(ii)", 1, 2)), "(1, 2)");
  EXPECT_EQ(outcome(PyObject_CallFunction(f, (char *)"is", 1, "a")), "(1, 'a')");
  // The "n" unit reads a Py_ssize_t from the variable arguments. The cast is needed because a
  // plain 7 would be passed as an int, which can be narrower.
  EXPECT_EQ(outcome(_PyObject_CallFunction_SizeT(f, (char *)"n", (Py_ssize_t)7)), "(7,)");
  Ref a(PyInt_FromLong(1));
  Ref b(PyString_FromString("b"));
  // The ObjArgs form takes object pointers up to a terminating nullptr, which must not be left out
  // since the function has no other way to find the end. With nullptr in first place the argument
  // list is empty.
  EXPECT_EQ(outcome(PyObject_CallFunctionObjArgs(f, a.get(), b.get(), nullptr)), "(1, 'b')");
  EXPECT_EQ(outcome(PyObject_CallFunctionObjArgs(f, nullptr)), "()");
}

// Three entry points append to the same list: a plain format, the size variant and the form that
// takes objects. The results are just None, so the effect is checked through the final contents,
// [3, 4, 5].
TEST_F(CallTest, CallMethodLooksTheAttributeUpAndCallsIt) {
  Ref list(PyList_New(0));
  EXPECT_EQ(outcome(PyObject_CallMethod(list.get(), (char *)"append", (char *)"i", 3)), "None");
  EXPECT_EQ(outcome(_PyObject_CallMethod_SizeT(list.get(), (char *)"append", (char *)"n", (Py_ssize_t)4)), "None");
  Ref name(PyString_FromString("append"));
  Ref five(PyInt_FromLong(5));
  EXPECT_EQ(outcome(PyObject_CallMethodObjArgs(list.get(), name.get(), five.get(), nullptr)), "None");
  EXPECT_EQ(repr(list.get()), "[3, 4, 5]");
  // Two failures that happen at different steps. Here the attribute lookup fails and its
  // AttributeError comes through. With __name__ below, the lookup succeeds but yields a string, so
  // the failure is a TypeError about calling it.
  EXPECT_EQ(outcome(PyObject_CallMethod(list.get(), (char *)"nope", nullptr)),
            "AttributeError: 'list' object has no attribute 'nope'");
  Ref func(PyCFunction_NewEx(method("one"), nullptr, nullptr));
  EXPECT_EQ(outcome(PyObject_CallMethod(func.get(), (char *)"__name__", nullptr)),
            "TypeError: attribute of type 'str' is not callable");
}

/* ---- interpreter functions -------------------------------------------- */

const int kPlainFlags = CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE;

// Stands in for a function body and returns its local variables as a tuple. Argument binding fills
// these slots before the body runs, so the result shows how a call distributed its arguments.
// Every local must be bound, because the loop increments each slot without checking for null; this
// holds when all locals are parameters.
PyObject *locals_body(PyFrameObject *frame) {
  int n = frame->f_code->co_nlocals;
  PyObject *locals = PyTuple_New(n);
  if (locals == nullptr) return nullptr;
  for (int i = 0; i < n; i++) {
    PyObject *value = frame->f_localsplus[i];
    // The frame keeps its own reference to the value, and PyTuple_SET_ITEM steals one, so the
    // tuple needs an extra reference.
    Py_INCREF(value);
    PyTuple_SET_ITEM(locals, i, value);
  }
  return locals;
}

// Serves as a proper __init__ body, which has to return None.
PyObject *none_body(PyFrameObject *) { Py_RETURN_NONE; }

// Serves as the __str__ body. The text appears nowhere else in the classes, so seeing it proves
// that the method was called.
PyObject *text_body(PyFrameObject *) { return PyString_FromString("custom text"); }

// Fixture with a module-like globals dict, which lives for the program.
class FunctionTest : public InterpreterTest {
 protected:
  // googletest runs this before it constructs the first fixture of the suite, so the interpreter
  // has to be started here and cannot wait for a per-test setup. MethodTest and ClassicClassTest
  // define their own version, which hides this one and calls it explicitly.
  static void SetUpTestSuite() {
    testsupport::ensure_interpreter();
    if (globals_ != nullptr) return;  // the derived suites share the first one
    globals_ = PyDict_New();
    Ref name(PyString_FromString("testmod"));
    // The dictionary takes its own reference, so the local Ref may drop its one. Functions created
    // with these globals pick up this entry as their __module__.
    PyDict_SetItemString(globals_, "__name__", name.get());
    // Caches that the first function and the first call fill.
    Ref warm(PyHost_NewNativeFunction("warm", 0, nullptr, kPlainFlags, locals_body, globals_));
    Ref args(PyTuple_New(0));
    Ref result(PyObject_Call(warm.get(), args.get(), nullptr));
    // Drops an exception that a failed warm-up call may have set, so that the first test does not
    // start with one pending.
    PyErr_Clear();
  }

  // Makes a function whose result is the tuple of its bound locals, and returns a new reference
  // that the caller owns. SetUpTestSuite must have run first, since globals_ is null until then.
  static PyObject *function(const char *name, int argcount, int flags = kPlainFlags) {
    return PyHost_NewNativeFunction(name, argcount, nullptr, flags, locals_body, globals_);
  }

  // One pointer shared by this suite and the suites derived from it. It is null until the first
  // SetUpTestSuite fills it and is not released afterwards.
  static PyObject *globals_;
};

PyObject *FunctionTest::globals_ = nullptr;

TEST_F(FunctionTest, CallBindsPositionalKeywordAndDefaultArguments) {
  Ref f(function("f", 2));
  ASSERT_TRUE(f);
  // Defaults line up with the last parameters. With one default for two parameters, 10 belongs to
  // a1 and a0 stays required: f(1) gives (1, 10), while f() fails asking for at least 1 argument.
  Ref defaults(Py_BuildValue("(i)", 10));
  ASSERT_EQ(PyFunction_SetDefaults(f.get(), defaults.get()), 0);
  // Each row owns its tuple and its dictionary. In the third row the keywords are given as a1 = 3
  // and a0 = 4, and the result (4, 3) shows that they are placed by parameter position and not by
  // the order in which they were written.
  struct Case {
    PyObject *args;
    PyObject *kw;
    const char *expected;
  } cases[] = {
      {Py_BuildValue("(i)", 1), nullptr, "(1, 10)"},
      {Py_BuildValue("(ii)", 1, 2), nullptr, "(1, 2)"},
      {PyTuple_New(0), Py_BuildValue("{sisi}", "a1", 3, "a0", 4), "(4, 3)"},
      {Py_BuildValue("(i)", 1), Py_BuildValue("{si}", "a1", 5), "(1, 5)"},
      {PyTuple_New(0), nullptr, "TypeError: f() takes at least 1 argument (0 given)"},
      {Py_BuildValue("(iii)", 1, 2, 3), nullptr, "TypeError: f() takes at most 2 arguments (3 given)"},
      {Py_BuildValue("(i)", 1), Py_BuildValue("{si}", "a0", 5),
       "TypeError: f() got multiple values for keyword argument 'a0'"},
  };
  // The references are released after the expectation because its failure message still reads
  // c.args. The dictionary can be null, hence Py_XDECREF.
  for (Case &c : cases) {
    EXPECT_EQ(outcome(PyObject_Call(f.get(), c.args, c.kw)), c.expected) << repr(c.args);
    Py_DECREF(c.args);
    Py_XDECREF(c.kw);
  }
}

// With no named parameters, both positional values go into the first local, a tuple, and both
// keywords into the second, a dictionary. The dictionaries are compared by equality because the
// order of keys in a repr is not something to rely on.
TEST_F(FunctionTest, ExtraKeywordsReachTheKeywordDictionary) {
  Ref f(function("g", 0, kPlainFlags | CO_VARARGS | CO_VARKEYWORDS));
  Ref args(Py_BuildValue("(ii)", 1, 2));
  Ref kw(Py_BuildValue("{sisi}", "x", 1, "y", 2));
  Ref result(PyObject_Call(f.get(), args.get(), kw.get()));
  // The items are read with an unchecked macro, so a null result has to stop the test here. The
  // streamed text is evaluated just when the assertion fails, so take_exception() does not run on
  // success.
  ASSERT_TRUE(result) << take_exception();
  EXPECT_EQ(repr(PyTuple_GET_ITEM(result.get(), 0)), "(1, 2)");
  EXPECT_EQ(PyObject_RichCompareBool(PyTuple_GET_ITEM(result.get(), 1), kw.get(), Py_EQ), 1);
}

// The name is compared by pointer: the function shares the string object of its code object.
// Missing defaults and closure are null pointers in the C interface, whereas the missing
// documentation is stored as None.
TEST_F(FunctionTest, NewTakesNameModuleAndDocFromCodeAndGlobals) {
  Ref f(function("f", 1));
  PyFunctionObject *op = (PyFunctionObject *)f.get();
  EXPECT_EQ(op->func_name, ((PyCodeObject *)op->func_code)->co_name);
  EXPECT_EQ(repr(PyFunction_GetModule(f.get())), "'testmod'");
  EXPECT_EQ(PyFunction_GetGlobals(f.get()), globals_);
  EXPECT_EQ(op->func_doc, Py_None);
  EXPECT_EQ(PyFunction_GetDefaults(f.get()), nullptr);
  EXPECT_EQ(PyFunction_GetClosure(f.get()), nullptr);
  EXPECT_TRUE(starts_with(repr(f.get()), "<function f at 0x")) << repr(f.get());
}

// The old func_ names and the double-underscore names must read the same fields. Defaults and
// closure, which are null in C, appear as None here. The table holds borrowed pointers, which stay
// valid because f and the globals outlive the loop.
TEST_F(FunctionTest, AttributesReadTheFunctionFields) {
  Ref f(function("f", 1));
  struct {
    const char *name;
    PyObject *expected;
  } same[] = {
      {"__name__", ((PyFunctionObject *)f.get())->func_name},
      {"func_name", ((PyFunctionObject *)f.get())->func_name},
      {"__code__", PyFunction_GET_CODE(f.get())},
      {"func_code", PyFunction_GET_CODE(f.get())},
      {"__globals__", globals_},
      {"func_globals", globals_},
      {"__module__", PyFunction_GET_MODULE(f.get())},
      {"__doc__", Py_None},
      {"func_doc", Py_None},
      {"__defaults__", Py_None},
      {"func_defaults", Py_None},
      {"__closure__", Py_None},
      {"func_closure", Py_None},
  };
  for (const auto &c : same) {
    Ref value(PyObject_GetAttrString(f.get(), c.name));
    EXPECT_EQ(value.get(), c.expected) << c.name << ": " << take_exception();
  }
}

TEST_F(FunctionTest, WritableAttributesCheckTheirValues) {
  Ref f(function("f", 1));
  Ref tuple(Py_BuildValue("(i)", 1));
  Ref list(PyList_New(0));
  Ref name(PyString_FromString("renamed"));

  // Setting a tuple stores that very object, and setting None resets the field to a null pointer,
  // the state of a function without defaults. Any other type, such as the list below, is refused.
  ASSERT_EQ(PyObject_SetAttrString(f.get(), "__defaults__", tuple.get()), 0);
  EXPECT_EQ(PyFunction_GET_DEFAULTS(f.get()), tuple.get());
  ASSERT_EQ(PyObject_SetAttrString(f.get(), "func_defaults", Py_None), 0);
  EXPECT_EQ(PyFunction_GET_DEFAULTS(f.get()), nullptr);
  EXPECT_EQ(PyObject_SetAttrString(f.get(), "__defaults__", list.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: __defaults__ must be set to a tuple object");

  // The repr follows the function's own name, which can differ from the name in its code object
  // after this assignment. The error for func_name speaks of __name__, because both spellings
  // share one setter.
  ASSERT_EQ(PyObject_SetAttrString(f.get(), "__name__", name.get()), 0);
  EXPECT_TRUE(starts_with(repr(f.get()), "<function renamed at 0x")) << repr(f.get());
  EXPECT_EQ(PyObject_SetAttrString(f.get(), "func_name", Py_None), -1);
  EXPECT_EQ(take_exception(), "TypeError: __name__ must be set to a string object");

  EXPECT_EQ(PyObject_SetAttrString(f.get(), "__code__", Py_None), -1);
  EXPECT_EQ(take_exception(), "TypeError: __code__ must be set to a code object");

  // The C setters make the same kind of type check but raise SystemError, since a wrong type here
  // is a mistake in C code and not in a script.
  EXPECT_EQ(PyFunction_SetDefaults(f.get(), list.get()), -1);
  EXPECT_EQ(take_exception(), "SystemError: non-tuple default args");
  EXPECT_EQ(PyFunction_SetClosure(f.get(), list.get()), -1);
  EXPECT_EQ(take_exception(), "SystemError: expected tuple for closure, got 'list'");
}

// An attribute without a field of its own goes into the function's dictionary, and reading it back
// gives the same object. The dictionary can be replaced just by another dictionary, so None is
// refused here even though it is accepted for the defaults.
TEST_F(FunctionTest, ArbitraryAttributesLiveInTheFunctionDict) {
  Ref f(function("f", 1));
  Ref value(PyInt_FromLong(42));
  ASSERT_EQ(PyObject_SetAttrString(f.get(), "tag", value.get()), 0) << take_exception();
  Ref dict(PyObject_GetAttrString(f.get(), "__dict__"));
  ASSERT_TRUE(dict && PyDict_Check(dict.get()));
  EXPECT_EQ(PyDict_GetItemString(dict.get(), "tag"), value.get());
  Ref tag(PyObject_GetAttrString(f.get(), "tag"));
  EXPECT_EQ(tag.get(), value.get());
  EXPECT_EQ(PyObject_SetAttrString(f.get(), "__dict__", Py_None), -1);
  EXPECT_EQ(take_exception(), "TypeError: setting function's dictionary to a non-dict");
}

/* ---- methods through new-style classes -------------------------------- */

class MethodTest : public FunctionTest {
 protected:
  // The base setup has to come first because function() needs globals_. One function is then
  // stored in the class three ways: plain as "m", in a classmethod as "c" and in a staticmethod as
  // "s", so the tests can tell the ways of binding apart by comparing with func_.
  static void SetUpTestSuite() {
    FunctionTest::SetUpTestSuite();
    func_ = function("f", 2);
    Ref cm(PyClassMethod_New(func_));
    Ref sm(PyStaticMethod_New(func_));
    Ref bases(PyTuple_Pack(1, (PyObject *)&PyBaseObject_Type));
    Ref dict(Py_BuildValue("{sOsOsO}", "m", func_, "c", cm.get(), "s", sm.get()));
    // Calling type with a name, bases and a dictionary creates the class as a class statement
    // would. The "O" units hold their own references, so the local Refs may go out of scope.
    class_ = PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"sOO", "C", bases.get(), dict.get());
    instance_ = PyObject_CallObject(class_, nullptr);
    if (class_ == nullptr || instance_ == nullptr) ADD_FAILURE() << take_exception();
    // Warm the attribute lookups of the class and its instances.
    for (PyObject *o : {class_, instance_})
      for (const char *name : {"m", "c", "s", "__name__", "__class__"}) Py_XDECREF(PyObject_GetAttrString(o, name));
    Ref m(PyObject_GetAttrString(instance_, "m"));
    repr(m.get());
    Py_XDECREF(PyObject_GetAttrString(m.get(), "__doc__"));
    Py_XDECREF(PyObject_GetAttrString(func_, "__dict__"));
    Ref unbound(PyObject_GetAttrString(class_, "m"));
    // This call fails on purpose, since 1 is not an instance of the class. Py_XDECREF accepts the
    // null result, and PyErr_Clear removes the TypeError that is left.
    Py_XDECREF(PyObject_CallFunction(unbound.get(), (char *)"ii", 1, 2));
    PyErr_Clear();
  }

  // These objects are shared by all tests of the suite and stay alive after it. A test that
  // changes one of them has to undo the change.
  static PyObject *func_;
  static PyObject *class_;
  static PyObject *instance_;
};

PyObject *MethodTest::func_ = nullptr;
PyObject *MethodTest::class_ = nullptr;
PyObject *MethodTest::instance_ = nullptr;

// One argument is passed although f takes two: the method puts its instance in front, so the
// function receives (instance_, 5). The repr shows C.f and not C.m, because the name comes from
// the function and not from the attribute it was found under.
TEST_F(MethodTest, FunctionFetchedThroughAnInstanceIsBound) {
  Ref m(PyObject_GetAttrString(instance_, "m"));
  ASSERT_TRUE(m && PyMethod_Check(m.get())) << take_exception();
  EXPECT_EQ(PyMethod_GET_FUNCTION(m.get()), func_);
  EXPECT_EQ(PyMethod_GET_SELF(m.get()), instance_);
  EXPECT_EQ(PyMethod_GET_CLASS(m.get()), class_);
  Ref result(PyObject_CallFunction(m.get(), (char *)"i", 5));
  ASSERT_TRUE(result) << take_exception();
  EXPECT_EQ(PyTuple_GET_ITEM(result.get(), 0), instance_);
  EXPECT_EQ(repr(PyTuple_GET_ITEM(result.get(), 1)), "5");
  EXPECT_TRUE(starts_with(repr(m.get()), "<bound method C.f of <")) << repr(m.get());
}

// Without a self, the caller must supply the instance as first argument, and it is checked against
// the class before the function runs. With (1, 2) the check finds an int, and with no arguments
// the message says "nothing".
TEST_F(MethodTest, FunctionFetchedThroughTheClassIsUnbound) {
  Ref m(PyObject_GetAttrString(class_, "m"));
  ASSERT_TRUE(m && PyMethod_Check(m.get())) << take_exception();
  EXPECT_EQ(PyMethod_GET_SELF(m.get()), nullptr);
  EXPECT_EQ(repr(m.get()), "<unbound method C.f>");
  Ref result(PyObject_CallFunction(m.get(), (char *)"Oi", instance_, 5));
  ASSERT_TRUE(result) << take_exception();
  EXPECT_EQ(PyTuple_GET_ITEM(result.get(), 0), instance_);
  EXPECT_EQ(outcome(PyObject_CallFunction(m.get(), (char *)"ii", 1, 2)),
            "TypeError: unbound method f() must be called with C instance as first argument (got int instance "
            "instead)");
  EXPECT_EQ(outcome(PyObject_CallFunction(m.get(), nullptr)),
            "TypeError: unbound method f() must be called with C instance as first argument (got nothing "
            "instead)");
}

// With no class there is nothing the first argument could be an instance of, so even an instance
// of C is refused. The message and the repr show ? where the class name would be.
TEST_F(MethodTest, UnboundMethodWithoutAClassRefusesEveryCall) {
  Ref unbound(PyMethod_New(func_, nullptr, nullptr));
  EXPECT_EQ(outcome(PyObject_CallFunction(unbound.get(), (char *)"Oi", instance_, 1)),
            "TypeError: unbound method f() must be called with ? instance as first argument (got C instance "
            "instead)");
  EXPECT_EQ(repr(unbound.get()), "<unbound method ?.f>");
}

// Calls the descriptor slot directly, the way attribute lookup does. An unbound method acts like a
// function here: fetched for an instance of its class, it yields a new method with self filled in.
TEST_F(MethodTest, UnboundMethodBindsWhenFetchedForAnInstance) {
  Ref unbound(PyMethod_New(func_, nullptr, class_));
  Ref bound(PyMethod_Type.tp_descr_get(unbound.get(), instance_, class_));
  ASSERT_TRUE(bound);
  EXPECT_EQ(PyMethod_GET_SELF(bound.get()), instance_);
  // A bound method stays as it is; an unrelated class does not bind.
  Ref again(PyMethod_Type.tp_descr_get(bound.get(), Py_None, class_));
  // The slot returns a new reference to the same object, which is why a second Ref may own it. The
  // same holds below for int, which is not a subclass of C and so leaves the method unbound.
  EXPECT_EQ(again.get(), bound.get());
  Ref other(PyMethod_Type.tp_descr_get(unbound.get(), Py_None, (PyObject *)&PyInt_Type));
  EXPECT_EQ(other.get(), unbound.get());
}

// Attributes that the method type does not define itself are looked up on the function. That is
// why "tag", set on func_, is visible through m, and why the error for "nope" names a 'function'
// object. A null self reads as None on the unbound method.
TEST_F(MethodTest, MethodAttributesAndForwardingToTheFunction) {
  Ref value(PyInt_FromLong(7));
  ASSERT_EQ(PyObject_SetAttrString(func_, "tag", value.get()), 0);
  Ref m(PyObject_GetAttrString(instance_, "m"));
  Ref unbound(PyObject_GetAttrString(class_, "m"));
  struct {
    PyObject *method;
    const char *name;
    PyObject *expected;
  } cases[] = {
      {m.get(), "im_func", func_},      {m.get(), "__func__", func_},        {m.get(), "im_self", instance_},
      {m.get(), "__self__", instance_}, {m.get(), "im_class", class_},       {m.get(), "__doc__", Py_None},
      {m.get(), "tag", value.get()},    {unbound.get(), "im_self", Py_None}, {unbound.get(), "__self__", Py_None},
  };
  for (const auto &c : cases) {
    Ref attr(PyObject_GetAttrString(c.method, c.name));
    EXPECT_EQ(attr.get(), c.expected) << c.name << ": " << take_exception();
  }
  Ref name(PyObject_GetAttrString(m.get(), "__name__"));
  EXPECT_EQ(repr(name.get()), "'f'");
  EXPECT_EQ(outcome(PyObject_GetAttrString(m.get(), "nope")),
            "AttributeError: 'function' object has no attribute 'nope'");
  // func_ is shared by the whole suite, so the attribute is taken out again for the tests that
  // follow.
  Ref dict(PyObject_GetAttrString(func_, "__dict__"));
  PyDict_DelItemString(dict.get(), "tag");
}

// Each fetch builds a new method object, so equality cannot rest on identity. Equal methods must
// also hash equally, or they would not find each other as dictionary keys. The unbound method has
// the same function but no self, so it differs.
TEST_F(MethodTest, MethodsCompareByFunctionAndSelf) {
  Ref a(PyObject_GetAttrString(instance_, "m"));
  Ref b(PyObject_GetAttrString(instance_, "m"));
  ASSERT_NE(a.get(), b.get());
  EXPECT_EQ(PyObject_RichCompareBool(a.get(), b.get(), Py_EQ), 1);
  EXPECT_EQ(PyObject_Hash(a.get()), PyObject_Hash(b.get()));
  Ref unbound(PyObject_GetAttrString(class_, "m"));
  EXPECT_EQ(PyObject_RichCompareBool(a.get(), unbound.get(), Py_EQ), 0);
}

// Through either route a classmethod is bound to the class, and its im_class is the type of that
// class, so a call with 1 gives f the arguments (class_, 1). A staticmethod hands out func_
// itself, with no method object around it.
TEST_F(MethodTest, ClassmethodBindsTheClassAndStaticmethodNothing) {
  Ref through_instance(PyObject_GetAttrString(instance_, "c"));
  Ref through_class(PyObject_GetAttrString(class_, "c"));
  for (PyObject *c : {through_instance.get(), through_class.get()}) {
    ASSERT_TRUE(c && PyMethod_Check(c)) << take_exception();
    EXPECT_EQ(PyMethod_GET_SELF(c), class_);
    EXPECT_EQ(PyMethod_GET_CLASS(c), (PyObject *)Py_TYPE(class_));
  }
  Ref result(PyObject_CallFunction(through_instance.get(), (char *)"i", 1));
  ASSERT_TRUE(result) << take_exception();
  EXPECT_EQ(PyTuple_GET_ITEM(result.get(), 0), class_);

  Ref s1(PyObject_GetAttrString(instance_, "s"));
  Ref s2(PyObject_GetAttrString(class_, "s"));
  EXPECT_EQ(s1.get(), func_);
  EXPECT_EQ(s2.get(), func_);
}

// The two constructors differ in what they accept: classmethod insists on a callable, so 5 is
// refused, while staticmethod takes it. The count and keyword checks are tried with otherwise
// valid arguments, so the error can come from nothing else.
TEST_F(MethodTest, WrapperTypesAreMadeByCallingThem) {
  PyObject *classmethod = (PyObject *)&PyClassMethod_Type;
  PyObject *staticmethod = (PyObject *)&PyStaticMethod_Type;
  Ref cm(PyObject_CallFunctionObjArgs(classmethod, func_, nullptr));
  ASSERT_TRUE(cm) << take_exception();
  Ref wrapped(PyObject_GetAttrString(cm.get(), "__func__"));
  EXPECT_EQ(wrapped.get(), func_);
  Ref five(PyInt_FromLong(5));
  EXPECT_EQ(outcome(PyObject_CallFunctionObjArgs(classmethod, five.get(), nullptr)),
            "TypeError: 'int' object is not callable");
  // A static method may wrap anything.
  Ref sm(PyObject_CallFunctionObjArgs(staticmethod, five.get(), nullptr));
  ASSERT_TRUE(sm) << take_exception();
  EXPECT_EQ(outcome(PyObject_CallFunctionObjArgs(staticmethod, five.get(), five.get(), nullptr)),
            "TypeError: staticmethod expected 1 arguments, got 2");
  Ref args(PyTuple_Pack(1, func_));
  Ref kw(Py_BuildValue("{si}", "k", 1));
  EXPECT_EQ(outcome(PyObject_Call(classmethod, args.get(), kw.get())),
            "TypeError: classmethod does not take keyword arguments");
}

/* ---- old-style classes ------------------------------------------------ */

class ClassicClassTest : public FunctionTest {
 protected:
  // Builds four old-style classes: A with all the methods, B derived from A with an empty
  // dictionary, Plain with nothing, and Bad with an unsuitable __init__. Whatever B instances can
  // do is therefore inherited. The base setup runs first because the functions need globals_.
  static void SetUpTestSuite() {
    FunctionTest::SetUpTestSuite();
    init_ = PyHost_NewNativeFunction("__init__", 2, nullptr, kPlainFlags, none_body, globals_);
    // This __init__ uses locals_body and so returns a tuple. That is what makes creating an
    // instance of Bad fail with "__init__() should return None".
    bad_init_ = function("__init__", 1);
    method_ = function("meth", 1);
    str_ = PyHost_NewNativeFunction("__str__", 1, nullptr, kPlainFlags, text_body, globals_);
    Ref name_a(PyString_FromString("A"));
    // method_ is stored under two names, so a call through "meth" and a call of the instance
    // itself run the same function. It takes one parameter, the instance, and returns it in a
    // tuple.
    Ref dict_a(Py_BuildValue("{sOsOsOsOsi}", "__init__", init_, "meth", method_, "__call__", method_, "__str__", str_,
                             "attr", 1));
    a_ = PyClass_New(nullptr, dict_a.get(), name_a.get());
    Ref name_b(PyString_FromString("B"));
    Ref dict_b(PyDict_New());
    Ref bases_b(PyTuple_Pack(1, a_));
    b_ = PyClass_New(bases_b.get(), dict_b.get(), name_b.get());
    Ref name_c(PyString_FromString("Plain"));
    Ref dict_c(PyDict_New());
    plain_ = PyClass_New(nullptr, dict_c.get(), name_c.get());
    Ref name_d(PyString_FromString("Bad"));
    Ref dict_d(Py_BuildValue("{sO}", "__init__", bad_init_));
    bad_ = PyClass_New(nullptr, dict_d.get(), name_d.get());
    if (a_ == nullptr || b_ == nullptr || plain_ == nullptr || bad_ == nullptr) ADD_FAILURE() << take_exception();
    // The first instance and the first failed lookups fill caches.
    Ref inst(PyObject_CallFunction(b_, (char *)"i", 1));
    Ref plain(PyObject_CallObject(plain_, nullptr));
    Py_XDECREF(PyObject_GetAttrString(inst.get(), "nope"));
    Py_XDECREF(PyObject_Repr(plain.get()));
    Py_XDECREF(PyObject_Str(plain.get()));
    PyObject_IsInstance(inst.get(), plain_);
    PyErr_Clear();
  }

  // Held from setup onwards and shared by all tests of the suite, so changes to the classes have
  // to be undone by the test that makes them.
  static PyObject *init_;
  static PyObject *method_;
  static PyObject *str_;
  static PyObject *a_;
  static PyObject *b_;
  static PyObject *plain_;
  static PyObject *bad_init_;
  static PyObject *bad_;
};

PyObject *ClassicClassTest::init_ = nullptr;
PyObject *ClassicClassTest::method_ = nullptr;
PyObject *ClassicClassTest::str_ = nullptr;
PyObject *ClassicClassTest::a_ = nullptr;
PyObject *ClassicClassTest::b_ = nullptr;
PyObject *ClassicClassTest::plain_ = nullptr;
PyObject *ClassicClassTest::bad_init_ = nullptr;
PyObject *ClassicClassTest::bad_ = nullptr;

TEST_F(ClassicClassTest, ClassesHaveTheirFieldsAndSubclassTest) {
  ASSERT_TRUE(PyClass_Check(a_));
  PyClassObject *a = (PyClassObject *)a_;
  EXPECT_EQ(repr(a->cl_name), "'A'");
  EXPECT_EQ(PyTuple_GET_SIZE(a->cl_bases), 0);
  // The dictionary given for A had no __doc__ entry. PyClass_New adds one with None, so the lookup
  // in the class finds it.
  EXPECT_EQ(PyDict_GetItemString(a->cl_dict, "__doc__"), Py_None);
  EXPECT_EQ(std::string(Py_TYPE(a_)->tp_name), "classobj");
  EXPECT_EQ(PyClass_IsSubclass(b_, a_), 1);
  EXPECT_EQ(PyClass_IsSubclass(a_, b_), 0);
  EXPECT_EQ(PyObject_IsSubclass(b_, a_), 1);
  EXPECT_EQ(PyObject_IsSubclass(plain_, a_), 0);
  // A tuple of classes matches when at least one of them does: B is not derived from Plain but is
  // derived from A, so the result is 1.
  Ref classes(PyTuple_Pack(2, plain_, a_));
  EXPECT_EQ(PyClass_IsSubclass(b_, classes.get()), 1);
  Ref bases(PyObject_GetAttrString(b_, "__bases__"));
  EXPECT_EQ(bases.get(), ((PyClassObject *)b_)->cl_bases);
  Ref name(PyObject_GetAttrString(b_, "__name__"));
  EXPECT_EQ(repr(name.get()), "'B'");
}

// One argument at a time is replaced by a list while the others stay valid, so each message can be
// traced to a single check. Null bases are allowed, as the setup shows, but a value that is given
// must be a tuple.
TEST_F(ClassicClassTest, NewChecksItsArguments) {
  Ref name(PyString_FromString("X"));
  Ref dict(PyDict_New());
  Ref list(PyList_New(0));
  EXPECT_EQ(outcome(PyClass_New(nullptr, dict.get(), list.get())), "TypeError: PyClass_New: name must be a string");
  EXPECT_EQ(outcome(PyClass_New(nullptr, list.get(), name.get())), "TypeError: PyClass_New: dict must be a dictionary");
  EXPECT_EQ(outcome(PyClass_New(list.get(), dict.get(), name.get())), "TypeError: PyClass_New: bases must be a tuple");
  // A new-style base makes a new-style class, through the base's type.
  Ref bases(PyTuple_Pack(1, (PyObject *)&PyBaseObject_Type));
  Ref cls(PyClass_New(bases.get(), dict.get(), name.get()));
  ASSERT_TRUE(cls) << take_exception();
  EXPECT_TRUE(PyType_Check(cls.get()));
}

TEST_F(ClassicClassTest, ClassAttributesComeFromTheClassAndItsBases) {
  Ref attr(PyObject_GetAttrString(b_, "attr"));
  EXPECT_EQ(repr(attr.get()), "1");
  Ref meth(PyObject_GetAttrString(b_, "meth"));
  ASSERT_TRUE(meth && PyMethod_Check(meth.get()));
  EXPECT_EQ(PyMethod_GET_SELF(meth.get()), nullptr);
  // The repr names B, the class the method was fetched through, although the function is defined
  // in A.
  EXPECT_EQ(repr(meth.get()), "<unbound method B.meth>");
  EXPECT_EQ(outcome(PyObject_GetAttrString(b_, "nope")), "AttributeError: class B has no attribute 'nope'");
  Ref value(PyInt_FromLong(2));
  // The assignment goes into B's own dictionary and does not touch A. A null value means deletion,
  // which also restores the shared class for the other tests. The second deletion fails because
  // the entry is already gone.
  ASSERT_EQ(PyObject_SetAttrString(b_, "extra", value.get()), 0);
  EXPECT_EQ(PyDict_GetItemString(((PyClassObject *)b_)->cl_dict, "extra"), value.get());
  ASSERT_EQ(PyObject_SetAttrString(b_, "extra", nullptr), 0);
  EXPECT_EQ(PyObject_SetAttrString(b_, "extra", nullptr), -1);
  EXPECT_EQ(take_exception(), "AttributeError: class B has no attribute 'extra'");
  // __bases__ is not an ordinary dictionary entry: assigning to it is checked, since the lookup of
  // inherited attributes walks this tuple.
  EXPECT_EQ(PyObject_SetAttrString(b_, "__bases__", Py_None), -1);
  EXPECT_EQ(take_exception(), "TypeError: __bases__ must be a tuple object");
}

// B has no __init__ of its own, so the one from A runs with the instance and the argument. The
// instance counts in the message: calling B without arguments reports 1 given where 2 are needed.
// Without any __init__, as in Plain, arguments are refused outright.
TEST_F(ClassicClassTest, CallingAClassMakesAnInstanceAndRunsInit) {
  Ref inst(PyObject_CallFunction(b_, (char *)"i", 1));
  ASSERT_TRUE(inst && PyInstance_Check(inst.get())) << take_exception();
  EXPECT_EQ(std::string(Py_TYPE(inst.get())->tp_name), "instance");
  EXPECT_EQ((PyObject *)((PyInstanceObject *)inst.get())->in_class, b_);
  EXPECT_EQ(outcome(PyObject_CallObject(b_, nullptr)), "TypeError: __init__() takes exactly 2 arguments (1 given)");
  EXPECT_EQ(outcome(PyObject_CallFunction(plain_, (char *)"i", 1)), "TypeError: this constructor takes no arguments");
  EXPECT_EQ(outcome(PyObject_CallObject(bad_, nullptr)), "TypeError: __init__() should return None");
  EXPECT_EQ(PyObject_IsInstance(inst.get(), a_), 1);
  EXPECT_EQ(PyObject_IsInstance(inst.get(), plain_), 0);
}

TEST_F(ClassicClassTest, InstanceAttributesFromItsDictThenItsClass) {
  Ref inst(PyObject_CallFunction(b_, (char *)"i", 1));
  ASSERT_TRUE(inst) << take_exception();
  Ref value(PyInt_FromLong(5));
  // The class attribute of the same name is 1. The value is stored in the instance's dictionary,
  // which is searched first, so the read below gives 5.
  ASSERT_EQ(PyObject_SetAttrString(inst.get(), "attr", value.get()), 0);
  Ref own(PyObject_GetAttrString(inst.get(), "attr"));
  EXPECT_EQ(own.get(), value.get());
  Ref meth(PyObject_GetAttrString(inst.get(), "meth"));
  ASSERT_TRUE(meth && PyMethod_Check(meth.get()));
  EXPECT_EQ(PyMethod_GET_SELF(meth.get()), inst.get());
  Ref result(PyObject_CallObject(meth.get(), nullptr));
  ASSERT_TRUE(result) << take_exception();
  EXPECT_EQ(PyTuple_GET_ITEM(result.get(), 0), inst.get());
  Ref cls(PyObject_GetAttrString(inst.get(), "__class__"));
  EXPECT_EQ(cls.get(), b_);
  EXPECT_EQ(outcome(PyObject_GetAttrString(inst.get(), "nope")), "AttributeError: B instance has no attribute 'nope'");
  // The repr has ? in place of a module name because the dictionary B was made from has no
  // __module__ entry.
  EXPECT_TRUE(starts_with(repr(inst.get()), "<?.B instance at 0x")) << repr(inst.get());
}

// The first instance finds __str__ through its base class. The second has none, so its text must
// equal its repr, taken from the same object so that the address agrees too.
TEST_F(ClassicClassTest, StrCallsTheStrMethodOrFallsBackToRepr) {
  Ref inst(PyObject_CallFunction(b_, (char *)"i", 1));
  Ref plain(PyObject_CallObject(plain_, nullptr));
  ASSERT_TRUE(inst && plain) << take_exception();
  EXPECT_EQ(testsupport::str(inst.get()), "custom text");
  EXPECT_EQ(testsupport::str(plain.get()), repr(plain.get()));
}

// All old-style instances share one type, so the type alone cannot tell whether an instance is
// callable; that depends on finding __call__ through its class. For the same reason calling a
// Plain instance gets as far as that lookup and fails with AttributeError, not with the usual "not
// callable" TypeError.
TEST_F(ClassicClassTest, InstanceIsCallableThroughItsCallMethod) {
  Ref inst(PyObject_CallFunction(b_, (char *)"i", 1));
  Ref plain(PyObject_CallObject(plain_, nullptr));
  ASSERT_TRUE(inst && plain) << take_exception();
  EXPECT_TRUE(PyCallable_Check(inst.get()));
  EXPECT_FALSE(PyCallable_Check(plain.get()));
  Ref result(PyObject_CallObject(inst.get(), nullptr));
  ASSERT_TRUE(result) << take_exception();
  EXPECT_EQ(PyTuple_GET_ITEM(result.get(), 0), inst.get());
  EXPECT_EQ(outcome(PyObject_CallObject(plain.get(), nullptr)),
            "AttributeError: Plain instance has no __call__ method");
}

}  // namespace
