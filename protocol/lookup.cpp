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

// From 3.10 a NameError carries the name, as the interpreter's own does:
// the traceback's "Did you mean" hint reads it.
static void raise_name_error(PyObject *name) {
#if PY_VERSION_HEX >= 0x030A0000
  PyErr_Clear();
  PyObject *message = PyUnicode_FromFormat("name '%.200s' is not defined", name_text(name));
  if (message == NULL) return;
  PyObject *error = PyObject_CallOneArg(PyExc_NameError, message);
  Py_DECREF(message);
  if (error == NULL) return;
  if (PyObject_SetAttrString(error, "name", name) == 0) PyErr_SetObject(PyExc_NameError, error);
  Py_DECREF(error);
#else
  PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", name_text(name));
#endif
}

PyObject *get_builtin(PyObject *name) {
  PyObject *value = get_attr(module_state.builtins_module, name);
  if (value == NULL)
    // Whatever the builtins lookup raised, the script sees an unknown name.
    raise_name_error(name);
  return value;
}

PyObject *get_attr(PyObject *object, PyObject *name) {
#if TONESPLIT_PY3
  // An attribute of a plain module (cv2.imshow) is the entry of its
  // dictionary: the module type defines none of the names of the name table
  // that the statements look up on modules (no dunder names). Anything
  // else, a miss included, goes through the interpreter's lookup, which
  // fills in an AttributeError's name and object (from 3.10) and calls a
  // module's __getattr__.
  if (PyModule_CheckExact(object)) {
    PyObject *value = PyDict_GetItemWithError(PyModule_GetDict(object), name);
    if (value != NULL) {
      Py_INCREF(value);
      return value;
    }
    if (PyErr_Occurred()) return NULL;
  }
  return PyObject_GetAttr(object, name);
#else
  PyTypeObject *type = Py_TYPE(object);
  if (type->tp_getattro != NULL) return type->tp_getattro(object, name);
  if (type->tp_getattr != NULL) return type->tp_getattr(object, PyString_AS_STRING(name));
  return PyObject_GetAttr(object, name);
#endif
}

PyObject *get_global_attr(PyObject *global, PyObject *name) {
  PyObject *object = get_module_global(global);
  if (object == NULL) return NULL;
  PyObject *attr = get_attr(object, name);
  Py_DECREF(object);
  return attr;
}

}  // namespace tonesplit
