// Calls of plain interpreter functions without an argument tuple on 2.7: a
// frame filled directly for the common flags, PyEval_EvalCodeEx otherwise.
// (3.x calls them through vectorcall: protocol/vectorcall_python3.cpp.)
#include "protocol/helpers.h"
#include "protocol/interrupts.h"

#include "frameobject.h"

#include "state/module_state.h"

namespace tonesplit {

// No closure, no *args or **kwargs: the arguments are exactly the first
// local slots.
static const int plain_function_flags = CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE;

PyObject *eval_code_fast(PyCodeObject *code, PyObject **args, Py_ssize_t count, PyObject *globals) {
  PyThreadState *tstate = PyThreadState_GET();
  PyFrameObject *frame = PyFrame_New(tstate, code, globals, NULL);
  if (frame == NULL) return NULL;
  PyObject **slots = (PyObject **)((char *)frame + module_state.frame_slot_offset);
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

PyObject *fast_call_function(PyObject *function, PyObject **args, Py_ssize_t count) {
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
  result = PyEval_EvalCodeEx(code, globals, NULL, args, (int)count, NULL, 0, default_items, default_count, closure);
done:
  leave_recursive_call();
  return check_interrupts_after_call(result);
}

}  // namespace tonesplit
