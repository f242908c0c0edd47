// The start-up operations whose form is 3.x's.
#include "module/startup.h"

namespace tonesplit {

// Single-phase, and with no state of its own (size 0, not -1): an import
// after the module has left sys.modules runs the start-up again, as a
// script's body runs again.
static PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "tonesplit", NULL, 0, NULL, NULL, NULL, NULL, NULL};

const char builtins_module_name[] = "builtins";

PyObject *create_module(PyMethodDef *methods) {
  module_definition.m_methods = methods;
  return PyModule_Create(&module_definition);
}

Py_ssize_t frame_slot_offset(void) { return 0; }

PyObject *default_from_list(void) {
  Py_INCREF(Py_None);
  return Py_None;
}

PyObject *import_locals(PyObject *globals) {
  Py_INCREF(globals);
  return globals;
}

}  // namespace tonesplit
