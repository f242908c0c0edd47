// An ordinary extension module: one function and one constant.
#include <Python.h>

static PyObject *twice(PyObject *self, PyObject *arg) { return PyNumber_Add(arg, arg); }

static PyMethodDef methods[] = {
    {"twice", twice, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

extern "C" __attribute__((visibility("default"))) void initcmp_plain(void) {
  PyObject *module = Py_InitModule("cmp_plain", methods);
  if (module != NULL) PyModule_AddIntConstant(module, "ANSWER", 42);
}
