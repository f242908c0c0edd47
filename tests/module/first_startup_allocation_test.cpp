// Every allocation of a process's first start-up failed in turn, each in a
// child forked before any start-up ran: what start-up makes only once (the
// readied function type, the shared empty objects, the interned names) fails
// the import as cleanly as the rest, and an import after it succeeds. (The
// sweep of startup_allocation_test.cpp runs warm, where those exist.)
#include <cstdio>
#include <regex>
#include <string>

#include "module/startup.h"
#include "state/module_state.h"
#include "state/objects.h"
#include "support/module_fixture.h"
#include "support/process.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::ProcessResult;
using testsupport::run_child;
using testsupport::take_exception;

class FirstStartupAllocationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::ensure_interpreter();
    set_sys_path({make_standin_dir(true, true)});
    set_sys_argv({"tonesplit", "photo.jpg"});
    // The stand-ins imported, and their image type used, once here: the
    // sweep is of tonesplit's allocations, not of what the stand-ins make
    // only once.
    PyObject *cv2 = PyImport_ImportModule("cv2");
    PyObject *numpy = PyImport_ImportModule("numpy");
    ASSERT_TRUE(cv2 != nullptr && numpy != nullptr) << take_exception();
    PyObject *image = PyObject_CallMethod(cv2, const_cast<char *>("imread"), const_cast<char *>("s"), "photo.jpg");
    PyObject *stacked = image != nullptr ? PyObject_CallMethod(numpy, const_cast<char *>("hstack"),
                                                               const_cast<char *>("((OOO))"), image, image, image)
                                         : nullptr;
    PyObject *shape = stacked != nullptr ? PyObject_GetAttrString(stacked, "shape") : nullptr;
    Py_XDECREF(stacked);
    EXPECT_NE(shape, nullptr) << take_exception();
    Py_XDECREF(shape);
    Py_XDECREF(image);
    Py_DECREF(cv2);
    Py_DECREF(numpy);
    reset_standins();
  }
};

// What one import left: its error ("" for none), the lines of its entries,
// the calls the stand-ins recorded and whether the module was made.
std::string import_outcome(Py_ssize_t *allocations = nullptr) {
  Py_ssize_t before = PyHost_AllocationCount();
  inittonesplit();
  if (allocations != nullptr) *allocations = PyHost_AllocationCount() - before;
  std::string lines;
  for (const TracebackEntry &entry : PyErr_Occurred() ? traceback_entries() : std::vector<TracebackEntry>())
    lines += " " + std::to_string(entry.line);
  std::string error = take_exception();
  PyObject *cv2 = PyDict_GetItemString(PyImport_GetModuleDict(), "cv2");
  PyObject *calls = cv2 != nullptr ? PyObject_GetAttrString(cv2, "calls") : nullptr;
  Py_ssize_t made = calls != nullptr ? PyList_Size(calls) : -1;
  Py_XDECREF(calls);
  PyErr_Clear();
  return "error=" + error + " entries:" + lines + " calls=" + std::to_string(made) +
         " module=" + (module_state().module != nullptr ? "made" : "none");
}

TEST_F(FirstStartupAllocationTest, EachFailedAllocationFailsTheImportAndTheNextImportSucceeds) {
  ASSERT_EQ(names().cv2, nullptr) << "a start-up has already run in this process";
  ASSERT_EQ(empty().tuple, nullptr) << "a start-up has already run in this process";
  ProcessResult counted = run_child([] {
    Py_ssize_t allocations;
    std::string outcome = import_outcome(&allocations);
    std::printf("%zd\n%s", allocations, outcome.c_str());
    return 0;
  });
  ASSERT_EQ(counted.status, 0) << counted.err;
  Py_ssize_t count = std::stol(counted.out);
  const std::string succeeded = counted.out.substr(counted.out.find('\n') + 1);
  ASSERT_EQ(succeeded.rfind("error= entries: calls=", 0), 0u) << succeeded;

  // A failure stops start-up where it happens: one at a step before the
  // pipeline (start-up's own, the imports, _show_img's definition and its
  // prepared objects: an entry before line 20, or none) comes before any
  // call of cv2; one at the last step, binding __test__ (line 1), after all
  // of them.
  std::string calls_of_success = succeeded.substr(succeeded.find("calls="));
  const std::string all_calls = calls_of_success.substr(0, calls_of_success.find(' ')) + " module=none";
  const std::regex failed("error=MemoryError entries:((?: \\d+)*) (calls=\\d+ module=none)");
  // Start-up's first steps, up to the module's dictionary, have no entry to
  // report; every step after them does. So a failure without an entry after
  // one with an entry is a step that ran after an earlier one had failed.
  Py_ssize_t first_with_entries = 0;
  Py_ssize_t absorbed = 0;
  for (Py_ssize_t n = 1; n <= count; n++) {
    ProcessResult result = run_child([n] {
      PyObject *modules = PyImport_GetModuleDict();
      PyObject *builtins = PyDict_GetItemString(modules, "__builtin__");
      Py_INCREF(builtins);
      PyHost_FailAllocation(n);
      std::string first = import_outcome();
      bool allocation_failed = PyHost_AllocationFailed();
      PyHost_FailAllocation(0);
      // The host's PyImport_AddModule may lose its lookup of __builtin__ to
      // the failure and put an empty module in its place: nothing the module
      // can tell apart (see startup_allocation_test.cpp). The real one goes back.
      PyDict_SetItemString(modules, "__builtin__", builtins);
      Py_DECREF(builtins);
      release_module_state();
      reset_standins();
      std::string then = import_outcome();
      std::printf("%s%s\n%s", allocation_failed ? "" : "not made: ", first.c_str(), then.c_str());
      return 0;
    });
    std::string where = "allocation " + std::to_string(n) + " of " + std::to_string(count) + ":\n" + result.out;
    ASSERT_EQ(result.status, 0) << where << result.err;
    size_t split = result.out.find('\n');
    ASSERT_NE(split, std::string::npos) << where;
    std::string first = result.out.substr(0, split), then = result.out.substr(split + 1);
    EXPECT_EQ(then, succeeded) << where;
    if (first == succeeded) {
      ++absorbed;  // a host lookup that swallows its error: start-up completed
      continue;
    }
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(first, parts, failed)) << where;
    int line = parts[1].length() ? std::stoi(parts[1].str()) : 0;
    if (line != 0 && first_with_entries == 0) first_with_entries = n;
    EXPECT_TRUE(line != 0 || first_with_entries == 0)
        << where << "\nno entry, while the failure of allocation " << first_with_entries << " had one";
    if (line < LINE_READ_PATH) {
      EXPECT_TRUE(parts[2] == "calls=0 module=none" || (line == LINE_START_UP && parts[2] == all_calls)) << where;
    }
  }
  std::printf("first start-up: %zd allocations failed in turn, %zd absorbed by the host\n", count, absorbed);
}

}  // namespace
