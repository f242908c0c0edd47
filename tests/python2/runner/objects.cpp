/*
 * Wraps the interpreter's C API for setting scenes and reading objects back as text. Set-up steps
 * go through check or checked, which end the process on failure, so callers use the results
 * without testing them again. The text readers do the opposite: they swallow the error and return
 * a placeholder or an empty string, so a report can go on past an object that cannot be printed.
 */
#include "runner/objects.h"

#include <stdio.h>
#include <stdlib.h>

#include "standins/image.h"

namespace runner {

// Ends the scenario when a step of its set-up fails.
void check(bool ok, const char *what) {
  if (ok) return;
  fprintf(stderr, "runner: %s failed\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  exit(3);
}

PyObject *checked(PyObject *object, const char *what) {
  check(object != nullptr, what);
  return object;
}

// Clearing the error after a failed conversion keeps it from being mistaken later for the
// scenario's own outcome. The text is copied with its length, so embedded NUL bytes survive.
static std::string text_of(PyObject *object, PyObject *(*convert)(PyObject *)) {
  PyObject *text = convert(object);
  if (text == nullptr || !PyString_Check(text)) {
    Py_XDECREF(text);
    PyErr_Clear();
    return "<unprintable>";
  }
  std::string result(PyString_AS_STRING(text), PyString_GET_SIZE(text));
  Py_DECREF(text);
  return result;
}

std::string repr(PyObject *object) { return text_of(object, PyObject_Repr); }
std::string str(PyObject *object) { return text_of(object, PyObject_Str); }

// Attribute `name` as text (str), or empty when it has none.
std::string attribute_text(PyObject *object, const char *name) {
  PyObject *value = PyObject_GetAttrString(object, name);
  if (value == nullptr) {
    PyErr_Clear();
    return "";
  }
  std::string text = str(value);
  Py_DECREF(value);
  return text;
}

PyObject *builtins_dict() { return PyModule_GetDict(PyImport_AddModule("__builtin__")); }

PyObject *sys_module() { return PyImport_AddModule("sys"); }

PyObject *import_directly(const char *name) {
  return PyImport_ImportModuleLevel(const_cast<char *>(name), nullptr, nullptr, nullptr, 0);
}

PyObject *imported(const char *name) { return PyDict_GetItemString(PyImport_GetModuleDict(), name); }

// Sets attribute `name` of `object`, taking over `value`.
void set(PyObject *object, const char *name, PyObject *value) {
  // A null value means that creating it failed, so a call can be passed straight in as the
  // argument.
  check(value != nullptr, name);
  check(PyObject_SetAttrString(object, name, value) == 0, name);
  // The attribute holds its own reference by now. A caller with a borrowed value must take a
  // reference first.
  Py_DECREF(value);
}

void remove(PyObject *object, const char *name) { check(PyObject_SetAttrString(object, name, nullptr) == 0, name); }

PyObject *shape(std::vector<long> sizes) {
  PyObject *tuple = checked(PyTuple_New(sizes.size()), "a shape");
  // PyTuple_SET_ITEM takes over the new int, so nothing is released here.
  for (size_t i = 0; i < sizes.size(); i++) PyTuple_SET_ITEM(tuple, i, checked(PyInt_FromLong(sizes[i]), "a size"));
  return tuple;
}

// A labelled image (its repr is the label) with the shape given, taken over.
PyObject *image(const char *label, PyObject *shape) {
  check(shape != nullptr, "a shape");
  PyObject *made = checked(standin::make_image(label, shape), "an image");
  Py_DECREF(shape);
  return made;
}

PyObject *text(const char *utf8) { return checked(PyString_FromString(utf8), "a string"); }

PyObject *big_long(const char *digits) {
  char *end = nullptr;
  return checked(PyLong_FromString(const_cast<char *>(digits), &end, 10), "a long");
}

}  // namespace runner
