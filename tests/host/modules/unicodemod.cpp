// Uses the unicode calls, which a UCS-4 interpreter's headers rename
// PyUnicodeUCS4_*: built against those headers, it must load into the host.
#include "Python.h"

static void show(const char *label, PyObject *object) {
  if (object == NULL) {
    PyErr_Print();
    return;
  }
  PyObject *text = PyObject_Repr(object);
  if (text != NULL) PySys_WriteStdout("%s %s\n", label, PyString_AsString(text));
  Py_XDECREF(text);
  Py_DECREF(object);
}

PyMODINIT_FUNC initunicodemod(void) {
  if (Py_InitModule("unicodemod", NULL) == NULL) return;
  PyObject *cafe = PyUnicode_DecodeUTF8("caf\xc3\xa9", 5, NULL);
  if (cafe == NULL) return;
  show("decoded", PyUnicode_FromObject(cafe));
  show("encoded", PyUnicode_AsUTF8String(cafe));
  show("ascii", PyUnicode_AsASCIIString(cafe));
  show("formatted", PyUnicode_FromFormat("<%U|%d>", cafe, PyUnicode_GetSize(cafe)));
  PyObject *tail = PyUnicode_FromString("!");
  if (tail != NULL) {
    show("joined", PyUnicode_Concat(cafe, tail));
    PySys_WriteStdout("compared %d %d\n", PyUnicode_Compare(cafe, tail), PyUnicode_Contains(cafe, tail));
    Py_DECREF(tail);
  }
  Py_DECREF(cafe);
}
