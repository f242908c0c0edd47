// The kept reads on 3.x (get_kept_global_attr, protocol/helpers.h): the
// read that finds its value kept, inline; the read afresh and the marks it
// keeps are protocol/lookup_python3.cpp's.
#ifndef TONESPLIT_PROTOCOL_KEPT_READS_PYTHON3_H
#define TONESPLIT_PROTOCOL_KEPT_READS_PYTHON3_H

#include "Python.h"

#include <stdint.h>

#include <atomic>

#include "state/module_state.h"

namespace tonesplit {

// A kept value is borrowed from the dictionary it was read from, and the
// owner from the globals: each is good while the dictionaries are unchanged,
// which kept_reads_hold tells, reading the globals' mark first (so that the
// owner they hold is alive before its own is looked at).
#if PY_VERSION_HEX >= 0x030C0000
// Every change of a dictionary the module's watcher watches, in any
// interpreter (counted by lookup_python3.cpp); interpreters with GILs of
// their own change theirs at the same time. A kept read holds while the
// count is the one it was kept at.
extern std::atomic<uint64_t> watched_changes;

inline bool kept_reads_hold(const KeptReads &kept, PyObject *) {
  return kept.owner != NULL && kept.changes == watched_changes.load(std::memory_order_relaxed);
}
#else
// Up to 3.11 every change of a dictionary gives it a new version tag, unique
// in the process.
inline uint64_t version_tag(PyObject *dict) { return ((PyDictObject *)dict)->ma_version_tag; }

inline bool kept_reads_hold(const KeptReads &kept, PyObject *globals) {
  return kept.owner != NULL && kept.globals_tag == version_tag(globals) &&
         kept.owner_tag == version_tag(kept.owner_dict);
}
#endif

// `global.name` read afresh, and kept when it can be. lookup_python3.cpp.
PyObject *read_and_keep(PyObject *global, PyObject *name, int slot);

inline PyObject *get_kept_global_attr(PyObject *global, PyObject *name, int slot) {
  KeptReads &kept = module_state().kept_reads;
  if (kept_reads_hold(kept, module_state().module_dict) && Py_TYPE(kept.owner) == &PyModule_Type) {
    PyObject *value = kept.values[slot];
    if (value != NULL) {
      Py_INCREF(value);
      return value;
    }
  }
  return read_and_keep(global, name, slot);
}

}  // namespace tonesplit

#endif  // TONESPLIT_PROTOCOL_KEPT_READS_PYTHON3_H
