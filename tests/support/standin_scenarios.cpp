#include "support/standin_scenarios.h"

#include <iostream>

#include "module/startup.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "standins/image.h"
#include "support/interpreter.h"

namespace displaytest {

using namespace tonesplit;

static PyObject *standin_module(const char *name) { return PyDict_GetItemString(PyImport_GetModuleDict(), name); }

void import_standins() {
  // This directory stands alone on the path, so that an installed cv2 or numpy is not found
  // instead.
  moduletest::set_sys_path({STANDIN_DIR});
  for (const char *name : {"cv2", "numpy"}) {
    PyObject *module = PyImport_ImportModule(name);
    if (module == nullptr) {
      std::cerr << "cannot import the stand-in " << name << ": " << testsupport::take_exception() << "\n";
      abort();
    }
    Py_DECREF(module);
  }
}

void share_call_list() {
  PyObject *calls = PyList_New(0);
  for (const char *name : {"cv2", "numpy"}) {
    PyObject *module = standin_module(name);
    if (module != nullptr) PyDict_SetItemString(PyModule_GetDict(module), "calls", calls);
  }
  Py_DECREF(calls);
}

void reset_recordings() {
  moduletest::reset_standins();
  // Must come after the reset, which gives each module a list of its own.
  share_call_list();
}

std::vector<std::string> recorded_calls() {
  std::vector<std::string> calls;
  // Reading cv2 is enough once the list is shared, as it then holds numpy's calls too. An entry
  // ("imread", ("a.jpg",)) becomes imread('a.jpg').
  PyObject *module = standin_module("cv2");
  PyObject *list = module != nullptr ? PyDict_GetItemString(PyModule_GetDict(module), "calls") : nullptr;
  if (list == nullptr || !PyList_Check(list)) return calls;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); i++) {
    PyObject *entry = PyList_GET_ITEM(list, i);
    std::string text = PyString_AsString(PyTuple_GET_ITEM(entry, 0));
    PyObject *args = PyTuple_GET_ITEM(entry, 1);
    text += "(";
    for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(args); j++)
      text += (j > 0 ? ", " : "") + testsupport::repr(PyTuple_GET_ITEM(args, j));
    calls.push_back(text + ")");
  }
  return calls;
}

// Takes over the caller's reference to value; the module must be imported already.
void set_standin(const char *module, const char *name, PyObject *value) {
  PyDict_SetItemString(PyModule_GetDict(standin_module(module)), name, value);
  Py_DECREF(value);
}

PyObject *make_image(const char *label, PyObject *shape) { return standin::make_image(label, shape); }

bool writes_fail = false;

static PyObject *record_write(PyObject *self, PyObject *args) {
  // Lookups by C string make key strings: under allocation failure they fail.
  PyObject *module = standin_module("cv2");
  PyObject *calls = module != nullptr ? PyDict_GetItemString(PyModule_GetDict(module), "calls") : nullptr;
  if (calls == nullptr) {
    // A lookup can return null without an exception, but a callable that returns null must leave
    // one set.
    if (!PyErr_Occurred()) PyErr_NoMemory();
    return nullptr;
  }
  PyObject *entry = Py_BuildValue("(sO)", "write", args);
  if (entry == nullptr || PyList_Append(calls, entry) < 0) {
    Py_XDECREF(entry);
    return nullptr;
  }
  Py_DECREF(entry);
  // Checked after recording, so a failed write still appears among the calls.
  if (writes_fail) {
    PyErr_SetString(PyExc_IOError, "disk full");
    return nullptr;
  }
  Py_RETURN_NONE;
}

static PyMethodDef record_write_def = {"write", record_write, METH_VARARGS, nullptr};

PyObject *make_recording_stdout() {
  PyObject *writer = PyModule_New("recording_stdout");
  if (writer == nullptr) return nullptr;
  PyObject *write = PyCFunction_NewEx(&record_write_def, nullptr, nullptr);
  if (write == nullptr || PyObject_SetAttrString(writer, "write", write) < 0) {
    Py_XDECREF(write);
    Py_DECREF(writer);
    return nullptr;
  }
  Py_DECREF(write);
  return writer;
}

std::string pipeline_globals() {
  std::string text;
  // Names not set are left out, so the text shows how far the pipeline got.
  for (const char *name : {"jpg_file", "im_inp", "im_gray", "thresh_val", "im_thresh_1", "_", "im_thresh_2"}) {
    PyObject *value = PyDict_GetItemString(module_state().module_dict, name);
    if (value != nullptr) text += std::string(" ") + name + "=" + testsupport::repr(value);
  }
  return text;
}

static void set_argv(const std::vector<std::string> &argv) { moduletest::set_sys_argv(argv); }

testsupport::ProcessResult run_import(const ImportScenario &scenario) {
  return testsupport::run_child([&]() {
    Py_Initialize();
    import_standins();
    set_argv(scenario.argv);
    share_call_list();
    // This hook runs ahead of both imports, so it must be repeatable; the after hook runs once.
    if (scenario.before) scenario.before();
    inittonesplit();
    for (const std::string &call : recorded_calls()) std::cout << "call: " << call << "\n";
    if (PyErr_Occurred()) {
      // Read first, since take_exception() clears the pending exception and its traceback with it.
      for (const moduletest::TracebackEntry &entry : moduletest::traceback_entries())
        std::cout << "entry: " << entry << "\n";
      std::cout << "error: " << testsupport::take_exception() << "\n";
    } else {
      std::cout << "ok\n";
    }
    std::cout << "globals:" << pipeline_globals() << "\n";
    if (scenario.after) scenario.after();
    std::cout.flush();

    // The same import again, measured: the first one made what outlives it.
    moduletest::release_module_state();
    set_argv(scenario.argv);
    share_call_list();
    if (scenario.before) scenario.before();
    testsupport::LeakCheck leak_check;
    inittonesplit();
    PyErr_Clear();
    moduletest::release_module_state();
    // Replaces the list that the import filled, so that recorded arguments do not count as leaks.
    share_call_list();
    ::testing::AssertionResult clean = leak_check.clean();
    std::cout << "leak check: " << (clean ? "clean" : clean.message()) << "\n";
    std::cout.flush();
    return 0;
  });
}

}  // namespace displaytest
