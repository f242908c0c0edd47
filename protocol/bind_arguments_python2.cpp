// Argument binding of the module's functions on 2.7: the keywords that the
// argument wrapper did not account for, matched with the parameter names as
// the interpreter matches them, with its error messages. Only the keywords
// that the wrapper's lookups leave come here: those of failing calls, and
// keys that are not a str or a unicode themselves.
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

int match_keywords(PyObject *kwargs, PyObject **const *parameter_names, PyObject **slots, Py_ssize_t given,
                   const char *function_name) {
  PyObject **const *name;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // The parameters bound by a keyword so far: two keys that both equal a
  // name (of hashes of their own) bind it twice.
  unsigned long bound = 0;
  unsigned long parameter;
  int equal;

  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    if (!PyString_Check(key) && !PyUnicode_Check(key)) goto keyword_not_a_string;
    // As 2.7 matches a keyword: key == name, by the key's own comparison (a
    // subclass's or a unicode's may run code, differ from the text's or
    // fail), with every name in order, those already given included.
    for (name = parameter_names; *name != NULL; name++) {
      equal = PyObject_RichCompareBool(key, **name, Py_EQ);
      if (equal < 0) goto error;
      if (equal > 0) break;
    }
    if (*name == NULL) goto unexpected_keyword;
    if (name < parameter_names + given) goto multiple_values;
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
