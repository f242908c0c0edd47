// call_object, call_builtin_direct, the fast calls of interpreter functions,
// call_one_arg, call_no_arg and split_bound_method.
#include <dlfcn.h>

#include "display/function_object.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "protocol/helpers.h"

namespace {

// The tests here run the module's call helpers on functions, builtins and bound methods, checking
// both what comes back and which route the call took. The route shows in two counters: an
// interposed PyEval_EvalCodeEx bumps one, and wrappers placed in tp_call slots bump the other. A
// counter must be zeroed right before the measured call, since the ordinary call used for
// comparison may bump it too. Outcomes are mostly reduced to text, a repr or an exception message,
// so success and failure compare in the same way.
int eval_code_ex_calls = 0;
int tp_call_calls = 0;

}  // namespace

// Counts the calls that go through PyEval_EvalCodeEx; the module's fast path
// makes its frame itself and never comes here.
extern "C" PyObject *PyEval_EvalCodeEx(PyCodeObject *co, PyObject *globals, PyObject *locals, PyObject **args, int argc,
                                       PyObject **kwds, int kwdc, PyObject **defs, int defc, PyObject *closure) {
  using EvalCodeEx = PyObject *(*)(PyCodeObject *, PyObject *, PyObject *, PyObject **, int, PyObject **, int,
                                   PyObject **, int, PyObject *);
  // RTLD_NEXT skips this definition and finds the next one in the search order. Calling the
  // function by its own name here would recurse without end. The static keeps the address after
  // the first lookup.
  static EvalCodeEx real = reinterpret_cast<EvalCodeEx>(dlsym(RTLD_NEXT, "PyEval_EvalCodeEx"));
  ++eval_code_ex_calls;
  return real(co, globals, locals, args, argc, kwds, kwdc, defs, defc, closure);
}

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// The ordinary call, as the interpreter makes it: result or exception text.
std::string ordinary_call(PyObject *callee, PyObject *args) {
  // PyObject_Call borrows the callee and the tuple, so the caller may use both again for the
  // measured call.
  Ref result(PyObject_Call(callee, args, nullptr));
  return result ? repr(result.get()) : take_exception();
}

// Takes over the reference it is given, so pass a new reference or null. Null is read as a pending
// exception, whose text becomes the outcome.
std::string outcome(PyObject *result) {
  Ref owned(result);
  return owned ? repr(owned.get()) : take_exception();
}

// A native body that returns its parameters as a tuple.
PyObject *parameters_body(PyFrameObject *frame) {
  // The count comes from the code object, so one body serves functions with zero, one or two
  // parameters.
  int count = frame->f_code->co_argcount;
  PyObject *result = PyTuple_New(count);
  if (result == nullptr) return nullptr;
  for (int i = 0; i < count; i++) {
    // A parameter slot left unfilled shows up as None in the result rather than as a null pointer
    // inside a tuple.
    PyObject *value = frame->f_localsplus[i] != nullptr ? frame->f_localsplus[i] : Py_None;
    // PyTuple_SET_ITEM steals a reference while the frame keeps its own, hence the extra one taken
    // here.
    Py_INCREF(value);
    PyTuple_SET_ITEM(result, i, value);
  }
  return result;
}

struct FunctionCase {
  const char *description;
  int argcount;
  int flags;
  const char *defaults;  // "(i)" for (5,), "(ii)" for (5, 6), or nullptr
  bool one_arg;          // call_one_arg(f, 7) rather than call_no_arg(f)
  bool direct;           // through a directly filled frame
  const char *result;
};

void PrintTo(const FunctionCase &c, std::ostream *os) { *os << c.description; }

class FunctionCallTest : public ModuleStateTest, public ::testing::WithParamInterface<FunctionCase> {};

// Each case is called twice, first in the ordinary way and then through the helper. The table's
// flags differ only in the 0x40 bit: cases with 0x03 are expected to go through PyEval_EvalCodeEx
// even when the arguments would fit.
TEST_P(FunctionCallTest, FillsTheFrameDirectlyExactlyForPlainFlagsAndExactArguments) {
  const FunctionCase &c = GetParam();
  Ref function(
      PyHost_NewNativeFunction("f", c.argcount, nullptr, c.flags, parameters_body, module_state().module_dict));
  ASSERT_TRUE(function) << take_exception();
  if (c.defaults != nullptr) {
    // Py_BuildValue reads only as many values as the format names: "(i)" takes 5 and ignores the
    // 6, while "(ii)" takes both.
    Ref defaults(Py_BuildValue(c.defaults, 5, 6));
    ASSERT_EQ(PyFunction_SetDefaults(function.get(), defaults.get()), 0);
  }
  Ref seven(PyInt_FromLong(7));
  Ref args(c.one_arg ? PyTuple_Pack(1, seven.get()) : PyTuple_New(0));
  // This has to come before the counter is reset, because the ordinary call may itself pass
  // through PyEval_EvalCodeEx.
  std::string expected = ordinary_call(function.get(), args.get());

  eval_code_ex_calls = 0;
  std::string got = outcome(c.one_arg ? call_one_arg(function.get(), seven.get()) : call_no_arg(function.get()));
  // A call that isn't direct must reach the evaluator exactly once. That holds for wrong argument
  // counts too, where the evaluator raises the TypeError.
  EXPECT_EQ(eval_code_ex_calls, c.direct ? 0 : 1);
  // Comparing with the ordinary call catches any difference from the interpreter, and the literal
  // below pins the value itself in case both should change together.
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got, c.result);
}

// With 0x43, a direct frame is expected in two situations: the arguments match the parameters and
// there are no defaults, or no argument is given and every parameter has a default. One default
// for two parameters is neither: 7 fills the first, the default 5 fills the second, and the
// evaluator yields (7, 5). A parameter with a default that is nevertheless given 7 also takes the
// slower route.
INSTANTIATE_TEST_SUITE_P(
    Functions, FunctionCallTest,
    ::testing::Values(FunctionCase{"one parameter, no defaults", 1, 0x43, nullptr, true, true, "(7,)"},
                      FunctionCase{"one parameter with a default", 1, 0x43, "(i)", true, false, "(7,)"},
                      FunctionCase{"closure flags", 1, 0x03, nullptr, true, false, "(7,)"},
                      FunctionCase{"two parameters, one default", 2, 0x43, "(i)", true, false, "(7, 5)"},
                      FunctionCase{"every parameter has a default", 2, 0x43, "(ii)", false, true, "(5, 6)"},
                      FunctionCase{"no parameters", 0, 0x43, nullptr, false, true, "()"},
                      FunctionCase{"defaults with closure flags", 2, 0x03, "(ii)", false, false, "(5, 6)"},
                      FunctionCase{"a missing argument", 2, 0x43, "(i)", false, false,
                                   "TypeError: f() takes at least 1 argument (0 given)"},
                      FunctionCase{"too many arguments", 0, 0x43, nullptr, true, false,
                                   "TypeError: f() takes no arguments (1 given)"}),
    NamedByDescription());

// --- Builtins ----------------------------------------------------------------

ternaryfunc saved_cfunction_call;
// The saved slots are what the wrappers forward to, so they must be filled before a wrapper is
// installed. Both wrappers share one counter, which is enough because a test measures one call of
// one callee.
ternaryfunc saved_function_type_call;

PyObject *counting_cfunction_call(PyObject *f, PyObject *args, PyObject *kw) {
  ++tp_call_calls;
  return saved_cfunction_call(f, args, kw);
}

PyObject *counting_function_type_call(PyObject *f, PyObject *args, PyObject *kw) {
  ++tp_call_calls;
  return saved_function_type_call(f, args, kw);
}

// Reports what reached the C entry point: null for a METH_NOARGS call, the packed tuple for
// METH_VARARGS, or the object itself for METH_O. A tuple passed to a METH_O entry would look like
// METH_VARARGS, so the tests pass None.
PyObject *describe_entry(PyObject *, PyObject *arg) {
  if (arg == nullptr) return PyString_FromString("no argument");
  return PyString_FromFormat("got %s", PyTuple_Check(arg) ? "a tuple" : Py_TYPE(arg)->tp_name);
}

// All three definitions share one body, so a differing result can come only from the calling
// convention.
PyMethodDef one_arg_def = {"one", describe_entry, METH_O, nullptr};
PyMethodDef no_arg_def = {"none", describe_entry, METH_NOARGS, nullptr};
PyMethodDef tuple_def = {"many", describe_entry, METH_VARARGS, nullptr};

struct BuiltinCase {
  PyMethodDef *def;
  bool own_type;  // the module's function-object type rather than a builtin
  bool one_arg;
  // True when tp_call must not be entered at all; otherwise it must be entered exactly once.
  bool direct;
  const char *result;
};

void PrintTo(const BuiltinCase &c, std::ostream *os) {
  *os << c.def->ml_name << (c.own_type ? " (module function)" : "") << (c.one_arg ? ", one argument" : ", no argument");
}

// Calls through tp_call are counted, so that a direct call shows as none.
class BuiltinCallTest : public ModuleStateTest, public ::testing::WithParamInterface<BuiltinCase> {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    // Save first, then replace: in the other order a wrapper would be saved as the original and
    // would call itself forever.
    saved_cfunction_call = PyCFunction_Type.tp_call;
    saved_function_type_call = function_type.tp_call;
    PyCFunction_Type.tp_call = counting_cfunction_call;
    function_type.tp_call = counting_function_type_call;
  }
  void TearDown() override {
    // Type objects are shared by the whole process, so a wrapper left in place would stay active
    // in later tests.
    PyCFunction_Type.tp_call = saved_cfunction_call;
    function_type.tp_call = saved_function_type_call;
    ModuleStateTest::TearDown();
  }
};

TEST_P(BuiltinCallTest, CallsMethOAndMethNoargsThroughTheirEntryPoint) {
  const BuiltinCase &c = GetParam();
  Ref callee(c.own_type ? create_function_object(c.def, nullptr, nullptr, nullptr, nullptr)
                        : PyCFunction_NewEx(c.def, nullptr, nullptr));
  ASSERT_TRUE(callee) << take_exception();
  tp_call_calls = 0;
  // None serves as a real argument here: it is a non-null object, distinct from the null that a
  // METH_NOARGS entry receives.
  std::string got = outcome(c.one_arg ? call_one_arg(callee.get(), Py_None) : call_no_arg(callee.get()));
  EXPECT_EQ(tp_call_calls, c.direct ? 0 : 1);
  EXPECT_EQ(got, c.result);
}

// A builtin whose convention doesn't match the argument count is expected to go through tp_call,
// so that the usual check there raises the TypeError. METH_VARARGS goes that way as well, and its
// entry sees a tuple even when no argument is given.
INSTANTIATE_TEST_SUITE_P(Builtins, BuiltinCallTest,
                         ::testing::Values(BuiltinCase{&one_arg_def, false, true, true, "'got NoneType'"},
                                           BuiltinCase{&tuple_def, false, true, false, "'got a tuple'"},
                                           BuiltinCase{&no_arg_def, false, true, false,
                                                       "TypeError: none() takes no arguments (1 given)"},
                                           BuiltinCase{&no_arg_def, false, false, true, "'no argument'"},
                                           BuiltinCase{&tuple_def, false, false, false, "'got a tuple'"},
                                           BuiltinCase{&one_arg_def, false, false, false,
                                                       "TypeError: one() takes exactly one argument (0 given)"},
                                           BuiltinCase{&no_arg_def, true, false, true, "'no argument'"},
                                           BuiltinCase{&tuple_def, true, false, false, "'got a tuple'"},
                                           // call_one_arg knows only exact builtins.
                                           BuiltinCase{&one_arg_def, true, true, false, "'got NoneType'"}),
                         NamedByDescription());

// --- call_object ---------------------------------------------------------------

using CallObjectTest = ModuleStateTest;

// Breaks the C API rule that a null result comes with an exception set; the callers under test
// must notice this and supply an error.
PyObject *null_without_error(PyObject *, PyObject *) { return nullptr; }
PyMethodDef null_def = {"null", null_without_error, METH_VARARGS, nullptr};
// The METH_O twin lets call_one_arg reach the same body through its direct route, where tp_call
// isn't involved.
PyMethodDef null_one_def = {"null", null_without_error, METH_O, nullptr};

TEST_F(CallObjectTest, ANullResultWithoutAnErrorIsASystemError) {
  Ref callee(PyCFunction_NewEx(&null_def, nullptr, nullptr));
  EXPECT_EQ(call_object(callee.get(), empty().tuple, nullptr), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: NULL result without error in PyObject_Call");
  // The direct route has to make the same check on its own and word the error identically.
  Ref direct(PyCFunction_NewEx(&null_one_def, nullptr, nullptr));
  EXPECT_EQ(call_one_arg(direct.get(), Py_None), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: NULL result without error in PyObject_Call");
}

// An int has no tp_call. Both entry points must report that as an exception naming the type,
// rather than call through a null slot.
TEST_F(CallObjectTest, AnObjectWithoutACallSlotIsNotCallable) {
  Ref five(PyInt_FromLong(5));
  EXPECT_EQ(call_object(five.get(), empty().tuple, nullptr), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: 'int' object is not callable");
  EXPECT_EQ(call_no_arg(five.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: 'int' object is not callable");
}

PyObject *echo_keywords(PyObject *, PyObject *args, PyObject *kwargs) {
  // The "O" format stores the objects themselves with a new reference, which makes the identity
  // checks in the test possible.
  return Py_BuildValue("(OO)", args, kwargs != nullptr ? kwargs : Py_None);
}
// A METH_KEYWORDS function takes three parameters but PyCFunction declares two. The flag tells the
// interpreter to call it with three, and the step through void (*)(void) makes the conversion
// explicit.
PyMethodDef echo_def = {"echo", (PyCFunction)(void (*)(void))echo_keywords, METH_VARARGS | METH_KEYWORDS, nullptr};

TEST_F(CallObjectTest, PassesTheTupleAndKeywordsAsGiven) {
  Ref callee(PyCFunction_NewEx(&echo_def, nullptr, nullptr));
  Ref args(Py_BuildValue("(i)", 1));
  Ref kwargs(Py_BuildValue("{s:i}", "msg", 2));
  Ref result(call_object(callee.get(), args.get(), kwargs.get()));
  ASSERT_TRUE(result) << take_exception();
  // Pointer equality, not value equality: a copied tuple or dictionary would compare equal and
  // still fail here.
  EXPECT_EQ(PyTuple_GET_ITEM(result.get(), 0), args.get());
  EXPECT_EQ(PyTuple_GET_ITEM(result.get(), 1), kwargs.get());
}

// Borrowed from the test's own Ref, so it must be set before the first call and used only while
// that Ref lives.
PyObject *recursing_builtin = nullptr;
// There is no base case. The descent ends only when the recursion guard refuses a call, and the
// null then travels back through every level.
PyObject *recurse(PyObject *, PyObject *arg) { return call_one_arg(recursing_builtin, arg); }
PyMethodDef recurse_def = {"recurse", recurse, METH_O, nullptr};

TEST_F(CallObjectTest, DeepRecursionIsTheInterpretersRuntimeError) {
  Ref callee(PyCFunction_NewEx(&recurse_def, nullptr, nullptr));
  recursing_builtin = callee.get();
  int depth = PyThreadState_GET()->recursion_depth;
  EXPECT_EQ(call_one_arg(callee.get(), Py_None), nullptr);
  EXPECT_EQ(take_exception(), "RuntimeError: maximum recursion depth exceeded while calling a Python object");
  // An equal depth shows that each level entered was also left, on the failing path too. A leak
  // here would shrink the stack available to later calls.
  EXPECT_EQ(PyThreadState_GET()->recursion_depth, depth);
  // The same guard through call_object.
  Ref args(PyTuple_Pack(1, Py_None));
  // Only the outermost call uses call_object; the levels below it go through call_one_arg again.
  EXPECT_EQ(call_object(callee.get(), args.get(), nullptr), nullptr);
  EXPECT_EQ(take_exception(), "RuntimeError: maximum recursion depth exceeded while calling a Python object");
  EXPECT_EQ(PyThreadState_GET()->recursion_depth, depth);
}

// --- split_bound_method ----------------------------------------------------------

using SplitTest = ModuleStateTest;

TEST_F(SplitTest, SplitsOnlyAMethodBoundToAnInstance) {
  Ref function(PyHost_NewNativeFunction("f", 1, nullptr, 0x43, parameters_body, module_state().module_dict));
  Ref instance(PyInt_FromLong(3));

  PyObject *callee = PyMethod_New(function.get(), instance.get(), (PyObject *)&PyInt_Type);
  PyObject *self = nullptr;
  // Both pointers are in and out. Afterwards the test owns one reference to the function and one
  // to the instance, and releases them below.
  split_bound_method(&callee, &self);
  EXPECT_EQ(callee, function.get());
  EXPECT_EQ(self, instance.get());
  Py_DECREF(callee);
  Py_XDECREF(self);

  PyObject *unbound = PyMethod_New(function.get(), nullptr, (PyObject *)&PyInt_Type);
  callee = unbound;
  // self still holds the instance pointer from the first part, so the null expected below shows
  // that the helper writes it rather than leaving it alone.
  split_bound_method(&callee, &self);
  EXPECT_EQ(callee, unbound);
  EXPECT_EQ(self, nullptr);
  Py_DECREF(callee);

  callee = function.get();
  // The release at the end consumes a reference, and the Ref needs to keep its own, so callee gets
  // an extra one.
  Py_INCREF(callee);
  split_bound_method(&callee, &self);
  EXPECT_EQ(callee, function.get());
  EXPECT_EQ(self, nullptr);
  Py_DECREF(callee);
}

}  // namespace
