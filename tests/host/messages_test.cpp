// Operations that raise, each through the host call that the interpreter
// would make for it, checked for leaving nothing behind.
#include "support/interpreter.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>

#include <functional>
#include <string>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::take_exception;

// The messages themselves are compared with the real interpreter's by
// tests/host/compare/messages.cpp; these cases check that each operation
// raises and leaves nothing behind. Only a case that the real interpreter
// cannot run (a host-native function) states its message here.
struct MessageCase {
  // Shown when a check fails, and also turned into the test's name by the generator at the end of
  // the table.
  const char *operation;
  std::function<PyObject *()> run;  // returns a new reference, or NULL with the exception set
  // Left null, the case only requires that some exception is raised; otherwise the text must match
  // exactly, type name included.
  const char *message = nullptr;
};

class Messages : public InterpreterTest, public ::testing::WithParamInterface<MessageCase> {
 protected:
  // A first use may make a permanent object (an interned name, a cached
  // code object); the leak check counts from the second.
  void SetUp() override {
    // The warm-up runs before the base SetUp, so the interpreter has to be started here first.
    testsupport::ensure_interpreter();
    PyObject *warm = GetParam().run();
    Py_XDECREF(warm);
    // The warm-up is expected to raise. Its exception would otherwise stay pending into the test
    // and keep objects alive while the leak check takes its starting count.
    PyErr_Clear();
    InterpreterTest::SetUp();
  }
};

TEST_P(Messages, OperationRaisesAndLeavesNothingBehind) {
  PyObject *result = GetParam().run();
  EXPECT_EQ(result, nullptr) << GetParam().operation;
  Py_XDECREF(result);
  // Taken once and stored, because fetching the exception also clears it and both checks below
  // need the text.
  const std::string raised = take_exception();
  EXPECT_FALSE(raised.empty()) << GetParam().operation;
  if (GetParam().message != nullptr) {
    EXPECT_EQ(raised, GetParam().message) << GetParam().operation;
  }
}

// Borrowed results are turned into new references, so that every case
// returns what it must release.
PyObject *owned(PyObject *borrowed) {
  // The X form lets a NULL from a failed lookup pass through with its exception still set.
  Py_XINCREF(borrowed);
  return borrowed;
}

// Takes over both operands and releases them whatever happens, so a case can pass freshly made
// objects inline. If making one of them failed, op is skipped and NULL is returned with that
// exception pending.
PyObject *binary(PyObject *(*op)(PyObject *, PyObject *), PyObject *left, PyObject *right) {
  PyObject *result = left != nullptr && right != nullptr ? op(left, right) : nullptr;
  Py_XDECREF(left);
  Py_XDECREF(right);
  return result;
}

// None is reference counted like other objects, and binary() releases its operands, so it must be
// handed a reference of its own.
PyObject *none() {
  Py_INCREF(Py_None);
  return Py_None;
}

// The call under test should be refused before this runs. If it were let through, the None
// returned here would fail the test's NULL check.
PyObject *one_parameter_body(PyFrameObject *frame) { return none(); }

// __builtin__.NAME called with the tuple `args` (a new reference, released).
PyObject *call_builtin(const char *name, PyObject *args) {
  // PyImport_AddModule returns a borrowed reference and is not wrapped, while the attribute is a
  // new reference that the Ref releases.
  Ref function(PyObject_GetAttrString(PyImport_AddModule("__builtin__"), name));
  // Wrapped before the check below, so that the tuple is released on the early return too. A NULL
  // from a failed Py_BuildValue ends there with its exception set.
  Ref owned_args(args);
  if (!function || !owned_args) return nullptr;
  return PyObject_Call(function.get(), owned_args.get(), NULL);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Messages,
    ::testing::Values(
        MessageCase{"[][1]",
                    [] {
                      Ref list(PyList_New(0));
                      // The new reference is taken before the Ref releases the list, so an item
                      // returned by mistake would outlive its container.
                      return owned(PyList_GetItem(list.get(), 1));
                    }},
        MessageCase{"[][1] by item protocol",
                    [] {
                      Ref list(PyList_New(0));
                      Ref index(PyInt_FromLong(1));
                      return PyObject_GetItem(list.get(), index.get());
                    }},
        MessageCase{"()[1]",
                    [] {
                      Ref tuple(PyTuple_New(0));
                      Ref index(PyInt_FromLong(1));
                      return PyObject_GetItem(tuple.get(), index.get());
                    }},
        MessageCase{"None.shape", [] { return PyObject_GetAttrString(Py_None, "shape"); }},
        MessageCase{"sys.argv when absent", [] { return PyObject_GetAttrString(PyImport_AddModule("sys"), "argv"); }},
        MessageCase{"\"[IMAGE] \" + 0",
                    [] { return binary(PyNumber_Add, PyString_FromString("[IMAGE] "), PyInt_FromLong(0)); }},
        MessageCase{"0 + None", [] { return binary(PyNumber_Add, PyInt_FromLong(0), none()); }},
        MessageCase{"None * 1.5", [] { return binary(PyNumber_Multiply, none(), PyFloat_FromDouble(1.5)); }},
        MessageCase{"\"ab\" * 0.8",
                    [] { return binary(PyNumber_Multiply, PyString_FromString("ab"), PyFloat_FromDouble(0.8)); }},
        MessageCase{"iter(None)", [] { return PyObject_GetIter(Py_None); }},
        MessageCase{"5()",
                    [] {
                      Ref five(PyInt_FromLong(5));
                      Ref args(PyTuple_New(0));
                      return PyObject_Call(five.get(), args.get(), NULL);
                    }},
        MessageCase{"int(None)", [] { return PyNumber_Int(Py_None); }},
        MessageCase{"int(float('inf'))",
                    [] {
                      Ref inf(PyFloat_FromDouble(HUGE_VAL));
                      return PyNumber_Int(inf.get());
                    }},
        MessageCase{"int(float('nan'))",
                    [] {
                      Ref nan(PyFloat_FromDouble(NAN));
                      return PyNumber_Int(nan.get());
                    }},
        MessageCase{"hash([])",
                    [] {
                      Ref list(PyList_New(0));
                      // A hash of -1 means that an exception is set. Another value becomes an int
                      // object, so that an unexpected success shows up as a non-NULL result.
                      long h = PyObject_Hash(list.get());
                      return h == -1 ? nullptr : PyInt_FromLong(h);
                    }},
        MessageCase{"f(1, 2) for def f(x)",
                    [] {
                      Ref globals(PyDict_New());
                      Ref f(PyHost_NewNativeFunction("f", 1, NULL, 0, one_parameter_body, globals.get()));
                      // The cast gives both return statements the type PyObject *; with a bare
                      // nullptr the lambda's return type could not be deduced.
                      if (!f) return (PyObject *)nullptr;
                      Ref args(Py_BuildValue("(ii)", 1, 2));
                      return PyObject_Call(f.get(), args.get(), NULL);
                    },
                    "TypeError: f() takes exactly 1 argument (2 given)"},
        MessageCase{"len(5)", [] { return call_builtin("len", Py_BuildValue("(i)", 5)); }},
        MessageCase{"getattr(None, 5)", [] { return call_builtin("getattr", Py_BuildValue("(Oi)", Py_None, 5)); }},
        MessageCase{"getattr(None, 'x', 1, 2)",
                    [] { return call_builtin("getattr", Py_BuildValue("(Osii)", Py_None, "x", 1, 2)); }},
        MessageCase{"range(1, 2, 0)", [] { return call_builtin("range", Py_BuildValue("(iii)", 1, 2, 0)); }},
        MessageCase{"range(1.5)", [] { return call_builtin("range", Py_BuildValue("(d)", 1.5)); }},
        MessageCase{"min([])", [] { return call_builtin("min", Py_BuildValue("([])")); }},
        MessageCase{"sum(['a'], '')", [] { return call_builtin("sum", Py_BuildValue("([s]s)", "a", "")); }},
        MessageCase{"next([])", [] { return call_builtin("next", Py_BuildValue("([])")); }},
        MessageCase{"next(iter([]))",
                    [] {
                      Ref list(PyList_New(0));
                      // The N code hands the iterator's reference to the tuple, so nothing is
                      // released here. A NULL iterator makes the build fail, and call_builtin then
                      // returns NULL.
                      return call_builtin("next", Py_BuildValue("(N)", PyObject_GetIter(list.get())));
                    }},
        MessageCase{"vars(None)", [] { return call_builtin("vars", Py_BuildValue("(O)", Py_None)); }},
        MessageCase{
            "sys.setrecursionlimit(0)",
            [] { return PyObject_CallMethod(PyImport_AddModule("sys"), (char *)"setrecursionlimit", (char *)"i", 0); }},
        MessageCase{"sys.exit(3)",
                    [] { return PyObject_CallMethod(PyImport_AddModule("sys"), (char *)"exit", (char *)"i", 3); }}),
    [](const ::testing::TestParamInfo<MessageCase> &case_info) {
      // The index keeps names unique once punctuation is replaced: "[][1]" becomes case0____1_ and
      // "()[1]" becomes case2____1_, which would be the same name without it.
      std::string name = "case" + std::to_string(case_info.index) + "_";
      // The cast matters because isalnum is undefined for negative values, which a plain char may
      // hold.
      for (const char *p = case_info.param.operation; *p; p++) name += isalnum((unsigned char)*p) ? *p : '_';
      return name;
    });

}  // namespace
