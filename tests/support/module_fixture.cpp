#include "support/module_fixture.h"

#include <ctype.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <ostream>

#include "display/function_object.h"
#include "protocol/helpers.h"
#include "display/prepared_objects.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "protocol/traceback.h"

namespace moduletest {

using namespace tonesplit;

void clear_traceback_cache() {
  TracebackCodeCache &cache = traceback_code_cache();
  for (int32_t i = 0; i < cache.count; i++) Py_DECREF(cache.entries[i].code);
  PyMem_Free(cache.entries);
  cache = TracebackCodeCache{nullptr, 0, 0};
}

// Walks the struct as an array of object pointers, so it may hold no field of another type: with
// 8-byte pointers, 24 bytes make three slots. Py_CLEAR passes over null slots, so a partly filled
// struct is fine.
template <typename Struct>
static void clear_slots(Struct &slots) {
  PyObject **slot = reinterpret_cast<PyObject **>(&slots);
  for (size_t i = 0; i < sizeof(Struct) / sizeof(PyObject *); i++) Py_CLEAR(slot[i]);
}

void release_module_state() {
  clear_traceback_cache();
  if (module_state().module_dict != nullptr) {
    // _show_img holds the dictionary as its globals: break the cycle.
    PyDict_Clear(module_state().module_dict);
  }
  Py_CLEAR(module_state().module);
  Py_CLEAR(module_state().module_dict);
  Py_CLEAR(module_state().builtins_module);
  builtin_head_type = nullptr;
  module_state().failure_line = 0;
  module_state().failure_file = nullptr;
  clear_slots(names());
  clear_slots(constants());
  clear_slots(empty());
  clear_slots(prepared());
  PyObject *modules = PyImport_GetModuleDict();
  // True after a start-up that registered the module. The state's own reference is gone by now and
  // this lookup only borrows, so the dictionary is cleared before deleting the entry, which may be
  // the last to hold the module.
  if (PyDict_GetItemString(modules, "tonesplit") != nullptr) {
    PyObject *module = PyDict_GetItemString(modules, "tonesplit");
    PyDict_Clear(PyModule_GetDict(module));
    PyDict_DelItemString(modules, "tonesplit");
  }
}

std::ostream &operator<<(std::ostream &out, const TracebackEntry &entry) {
  return out << "File \"" << entry.file << "\", line " << entry.line << ", in " << entry.name;
}

std::vector<TracebackEntry> traceback_entries() {
  std::vector<TracebackEntry> entries;
  PyObject *type, *value, *traceback;
  // Fetching takes the exception out of the interpreter; the restore below puts it back, so it is
  // still pending for the caller. With nothing pending the traceback is null and the result empty.
  PyErr_Fetch(&type, &value, &traceback);
  for (PyTracebackObject *tb = (PyTracebackObject *)traceback; tb != nullptr; tb = tb->tb_next) {
    PyCodeObject *code = tb->tb_frame->f_code;
    entries.push_back({PyString_AsString(code->co_filename), tb->tb_lineno, PyString_AsString(code->co_name)});
  }
  PyErr_Restore(type, value, traceback);
  return entries;
}

static PyObject *string_list(const std::vector<std::string> &texts) {
  PyObject *list = PyList_New(0);
  for (const std::string &text : texts) {
    PyObject *item = PyString_FromString(text.c_str());
    PyList_Append(list, item);
    Py_DECREF(item);
  }
  return list;
}

void set_sys_path(const std::vector<std::string> &dirs) {
  PyObject *list = string_list(dirs);
  PySys_SetObject(const_cast<char *>("path"), list);
  Py_DECREF(list);
}

void set_sys_argv(const std::vector<std::string> &argv) {
  PyObject *list = string_list(argv);
  PySys_SetObject(const_cast<char *>("argv"), list);
  Py_DECREF(list);
}

std::string make_standin_dir(bool cv2, bool numpy) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/tonesplit-standins-XXXXXX";
  std::string dir = mkdtemp(pattern);
  if (cv2) symlink(STANDIN_DIR "/cv2.so", (dir + "/cv2.so").c_str());
  if (numpy) symlink(STANDIN_DIR "/numpy.so", (dir + "/numpy.so").c_str());
  return dir;
}

void reset_standins() {
  for (const char *name : {"cv2", "numpy"}) {
    PyObject *module = PyDict_GetItemString(PyImport_GetModuleDict(), name);
    if (module == nullptr) continue;
    PyObject *dict = PyModule_GetDict(module);
    // Keys are gathered first because a dictionary must not lose entries while PyDict_Next walks
    // it.
    PyObject *stale = PyList_New(0);
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &key, &value)) {
      std::string text = PyString_Check(key) ? PyString_AS_STRING(key) : "";
      if (text.rfind("_result_", 0) == 0 || text == "_threshold_results") PyList_Append(stale, key);
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(stale); i++) PyDict_DelItem(dict, PyList_GET_ITEM(stale, i));
    Py_DECREF(stale);
    PyObject *calls = PyList_New(0);
    PyDict_SetItemString(dict, "calls", calls);
    Py_DECREF(calls);
  }
}

// The state that the start-up leaves before its imports, without a module object.
static void make_helper_state() {
  module_state().module_dict = PyDict_New();
  module_state().builtins_module = PyImport_AddModule("__builtin__");
  // PyImport_AddModule returns a borrowed reference, and release_module_state() gives one up, so
  // one is taken here.
  Py_XINCREF(module_state().builtins_module);
  PyDict_SetItemString(module_state().module_dict, "__builtins__", module_state().builtins_module);
  module_state().frame_slot_offset = (Py_ssize_t)offsetof(PyFrameObject, f_localsplus);  // as the start-up sets it
  ASSERT_EQ(create_shared_empty_objects(), 0);
  ASSERT_EQ(ready_function_type(), 0);
  ASSERT_EQ(create_names_and_constants(), 0);
  ASSERT_EQ(create_prepared_objects(), 0);
}

static PyObject *warm_up_body(PyFrameObject *) { Py_RETURN_NONE; }

void ModuleStateTest::SetUp() {
  testsupport::ensure_interpreter();
  static bool warmed_up = false;
  if (!warmed_up) {
    // What outlives its first use: the interned names, the readied type, and
    // the host's own first-use state of frames, methods and int().
    make_helper_state();
    PyFrameObject *frame =
        PyFrame_New(PyThreadState_GET(), (PyCodeObject *)prepared().show_img_code, module_state().module_dict, nullptr);
    Py_XDECREF(frame);
    PyObject *function = PyHost_NewNativeFunction("f", 1, nullptr, 0x43, warm_up_body, module_state().module_dict);
    PyObject *method = PyMethod_New(function, Py_None, (PyObject *)&PyInt_Type);
    Py_XDECREF(method);
    Py_XDECREF(function);
    PyObject *number = PyFloat_FromDouble(7.2);
    Py_XDECREF(PyNumber_Int(number));
    Py_XDECREF(number);
    // int() of None fails, so the error path is used once as well; its exception is then cleared.
    Py_XDECREF(PyNumber_Int(Py_None));
    PyErr_Clear();
    release_module_state();
    warmed_up = true;
  }
  // The leak check starts before the state is made, and TearDown releases the state before the
  // check ends, so creation and release must balance too.
  InterpreterTest::SetUp();
  make_helper_state();
}

void ModuleStateTest::TearDown() {
  release_module_state();
  InterpreterTest::TearDown();
}

// Keeps letters and digits, spells out signs and turns a run of other characters into one
// underscore, with none at either end: "a * -1.5 " becomes "a_minus1_5". Descriptions that differ
// only in punctuation can give the same name, and GoogleTest needs distinct ones.
std::string case_name(const std::string &description) {
  std::string name;
  for (size_t i = 0; i < description.size(); i++) {
    char c = description[i];
    if (description.compare(i, 2, "**") == 0) {
      name += "pow";
      i++;
    } else if (c == '-' || c == '+') {
      name += c == '-' ? "minus" : "plus";
    } else if (isalnum((unsigned char)c)) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace moduletest
