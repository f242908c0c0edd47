#include "runner/leaks.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>

#include "runner/objects.h"
#include "runner/report.h"

#ifdef RUNNER_COUNTS_LIVE_OBJECTS
#include "pyhost_testing.h"
#endif

namespace runner {
namespace {

struct Counts {
  Py_ssize_t objects, refs;
  bool operator==(const Counts &other) const { return objects == other.objects && refs == other.refs; }
};

Counts counts() {
#ifdef RUNNER_COUNTS_LIVE_OBJECTS
  return {PyHost_LiveObjects(), PyHost_TotalRefs()};
#else
  return {0, 0};
#endif
}

void put_back(PyObject *object, const char *name, PyObject *value) {
  Py_INCREF(value);
  set(object, name, value);
}

void forget_calls() {
  PyObject *calls = call_list();
  if (calls != nullptr) check(PyList_SetSlice(calls, 0, PyList_GET_SIZE(calls), nullptr) == 0, "forgetting the calls");
}

// A failed init leaves its module in sys.modules, as 2.7's does: the next
// import would give it back.
void forget_tonesplit() {
  PyObject *modules = PyImport_GetModuleDict();
  if (PyDict_GetItemString(modules, "tonesplit") != nullptr)
    check(PyDict_DelItemString(modules, "tonesplit") == 0, "forgetting tonesplit");
}

// The console output of the repeats is not the scenario's: stdout goes to
// /dev/null while the object lives.
class SilencedStdout {
 public:
  SilencedStdout() : saved_(dup(1)) {
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    check(saved_ >= 0 && null >= 0 && dup2(null, 1) == 1, "silencing stdout");
    close(null);
  }
  ~SilencedStdout() {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// Runs `prepare` and then `repeat` (false: it did not fail as the
// scenario's own run did) to settle, then again, measuring `repeat`.
bool repeated_leaves_nothing(const char *what, const std::function<void()> &prepare,
                             const std::function<bool()> &repeat) {
  if (!counts_live_objects()) return true;
  SilencedStdout silenced;
  for (int settled = 0; settled < 2; settled++) {
    prepare();
    forget_calls();
    Counts before = counts();
    if (!repeat()) {
      fprintf(stderr, "the repeated %s did not fail as the first did\n", what);
      return false;
    }
    PyErr_Clear();
    forget_calls();
    Counts after = counts();
    if (settled == 1 && !(after == before)) {
      fprintf(stderr, "the repeated %s left %zd live objects and %zd references more\n", what,
              after.objects - before.objects, after.refs - before.refs);
      return false;
    }
  }
  return true;
}

}  // namespace

bool counts_live_objects() {
#ifdef RUNNER_COUNTS_LIVE_OBJECTS
  return true;
#else
  return false;
#endif
}

bool import_repeated_leaves_nothing(const Scenario &scenario, PyObject *stdout_file, PyObject *argv) {
  auto scene = [&] {
    forget_tonesplit();
    // The scene was set on a cv2 whose threshold gives its own results.
    PyObject *cv2 = imported("cv2");
    if (cv2 != nullptr && PyObject_HasAttrString(cv2, "_threshold_results")) remove(cv2, "_threshold_results");
    put_back(sys_module(), "stdout", stdout_file);
    put_back(sys_module(), "argv", argv);
    if (scenario.before) scenario.before();
  };
  return repeated_leaves_nothing("import", scene, [] {
    PyObject *module = import_directly("tonesplit");
    Py_XDECREF(module);
    PyObject *error_type, *error, *traceback;
    PyErr_Fetch(&error_type, &error, &traceback);
    forget_tonesplit();
    PyErr_Restore(error_type, error, traceback);
    return module == nullptr;
  });
}

bool show_repeated_leaves_nothing(const Scenario &scenario, PyObject *module, PyObject *show_img, PyObject *stdout_file,
                                  PyObject *cv2) {
  // Put back inside the measured repeat: the call may remove them again.
  return repeated_leaves_nothing(
      "call of _show_img", [] {},
      [&] {
        put_back(sys_module(), "stdout", stdout_file);
        if (cv2 != nullptr) put_back(module, "cv2", cv2);
        PyObject *result = scenario.show(module, show_img);
        Py_XDECREF(result);
        return true;
      });
}

}  // namespace runner
