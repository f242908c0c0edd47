// Signal checks after calls and statements (protocol/interrupts.h).
#include "protocol/interrupts.h"

namespace tonesplit {

int check_interrupts(void) { return PyErr_CheckSignals(); }

// A result here is one whose signal check raised: it is dropped.
PyObject *end_interrupted_or_failed_call(PyObject *result) {
  if (result != NULL) {
    Py_DECREF(result);
    return NULL;
  }
  // The handlers run with no exception pending, as the interpreter runs
  // them; the call's own exception comes back when none raises.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (PyErr_CheckSignals() < 0) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  } else {
    PyErr_Restore(type, value, traceback);
  }
  return NULL;
}

}  // namespace tonesplit
