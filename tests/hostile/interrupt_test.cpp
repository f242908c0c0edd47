// Ctrl-C at every statement of the demonstration, delivered by the library
// call (or the read) that the statement makes: the stand-in raises SIGINT
// itself, so the signal arrives at a known point. As with the interpreter,
// the import stops at the statement during which the signal came, with
// KeyboardInterrupt alone (a call's own failure gives way to it, and goes with
// its traceback), nothing after it called and its target not stored.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>

#include "support/interpreter.h"
#include "support/interrupted_call.h"
#include "support/module_fixture.h"
#include "support/standin_scenarios.h"

namespace {

// A program started as a background job of a shell inherits SIGINT ignored,
// and the host, as the interpreter does, installs its handler only where
// SIGINT is at its default: these tests deliver Ctrl-C, so they start from
// the default before anything starts the host.
[[maybe_unused]] const bool sigint_at_default = signal(SIGINT, SIG_DFL) != SIG_ERR;

using displaytest::ImportScenario;
using displaytest::run_import;
using displaytest::set_standin;
using moduletest::init_entry;
using moduletest::show_img_entry;
using testsupport::ProcessResult;
using namespace tonesplit;

// The stand-in's own function, called as it is, then SIGINT; self is
// (function, failure): when failure is True, the call then fails as a read
// cut short by the signal fails; when it is a dict, fails so with a
// traceback entry of its own, on a frame that has the dict as its locals.
PyObject *interrupting_call(PyObject *self, PyObject *args) {
  PyObject *result = PyObject_Call(PyTuple_GET_ITEM(self, 0), args, nullptr);
  PyObject *failure = PyTuple_GET_ITEM(self, 1);
  if (result != nullptr && PyDict_Check(failure)) {
    Py_DECREF(result);
    return standin::fail_as_interrupted(failure);
  }
  raise(SIGINT);
  if (result != nullptr && failure == Py_True) {
    Py_DECREF(result);
    PyErr_SetString(PyExc_IOError, "[Errno 4] Interrupted system call");
    return nullptr;
  }
  return result;
}
PyMethodDef interrupting_def = {"interrupting", interrupting_call, METH_VARARGS, nullptr};

// The same as a one-argument builtin, which the module calls directly.
PyObject *interrupting_one_arg(PyObject *self, PyObject *arg) {
  PyObject *args = PyTuple_Pack(1, arg);
  PyObject *result = args != nullptr ? interrupting_call(self, args) : nullptr;
  Py_XDECREF(args);
  return result;
}
PyMethodDef interrupting_one_arg_def = {"interrupting", interrupting_one_arg, METH_O, nullptr};
PyObject *interrupting_no_arg(PyObject *self, PyObject *) {
  PyObject *args = PyTuple_New(0);
  PyObject *result = args != nullptr ? interrupting_call(self, args) : nullptr;
  Py_XDECREF(args);
  return result;
}
PyMethodDef interrupting_no_arg_def = {"interrupting", interrupting_no_arg, METH_NOARGS, nullptr};

enum class Failure { none, plain, with_traceback };

// Replaces stand-in `module`.`name` by one that interrupts; repeatable (the
// scenario's set-up runs twice in one child).
std::function<void()> interrupt_in(const char *module, const char *name, Failure failure = Failure::none,
                                   PyMethodDef *def = &interrupting_def) {
  return [=] {
    PyObject *standin = PyDict_GetItemString(PyImport_GetModuleDict(), module);
    PyObject *current = PyObject_GetAttrString(standin, name);
    bool done = PyCFunction_Check(current) && PyCFunction_GET_FUNCTION(current) == def->ml_meth;
    if (!done) {
      PyObject *self = failure == Failure::with_traceback
                           ? Py_BuildValue("(O{s:N})", current, "held", PyList_New(0))
                           : Py_BuildValue("(OO)", current, failure == Failure::plain ? Py_True : Py_False);
      set_standin(module, name, PyCFunction_NewEx(def, self, nullptr));
      Py_DECREF(self);
    }
    Py_DECREF(current);
  };
}

// sys.argv as a sequence whose item 1 comes with a SIGINT: a statement
// that makes no call.
PyObject *interrupting_item(PyObject *, Py_ssize_t) {
  raise(SIGINT);
  return PyString_FromString("photo.jpg");
}
PySequenceMethods interrupting_sequence = [] {
  PySequenceMethods methods = {};
  methods.sq_item = interrupting_item;
  return methods;
}();
PyTypeObject interrupting_argv_type = [] {
  PyTypeObject type = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  type.tp_name = "interrupting_argv";
  type.tp_basicsize = sizeof(PyObject);
  type.tp_dealloc = [](PyObject *self) { PyObject_Del(self); };
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_as_sequence = &interrupting_sequence;
  return type;
}();

void interrupting_argv() {
  PyType_Ready(&interrupting_argv_type);
  PyObject *argv = PyObject_New(PyObject, &interrupting_argv_type);
  PySys_SetObject(const_cast<char *>("argv"), argv);
  Py_DECREF(argv);
}

// __builtin__.__import__ that imports, then interrupts.
void interrupting_import() {
  PyObject *builtins = PyImport_AddModule("__builtin__");
  PyObject *current = PyObject_GetAttrString(builtins, "__import__");
  if (!(PyCFunction_Check(current) && PyCFunction_GET_FUNCTION(current) == interrupting_call)) {
    PyObject *self = Py_BuildValue("(OO)", current, Py_False);
    PyObject *wrapper = PyCFunction_NewEx(&interrupting_def, self, nullptr);
    PyObject_SetAttrString(builtins, "__import__", wrapper);
    Py_DECREF(wrapper);
    Py_DECREF(self);
  }
  Py_DECREF(current);
}

const char *const calls_in_order[] = {
    "call: imread('photo.jpg')\n",
    "call: cvtColor(image, 6)\n",
    "call: threshold(gray, 0, 255, 8)\n",
    "call: threshold(gray, 150.0, 255, 0)\n",
    "call: hstack((gray, binary@100.0, binary@150.0))\n",
    "call: namedWindow('Example', 0)\n",
    "call: resizeWindow('Example', 1536, 384)\n",
    "call: moveWindow('Example', 600, 20)\n",
    "call: imshow('Example', composite)\n",
    "call: waitKey()\n",
};

std::string first_calls(int count) {
  std::string text;
  for (int i = 0; i < count; i++) text += calls_in_order[i];
  return text;
}

struct InterruptCase {
  const char *name;
  std::function<void()> before;
  int calls;  // how many calls are made, the interrupted one last
  std::string entries;
  const char *globals;  // bound when the import stops
};

void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.name; }

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, StopsAtTheStatementDuringWhichItCame) {
  const InterruptCase &c = GetParam();
  ImportScenario scenario;
  scenario.before = [&c] {
    if (PyOS_getsig(SIGINT) == SIG_IGN)
      std::cout << "SIGINT is ignored in this process: the host installed no handler\n";
    c.before();
  };
  ProcessResult result = run_import(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, first_calls(c.calls) + c.entries + "error: KeyboardInterrupt\nglobals:" + c.globals +
                            "\nleak check: clean\n");
  EXPECT_EQ(result.err, "");
}

const char *const up_to_gray = " jpg_file='photo.jpg' im_inp=image";
const char *const up_to_otsu = " jpg_file='photo.jpg' im_inp=image im_gray=gray";
const char *const up_to_scaled =
    " jpg_file='photo.jpg' im_inp=image im_gray=gray thresh_val=150.0 im_thresh_1=binary@100.0";
const char *const all_globals =
    " jpg_file='photo.jpg' im_inp=image im_gray=gray thresh_val=150.0 im_thresh_1=binary@100.0 _=150.0 "
    "im_thresh_2=binary@150.0";

std::string at(ScriptLine line) { return "entry: " + init_entry(line) + "\n"; }
std::string in_show_img(ScriptLine line) { return at(LINE_SHOW_COMPOSITE) + "entry: " + show_img_entry(line) + "\n"; }

INSTANTIATE_TEST_SUITE_P(
    EachStatement, InterruptTest,
    ::testing::Values(
        InterruptCase{"import cv2", interrupting_import, 0, at(LINE_IMPORT_CV2), ""},
        InterruptCase{"reading sys.argv", interrupting_argv, 0, at(LINE_READ_PATH), ""},
        InterruptCase{"imread", interrupt_in("cv2", "imread"), 1, at(LINE_IMREAD), " jpg_file='photo.jpg'"},
        InterruptCase{"imread cut short", interrupt_in("cv2", "imread", Failure::plain), 1, at(LINE_IMREAD),
                      " jpg_file='photo.jpg'"},
        InterruptCase{"imread cut short, with a traceback of its own",
                      interrupt_in("cv2", "imread", Failure::with_traceback), 1, at(LINE_IMREAD),
                      " jpg_file='photo.jpg'"},
        InterruptCase{"imread as a one-argument builtin",
                      interrupt_in("cv2", "imread", Failure::none, &interrupting_one_arg_def), 1, at(LINE_IMREAD),
                      " jpg_file='photo.jpg'"},
        InterruptCase{"cvtColor", interrupt_in("cv2", "cvtColor"), 2, at(LINE_GRAY), up_to_gray},
        InterruptCase{"Otsu's threshold", interrupt_in("cv2", "threshold"), 3, at(LINE_THRESHOLD_OTSU), up_to_otsu},
        InterruptCase{"hstack", interrupt_in("numpy", "hstack"), 5, at(LINE_SHOW_COMPOSITE), all_globals},
        InterruptCase{"hstack cut short", interrupt_in("numpy", "hstack", Failure::plain), 5, at(LINE_SHOW_COMPOSITE),
                      all_globals},
        InterruptCase{"namedWindow", interrupt_in("cv2", "namedWindow"), 6, in_show_img(LINE_NAMED_WINDOW),
                      all_globals},
        InterruptCase{"moveWindow", interrupt_in("cv2", "moveWindow"), 8, in_show_img(LINE_MOVE_WINDOW), all_globals},
        InterruptCase{"waitKey", interrupt_in("cv2", "waitKey"), 10, in_show_img(LINE_WAIT_KEY), all_globals},
        InterruptCase{"waitKey as a builtin without arguments",
                      interrupt_in("cv2", "waitKey", Failure::none, &interrupting_no_arg_def), 10,
                      in_show_img(LINE_WAIT_KEY), all_globals}),
    [](const ::testing::TestParamInfo<InterruptCase> &case_info) {
      std::string name;
      for (const char *p = case_info.param.name; *p; p++) name += isalnum((unsigned char)*p) ? *p : '_';
      return name;
    });

// _show_img's print: a sys.stdout whose write brings a SIGINT (a write
// that blocked on a full pipe) stops the routine at line 9.
PyObject *interrupting_write(PyObject *, PyObject *) {
  raise(SIGINT);
  Py_RETURN_NONE;
}
PyMethodDef interrupting_write_def = {"write", interrupting_write, METH_O, nullptr};

TEST(InterruptShowImgTest, APrintThatBringsASignalStopsAtItsLine) {
  ImportScenario scenario;
  scenario.after = [] {
    PyObject *writer = PyModule_New("interrupting_stdout");
    PyObject *write = PyCFunction_NewEx(&interrupting_write_def, nullptr, nullptr);
    PyObject_SetAttrString(writer, "write", write);
    Py_DECREF(write);
    PySys_SetObject(const_cast<char *>("stdout"), writer);
    Py_DECREF(writer);
    displaytest::reset_recordings();
    PyObject *show = PyDict_GetItemString(module_state().module_dict, "_show_img");
    PyObject *image = PyDict_GetItemString(module_state().module_dict, "im_inp");
    PyObject *result = PyObject_CallFunction(show, const_cast<char *>("(Os)"), image, "hello");
    for (const std::string &call : displaytest::recorded_calls()) std::cout << "then call: " << call << "\n";
    if (result == nullptr) {
      for (const moduletest::TracebackEntry &entry : moduletest::traceback_entries())
        std::cout << "then entry: " << entry << "\n";
      std::cout << "then error: " << testsupport::take_exception() << "\n";
    }
    Py_XDECREF(result);
  };
  ProcessResult result = run_import(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("ok\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("then entry: " + show_img_entry(LINE_PRINT_MSG) + "\nthen error: KeyboardInterrupt\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("then call: "), std::string::npos) << result.out;
}

}  // namespace
