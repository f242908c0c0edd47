// The start-up operations of inittonesplit that have a life of their own.
#ifndef TONESPLIT_MODULE_STARTUP_H
#define TONESPLIT_MODULE_STARTUP_H

#include "Python.h"

#include "state/python_compat.h"

// The entry (inittonesplit, or PyInit_tonesplit on 3.x) is declared in
// state/python_compat.h.

namespace tonesplit {

// Warns (RuntimeWarning) when the interpreter's version text differs from
// the headers' 2.7 in its first or third character. 0 to go on, -1 when the
// warnings filter turned the warning into an exception.
int check_interpreter_version(void);

// __import__(name, module globals, {}, fromlist or [], level) of the
// builtins module. New reference, or NULL with an exception set.
PyObject *import_module(PyObject *name, PyObject *from_list, int level);

}  // namespace tonesplit

#endif  // TONESPLIT_MODULE_STARTUP_H
