// Global, builtin and attribute lookup.
#include "protocol/helpers.h"

#include "state/module_state.h"

namespace tonesplit {

PyObject *get_module_global(PyObject *name) {
  PyObject *value = PyDict_GetItem(module_state.module_dict, name);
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
    PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", PyString_AS_STRING(name));
  return value;
}

PyObject *get_attr(PyObject *object, PyObject *name) {
  PyTypeObject *type = Py_TYPE(object);
  if (type->tp_getattro != NULL) return type->tp_getattro(object, name);
  if (type->tp_getattr != NULL) return type->tp_getattr(object, PyString_AS_STRING(name));
  return PyObject_GetAttr(object, name);
}

PyObject *get_global_attr(PyObject *global, PyObject *name) {
  PyObject *object = get_module_global(global);
  if (object == NULL) return NULL;
  PyObject *attr = get_attr(object, name);
  Py_DECREF(object);
  return attr;
}

}  // namespace tonesplit
