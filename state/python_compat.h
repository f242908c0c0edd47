// What differs between the interpreters the module builds for: CPython 2.7
// (and the host), and CPython 3.8 and later. The sources use 2.7's names;
// on 3.x this header maps those whose meaning carries over (text is str, an
// integer is int), and it gives each operation whose form differs one name
// for both (here and in state/python_compat.cpp). What differs wholesale is
// in files of their own, *_python2.cpp and *_python3.cpp, of which the build
// takes those of the interpreter it builds for: the function-object type and
// the argument wrapper of _show_img, the direct calls and the keyword
// binding.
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

// The module's entry: inittonesplit on 2.7, PyInit_tonesplit (which returns
// the module) on 3.x. The module is built with hidden visibility and
// PyMODINIT_FUNC carries no visibility of its own before 3.9: the entry asks
// for it (the version script then keeps it the only exported symbol).
#if defined(__GNUC__)
#define TONESPLIT_ENTRY_VISIBILITY __attribute__((visibility("default")))
#else
#define TONESPLIT_ENTRY_VISIBILITY
#endif
#if TONESPLIT_PY3
#define TONESPLIT_ENTRY PyInit_tonesplit
#define TONESPLIT_ENTRY_SUCCEEDS(module) \
  do {                                   \
    Py_INCREF(module);                   \
    return module;                       \
  } while (0)
#define TONESPLIT_ENTRY_FAILS return NULL
extern "C" TONESPLIT_ENTRY_VISIBILITY PyObject *PyInit_tonesplit(void);
#else
#define TONESPLIT_ENTRY inittonesplit
#define TONESPLIT_ENTRY_SUCCEEDS(module) return
#define TONESPLIT_ENTRY_FAILS return
PyMODINIT_FUNC TONESPLIT_ENTRY_VISIBILITY inittonesplit(void);
#endif

namespace tonesplit {

// Start-up. On 3.x a failed import leaves no module behind, and the next
// import (as one after the module has left sys.modules) runs the start-up
// again: it lets go of what the last run held and keeps the names and
// prepared objects, which are made once per process.
const bool start_up_runs_again = TONESPLIT_PY3;
extern const char builtins_module_name[];  // "__builtin__", "builtins"
// Start-up step 5: a new reference to the module, held by the entry.
PyObject *create_module(PyMethodDef *methods);
// Where a frame's local slots begin, for the frames filled directly (2.7).
Py_ssize_t frame_slot_offset(void);

// The import statement's arguments: 2.7's __import__ gets a new empty list
// and a new empty dictionary, 3.x's None and the globals again (as a
// statement at module level passes them); and the level of an absolute
// import: 2.7's -1 tries a relative import first, 3.x refuses -1 and its
// statement passes 0. New references.
PyObject *default_from_list(void);
PyObject *import_locals(PyObject *globals);
const int absolute_import_level = TONESPLIT_PY3 ? 0 : -1;

// A global in `globals`, borrowed: NULL when it is not there, with an
// exception when the lookup failed (3.x lets a failing key comparison
// through, as its global lookup does; 2.7's PyDict_GetItem swallows it).
// Inline: every name a statement reads comes through here.
inline PyObject *find_global(PyObject *globals, PyObject *name) {
#if TONESPLIT_PY3
  return PyDict_GetItemWithError(globals, name);
#else
  return PyDict_GetItem(globals, name);
#endif
}
// NameError "name '%.200s' is not defined", carrying the name from 3.10 (as
// the interpreter's own does: the traceback's "Did you mean" reads it).
void raise_name_error(PyObject *name);
// getattr(object, name), new reference: on 2.7 through the type's slot; on
// 3.x through the interpreter's lookup, which fills in an AttributeError's
// name and object. Inline: on 3.x the entry of a plain module's dictionary
// is found here, and find_attr_generic does the rest.
PyObject *find_attr_generic(PyObject *object, PyObject *name);
inline PyObject *find_attr(PyObject *object, PyObject *name) {
#if TONESPLIT_PY3
  // An attribute of a plain module (cv2.imshow) is the entry of its
  // dictionary: the module type defines none of the names of the name table
  // that the statements look up on modules (no dunder names). A miss goes
  // through the interpreter's lookup, which fills in an AttributeError's
  // name and object (from 3.10) and calls a module's __getattr__.
  if (PyModule_CheckExact(object)) {
    PyObject *value = PyDict_GetItemWithError(PyModule_GetDict(object), name);
    if (value != NULL) {
      Py_INCREF(value);
      return value;
    }
    if (PyErr_Occurred()) return NULL;
  }
#endif
  return find_attr_generic(object, name);
}

// Whether `object` is an exact integer equal to `value`: 1 or 0; -2 when it
// is no exact integer (int or long on 2.7, int on 3.x), -1 with an error.
int exact_integer_equals(PyObject *object, long value);

// Before print writes a value to `file`: 0 to write it; 1 to write nothing
// (3.x, sys.stdout None); -1 with an error (2.7, the blank of a set
// softspace failed to write).
int prepare_print(PyObject *file);

// The unpacking errors in the running interpreter's wording: too few values
// ("need more than 1 value to unpack" on 2.7, "not enough values to unpack
// (expected 2, got 1)" on 3.x); and 3.x's wording for an object that cannot
// be iterated at all, applied to the pending error of PyObject_GetIter.
void raise_need_more_values(Py_ssize_t got);
void explain_not_iterable(PyObject *object);

// The code object of a traceback entry, and the line of its frame (on 3.x
// the code object's line table gives it; its frame is opaque).
PyCodeObject *made_traceback_code(const char *traceback_name, int line, const char *file_name, PyObject *empty_tuple,
                                  PyObject *empty_bytes);
void set_frame_line(struct _frame *frame, int line);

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

// x[start:stop]: 2.7 has a sequence-slice slot, 3.x none (a slice is a
// subscript there). An object that neither slices nor subscripts is refused
// by the module on 2.7 ("unsliceable") and by the interpreter's subscript on
// 3.x ("is not subscriptable"), which also finds a class's __class_getitem__.
typedef PyObject *(*sequence_slice_function)(PyObject *, Py_ssize_t, Py_ssize_t);
inline sequence_slice_function sequence_slice_of(PyTypeObject *type) {
#if TONESPLIT_PY3
  (void)type;
  return NULL;
#else
  return type->tp_as_sequence != NULL ? type->tp_as_sequence->sq_slice : NULL;
#endif
}
const bool interpreter_refuses_slices = TONESPLIT_PY3;

// 3.x has one integer type, and int() of a float is always that type; 2.7's
// int() of a float gives an int or a long by size.
const bool ints_are_one_type = TONESPLIT_PY3;

// Whether fast_call_function takes the callee: on 2.7 exactly the
// interpreter's functions, on 3.x (vectorcall) any callable.
inline bool takes_argument_array(PyObject *callee) {
#if TONESPLIT_PY3
  (void)callee;
  return true;
#else
  return PyFunction_Check(callee);
#endif
}

// The UTF-8 (2.7: byte) text of a name of the name table.
inline const char *name_text(PyObject *name) { return PyString_AS_STRING(name); }

}  // namespace tonesplit

#endif  // TONESPLIT_STATE_PYTHON_COMPAT_H
