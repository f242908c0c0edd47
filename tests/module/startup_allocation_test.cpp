// Every allocation of the start-up sequence, the threshold pipeline and
// _show_img included, failed in turn: the import fails with MemoryError, with
// the traceback entries of the failing step where they are due, without a
// crash and without leaving anything behind.
#include <cstdio>
#include <set>
#include <sstream>

#include "display/prepared_objects.h"
#include "state/objects.h"
#include "module/startup.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "protocol/traceback.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::LeakCheck;
using testsupport::take_exception;

PyObject *global(const char *name) { return PyDict_GetItemString(module_state().module_dict, name); }

template <typename Struct>
bool all_made(const Struct &slots) {
  const PyObject *const *slot = reinterpret_cast<const PyObject *const *>(&slots);
  for (size_t i = 0; i < sizeof(Struct) / sizeof(PyObject *); i++)
    if (slot[i] == nullptr) return false;
  return true;
}

// The line at which the failed start-up is due to report, read from what it
// left behind (the steps keep what they made); 0 when no entry is due, -1
// past the binding of _show_img.
int expected_line() {
  if (module_state().module_dict == nullptr) return 0;  // failed before the module had its dictionary
  if (module_state().builtins_module == nullptr || global("__builtins__") == nullptr) return LINE_START_UP;
  if (!all_made(names()) || !all_made(constants())) return LINE_START_UP;
  if (prepared().slice_to_2 == nullptr) return LINE_SHAPE;
  if (prepared().move_window_args == nullptr) return LINE_MOVE_WINDOW;
  if (!all_made(prepared())) return LINE_DEF_SHOW_IMG;
  if (global("cv2") == nullptr) return LINE_IMPORT_CV2;
  if (global("np") == nullptr) return LINE_IMPORT_NUMPY;
  if (global("os") == nullptr) return LINE_IMPORT_OS;
  if (global("sys") == nullptr) return LINE_IMPORT_SYS;
  if (global("_show_img") == nullptr) return LINE_DEF_SHOW_IMG;
  return -1;
}

// The names of the calls that stand-in `module` recorded, in order.
std::vector<std::string> recorded(const char *module) {
  std::vector<std::string> names;
  PyObject *calls =
      PyDict_GetItemString(PyModule_GetDict(PyDict_GetItemString(PyImport_GetModuleDict(), module)), "calls");
  for (Py_ssize_t i = 0; calls != nullptr && i < PyList_GET_SIZE(calls); i++)
    names.push_back(PyString_AsString(PyTuple_GET_ITEM(PyList_GET_ITEM(calls, i), 0)));
  return names;
}

// The composite that hstack gives, and the key code that waitKey gives, made
// beforehand: the stand-ins then make nothing after recording a call of
// _show_img's line, so that the calls recorded mark the failing statement.
// Reading the composite's shape is the routine's first work (LINE_SHAPE).
struct Composite {
  PyObject_HEAD
};
PyObject *composite_shape = nullptr;
bool shape_read = false;

PyObject *read_shape(PyObject *, void *) {
  shape_read = true;
  Py_INCREF(composite_shape);
  return composite_shape;
}

PyGetSetDef composite_getset[] = {{const_cast<char *>("shape"), read_shape, nullptr, nullptr, nullptr},
                                  {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject composite_type = [] {
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = "composite";
  t.tp_basicsize = sizeof(Composite);
  t.tp_getattro = PyObject_GenericGetAttr;
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_getset = composite_getset;
  return t;
}();

PyObject *composite = nullptr;
PyObject *escape_key = nullptr;

void give_prepared_results() {
  if (composite == nullptr) {
    PyType_Ready(&composite_type);
    composite_shape = Py_BuildValue("(ii)", 480, 1920);
    composite = PyObject_New(PyObject, &composite_type);
    escape_key = PyInt_FromLong(27);
  }
  shape_read = false;
  PyObject_SetAttrString(PyDict_GetItemString(PyImport_GetModuleDict(), "numpy"), "_result_hstack", composite);
  PyObject_SetAttrString(PyDict_GetItemString(PyImport_GetModuleDict(), "cv2"), "_result_waitKey", escape_key);
}

// What an import made, with the stand-ins' records of its calls, goes.
void undo_import() {
  release_module_state();
  reset_standins();
  give_prepared_results();
}

TracebackEntry at(int line) { return {"tonesplit.py", line, "init tonesplit"}; }

// The entries the failed start-up is due to report. Each pipeline statement
// ends by binding its global, so the first one unbound (or thresh_val not yet
// scaled) names the failing line. The cv2 calls of LINE_SHOW_COMPOSITE are
// _show_img's window calls, each the last work of its line but waitKey's
// (whose key code is compared at LINE_IF_ESCAPE, without allocating), and
// LINE_SHAPE makes nothing once it has the composite's shape (a pair, sliced
// whole), so the first call not recorded names the routine's line.
std::vector<TracebackEntry> expected_entries() {
  static const int window_call_lines[] = {LINE_NAMED_WINDOW, LINE_RESIZE_WINDOW, LINE_MOVE_WINDOW,
                                          LINE_IMSHOW,       LINE_WAIT_KEY,      LINE_DESTROY_WINDOWS};
  int line = expected_line();
  if (line == 0) return {};
  if (line > 0) return {at(line)};
  if (global("jpg_file") == nullptr) return {at(LINE_READ_PATH)};
  if (global("im_inp") == nullptr) return {at(LINE_IMREAD)};
  if (global("im_gray") == nullptr) return {at(LINE_GRAY)};
  if (global("im_thresh_1") == nullptr) return {at(LINE_THRESHOLD_OTSU)};
  PyObject *level = global("thresh_val");
  if (!PyFloat_Check(level) || PyFloat_AS_DOUBLE(level) != 150.0) return {at(LINE_SCALE_LEVEL)};
  if (global("im_thresh_2") == nullptr) return {at(LINE_THRESHOLD_SCALED)};
  size_t pipeline_calls = 4;  // imread, cvtColor and the two thresholds
  size_t recorded_calls = recorded("cv2").size();
  if (recorded_calls < pipeline_calls || recorded_calls > pipeline_calls + 6) return {{"unexpected calls", 0, ""}};
  size_t window_calls = recorded_calls - pipeline_calls;
  if (window_calls == 6) return {at(LINE_START_UP)};  // __test__
  if (window_calls == 0 && !shape_read) return {at(LINE_SHOW_COMPOSITE)};
  return {at(LINE_SHOW_COMPOSITE), {"tonesplit.py", window_call_lines[window_calls], "tonesplit._show_img"}};
}

// __import__ replaced by one that, when start-up imports sys (its last
// import, before the pipeline), first binds `filler_globals` more globals:
// the module dictionary then grows at another of the pipeline's stores, so
// that the sweep fails each store in turn.
int filler_globals = 0;
PyObject *original_import = nullptr;

PyObject *filling_import(PyObject *, PyObject *args, PyObject *kwargs) {
  PyObject *name = PyTuple_Size(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  PyObject *globals = PyTuple_Size(args) > 1 ? PyTuple_GET_ITEM(args, 1) : nullptr;
  if (name != nullptr && PyString_Check(name) && std::string(PyString_AS_STRING(name)) == "sys" && globals != nullptr &&
      PyDict_Check(globals)) {
    for (int i = 0; i < filler_globals; i++)
      if (PyDict_SetItemString(globals, ("filler" + std::to_string(i)).c_str(), Py_None) < 0) return nullptr;
  }
  return PyObject_Call(original_import, args, kwargs);
}

PyMethodDef filling_import_def = {"__import__", (PyCFunction)(void (*)(void))filling_import,
                                  METH_VARARGS | METH_KEYWORDS, nullptr};

class StartupAllocationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::ensure_interpreter();
    set_sys_path({make_standin_dir(true, true)});
    set_sys_argv({"tonesplit", "photo.jpg"});
  }

  // Runs start-up once so that what outlives it (interned names, the readied
  // type, the imported modules, warning registries) exists before counting.
  static Py_ssize_t warm_up_and_count() {
    inittonesplit();
    EXPECT_EQ(take_exception(), "");
    // The first traceback entry of the process, too.
    PyErr_SetString(PyExc_RuntimeError, "warm-up");
    add_traceback("init tonesplit", 1, "tonesplit.py");
    PyErr_Clear();
    undo_import();
    Py_ssize_t before = PyHost_AllocationCount();
    inittonesplit();
    Py_ssize_t count = PyHost_AllocationCount() - before;
    EXPECT_EQ(take_exception(), "");
    undo_import();
    return count;
  }

  // The lines of a traceback's entries, oldest first: "28>11" for line 11
  // of _show_img called at line 28.
  static std::string place_of(const std::vector<int> &lines) {
    std::string place;
    for (int line : lines) place += (place.empty() ? "" : ">") + std::to_string(line);
    return place;
  }

  static void sweep(const char *what) {
    Py_ssize_t count = warm_up_and_count();
    ASSERT_GT(count, 0);
    std::vector<Py_ssize_t> absorbed;
    std::set<std::string> places;  // the lines reported, as place_of() writes them
    std::vector<Py_ssize_t> replaced_builtins;
    PyObject *modules = PyImport_GetModuleDict();
    PyObject *builtins = PyDict_GetItemString(modules, "__builtin__");
    for (Py_ssize_t n = 1; n <= count; n++) {
      LeakCheck leak_check;
      PyHost_FailAllocation(n);
      inittonesplit();
      bool failed = PyHost_AllocationFailed();
      PyHost_FailAllocation(0);
      ASSERT_TRUE(failed) << what << ": allocation " << n << " of " << count << " was not made";
      if (PyDict_GetItemString(modules, "__builtin__") != builtins) {
        // The host's PyImport_AddModule lost its lookup of __builtin__ to the
        // failure and put a new empty module in its place: nothing the module
        // can tell apart. Put the real one back and go on.
        PyDict_SetItemString(modules, "__builtin__", builtins);
        replaced_builtins.push_back(n);
        PyErr_Clear();
        undo_import();
        EXPECT_TRUE(leak_check.clean()) << what << ", allocation " << n;
        continue;
      }

      std::vector<TracebackEntry> entries = PyErr_Occurred() ? traceback_entries() : std::vector<TracebackEntry>();
      std::string error = take_exception();
      std::ostringstream where;
      where << what << ", allocation " << n << " of " << count << ": " << error;
      for (const TracebackEntry &entry : entries) where << "\n  " << entry;
      if (error.empty()) {
        // The host absorbed the failure (a lookup that swallows its error):
        // then start-up must have completed.
        EXPECT_NE(global("__test__"), nullptr) << where.str();
        EXPECT_NE(module_state().module, nullptr) << where.str();
        absorbed.push_back(n);
        undo_import();
        EXPECT_TRUE(leak_check.clean()) << where.str();
        continue;
      }
      EXPECT_EQ(error, "MemoryError") << where.str();
      EXPECT_EQ(entries, expected_entries()) << where.str();
      std::vector<int> lines;
      for (const TracebackEntry &entry : entries) lines.push_back(entry.line);
      places.insert(place_of(lines));
      EXPECT_EQ(module_state().module, nullptr) << where.str();
      undo_import();
      EXPECT_TRUE(leak_check.clean()) << where.str();
    }
    // Every statement of the pipeline and every window call of _show_img
    // makes something, so each is reached by the sweep; all but the reading
    // of the path, which binds an item of sys.argv where the dictionary has
    // room.
    const std::vector<std::vector<int>> reached = {
        {LINE_IMREAD},
        {LINE_GRAY},
        {LINE_THRESHOLD_OTSU},
        {LINE_SCALE_LEVEL},
        {LINE_THRESHOLD_SCALED},
        {LINE_SHOW_COMPOSITE},
        {LINE_SHOW_COMPOSITE, LINE_NAMED_WINDOW},
        {LINE_SHOW_COMPOSITE, LINE_RESIZE_WINDOW},
        {LINE_SHOW_COMPOSITE, LINE_MOVE_WINDOW},
        {LINE_SHOW_COMPOSITE, LINE_IMSHOW},
        {LINE_SHOW_COMPOSITE, LINE_WAIT_KEY},
        {LINE_SHOW_COMPOSITE, LINE_DESTROY_WINDOWS},
    };
    for (const std::vector<int> &lines : reached)
      EXPECT_EQ(places.count(place_of(lines)), 1u) << what << ": no failed allocation reported at " << place_of(lines);
    std::ostringstream report;
    for (Py_ssize_t n : absorbed) report << " " << n;
    std::ostringstream replaced;
    for (Py_ssize_t n : replaced_builtins) replaced << " " << n;
    std::printf("%s: %zd allocations failed in turn; absorbed by the host:%s; __builtin__ replaced by the host:%s\n",
                what, count, absorbed.empty() ? " none" : report.str().c_str(),
                replaced_builtins.empty() ? " none" : replaced.str().c_str());
  }
};

TEST_F(StartupAllocationTest, EachFailedAllocationFailsTheImportCleanly) { sweep("start-up"); }

TEST_F(StartupAllocationTest, EachFailedAllocationFailsTheImportCleanlyWhereverTheGlobalsGrow) {
  PyObject *builtins = PyImport_AddModule("__builtin__");
  original_import = PyObject_GetAttrString(builtins, "__import__");
  ASSERT_NE(original_import, nullptr) << take_exception();
  PyObject *replacement = PyCFunction_NewEx(&filling_import_def, nullptr, nullptr);
  ASSERT_EQ(PyObject_SetAttrString(builtins, "__import__", replacement), 0) << take_exception();
  Py_DECREF(replacement);
  for (filler_globals = 1; filler_globals <= 12; filler_globals++)
    sweep(("start-up with " + std::to_string(filler_globals) + " more globals").c_str());
  filler_globals = 0;
  EXPECT_EQ(PyObject_SetAttrString(builtins, "__import__", original_import), 0) << take_exception();
  Py_CLEAR(original_import);
}

// Under -W error the version warning is the import's exception: a failed
// allocation gives that warning or MemoryError, and never an entry. (Before
// the sweep under the default action, whose first warning marks the
// location as warned: later ones would then be skipped, as in 2.7.)
TEST_F(StartupAllocationTest, EachFailedAllocationUnderWarningsAsErrorsFailsTheImportCleanly) {
  const std::string warning =
      "RuntimeWarning: compiletime version 2.7 of module 'tonesplit' does not match runtime version 2.6";
  warm_up_and_count();
  PyHost_SetVersion("2.6.9");
  PySys_AddWarnOption(const_cast<char *>("error"));
  inittonesplit();
  EXPECT_EQ(take_exception(), warning);
  undo_import();
  Py_ssize_t before = PyHost_AllocationCount();
  inittonesplit();
  Py_ssize_t count = PyHost_AllocationCount() - before;
  EXPECT_EQ(take_exception(), warning);
  undo_import();
  for (Py_ssize_t n = 1; n <= count; n++) {
    LeakCheck leak_check;
    PyHost_FailAllocation(n);
    inittonesplit();
    PyHost_FailAllocation(0);
    std::vector<TracebackEntry> entries = PyErr_Occurred() ? traceback_entries() : std::vector<TracebackEntry>();
    std::string error = take_exception();
    EXPECT_TRUE(error == "MemoryError" || error == warning) << "allocation " << n << ": " << error;
    EXPECT_TRUE(entries.empty()) << "allocation " << n;
    EXPECT_EQ(module_state().module, nullptr) << "allocation " << n;
    undo_import();
    EXPECT_TRUE(leak_check.clean()) << "allocation " << n;
  }
  std::printf("start-up under 2.6 with warnings as errors: %zd allocations failed in turn\n", count);
  PySys_ResetWarnOptions();
  PyHost_SetVersion(nullptr);
}

TEST_F(StartupAllocationTest, EachFailedAllocationOfTheVersionWarningFailsTheImportCleanly) {
  PyHost_SetVersion("2.6.9");
  sweep("start-up under 2.6");
  PyHost_SetVersion(nullptr);
}

}  // namespace
