// Global and attribute lookup on 2.7: the dictionary's lookup, which
// swallows a failing key comparison, and the type's attribute slot.
#include "protocol/helpers.h"

#include "state/module_state.h"

namespace tonesplit {

void raise_name_error(PyObject *name) {
  PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", PyString_AS_STRING(name));
}

// Inline in this file: get_global_attr reads through them.
static inline PyObject *module_global(PyObject *name) {
  PyObject *value = PyDict_GetItem(module_state().module_dict, name);
  if (value != NULL) {
    Py_INCREF(value);
    return value;
  }
  // A failing comparison of a key is swallowed by the lookup: a miss.
  return get_builtin(name);
}

static inline PyObject *attribute(PyObject *object, PyObject *name) {
  PyTypeObject *type = Py_TYPE(object);
  if (type->tp_getattro != NULL) return type->tp_getattro(object, name);
  if (type->tp_getattr != NULL) return type->tp_getattr(object, PyString_AS_STRING(name));
  return PyObject_GetAttr(object, name);
}

PyObject *get_module_global(PyObject *name) { return module_global(name); }

PyObject *get_attr(PyObject *object, PyObject *name) { return attribute(object, name); }

PyObject *get_global_attr(PyObject *global, PyObject *name) {
  PyObject *object = module_global(global);
  if (object == NULL) return NULL;
  PyObject *attr = attribute(object, name);
  Py_DECREF(object);
  return attr;
}

PyObject *get_kept_global_attr(PyObject *global, PyObject *name, int slot) {
  (void)slot;
  return get_global_attr(global, name);
}

void prepare_kept_reads(void) {}

}  // namespace tonesplit
