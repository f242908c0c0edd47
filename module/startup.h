// The start-up operations of inittonesplit that have a life of their own.
#ifndef TONESPLIT_MODULE_STARTUP_H
#define TONESPLIT_MODULE_STARTUP_H

#include "Python.h"

#include "state/python_compat.h"

// The module is built with hidden visibility and PyMODINIT_FUNC carries no
// visibility of its own before 3.9: the entry asks for it (the version
// script then keeps it the only exported symbol).
#if defined(__GNUC__)
#define TONESPLIT_ENTRY_VISIBILITY __attribute__((visibility("default")))
#else
#define TONESPLIT_ENTRY_VISIBILITY
#endif

#if TONESPLIT_PY3
extern "C" TONESPLIT_ENTRY_VISIBILITY PyObject *PyInit_tonesplit(void);
#else
PyMODINIT_FUNC TONESPLIT_ENTRY_VISIBILITY inittonesplit(void);
#endif

namespace tonesplit {

// Warns (RuntimeWarning) when the interpreter's version text differs from
// the headers' 2.7 in its first or third character. 0 to go on, -1 when the
// warnings filter turned the warning into an exception.
int check_interpreter_version(void);

// __import__(name, module globals, {}, fromlist or [], level) of the
// builtins module. New reference, or NULL with an exception set.
PyObject *import_module(PyObject *name, PyObject *from_list, int level);

// The level of an absolute import: 2.7's -1 tries a relative import first;
// 3.x refuses it, and its import statement passes 0.
const int absolute_import_level = TONESPLIT_PY3 ? 0 : -1;

}  // namespace tonesplit

#endif  // TONESPLIT_MODULE_STARTUP_H
