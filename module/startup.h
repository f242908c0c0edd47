// The module's entry and the start-up operations that have a life of their
// own. What differs between 2.7 and 3.x here is defined by
// module/startup_python2.cpp or module/startup_python3.cpp, as marked.
#ifndef TONESPLIT_MODULE_STARTUP_H
#define TONESPLIT_MODULE_STARTUP_H

#include "Python.h"

#include "state/python_compat.h"

// The module's entry: inittonesplit on 2.7, PyInit_tonesplit on 3.x. The
// module is built with hidden visibility and
// PyMODINIT_FUNC carries no visibility of its own before 3.9: the entry asks
// for it (the version script then keeps it the only exported symbol).
#if defined(__GNUC__)
#define TONESPLIT_ENTRY_VISIBILITY __attribute__((visibility("default")))
#else
#define TONESPLIT_ENTRY_VISIBILITY
#endif
// On 2.7 the entry runs the start-up into a module it makes (single-phase
// initialisation, 2.7's only kind); on 3.x it gives the import system the
// module's definition, and the import system makes a new module for each
// import, with a state of its own, and runs the start-up into it
// (multi-phase initialisation). module/startup_python2.cpp and
// module/startup_python3.cpp define them.
#if TONESPLIT_PY3
extern "C" TONESPLIT_ENTRY_VISIBILITY PyObject *PyInit_tonesplit(void);
#else
PyMODINIT_FUNC TONESPLIT_ENTRY_VISIBILITY inittonesplit(void);
#endif

namespace tonesplit {

// The level of an absolute import: 2.7's -1 tries a relative import first,
// 3.x refuses -1 and its statement passes 0.
const int absolute_import_level = TONESPLIT_PY3 ? 0 : -1;

// Warns (RuntimeWarning) when the interpreter's version text differs from
// the headers' in its first or third character. 0 to go on, -1 when the
// warnings filter turned the warning into an exception.
int check_interpreter_version(void);

// The start-up sequence, into the current module state: the statements of
// the script run in `module` (3.x: the module the import system made, which
// carries the state), or on 2.7 (`module` NULL) in the one the sequence
// makes. 0, or -1 with the exception set and the traceback entry added.
int run_start_up(PyObject *module);

// __import__(name, module globals, locals, fromlist or the default, level)
// of the builtins module. New reference, or NULL with an exception set.
PyObject *import_module(PyObject *name, PyObject *from_list, int level);

// Each generation's own file defines these.

extern const char builtins_module_name[];  // "__builtin__", "builtins"
// The module the statements run in, from run_start_up's argument: on 2.7 a
// new one, a reference held by the state until the start-up fails; on 3.x
// the one given, which carries the state and is not held by it. NULL with
// an exception set on failure.
PyObject *start_up_module(PyObject *given);
const bool state_holds_module = !TONESPLIT_PY3;
// Where a frame's local slots begin, for the frames filled directly (2.7;
// 0 on 3.x, which calls functions through vectorcall instead).
Py_ssize_t frame_slot_offset(void);
// The import statement's arguments: 2.7's __import__ gets a new empty list
// and a new empty dictionary, 3.x's None and the globals again (as a
// statement at module level passes them). New references.
PyObject *default_from_list(void);
PyObject *import_locals(PyObject *globals);
// The builtins' __import__, found as the import statement finds it, in the
// builtins' dictionary: a new reference, or NULL with ImportError "__import__
// not found" (on 3.x, or with the lookup's own error).
PyObject *builtin_import_function(void);

}  // namespace tonesplit

#endif  // TONESPLIT_MODULE_STARTUP_H
