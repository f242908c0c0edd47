// Argument binding of the module's functions on 2.7: the keywords that the
// argument wrapper did not account for, matched by identity with the
// interned parameter names first, then by text, with the interpreter's error
// messages.
#include "protocol/helpers.h"

#include <string.h>

namespace tonesplit {

// Long enough for the 200 characters that the messages show, and the widest
// escape after them.
static const size_t keyword_text_size = 200 + 11;

// Writes the characters of a unicode key as ASCII, with the escapes of a
// unicode literal, as far as they fit.
static const char *render_unicode_keyword(PyObject *key, char *buffer) {
  static const char hex_digits[] = "0123456789abcdef";
  const Py_UNICODE *chars = PyUnicode_AS_UNICODE(key);
  Py_ssize_t length = PyUnicode_GET_SIZE(key);
  size_t used = 0;
  for (Py_ssize_t i = 0; i < length; i++) {
    unsigned long c = (unsigned long)chars[i];
    char escape[11];
    size_t n = 0;
    if (c == '\\') {
      escape[n++] = '\\';
      escape[n++] = '\\';
    } else if (c >= 0x20 && c < 0x7f) {
      escape[n++] = (char)c;
    } else {
      int digits = c < 0x100 ? 2 : c < 0x10000 ? 4 : 8;
      escape[n++] = '\\';
      escape[n++] = digits == 2 ? 'x' : digits == 4 ? 'u' : 'U';
      for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) escape[n++] = hex_digits[(c >> shift) & 0xf];
    }
    if (used + n >= keyword_text_size) break;
    for (size_t j = 0; j < n; j++) buffer[used++] = escape[j];
  }
  buffer[used] = '\0';
  return buffer;
}

// The key's text for a message: what PyString_AsString gives, or, for a
// unicode key that the default encoding cannot represent whole (the
// conversion fails, or the text would end at a NUL), an escaped rendering
// that cannot fail. Leaves no exception of its own behind.
static const char *keyword_text(PyObject *key, char *buffer) {
  const char *text = PyString_AsString(key);
  if (!PyUnicode_Check(key)) return text;  // a byte string: its own buffer
  if (text == NULL)
    PyErr_Clear();
  else if ((Py_ssize_t)strlen(text) == PyUnicode_GET_SIZE(key))
    return text;
  return render_unicode_keyword(key, buffer);
}

static bool byte_strings_equal(PyObject *name, PyObject *key) {
  return PyString_GET_SIZE(name) == PyString_GET_SIZE(key) && _PyString_Eq(name, key);
}

// 1 equal, 0 unequal, -1 when the comparison failed with an exception.
static int unicode_equals(PyObject *name, PyObject *key) {
  if (name == key) return 1;
  int order = PyUnicode_Compare(name, key);
  if (order < 0 && PyErr_Occurred()) return -1;
  return order == 0;
}

int match_keywords(PyObject *kwargs, PyObject **const *parameter_names, PyObject **slots, Py_ssize_t given,
                   const char *function_name) {
  PyObject **const *open_names = parameter_names + given;
  PyObject **const *name;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  char text_buffer[keyword_text_size];
  int equal;

  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    for (name = open_names; *name != NULL && **name != key; name++) {
    }
    if (*name != NULL) {
      slots[name - parameter_names] = value;
      continue;
    }

    if (PyString_Check(key)) {
      for (name = open_names; *name != NULL && !byte_strings_equal(**name, key); name++) {
      }
      if (*name != NULL) {
        slots[name - parameter_names] = value;
        continue;
      }
      for (name = parameter_names; name != open_names; name++)
        if (**name == key || byte_strings_equal(**name, key)) goto multiple_values;
      goto unexpected_keyword;
    }

    if (!PyUnicode_Check(key)) goto keyword_not_a_string;
    equal = 0;
    for (name = open_names; *name != NULL; name++) {
      equal = unicode_equals(**name, key);
      if (equal != 0) break;
    }
    if (equal < 0) goto error;
    if (equal > 0) {
      slots[name - parameter_names] = value;
      continue;
    }
    for (name = parameter_names; name != open_names; name++) {
      equal = unicode_equals(**name, key);
      if (equal < 0) goto error;
      if (equal > 0) goto multiple_values;
    }
    goto unexpected_keyword;
  }
  return 0;

multiple_values:
  PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%s'", function_name,
               keyword_text(key, text_buffer));
  goto error;
unexpected_keyword:
  PyErr_Format(PyExc_TypeError, "%.200s() got an unexpected keyword argument '%.200s'", function_name,
               keyword_text(key, text_buffer));
  goto error;
keyword_not_a_string:
  PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function_name);
error:
  return -1;
}

}  // namespace tonesplit
