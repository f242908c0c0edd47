// An init that calls sys.exit(3).
#include "Python.h"

// Registers the module, then calls sys.exit(3), leaving the exception it raises pending when the
// init returns.
PyMODINIT_FUNC initexitmod(void) {
  if (Py_InitModule("exitmod", NULL) == NULL) return;
  PyObject *sys_exit = PyObject_GetAttrString(PyImport_AddModule("sys"), "exit");
  if (sys_exit == NULL) return;
  PyObject *result = PyObject_CallFunction(sys_exit, (char *)"i", 3);
  Py_DECREF(sys_exit);
  Py_XDECREF(result);
}
