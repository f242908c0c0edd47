// The pending exception (set, fetch, restore, match, normalise), the
// built-in exception classes, warnings, and reporting: PyErr_Print's
// traceback and last line, SystemExit, PyErr_WriteUnraisable.

#include "support/interpreter.h"

#include "frameobject.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::str;
using testsupport::take_exception;

// An exception instance made by calling the class with the arguments that
// Py_BuildValue makes from `format`.
PyObject* make_exception(PyObject* type, const char* format, ...) {
  va_list va;
  va_start(va, format);
  PyObject* args = Py_VaBuildValue(format, va);
  va_end(va);
  if (args == nullptr) return nullptr;
  PyObject* e = PyObject_Call(type, args, nullptr);
  Py_DECREF(args);
  return e;
}

class ErrorsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    // Reading BaseException.message issues an (ignored) DeprecationWarning,
    // which the warnings registry remembers for good.
    if (PyErr_WarnEx(PyExc_DeprecationWarning, "BaseException.message has been deprecated as of Python 2.6", 1) < 0)
      PyErr_Clear();
    InterpreterTest::SetUp();
  }
};

/* ---- setting and fetching ---------------------------------------------- */

TEST_F(ErrorsTest, FetchHandsOverAndRestoreSteals) {
  PyErr_SetString(PyExc_ValueError, "bad");
  ASSERT_EQ(PyErr_Occurred(), PyExc_ValueError);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  EXPECT_EQ(type, PyExc_ValueError);
  EXPECT_EQ(str(value), "bad");
  EXPECT_EQ(tb, nullptr);
  PyErr_Restore(type, value, tb);
  EXPECT_EQ(take_exception(), "ValueError: bad");
}

TEST_F(ErrorsTest, RestoreDropsATracebackThatIsNotOne) {
  Py_INCREF(PyExc_TypeError);
  PyErr_Restore(PyExc_TypeError, nullptr, PyInt_FromLong(5));
  EXPECT_EQ(PyThreadState_GET()->curexc_traceback, nullptr);
  PyErr_Clear();
}

TEST_F(ErrorsTest, FormatBuildsTheMessage) {
  EXPECT_EQ(PyErr_Format(PyExc_TypeError, "%s() takes %d argument%s (%zd given)", "f", 1, "", (Py_ssize_t)2),
            nullptr);
  EXPECT_EQ(take_exception(), "TypeError: f() takes 1 argument (2 given)");
}

TEST_F(ErrorsTest, NoMemorySetsMemoryErrorWithoutValue) {
  EXPECT_EQ(PyErr_NoMemory(), nullptr);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  EXPECT_EQ(type, PyExc_MemoryError);
  EXPECT_EQ(value, nullptr);
  PyErr_Restore(type, value, tb);
  EXPECT_EQ(take_exception(), "MemoryError");
}

TEST_F(ErrorsTest, CommonRaisers) {
  EXPECT_EQ(PyErr_BadArgument(), 0);
  EXPECT_EQ(take_exception(), "TypeError: bad argument type for built-in operation");

  _PyErr_BadInternalCall("Objects/x.c", 42);
  EXPECT_EQ(take_exception(), "SystemError: Objects/x.c:42: bad argument to internal function");

  errno = ENOENT;
  EXPECT_EQ(PyErr_SetFromErrnoWithFilename(PyExc_IOError, "x"), nullptr);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  EXPECT_EQ(type, PyExc_IOError);
  Ref err(PyObject_GetAttrString(value, "errno"));
  Ref filename(PyObject_GetAttrString(value, "filename"));
  EXPECT_EQ(repr(err.get()), "2");
  EXPECT_EQ(repr(filename.get()), "'x'");
  EXPECT_EQ(str(value), "[Errno 2] No such file or directory: 'x'");
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);

  errno = EACCES;
  PyErr_SetFromErrno(PyExc_OSError);
  EXPECT_EQ(take_exception(), "OSError: [Errno 13] Permission denied");
}

/* ---- matching ---------------------------------------------------------- */

struct MatchCase {
  const char* name;
  PyObject** err;
  std::vector<PyObject**> against;  // one class, or a tuple of several
  int expected;
};

TEST_F(ErrorsTest, GivenExceptionMatchesClassesAndTuples) {
  const MatchCase cases[] = {
      {"same class", &PyExc_KeyError, {&PyExc_KeyError}, 1},
      {"base class", &PyExc_KeyError, {&PyExc_LookupError}, 1},
      {"root", &PyExc_UnicodeDecodeError, {&PyExc_BaseException}, 1},
      {"unrelated", &PyExc_KeyError, {&PyExc_ValueError}, 0},
      {"subclass against base reversed", &PyExc_LookupError, {&PyExc_KeyError}, 0},
      {"tuple with a match", &PyExc_KeyError, {&PyExc_ValueError, &PyExc_LookupError}, 1},
      {"tuple without", &PyExc_KeyError, {&PyExc_ValueError, &PyExc_TypeError}, 0},
      {"warning", &PyExc_RuntimeWarning, {&PyExc_Warning}, 1},
      {"exit is no Exception", &PyExc_SystemExit, {&PyExc_Exception}, 0},
  };
  for (const MatchCase& c : cases) {
    PyObject* against;
    if (c.against.size() == 1) {
      against = *c.against[0];
      Py_INCREF(against);
    } else {
      against = PyTuple_New((Py_ssize_t)c.against.size());
      for (size_t i = 0; i < c.against.size(); i++) {
        Py_INCREF(*c.against[i]);
        PyTuple_SET_ITEM(against, (Py_ssize_t)i, *c.against[i]);
      }
    }
    EXPECT_EQ(PyErr_GivenExceptionMatches(*c.err, against), c.expected) << c.name;
    Py_DECREF(against);
  }
}

TEST_F(ErrorsTest, MatchingAnInstanceGoesThroughItsClassAndKeepsThePendingException) {
  Ref instance(make_exception(PyExc_KeyError, "(s)", "k"));
  ASSERT_TRUE(instance);
  Ref nested(Py_BuildValue("(O(OO))", PyExc_TypeError, PyExc_IndexError, PyExc_LookupError));

  PyErr_SetString(PyExc_OSError, "pending");
  EXPECT_EQ(PyErr_GivenExceptionMatches(instance.get(), PyExc_LookupError), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(instance.get(), nested.get()), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(instance.get(), PyExc_IndexError), 0);
  EXPECT_EQ(PyErr_GivenExceptionMatches(nullptr, PyExc_IndexError), 0);
  EXPECT_EQ(PyErr_ExceptionMatches(PyExc_EnvironmentError), 1);
  EXPECT_EQ(take_exception(), "OSError: pending");
  EXPECT_EQ(PyErr_ExceptionMatches(PyExc_Exception), 0);
}

TEST_F(ErrorsTest, ClassesFromNewExceptionMatchTheirBases) {
  Ref error(PyErr_NewException((char*)"cv2.error", nullptr, nullptr));
  ASSERT_TRUE(error) << take_exception();
  Ref bases(PyTuple_Pack(2, PyExc_ValueError, PyExc_KeyError));
  Ref both(PyErr_NewException((char*)"mod.Both", bases.get(), nullptr));
  ASSERT_TRUE(both) << take_exception();

  EXPECT_EQ(PyErr_GivenExceptionMatches(error.get(), PyExc_Exception), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(error.get(), PyExc_StandardError), 0);
  EXPECT_EQ(PyErr_GivenExceptionMatches(both.get(), PyExc_LookupError), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(both.get(), PyExc_ValueError), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(PyExc_ValueError, both.get()), 0);
}

/* ---- normalising -------------------------------------------------------- */

struct NormalizeCase {
  const char* name;
  std::function<PyObject*()> value;  // the raw value, a new reference or nullptr
  const char* args_repr;
};

TEST_F(ErrorsTest, NormalizeMakesAnInstanceFromTheValue) {
  const NormalizeCase cases[] = {
      {"no value", [] { return (PyObject*)nullptr; }, "()"},
      {"None", [] { Py_INCREF(Py_None); return Py_None; }, "()"},
      {"a tuple is the arguments", [] { return Py_BuildValue("(is)", 1, "x"); }, "(1, 'x')"},
      {"anything else is one argument", [] { return PyString_FromString("x"); }, "('x',)"},
      {"a list is one argument", [] { return Py_BuildValue("[ii]", 1, 2); }, "([1, 2],)"},
  };
  for (const NormalizeCase& c : cases) {
    PyObject* value = c.value();
    PyObject* type = PyExc_ValueError;
    Py_INCREF(type);
    PyObject* tb = nullptr;
    PyErr_NormalizeException(&type, &value, &tb);
    EXPECT_EQ(type, PyExc_ValueError) << c.name;
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(Py_TYPE(value), (PyTypeObject*)PyExc_ValueError) << c.name;
    Ref args(PyObject_GetAttrString(value, "args"));
    EXPECT_EQ(repr(args.get()), c.args_repr) << c.name;
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
  }
}

TEST_F(ErrorsTest, NormalizeKeepsAnInstanceAndBelievesItsClass) {
  PyObject* instance = make_exception(PyExc_KeyError, "(s)", "k");
  PyObject* value = instance;
  Py_INCREF(value);
  PyObject* type = PyExc_LookupError;
  Py_INCREF(type);
  PyObject* tb = nullptr;
  PyErr_NormalizeException(&type, &value, &tb);
  EXPECT_EQ(value, instance);
  EXPECT_EQ(type, PyExc_KeyError);
  Py_DECREF(type);
  Py_DECREF(value);
  Py_DECREF(instance);
}

TEST_F(ErrorsTest, NormalizeReplacesTheTripleWhenTheClassCannotBeMade) {
  // UnicodeEncodeError wants five arguments, not one.
  PyObject* type = PyExc_UnicodeEncodeError;
  Py_INCREF(type);
  PyObject* value = PyString_FromString("x");
  PyObject* tb = nullptr;
  PyErr_NormalizeException(&type, &value, &tb);
  EXPECT_EQ(type, PyExc_TypeError);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(PyObject_TypeCheck(value, (PyTypeObject*)PyExc_TypeError));
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
}

/* ---- exception classes -------------------------------------------------- */

TEST_F(ErrorsTest, ClassesAreNamedInTheExceptionsModule) {
  EXPECT_EQ(repr(PyExc_TypeError), "<type 'exceptions.TypeError'>");
  Ref module(PyObject_GetAttrString(PyExc_TypeError, "__module__"));
  EXPECT_EQ(str(module.get()), "exceptions");
  Ref name(PyObject_GetAttrString(PyExc_UnicodeDecodeError, "__name__"));
  EXPECT_EQ(str(name.get()), "UnicodeDecodeError");
}

TEST_F(ErrorsTest, HierarchyIsThatOf27) {
  struct Parent {
    PyObject* cls;
    PyObject* base;
  };
  const Parent parents[] = {
      {PyExc_Exception, PyExc_BaseException},          {PyExc_SystemExit, PyExc_BaseException},
      {PyExc_KeyboardInterrupt, PyExc_BaseException},  {PyExc_GeneratorExit, PyExc_BaseException},
      {PyExc_StopIteration, PyExc_Exception},          {PyExc_StandardError, PyExc_Exception},
      {PyExc_Warning, PyExc_Exception},                {PyExc_ArithmeticError, PyExc_StandardError},
      {PyExc_ZeroDivisionError, PyExc_ArithmeticError}, {PyExc_OverflowError, PyExc_ArithmeticError},
      {PyExc_FloatingPointError, PyExc_ArithmeticError}, {PyExc_EnvironmentError, PyExc_StandardError},
      {PyExc_IOError, PyExc_EnvironmentError},         {PyExc_OSError, PyExc_EnvironmentError},
      {PyExc_IndexError, PyExc_LookupError},           {PyExc_KeyError, PyExc_LookupError},
      {PyExc_UnboundLocalError, PyExc_NameError},      {PyExc_NotImplementedError, PyExc_RuntimeError},
      {PyExc_IndentationError, PyExc_SyntaxError},     {PyExc_TabError, PyExc_IndentationError},
      {PyExc_UnicodeError, PyExc_ValueError},          {PyExc_UnicodeEncodeError, PyExc_UnicodeError},
      {PyExc_UnicodeDecodeError, PyExc_UnicodeError},  {PyExc_UnicodeTranslateError, PyExc_UnicodeError},
      {PyExc_BufferError, PyExc_StandardError},        {PyExc_MemoryError, PyExc_StandardError},
      {PyExc_ImportError, PyExc_StandardError},        {PyExc_DeprecationWarning, PyExc_Warning},
      {PyExc_PendingDeprecationWarning, PyExc_Warning}, {PyExc_RuntimeWarning, PyExc_Warning},
      {PyExc_SyntaxWarning, PyExc_Warning},            {PyExc_UserWarning, PyExc_Warning},
      {PyExc_FutureWarning, PyExc_Warning},            {PyExc_ImportWarning, PyExc_Warning},
      {PyExc_UnicodeWarning, PyExc_Warning},           {PyExc_BytesWarning, PyExc_Warning},
  };
  for (const Parent& p : parents) {
    PyTypeObject* cls = (PyTypeObject*)p.cls;
    EXPECT_EQ((PyObject*)cls->tp_base, p.base) << cls->tp_name;
    EXPECT_TRUE(PyType_HasFeature(cls, Py_TPFLAGS_BASE_EXC_SUBCLASS)) << cls->tp_name;
  }
}

struct TextCase {
  std::function<PyObject*()> make;
  const char* str;
  const char* repr;
};

TEST_F(ErrorsTest, StrAndReprOfInstances) {
  const TextCase cases[] = {
      {[] { return make_exception(PyExc_ValueError, "()"); }, "", "ValueError()"},
      {[] { return make_exception(PyExc_ValueError, "(s)", "x"); }, "x", "ValueError('x',)"},
      {[] { return make_exception(PyExc_ValueError, "(si)", "x", 1); }, "('x', 1)", "ValueError('x', 1)"},
      {[] { return make_exception(PyExc_KeyError, "(s)", "k"); }, "'k'", "KeyError('k',)"},
      {[] { return make_exception(PyExc_KeyError, "(ss)", "a", "b"); }, "('a', 'b')", "KeyError('a', 'b')"},
      {[] { return make_exception(PyExc_IOError, "(s)", "x"); }, "x", "IOError('x',)"},
      {[] { return make_exception(PyExc_IOError, "(is)", 2, "No such file or directory"); },
       "[Errno 2] No such file or directory", "IOError(2, 'No such file or directory')"},
      {[] { return make_exception(PyExc_IOError, "(iss)", 2, "No such file or directory", "x"); },
       "[Errno 2] No such file or directory: 'x'", "IOError(2, 'No such file or directory')"},
      {[] { return make_exception(PyExc_SystemExit, "(i)", 3); }, "3", "SystemExit(3,)"},
      {[] { return make_exception(PyExc_SyntaxError, "(s(siis))", "bad", "/d/f.py", 3, 4, "x = ("); },
       "bad (f.py, line 3)", "SyntaxError('bad', ('/d/f.py', 3, 4, 'x = ('))"},
  };
  for (const TextCase& c : cases) {
    Ref e(c.make());
    ASSERT_TRUE(e) << take_exception();
    EXPECT_EQ(str(e.get()), c.str);
    EXPECT_EQ(repr(e.get()), c.repr);
  }
}

TEST_F(ErrorsTest, UnicodeErrorsDescribeTheBadPosition) {
  Py_UNICODE text[] = {0xe9, 'a', 0x20ac};
  Ref one(PyUnicodeEncodeError_Create("ascii", text, 3, 0, 1, "ordinal not in range(128)"));
  ASSERT_TRUE(one) << take_exception();
  EXPECT_EQ(str(one.get()),
            "'ascii' codec can't encode character u'\\xe9' in position 0: ordinal not in range(128)");
  Ref wide(PyUnicodeEncodeError_Create("ascii", text, 3, 2, 3, "ordinal not in range(128)"));
  EXPECT_EQ(str(wide.get()),
            "'ascii' codec can't encode character u'\\u20ac' in position 2: ordinal not in range(128)");
  Ref range(PyUnicodeEncodeError_Create("latin-1", text, 3, 0, 3, "nope"));
  EXPECT_EQ(str(range.get()), "'latin-1' codec can't encode characters in position 0-2: nope");
  Ref start(PyObject_GetAttrString(range.get(), "end"));
  EXPECT_EQ(repr(start.get()), "3");

  Ref decode(PyUnicodeDecodeError_Create("utf8", "\xff", 1, 0, 1, "invalid start byte"));
  ASSERT_TRUE(decode) << take_exception();
  EXPECT_EQ(str(decode.get()), "'utf8' codec can't decode byte 0xff in position 0: invalid start byte");
}

TEST_F(ErrorsTest, ArgsAndMessageAreWritableAttributes) {
  Ref e(make_exception(PyExc_ValueError, "(s)", "first"));
  Ref message(PyObject_GetAttrString(e.get(), "message"));
  EXPECT_EQ(repr(message.get()), "'first'");

  Ref list(Py_BuildValue("[ii]", 1, 2));
  ASSERT_EQ(PyObject_SetAttrString(e.get(), "args", list.get()), 0) << take_exception();
  Ref args(PyObject_GetAttrString(e.get(), "args"));
  EXPECT_EQ(repr(args.get()), "(1, 2)");
  EXPECT_EQ(str(e.get()), "(1, 2)");

  Ref text(PyString_FromString("second"));
  ASSERT_EQ(PyObject_SetAttrString(e.get(), "message", text.get()), 0);
  Ref again(PyObject_GetAttrString(e.get(), "message"));
  EXPECT_EQ(repr(again.get()), "'second'");

  Ref extra(PyInt_FromLong(7));
  ASSERT_EQ(PyObject_SetAttrString(e.get(), "extra", extra.get()), 0) << take_exception();
  Ref dict(PyObject_GetAttrString(e.get(), "__dict__"));
  EXPECT_EQ(repr(dict.get()), "{'message': 'second', 'extra': 7}");

  EXPECT_EQ(PyObject_SetAttrString(e.get(), "args", nullptr), -1);
  EXPECT_EQ(take_exception(), "TypeError: args may not be deleted");
}

TEST_F(ErrorsTest, SystemExitKeepsItsCode) {
  Ref none(make_exception(PyExc_SystemExit, "()"));
  Ref code(PyObject_GetAttrString(none.get(), "code"));
  EXPECT_EQ(code.get(), Py_None);
  Ref two(make_exception(PyExc_SystemExit, "(ss)", "a", "b"));
  Ref codes(PyObject_GetAttrString(two.get(), "code"));
  EXPECT_EQ(repr(codes.get()), "('a', 'b')");
}

TEST_F(ErrorsTest, KeywordArgumentsAreRefused) {
  Ref args(PyTuple_New(0));
  Ref kwds(Py_BuildValue("{s:i}", "x", 1));
  EXPECT_EQ(PyObject_Call(PyExc_ValueError, args.get(), kwds.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: exceptions.ValueError does not take keyword arguments");
}

TEST_F(ErrorsTest, NewExceptionMakesAClassInTheGivenModule) {
  Ref error(PyErr_NewException((char*)"cv2.error", nullptr, nullptr));
  ASSERT_TRUE(error) << take_exception();
  EXPECT_STREQ(((PyTypeObject*)error.get())->tp_name, "error");
  Ref module(PyObject_GetAttrString(error.get(), "__module__"));
  EXPECT_EQ(str(module.get()), "cv2");
  EXPECT_EQ(PyType_IsSubtype((PyTypeObject*)error.get(), (PyTypeObject*)PyExc_Exception), 1);
  Ref e(make_exception(error.get(), "(s)", "boom"));
  EXPECT_EQ(str(e.get()), "boom");
  EXPECT_EQ(repr(e.get()), "error('boom',)");

  Ref documented(PyErr_NewExceptionWithDoc((char*)"m.Documented", (char*)"Its doc.", PyExc_IOError, nullptr));
  ASSERT_TRUE(documented) << take_exception();
  Ref doc(PyObject_GetAttrString(documented.get(), "__doc__"));
  EXPECT_EQ(str(doc.get()), "Its doc.");
  Ref io(make_exception(documented.get(), "(iss)", 2, "No such file or directory", "f"));
  EXPECT_EQ(str(io.get()), "[Errno 2] No such file or directory: 'f'");

  EXPECT_EQ(PyErr_NewException((char*)"nodot", nullptr, nullptr), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: PyErr_NewException: name must be module.class");
}

TEST_F(ErrorsTest, TypeCallSubclassesAnException) {
  Ref bases(PyTuple_Pack(1, PyExc_KeyError));
  Ref dict(PyDict_New());
  Ref cls(PyObject_CallFunction((PyObject*)&PyType_Type, (char*)"sOO", "Missing", bases.get(), dict.get()));
  ASSERT_TRUE(cls) << take_exception();
  Ref e(make_exception(cls.get(), "(s)", "k"));
  ASSERT_TRUE(e) << take_exception();
  EXPECT_EQ(str(e.get()), "'k'");
  EXPECT_EQ(PyErr_GivenExceptionMatches(e.get(), PyExc_LookupError), 1);
  Ref sub(PyErr_NewException((char*)"mod.Sub", cls.get(), nullptr));
  ASSERT_TRUE(sub) << take_exception();
  EXPECT_EQ(PyErr_GivenExceptionMatches(sub.get(), PyExc_KeyError), 1);
}

/* ---- warnings ----------------------------------------------------------- */

// Warnings remember what they showed in sys.__warningregistry__; each test
// starts without options and leaves no registry behind.
class WarningsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    PySys_ResetWarnOptions();
    // The first warning makes the registry's key; ignored warnings are
    // remembered too.
    PyErr_WarnEx(PyExc_DeprecationWarning, "warm-up", 1);
    forget_registry();
    InterpreterTest::SetUp();
  }
  void TearDown() override {
    PySys_ResetWarnOptions();
    forget_registry();
    InterpreterTest::TearDown();
  }
  static void forget_registry() {
    PyObject* sys = PyImport_AddModule("sys");
    if (sys != nullptr && PyDict_GetItemString(PyModule_GetDict(sys), "__warningregistry__") != nullptr)
      PyDict_DelItemString(PyModule_GetDict(sys), "__warningregistry__");
  }
};

const char kVersionWarning[] =
    "compiletime version 2.7 of module 'tonesplit' does not match runtime version 2.6";

TEST_F(WarningsTest, ErrorOptionRaisesTheWarning) {
  PySys_AddWarnOption((char*)"error");
  EXPECT_EQ(PyErr_WarnEx(nullptr, kVersionWarning, 1), -1);
  ASSERT_EQ(PyErr_Occurred(), PyExc_RuntimeWarning);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  EXPECT_EQ(Py_TYPE(value), (PyTypeObject*)PyExc_RuntimeWarning);
  EXPECT_EQ(str(value), kVersionWarning);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);

  Ref options(PySys_GetObject((char*)"warnoptions"));
  Py_XINCREF(options.get());
  EXPECT_EQ(repr(options.get()), "['error']");
}

/* ---- reporting: PyErr_Print, PyErr_WriteUnraisable and the warnings' output
   are compared with the real interpreter's by tests/host/compare/ -------- */

/* ---- allocation failures ------------------------------------------------ */

namespace allocation {

PyObject* io_error_text() {
  Ref e(make_exception(PyExc_IOError, "(iss)", 2, "No such file or directory", "x"));
  return e ? PyObject_Str(e.get()) : nullptr;
}

PyObject* new_exception_class() { return PyErr_NewException((char*)"cv2.error", nullptr, nullptr); }

// The traceback of an exception with one entry.
PyObject* traceback_entry() {
  Ref code((PyObject*)PyCode_NewEmpty("tonesplit.py", "init tonesplit", 20));
  Ref globals(code ? PyDict_New() : nullptr);
  Ref frame(globals ? (PyObject*)PyFrame_New(PyThreadState_GET(), (PyCodeObject*)code.get(), globals.get(), nullptr)
                    : nullptr);
  if (!frame) return nullptr;
  PyErr_SetString(PyExc_ValueError, "x");
  if (PyErr_Occurred() != PyExc_ValueError || PyTraceBack_Here((PyFrameObject*)frame.get()) < 0) return nullptr;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Py_XDECREF(type);
  Py_XDECREF(value);
  return tb;
}

// The warning raised under the "error" action, as its instance.
PyObject* warning_as_error() {
  if (PyErr_WarnEx(PyExc_UserWarning, "w", 1) == 0) {
    PyErr_SetString(PyExc_AssertionError, "not raised");
    return nullptr;
  }
  if (!PyErr_ExceptionMatches(PyExc_UserWarning)) return nullptr;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return value;
}

PyObject* slots_of(PyFrameObject* f) {
  return Py_BuildValue("(OO)", f->f_localsplus[0], f->f_localsplus[1]);
}

// A call that binds a keyword and a default.
PyObject* bound_call() {
  Ref globals(PyDict_New());
  Ref function(globals ? PyHost_NewNativeFunction("f", 2, nullptr, 0x43, slots_of, globals.get()) : nullptr);
  Ref defaults(function ? Py_BuildValue("(i)", 5) : nullptr);
  if (!defaults || PyFunction_SetDefaults(function.get(), defaults.get()) < 0) return nullptr;
  Ref args(PyTuple_New(0));
  Ref kwargs(args ? Py_BuildValue("{s:i}", "a0", 1) : nullptr);
  return kwargs ? PyObject_Call(function.get(), args.get(), kwargs.get()) : nullptr;
}

}  // namespace allocation

struct AllocationCase {
  const char* name;
  PyObject* (*operation)();
};

class AllocationFailureTest : public ErrorsTest, public ::testing::WithParamInterface<AllocationCase> {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    PySys_ResetWarnOptions();
    PySys_AddWarnOption((char*)"error");
    // What lives for good (shared empty objects, interned names) is made now.
    Py_XDECREF(GetParam().operation());
    PyErr_Clear();
    ErrorsTest::SetUp();
  }
  void TearDown() override {
    ErrorsTest::TearDown();
    PySys_ResetWarnOptions();
  }
};

// Each allocation of the operation fails in turn: every run succeeds or ends
// in MemoryError, and none leaves anything behind.
TEST_P(AllocationFailureTest, EveryFailedAllocationIsAMemoryError) {
  const AllocationCase& c = GetParam();
  Py_ssize_t before = PyHost_AllocationCount();
  Py_XDECREF(c.operation());
  ASSERT_EQ(take_exception(), "");
  Py_ssize_t count = PyHost_AllocationCount() - before;
  ASSERT_GT(count, 0);
  for (Py_ssize_t i = 1; i <= count; i++) {
    testsupport::LeakCheck leaks;
    PyHost_FailAllocation(i);
    PyObject* result = c.operation();
    PyHost_FailAllocation(0);
    if (result == nullptr) EXPECT_EQ(take_exception(), "MemoryError") << "allocation " << i << " of " << count;
    Py_XDECREF(result);
    EXPECT_TRUE(leaks.clean()) << "allocation " << i << " of " << count;
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFailureTest,
                         ::testing::Values(AllocationCase{"IOErrorText", allocation::io_error_text},
                                           AllocationCase{"NewExceptionClass", allocation::new_exception_class},
                                           AllocationCase{"TracebackEntry", allocation::traceback_entry},
                                           AllocationCase{"WarningAsError", allocation::warning_as_error},
                                           AllocationCase{"BoundCall", allocation::bound_call}),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) { return info.param.name; });

}  // namespace
