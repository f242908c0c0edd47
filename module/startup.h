// The module's entry and the start-up operations that have a life of their
// own. What differs between 2.7 and 3.x here is defined by
// module/startup_python2.cpp or module/startup_python3.cpp, as marked.
#ifndef TONESPLIT_MODULE_STARTUP_H
#define TONESPLIT_MODULE_STARTUP_H

#include "Python.h"

#include "state/python_compat.h"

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

// On 3.x a failed import leaves no module behind, and the next import (as
// one after the module has left sys.modules) runs the start-up again: it
// lets go of what the last run held and keeps the names and prepared
// objects, which are made once per process.
const bool start_up_runs_again = TONESPLIT_PY3;

// The level of an absolute import: 2.7's -1 tries a relative import first,
// 3.x refuses -1 and its statement passes 0.
const int absolute_import_level = TONESPLIT_PY3 ? 0 : -1;

// Warns (RuntimeWarning) when the interpreter's version text differs from
// the headers' in its first or third character. 0 to go on, -1 when the
// warnings filter turned the warning into an exception.
int check_interpreter_version(void);

// __import__(name, module globals, locals, fromlist or the default, level)
// of the builtins module. New reference, or NULL with an exception set.
PyObject *import_module(PyObject *name, PyObject *from_list, int level);

// Each generation's own file defines these.

extern const char builtins_module_name[];  // "__builtin__", "builtins"
// A new reference to the module, held by the entry.
PyObject *create_module(PyMethodDef *methods);
// Where a frame's local slots begin, for the frames filled directly (2.7;
// 0 on 3.x, which calls functions through vectorcall instead).
Py_ssize_t frame_slot_offset(void);
// The import statement's arguments: 2.7's __import__ gets a new empty list
// and a new empty dictionary, 3.x's None and the globals again (as a
// statement at module level passes them). New references.
PyObject *default_from_list(void);
PyObject *import_locals(PyObject *globals);

}  // namespace tonesplit

#endif  // TONESPLIT_MODULE_STARTUP_H
