// A module whose init fails after adding a traceback entry, as a module
// that reads like a script does; init_calls counts its inits.
#include "Python.h"
#include "frameobject.h"

static long init_calls = 0;

PyMODINIT_FUNC initfailmod(void) {
  PyObject *m = Py_InitModule("failmod", NULL);
  if (m == NULL) return;
  init_calls++;
  if (PyModule_AddIntConstant(m, "init_calls", init_calls) < 0) return;

  PyErr_SetString(PyExc_ValueError, "boom");
  PyCodeObject *code = PyCode_NewEmpty("failmod.py", "init failmod", 3);
  if (code == NULL) return;
  PyFrameObject *frame = PyFrame_New(PyThreadState_Get(), code, PyModule_GetDict(m), NULL);
  Py_DECREF(code);
  if (frame == NULL) return;
  frame->f_lineno = 3;
  PyTraceBack_Here(frame);
  Py_DECREF(frame);
}
