// Global, builtin and attribute lookup.
#include "protocol/helpers.h"

#include "state/module_state.h"

namespace tonesplit {

PyObject *get_module_global(PyObject *name) {
  PyObject *value = find_global(module_state.module_dict, name);
  if (value == NULL && PyErr_Occurred()) return NULL;
  if (value != NULL) {
    Py_INCREF(value);
    return value;
  }
  return get_builtin(name);
}

PyObject *get_builtin(PyObject *name) {
  PyObject *value = get_attr(module_state.builtins_module, name);
  if (value == NULL)
    // Whatever the builtins lookup raised, the script sees an unknown name.
    raise_name_error(name);
  return value;
}

PyObject *get_attr(PyObject *object, PyObject *name) { return find_attr(object, name); }

PyObject *get_global_attr(PyObject *global, PyObject *name) {
  PyObject *object = get_module_global(global);
  if (object == NULL) return NULL;
  PyObject *attr = get_attr(object, name);
  Py_DECREF(object);
  return attr;
}

}  // namespace tonesplit
