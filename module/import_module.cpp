// Imports through the builtins module's __import__, so that a replacement
// installed there sees every import of the module.
#include "module/startup.h"
#include "protocol/interrupts.h"
#include "state/module_state.h"
#include "state/objects.h"

namespace tonesplit {

PyObject *import_module(PyObject *name, PyObject *from_list, int level) {
  PyObject *import = NULL;
  PyObject *empty_list = NULL;
  PyObject *globals;
  PyObject *locals = NULL;
  PyObject *level_object = NULL;
  PyObject *result = NULL;

  import = builtin_import_function();
  if (import == NULL) goto done;
  if (from_list == NULL) {
    empty_list = default_from_list();
    if (empty_list == NULL) goto done;
    from_list = empty_list;
  }
  globals = PyModule_GetDict(module_state().module);
  if (globals == NULL) goto done;
  locals = import_locals(globals);
  if (locals == NULL) goto done;
  level_object = PyInt_FromLong(level);
  if (level_object == NULL) goto done;
  // A Ctrl-C during the import is raised at its statement.
  result = check_interrupts_after_call(
      PyObject_CallFunctionObjArgs(import, name, globals, locals, from_list, level_object, NULL));
done:
  Py_XDECREF(level_object);
  Py_XDECREF(import);
  Py_XDECREF(empty_list);
  Py_XDECREF(locals);
  return result;
}

}  // namespace tonesplit
