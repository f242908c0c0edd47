// Global, builtin and attribute lookup.
#include "protocol/helpers.h"

#include "state/module_state.h"

namespace tonesplit {

// Inline in this file: get_global_attr reads its global through it.
static inline PyObject *module_global(PyObject *name) {
  PyObject *value = find_global(module_state.module_dict, name);
  if (value != NULL) {
    Py_INCREF(value);
    return value;
  }
  if (PyErr_Occurred()) return NULL;
  return get_builtin(name);
}

PyObject *get_module_global(PyObject *name) { return module_global(name); }

PyObject *get_builtin(PyObject *name) {
  PyObject *value = get_attr(module_state.builtins_module, name);
  if (value == NULL)
    // Whatever the builtins lookup raised, the script sees an unknown name.
    raise_name_error(name);
  return value;
}

PyObject *get_attr(PyObject *object, PyObject *name) { return find_attr(object, name); }

PyObject *get_global_attr(PyObject *global, PyObject *name) {
  PyObject *object = module_global(global);
  if (object == NULL) return NULL;
  PyObject *attr = find_attr(object, name);
  Py_DECREF(object);
  return attr;
}

}  // namespace tonesplit
