// Global and attribute lookup on 3.x: a failing key comparison comes
// through, as the interpreter's global lookup lets it; a plain module's
// attribute is read from its dictionary, anything else through the
// interpreter's lookup.
#include "protocol/helpers.h"

#include <string.h>

#include <atomic>

#include "state/module_state.h"

namespace tonesplit {

void raise_name_error(PyObject *name) {
#if PY_VERSION_HEX >= 0x030A0000
  // The error carries the name, as the interpreter's own does: the
  // traceback's "Did you mean" reads it.
  PyErr_Clear();
  PyObject *message = PyUnicode_FromFormat("name '%.200s' is not defined", PyUnicode_AsUTF8(name));
  if (message == NULL) return;
  PyObject *error = PyObject_CallOneArg(PyExc_NameError, message);
  Py_DECREF(message);
  if (error == NULL) return;
  if (PyObject_SetAttrString(error, "name", name) == 0) PyErr_SetObject(PyExc_NameError, error);
  Py_DECREF(error);
#else
  PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", PyUnicode_AsUTF8(name));
#endif
}

// Inline in this file: every name a statement reads comes through them.
static inline PyObject *module_global(PyObject *name) {
  PyObject *value = PyDict_GetItemWithError(module_state().module_dict, name);
  if (value != NULL) {
    Py_INCREF(value);
    return value;
  }
  if (PyErr_Occurred()) return NULL;
  return get_builtin(name);
}

static inline PyObject *attribute(PyObject *object, PyObject *name) {
  // An attribute of a plain module (cv2.imshow) is the entry of its
  // dictionary: the module type defines none of the names of the name table
  // that the statements look up on modules (no dunder names). A miss goes
  // through the interpreter's lookup, which fills in an AttributeError's
  // name and object (from 3.10) and calls a module's __getattr__.
  if (PyModule_CheckExact(object)) {
    PyObject *value = PyDict_GetItemWithError(PyModule_GetDict(object), name);
    if (value != NULL) {
      Py_INCREF(value);
      return value;
    }
    if (PyErr_Occurred()) return NULL;
  }
  return PyObject_GetAttr(object, name);
}

PyObject *get_module_global(PyObject *name) { return module_global(name); }

PyObject *get_attr(PyObject *object, PyObject *name) { return attribute(object, name); }

PyObject *get_global_attr(PyObject *global, PyObject *name) {
  PyObject *object = module_global(global);
  if (object == NULL) return NULL;
  PyObject *attr = attribute(object, name);
  Py_DECREF(object);
  return attr;
}

// Kept reads: the marks that tell whether they hold (protocol/
// kept_reads_python3.h reads them), taken before the lookups.

#if PY_VERSION_HEX >= 0x030C0000
std::atomic<uint64_t> watched_changes(0);

// Of those, the changes that can make a dictionary hold a key that is not
// an exact str, or stop holding one: a dictionary's keys looked at once are
// known while the count is the one they were looked at under.
static std::atomic<uint64_t> key_kind_changes(0);

static int count_watched_change(PyDict_WatchEvent event, PyObject *, PyObject *key, PyObject *) {
  watched_changes.fetch_add(1, std::memory_order_relaxed);
  bool other_key = (event == PyDict_EVENT_ADDED || event == PyDict_EVENT_DELETED) && !PyUnicode_CheckExact(key);
  if (other_key || event == PyDict_EVENT_CLONED || event == PyDict_EVENT_CLEARED || event == PyDict_EVENT_DEALLOCATED)
    key_kind_changes.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Where an interpreter keeps its watcher for all its tonesplit modules: it
// has only eight.
static const char watcher_key[] = "tonesplit.dictionary_watcher";

void prepare_kept_reads(void) {
  KeptReads &kept = module_state().kept_reads;
  kept.watcher = -1;
  PyObject *shared = PyInterpreterState_GetDict(PyInterpreterState_Get());
  PyObject *id = shared != NULL ? PyDict_GetItemString(shared, watcher_key) : NULL;
  if (id != NULL) {
    kept.watcher = (int)PyLong_AsLong(id);
    return;
  }
  int watcher = shared != NULL ? PyDict_AddWatcher(count_watched_change) : -1;
  if (watcher < 0) goto none;
  id = PyLong_FromLong(watcher);
  if (id == NULL || PyDict_SetItemString(shared, watcher_key, id) < 0) {
    Py_XDECREF(id);
    PyDict_ClearWatcher(watcher);
    goto none;
  }
  Py_DECREF(id);
  kept.watcher = watcher;
  return;
none:
  PyErr_Clear();
}

struct Marks {
  uint64_t changes;
};

// Before the lookup in the globals, then before the one in the owner's
// dictionary: each dictionary is watched before it is read.
static bool begin_marks(const KeptReads &kept, PyObject *globals, Marks *marks) {
  if (kept.watcher < 0) return false;
  if (PyDict_Watch(kept.watcher, globals) < 0) {
    PyErr_Clear();
    return false;
  }
  marks->changes = watched_changes.load(std::memory_order_relaxed);
  return true;
}

static bool add_owner_marks(const KeptReads &kept, PyObject *owner_dict, Marks *) {
  if (PyDict_Watch(kept.watcher, owner_dict) == 0) return true;
  PyErr_Clear();
  return false;
}

static inline bool kept_marks_are(const KeptReads &kept, const Marks &marks) { return kept.changes == marks.changes; }

static inline void set_kept_marks(KeptReads &kept, const Marks &marks) { kept.changes = marks.changes; }

// The state of a watched dictionary's keys, as far as their kinds go.
static inline uint64_t keys_state(PyObject *) { return key_kind_changes.load(std::memory_order_relaxed); }
#else
void prepare_kept_reads(void) { module_state().kept_reads.watcher = -1; }

struct Marks {
  uint64_t globals_tag;
  uint64_t owner_tag;
};

static bool begin_marks(const KeptReads &, PyObject *globals, Marks *marks) {
  marks->globals_tag = version_tag(globals);
  return true;
}

static bool add_owner_marks(const KeptReads &, PyObject *owner_dict, Marks *marks) {
  marks->owner_tag = version_tag(owner_dict);
  return true;
}

static inline bool kept_marks_are(const KeptReads &kept, const Marks &marks) {
  return kept.globals_tag == marks.globals_tag && kept.owner_tag == marks.owner_tag;
}

static inline void set_kept_marks(KeptReads &kept, const Marks &marks) {
  kept.globals_tag = marks.globals_tag;
  kept.owner_tag = marks.owner_tag;
}

static inline uint64_t keys_state(PyObject *dict) { return version_tag(dict); }
#endif

// A lookup compares the name with every key of its hash that it meets; for
// a key that is not an exact str that is the key's own __eq__, Python code
// that a read afresh runs each time (and the interpreter keeps no read of
// such a dictionary). A key added later moves the marks on: the keys are
// looked at once for each new set of marks.
static bool keys_are_exact_strs(PyObject *dict) {
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &position, &key, &value))
    if (!PyUnicode_CheckExact(key)) return false;
  return true;
}

// The globals are few; the owner's keys (cv2 has thousands) are looked at
// again only once they may have changed kind, not at each change of the
// globals.
static bool holds_other_keys(KeptReads &kept, PyObject *globals, PyObject *owner_dict) {
  uint64_t state = keys_state(owner_dict);
  if (kept.owner_keys_dict != owner_dict || kept.owner_keys_state != state) {
    kept.owner_keys_other = !keys_are_exact_strs(owner_dict);
    kept.owner_keys_dict = owner_dict;
    kept.owner_keys_state = state;
  }
  return kept.owner_keys_other || !keys_are_exact_strs(globals);
}

// The read afresh, kept when the global is an exact module whose dictionary
// has the name, and neither dictionary has a key of another kind. It is
// kept with the marks from before the lookups: when a key's comparison
// changed a dictionary on the way, the next read finds the marks moved on
// and reads afresh.
PyObject *read_and_keep(PyObject *global, PyObject *name, int slot) {
  KeptReads &kept = module_state().kept_reads;
  PyObject *globals = module_state().module_dict;
  Marks marks = Marks();
  bool keep = begin_marks(kept, globals, &marks);
  PyObject *owner = PyDict_GetItemWithError(globals, global);
  if (owner == NULL) return PyErr_Occurred() ? NULL : get_global_attr(global, name);  // a builtin, or none
  Py_INCREF(owner);
  if (!PyModule_CheckExact(owner)) {
    PyObject *attr = PyObject_GetAttr(owner, name);
    Py_DECREF(owner);
    return attr;
  }
  PyObject *owner_dict = PyModule_GetDict(owner);
  keep = keep && add_owner_marks(kept, owner_dict, &marks);
  PyObject *value = PyDict_GetItemWithError(owner_dict, name);
  if (value == NULL) {
    // A module's __getattr__, or the interpreter's AttributeError.
    value = PyErr_Occurred() ? NULL : PyObject_GetAttr(owner, name);
    Py_DECREF(owner);
    return value;
  }
  Py_INCREF(value);
  if (keep) {
    if (kept.owner != owner || !kept_marks_are(kept, marks)) {
      memset(kept.values, 0, sizeof(kept.values));
      kept.owner = owner;
      kept.owner_dict = owner_dict;
      set_kept_marks(kept, marks);
      kept.read_afresh = holds_other_keys(kept, globals, owner_dict);
    }
    if (!kept.read_afresh) kept.values[slot] = value;
  }
  Py_DECREF(owner);
  return value;
}

}  // namespace tonesplit
