// Py_BuildValue and the PyModule_Add* calls.
#include "support/interpreter.h"

#include <gtest/gtest.h>

#include <limits.h>

#include <functional>
#include <string>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

struct BuildCase {
  const char* name;
  std::function<PyObject*()> build;
  const char* expected;  // repr of the result
};

class BuildValue : public InterpreterTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildValue, MakesTheValue) {
  Ref value(GetParam().build());
  ASSERT_TRUE(value) << take_exception();
  EXPECT_EQ(repr(value.get()), GetParam().expected);
}

const Py_UNICODE kUnicode[] = {'h', 0x20ac, 'i', 0};

INSTANTIATE_TEST_SUITE_P(
    Codes, BuildValue,
    ::testing::Values(
        BuildCase{"empty_is_none", [] { return Py_BuildValue(""); }, "None"},
        BuildCase{"one_item_is_itself", [] { return Py_BuildValue("i", 5); }, "5"},
        BuildCase{"several_make_a_tuple", [] { return Py_BuildValue("ii", 1, 2); }, "(1, 2)"},
        BuildCase{"separators_skipped", [] { return Py_BuildValue(" i , i\t:i", 1, 2, 3); }, "(1, 2, 3)"},
        BuildCase{"one_tuple", [] { return Py_BuildValue("(i)", 5); }, "(5,)"},
        BuildCase{"empty_tuple", [] { return Py_BuildValue("()"); }, "()"},
        BuildCase{"list", [] { return Py_BuildValue("[i,s]", 1, "a"); }, "[1, 'a']"},
        BuildCase{"dict", [] { return Py_BuildValue("{s:i}", "k", 1); }, "{'k': 1}"},
        BuildCase{"nested", [] { return Py_BuildValue("(i(ss)[])", 1, "a", "b"); }, "(1, ('a', 'b'), [])"},
        BuildCase{"small_ints", [] { return Py_BuildValue("(bBhHi)", -1, 255, -300, 65535, INT_MIN); },
                  "(-1, 255, -300, 65535, -2147483648)"},
        BuildCase{"H_keeps_the_promoted_int", [] { return Py_BuildValue("H", 65537); }, "65537"},
        BuildCase{"I_fits_an_int", [] { return Py_BuildValue("I", UINT_MAX); }, "4294967295"},
        BuildCase{"l", [] { return Py_BuildValue("l", LONG_MIN); }, "-9223372036854775808"},
        BuildCase{"k_beyond_maxint_is_long", [] { return Py_BuildValue("k", ULONG_MAX); },
                  "18446744073709551615L"},
        BuildCase{"k_small_is_int", [] { return Py_BuildValue("k", 7UL); }, "7"},
        BuildCase{"L_is_long", [] { return Py_BuildValue("L", (PY_LONG_LONG)5); }, "5L"},
        BuildCase{"K_is_long", [] { return Py_BuildValue("K", (unsigned PY_LONG_LONG)ULLONG_MAX); },
                  "18446744073709551615L"},
        BuildCase{"n", [] { return Py_BuildValue("n", (Py_ssize_t)-3); }, "-3"},
        BuildCase{"c", [] { return Py_BuildValue("c", 'x'); }, "'x'"},
        BuildCase{"d_and_f", [] { return Py_BuildValue("(df)", 2.5, 0.5); }, "(2.5, 0.5)"},
        BuildCase{"s", [] { return Py_BuildValue("s", "text"); }, "'text'"},
        BuildCase{"s_hash_int_length", [] { return Py_BuildValue("s#", "a\0bc", 3); }, "'a\\x00b'"},
        BuildCase{"s_hash_ssize_length", [] { return _Py_BuildValue_SizeT("s#", "abcd", (Py_ssize_t)2); }, "'ab'"},
        BuildCase{"null_s_is_none", [] { return Py_BuildValue("(sz)", (char*)NULL, (char*)NULL); }, "(None, None)"},
        BuildCase{"z_hash", [] { return Py_BuildValue("z#", "xyz", 2); }, "'xy'"},
        BuildCase{"u", [] { return Py_BuildValue("u", kUnicode); }, "u'h\\u20aci'"},
        BuildCase{"u_hash", [] { return Py_BuildValue("u#", kUnicode, 1); }, "u'h'"},
        BuildCase{"null_u_is_none", [] { return Py_BuildValue("u", (Py_UNICODE*)NULL); }, "None"},
        BuildCase{"O_takes_a_reference", [] { return Py_BuildValue("(OS)", Py_None, Py_True); }, "(None, True)"},
        BuildCase{"N_steals", [] { return Py_BuildValue("[N]", PyInt_FromLong(9)); }, "[9]"},
        BuildCase{"O_converter", [] {
                    return Py_BuildValue("O&", (PyObject * (*)(void*))[](void* p) -> PyObject* {
                      return PyInt_FromLong(*(int*)p);
                    }, (void*)&kUnicode[0]);
                  }, "104"}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

struct BuildErrorCase {
  const char* name;
  std::function<PyObject*()> build;
  const char* error;
};

class BuildValueErrors : public InterpreterTest, public ::testing::WithParamInterface<BuildErrorCase> {};

// The N arguments after (and before) the failing item are released too:
// the fixture's leak check shows it.
TEST_P(BuildValueErrors, RaiseSystemErrorAndReleaseStolenArguments) {
  EXPECT_EQ(GetParam().build(), nullptr);
  EXPECT_EQ(take_exception(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildValueErrors,
    ::testing::Values(
        BuildErrorCase{"null_object", [] { return Py_BuildValue("O", (PyObject*)NULL); },
                       "SystemError: NULL object passed to Py_BuildValue"},
        BuildErrorCase{"null_between_stolen",
                       [] {
                         return Py_BuildValue("(NO[N])", PyString_FromString("before"), (PyObject*)NULL,
                                              PyString_FromString("after"));
                       },
                       "SystemError: NULL object passed to Py_BuildValue"},
        BuildErrorCase{"null_in_dict",
                       [] { return Py_BuildValue("{s:O,s:N}", "a", (PyObject*)NULL, "b", PyList_New(0)); },
                       "SystemError: NULL object passed to Py_BuildValue"},
        BuildErrorCase{"keeps_callers_exception",
                       [] {
                         PyErr_SetString(PyExc_ValueError, "made earlier");
                         return Py_BuildValue("(iN)", 1, (PyObject*)NULL);
                       },
                       "ValueError: made earlier"},
        BuildErrorCase{"bad_code", [] { return Py_BuildValue("(iQ)", 1); },
                       "SystemError: bad format char passed to Py_BuildValue"},
        BuildErrorCase{"unmatched_paren", [] { return Py_BuildValue("(ii", 1, 2); },
                       "SystemError: unmatched paren in format"},
        BuildErrorCase{"odd_dict", [] { return Py_BuildValue("{sis}", "a", 1, "b"); },
                       "SystemError: Bad dict format"},
        BuildErrorCase{"unhashable_key", [] { return Py_BuildValue("{[]:N}", PyList_New(0)); },
                       "TypeError: unhashable type: 'list'"}),
    [](const ::testing::TestParamInfo<BuildErrorCase>& info) { return std::string(info.param.name); });

class ModuleAdd : public InterpreterTest {};

TEST_F(ModuleAdd, AddObjectStealsOnSuccessOnly) {
  Ref m(PyModule_New("adding"));
  PyObject* value = PyList_New(0);
  ASSERT_EQ(PyModule_AddObject(m.get(), "items", value), 0);
  EXPECT_EQ(value->ob_refcnt, 1);  // the module's dictionary holds the only reference

  Ref not_module(PyInt_FromLong(1));
  Ref other(PyList_New(0));
  EXPECT_EQ(PyModule_AddObject(not_module.get(), "x", other.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs module as first arg");
  EXPECT_EQ(other.get()->ob_refcnt, 1);

  EXPECT_EQ(PyModule_AddObject(m.get(), "x", NULL), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs non-NULL value");

  // a NULL that comes from a failed call keeps that call's exception
  PyErr_SetString(PyExc_KeyError, "k");
  EXPECT_EQ(PyModule_AddObject(m.get(), "x", NULL), -1);
  EXPECT_EQ(take_exception(), "KeyError: 'k'");
}

TEST_F(ModuleAdd, IntAndStringConstants) {
  Ref m(PyModule_New("constants"));
  ASSERT_EQ(PyModule_AddIntConstant(m.get(), "ANSWER", 42), 0);
  ASSERT_EQ(PyModule_AddStringConstant(m.get(), "NAME", "text"), 0);
  EXPECT_EQ(repr(PyDict_GetItemString(PyModule_GetDict(m.get()), "ANSWER")), "42");
  EXPECT_EQ(repr(PyDict_GetItemString(PyModule_GetDict(m.get()), "NAME")), "'text'");

  Ref number(PyInt_FromLong(3));
  EXPECT_EQ(PyModule_AddIntConstant(number.get(), "X", 1), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs module as first arg");
  EXPECT_EQ(PyModule_AddStringConstant(number.get(), "X", "y"), -1);
  EXPECT_EQ(take_exception(), "TypeError: PyModule_AddObject() needs module as first arg");
}

}  // namespace
