/*
 * Writes what a scenario did to the open report file: recorded calls, the outcome with its
 * traceback entries, and the globals. The list shared by cv2 and numpy and the count of calls
 * already written persist between calls, so each stretch of the run reports only its new calls. A
 * call list must be shared before calls are reported. Reporting a failure consumes the pending
 * exception and hands back the globals found in its traceback, for report_globals to list.
 */
#include "runner/report.h"

#include <string>

#include "runner/objects.h"

namespace runner {

FILE *report = nullptr;

// Modules and objects with code are named without the path or address their repr may hold, as in
// "<function _show_img>", so reports can be compared between runs. The builtins' dictionary is
// recognised by identity, as its repr would list every builtin.
std::string describe(PyObject *value) {
  if (PyModule_Check(value)) return std::string("<module ") + PyModule_GetName(value) + ">";
  if (value == builtins_dict()) return "<dict of __builtin__>";
  if (PyObject_HasAttrString(value, "__code__"))
    return std::string("<") + Py_TYPE(value)->tp_name + " " + attribute_text(value, "__name__") + ">";
  return repr(value);
}

// The list that cv2 and numpy record into, if they are stand-ins.
static PyObject *calls = nullptr;  // the list that cv2 and numpy record into, if they are stand-ins
static Py_ssize_t calls_reported = 0;

// One list for both modules keeps their calls in the order they happened. Sharing another list
// after the scene is set leaves the scene's own calls out of the report.
void share_new_call_list() {
  PyObject *modules = PyImport_GetModuleDict();
  PyObject *list = checked(PyList_New(0), "a call list");
  for (const char *name : {"cv2", "numpy"}) {
    PyObject *module = PyDict_GetItemString(modules, name);
    if (module != nullptr && PyObject_HasAttrString(module, "calls"))
      check(PyObject_SetAttrString(module, "calls", list) == 0, "sharing the call list");
  }
  Py_XDECREF(calls);
  calls = list;
  calls_reported = 0;
}

PyObject *call_list() { return calls; }

void report_calls() {
  for (; calls_reported < PyList_GET_SIZE(calls); calls_reported++) {
    PyObject *call = PyList_GET_ITEM(calls, calls_reported);
    std::string args = repr(PyTuple_GET_ITEM(call, 1));
    // The repr of a one-element tuple ends in ",)": "('a',)" becomes "('a')", as a call is
    // written.
    if (args.size() > 2 && args.compare(args.size() - 2, 2, ",)") == 0) args.erase(args.size() - 2, 1);
    fprintf(report, "call: %s%s\n", PyString_AsString(PyTuple_GET_ITEM(call, 0)), args.c_str());
  }
}

// Builtin exceptions, whose module is "exceptions" in 2.7, go without a prefix. An empty message
// drops the colon too, giving "ValueError" or "ValueError: bad".
static std::string exception_text(PyObject *type, PyObject *value) {
  std::string module = attribute_text(type, "__module__");
  std::string name = attribute_text(type, "__name__");
  if (!module.empty() && module != "exceptions") name = module + "." + name;
  std::string message = value == nullptr ? "" : str(value);
  return name + (message.empty() ? "" : ": ") + message;
}

// Needs a pending exception and leaves none.
std::string outcome_text() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text = exception_text(type, value);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

// Returns a new reference or null; after a success it is null, and the caller takes the globals
// from the module itself.
PyObject *report_outcome(PyObject *result) {
  if (result != nullptr) {
    fprintf(report, "outcome: ok %s\n", describe(result).c_str());
    return nullptr;
  }
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  fprintf(report, "outcome: %s\n", exception_text(type, value).c_str());
  PyObject *globals = nullptr;
  PyObject *entry = traceback;
  Py_XINCREF(entry);
  // The traceback is null when no Python frame was entered, and tb_next is None after the last
  // entry.
  while (entry != nullptr && entry != Py_None) {
    PyObject *frame = checked(PyObject_GetAttrString(entry, "tb_frame"), "tb_frame");
    PyObject *code = checked(PyObject_GetAttrString(frame, "f_code"), "f_code");
    std::string file = attribute_text(code, "co_filename");
    fprintf(report, "entry: %s:%s %s\n", file.c_str(), attribute_text(entry, "tb_lineno").c_str(),
            attribute_text(code, "co_name").c_str());
    // Entries run from the outermost frame inwards, so the first one in tonesplit.py supplies the
    // globals.
    if (globals == nullptr && file == "tonesplit.py") globals = PyObject_GetAttrString(frame, "f_globals");
    Py_DECREF(code);
    Py_DECREF(frame);
    PyObject *next = checked(PyObject_GetAttrString(entry, "tb_next"), "tb_next");
    Py_DECREF(entry);
    entry = next;
  }
  Py_XDECREF(entry);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return globals;
}

void report_globals(PyObject *globals) {
  if (globals == nullptr) {
    fprintf(report, "globals: none reachable\n");
    return;
  }
  PyObject *names = checked(PyDict_Keys(globals), "the globals' names");
  // Dictionary order may differ between interpreters; sorted names keep the report stable.
  check(PyList_Sort(names) == 0, "sorting the globals");
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); i++) {
    PyObject *name = PyList_GET_ITEM(names, i);
    fprintf(report, "global: %s=%s\n", str(name).c_str(), describe(PyDict_GetItem(globals, name)).c_str());
  }
  Py_DECREF(names);
}

}  // namespace runner
