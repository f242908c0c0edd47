// Each module's state: what the start-up makes and every other piece reads.
// On 2.7, whose modules initialise in a single phase, there is one for the
// process. On 3.x each import makes a new module that carries its own (the
// multi-phase initialisation Python 3 asks of extensions), and each entry
// into the module (its start-up, a call of _show_img) makes the state of
// its own module the thread's current one while it runs. The lowest layer
// of the module: it includes nothing of the module's own above it.
#ifndef TONESPLIT_STATE_MODULE_STATE_H
#define TONESPLIT_STATE_MODULE_STATE_H

#include "Python.h"

#include <stdint.h>

#include "state/objects.h"
#include "state/python_compat.h"

namespace tonesplit {

// File name of every traceback entry and of the code object of _show_img.
extern const char script_file_name[];

// The code objects of the traceback entries, kept by protocol/traceback.cpp:
// sorted by line, strictly ascending, no line 0; grown in steps of 64 and
// never shrunk.
struct TracebackCodeEntry {
  PyCodeObject *code;  // one reference held by the cache
  int32_t line;
};

struct TracebackCodeCache {
  TracebackCodeEntry *entries;  // NULL until the first insertion
  int32_t count;
  int32_t capacity;
};

// The objects _show_img reads from its slots rather than making at each
// call, made by display/prepared_objects.cpp: its slice and argument tuple,
// and what describes the function (its local names, code object and
// defaults).
struct PreparedObjects {
  PyObject *slice_to_2;         // slice(None, 2, None)
  PyObject *move_window_args;   // ("Example", 600, 20)
  PyObject *show_img_varnames;  // ("im_inp", "msg", "h", "w", "k")
  PyObject *show_img_code;      // code object of _show_img
  PyObject *show_img_defaults;  // (None,)
};

// The reads `global.name` of one global that a routine repeats at every
// call (_show_img's of cv2), as they last came out, kept by
// protocol/lookup_python3.cpp on 3.x. Borrowed: each is good while neither
// the module's globals nor the global's dictionary has changed since.
const int max_kept_reads = 8;

struct KeptReads {
  PyObject *owner;       // the global's value, an exact module; NULL: nothing kept
  PyObject *owner_dict;  // its dictionary
  uint64_t globals_tag;  // up to 3.11: the dictionaries' version tags
  uint64_t owner_tag;
  uint64_t changes;  // from 3.12: the count of watched dictionary changes
  int watcher;       // from 3.12: the interpreter's dictionary watcher; -1 for none
  bool read_afresh;  // under these marks a dictionary holds a key that is not an exact str
  // The owner's dictionary whose keys were last looked at, its state then
  // (its version tag up to 3.11; from 3.12 the count of watched changes of
  // key kinds), and whether it held a key that is not an exact str.
  PyObject *owner_keys_dict;
  uint64_t owner_keys_state;
  bool owner_keys_other;
  PyObject *values[max_kept_reads];
};

struct ModuleState {
  PyObject *module;       // the module: held on 2.7, cleared when init fails; on 3.x the one that carries this state
  PyObject *module_dict;  // its attribute dictionary, held: the script's globals
  PyObject *builtins_module;     // __builtin__ (builtins), held
  PyTypeObject *function_type;   // 3.x: the type of _show_img, this module's own, held
  Py_ssize_t frame_slot_offset;  // bytes from a frame's start to f_localsplus
  int failure_line;              // script line of the failing statement (state/script_lines.h)
  const char *failure_file;      // its file: script_file_name
  NameTable names;
  NumberConstants constants;
  SharedEmptyObjects empty;
  PreparedObjects prepared;
  TracebackCodeCache traceback_codes;
  KeptReads kept_reads;
};

#if TONESPLIT_PY3
// Thread-local: with a GIL of its own, each subinterpreter runs in a thread
// of its own. A plain pointer, read as a register load.
#if defined(__GNUC__)
extern __thread ModuleState *current_module_state __attribute__((tls_model("initial-exec")));
#else
extern thread_local ModuleState *current_module_state;
#endif

inline ModuleState &module_state() { return *current_module_state; }

// Makes `state` the thread's current state while the object lives, then
// restores the one before: a routine of one module may call, through cv2 or
// any Python code, a routine of another.
class EnteredModuleState {
 public:
  explicit EnteredModuleState(ModuleState *state) : saved_(current_module_state) { current_module_state = state; }
  ~EnteredModuleState() { current_module_state = saved_; }

 private:
  EnteredModuleState(const EnteredModuleState &);
  EnteredModuleState &operator=(const EnteredModuleState &);
  ModuleState *saved_;
};
#else
extern ModuleState the_module_state;

inline ModuleState &module_state() { return the_module_state; }
#endif

// What a state holds, for the collector (3.x: the module's m_traverse and
// m_clear). After clear_module_state every slot is NULL and the memory it
// had is released.
int traverse_module_state(ModuleState &state, visitproc visit, void *arg);
void clear_module_state(ModuleState &state);

// The parts of the current state.
inline NameTable &names() { return module_state().names; }
inline NumberConstants &constants() { return module_state().constants; }
inline SharedEmptyObjects &empty() { return module_state().empty; }
inline PreparedObjects &prepared() { return module_state().prepared; }
inline TracebackCodeCache &traceback_code_cache() { return module_state().traceback_codes; }

}  // namespace tonesplit

#endif  // TONESPLIT_STATE_MODULE_STATE_H
