// What differs between the interpreters the module builds for: CPython 2.7
// (and the host), and CPython 3.8 and later. The sources use 2.7's names;
// on 3.x this header maps those whose meaning carries over (text is str, an
// integer is int), and gives the few operations whose form differs one name
// for both. Everything else that differs is a TONESPLIT_PY3 branch where the
// behaviour itself differs (entry, argument binding, printing, messages).
#ifndef TONESPLIT_STATE_PYTHON_COMPAT_H
#define TONESPLIT_STATE_PYTHON_COMPAT_H

#include "Python.h"

#if PY_MAJOR_VERSION >= 3
#define TONESPLIT_PY3 1

// Names and messages are str; the code string of a code object is bytes
// (made_bytes below).
#define PyString_InternFromString PyUnicode_InternFromString
#define PyString_FromStringAndSize PyUnicode_FromStringAndSize
#define PyString_FromString PyUnicode_FromString
#define PyString_FromFormat PyUnicode_FromFormat
#define PyString_AS_STRING PyUnicode_AsUTF8
#define PyString_Check PyUnicode_Check
#define PyInt_FromLong PyLong_FromLong
#define PyInt_FromSsize_t PyLong_FromSsize_t
#define PyInt_CheckExact PyLong_CheckExact
#define PyNumber_Int PyNumber_Long
// 2.7 has old-style classes beside types; 3.x has types only.
#define PyClass_Check(object) 0

// The call protocol without an argument tuple: public from 3.9, under its
// provisional name in 3.8.
#if PY_VERSION_HEX >= 0x03090000
#define tonesplit_vectorcall PyObject_Vectorcall
#define TONESPLIT_TPFLAGS_HAVE_VECTORCALL Py_TPFLAGS_HAVE_VECTORCALL
#else
#define tonesplit_vectorcall _PyObject_Vectorcall
#define TONESPLIT_TPFLAGS_HAVE_VECTORCALL _Py_TPFLAGS_HAVE_VECTORCALL
#endif

#else
#define TONESPLIT_PY3 0
#endif

namespace tonesplit {

// A byte string: the code string and line table of a code object.
inline PyObject *made_bytes(const char *text, Py_ssize_t size) {
#if TONESPLIT_PY3
  return PyBytes_FromStringAndSize(text, size);
#else
  return PyString_FromStringAndSize(text, size);
#endif
}

// A code object that runs nothing and describes a function: its arguments,
// its locals (varnames), its file, name and first line. `empty_tuple` and
// `empty_bytes` fill the fields that stay empty. On 3.x, where the
// constructor's arguments change from release to release, the empty code
// object of the file, name and line is given the rest with code.replace().
inline PyCodeObject *made_code(int argcount, int nlocals, int flags, PyObject *varnames, PyObject *filename,
                               PyObject *name, int firstlineno, PyObject *empty_tuple, PyObject *empty_bytes) {
#if TONESPLIT_PY3
  PyObject *code = NULL, *replace = NULL, *no_args = NULL, *fields = NULL, *result = NULL;
  const char *file_text = PyUnicode_AsUTF8(filename);
  const char *name_text = file_text != NULL ? PyUnicode_AsUTF8(name) : NULL;
  if (name_text == NULL) return NULL;
  code = (PyObject *)PyCode_NewEmpty(file_text, name_text, firstlineno);
  if (code == NULL) goto done;
  replace = PyObject_GetAttrString(code, "replace");
  if (replace == NULL) goto done;
  fields = Py_BuildValue("{s:i,s:i,s:O,s:i}", "co_argcount", argcount, "co_nlocals", nlocals, "co_varnames", varnames,
                         "co_flags", flags);
  if (fields == NULL) goto done;
  no_args = PyTuple_New(0);
  if (no_args == NULL) goto done;
  result = PyObject_Call(replace, no_args, fields);
done:
  Py_XDECREF(code);
  Py_XDECREF(replace);
  Py_XDECREF(no_args);
  Py_XDECREF(fields);
  (void)empty_tuple;
  (void)empty_bytes;
  return (PyCodeObject *)result;
#else
  return PyCode_New(argcount, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple, varnames, empty_tuple,
                    empty_tuple, filename, name, firstlineno, empty_bytes);
#endif
}

// The UTF-8 (2.7: byte) text of a name of the name table.
inline const char *name_text(PyObject *name) { return PyString_AS_STRING(name); }

}  // namespace tonesplit

#endif  // TONESPLIT_STATE_PYTHON_COMPAT_H
