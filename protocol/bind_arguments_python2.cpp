// Argument binding of the module's functions on 2.7: the keywords that the
// argument wrapper did not account for, matched by identity with the
// interned parameter names first, then by text (a subclass's key and a
// unicode by their own comparison), with the interpreter's error messages.
#include "protocol/helpers.h"

namespace tonesplit {

// The key's text as the interpreter's messages show it: a byte string as it
// is, a unicode key in the default encoding with replacement characters (so
// the text ends at a NUL, as the message's %s does). A new reference, or
// NULL with the conversion's exception.
static PyObject *keyword_text(PyObject *key) {
  if (PyString_Check(key)) {
    Py_INCREF(key);
    return key;
  }
  return PyUnicode_AsEncodedString(key, NULL, "replace");
}

static void raise_naming_keyword(const char *format, const char *function_name, PyObject *key) {
  PyObject *text = keyword_text(key);
  if (text == NULL) return;
  PyErr_Format(PyExc_TypeError, format, function_name, PyString_AS_STRING(text));
  Py_DECREF(text);
}

static bool byte_strings_equal(PyObject *name, PyObject *key) {
  return PyString_GET_SIZE(name) == PyString_GET_SIZE(key) && _PyString_Eq(name, key);
}

// 1 equal, 0 unequal, -1 when the comparison failed with an exception. As
// 2.7 matches a keyword with a parameter's name: key == name, by the key's
// own comparison (a subclass's may differ from the text's).
static int text_equals(PyObject *name, PyObject *key) { return PyObject_RichCompareBool(key, name, Py_EQ); }

int match_keywords(PyObject *kwargs, PyObject **const *parameter_names, PyObject **slots, Py_ssize_t given,
                   const char *function_name) {
  PyObject **const *open_names = parameter_names + given;
  PyObject **const *name;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // The parameters bound by a keyword so far: two keys that both equal a
  // name (of hashes of their own) bind it twice.
  unsigned long bound = 0;
  unsigned long parameter;
  int equal;

  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    for (name = open_names; *name != NULL && **name != key; name++) {
    }
    if (*name == NULL && PyString_CheckExact(key)) {
      for (name = open_names; *name != NULL && !byte_strings_equal(**name, key); name++) {
      }
      if (*name == NULL) {
        for (name = parameter_names; name != open_names; name++)
          if (**name == key || byte_strings_equal(**name, key)) goto multiple_values;
        goto unexpected_keyword;
      }
    } else if (*name == NULL) {
      if (!PyString_Check(key) && !PyUnicode_Check(key)) goto keyword_not_a_string;
      // The comparison of a subclass's key or of a unicode may run code or
      // fail: 2.7 makes it with every name in order, those already given
      // included.
      for (name = parameter_names; *name != NULL; name++) {
        equal = text_equals(**name, key);
        if (equal < 0) goto error;
        if (equal > 0) break;
      }
      if (*name == NULL) goto unexpected_keyword;
      if (name < open_names) goto multiple_values;
    }
    parameter = 1UL << (name - parameter_names);
    if (bound & parameter) goto multiple_values;
    bound |= parameter;
    slots[name - parameter_names] = value;
  }
  return 0;

multiple_values:
  raise_naming_keyword("%.200s() got multiple values for keyword argument '%.400s'", function_name, key);
  goto error;
unexpected_keyword:
  raise_naming_keyword("%.200s() got an unexpected keyword argument '%.400s'", function_name, key);
  goto error;
keyword_not_a_string:
  PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function_name);
error:
  return -1;
}

}  // namespace tonesplit
