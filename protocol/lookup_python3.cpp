// Global and attribute lookup on 3.x: a failing key comparison comes
// through, as the interpreter's global lookup lets it; a plain module's
// attribute is read from its dictionary, anything else through the
// interpreter's lookup.
#include "protocol/helpers.h"

#include "state/module_state.h"

namespace tonesplit {

void raise_name_error(PyObject *name) {
#if PY_VERSION_HEX >= 0x030A0000
  // The error carries the name, as the interpreter's own does: the
  // traceback's "Did you mean" reads it.
  PyErr_Clear();
  PyObject *message = PyUnicode_FromFormat("name '%.200s' is not defined", PyUnicode_AsUTF8(name));
  if (message == NULL) return;
  PyObject *error = PyObject_CallOneArg(PyExc_NameError, message);
  Py_DECREF(message);
  if (error == NULL) return;
  if (PyObject_SetAttrString(error, "name", name) == 0) PyErr_SetObject(PyExc_NameError, error);
  Py_DECREF(error);
#else
  PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", PyUnicode_AsUTF8(name));
#endif
}

// Inline in this file: every name a statement reads comes through them.
static inline PyObject *module_global(PyObject *name) {
  PyObject *value = PyDict_GetItemWithError(module_state().module_dict, name);
  if (value != NULL) {
    Py_INCREF(value);
    return value;
  }
  if (PyErr_Occurred()) return NULL;
  return get_builtin(name);
}

static inline PyObject *attribute(PyObject *object, PyObject *name) {
  // An attribute of a plain module (cv2.imshow) is the entry of its
  // dictionary: the module type defines none of the names of the name table
  // that the statements look up on modules (no dunder names). A miss goes
  // through the interpreter's lookup, which fills in an AttributeError's
  // name and object (from 3.10) and calls a module's __getattr__.
  if (PyModule_CheckExact(object)) {
    PyObject *value = PyDict_GetItemWithError(PyModule_GetDict(object), name);
    if (value != NULL) {
      Py_INCREF(value);
      return value;
    }
    if (PyErr_Occurred()) return NULL;
  }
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

}  // namespace tonesplit
