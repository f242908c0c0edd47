// An extension module whose initialisation fails after making the module.
#include <Python.h>

#include <stdio.h>

extern "C" __attribute__((visibility("default"))) void initcmp_failing(void) {
  printf("initcmp_failing runs\n");
  PyObject *module = Py_InitModule("cmp_failing", NULL);
  if (module == NULL) return;
  PyModule_AddIntConstant(module, "made", 1);
  PyErr_SetString(PyExc_ValueError, "cmp_failing cannot start");
}
