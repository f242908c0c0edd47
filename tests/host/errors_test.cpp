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
PyObject *make_exception(PyObject *type, const char *format, ...) {
  // The format needs its own parentheses, because PyObject_Call takes its arguments as a tuple:
  // "(s)" with "k" builds ('k',), while a bare "s" would build a plain string. A null result means
  // that building the arguments or calling the class failed, and the exception for that is left
  // pending.
  va_list va;
  va_start(va, format);
  PyObject *args = Py_VaBuildValue(format, va);
  va_end(va);
  if (args == nullptr) return nullptr;
  PyObject *e = PyObject_Call(type, args, nullptr);
  Py_DECREF(args);
  return e;
}

class ErrorsTest : public InterpreterTest {
 protected:
  // The interpreter has to be running before a warning can be issued, and the base SetUp comes
  // last so that the registry entry already exists when the test proper begins. Under an "error"
  // warning option the call returns -1 with the warning pending as an exception, so it is cleared
  // here.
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
  // PyErr_Fetch hands three references to the caller and leaves nothing pending. No code has been
  // unwound, so the traceback is null.
  PyErr_Fetch(&type, &value, &tb);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  EXPECT_EQ(type, PyExc_ValueError);
  EXPECT_EQ(str(value), "bad");
  EXPECT_EQ(tb, nullptr);
  // The three references go back with this call, so the test must not release them afterwards.
  PyErr_Restore(type, value, tb);
  EXPECT_EQ(take_exception(), "ValueError: bad");
}

TEST_F(ErrorsTest, RestoreDropsATracebackThatIsNotOne) {
  // PyErr_Restore takes over a reference to the class, and the global PyExc_TypeError only lends
  // one, so it is paid for here. The integer passed as traceback is a new reference and is given
  // away in the same call.
  Py_INCREF(PyExc_TypeError);
  PyErr_Restore(PyExc_TypeError, nullptr, PyInt_FromLong(5));
  EXPECT_EQ(PyThreadState_GET()->curexc_traceback, nullptr);
  PyErr_Clear();
}

TEST_F(ErrorsTest, FormatBuildsTheMessage) {
  // PyErr_Format returns null whatever the message, so that callers can raise and return in one
  // statement. The cast matters: %zd reads a Py_ssize_t from the variable arguments, and a plain
  // int there would have the wrong width on 64-bit platforms.
  EXPECT_EQ(PyErr_Format(PyExc_TypeError, "%s() takes %d argument%s (%zd given)", "f", 1, "", (Py_ssize_t)2), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: f() takes 1 argument (2 given)");
}

TEST_F(ErrorsTest, NoMemorySetsMemoryErrorWithoutValue) {
  EXPECT_EQ(PyErr_NoMemory(), nullptr);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  EXPECT_EQ(type, PyExc_MemoryError);
  // Only the class is set, with no message object. Code that fetches an exception must therefore
  // accept a null value beside a non-null type, and PyErr_Restore accepts the same pair back.
  EXPECT_EQ(value, nullptr);
  PyErr_Restore(type, value, tb);
  EXPECT_EQ(take_exception(), "MemoryError");
}

TEST_F(ErrorsTest, CommonRaisers) {
  // This raiser returns the integer 0 rather than a null pointer, which suits functions that
  // report failure as 0.
  EXPECT_EQ(PyErr_BadArgument(), 0);
  EXPECT_EQ(take_exception(), "TypeError: bad argument type for built-in operation");

  _PyErr_BadInternalCall("Objects/x.c", 42);
  EXPECT_EQ(take_exception(), "SystemError: Objects/x.c:42: bad argument to internal function");

  // PyErr_SetFromErrnoWithFilename reads the global errno, so it is set directly before the call,
  // where no other library call can change it.
  errno = ENOENT;
  EXPECT_EQ(PyErr_SetFromErrnoWithFilename(PyExc_IOError, "x"), nullptr);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched value may still be the raw arguments instead of an exception instance. Normalising
  // makes it an IOError, which the reads of errno and filename below depend on.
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

  // Without a filename the text ends after the system's message; the ": 'x'" of the case above is
  // missing.
  errno = EACCES;
  PyErr_SetFromErrno(PyExc_OSError);
  EXPECT_EQ(take_exception(), "OSError: [Errno 13] Permission denied");
}

/* ---- matching ---------------------------------------------------------- */

struct MatchCase {
  const char *name;
  // The address of the global that holds the class, dereferenced when the case runs. No reference
  // is owned through it.
  PyObject **err;
  std::vector<PyObject **> against;  // one class, or a tuple of several
  // 1 for a match, 0 for none, as PyErr_GivenExceptionMatches returns them.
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
  for (const MatchCase &c : cases) {
    PyObject *against;
    // One class is passed as it is, and several are packed into a tuple. Both branches leave
    // `against` owning exactly one reference, so a single Py_DECREF serves either.
    if (c.against.size() == 1) {
      against = *c.against[0];
      Py_INCREF(against);
    } else {
      against = PyTuple_New((Py_ssize_t)c.against.size());
      for (size_t i = 0; i < c.against.size(); i++) {
        // PyTuple_SET_ITEM steals the reference it stores, while the exception globals are only
        // borrowed. Without this increment, freeing the tuple would take away a reference that the
        // global still needs.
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
  // Builds (TypeError, (IndexError, LookupError)). A KeyError matches neither of the first two
  // classes, so the match is found only if the inner tuple is searched as well.
  Ref nested(Py_BuildValue("(O(OO))", PyExc_TypeError, PyExc_IndexError, PyExc_LookupError));

  // Set before the checks so that the take_exception below can prove that none of them replaced or
  // cleared it.
  PyErr_SetString(PyExc_OSError, "pending");
  EXPECT_EQ(PyErr_GivenExceptionMatches(instance.get(), PyExc_LookupError), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(instance.get(), nested.get()), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(instance.get(), PyExc_IndexError), 0);
  // A null exception matches nothing and gives 0; it is not an error.
  EXPECT_EQ(PyErr_GivenExceptionMatches(nullptr, PyExc_IndexError), 0);
  // This form tests the pending exception's class instead of one passed in: the pending OSError
  // derives from EnvironmentError.
  EXPECT_EQ(PyErr_ExceptionMatches(PyExc_EnvironmentError), 1);
  EXPECT_EQ(take_exception(), "OSError: pending");
  // take_exception has removed the pending exception by now, so even the broad Exception gives 0.
  EXPECT_EQ(PyErr_ExceptionMatches(PyExc_Exception), 0);
}

TEST_F(ErrorsTest, ClassesFromNewExceptionMatchTheirBases) {
  // With a null base the new class derives directly from Exception, which is why it does not match
  // StandardError below. The name must contain a dot, since the part before it becomes the class's
  // module.
  Ref error(PyErr_NewException((char *)"cv2.error", nullptr, nullptr));
  ASSERT_TRUE(error) << take_exception();
  // A tuple gives the class several bases. LookupError then matches through KeyError, and
  // ValueError matches directly.
  Ref bases(PyTuple_Pack(2, PyExc_ValueError, PyExc_KeyError));
  Ref both(PyErr_NewException((char *)"mod.Both", bases.get(), nullptr));
  ASSERT_TRUE(both) << take_exception();

  EXPECT_EQ(PyErr_GivenExceptionMatches(error.get(), PyExc_Exception), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(error.get(), PyExc_StandardError), 0);
  EXPECT_EQ(PyErr_GivenExceptionMatches(both.get(), PyExc_LookupError), 1);
  EXPECT_EQ(PyErr_GivenExceptionMatches(both.get(), PyExc_ValueError), 1);
  // Matching runs from derived class to base only, so ValueError is not caught by a class derived
  // from it.
  EXPECT_EQ(PyErr_GivenExceptionMatches(PyExc_ValueError, both.get()), 0);
}

/* ---- normalising -------------------------------------------------------- */

struct NormalizeCase {
  const char *name;
  // A function rather than an object, so that each value is created just before use;
  // PyErr_NormalizeException takes over the reference.
  std::function<PyObject *()> value;  // the raw value, a new reference or nullptr
  const char *args_repr;
};

TEST_F(ErrorsTest, NormalizeMakesAnInstanceFromTheValue) {
  const NormalizeCase cases[] = {
      {"no value", [] { return (PyObject *)nullptr; }, "()"},
      {"None",
       [] {
         Py_INCREF(Py_None);
         return Py_None;
       },
       "()"},
      {"a tuple is the arguments", [] { return Py_BuildValue("(is)", 1, "x"); }, "(1, 'x')"},
      {"anything else is one argument", [] { return PyString_FromString("x"); }, "('x',)"},
      {"a list is one argument", [] { return Py_BuildValue("[ii]", 1, 2); }, "([1, 2],)"},
  };
  for (const NormalizeCase &c : cases) {
    PyObject *value = c.value();
    PyObject *type = PyExc_ValueError;
    // PyErr_NormalizeException may release what the three pointers hold and put new objects there,
    // so each non-null one must be an owned reference.
    Py_INCREF(type);
    PyObject *tb = nullptr;
    PyErr_NormalizeException(&type, &value, &tb);
    EXPECT_EQ(type, PyExc_ValueError) << c.name;
    // An assertion that ends the test, because the checks below dereference the value.
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(Py_TYPE(value), (PyTypeObject *)PyExc_ValueError) << c.name;
    // The `args` attribute shows how the value was used: the tuple (1, 'x') is spread into two
    // arguments, while the list [1, 2] stays whole as the single argument of ([1, 2],).
    Ref args(PyObject_GetAttrString(value, "args"));
    EXPECT_EQ(repr(args.get()), c.args_repr) << c.name;
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
  }
}

TEST_F(ErrorsTest, NormalizeKeepsAnInstanceAndBelievesItsClass) {
  PyObject *instance = make_exception(PyExc_KeyError, "(s)", "k");
  PyObject *value = instance;
  // Two references are needed: `value` gives one to the normalising call, and `instance` keeps the
  // other so that the pointer can still be compared afterwards.
  Py_INCREF(value);
  PyObject *type = PyExc_LookupError;
  Py_INCREF(type);
  PyObject *tb = nullptr;
  PyErr_NormalizeException(&type, &value, &tb);
  EXPECT_EQ(value, instance);
  // The type went in as LookupError, but the value is an instance of the subclass KeyError, so the
  // more exact class takes its place. The Py_DECREF below therefore releases KeyError's reference,
  // not LookupError's.
  EXPECT_EQ(type, PyExc_KeyError);
  Py_DECREF(type);
  Py_DECREF(value);
  Py_DECREF(instance);
}

TEST_F(ErrorsTest, NormalizeReplacesTheTripleWhenTheClassCannotBeMade) {
  // UnicodeEncodeError wants five arguments, not one.
  PyObject *type = PyExc_UnicodeEncodeError;
  Py_INCREF(type);
  PyObject *value = PyString_FromString("x");
  PyObject *tb = nullptr;
  PyErr_NormalizeException(&type, &value, &tb);
  // Calling the class with one argument raises a TypeError, and that error takes over the type and
  // value that were passed in. The caller ends up with a consistent triple for a different
  // exception.
  EXPECT_EQ(type, PyExc_TypeError);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(PyObject_TypeCheck(value, (PyTypeObject *)PyExc_TypeError));
  // The failure is reported through the triple alone and must not be left pending as well.
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
}

/* ---- exception classes -------------------------------------------------- */

// The hierarchy, names, str() and repr() of the built-in exceptions, their
// attributes and PyErr_NewException's classes are compared with the real
// interpreter's by tests/host/compare/exceptions.cpp.

TEST_F(ErrorsTest, TypeCallSubclassesAnException) {
  Ref bases(PyTuple_Pack(1, PyExc_KeyError));
  Ref dict(PyDict_New());
  // The same as type("Missing", (KeyError,), {}) in Python.
  Ref cls(PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"sOO", "Missing", bases.get(), dict.get()));
  ASSERT_TRUE(cls) << take_exception();
  Ref e(make_exception(cls.get(), "(s)", "k"));
  ASSERT_TRUE(e) << take_exception();
  // KeyError shows a single argument by its repr, so the quotes prove that the new class inherits
  // its str() from there.
  EXPECT_EQ(str(e.get()), "'k'");
  EXPECT_EQ(PyErr_GivenExceptionMatches(e.get(), PyExc_LookupError), 1);
  // Here the base is a bare class rather than a tuple, and it is one made at run time. Matching
  // has to climb two levels, from Sub through Missing to KeyError.
  Ref sub(PyErr_NewException((char *)"mod.Sub", cls.get(), nullptr));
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
    // Drops the warm-up's entry, so that the test starts without a registry.
    forget_registry();
    InterpreterTest::SetUp();
  }
  void TearDown() override {
    // Options and registry go before the base TearDown runs, so that neither is still there when
    // it does.
    PySys_ResetWarnOptions();
    forget_registry();
    InterpreterTest::TearDown();
  }
  static void forget_registry() {
    // With no Python frame running, a warning is attributed to the sys module, so the registry
    // appears in that module's dictionary. The key is looked up before it is deleted because
    // deleting a missing key would raise KeyError.
    PyObject *sys = PyImport_AddModule("sys");
    if (sys != nullptr && PyDict_GetItemString(PyModule_GetDict(sys), "__warningregistry__") != nullptr)
      PyDict_DelItemString(PyModule_GetDict(sys), "__warningregistry__");
  }
};

const char kVersionWarning[] = "compiletime version 2.7 of module 'tonesplit' does not match runtime version 2.6";

TEST_F(WarningsTest, ErrorOptionRaisesTheWarning) {
  PySys_AddWarnOption((char *)"error");
  // A null category stands for RuntimeWarning. The -1 tells the caller that the warning became an
  // exception and that it must fail in turn.
  EXPECT_EQ(PyErr_WarnEx(nullptr, kVersionWarning, 1), -1);
  ASSERT_EQ(PyErr_Occurred(), PyExc_RuntimeWarning);
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  EXPECT_EQ(Py_TYPE(value), (PyTypeObject *)PyExc_RuntimeWarning);
  EXPECT_EQ(str(value), kVersionWarning);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);

  // PySys_GetObject lends its reference, but Ref releases one at scope end, so the line below adds
  // the one that Ref will drop.
  Ref options(PySys_GetObject((char *)"warnoptions"));
  Py_XINCREF(options.get());
  EXPECT_EQ(repr(options.get()), "['error']");
}

/* ---- reporting: PyErr_Print, PyErr_WriteUnraisable and the warnings' output
   are compared with the real interpreter's by tests/host/compare/ -------- */

/* ---- allocation failures ------------------------------------------------ */

namespace allocation {

PyObject *io_error_text() {
  // Three arguments fill errno, the message and the filename, so the text becomes "[Errno 2] No
  // such file or directory: 'x'".
  Ref e(make_exception(PyExc_IOError, "(iss)", 2, "No such file or directory", "x"));
  return e ? PyObject_Str(e.get()) : nullptr;
}

PyObject *new_exception_class() { return PyErr_NewException((char *)"cv2.error", nullptr, nullptr); }

// The traceback of an exception with one entry.
PyObject *traceback_entry() {
  // Each step runs only if the one before it succeeded. After a failure the remaining Refs stay
  // null and the first error stays pending.
  Ref code((PyObject *)PyCode_NewEmpty("tonesplit.py", "init tonesplit", 20));
  Ref globals(code ? PyDict_New() : nullptr);
  Ref frame(globals ? (PyObject *)PyFrame_New(PyThreadState_GET(), (PyCodeObject *)code.get(), globals.get(), nullptr)
                    : nullptr);
  if (!frame) return nullptr;
  PyErr_SetString(PyExc_ValueError, "x");
  // Setting the ValueError can itself run out of memory, leaving a MemoryError pending instead.
  // Without the class check, the fetch below would swallow that error and the function would
  // return as if it had succeeded.
  if (PyErr_Occurred() != PyExc_ValueError || PyTraceBack_Here((PyFrameObject *)frame.get()) < 0) return nullptr;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Py_XDECREF(type);
  Py_XDECREF(value);
  return tb;
}

// The warning raised under the "error" action, as its instance.
PyObject *warning_as_error() {
  // A return of 0 means that the warning was not turned into an exception, so the "error" option
  // is not in force. The AssertionError makes the test fail on that instead of passing unnoticed.
  if (PyErr_WarnEx(PyExc_UserWarning, "w", 1) == 0) {
    PyErr_SetString(PyExc_AssertionError, "not raised");
    return nullptr;
  }
  // Some other exception, such as MemoryError, stays pending for the caller to see.
  if (!PyErr_ExceptionMatches(PyExc_UserWarning)) return nullptr;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return value;
}

PyObject *slots_of(PyFrameObject *f) { return Py_BuildValue("(OO)", f->f_localsplus[0], f->f_localsplus[1]); }

// A call that binds a keyword and a default.
PyObject *bound_call() {
  Ref globals(PyDict_New());
  Ref function(globals ? PyHost_NewNativeFunction("f", 2, nullptr, 0x43, slots_of, globals.get()) : nullptr);
  Ref defaults(function ? Py_BuildValue("(i)", 5) : nullptr);
  if (!defaults || PyFunction_SetDefaults(function.get(), defaults.get()) < 0) return nullptr;
  Ref args(PyTuple_New(0));
  // The positional tuple is empty, so the 1 arrives by keyword and the 5 comes from the defaults.
  Ref kwargs(args ? Py_BuildValue("{s:i}", "a0", 1) : nullptr);
  return kwargs ? PyObject_Call(function.get(), args.get(), kwargs.get()) : nullptr;
}

}  // namespace allocation

struct AllocationCase {
  const char *name;
  // Returns a new reference, or null with an exception set. It is run many times in one test, so
  // it must be repeatable.
  PyObject *(*operation)();
};

class AllocationFailureTest : public ErrorsTest, public ::testing::WithParamInterface<AllocationCase> {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    PySys_ResetWarnOptions();
    // The warning_as_error operation needs this before its first run. It also makes the warning in
    // ErrorsTest::SetUp raise, which that method clears.
    PySys_AddWarnOption((char *)"error");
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
  const AllocationCase &c = GetParam();
  // A run without failures counts the allocations. If it makes 4, the loop below runs for i = 1 to
  // 4 and fails a different one each time.
  Py_ssize_t before = PyHost_AllocationCount();
  Py_XDECREF(c.operation());
  ASSERT_EQ(take_exception(), "");
  Py_ssize_t count = PyHost_AllocationCount() - before;
  // With a count of zero the loop would not run, and the test would pass without having checked
  // anything.
  ASSERT_GT(count, 0);
  for (Py_ssize_t i = 1; i <= count; i++) {
    testsupport::LeakCheck leaks;
    PyHost_FailAllocation(i);
    PyObject *result = c.operation();
    // Switched off at once, since the operation may end before reaching allocation i, and the
    // failure would then hit the checks below.
    PyHost_FailAllocation(0);
    if (result == nullptr) {
      EXPECT_EQ(take_exception(), "MemoryError") << "allocation " << i << " of " << count;
    }
    // The result must be gone before the leak check, or it would be counted as left behind.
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
                         [](const ::testing::TestParamInfo<AllocationCase> &case_info) {
                           return case_info.param.name;
                         });

}  // namespace
