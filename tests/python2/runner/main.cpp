// One scenario of tonesplit on the interpreter this program is built for (the
// host, or a real CPython 2.7), written against the interpreter's API only:
//
//   python2_runner module|script SCENARIO REPORT [SCRIPT]
//   python2_runner --list      the scenarios' names
//
// "module" imports tonesplit; "script" runs SCRIPT (script.py) as the module
// tonesplit through script_loader (a real interpreter only: the host has no
// compiler). PYTHONPATH holds tonesplit's module, cv2 and numpy (the recording
// stand-ins of tests/standins, or the project's own) and script_loader.
//
// The scenario sets the scene after cv2 and numpy are imported; the import
// follows; then, after a successful import, an optional call of _show_img.
// REPORT gets, for the import and for that call, the cv2 and numpy calls
// recorded, the outcome, the traceback entries and, for the import, the
// globals left. Console output stays on stdout and stderr.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Python.h"
#include "runner/leaks.h"
#include "runner/objects.h"
#include "runner/report.h"
#include "runner/scenarios.h"
#include "runner/scene.h"

using namespace runner;

namespace {

// Only the copies of tonesplit, cv2 and numpy on PYTHONPATH may be found: the
// host also searches the folder of its runtime, where its own modules are.
void keep_only_scenario_modules() {
  const char *given = getenv("PYTHONPATH");
  std::string wanted = std::string(":") + (given ? given : "") + ":";
  PyObject *path = PySys_GetObject(const_cast<char *>("path"));
  check(path != nullptr && PyList_Check(path), "sys.path");
  for (Py_ssize_t i = PyList_GET_SIZE(path) - 1; i >= 0; i--) {
    std::string dir = str(PyList_GET_ITEM(path, i));
    if (wanted.find(":" + dir + ":") != std::string::npos) continue;
    for (const char *name : {"/tonesplit.so", "/cv2.so", "/numpy.so"}) {
      FILE *found = fopen((dir + name).c_str(), "rb");
      if (found == nullptr) continue;
      fclose(found);
      check(PyList_SetSlice(path, i, i + 1, nullptr) == 0, "sys.path");
      break;
    }
  }
}

// Imports a stand-in or the real module; a missing one stays missing.
void import_if_present(const char *name) {
  PyObject *module = PyImport_ImportModule(name);
  if (module == nullptr) PyErr_Clear();
  Py_XDECREF(module);
}

PyObject *import_tonesplit(const std::string &mode, const char *script) {
  if (mode == "module") return import_directly("tonesplit");
  PyObject *loader = checked(import_directly("script_loader"), "script_loader");
  PyObject *module = PyObject_CallMethod(loader, const_cast<char *>("load"), const_cast<char *>("s"), script);
  Py_DECREF(loader);
  return module;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const Scenario &scenario : scenarios()) printf("%s\n", scenario.name);
    return 0;
  }
  if (argc < 4 || (std::string(argv[1]) != "module" && std::string(argv[1]) != "script") ||
      (std::string(argv[1]) == "script" && argc < 5)) {
    fprintf(stderr, "usage: %s module|script SCENARIO REPORT [SCRIPT]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  const Scenario *scenario = find_scenario(argv[2]);
  if (scenario == nullptr) {
    fprintf(stderr, "%s: no scenario %s\n", argv[0], argv[2]);
    return 2;
  }
  report = fopen(argv[3], "w");
  if (report == nullptr) {
    perror(argv[3]);
    return 2;
  }

  Py_Initialize();
  char program[] = "-c";
  // sys.argv[1]: a name the stand-ins accept, or a real image for real modules.
  std::string image = getenv("TONESPLIT_RUNNER_IMAGE") ? getenv("TONESPLIT_RUNNER_IMAGE") : "photo.jpg";
  char *args[] = {program, &image[0], nullptr};
  PySys_SetArgvEx(2, args, 0);
  keep_only_scenario_modules();
  import_if_present("cv2");
  import_if_present("numpy");
  bool recording = imported("cv2") != nullptr && PyObject_HasAttrString(imported("cv2"), "calls");
  if (recording) share_new_call_list();
  PyObject *stdout_file = checked(PySys_GetObject(const_cast<char *>("stdout")), "sys.stdout");
  PyObject *sys_argv = checked(PySys_GetObject(const_cast<char *>("argv")), "sys.argv");
  Py_INCREF(stdout_file);
  Py_INCREF(sys_argv);
  if (mode == "script") import_if_present("script_loader");  // before a scenario can take __import__ away
  if (scenario->before) scenario->before();
  if (recording) share_new_call_list();

  fprintf(report, "== import\n");
  PyObject *module = import_tonesplit(mode, mode == "script" ? argv[4] : nullptr);
  // A signal still pending (the script leaves it to the interpreter's next
  // check) is handled before the calls are reported, with the outcome kept
  // aside: 2.7's repr() would handle it first.
  PyObject *error_type, *error, *traceback;
  PyErr_Fetch(&error_type, &error, &traceback);
  std::string signalled = PyErr_CheckSignals() < 0 ? outcome_text() : "";
  if (recording) report_calls();
  PyErr_Restore(error_type, error, traceback);
  PyObject *globals = report_outcome(module);
  if (module != nullptr) {
    globals = PyModule_GetDict(module);
    Py_INCREF(globals);
  }
  report_globals(globals);
  Py_XDECREF(globals);
  if (!signalled.empty()) fprintf(report, "then a pending signal: %s\n", signalled.c_str());
  // What a failure held goes with it, when the outcome is reported.
  if (witnesses_made() > 0) fprintf(report, "witnesses alive: %ld\n", witnesses_alive());
  bool nothing_left = module != nullptr || import_repeated_leaves_nothing(*scenario, stdout_file, sys_argv);

  if (module != nullptr && scenario->show) {
    fprintf(report, "== show\n");
    PyObject *show_img = checked(PyObject_GetAttrString(module, "_show_img"), "_show_img");
    PyObject *result = scenario->show(module, show_img);
    if (recording) report_calls();
    PyObject *unused_globals = report_outcome(result);
    Py_XDECREF(unused_globals);
    Py_XDECREF(result);
    nothing_left = show_repeated_leaves_nothing(*scenario, module, show_img, stdout_file, imported("cv2"));
    Py_DECREF(show_img);
  }
  Py_XDECREF(module);
  Py_DECREF(sys_argv);
  Py_DECREF(stdout_file);
  fclose(report);
  fflush(stdout);
  return nothing_left ? 0 : 1;
}
