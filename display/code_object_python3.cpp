// The code object of a function on 3.x. The constructor's arguments change
// from release to release: the empty code object of the file, name and line
// is given the rest with code.replace().
#include "display/prepared_objects.h"

namespace tonesplit {

PyCodeObject *create_code_object(int argcount, int nlocals, int flags, PyObject *varnames, PyObject *filename,
                                 PyObject *name, int firstlineno) {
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
  return (PyCodeObject *)result;
}

}  // namespace tonesplit
