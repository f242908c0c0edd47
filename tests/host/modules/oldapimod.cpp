// A module that declares an older C API version, so that its init issues
// the interpreter's RuntimeWarning (an error under -W error).
#include "Python.h"

PyMODINIT_FUNC initoldapimod(void) {
  PyObject *m = Py_InitModule4("oldapimod", NULL, NULL, NULL, 1012);
  if (m == NULL) return;
  PyModule_AddIntConstant(m, "loaded", 1);
}
