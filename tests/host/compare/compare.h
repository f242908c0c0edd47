// What every comparison program shares. A program is built twice, against
// the host and against a real CPython 2.7, from the same source; it uses only
// the interpreter's standard API, so the two transcripts must be identical.
//
// A transcript is a sequence of cases: a "--- NAME" line, then what the case
// shows. stderr goes into the same stream, unbuffered, so that a traceback or
// a warning lands inside the case that printed it.
#pragma once

#include <Python.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace compare {

// A case returns a new reference to show, or NULL with an exception set.
struct Case {
  const char *name;
  PyObject *(*run)();
};

// One stream for both outputs, in the order they were written.
inline void merge_output() {
  fflush(stdout);
  fflush(stderr);
  dup2(1, 2);
  setvbuf(stdout, NULL, _IONBF, 0);
  setvbuf(stderr, NULL, _IONBF, 0);
}

inline void start(const char *program) {
  merge_output();
  Py_SetProgramName(const_cast<char *>(program));
  Py_Initialize();
}

inline void begin(const char *name) { printf("--- %s\n", name); }

inline void write_text(PyObject *text) {
  if (text != NULL && PyString_Check(text)) {
    fwrite(PyString_AS_STRING(text), 1, (size_t)PyString_GET_SIZE(text), stdout);
  } else {
    fputs("<not a str>", stdout);
  }
}

// "!! TYPE: str(value)" for the pending exception, which it clears; the
// class is named with its module unless that is `exceptions`.
inline void print_exception() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == NULL) {
    puts("!! NULL without an exception");
    return;
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  fputs("!! ", stdout);
  PyObject *module = PyObject_GetAttrString(type, "__module__");
  PyObject *name = PyObject_GetAttrString(type, "__name__");
  PyErr_Clear();
  if (module != NULL && PyString_Check(module) && strcmp(PyString_AS_STRING(module), "exceptions") != 0) {
    write_text(module);
    fputs(".", stdout);
  }
  write_text(name);
  PyObject *text = value != NULL ? PyObject_Str(value) : NULL;
  if (text == NULL) {
    PyErr_Clear();
    fputs(": <str() failed>", stdout);
  } else if (PyString_GET_SIZE(text) > 0) {
    fputs(": ", stdout);
    write_text(text);
  }
  fputs("\n", stdout);
  Py_XDECREF(text);
  Py_XDECREF(module);
  Py_XDECREF(name);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

// Prints "LABEL: TEXT" for PyObject_Repr or PyObject_Str of `object`.
inline void print_conversion(const char *label, PyObject *object, PyObject *(*convert)(PyObject *)) {
  PyObject *text = convert(object);
  printf("%s: ", label);
  if (text == NULL) {
    fputs("\n", stdout);
    print_exception();
    return;
  }
  write_text(text);
  fputs("\n", stdout);
  Py_DECREF(text);
}

// Shows a case's result: its repr and its str, or the exception. Takes the
// reference.
inline void show(PyObject *result) {
  if (result == NULL) {
    print_exception();
    return;
  }
  if (PyErr_Occurred()) {
    puts("!! a result with an exception still set:");
    print_exception();
  }
  print_conversion("repr", result, PyObject_Repr);
  print_conversion("str", result, PyObject_Str);
  Py_DECREF(result);
}

template <size_t N>
void run_all(const Case (&cases)[N]) {
  for (const Case &c : cases) {
    begin(c.name);
    show(c.run());
  }
}

// Small makers that keep the case tables short.
inline PyObject *integer(long value) { return PyInt_FromLong(value); }
inline PyObject *text(const char *value) { return PyString_FromString(value); }

// self.NAME(*Py_BuildValue(format, ...)); takes the reference to `self`.
inline PyObject *call_method(PyObject *self, const char *name, const char *format, ...) {
  va_list values;
  va_start(values, format);
  PyObject *args = self != NULL ? Py_VaBuildValue(format, values) : NULL;
  va_end(values);
  PyObject *method = args != NULL ? PyObject_GetAttrString(self, name) : NULL;
  PyObject *result = method != NULL ? PyObject_Call(method, args, NULL) : NULL;
  Py_XDECREF(method);
  Py_XDECREF(args);
  Py_XDECREF(self);
  return result;
}

// A result from a C value: the int, or NULL when the call reported an error
// by returning `failure` with an exception set.
inline PyObject *int_result(long value, long failure = -1) {
  if (value == failure && PyErr_Occurred()) return NULL;
  return PyInt_FromLong(value);
}

}  // namespace compare
