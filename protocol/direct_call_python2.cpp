// Calls on 2.7 through the type's call slot or a builtin's entry point, with
// the interpreter's recursion guard, and the one- and no-argument shortcuts.
#include "protocol/helpers.h"
#include "protocol/interrupts.h"

#include "state/module_state.h"

namespace tonesplit {

static PyObject *check_call_result(PyObject *result) {
  if (result == NULL && !PyErr_Occurred())
    PyErr_SetString(PyExc_SystemError, "NULL result without error in PyObject_Call");
  return result;
}

PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs) {
  ternaryfunc call = Py_TYPE(callee)->tp_call;
  if (call == NULL) return check_interrupts_after_call(PyObject_Call(callee, args, kwargs));
  if (enter_recursive_call()) return NULL;
  PyObject *result = call(callee, args, kwargs);
  leave_recursive_call();
  return check_interrupts_after_call(check_call_result(result));
}

PyObject *call_builtin_direct(PyObject *function, PyObject *arg) {
  PyCFunction entry = PyCFunction_GET_FUNCTION(function);
  PyObject *self = PyCFunction_GET_SELF(function);
  if (enter_recursive_call()) return NULL;
  PyObject *result = entry(self, arg);
  leave_recursive_call();
  return check_interrupts_after_call(check_call_result(result));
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

}  // namespace tonesplit
