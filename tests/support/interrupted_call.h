// A callee that fails as a read cut short by Ctrl-C fails: SIGINT raised at
// C level, so that its handler has not run yet when the call returns (the
// interpreter's own raising calls run it before they return, and Python code
// at its next check), and an IOError carrying a traceback entry of the
// callee's own, on a frame whose locals are the ones given: the caller that
// reports the signal instead must let the failure go, and with it the frame
// and what its locals hold. Against the API of 2.7 (and the host) and of 3.x.
#pragma once

#include <signal.h>

#include "Python.h"
#include "frameobject.h"

namespace standin {

// NULL with the IOError set, or with the exception of what could not be
// made; `locals` is borrowed.
inline PyObject *fail_as_interrupted(PyObject *locals) {
  // Not PyErr_SetFromErrno: given EINTR, it runs the handlers itself.
  raise(SIGINT);
  PyCodeObject *code = PyCode_NewEmpty("interrupted_call.c", "interrupted_call", 1);
  PyObject *globals = code != nullptr ? PyDict_New() : nullptr;
  PyFrameObject *frame = globals != nullptr ? PyFrame_New(PyThreadState_Get(), code, globals, locals) : nullptr;
  if (frame != nullptr) {
    PyErr_SetString(PyExc_IOError, "[Errno 4] Interrupted system call");
    PyTraceBack_Here(frame);
  }
  Py_XDECREF(frame);
  Py_XDECREF(globals);
  Py_XDECREF(code);
  return nullptr;
}

}  // namespace standin
