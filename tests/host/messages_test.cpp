// The interpreter's messages and reprs, each from the host call that the
// interpreter would make for the operation.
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

struct MessageCase {
  const char* operation;
  std::function<PyObject*()> run;  // returns a new reference, or NULL with the exception set
  const char* message;
};

class Messages : public InterpreterTest, public ::testing::WithParamInterface<MessageCase> {
 protected:
  // A first use may make a permanent object (an interned name, a cached
  // code object); the leak check counts from the second.
  void SetUp() override {
    testsupport::ensure_interpreter();
    PyObject* warm = GetParam().run();
    Py_XDECREF(warm);
    PyErr_Clear();
    InterpreterTest::SetUp();
  }
};

TEST_P(Messages, OperationRaisesTheInterpretersMessage) {
  PyObject* result = GetParam().run();
  EXPECT_EQ(result, nullptr) << GetParam().operation;
  Py_XDECREF(result);
  EXPECT_EQ(take_exception(), GetParam().message) << GetParam().operation;
}

// Borrowed results are turned into new references, so that every case
// returns what it must release.
PyObject* owned(PyObject* borrowed) {
  Py_XINCREF(borrowed);
  return borrowed;
}


PyObject* binary(PyObject* (*op)(PyObject*, PyObject*), PyObject* left, PyObject* right) {
  PyObject* result = left != nullptr && right != nullptr ? op(left, right) : nullptr;
  Py_XDECREF(left);
  Py_XDECREF(right);
  return result;
}

PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}

PyObject* one_parameter_body(PyFrameObject* frame) { return none(); }

// __builtin__.NAME called with the tuple `args` (a new reference, released).
PyObject* call_builtin(const char* name, PyObject* args) {
  Ref function(PyObject_GetAttrString(PyImport_AddModule("__builtin__"), name));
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
                      return owned(PyList_GetItem(list.get(), 1));
                    },
                    "IndexError: list index out of range"},
        MessageCase{"[][1] by item protocol",
                    [] {
                      Ref list(PyList_New(0));
                      Ref index(PyInt_FromLong(1));
                      return PyObject_GetItem(list.get(), index.get());
                    },
                    "IndexError: list index out of range"},
        MessageCase{"()[1]",
                    [] {
                      Ref tuple(PyTuple_New(0));
                      Ref index(PyInt_FromLong(1));
                      return PyObject_GetItem(tuple.get(), index.get());
                    },
                    "IndexError: tuple index out of range"},
        MessageCase{"None.shape", [] { return PyObject_GetAttrString(Py_None, "shape"); },
                    "AttributeError: 'NoneType' object has no attribute 'shape'"},
        MessageCase{"sys.argv when absent",
                    [] { return PyObject_GetAttrString(PyImport_AddModule("sys"), "argv"); },
                    "AttributeError: 'module' object has no attribute 'argv'"},
        MessageCase{"\"[IMAGE] \" + 0",
                    [] { return binary(PyNumber_Add, PyString_FromString("[IMAGE] "), PyInt_FromLong(0)); },
                    "TypeError: cannot concatenate 'str' and 'int' objects"},
        MessageCase{"0 + None", [] { return binary(PyNumber_Add, PyInt_FromLong(0), none()); },
                    "TypeError: unsupported operand type(s) for +: 'int' and 'NoneType'"},
        MessageCase{"None * 1.5", [] { return binary(PyNumber_Multiply, none(), PyFloat_FromDouble(1.5)); },
                    "TypeError: unsupported operand type(s) for *: 'NoneType' and 'float'"},
        MessageCase{"\"ab\" * 0.8",
                    [] { return binary(PyNumber_Multiply, PyString_FromString("ab"), PyFloat_FromDouble(0.8)); },
                    "TypeError: can't multiply sequence by non-int of type 'float'"},
        MessageCase{"iter(None)", [] { return PyObject_GetIter(Py_None); },
                    "TypeError: 'NoneType' object is not iterable"},
        MessageCase{"5()",
                    [] {
                      Ref five(PyInt_FromLong(5));
                      Ref args(PyTuple_New(0));
                      return PyObject_Call(five.get(), args.get(), NULL);
                    },
                    "TypeError: 'int' object is not callable"},
        MessageCase{"int(None)", [] { return PyNumber_Int(Py_None); },
                    "TypeError: int() argument must be a string or a number, not 'NoneType'"},
        MessageCase{"int(float('inf'))",
                    [] {
                      Ref inf(PyFloat_FromDouble(HUGE_VAL));
                      return PyNumber_Int(inf.get());
                    },
                    "OverflowError: cannot convert float infinity to integer"},
        MessageCase{"int(float('nan'))",
                    [] {
                      Ref nan(PyFloat_FromDouble(NAN));
                      return PyNumber_Int(nan.get());
                    },
                    "ValueError: cannot convert float NaN to integer"},
        MessageCase{"hash([])",
                    [] {
                      Ref list(PyList_New(0));
                      long h = PyObject_Hash(list.get());
                      return h == -1 ? nullptr : PyInt_FromLong(h);
                    },
                    "TypeError: unhashable type: 'list'"},
        MessageCase{"f(1, 2) for def f(x)",
                    [] {
                      Ref globals(PyDict_New());
                      Ref f(PyHost_NewNativeFunction("f", 1, NULL, 0, one_parameter_body, globals.get()));
                      if (!f) return (PyObject*)nullptr;
                      Ref args(Py_BuildValue("(ii)", 1, 2));
                      return PyObject_Call(f.get(), args.get(), NULL);
                    },
                    "TypeError: f() takes exactly 1 argument (2 given)"},
        MessageCase{"len(5)", [] { return call_builtin("len", Py_BuildValue("(i)", 5)); },
                    "TypeError: object of type 'int' has no len()"},
        MessageCase{"getattr(None, 5)", [] { return call_builtin("getattr", Py_BuildValue("(Oi)", Py_None, 5)); },
                    "TypeError: getattr(): attribute name must be string"},
        MessageCase{"getattr(None, 'x', 1, 2)",
                    [] { return call_builtin("getattr", Py_BuildValue("(Osii)", Py_None, "x", 1, 2)); },
                    "TypeError: getattr expected at most 3 arguments, got 4"},
        MessageCase{"range(1, 2, 0)", [] { return call_builtin("range", Py_BuildValue("(iii)", 1, 2, 0)); },
                    "ValueError: range() step argument must not be zero"},
        MessageCase{"range(1.5)", [] { return call_builtin("range", Py_BuildValue("(d)", 1.5)); },
                    "TypeError: range() integer end argument expected, got float."},
        MessageCase{"min([])", [] { return call_builtin("min", Py_BuildValue("([])")); },
                    "ValueError: min() arg is an empty sequence"},
        MessageCase{"sum(['a'], '')", [] { return call_builtin("sum", Py_BuildValue("([s]s)", "a", "")); },
                    "TypeError: sum() can't sum strings [use ''.join(seq) instead]"},
        MessageCase{"next([])", [] { return call_builtin("next", Py_BuildValue("([])")); },
                    "TypeError: list object is not an iterator"},
        MessageCase{"next(iter([]))",
                    [] {
                      Ref list(PyList_New(0));
                      return call_builtin("next", Py_BuildValue("(N)", PyObject_GetIter(list.get())));
                    },
                    "StopIteration"},
        MessageCase{"vars(None)", [] { return call_builtin("vars", Py_BuildValue("(O)", Py_None)); },
                    "TypeError: vars() argument must have __dict__ attribute"},
        MessageCase{"sys.setrecursionlimit(0)",
                    [] {
                      return PyObject_CallMethod(PyImport_AddModule("sys"), (char*)"setrecursionlimit", (char*)"i", 0);
                    },
                    "ValueError: recursion limit must be positive"},
        MessageCase{"sys.exit(3)",
                    [] { return PyObject_CallMethod(PyImport_AddModule("sys"), (char*)"exit", (char*)"i", 3); },
                    "SystemExit: 3"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) {
      std::string name = "case" + std::to_string(info.index) + "_";
      for (const char* p = info.param.operation; *p; p++) name += isalnum((unsigned char)*p) ? *p : '_';
      return name;
    });

struct ReprCase {
  std::function<PyObject*()> make;
  const char* repr;
};

class Reprs : public InterpreterTest, public ::testing::WithParamInterface<ReprCase> {};

TEST_P(Reprs, MatchTheInterpreter) {
  Ref object(GetParam().make());
  ASSERT_TRUE(object) << take_exception();
  EXPECT_EQ(testsupport::repr(object.get()), GetParam().repr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reprs,
    ::testing::Values(ReprCase{[] { return PyFloat_FromDouble(175.5); }, "175.5"},
                      ReprCase{[] { return PyFloat_FromDouble(0.1 + 0.2); }, "0.30000000000000004"},
                      ReprCase{[] { return PyFloat_FromDouble(1e16); }, "1e+16"},
                      ReprCase{[] { return PyFloat_FromDouble(1e-7); }, "1e-07"},
                      ReprCase{[] { return PyLong_FromLong(27); }, "27L"},
                      ReprCase{[] { return PyString_FromString("Example"); }, "'Example'"},
                      ReprCase{[] { return PyString_FromString("a'b"); }, "\"a'b\""},
                      ReprCase{[] { return PyUnicode_FromString("msg"); }, "u'msg'"},
                      ReprCase{[] { return Py_BuildValue("(i)", 1); }, "(1,)"},
                      ReprCase{[] {
                                 Ref two(PyInt_FromLong(2));
                                 return PySlice_New(NULL, two.get(), NULL);
                               },
                               "slice(None, 2, None)"}));

class Strs : public InterpreterTest {};

TEST_F(Strs, FloatHasTwelveSignificantDigits) {
  Ref sum(PyFloat_FromDouble(0.1 + 0.2));
  EXPECT_EQ(testsupport::str(sum.get()), "0.3");
}

}  // namespace
