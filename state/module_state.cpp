// The current module's state: on 2.7 the one of the process, on 3.x the
// thread's pointer to the state of the module whose routine runs.
#include "state/module_state.h"

namespace tonesplit {

// Defines the storage behind module_state() and the two functions through which the collector sees
// and drops what a state owns. Both walk the same object slots, so a new owned slot has to be
// added to both, or it is leaked or hides a reference cycle.
const char script_file_name[] = "tonesplit.py";

#if TONESPLIT_PY3
#if defined(__GNUC__)
__thread ModuleState *current_module_state __attribute__((tls_model("initial-exec"))) = NULL;
#else
thread_local ModuleState *current_module_state = NULL;
#endif
#else
ModuleState the_module_state;
#endif

int traverse_module_state(ModuleState &state, visitproc visit, void *arg) {
  Py_VISIT(state.module_dict);
  Py_VISIT(state.builtins_module);
  Py_VISIT(state.function_type);
  PreparedObjects &prepared = state.prepared;
  Py_VISIT(prepared.slice_to_2);
  Py_VISIT(prepared.move_window_args);
  Py_VISIT(prepared.show_img_varnames);
  Py_VISIT(prepared.show_img_code);
  Py_VISIT(prepared.show_img_defaults);
  // Stops at count, not capacity: only that many entries are in use.
  for (int32_t i = 0; i < state.traceback_codes.count; i++) Py_VISIT(state.traceback_codes.entries[i].code);
  return traverse_objects(state.names, state.constants, state.empty, visit, arg);
}

void clear_module_state(ModuleState &state) {
  Py_CLEAR(state.module_dict);
  Py_CLEAR(state.builtins_module);
  Py_CLEAR(state.function_type);
  PreparedObjects &prepared = state.prepared;
  Py_CLEAR(prepared.slice_to_2);
  Py_CLEAR(prepared.move_window_args);
  Py_CLEAR(prepared.show_img_varnames);
  Py_CLEAR(prepared.show_img_code);
  Py_CLEAR(prepared.show_img_defaults);
  TracebackCodeCache &codes = state.traceback_codes;
  // The code objects are released before the array that points to them is freed.
  for (int32_t i = 0; i < codes.count; i++) Py_CLEAR(codes.entries[i].code);
  PyMem_Free(codes.entries);
  codes.entries = NULL;
  codes.count = codes.capacity = 0;
  // The kept reads are borrowed, so nothing is released; a NULL owner alone marks them as invalid.
  state.kept_reads.owner = NULL;
  clear_objects(state.names, state.constants, state.empty);
}

}  // namespace tonesplit
