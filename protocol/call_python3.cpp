// Calls on 3.x through the interpreter's own call protocol: vectorcall where
// the callee offers it, with the interpreter's recursion guard and its
// wording for a callee that returns NULL without an exception. Those with an
// argument array are inline in protocol/helpers.h.
#include "protocol/helpers.h"
#include "protocol/interrupts.h"

namespace tonesplit {

PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs) {
  return check_interrupts_after_call(PyObject_Call(callee, args, kwargs));
}

}  // namespace tonesplit
