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
  switch (prepare_print(file)) {
    case -1:
      goto error;
    case 1:
      Py_DECREF(file);
      return 0;
  }
  if (PyFile_WriteObject(value, file, Py_PRINT_RAW) < 0) goto error;
  if (PyFile_WriteString("\n", file) < 0) goto error;
  Py_DECREF(file);
  return 0;
error:
  Py_XDECREF(file);
  return -1;
}

}  // namespace tonesplit
