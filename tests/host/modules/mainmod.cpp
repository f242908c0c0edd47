// Prints what its importer's __main__ looks like: sys.argv, one entry a
// line, and the names __main__ holds while the import runs.
#include "Python.h"

PyMODINIT_FUNC initmainmod(void) {
  if (Py_InitModule("mainmod", NULL) == NULL) return;
  PyObject *argv = PySys_GetObject((char *)"argv");
  for (Py_ssize_t i = 0; argv != NULL && PyList_Check(argv) && i < PyList_GET_SIZE(argv); i++) {
    PyObject *item = PyList_GET_ITEM(argv, i);
    PySys_WriteStdout("argv %s\n", PyString_Check(item) ? PyString_AS_STRING(item) : "?");
  }
  PyObject *keys = PyDict_Keys(PyModule_GetDict(PyImport_AddModule("__main__")));
  if (keys == NULL || PyList_Sort(keys) < 0) {
    Py_XDECREF(keys);
    return;
  }
  PyObject *text = PyObject_Repr(keys);
  Py_DECREF(keys);
  if (text == NULL) return;
  PySys_WriteStdout("main %s\n", PyString_AS_STRING(text));
  Py_DECREF(text);
}
