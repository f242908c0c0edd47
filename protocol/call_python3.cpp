// Calls on 3.x through the interpreter's own call protocol: vectorcall where
// the callee offers it, with the interpreter's recursion guard and its
// wording for a callee that returns NULL without an exception.
#include "protocol/helpers.h"
#include "protocol/interrupts.h"

namespace tonesplit {

bool takes_argument_array(PyObject *) { return true; }

PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs) {
  return check_interrupts_after_call(PyObject_Call(callee, args, kwargs));
}

PyObject *fast_call_function(PyObject *function, PyObject **args, Py_ssize_t count) {
  return check_interrupts_after_call(tonesplit_vectorcall(function, args, (size_t)count, NULL));
}

PyObject *call_one_arg(PyObject *callee, PyObject *arg) {
  return check_interrupts_after_call(tonesplit_vectorcall(callee, &arg, 1, NULL));
}

PyObject *call_no_arg(PyObject *callee) {
  return check_interrupts_after_call(tonesplit_vectorcall(callee, NULL, 0, NULL));
}

}  // namespace tonesplit
