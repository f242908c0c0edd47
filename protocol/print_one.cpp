// The print statement for one value followed by a newline (on 3.x, print()
// of one value).
#include "protocol/helpers.h"

namespace tonesplit {

int print_one(PyObject *value) {
  PyObject *file = PySys_GetObject((char *)"stdout");
  if (file == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
    goto error;
  }
  // Writing may run code that replaces sys.stdout.
  Py_INCREF(file);
#if TONESPLIT_PY3
  // print() prints nothing when sys.stdout is None; there is no softspace.
  if (file == Py_None) {
    Py_DECREF(file);
    return 0;
  }
#else
  if (PyFile_SoftSpace(file, 0) && PyFile_WriteString(" ", file) < 0) goto error;
#endif
  if (PyFile_WriteObject(value, file, Py_PRINT_RAW) < 0) goto error;
  if (PyFile_WriteString("\n", file) < 0) goto error;
  Py_DECREF(file);
  return 0;
error:
  Py_XDECREF(file);
  return -1;
}

}  // namespace tonesplit
