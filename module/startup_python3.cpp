// The entry and the start-up operations whose form is 3.x's: multi-phase
// initialisation, each import's module with a state of its own.
#include "module/startup.h"

#include <new>

#include "state/module_state.h"

namespace tonesplit {

const char builtins_module_name[] = "builtins";

PyObject *start_up_module(PyObject *given) { return given; }

Py_ssize_t frame_slot_offset(void) { return 0; }

PyObject *default_from_list(void) {
  Py_INCREF(Py_None);
  return Py_None;
}

PyObject *builtin_import_function(void) {
  PyObject *import = PyDict_GetItemWithError(PyModule_GetDict(module_state().builtins_module), names().dunder_import);
  if (import == NULL) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "__import__ not found");
    return NULL;
  }
  Py_INCREF(import);
  return import;
}

PyObject *import_locals(PyObject *globals) {
  Py_INCREF(globals);
  return globals;
}

// The import system makes the module, then runs this in it: on a first
// import, and on each import after the module has left sys.modules or after
// a failed one. (importlib.reload runs it no more: a module that has its
// state is left as it is.)
static int execute_module(PyObject *module) {
  ModuleState *state = new (PyModule_GetState(module)) ModuleState();
  EnteredModuleState entered(state);
  return run_start_up(module);
}

// The state is held by the module; the functions and frames of the module
// hold the module. The state is made when the module first executes.
static int traverse_module(PyObject *module, visitproc visit, void *arg) {
  ModuleState *state = (ModuleState *)PyModule_GetState(module);
  return state != NULL ? traverse_module_state(*state, visit, arg) : 0;
}

static int clear_module(PyObject *module) {
  ModuleState *state = (ModuleState *)PyModule_GetState(module);
  if (state != NULL) clear_module_state(*state);
  return 0;
}

static void free_module(void *module) { clear_module((PyObject *)module); }

static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, (void *)execute_module},
#if PY_VERSION_HEX >= 0x030C0000
    // Every object the module makes or holds is in its state, made in the
    // interpreter that imports it; what the process shares is C data that
    // nothing writes.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, NULL},
};

static PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "tonesplit",     NULL,         sizeof(ModuleState), NULL,
    module_slots,          traverse_module, clear_module, free_module,
};

}  // namespace tonesplit

PyObject *PyInit_tonesplit(void) { return PyModuleDef_Init(&tonesplit::module_definition); }
