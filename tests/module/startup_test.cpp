// The start-up sequence, one scenario per child process: each child starts
// its own interpreter, runs inittonesplit (from tonesplit_core, so that it can
// read the module's state) and prints what the test checks.
#include "module/startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "display/prepared_objects.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "support/process.h"
#include "support/python27.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::ProcessResult;

// The defaults describe an import that succeeds, so a test sets just the fields in which its
// scenario differs. Both callbacks run in the child process and can report to the test only by
// printing.
struct Scenario {
  const char *version = nullptr;  // the text Py_GetVersion returns, if replaced
  bool warnings_error = false;    // -W error
  bool cv2 = true;
  bool numpy = true;
  // Runs once, with sys.path and sys.argv already set, so it may override either. What it changes
  // is not undone and also applies to the leak-check import.
  std::function<void()> before;  // after the interpreter starts, before init
  // Runs once, after a failed import too. By then a pending exception has been taken and printed,
  // while the module state is still there to read.
  std::function<void()> after;   // after init and the report of its outcome
};

// Set while the leak-check run repeats a scenario without printing.
bool quiet = false;

// Prints "ok", or the exception ("error: TYPE: message") preceded by its
// traceback entries ("entry: File ..."); then runs the scenario's own checks.
ProcessResult run_scenario(const Scenario &scenario) {
  return testsupport::run_child([&]() {
    // Warning options take effect when the interpreter starts, so this has to come before
    // Py_Initialize.
    if (scenario.warnings_error) PySys_AddWarnOption(const_cast<char *>("error"));
    Py_Initialize();
    if (scenario.version != nullptr) PyHost_SetVersion(scenario.version);
    set_sys_path({make_standin_dir(scenario.cv2, scenario.numpy)});
    set_sys_argv({"tonesplit", "photo.jpg"});
    if (scenario.before) scenario.before();
    inittonesplit();
    // inittonesplit returns nothing, so the pending exception is the only sign of failure. The
    // traceback entries are read first, while the exception is still pending, and only then is it
    // taken for the error line.
    if (PyErr_Occurred()) {
      for (const TracebackEntry &entry : traceback_entries()) std::cout << "entry: " << entry << "\n";
      std::cout << "error: " << testsupport::take_exception() << "\n";
    } else {
      std::cout << "ok\n";
    }
    // This must come before release_module_state, because the checks read the module's dictionary
    // and prepared objects through the state.
    if (scenario.after) scenario.after();
    // The same import again, measured: everything it made must go with the
    // module's own state and the stand-ins' records of its calls (the first
    // run made what outlives it).
    release_module_state();
    reset_standins();
    testsupport::LeakCheck leak_check;
    // Silences recording_import, which would otherwise print its import lines a second time. The
    // result of this import is not reported either.
    quiet = true;
    inittonesplit();
    // A failing scenario fails again here. Its exception and traceback hold references, so they
    // have to go before the comparison with the baseline.
    PyErr_Clear();
    release_module_state();
    reset_standins();
    ::testing::AssertionResult clean = leak_check.clean();
    // On a leak the message itself becomes part of the output, so the test's exact comparison
    // fails and shows what was left.
    std::cout << "leak check: " << (clean ? "clean" : clean.message()) << "\n";
    std::cout.flush();
    return 0;
  });
}

// Lists the names in the dictionary's own order, each with a leading space, so that an empty
// result can follow "globals:" directly. For example, a failed import of cv2 gives "
// __builtins__". The keys are borrowed and the dictionary must not change during the walk.
std::string global_names() {
  std::string text;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(module_state().module_dict, &pos, &key, &value)) {
    std::string name = PyString_AsString(key);
    // The module object's own entries are not the script's.
    if (name != "__name__" && name != "__doc__" && name != "__package__") text += " " + name;
  }
  return text;
}

// --- Version check ---------------------------------------------------------

struct VersionCase {
  // May carry build details after the number, as the real function's text does. In the cases below
  // only the first and third characters decide the outcome.
  const char *version;
  const char *warning;  // expected stderr line, or nullptr for none
};

// Shows the text up to its first line break, to keep the test's parameter on one line. Without a
// break, find gives npos and substr takes the whole text.
void PrintTo(const VersionCase &c, std::ostream *os) {
  std::string text = c.version;
  *os << '"' << text.substr(0, text.find('\n')) << '"';
}

class VersionCheckTest : public ::testing::TestWithParam<VersionCase> {};

// A mismatch is only a warning: standard output is the same for each case, and the difference is
// on standard error. The warning is expected there once, although the child imports twice.
TEST_P(VersionCheckTest, WarnsOnlyWhenFirstOrThirdCharacterDiffers) {
  Scenario scenario;
  scenario.version = GetParam().version;
  ProcessResult result = run_scenario(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "ok\nleak check: clean\n");
  if (GetParam().warning == nullptr)
    EXPECT_EQ(result.err, "");
  else
    EXPECT_EQ(result.err, std::string(GetParam().warning) + "\n");
}

// "2+7.5" passes because '2' and '7' are where they should be. "2.6.9" differs in the third
// character and "3.7.1" in the first. The warning quotes just the first three characters of the
// runtime text, so "2.6.9 (default)" appears as "2.6".
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheckTest,
    ::testing::Values(
        VersionCase{"2.7.18 (default, Apr 20 2020, 00:00:00) \n[GCC 9.3.0]", nullptr}, VersionCase{"2.7.0", nullptr},
        VersionCase{"2.7", nullptr}, VersionCase{"2+7.5", nullptr},  // the second character is not compared
        VersionCase{"2.6.9 (default)",
                    "sys:1: RuntimeWarning: compiletime version 2.7 of module 'tonesplit' does not match runtime "
                    "version 2.6"},
        VersionCase{"3.7.1",
                    "sys:1: RuntimeWarning: compiletime version 2.7 of module 'tonesplit' does not match runtime "
                    "version 3.7"}),
    NamedByDescription());

// The exception is raised before a module object is held and before any statement of the script
// runs. The output therefore has no "entry:" line, and the state's module is null.
TEST(VersionCheckErrorTest, WarningAsErrorFailsTheImportWithoutAnEntry) {
  Scenario scenario;
  scenario.version = "2.6.9";
  scenario.warnings_error = true;
  scenario.after = [] { std::cout << "module: " << (module_state().module == nullptr ? "none" : "held") << "\n"; };
  ProcessResult result = run_scenario(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "error: RuntimeWarning: compiletime version 2.7 of module 'tonesplit' does not match runtime version "
            "2.6\nmodule: none\nleak check: clean\n");
}

// --- Imports ---------------------------------------------------------------

TEST(ImportStatementTest, WithoutCv2TheImportErrorHasOneEntryAtImportCv2) {
  Scenario scenario;
  scenario.cv2 = false;
  // The dictionary stays readable after the failure. It holds just __builtins__, which is bound
  // before the first import statement.
  scenario.after = [] { std::cout << "globals:" << global_names() << "\n"; };
  ProcessResult result = run_scenario(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "entry: " + init_entry(LINE_IMPORT_CV2) +
                            "\n"
                            "error: ImportError: No module named cv2\n"
                            "globals: __builtins__\nleak check: clean\n");
}

// Each import binds its name before the next one starts, so a failure at numpy leaves cv2 in the
// globals and np absent.
TEST(ImportStatementTest, WithoutNumpyTheEntryIsAtImportNumpyAndCv2StaysBound) {
  Scenario scenario;
  scenario.numpy = false;
  scenario.after = [] {
    // PyDict_GetItemString gives null for a missing key without raising, so the comparison prints
    // 1 or 0.
    std::cout << "cv2: " << (PyDict_GetItemString(module_state().module_dict, "cv2") != nullptr) << "\n";
    std::cout << "np: " << (PyDict_GetItemString(module_state().module_dict, "np") != nullptr) << "\n";
  };
  ProcessResult result = run_scenario(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "entry: " + init_entry(LINE_IMPORT_NUMPY) +
                            "\n"
                            "error: ImportError: No module named numpy\n"
                            "cv2: 1\nnp: 0\nleak check: clean\n");
}

// A replacement __import__ that describes each call and then imports.
PyObject *original_import = nullptr;

// Prints one line per call, such as "import: 'cv2' <tonesplit globals> {}@2 []@2 -1", and passes
// the same arguments on. The original's result, or its null with the exception set, is returned
// unchanged.
PyObject *recording_import(PyObject *, PyObject *args, PyObject *kwargs) {
  std::ostringstream line;
  line << "import:";
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); i++) {
    PyObject *arg = PyTuple_GET_ITEM(args, i);
    // Argument 1 is the globals dictionary. It is recognised by identity and printed as a label,
    // since its contents grow from one import to the next.
    if (i == 1) {
      PyObject *tonesplit = PyDict_GetItemString(PyImport_GetModuleDict(), "tonesplit");
      line << (tonesplit != nullptr && arg == PyModule_GetDict(tonesplit) ? " <tonesplit globals>" : " <other>");
    } else {
      line << " " << testsupport::repr(arg);
      // Reference counts are printed for dictionaries and lists only. Strings and small integers
      // may be shared with the rest of the interpreter, so their counts would say nothing.
      if (PyDict_Check(arg) || PyList_Check(arg)) line << "@" << Py_REFCNT(arg);
    }
  }
  // Normally adds nothing; a call that passed keyword arguments would show up as a difference in
  // the line.
  line << (kwargs == nullptr ? "" : " +kwargs");
  if (!quiet) std::cout << line.str() << "\n";
  return PyObject_Call(original_import, args, kwargs);
}

// The function object keeps a pointer to this definition instead of a copy, so it must live as
// long as the replacement does. METH_KEYWORDS is what makes the interpreter pass the third
// argument.
PyMethodDef recording_import_def = {"__import__", (PyCFunction)(void (*)(void))recording_import,
                                    METH_VARARGS | METH_KEYWORDS, nullptr};

TEST(ImportStatementTest, ReplacementImportSeesFourCallsWithFivePositionalArguments) {
  Scenario scenario;
  scenario.before = [] {
    PyObject *builtins = PyImport_AddModule("__builtin__");
    // This reference is kept for the rest of the child's life, because the replacement also serves
    // the leak-check import.
    original_import = PyObject_GetAttrString(builtins, "__import__");
    PyObject *replacement = PyCFunction_NewEx(&recording_import_def, nullptr, nullptr);
    PyObject_SetAttrString(builtins, "__import__", replacement);
    // The attribute holds its own reference, so the one from creation is dropped.
    Py_DECREF(replacement);
  };
  ProcessResult result = run_scenario(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  // The locals and the from-list are new objects, held by the call alone
  // (the argument tuple and the entry: two references).
  EXPECT_EQ(result.out,
            "import: 'cv2' <tonesplit globals> {}@2 []@2 -1\n"
            "import: 'numpy' <tonesplit globals> {}@2 []@2 -1\n"
            "import: 'os' <tonesplit globals> {}@2 []@2 -1\n"
            "import: 'sys' <tonesplit globals> {}@2 []@2 -1\n"
            "ok\nleak check: clean\n");
}

// --- After a successful import ---------------------------------------------

PyObject *global(const char *name) { return PyDict_GetItemString(module_state().module_dict, name); }

TEST(SuccessfulImportTest, BindsTheGlobalsOfTheEntry) {
  Scenario scenario;
  scenario.after = [] {
    PyObject *modules = PyImport_GetModuleDict();
    std::cout << "globals:" << global_names() << "\n";
    // Compared by identity: __builtins__ must be the module itself, not its dictionary.
    std::cout << "__builtins__ is __builtin__: " << (global("__builtins__") == PyImport_AddModule("__builtin__"))
              << "\n";
    for (const char *name : {"cv2", "os", "sys"})
      std::cout << name << " is the module: " << (global(name) == PyDict_GetItemString(modules, name)) << "\n";
    std::cout << "np is numpy: " << (global("np") == PyDict_GetItemString(modules, "numpy")) << "\n";
    PyObject *test = global("__test__");
    // Held by the globals alone: nothing else of the start-up keeps it.
    std::cout << "__test__: " << testsupport::repr(test) << " "
              << (test != NULL && PyDict_CheckExact(test) ? "dict" : "?") << ", references "
              << (test != NULL ? Py_REFCNT(test) : 0) << "\n";
    std::cout << "module held: " << (module_state().module == PyDict_GetItemString(modules, "tonesplit")) << "\n";
  };
  ProcessResult result = run_scenario(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  // The globals' order is the table's for the order they were bound in (the
  // module's own three entries first): the real 2.7's dict says what it is,
  // and said this when there is none to ask.
  std::string order =
      "globals: _show_img jpg_file __test__ __builtins__ im_inp im_gray cv2 sys im_thresh_2 "
      "thresh_val im_thresh_1 np os _\n";
  // With a real interpreter at hand, the same keys are inserted in the same order as by the
  // script, because colliding keys are placed by order of insertion. That is why _ comes before
  // im_thresh_2: the second threshold result binds them in that order.
  if (!testsupport::python27().empty())
    order = testsupport::run_python27(
        "d = {}\n"
        "for k in '__name__ __doc__ __package__ __builtins__ cv2 np os sys _show_img jpg_file im_inp im_gray "
        "thresh_val im_thresh_1 _ im_thresh_2 __test__'.split(): d[k] = None\n"
        "print 'globals:', ' '.join(k for k in d if k not in ('__name__', '__doc__', '__package__'))\n");
  EXPECT_EQ(result.out, "ok\n" + order +
                            "__builtins__ is __builtin__: 1\n"
                            "cv2 is the module: 1\nos is the module: 1\nsys is the module: 1\n"
                            "np is numpy: 1\n"
                            "__test__: {} dict, references 1\n"
                            "module held: 1\nleak check: clean\n");
  EXPECT_EQ(result.err, "");
}

// A missing attribute becomes text, "<TYPE: message>", and the exception is cleared with it. One
// wrong attribute therefore shows in the output without disturbing the reads that follow.
std::string attribute(PyObject *object, const char *name) {
  PyObject *value = PyObject_GetAttrString(object, name);
  if (value == nullptr) return "<" + testsupport::take_exception() + ">";
  std::string text = testsupport::repr(value);
  Py_DECREF(value);
  return text;
}

// The code object only describes the function: names, file, first line and counts are filled in,
// while the bytecode, constants and line table are empty. Two of the five local names, im_inp and
// msg, are the arguments, and the single default None belongs to msg.
TEST(SuccessfulImportTest, ShowImgHasTheCodeObjectAndDefaultsOfTheScript) {
  Scenario scenario;
  scenario.after = [] {
    PyObject *function = global("_show_img");
    for (const char *name : {"__name__", "__qualname__", "__module__", "__doc__", "__defaults__", "__closure__"})
      std::cout << name << ": " << attribute(function, name) << "\n";
    PyObject *globals = PyObject_GetAttrString(function, "__globals__");
    std::cout << "__globals__ is the module dictionary: " << (globals == module_state().module_dict) << "\n";
    Py_XDECREF(globals);
    PyObject *code = PyObject_GetAttrString(function, "__code__");
    for (const char *name :
         {"co_argcount", "co_nlocals", "co_stacksize", "co_flags", "co_code", "co_consts", "co_names", "co_varnames",
          "co_freevars", "co_cellvars", "co_filename", "co_name", "co_firstlineno", "co_lnotab"})
      std::cout << name << ": " << attribute(code, name) << "\n";
    // Identity shows that the function uses the prepared code object and not an equal copy.
    std::cout << "code is prepared: " << (code == prepared().show_img_code) << "\n";
    Py_XDECREF(code);
  };
  ProcessResult result = run_scenario(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "ok\n"
            "__name__: '_show_img'\n"
            "__qualname__: '_show_img'\n"
            "__module__: 'tonesplit'\n"
            "__doc__: None\n"
            "__defaults__: (None,)\n"
            "__closure__: None\n"
            "__globals__ is the module dictionary: 1\n"
            "co_argcount: 2\nco_nlocals: 5\nco_stacksize: 0\nco_flags: 3\nco_code: ''\nco_consts: ()\n"
            "co_names: ()\nco_varnames: ('im_inp', 'msg', 'h', 'w', 'k')\nco_freevars: ()\nco_cellvars: ()\n"
            "co_filename: 'tonesplit.py'\nco_name: '_show_img'\nco_firstlineno: " +
                std::to_string(LINE_DEF_SHOW_IMG) +
                "\nco_lnotab: ''\n"
                "code is prepared: 1\nleak check: clean\n");
}

}  // namespace
