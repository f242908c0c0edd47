// Calls through the type's call slot or a builtin's entry point, with the
// interpreter's recursion guard; the one- and no-argument shortcuts; and the
// helpers of each shape of call (the table in protocol/helpers.h).
#include "protocol/helpers.h"

#include "state/module_state.h"

namespace tonesplit {

const char recursion_text[] = " while calling a Python object";

#if TONESPLIT_PY3
// The interpreter's own call protocol: vectorcall where the callee offers
// it, with the interpreter's recursion guard and its wording for a callee
// that returns NULL without an exception.
PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs) {
  return PyObject_Call(callee, args, kwargs);
}

PyObject *fast_call_function(PyObject *function, PyObject **args, Py_ssize_t count) {
  return tonesplit_vectorcall(function, args, (size_t)count, NULL);
}

PyObject *call_one_arg(PyObject *callee, PyObject *arg) { return tonesplit_vectorcall(callee, &arg, 1, NULL); }

PyObject *call_no_arg(PyObject *callee) { return tonesplit_vectorcall(callee, NULL, 0, NULL); }

#else
static PyObject *check_call_result(PyObject *result) {
  if (result == NULL && !PyErr_Occurred())
    PyErr_SetString(PyExc_SystemError, "NULL result without error in PyObject_Call");
  return result;
}

PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs) {
  ternaryfunc call = Py_TYPE(callee)->tp_call;
  if (call == NULL) return PyObject_Call(callee, args, kwargs);
  if (enter_recursive_call()) return NULL;
  PyObject *result = call(callee, args, kwargs);
  leave_recursive_call();
  return check_call_result(result);
}

PyObject *call_builtin_direct(PyObject *function, PyObject *arg) {
  PyCFunction entry = PyCFunction_GET_FUNCTION(function);
  PyObject *self = PyCFunction_GET_SELF(function);
  if (enter_recursive_call()) return NULL;
  PyObject *result = entry(self, arg);
  leave_recursive_call();
  return check_call_result(result);
}

PyObject *call_one_arg(PyObject *callee, PyObject *arg) {
  if (PyFunction_Check(callee)) return fast_call_function(callee, &arg, 1);
  if (PyCFunction_Check(callee) && (PyCFunction_GET_FLAGS(callee) & METH_O)) return call_builtin_direct(callee, arg);
  PyObject *args = PyTuple_New(1);
  if (args == NULL) return NULL;
  Py_INCREF(arg);
  PyTuple_SET_ITEM(args, 0, arg);
  PyObject *result = call_object(callee, args, NULL);
  Py_DECREF(args);
  return result;
}

// Builtins and the module's own function objects share the head that
// holds the method definition and the bound self.
static bool has_method_definition(PyObject *callee) {
  if (PyCFunction_Check(callee)) return true;
  PyTypeObject *function_type = module_state.function_type;
  return function_type != NULL && PyObject_TypeCheck(callee, function_type);
}

PyObject *call_no_arg(PyObject *callee) {
  if (PyFunction_Check(callee)) return fast_call_function(callee, NULL, 0);
  if (has_method_definition(callee) && (PyCFunction_GET_FLAGS(callee) & METH_NOARGS))
    return call_builtin_direct(callee, NULL);
  return call_object(callee, empty.tuple, NULL);
}
#endif

void split_bound_method(PyObject **callee, PyObject **self) {
  PyObject *method = *callee;
  *self = NULL;
  if (!PyMethod_Check(method) || PyMethod_GET_SELF(method) == NULL) return;
  PyObject *function = PyMethod_GET_FUNCTION(method);
  PyObject *instance = PyMethod_GET_SELF(method);
  Py_INCREF(function);
  Py_INCREF(instance);
  Py_DECREF(method);
  *callee = function;
  *self = instance;
}

PyObject *pack_taken(PyObject **items, Py_ssize_t count) {
  PyObject *tuple = PyTuple_New(count);
  for (Py_ssize_t i = 0; i < count; i++) {
    if (tuple != NULL)
      PyTuple_SET_ITEM(tuple, i, items[i]);
    else
      Py_DECREF(items[i]);
    items[i] = NULL;
  }
  return tuple;
}

PyObject *call_with_items(PyObject **callee, PyObject **items, Py_ssize_t count) {
  PyObject *args = pack_taken(items, count);
  PyObject *result = args != NULL ? call_object(*callee, args, NULL) : NULL;
  Py_CLEAR(*callee);
  Py_XDECREF(args);
  return result;
}

PyObject *call_split_with_args(PyObject **callee, PyObject *const *args, Py_ssize_t count) {
  PyObject *self;
  PyObject *all[1 + max_split_call_args];
  PyObject *tuple;
  PyObject *result = NULL;
  Py_ssize_t n = 0, i;

  split_bound_method(callee, &self);
  if (self != NULL) all[n++] = self;
  for (i = 0; i < count; i++) all[n++] = args[i];
  if (TONESPLIT_PY3 || PyFunction_Check(*callee)) {
    result = fast_call_function(*callee, all, n);
  } else {
    tuple = PyTuple_New(n);
    if (tuple != NULL) {
      for (i = 0; i < n; i++) {
        Py_INCREF(all[i]);
        PyTuple_SET_ITEM(tuple, i, all[i]);
      }
      result = call_object(*callee, tuple, NULL);
      Py_DECREF(tuple);
    }
  }
  Py_XDECREF(self);
  return result;
}

PyObject *call_split_no_arg(PyObject **callee) {
  PyObject *self;
  split_bound_method(callee, &self);
  PyObject *result = self != NULL ? call_one_arg(*callee, self) : call_no_arg(*callee);
  Py_XDECREF(self);
  return result;
}

}  // namespace tonesplit
