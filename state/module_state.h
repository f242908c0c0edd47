// Module-wide state that the entry sets up and every other piece reads: the
// lowest layer of the module, so it includes nothing of the module's own.
#ifndef TONESPLIT_STATE_MODULE_STATE_H
#define TONESPLIT_STATE_MODULE_STATE_H

#include "Python.h"

#include "state/python_compat.h"

namespace tonesplit {

// File name of every traceback entry and of the code object of _show_img.
extern const char script_file_name[];

struct ModuleState {
  PyObject *module;              // the module tonesplit, held; cleared when init fails
  PyObject *module_dict;         // its attribute dictionary, held: the script's globals
  PyObject *builtins_module;     // __builtin__, held
  Py_ssize_t frame_slot_offset;  // bytes from a frame's start to f_localsplus
  int failure_line;              // script line of the failing statement (state/script_lines.h)
  const char *failure_file;      // its file: script_file_name
};

extern ModuleState module_state;

// Made once, before anything that may need them, and never released: the
// helpers pass them where the interpreter wants an empty argument tuple or an
// empty code string.
struct SharedEmptyObjects {
  PyObject *tuple;  // ()
  PyObject *bytes;  // ''
};

extern SharedEmptyObjects empty;

}  // namespace tonesplit

#endif  // TONESPLIT_STATE_MODULE_STATE_H
