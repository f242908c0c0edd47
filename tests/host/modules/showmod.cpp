// Prints what the launcher set up: sys.argv and sys.path, one entry a line,
// and whether __main__ holds __builtins__ and __name__.
#include "Python.h"

static void print_list(const char *label, PyObject *list) {
  if (list == NULL || !PyList_Check(list)) {
    PySys_WriteStdout("%s missing\n", label);
    return;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); i++) {
    PyObject *item = PyList_GET_ITEM(list, i);
    PySys_WriteStdout("%s %s\n", label, PyString_Check(item) ? PyString_AS_STRING(item) : "?");
  }
}

PyMODINIT_FUNC initshowmod(void) {
  if (Py_InitModule("showmod", NULL) == NULL) return;
  print_list("argv", PySys_GetObject((char *)"argv"));
  print_list("path", PySys_GetObject((char *)"path"));
  PyObject *main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  PyObject *name = PyDict_GetItemString(main_dict, "__name__");
  PySys_WriteStdout(
      "main %s %s\n", name != NULL && PyString_Check(name) ? PyString_AS_STRING(name) : "?",
      PyDict_GetItemString(main_dict, "__builtins__") == PyImport_AddModule("__builtin__") ? "builtins" : "none");
}
