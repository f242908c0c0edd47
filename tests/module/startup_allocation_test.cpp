// Every allocation of the start-up sequence, failed in turn: the import fails
// with MemoryError, with the traceback entry of the failing step where one is
// due, without a crash and without leaving anything behind.
#include <cstdio>
#include <sstream>

#include "module/objects.h"
#include "module/startup.h"
#include "module/state.h"
#include "module_support.h"
#include "runtime/traceback.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::LeakCheck;
using testsupport::take_exception;

PyObject* global(const char* name) { return PyDict_GetItemString(module_state.module_dict, name); }

template <typename Struct>
bool all_made(const Struct& slots) {
  const PyObject* const* slot = reinterpret_cast<const PyObject* const*>(&slots);
  for (size_t i = 0; i < sizeof(Struct) / sizeof(PyObject*); i++)
    if (slot[i] == nullptr) return false;
  return true;
}

// The line at which the failed start-up is due to report, read from what it
// left behind (the steps keep what they made); 0 when no entry is due.
int expected_line() {
  if (module_state.module_dict == nullptr) return 0;  // steps 1 to 6
  if (module_state.builtins_module == nullptr || global("__builtins__") == nullptr) return 1;
  if (!all_made(names) || !all_made(constants)) return 1;
  if (prepared.slice_to_2 == nullptr) return 10;
  if (prepared.move_window_args == nullptr) return 13;
  if (!all_made(prepared)) return 7;
  if (global("cv2") == nullptr) return 1;
  if (global("np") == nullptr) return 2;
  if (global("os") == nullptr) return 3;
  if (global("sys") == nullptr) return 4;
  if (global("_show_img") == nullptr) return 7;
  return -1;  // the pipeline's lines, or 1 for __test__
}

bool pipeline_or_test_line(int line) {
  for (int allowed : {1, 20, 21, 22, 23, 25, 26, 28})
    if (line == allowed) return true;
  return false;
}

class StartupAllocationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::ensure_interpreter();
    set_sys_path({make_standin_dir(true, true)});
    set_sys_argv({"tonesplit"});
  }

  // Runs start-up once so that what outlives it (interned names, the readied
  // type, the imported modules, warning registries) exists before counting.
  static Py_ssize_t warm_up_and_count() {
    inittonesplit();
    EXPECT_EQ(take_exception(), "");
    // The first traceback entry of the process, too.
    PyErr_SetString(PyExc_RuntimeError, "warm-up");
    add_traceback("init tonesplit", 1, "tonesplit.py");
    PyErr_Clear();
    release_module_state();
    Py_ssize_t before = PyHost_AllocationCount();
    inittonesplit();
    Py_ssize_t count = PyHost_AllocationCount() - before;
    EXPECT_EQ(take_exception(), "");
    release_module_state();
    return count;
  }

  static void sweep(const char* what) {
    Py_ssize_t count = warm_up_and_count();
    ASSERT_GT(count, 0);
    std::vector<Py_ssize_t> absorbed;
    std::vector<Py_ssize_t> replaced_builtins;
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* builtins = PyDict_GetItemString(modules, "__builtin__");
    for (Py_ssize_t n = 1; n <= count; n++) {
      LeakCheck leak_check;
      PyHost_FailAllocation(n);
      inittonesplit();
      bool failed = PyHost_AllocationFailed();
      PyHost_FailAllocation(0);
      ASSERT_TRUE(failed) << what << ": allocation " << n << " of " << count << " was not made";
      if (PyDict_GetItemString(modules, "__builtin__") != builtins) {
        // The host's PyImport_AddModule lost its lookup of __builtin__ to the
        // failure and put a new empty module in its place: nothing the module
        // can tell apart. Put the real one back and go on.
        PyDict_SetItemString(modules, "__builtin__", builtins);
        replaced_builtins.push_back(n);
        PyErr_Clear();
        release_module_state();
        EXPECT_TRUE(leak_check.clean()) << what << ", allocation " << n;
        continue;
      }

      int line = expected_line();
      std::vector<TracebackEntry> entries = PyErr_Occurred() ? traceback_entries() : std::vector<TracebackEntry>();
      std::string error = take_exception();
      std::ostringstream where;
      where << what << ", allocation " << n << " of " << count << ": " << error;
      for (const TracebackEntry& entry : entries) where << "\n  " << entry;
      if (error.empty()) {
        // The host absorbed the failure (a lookup that swallows its error):
        // then start-up must have completed.
        EXPECT_NE(global("__test__"), nullptr) << where.str();
        EXPECT_NE(module_state.module, nullptr) << where.str();
        absorbed.push_back(n);
        release_module_state();
        EXPECT_TRUE(leak_check.clean()) << where.str();
        continue;
      }
      EXPECT_EQ(error, "MemoryError") << where.str();
      if (line == 0) {
        EXPECT_TRUE(entries.empty()) << where.str();
      } else {
        ASSERT_EQ(entries.size(), 1u) << where.str();
        EXPECT_EQ(entries[0].file, "tonesplit.py") << where.str();
        EXPECT_EQ(entries[0].name, "init tonesplit") << where.str();
        if (line > 0)
          EXPECT_EQ(entries[0].line, line) << where.str();
        else
          EXPECT_TRUE(pipeline_or_test_line(entries[0].line)) << where.str();
      }
      EXPECT_EQ(module_state.module, nullptr) << where.str();
      release_module_state();
      EXPECT_TRUE(leak_check.clean()) << where.str();
    }
    std::ostringstream report;
    for (Py_ssize_t n : absorbed) report << " " << n;
    std::ostringstream replaced;
    for (Py_ssize_t n : replaced_builtins) replaced << " " << n;
    std::printf("%s: %zd allocations failed in turn; absorbed by the host:%s; __builtin__ replaced by the host:%s\n",
                what, count, absorbed.empty() ? " none" : report.str().c_str(),
                replaced_builtins.empty() ? " none" : replaced.str().c_str());
  }
};

TEST_F(StartupAllocationTest, EachFailedAllocationFailsTheImportCleanly) { sweep("start-up"); }

// Under -W error the version warning is the import's exception: a failed
// allocation gives that warning or MemoryError, and never an entry. (Before
// the sweep under the default action, whose first warning marks the
// location as warned: later ones would then be skipped, as in 2.7.)
TEST_F(StartupAllocationTest, EachFailedAllocationUnderWarningsAsErrorsFailsTheImportCleanly) {
  const std::string warning =
      "RuntimeWarning: compiletime version 2.7 of module 'tonesplit' does not match runtime version 2.6";
  warm_up_and_count();
  PyHost_SetVersion("2.6.9");
  PySys_AddWarnOption(const_cast<char*>("error"));
  inittonesplit();
  EXPECT_EQ(take_exception(), warning);
  release_module_state();
  Py_ssize_t before = PyHost_AllocationCount();
  inittonesplit();
  Py_ssize_t count = PyHost_AllocationCount() - before;
  EXPECT_EQ(take_exception(), warning);
  release_module_state();
  for (Py_ssize_t n = 1; n <= count; n++) {
    LeakCheck leak_check;
    PyHost_FailAllocation(n);
    inittonesplit();
    PyHost_FailAllocation(0);
    std::vector<TracebackEntry> entries = PyErr_Occurred() ? traceback_entries() : std::vector<TracebackEntry>();
    std::string error = take_exception();
    EXPECT_TRUE(error == "MemoryError" || error == warning) << "allocation " << n << ": " << error;
    EXPECT_TRUE(entries.empty()) << "allocation " << n;
    EXPECT_EQ(module_state.module, nullptr) << "allocation " << n;
    release_module_state();
    EXPECT_TRUE(leak_check.clean()) << "allocation " << n;
  }
  std::printf("start-up under 2.6 with warnings as errors: %zd allocations failed in turn\n", count);
  PySys_ResetWarnOptions();
  PyHost_SetVersion(nullptr);
}

TEST_F(StartupAllocationTest, EachFailedAllocationOfTheVersionWarningFailsTheImportCleanly) {
  PyHost_SetVersion("2.6.9");
  sweep("start-up under 2.6");
  PyHost_SetVersion(nullptr);
}

}  // namespace
