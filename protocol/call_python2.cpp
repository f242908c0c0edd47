// Calls on 2.7: through the type's call slot or a builtin's entry point,
// with the interpreter's recursion guard, and the one- and no-argument
// shortcuts; plain interpreter functions without an argument tuple, in a
// frame filled directly for the common flags, PyEval_EvalCodeEx otherwise.
#include "protocol/helpers.h"
#include "protocol/interrupts.h"

#include "frameobject.h"

#include "state/module_state.h"

namespace tonesplit {

// No closure, no *args or **kwargs: the arguments are exactly the first
// local slots.
static const int plain_function_flags = CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE;

PyObject *eval_code_fast(PyCodeObject *code, PyObject *const *args, Py_ssize_t count, PyObject *globals) {
  PyThreadState *tstate = PyThreadState_GET();
  PyFrameObject *frame = PyFrame_New(tstate, code, globals, NULL);
  if (frame == NULL) return NULL;
  PyObject **slots = (PyObject **)((char *)frame + module_state().frame_slot_offset);
  for (Py_ssize_t i = 0; i < count; i++) {
    Py_INCREF(args[i]);
    slots[i] = args[i];
  }
  PyObject *result = PyEval_EvalFrameEx(frame, 0);
  // The frame's destruction counts one level deeper, as in the interpreter.
  ++tstate->recursion_depth;
  Py_DECREF(frame);
  --tstate->recursion_depth;
  return result;
}

PyObject *fast_call_function(PyObject *function, PyObject *const *args, Py_ssize_t count) {
  PyCodeObject *code = (PyCodeObject *)PyFunction_GET_CODE(function);
  PyObject *globals = PyFunction_GET_GLOBALS(function);
  PyObject *defaults = PyFunction_GET_DEFAULTS(function);
  PyObject *closure = PyFunction_GET_CLOSURE(function);
  PyObject **default_items = NULL;
  int default_count = 0;
  PyObject *result;

  if (enter_recursive_call()) return NULL;
  if (code->co_flags == plain_function_flags) {
    if (defaults == NULL && code->co_argcount == count) {
      result = eval_code_fast(code, args, count, globals);
      goto done;
    }
    if (count == 0 && defaults != NULL && code->co_argcount == PyTuple_GET_SIZE(defaults)) {
      result = eval_code_fast(code, &PyTuple_GET_ITEM(defaults, 0), PyTuple_GET_SIZE(defaults), globals);
      goto done;
    }
  }
  if (defaults != NULL) {
    default_items = &PyTuple_GET_ITEM(defaults, 0);
    default_count = (int)PyTuple_GET_SIZE(defaults);
  }
  // 2.7's prototype wants a mutable array; it only reads it.
  result = PyEval_EvalCodeEx(code, globals, NULL, const_cast<PyObject **>(args), (int)count, NULL, 0, default_items,
                             default_count, closure);
done:
  leave_recursive_call();
  return check_interrupts_after_call(result);
}

bool takes_argument_array(PyObject *callee) { return PyFunction_Check(callee); }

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

PyTypeObject *builtin_head_type = NULL;

static bool has_method_definition(PyObject *callee) {
  if (PyCFunction_Check(callee)) return true;
  return builtin_head_type != NULL && PyObject_TypeCheck(callee, builtin_head_type);
}

PyObject *call_no_arg(PyObject *callee) {
  if (PyFunction_Check(callee)) return fast_call_function(callee, NULL, 0);
  if (has_method_definition(callee) && (PyCFunction_GET_FLAGS(callee) & METH_NOARGS))
    return call_builtin_direct(callee, NULL);
  return call_object(callee, empty().tuple, NULL);
}

}  // namespace tonesplit
