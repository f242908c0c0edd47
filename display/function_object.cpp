// What the function types of 2.7 (display/function_object_python2.cpp) and
// 3.x (display/function_object_python3.cpp) share: the fields below have the
// same names and meaning in both.
#include "display/function_object.h"

#include "state/script_lines.h"

namespace tonesplit {

PyObject *value_or_none(PyObject *object) {
  if (object == NULL) object = Py_None;
  Py_INCREF(object);
  return object;
}

PyObject *function_get_qualname(PyObject *self, void *) {
  return value_or_none(((FunctionObject *)self)->func_qualname);
}

PyObject *function_get_doc(PyObject *self, void *) { return value_or_none(((FunctionObject *)self)->func_doc); }

PyObject *function_get_globals(PyObject *self, void *) { return value_or_none(((FunctionObject *)self)->func_globals); }

PyObject *function_get_code(PyObject *self, void *) { return value_or_none(((FunctionObject *)self)->func_code); }

PyObject *function_get_defaults(PyObject *self, void *) {
  return value_or_none(((FunctionObject *)self)->func_defaults);
}

void set_function_defaults(PyObject *function, PyObject *defaults) {
  FunctionObject *op = (FunctionObject *)function;
  PyObject *old = op->func_defaults;
  Py_XINCREF(defaults);
  op->func_defaults = defaults;
  // Released last, when the field already holds the new value: freeing the old tuple can run code
  // that reads the defaults.
  Py_XDECREF(old);
}

}  // namespace tonesplit
