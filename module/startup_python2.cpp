// The entry and the start-up operations whose form is 2.7's.
#include "module/startup.h"

#include <stddef.h>

#include "frameobject.h"

#include "state/module_state.h"

namespace tonesplit {

const char builtins_module_name[] = "__builtin__";

static PyMethodDef module_methods[] = {{NULL, NULL, 0, NULL}};

PyObject *start_up_module(PyObject *given) {
  (void)given;
  PyObject *module = Py_InitModule4_64("tonesplit", module_methods, NULL, NULL, PYTHON_API_VERSION);
  Py_XINCREF(module);  // the interpreter's table of modules holds the other
  return module;
}

Py_ssize_t frame_slot_offset(void) { return (Py_ssize_t)offsetof(PyFrameObject, f_localsplus); }

PyObject *default_from_list(void) { return PyList_New(0); }

PyObject *builtin_import_function(void) {
  // The lookup swallows a failing key comparison, as the interpreter's does.
  PyObject *import = PyDict_GetItem(PyModule_GetDict(module_state().builtins_module), names().dunder_import);
  if (import == NULL) {
    PyErr_SetString(PyExc_ImportError, "__import__ not found");
    return NULL;
  }
  Py_INCREF(import);
  return import;
}

PyObject *import_locals(PyObject *globals) {
  (void)globals;
  return PyDict_New();
}

}  // namespace tonesplit

// Single-phase: the start-up makes the module. A failure is the pending
// exception with the module's traceback entry. After a failed start-up the
// next import runs it again: what the last one left in the state is released
// first.
PyMODINIT_FUNC inittonesplit(void) {
  tonesplit::clear_module_state(tonesplit::module_state());
  tonesplit::run_start_up(NULL);
}
