// A module in the everyday style: functions of the four calling conventions,
// constants and a documentation string.
#include "Python.h"

// The method table ties four small functions to their calling conventions, and the init registers
// them, adds two constants and prints a line once all of that has succeeded. The functions mostly
// hand their arguments back, so a caller can see what arrived.
static PyObject *callmod_noargs(PyObject *self, PyObject *unused) { return PyString_FromString("noargs"); }

static PyObject *callmod_one(PyObject *self, PyObject *arg) {
  // The argument is borrowed, while the caller expects a new reference back.
  Py_INCREF(arg);
  return arg;
}

static PyObject *callmod_varargs(PyObject *self, PyObject *args) {
  Py_INCREF(args);
  return args;
}

static PyObject *callmod_keywords(PyObject *self, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"a", (char *)"b", NULL};
  PyObject *a;
  // The format makes b optional, and parsing leaves it untouched when absent.
  PyObject *b = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:keywords", kwlist, &a, &b)) return NULL;
  return Py_BuildValue("(OO)", a, b);
}

static PyMethodDef callmod_methods[] = {
    {"noargs", callmod_noargs, METH_NOARGS, "Returns 'noargs'."},
    {"one", callmod_one, METH_O, NULL},
    {"varargs", callmod_varargs, METH_VARARGS, NULL},
    {"keywords", (PyCFunction)(void (*)(void))callmod_keywords, METH_VARARGS | METH_KEYWORDS, NULL},
    {NULL, NULL, 0, NULL},
};

PyMODINIT_FUNC initcallmod(void) {
  PyObject *m = Py_InitModule3("callmod", callmod_methods, "A module for the import tests.");
  if (m == NULL) return;
  if (PyModule_AddIntConstant(m, "ANSWER", 42) < 0) return;
  if (PyModule_AddStringConstant(m, "NAME", "callmod") < 0) return;
  PySys_WriteStdout("callmod loaded\n");
}
