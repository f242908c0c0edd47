// Import: sys.modules first, then NAME.so along sys.path; how a module's
// init succeeds or fails; built-in modules; a replaced __import__.
#include "support/interpreter.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::LeakCheck;
using testsupport::ProcessResult;
using testsupport::Ref;
using testsupport::run_child;
using testsupport::take_exception;

const std::string kModules = TEST_MODULE_DIR;

// In a child process: sys.path starts with the test modules' directory.
void use_test_modules() {
  // PySys_GetObject lends the list and PyList_Insert takes its own reference, so dir is released
  // here. Index 0 puts the directory ahead of every other entry.
  PyObject *dir = PyString_FromString(kModules.c_str());
  PyList_Insert(PySys_GetObject((char *)"path"), 0, dir);
  Py_DECREF(dir);
}

// The child reports failures through its exit status and stderr.
#define CHILD_CHECK(cond)                                        \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                  \
    }                                                            \
  } while (0)

// A failed lookup comes back as the exception text in angle brackets. It then fails the caller's
// comparison, and no exception stays pending for the next call.
std::string attr_text(PyObject *object, const char *name) {
  Ref value(PyObject_GetAttrString(object, name));
  if (!value) return "<" + take_exception() + ">";
  return testsupport::str(value.get());
}

class ExtensionImport : public InterpreterTest {};

TEST_F(ExtensionImport, LoadsModuleWithFunctionsOfEveryConvention) {
  // A child process keeps the loaded module, the changed sys.path and the printed output away from
  // the other tests. Its only ways to report are its exit status and its output.
  ProcessResult r = run_child([] {
    use_test_modules();
    Ref m(PyImport_ImportModule("callmod"));
    CHILD_CHECK(m);
    // The file name is the sys.path entry joined with "/" and NAME.so.
    CHILD_CHECK(attr_text(m.get(), "__file__") == kModules + "/callmod.so");
    CHILD_CHECK(attr_text(m.get(), "__name__") == "callmod");
    CHILD_CHECK(attr_text(m.get(), "__doc__") == "A module for the import tests.");
    CHILD_CHECK(attr_text(m.get(), "ANSWER") == "42");
    CHILD_CHECK(attr_text(m.get(), "NAME") == "callmod");

    Ref noargs(PyObject_CallMethod(m.get(), (char *)"noargs", NULL));
    CHILD_CHECK(noargs && testsupport::str(noargs.get()) == "noargs");
    // A format with one item still makes a one-element argument tuple, so one receives 7 itself.
    Ref one(PyObject_CallMethod(m.get(), (char *)"one", (char *)"i", 7));
    CHILD_CHECK(one && testsupport::repr(one.get()) == "7");
    Ref varargs(PyObject_CallMethod(m.get(), (char *)"varargs", (char *)"ii", 1, 2));
    CHILD_CHECK(varargs && testsupport::repr(varargs.get()) == "(1, 2)");
    Ref function(PyObject_GetAttrString(m.get(), "keywords"));
    Ref args(Py_BuildValue("(i)", 1));
    Ref kwargs(Py_BuildValue("{s:i}", "b", 2));
    // The positional 1 and the keyword b=2 are bound to two parameters, giving (1, 2).
    Ref keywords(PyObject_Call(function.get(), args.get(), kwargs.get()));
    CHILD_CHECK(keywords && testsupport::repr(keywords.get()) == "(1, 2)");

    // Functions carry the module's name and no self.
    PyCFunctionObject *f = (PyCFunctionObject *)function.get();
    CHILD_CHECK(PyCFunction_Check(function.get()) && f->m_self == NULL);
    CHILD_CHECK(PyString_Check(f->m_module) && std::string(PyString_AS_STRING(f->m_module)) == "callmod");

    // A second import comes from sys.modules: same object, nothing left behind.
    LeakCheck leaks;
    {
      // The inner block drops this reference before the leak check; held any longer, it would
      // count as left behind.
      Ref again(PyImport_ImportModule("callmod"));
      CHILD_CHECK(again.get() == m.get());
      CHILD_CHECK(PyDict_GetItemString(PyImport_GetModuleDict(), "callmod") == m.get());
    }
    CHILD_CHECK(leaks.clean());
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "callmod loaded\n");  // init ran once
}

// The module object that init created before it failed stays in sys.modules. The first import
// raises the error, but the second finds that object and succeeds without running init, so
// init_calls stays 1.
TEST_F(ExtensionImport, FailedInitLeavesModuleInSysModulesAndIsNotRerun) {
  ProcessResult r = run_child([] {
    use_test_modules();
    CHILD_CHECK(PyImport_ImportModule("failmod") == NULL);
    CHILD_CHECK(take_exception() == "ValueError: boom");
    // Borrowed from sys.modules, which keeps the module alive for the rest of the child.
    PyObject *m = PyDict_GetItemString(PyImport_GetModuleDict(), "failmod");
    CHILD_CHECK(m != NULL && PyModule_Check(m));
    CHILD_CHECK(attr_text(m, "init_calls") == "1");

    LeakCheck leaks;
    {
      Ref again(PyImport_ImportModule("failmod"));
      CHILD_CHECK(again.get() == m);
      CHILD_CHECK(attr_text(m, "init_calls") == "1");
    }
    CHILD_CHECK(leaks.clean());
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ExtensionImport, WarningFromInitBecomesTheImportErrorUnderErrorFilter) {
  ProcessResult r = run_child([] {
    use_test_modules();
    // The option has to be in place before the import, because the warning is raised while init
    // runs. It lasts as long as the process, another reason to use a child.
    PySys_AddWarnOption((char *)"error");
    CHILD_CHECK(PyImport_ImportModule("oldapimod") == NULL);
    std::string error = take_exception();
    CHILD_CHECK(error ==
                "RuntimeWarning: Python C API version mismatch for module oldapimod: This Python has API version "
                "1013, module oldapimod has version 1012.");
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ExtensionImport, FileThatIsNoSharedObjectGivesImportErrorWithDlerrorText) {
  // mkdtemp replaces the X characters in place, so the template has to be a writable array.
  char name[] = "/tmp/pyhost-import-XXXXXX";
  std::string dir = mkdtemp(name);
  std::string file = dir + "/garbage.so";
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one. The temporary stream is closed at the end of the statement, so the file is complete
  // before the import.
  std::ofstream(file, std::ios::binary) << "\x7f"
                                           "ELF but not really";
  Ref entry(PyString_FromString(dir.c_str()));
  // This test changes the sys.path of the test process itself, so the entry is removed again
  // below.
  PyList_Insert(PySys_GetObject((char *)"path"), 0, entry.get());

  EXPECT_EQ(PyImport_ImportModule("garbage"), nullptr);
  std::string error = take_exception();
  // The text after the file name comes from the dynamic loader and varies between systems, so only
  // the start is compared.
  EXPECT_EQ(error.rfind("ImportError: " + file + ": ", 0), 0u) << error;

  // A null replacement deletes the slice [0:1], which is the entry inserted above.
  PyList_SetSlice(PySys_GetObject((char *)"path"), 0, 1, NULL);
  // rmdir removes only empty directories, so the file has to go first.
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// Entries that are not strings are skipped; "" is the current directory.
TEST_F(ExtensionImport, SearchesCurrentDirectoryForEmptyEntryAndSkipsNonStrings) {
  ProcessResult r = run_child([] {
    // The working directory belongs to the whole process, so it is changed only in the child.
    CHILD_CHECK(chdir(kModules.c_str()) == 0);
    PyObject *path = PySys_GetObject((char *)"path");
    Ref number(PyInt_FromLong(5));
    Ref empty(PyString_FromString(""));
    PyList_Insert(path, 0, empty.get());
    // Both entries go in at index 0, so the number comes first and the search has to get past it
    // to reach the current directory.
    PyList_Insert(path, 0, number.get());
    Ref m(PyImport_ImportModule("callmod"));
    CHILD_CHECK(m);
    // For the current directory the name stands alone, with no directory or slash before it.
    CHILD_CHECK(attr_text(m.get(), "__file__") == "callmod.so");
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

class BuiltinModules : public InterpreterTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(BuiltinModules, LiveInSysModulesAndComeBackWhenRemoved) {
  const char *name = GetParam();
  PyObject *modules = PyImport_GetModuleDict();
  PyObject *m = PyDict_GetItemString(modules, name);
  ASSERT_NE(m, nullptr);
  // The dictionary only lends the module, and Ref releases what it holds, so the Py_INCREF on the
  // next line supplies that reference. It also keeps m alive once its sys.modules entry is
  // deleted.
  Ref held(m);
  Py_INCREF(m);
  {
    Ref imported(PyImport_ImportModule(name));
    EXPECT_EQ(imported.get(), m);
  }
  // With the entry gone, the import has to find the built-in module elsewhere. It must give back
  // the same object, not a fresh copy, and enter it in sys.modules again.
  ASSERT_EQ(PyDict_DelItemString(modules, name), 0);
  {
    Ref imported(PyImport_ImportModuleLevel((char *)name, NULL, NULL, NULL, 0));
    EXPECT_EQ(imported.get(), m);
  }
  EXPECT_EQ(PyDict_GetItemString(modules, name), m);
  EXPECT_EQ(attr_text(m, "__name__"), name);
}

INSTANTIATE_TEST_SUITE_P(Names, BuiltinModules, ::testing::Values("sys", "os", "__builtin__", "exceptions"));

// With the from-list ['path'] and level 1, the result is still os itself, neither os.path nor a
// parent package.
TEST_F(ExtensionImport, FromListAndLevelStillGiveTheModuleItself) {
  Ref fromlist(Py_BuildValue("[s]", "path"));
  Ref m(PyImport_ImportModuleLevel((char *)"os", NULL, NULL, fromlist.get(), 1));
  EXPECT_EQ(m.get(), PyDict_GetItemString(PyImport_GetModuleDict(), "os"));
}

// __builtin__.__import__ as it is at the time of the call, with 2.7's
// arguments: (name, globals, globals, ['__doc__'], 0).
PyObject *recorded_call = nullptr;

// Keeps the argument tuple of the latest call, which is only lent to it, so it takes a reference
// and drops the previous one. The import then goes straight to PyImport_ImportModuleLevel;
// PyImport_ImportModule would look up __import__ and come back here.
PyObject *recording_import(PyObject *self, PyObject *args, PyObject *kwds) {
  Py_XDECREF(recorded_call);
  Py_INCREF(args);
  recorded_call = args;
  return PyImport_ImportModuleLevel(PyString_AsString(PyTuple_GetItem(args, 0)), NULL, NULL, NULL, 0);
}

// The function has three parameters where PyCFunction has two, so the cast goes through a plain
// function pointer to keep the compiler quiet. The flags make the interpreter pass all three.
PyMethodDef recording_import_def = {"__import__", (PyCFunction)(void (*)(void))recording_import,
                                    METH_VARARGS | METH_KEYWORDS, NULL};

TEST_F(ExtensionImport, ImportModuleGoesThroughTheCurrentBuiltinImport) {
  PyObject *builtins = PyImport_AddModule("__builtin__");
  // The original is held for the whole test, since replacing the attribute drops the reference
  // that __builtin__ had.
  Ref original(PyObject_GetAttrString(builtins, "__import__"));
  Ref replacement(PyCFunction_NewEx(&recording_import_def, NULL, NULL));
  ASSERT_EQ(PyObject_SetAttrString(builtins, "__import__", replacement.get()), 0);

  Ref m(PyImport_ImportModule("os"));

  // The original goes back before the results are checked: a failed ASSERT returns at once and
  // would leave the recorder installed for later tests.
  ASSERT_EQ(PyObject_SetAttrString(builtins, "__import__", original.get()), 0);
  EXPECT_EQ(m.get(), PyDict_GetItemString(PyImport_GetModuleDict(), "os"));
  ASSERT_NE(recorded_call, nullptr);
  ASSERT_EQ(PyTuple_GET_SIZE(recorded_call), 5);
  EXPECT_EQ(testsupport::repr(PyTuple_GET_ITEM(recorded_call, 0)), "'os'");
  PyObject *globals = PyTuple_GET_ITEM(recorded_call, 1);
  EXPECT_TRUE(PyDict_Check(globals));
  EXPECT_EQ(PyTuple_GET_ITEM(recorded_call, 2), globals);
  EXPECT_EQ(testsupport::repr(PyTuple_GET_ITEM(recorded_call, 3)), "['__doc__']");
  EXPECT_EQ(testsupport::repr(PyTuple_GET_ITEM(recorded_call, 4)), "0");
  // The recorded tuple is held by a global, so without this it would outlive the test.
  Py_CLEAR(recorded_call);
}

PyObject *import_os_body(PyFrameObject *frame) { return PyImport_ImportModule("os"); }

// Calls a native function whose globals' __builtins__ (a dict) holds the
// recording __import__, and whose body calls PyImport_ImportModule("os").
PyObject *import_in_frame(PyObject *globals) {
  // Returns a new reference, or null with an exception set. The function takes no arguments; what
  // matters is that calling it makes a frame whose globals are the given dictionary.
  Ref function(PyHost_NewNativeFunction("importer", 0, NULL, 0, import_os_body, globals));
  if (!function) return nullptr;
  Ref no_args(PyTuple_New(0));
  return PyObject_Call(function.get(), no_args.get(), NULL);
}

class FrameImport : public InterpreterTest {
 protected:
  // The first call through a frame makes permanent objects of the frame
  // machinery; count from the second.
  void SetUp() override {
    // The interpreter has to exist before the warm-up call, and the warm-up has to finish before
    // InterpreterTest::SetUp runs, so that its lasting objects are already there.
    testsupport::ensure_interpreter();
    {
      // The format builds {"__builtins__": {}}. That dictionary has no __import__, and the outcome
      // of the call does not matter: the result is released and any exception cleared.
      Ref globals(Py_BuildValue("{s{}}", "__builtins__"));
      Ref warm(import_in_frame(globals.get()));
      PyErr_Clear();
    }
    InterpreterTest::SetUp();
  }
};

// Inside a running frame, __import__ comes from that frame's globals'
// __builtins__, and those globals are passed on.
TEST_F(FrameImport, ImportModuleUsesTheFramesBuiltins) {
  Ref replacement(PyCFunction_NewEx(&recording_import_def, NULL, NULL));
  // The only __import__ in this dictionary is the recorder, so a recorded call shows that the
  // lookup used the frame and not the __builtin__ module.
  Ref builtins(Py_BuildValue("{sO}", "__import__", replacement.get()));
  Ref globals(Py_BuildValue("{sO}", "__builtins__", builtins.get()));
  Ref m(import_in_frame(globals.get()));
  EXPECT_EQ(m.get(), PyDict_GetItemString(PyImport_GetModuleDict(), "os")) << take_exception();
  ASSERT_NE(recorded_call, nullptr);
  // Compared by identity: the frame's own globals are passed on, not a copy.
  EXPECT_EQ(PyTuple_GET_ITEM(recorded_call, 1), globals.get());
  Py_CLEAR(recorded_call);
}

TEST_F(ExtensionImport, AddModuleMakesOneModuleAndLendsIt) {
  PyObject *modules = PyImport_GetModuleDict();
  PyObject *m = PyImport_AddModule("made_by_add_module");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(PyImport_AddModule("made_by_add_module"), m);
  EXPECT_EQ(PyDict_GetItemString(modules, "made_by_add_module"), m);
  EXPECT_EQ(m->ob_refcnt, 1);  // borrowed: sys.modules holds the only reference
  // This drops the last reference, so m must not be used afterwards. It also keeps the name out of
  // the sys.modules that later tests see.
  PyDict_DelItemString(modules, "made_by_add_module");
}

TEST_F(ExtensionImport, ReloadGivesTheModuleBackAndChecksItsArgument) {
  // os is already in sys.modules, so this lends the existing module instead of making one.
  PyObject *os = PyImport_AddModule("os");
  Ref again(PyImport_ReloadModule(os));
  EXPECT_EQ(again.get(), os);
  Ref number(PyInt_FromLong(1));
  EXPECT_EQ(PyImport_ReloadModule(number.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: reload() argument must be module");
}

}  // namespace
