// Module-wide state that the entry sets up and every other piece reads.
#ifndef TONESPLIT_MODULE_STATE_H
#define TONESPLIT_MODULE_STATE_H

#include "Python.h"

namespace tonesplit {

// File name of every traceback entry and of the code object of _show_img.
extern const char script_file_name[];

struct ModuleState {
  PyObject *module;                 // the module tonesplit, held; cleared when init fails
  PyObject *module_dict;            // its attribute dictionary, held: the script's globals
  PyObject *builtins_module;        // __builtin__, held
  PyTypeObject *function_type;      // type of _show_img, once ready (step 4)
  Py_ssize_t frame_slot_offset;     // bytes from a frame's start to f_localsplus
  int failure_line;                 // script line of the failing statement
  const char *failure_file;         // its file: script_file_name
};

extern ModuleState module_state;

// Every failing statement records where it stands in the script before it
// leaves through its function's error exit.
inline void record_failure_line(int line) {
  module_state.failure_line = line;
  module_state.failure_file = script_file_name;
}

}  // namespace tonesplit

#endif  // TONESPLIT_MODULE_STATE_H
