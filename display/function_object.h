// The function-object type of _show_img: a builtin-function head (m_ml,
// m_self, m_module where PyCFunctionObject has them) followed by the
// attributes of an interpreter function, and binding like one.
#ifndef TONESPLIT_DISPLAY_FUNCTION_OBJECT_H
#define TONESPLIT_DISPLAY_FUNCTION_OBJECT_H

#include "Python.h"

#include "state/module_state.h"
#include "state/python_compat.h"

namespace tonesplit {

#if TONESPLIT_PY3
// On 3.x the entry is a vectorcall function, called with the arguments as
// the call site holds them; the object shows, pickles, weakly references and
// binds as a Python function does. Its type is its module's own (a heap
// type of the module's state), and it holds its module, whose state its
// entry makes current.
struct FunctionObject {
  PyObject_HEAD
  vectorcallfunc vectorcall;  // the entry
  PyObject *func_owner;       // the module that made it, held
  ModuleState *func_state;    // the owner's state
  PyObject *func_name;
  PyObject *func_qualname;
  PyObject *func_module;  // its module's name: read through the type, held as a Python function holds it
  PyObject *func_doc;     // NULL reads as None
  PyObject *func_globals;
  PyObject *func_code;
  PyObject *func_defaults;     // NULL reads as None
  PyObject *func_annotations;  // made on first use
  PyObject *func_dict;         // attributes set on the function, or NULL
  PyObject *func_weakreflist;
};

// A new function object of the current module calling `entry`. Borrowed
// arguments; the function takes its own references. NULL with an exception
// set on failure.
PyObject *create_function_object(vectorcallfunc entry, PyObject *name, PyObject *qualname, PyObject *globals,
                                 PyObject *code);

#else
struct FunctionObject {
  PyCFunctionObject func;  // m_ml: name, entry and flags; m_self: NULL; m_module: module name
  PyObject *func_dict;     // attributes set on the function, or NULL
  PyObject *func_name;     // made from m_ml->ml_name on first use
  PyObject *func_qualname;
  PyObject *func_doc;  // NULL reads as None
  PyObject *func_globals;
  PyObject *func_code;
  PyObject *func_defaults;  // NULL reads as None
  PyObject *func_closure;   // NULL reads as None
};

// A new function object calling `ml` (with the flags of a builtin: a
// METH_VARARGS | METH_KEYWORDS entry receives the argument tuple and the
// keyword dictionary or NULL). Borrowed arguments; the function takes its own
// references. NULL with an exception set on failure.
PyObject *create_function_object(PyMethodDef *ml, PyObject *qualname, PyObject *module_name, PyObject *globals,
                                 PyObject *code);
#endif

#if !TONESPLIT_PY3
extern PyTypeObject function_type;
#endif

// The type, ready before any function object is made: on 2.7 PyType_Ready of
// function_type, which also lets the direct calls know the type's builtin
// head; on 3.x a new type for the current module's state. 0, or -1 with the
// exception set and line 1 recorded.
int ready_function_type(void);

// Replaces the defaults (a tuple, or NULL for none); the function takes a
// reference of its own.
void set_function_defaults(PyObject *function, PyObject *defaults);

// What the 2.7 and the 3.x type share (display/function_object.cpp).

// A new reference to `object`, or to None when it is NULL.
PyObject *value_or_none(PyObject *object);

// The attributes that read the same fields on both.
PyObject *function_get_qualname(PyObject *self, void *);
PyObject *function_get_doc(PyObject *self, void *);
PyObject *function_get_globals(PyObject *self, void *);
PyObject *function_get_code(PyObject *self, void *);
PyObject *function_get_defaults(PyObject *self, void *);

}  // namespace tonesplit

#endif  // TONESPLIT_DISPLAY_FUNCTION_OBJECT_H
