// Py_BuildValue and the PyModule_Add* calls.
#include "support/interpreter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

// What Py_BuildValue makes of each code, and its error messages, are compared
// with the real interpreter's by tests/host/compare/buildvalue.cpp; here, that
// a failed build releases the objects it was given.
struct BuildErrorCase {
  const char *name;
  // Must return NULL with an exception set. Objects passed under N belong to the call even then,
  // so a case does not release them itself.
  std::function<PyObject *()> build;
};

class BuildValueErrors : public InterpreterTest, public ::testing::WithParamInterface<BuildErrorCase> {};

// The N arguments after (and before) the failing item are released too:
// the fixture's leak check shows it.
TEST_P(BuildValueErrors, RaiseAndReleaseStolenArguments) {
  EXPECT_EQ(GetParam().build(), nullptr);
  EXPECT_NE(take_exception(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildValueErrors,
    ::testing::Values(BuildErrorCase{"null_object", [] { return Py_BuildValue("O", (PyObject *)NULL); }},
                      BuildErrorCase{"null_between_stolen",
                                     [] {
                                       // The NULL sits between two N strings, the second inside a
                                       // nested list. The build must still walk on to "after" once
                                       // it has failed, or that string would leak.
                                       return Py_BuildValue("(NO[N])", PyString_FromString("before"), (PyObject *)NULL,
                                                            PyString_FromString("after"));
                                     }},
                      BuildErrorCase{
                          "null_in_dict",
                          [] { return Py_BuildValue("{s:O,s:N}", "a", (PyObject *)NULL, "b", PyList_New(0)); }},
                      BuildErrorCase{"keeps_callers_exception",
                                     [] {
                                       // Set before the build, so the NULL argument arrives with
                                       // an exception already pending, as it would from a failed
                                       // call written inline.
                                       PyErr_SetString(PyExc_ValueError, "made earlier");
                                       return Py_BuildValue("(iN)", 1, (PyObject *)NULL);
                                     }},
                      BuildErrorCase{"bad_code", [] { return Py_BuildValue("(iQ)", 1); }},
                      BuildErrorCase{"unmatched_paren", [] { return Py_BuildValue("(ii", 1, 2); }},
                      BuildErrorCase{"odd_dict", [] { return Py_BuildValue("{sis}", "a", 1, "b"); }},
                      BuildErrorCase{"unhashable_key", [] { return Py_BuildValue("{[]:N}", PyList_New(0)); }}),
    [](const ::testing::TestParamInfo<BuildErrorCase> &case_info) { return std::string(case_info.param.name); });

class ModuleAdd : public InterpreterTest {};

TEST_F(ModuleAdd, AddObjectStealsOnSuccessOnly) {
  Ref m(PyModule_New("adding"));
  // Kept as a plain pointer because the successful call below takes over this reference; a Ref
  // would release it a second time.
  PyObject *value = PyList_New(0);
  ASSERT_EQ(PyModule_AddObject(m.get(), "items", value), 0);
  EXPECT_EQ(value->ob_refcnt, 1);  // the module's dictionary holds the only reference

  Ref not_module(PyInt_FromLong(1));
  // Held in a Ref because the failing call must leave ownership with the caller. The count of 1
  // checked below shows that the reference was neither taken nor duplicated.
  Ref other(PyList_New(0));
  EXPECT_EQ(PyModule_AddObject(not_module.get(), "x", other.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs module as first arg");
  EXPECT_EQ(other.get()->ob_refcnt, 1);

  // No exception is pending here, as take_exception has just cleared the last one, so the call has
  // to raise its own.
  EXPECT_EQ(PyModule_AddObject(m.get(), "x", NULL), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs non-NULL value");

  // a NULL that comes from a failed call keeps that call's exception
  PyErr_SetString(PyExc_KeyError, "k");
  EXPECT_EQ(PyModule_AddObject(m.get(), "x", NULL), -1);
  // KeyError shows a single argument by its repr, hence the quotes around k.
  EXPECT_EQ(take_exception(), "KeyError: 'k'");
}

TEST_F(ModuleAdd, IntAndStringConstants) {
  Ref m(PyModule_New("constants"));
  ASSERT_EQ(PyModule_AddIntConstant(m.get(), "ANSWER", 42), 0);
  ASSERT_EQ(PyModule_AddStringConstant(m.get(), "NAME", "text"), 0);
  // Both the dictionary and the item are borrowed, so neither goes into a Ref. The repr also
  // checks the type: a long would read 42L, and a string has quotes.
  EXPECT_EQ(repr(PyDict_GetItemString(PyModule_GetDict(m.get()), "ANSWER")), "42");
  EXPECT_EQ(repr(PyDict_GetItemString(PyModule_GetDict(m.get()), "NAME")), "'text'");

  Ref number(PyInt_FromLong(3));
  // The expected text names PyModule_AddObject(), although a constant call was made. The value
  // object created for the constant must be released on this path, or the fixture would see a
  // leak.
  EXPECT_EQ(PyModule_AddIntConstant(number.get(), "X", 1), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs module as first arg");
  EXPECT_EQ(PyModule_AddStringConstant(number.get(), "X", "y"), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs module as first arg");
}

}  // namespace
