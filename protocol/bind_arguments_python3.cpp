// Argument binding of the module's functions on 3.x, in the order and the
// wording of the interpreter's own binding of a Python function: keywords
// first, in the call's order; then too many positional arguments; then the
// missing ones.
#include "protocol/helpers.h"

namespace tonesplit {

// The parameter a keyword names: its index, -1 for none, -2 when a
// comparison failed. Identity with the interned names first, as the names
// of a call site are interned too.
static Py_ssize_t parameter_of(PyObject *key, PyObject **const *parameter_names) {
  Py_ssize_t i;
  for (i = 0; parameter_names[i] != NULL; i++)
    if (*parameter_names[i] == key) return i;
  for (i = 0; parameter_names[i] != NULL; i++) {
    int equal = PyObject_RichCompareBool(key, *parameter_names[i], Py_EQ);
    if (equal > 0) return i;
    if (equal < 0) return -2;
  }
  return -1;
}

static void raise_too_many_positional(const char *function_name, Py_ssize_t required, Py_ssize_t count,
                                      Py_ssize_t given) {
  if (required < count)
    PyErr_Format(PyExc_TypeError, "%s() takes from %zd to %zd positional arguments but %zd were given", function_name,
                 required, count, given);
  else
    PyErr_Format(PyExc_TypeError, "%s() takes %zd positional argument%s but %zd %s given", function_name, count,
                 count == 1 ? "" : "s", given, given == 1 ? "was" : "were");
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as the interpreter lists them.
static void raise_missing(const char *function_name, PyObject **const *parameter_names, PyObject **slots,
                          Py_ssize_t required) {
  PyObject *missing[8];
  Py_ssize_t n = 0;
  for (Py_ssize_t i = 0; i < required && n < 8; i++)
    if (slots[i] == NULL) missing[n++] = *parameter_names[i];
  PyObject *list = PyUnicode_FromString("");
  for (Py_ssize_t i = 0; i < n && list != NULL; i++) {
    const char *separator = i == 0 ? "" : n == 2 ? " and " : i == n - 1 ? ", and " : ", ";
    PyObject *longer = PyUnicode_FromFormat("%U%s'%U'", list, separator, missing[i]);
    Py_DECREF(list);
    list = longer;
  }
  if (list == NULL) return;
  PyErr_Format(PyExc_TypeError, "%s() missing %zd required positional argument%s: %U", function_name, n,
               n == 1 ? "" : "s", list);
  Py_DECREF(list);
}

int bind_arguments(PyObject *const *args, Py_ssize_t given, PyObject *kwnames, PyObject **const *parameter_names,
                   Py_ssize_t required, PyObject **slots, const char *function_name) {
  Py_ssize_t count = 0;
  while (parameter_names[count] != NULL) count++;
  for (Py_ssize_t i = 0; i < count; i++) slots[i] = i < given ? args[i] : NULL;

  Py_ssize_t keywords = kwnames != NULL ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keywords; k++) {
    PyObject *key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) {
      // From 3.9 the call protocol refuses such a key before any callee runs;
      // 3.8 leaves it to the callee, which names itself.
      if (PY_VERSION_HEX >= 0x03090000)
        PyErr_SetString(PyExc_TypeError, "keywords must be strings");
      else
        PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", function_name);
      return -1;
    }
    Py_ssize_t i = parameter_of(key, parameter_names);
    if (i == -2) return -1;
    if (i == -1) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function_name, key);
      return -1;
    }
    if (slots[i] != NULL) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%S'", function_name, key);
      return -1;
    }
    slots[i] = args[given + k];
  }
  if (given > count) {
    raise_too_many_positional(function_name, required, count, given);
    return -1;
  }
  for (Py_ssize_t i = 0; i < required; i++) {
    if (slots[i] == NULL) {
      raise_missing(function_name, parameter_names, slots, required);
      return -1;
    }
  }
  return 0;
}

}  // namespace tonesplit
