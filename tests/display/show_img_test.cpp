// _show_img called as users call it, through the function object that start-up
// binds, against the recording cv2: what it passes to cv2 and in which order,
// what it prints, how it binds its arguments, and where it reports failures.
#include "display/show_img.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/standin_scenarios.h"
#include "display/prepared_objects.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "pyhost_testing.h"
#include "support/interpreter.h"
#include "support/python27.h"

namespace {

using namespace displaytest;
using namespace tonesplit;
using moduletest::TracebackEntry;
using testsupport::Ref;
using testsupport::take_exception;
using Calls = std::vector<std::string>;

// The whole recording of a successful call. The window size is 80 per cent of the standard image,
// width first: 640 * 0.8 = 512 and 480 * 0.8 = 384. The last entry depends on waitKey giving 27,
// which tests that set no other key rely on.
const Calls shown_and_closed = {"namedWindow('Example', 0)",
                                "resizeWindow('Example', 512, 384)",
                                "moveWindow('Example', 600, 20)",
                                "imshow('Example', image)",
                                "waitKey()",
                                "destroyAllWindows()"};
// The same calls without destroyAllWindows. It copies from the list above, so it has to stay below
// it: objects at namespace scope are initialized in the order they are defined.
const Calls shown_and_left_open(shown_and_closed.begin(), shown_and_closed.end() - 1);

// Each test gets _show_img bound in the module dictionary with the recording cv2 as its global,
// and calls it through the function object. Window calls and recorded writes land in one list, so
// a single comparison checks both content and order.
class ShowImgTest : public moduletest::ModuleStateTest {
 protected:
  // Runs once, before the first test: the interpreter must be up before any object is made, and
  // the static types must be readied before their objects are compared.
  static void SetUpTestSuite() {
    testsupport::ensure_interpreter();
    import_standins();
    // Types readied on first use keep what readying made.
    Py_XDECREF(make_image("warm-up", Py_None));
    Py_XDECREF(make_recording_stdout());
    ready_test_types();
  }
  // Defined further down, once both of the types it readies have been defined.
  static void ready_test_types();

  void SetUp() override {
    share_call_list();
    ModuleStateTest::SetUp();
    // The routine looks cv2 up in the module's dictionary, so the recording module from
    // sys.modules is put there. The lookup gives a borrowed reference, and the dictionary takes
    // its own.
    PyDict_SetItem(module_state().module_dict, names().cv2, PyDict_GetItemString(PyImport_GetModuleDict(), "cv2"));
    ASSERT_EQ(bind_show_img(), 0) << take_exception();
    // Borrowed: the module dictionary keeps the function alive, so a test must not remove that
    // entry while it still calls function_.
    function_ = PyDict_GetItem(module_state().module_dict, names()._show_img);
    saved_stdout_ = PySys_GetObject(const_cast<char *>("stdout"));
    // PySys_GetObject lends its reference. Once a test replaces sys.stdout, sys lets go of the old
    // object, so the fixture needs a reference of its own to restore it.
    Py_XINCREF(saved_stdout_);
  }

  void TearDown() override {
    // Restoring comes before the fixture drops its reference. If there was no sys.stdout at the
    // start, saved_stdout_ is null and this call removes the entry again.
    PySys_SetObject(const_cast<char *>("stdout"), saved_stdout_);
    Py_CLEAR(saved_stdout_);
    // The flag is shared by the whole program; left set, it would make the writes of the following
    // tests fail.
    writes_fail = false;
    reset_recordings();
    ModuleStateTest::TearDown();
  }

  // sys.stdout becomes a writer that records into the call list.
  PyObject *record_stdout() {
    Ref writer(make_recording_stdout());
    // sys takes a reference of its own, so the Ref may let go on return. The pointer handed out is
    // good for as long as this writer stays sys.stdout.
    PySys_SetObject(const_cast<char *>("stdout"), writer.get());
    return writer.get();  // borrowed: sys holds it
  }

  // _show_img(*args, **kwargs), kwargs NULL for none. The result, or NULL.
  PyObject *call(PyObject *args, PyObject *kwargs = nullptr) { return PyObject_Call(function_, args, kwargs); }

  // Expects failure at `line` of _show_img with `error`; takes the exception.
  void expect_failure(PyObject *result, ScriptLine line, const std::string &error) {
    EXPECT_EQ(result, nullptr);
    Py_XDECREF(result);
    // The traceback is read first, because taking the exception below clears it. One entry is
    // expected: the failure belongs to _show_img and to no frame above or below it.
    std::vector<TracebackEntry> entries = moduletest::traceback_entries();
    EXPECT_EQ(entries, (std::vector<TracebackEntry>{{"tonesplit.py", line, "tonesplit._show_img"}}));
    EXPECT_EQ(take_exception(), error);
  }

  // Takes over the result. The exception is fetched only when the comparison fails, as the message
  // of the failed check.
  void expect_none(PyObject *result) {
    EXPECT_EQ(result, Py_None) << take_exception();
    Py_XDECREF(result);
  }

  PyObject *function_ = nullptr;
  PyObject *saved_stdout_ = nullptr;
};

// The Ref releases the caller's reference on return, so the image must hold its own. The label
// "image" is the text that recorded calls show for it.
Ref image_of_shape(PyObject *shape /* taken over */) {
  Ref owned(shape);
  return Ref(make_image("image", shape));
}

// Height comes first, as in the script's "h, w": 480 high and 640 wide.
Ref standard_image() { return image_of_shape(Py_BuildValue("(iii)", 480, 640, 3)); }

// --- The window calls ------------------------------------------------------

TEST_F(ShowImgTest, MakesTheSixWindowCallsInOrderAndPrintsNothing) {
  PyObject *writer = record_stdout();
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  expect_none(call(args.get()));
  // The recording stdout writes into the same list, so equality with the six window calls also
  // shows that nothing was printed.
  EXPECT_EQ(recorded_calls(), shown_and_closed);
  (void)writer;
}

TEST_F(ShowImgTest, TheWindowGetsTheImageItselfAndThePreparedArgumentTuple) {
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  expect_none(call(args.get()));
  // recorded_calls gives text, which cannot tell an object from an equal one. The raw list holds
  // (name, argument tuple) pairs; entry 2 is moveWindow and entry 3 is imshow.
  PyObject *calls =
      PyDict_GetItemString(PyModule_GetDict(PyDict_GetItemString(PyImport_GetModuleDict(), "cv2")), "calls");
  ASSERT_EQ(PyList_GET_SIZE(calls), 6);
  EXPECT_EQ(PyTuple_GET_ITEM(PyTuple_GET_ITEM(PyList_GET_ITEM(calls, 2), 1), 0), names().Example);
  // The very tuple made at start-up is passed, not one built for this call.
  EXPECT_EQ(PyTuple_GET_ITEM(PyList_GET_ITEM(calls, 2), 1), prepared().move_window_args);
  EXPECT_EQ(PyTuple_GET_ITEM(PyTuple_GET_ITEM(PyList_GET_ITEM(calls, 3), 1), 1), image.get());
}

// A key code of a type of its own, equal to an int of its value: its
// comparison with 27 reaches the module's int constant itself.
struct KeyObject {
  PyObject_HEAD
  long code;
};

PyObject *compare_key(PyObject *self, PyObject *other, int op) {
  // Any operator but ==, and any operand that is not an int, gets NotImplemented, so the
  // interpreter goes on to its other ways of comparing. A long 27 would not be accepted here,
  // which is why a match shows that the int constant arrived.
  if (op != Py_EQ || !PyInt_Check(other)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  return PyBool_FromLong(((KeyObject *)self)->code == PyInt_AS_LONG(other));
}

// Filled by a lambda so that the few slots in use can be set by name; the rest stay zero. The type
// is unusable until ready_test_types has run.
PyTypeObject key_object_type = [] {
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = "keycode";
  t.tp_basicsize = sizeof(KeyObject);
  t.tp_dealloc = [](PyObject *self) { PyObject_Del(self); };
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_richcompare = compare_key;
  return t;
}();

PyObject *key_object(long code) {
  // PyObject_New fills in just the object head, so code holds garbage until the next line sets it.
  KeyObject *key = PyObject_New(KeyObject, &key_object_type);
  key->code = code;
  return (PyObject *)key;
}

struct KeyCase {
  const char *name;
  // A function rather than an object: the cases are built when the tests are registered, before
  // SetUpTestSuite has started the interpreter. The test calls it and gets a new reference.
  std::function<PyObject *()> key;
  bool closes;
};

// GoogleTest finds this by the argument's type and prints the case's name; without it a failure
// would show the raw bytes of the structure.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

// The fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class KeyCodeTest : public ShowImgTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodeTest, OnlyAKeyCodeEqualTo27ClosesTheWindows) {
  // The recording waitKey answers with this object, so the comparison in the routine meets the
  // type and value of the case.
  set_standin("cv2", "_result_waitKey", GetParam().key());
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  expect_none(call(args.get()));
  EXPECT_EQ(recorded_calls(), GetParam().closes ? shown_and_closed : shown_and_left_open);
}

// The comparison is Python's ==, so an int, a long and a float equal to 27 all close the windows.
// The near misses catch shortcuts: 0x10001B has 27 in its low byte, 2**30 + 27 has 27 in its
// lowest 30 bits, -27 has the same magnitude, and 27.5 becomes 27 when truncated.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodeTest,
    ::testing::Values(KeyCase{"int 27", [] { return PyInt_FromLong(27); }, true},
                      KeyCase{"long 27", [] { return PyLong_FromLong(27); }, true},
                      KeyCase{"float 27.0", [] { return PyFloat_FromDouble(27.0); }, true},
                      KeyCase{"bool True", [] { return PyBool_FromLong(1); }, false},
                      KeyCase{"int 28", [] { return PyInt_FromLong(28); }, false},
                      KeyCase{"string '27'", [] { return PyString_FromString("27"); }, false},
                      KeyCase{"27 with bits above the low byte", [] { return PyInt_FromLong(0x10001B); }, false},
                      KeyCase{"int -27", [] { return PyInt_FromLong(-27); }, false},
                      KeyCase{"long -27", [] { return PyLong_FromLong(-27); }, false},
                      KeyCase{"long 2**40", [] { return PyLong_FromLongLong(1LL << 40); }, false},
                      KeyCase{"long 2**30 + 27", [] { return PyLong_FromLongLong((1LL << 30) + 27); }, false},
                      KeyCase{"float 27.5", [] { return PyFloat_FromDouble(27.5); }, false},
                      KeyCase{"an object that equals the int 27", [] { return key_object(27); }, true},
                      KeyCase{"an object that equals the int 28", [] { return key_object(28); }, false},
                      KeyCase{"None (no key before a timeout)", [] { Py_RETURN_NONE; }, false}),
    moduletest::NamedByDescription());

struct SizeCase {
  const char *shape;  // Py_BuildValue format of the image's shape
  // Called inside the test, because the shape can be made only once the interpreter runs.
  std::function<PyObject *()> make_shape;
  const char *resize;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.shape; }

class WindowSizeTest : public ShowImgTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSizeTest, IsEightyPerCentOfTheImageTruncatedTowardZero) {
  Ref image = image_of_shape(GetParam().make_shape());
  Ref args(PyTuple_Pack(1, image.get()));
  expect_none(call(args.get()));
  Calls calls = recorded_calls();
  // Stops the test if resizeWindow, the second call, was never reached; indexing the list would
  // then read past its end.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], GetParam().resize);
}

// Worked sizes, width first: 641 * 0.8 = 512.8 gives 512, and 3 * 0.8 = 2.4 gives 2. A width of 1
// gives 0.8 and so 0. For -641 the product is -512.8 and the result -512, where rounding down
// would give -513. With floats, 640.9 * 0.8 = 512.72 gives 512, so the items are not truncated
// before the multiplication. The N format hands the new longs over to the tuple.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowSizeTest,
    ::testing::Values(
        SizeCase{"(480, 640, 3)", [] { return Py_BuildValue("(iii)", 480, 640, 3); },
                 "resizeWindow('Example', 512, 384)"},
        SizeCase{"(480, 1920): the pipeline's composite", [] { return Py_BuildValue("(ii)", 480, 1920); },
                 "resizeWindow('Example', 1536, 384)"},
        SizeCase{"(3, 641)", [] { return Py_BuildValue("(ii)", 3, 641); }, "resizeWindow('Example', 512, 2)"},
        SizeCase{"(480, 1)", [] { return Py_BuildValue("(ii)", 480, 1); }, "resizeWindow('Example', 0, 384)"},
        SizeCase{"(-3, -641)", [] { return Py_BuildValue("(ii)", -3, -641); }, "resizeWindow('Example', -512, -2)"},
        SizeCase{"(480L, 640L)", [] { return Py_BuildValue("(NN)", PyLong_FromLong(480), PyLong_FromLong(640)); },
                 "resizeWindow('Example', 512, 384)"},
        SizeCase{"(480.9, 640.9)", [] { return Py_BuildValue("(dd)", 480.9, 640.9); },
                 "resizeWindow('Example', 512, 384)"},
        SizeCase{"[480, 640, 3]: a list", [] { return Py_BuildValue("[iii]", 480, 640, 3); },
                 "resizeWindow('Example', 512, 384)"}),
    moduletest::NamedByDescription());

// --- Failures in the body ----------------------------------------------------

struct ShapeCase {
  // One image whose shape cannot be used, with the line that must report it and the calls that may
  // come before.
  const char *name;
  std::function<PyObject *()> make_image;  // new reference
  ScriptLine line;
  const char *error;
  Calls calls;
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class ShapeTest : public ShowImgTest, public ::testing::WithParamInterface<ShapeCase> {};

// Slicing and unpacking the shape fail at LINE_SHAPE, before any window exists. Items that unpack
// but cannot be multiplied fail at LINE_RESIZE_WINDOW, when namedWindow has already been called.
TEST_P(ShapeTest, AnUnusableShapeFailsBeforeOrAtTheFirstUseOfItsItems) {
  Ref image(GetParam().make_image());
  Ref args(PyTuple_Pack(1, image.get()));
  expect_failure(call(args.get()), GetParam().line, GetParam().error);
  EXPECT_EQ(recorded_calls(), GetParam().calls);
}

// Gives up the Ref's ownership, since the cases return a plain new reference.
PyObject *image_with(PyObject *shape) { return image_of_shape(shape).release(); }

// The string "ab" shows how far a wrong shape can get: its slice is "ab", which unpacks into 'a'
// and 'b', and the error comes when 'b' is multiplied by 0.8. By then namedWindow is recorded. An
// int shape cannot be sliced at all and fails before any call.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest,
                         ::testing::Values(ShapeCase{"one item",
                                                     [] { return image_with(Py_BuildValue("(i)", 480)); },
                                                     LINE_SHAPE,
                                                     "ValueError: need more than 1 value to unpack",
                                                     {}},
                                           ShapeCase{"no items",
                                                     [] { return image_with(PyTuple_New(0)); },
                                                     LINE_SHAPE,
                                                     "ValueError: need more than 0 values to unpack",
                                                     {}},
                                           ShapeCase{"None as the image",
                                                     [] { Py_RETURN_NONE; },
                                                     LINE_SHAPE,
                                                     "AttributeError: 'NoneType' object has no attribute 'shape'",
                                                     {}},
                                           ShapeCase{"an int shape",
                                                     [] { return image_with(PyInt_FromLong(5)); },
                                                     LINE_SHAPE,
                                                     "TypeError: 'int' object is unsliceable",
                                                     {}},
                                           ShapeCase{"a string shape",
                                                     [] { return image_with(PyString_FromString("ab")); },
                                                     LINE_RESIZE_WINDOW,
                                                     "TypeError: can't multiply sequence by non-int of type 'float'",
                                                     {"namedWindow('Example', 0)"}},
                                           ShapeCase{
                                               "a shape of None items",
                                               [] { return image_with(Py_BuildValue("(OO)", Py_None, Py_None)); },
                                               LINE_RESIZE_WINDOW,
                                               "TypeError: unsupported operand type(s) for *: 'NoneType' and 'float'",
                                               {"namedWindow('Example', 0)"}}),
                         moduletest::NamedByDescription());

// A cv2 of its own for the routine: the stand-in's entries, with changes.
class ChangedCv2Test : public ShowImgTest {
 protected:
  // Copies the entries into a new module, so that a test can replace or delete functions without
  // touching the one in sys.modules. The copied functions still record where recorded_calls looks.
  PyObject *use_changed_cv2() {
    Ref changed(PyModule_New("cv2"));
    PyDict_Update(PyModule_GetDict(changed.get()),
                  PyModule_GetDict(PyDict_GetItemString(PyImport_GetModuleDict(), "cv2")));
    PyDict_SetItem(module_state().module_dict, names().cv2, changed.get());
    // Borrowed: the module dictionary holds the new module, and that module holds this dictionary.
    // It stays usable until the global cv2 is bound to something else.
    return PyModule_GetDict(changed.get());
  }
};

PyObject *raise_runtime_error(PyObject *self, PyObject *) {
  // self is the string given to PyCFunction_NewEx, so one C function can stand in place of any cv2
  // function and still name it in the error.
  PyErr_Format(PyExc_RuntimeError, "%s failed", PyString_AsString(self));
  return nullptr;
}
PyMethodDef failing_def = {"failing", raise_runtime_error, METH_VARARGS, nullptr};

// A key code that cannot be compared.
PyObject *refuse_comparison(PyObject *, PyObject *, int) {
  PyErr_SetString(PyExc_ValueError, "no comparison");
  return nullptr;
}
PyTypeObject incomparable_type = [] {
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = "incomparable";
  t.tp_basicsize = sizeof(PyObject);
  t.tp_dealloc = [](PyObject *self) { PyObject_Del(self); };
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  // Every comparison with such an object raises, which lets a test fail the "k == 27" statement
  // itself rather than the call before it.
  t.tp_richcompare = refuse_comparison;
  return t;
}();

void ShowImgTest::ready_test_types() {
  // A static type has to be readied before use: this fills in its inherited slots and its
  // dictionary. Running it once per suite keeps what it allocates out of the single tests.
  ASSERT_EQ(PyType_Ready(&incomparable_type), 0);
  ASSERT_EQ(PyType_Ready(&key_object_type), 0);
}

struct StepCase {
  const char *fails;  // the cv2 function that raises
  ScriptLine line;
  // How many entries of shown_and_closed must be recorded when the step raises; it equals the
  // step's own position in that list.
  size_t calls_before;
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.fails; }

class FailingStepTest : public ChangedCv2Test, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FailingStepTest, IsReportedAtItsLineAfterTheCallsBeforeIt) {
  PyObject *dict = use_changed_cv2();
  Ref name(PyString_FromString(GetParam().fails));
  // The name goes in as self, from which raise_runtime_error builds its message. The function
  // keeps its own reference to it.
  Ref failing(PyCFunction_NewEx(&failing_def, name.get(), nullptr));
  PyDict_SetItemString(dict, GetParam().fails, failing.get());
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  expect_failure(call(args.get()), GetParam().line, std::string("RuntimeError: ") + GetParam().fails + " failed");
  // For resizeWindow calls_before is 1, so the list must hold namedWindow alone. A longer list
  // would mean that the routine went on after the error, or that the failing call was recorded.
  EXPECT_EQ(recorded_calls(), Calls(shown_and_closed.begin(), shown_and_closed.begin() + GetParam().calls_before));
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTest,
                         ::testing::Values(StepCase{"namedWindow", LINE_NAMED_WINDOW, 0},
                                           StepCase{"resizeWindow", LINE_RESIZE_WINDOW, 1},
                                           StepCase{"moveWindow", LINE_MOVE_WINDOW, 2},
                                           StepCase{"imshow", LINE_IMSHOW, 3}, StepCase{"waitKey", LINE_WAIT_KEY, 4},
                                           StepCase{"destroyAllWindows", LINE_DESTROY_WINDOWS, 5}),
                         moduletest::NamedByDescription());

// Two statements that can fail without a cv2 function raising: reading a constant and comparing
// the key.
TEST_F(ChangedCv2Test, AMissingConstantAndAnIncomparableKeyAreReportedAtTheirLines) {
  PyObject *dict = use_changed_cv2();
  PyDict_DelItemString(dict, "WINDOW_NORMAL");
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  expect_failure(call(args.get()), LINE_NAMED_WINDOW,
                 "AttributeError: 'module' object has no attribute 'WINDOW_NORMAL'");
  // The constant is read as an argument, before namedWindow is called, so nothing is recorded. The
  // second half of the test relies on the list still being empty.
  EXPECT_EQ(recorded_calls(), Calls{});

  // THRESH_BINARY serves because it is 0, the flag that shown_and_left_open expects in
  // namedWindow's recorded arguments.
  PyDict_SetItemString(dict, "WINDOW_NORMAL", PyDict_GetItemString(dict, "THRESH_BINARY"));
  set_standin("cv2", "_result_waitKey", PyObject_New(PyObject, &incomparable_type));
  expect_failure(call(args.get()), LINE_IF_ESCAPE, "ValueError: no comparison");
  EXPECT_EQ(recorded_calls(), shown_and_left_open);
}

TEST_F(ShowImgTest, WithoutTheGlobalCv2FailsAtNamedWindowAfterTheMessage) {
  record_stdout();
  // The message and the image's shape need no cv2, so the routine gets as far as its first use of
  // the name. The two writes recorded below show that the print statement ran to its end.
  PyDict_DelItem(module_state().module_dict, names().cv2);
  Ref image = standard_image();
  Ref args(Py_BuildValue("(Os)", image.get(), "hello"));
  expect_failure(call(args.get()), LINE_NAMED_WINDOW, "NameError: name 'cv2' is not defined");
  EXPECT_EQ(recorded_calls(), (Calls{"write('[IMAGE] hello')", "write('\\n')"}));
}

TEST_F(ShowImgTest, ReadsTheGlobalCv2AfreshAtEveryStatement) {
  // A waitKey that rebinds the global cv2 to a module without
  // destroyAllWindows: LINE_DESTROY_WINDOWS then finds the new binding.
  Ref empty(PyModule_New("cv2"));
  struct Rebind {
    static PyObject *wait_key(PyObject *replacement, PyObject *) {
      // self is the empty module, given to PyCFunction_NewEx below. The binding changes while the
      // routine is running, between two of its statements.
      PyDict_SetItem(module_state().module_dict, names().cv2, replacement);
      // 27 makes the routine enter the branch with destroyAllWindows, the next statement to look
      // cv2 up.
      return PyInt_FromLong(27);
    }
  };
  // Static because a function object keeps a pointer to its definition, not a copy of it.
  static PyMethodDef rebind_def = {"waitKey", Rebind::wait_key, METH_VARARGS, nullptr};
  Ref changed(PyModule_New("cv2"));
  PyDict_Update(PyModule_GetDict(changed.get()),
                PyModule_GetDict(PyDict_GetItemString(PyImport_GetModuleDict(), "cv2")));
  Ref wait_key(PyCFunction_NewEx(&rebind_def, empty.get(), nullptr));
  PyObject_SetAttrString(changed.get(), "waitKey", wait_key.get());
  PyDict_SetItem(module_state().module_dict, names().cv2, changed.get());
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  // A routine that had kept the first cv2 would find destroyAllWindows there and succeed; the
  // AttributeError shows that it looked the name up again.
  expect_failure(call(args.get()), LINE_DESTROY_WINDOWS,
                 "AttributeError: 'module' object has no attribute 'destroyAllWindows'");
}

// --- Callees of every kind ---------------------------------------------------

// An interpreter-level function that records its arguments like the stand-in.
PyObject *record_frame(PyFrameObject *frame) {
  // The arguments are the first co_argcount entries of f_localsplus. They belong to the frame, so
  // each gets a new reference before PyTuple_SET_ITEM takes one over.
  PyCodeObject *code = frame->f_code;
  PyObject *args = PyTuple_New(code->co_argcount);
  for (int i = 0; i < code->co_argcount; i++) {
    PyObject *arg = frame->f_localsplus[i];
    Py_INCREF(arg);
    PyTuple_SET_ITEM(args, i, arg);
  }
  PyObject *calls =
      PyDict_GetItemString(PyModule_GetDict(PyDict_GetItemString(PyImport_GetModuleDict(), "cv2")), "calls");
  // The entry has the (name, arguments) form of the other recordings, so recorded_calls can read
  // both. N hands the tuple over to the entry; the list then takes its own reference to the entry.
  PyObject *entry = Py_BuildValue("(sN)", PyString_AsString(code->co_name), args);
  PyList_Append(calls, entry);
  Py_DECREF(entry);
  // Keeps the run on the path that ends with destroyAllWindows, so every replaced function is
  // reached.
  if (std::string(PyString_AsString(code->co_name)) == "waitKey") return PyInt_FromLong(27);
  Py_RETURN_NONE;
}

// The kinds of callable that a call may treat differently: a Python function, one with other code
// flags, and methods bound around a Python function or a builtin.
enum class CalleeKind {
  interpreter_function,
  interpreter_function_with_closure_flags,
  bound_interpreter_function,
  bound_builtin
};

struct CalleeCase {
  const char *name;
  CalleeKind kind;
};

void PrintTo(const CalleeCase &c, std::ostream *os) { *os << c.name; }

class CalleeKindTest : public ChangedCv2Test, public ::testing::WithParamInterface<CalleeCase> {};

TEST_P(CalleeKindTest, SeesTheSameArgumentsAsABuiltin) {
  struct Function {
    const char *name;
    int argcount;
  };
  PyObject *dict = use_changed_cv2();
  Ref instance(PyString_FromString("self"));
  CalleeKind kind = GetParam().kind;
  bool bound = kind == CalleeKind::bound_interpreter_function || kind == CalleeKind::bound_builtin;
  // moveWindow is left out and stays the plain recording function, which is why the expected list
  // below makes an exception for it.
  for (const Function &f : {Function{"namedWindow", 2}, Function{"resizeWindow", 3}, Function{"imshow", 2},
                            Function{"waitKey", 0}, Function{"destroyAllWindows", 0}}) {
    PyObject *callee;
    if (kind == CalleeKind::bound_builtin) {
      callee = PyDict_GetItemString(dict, f.name);
      // The dictionary lends its reference, while the other branch returns a new one. After this
      // both branches own callee, and the releases below fit both.
      Py_INCREF(callee);
    } else {
      // 0x43 is CO_OPTIMIZED, CO_NEWLOCALS and CO_NOFREE together; 0x03 lacks CO_NOFREE. The
      // interpreter chooses its shortest way of calling a function by these flags, so both forms
      // are tried.
      int flags = kind == CalleeKind::interpreter_function_with_closure_flags ? 0x03 : 0x43;
      // A bound function receives the instance as one more positional argument, so its code must
      // declare one more.
      callee = PyHost_NewNativeFunction(f.name, f.argcount + (bound ? 1 : 0), nullptr, flags, record_frame,
                                        module_state().module_dict);
    }
    ASSERT_NE(callee, nullptr) << take_exception();
    if (bound) {
      // The method holds its own reference to the function, so the test's reference is dropped and
      // callee then names the method.
      PyObject *method = PyMethod_New(callee, instance.get(), (PyObject *)&PyString_Type);
      Py_DECREF(callee);
      callee = method;
    }
    PyDict_SetItemString(dict, f.name, callee);
    Py_DECREF(callee);
  }
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  expect_none(call(args.get()));
  Calls expected = shown_and_closed;
  // A bound callee records its instance first: "imshow('Example', image)" becomes "imshow('self',
  // 'Example', image)", while "waitKey()" becomes "waitKey('self')", without a comma.
  if (bound)
    for (std::string &c : expected)
      if (c.rfind("moveWindow", 0) != 0) {
        std::string::size_type open = c.find('(');
        c.insert(open + 1, c[open + 1] == ')' ? "'self'" : "'self', ");
      }
  EXPECT_EQ(recorded_calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Callees, CalleeKindTest,
                         ::testing::Values(CalleeCase{"interpreter function", CalleeKind::interpreter_function},
                                           CalleeCase{"interpreter function, other flags",
                                                      CalleeKind::interpreter_function_with_closure_flags},
                                           CalleeCase{"bound interpreter function",
                                                      CalleeKind::bound_interpreter_function},
                                           CalleeCase{"bound builtin", CalleeKind::bound_builtin}),
                         moduletest::NamedByDescription());

// --- The console line --------------------------------------------------------

struct MessageCase {
  // One value of msg, with the writes it must cause and the error, if any, of the print statement.
  const char *name;
  std::function<PyObject *()> message;  // NULL result: no msg argument
  Calls writes;
  const char *error;  // at LINE_PRINT_MSG, or nullptr
};

void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

class ConsoleLineTest : public ShowImgTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ConsoleLineTest, IsPrintedBeforeAnyWindowCall) {
  record_stdout();
  Ref image = standard_image();
  Ref message(GetParam().message());
  // A null message gives a one-item tuple, so the parameter's default is used; a None message is
  // passed as a second item. Both must print nothing.
  Ref args(message ? PyTuple_Pack(2, image.get(), message.get()) : PyTuple_Pack(1, image.get()));
  PyObject *result = call(args.get());
  Calls expected = GetParam().writes;
  if (GetParam().error == nullptr) {
    expect_none(result);
    // The writes come first and the window calls after them, all in one list, so the order between
    // printing and showing is checked as well.
    expected.insert(expected.end(), shown_and_closed.begin(), shown_and_closed.end());
  } else {
    expect_failure(result, LINE_PRINT_MSG, GetParam().error);
  }
  EXPECT_EQ(recorded_calls(), expected);
}

// The test is "is not None", not truth: the empty string still prints its line, and 0 and False
// get as far as the concatenation, which refuses them. A unicode message makes the whole line
// unicode, hence the u in the recorded write.
INSTANTIATE_TEST_SUITE_P(
    Messages, ConsoleLineTest,
    ::testing::Values(
        MessageCase{"a byte string",
                    [] { return PyString_FromString("hello"); },
                    {"write('[IMAGE] hello')", "write('\\n')"},
                    nullptr},
        MessageCase{
            "the empty string", [] { return PyString_FromString(""); }, {"write('[IMAGE] ')", "write('\\n')"}, nullptr},
        MessageCase{"a unicode string",
                    [] { return PyUnicode_FromString("hi"); },
                    {"write(u'[IMAGE] hi')", "write('\\n')"},
                    nullptr},
        MessageCase{"None", [] { Py_RETURN_NONE; }, {}, nullptr},
        MessageCase{"no message", [] { return (PyObject *)nullptr; }, {}, nullptr},
        MessageCase{"0", [] { return PyInt_FromLong(0); }, {}, "TypeError: cannot concatenate 'str' and 'int' objects"},
        MessageCase{
            "False", [] { return PyBool_FromLong(0); }, {}, "TypeError: cannot concatenate 'str' and 'bool' objects"}),
    moduletest::NamedByDescription());

TEST_F(ShowImgTest, ASetSoftspaceGivesOneBlankFirstAndIsClearAfterwards) {
  PyObject *writer = record_stdout();
  Ref one(PyInt_FromLong(1));
  // A set softspace means that an earlier print left a blank owing; 2.7's print writes that blank
  // before its next item.
  PyObject_SetAttrString(writer, "softspace", one.get());
  Ref image = standard_image();
  Ref args(Py_BuildValue("(Os)", image.get(), "hello"));
  expect_none(call(args.get()));
  Calls calls = recorded_calls();
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3), (Calls{"write(' ')", "write('[IMAGE] hello')", "write('\\n')"}));
  // PyFile_SoftSpace returns the old value while it sets the new one, so this reads the flag that
  // the routine left.
  EXPECT_EQ(PyFile_SoftSpace(writer, 0), 0);
}

TEST_F(ShowImgTest, AFailedWriteStopsThePrintStatement) {
  record_stdout();
  // The writer records a call before it fails, so the text appears in the list. The newline after
  // it must not.
  writes_fail = true;
  Ref image = standard_image();
  Ref args(Py_BuildValue("(Os)", image.get(), "hello"));
  expect_failure(call(args.get()), LINE_PRINT_MSG, "IOError: disk full");
  EXPECT_EQ(recorded_calls(), (Calls{"write('[IMAGE] hello')"}));
}

TEST_F(ShowImgTest, WithoutSysStdoutOnlyAMessageFails) {
  // A null value deletes sys.stdout; TearDown puts the saved object back.
  PySys_SetObject(const_cast<char *>("stdout"), nullptr);
  Ref image = standard_image();
  Ref with_message(Py_BuildValue("(Os)", image.get(), "hello"));
  expect_failure(call(with_message.get()), LINE_PRINT_MSG, "RuntimeError: lost sys.stdout");
  EXPECT_EQ(recorded_calls(), Calls{});
  // Without a message the print statement is skipped, so the missing stdout is never looked up and
  // the same image is shown normally.
  Ref without(PyTuple_Pack(1, image.get()));
  expect_none(call(without.get()));
  EXPECT_EQ(recorded_calls(), shown_and_closed);
}

// The interpreter's own file object, in a child whose output is captured.
TEST_F(ShowImgTest, WritesTheLineToTheRealStdoutAfterItsSoftspace) {
  Ref image = standard_image();
  // Run in a child process so that the interpreter's real file object can write while the parent
  // captures the output. The checks follow in the parent, on the text.
  testsupport::ProcessResult result = testsupport::run_child([&] {
    PyObject *out = PySys_GetObject(const_cast<char *>("stdout"));
    Ref args(Py_BuildValue("(Os)", image.get(), "hello"));
    Ref first(call(args.get()));
    // Set between the two calls, so the first line starts without a blank and the second with one.
    // That is the single difference between them in the expected output.
    PyFile_SoftSpace(out, 1);
    Ref second(call(args.get()));
    int flag = PyFile_SoftSpace(out, 0);
    // The interpreter's file object writes through C's stdout, so this flush puts its two lines
    // out ahead of the report that follows on std::cout.
    fflush(stdout);
    std::cout << "results: " << testsupport::repr(first.get()) << " " << testsupport::repr(second.get())
              << "; softspace after: " << flag << "\n";
    std::cout.flush();
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[IMAGE] hello\n [IMAGE] hello\nresults: None None; softspace after: 0\n");
}

// --- Argument binding --------------------------------------------------------

// Objects the binding cases are built from.
enum Value { A, B, M, M2, ONE };

// How the keyword object is made. An interned key may be the same object as the module's own name,
// so a match by pointer finds it; a plain key has equal text in an object of its own, and a
// unicode key is of another type.
struct Key {
  enum Kind { interned, plain, unicode, integer } kind;
  std::string text;
};

struct BindingCase {
  const char *name;
  std::vector<Value> positional;
  // Null and an empty dictionary are different inputs to the wrapper, and both must bind alike. A
  // case that lists keywords must set this, because the test fills the dictionary it creates.
  bool with_dict;  // a keyword dictionary, empty or not, rather than NULL
  std::vector<std::pair<Key, Value>> keywords;
  const char *outcome;  // "shown=LABEL printed=TEXT", or the exception
};

void PrintTo(const BindingCase &c, std::ostream *os) { *os << c.name; }

Key str(const char *text) { return {Key::interned, text}; }
Key plain(const char *text) { return {Key::plain, text}; }
// Takes a std::string rather than a char pointer so that a keyword can contain a NUL byte.
Key uni(const std::string &text) { return {Key::unicode, text}; }

class ArgumentBindingTest : public ShowImgTest, public ::testing::WithParamInterface<BindingCase> {
 protected:
  // Returns a borrowed reference to one of the members below, whereas key() returns a new one. The
  // callers differ accordingly.
  PyObject *value(Value v) {
    switch (v) {
      case A:
        return a_.get();
      case B:
        return b_.get();
      case M:
        return m_.get();
      case M2:
        return m2_.get();
      case ONE:
        return one_.get();
    }
    return nullptr;
  }

  static PyObject *key(const Key &k) {
    switch (k.kind) {
      case Key::interned:
        return PyString_InternFromString(k.text.c_str());
      case Key::plain:
        return PyString_FromStringAndSize(k.text.data(), (Py_ssize_t)k.text.size());
      case Key::unicode:
        // Decoded by length, so a NUL stays inside the key. Bad UTF-8 would give null, which the
        // test asserts against before it uses the key.
        return PyUnicode_DecodeUTF8(k.text.data(), (Py_ssize_t)k.text.size(), nullptr);
      case Key::integer:
        return PyInt_FromLong(std::stol(k.text));
    }
    return nullptr;
  }

  // Made when the fixture is constructed, which is after SetUpTestSuite, so the interpreter is
  // already running. The two images have different labels, "image" and "b", so the outcome tells
  // which of them reached imshow.
  Ref a_{image_of_shape(Py_BuildValue("(iii)", 480, 640, 3)).release()};
  Ref b_{make_image("b", Ref(Py_BuildValue("(ii)", 48, 64)).get())};
  Ref m_{PyString_FromString("m")};
  Ref m2_{PyString_FromString("m2")};
  Ref one_{PyInt_FromLong(1)};
};

// With several keywords, the one a binding error names is the first that
// 2.7's iteration of the keyword dictionary reaches: what the same call of a
// Python function with _show_img's parameters raises on the real 2.7.
std::string real27_keyword_error(const BindingCase &c) {
  // Every byte escaped: the source has no declared encoding.
  auto literal = [](const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string escaped = "'";
    // Each byte becomes \x and two hex digits, for example 0xc3 becomes \xc3, so quotes,
    // backslashes and NULs need no care of their own.
    for (unsigned char byte : bytes) escaped += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
    return escaped + "'";
  };
  std::string src = "import sys\ndef _show_img(im_inp, msg=''): pass\nkw = {}\n";
  // The keys are added one at a time and in the case's order, as the test does it. When two keys
  // collide in the table, that order decides which one iteration meets first.
  for (const auto &entry : c.keywords)
    src += "kw[" + literal(entry.first.text) + (entry.first.kind == Key::unicode ? ".decode('utf-8')" : "") + "] = 1\n";
  // At most one positional argument is passed, whatever the case holds, so cases with more cannot
  // be compared this way. The script prints the TypeError in the form that take_exception gives.
  src += "try: _show_img(" + std::string(c.positional.size() ? "1, " : "") + "**kw)\n" +
         "except TypeError as e: sys.stdout.write('TypeError: %s' % e)\n";
  return testsupport::run_python27(src);
}

TEST_P(ArgumentBindingTest, BindsOrFailsAtTheDefinitionBeforeAnyOutput) {
  record_stdout();
  const BindingCase &c = GetParam();
  Ref args(PyTuple_New((Py_ssize_t)c.positional.size()));
  for (size_t i = 0; i < c.positional.size(); i++) {
    PyObject *v = value(c.positional[i]);
    // PyTuple_SET_ITEM takes over a reference and value() merely lends one.
    Py_INCREF(v);
    PyTuple_SET_ITEM(args.get(), (Py_ssize_t)i, v);
  }
  // Stays null for a call without keywords, which PyObject_Call accepts as none.
  Ref kwargs(c.with_dict ? PyDict_New() : nullptr);
  for (const auto &entry : c.keywords) {
    Ref k(key(entry.first));
    ASSERT_TRUE(k) << take_exception();
    // The dictionary takes its own references, so the new key is released by its Ref and the lent
    // value needs nothing. The order of insertion matters to the cases with colliding keywords.
    PyDict_SetItem(kwargs.get(), k.get(), value(entry.second));
  }
  PyObject *result = call(args.get(), kwargs.get());
  if (result == nullptr) {
    // Binding errors are reported at the def line. The empty call list shows that neither the
    // message nor a window came before the error.
    EXPECT_EQ(moduletest::traceback_entries(),
              (std::vector<TracebackEntry>{{"tonesplit.py", LINE_DEF_SHOW_IMG, "tonesplit._show_img"}}));
    EXPECT_EQ(take_exception(), c.outcome);
    EXPECT_EQ(recorded_calls(), Calls{});
    return;
  }
  Py_DECREF(result);
  std::string printed, shown;
  for (const std::string &call : recorded_calls()) {
    // "write(" has 6 characters, and dropping 7 in all also removes the closing bracket. Several
    // writes are joined, so text and newline come out as '[IMAGE] m''\n', with their quotes.
    if (call.rfind("write(", 0) == 0) printed += call.substr(6, call.size() - 7);
    // "imshow('Example', " has 18 characters and the closing bracket is one more, so what remains
    // is the image's label.
    if (call.rfind("imshow(", 0) == 0) shown = call.substr(18, call.size() - 19);
  }
  EXPECT_EQ("shown=" + shown + " printed=" + printed, c.outcome);
}

// A keyword that a binding error names reads as the same call of a Python
// function with _show_img's parameters gives it on the real 2.7: which one
// comes first, and its text.
TEST_P(ArgumentBindingTest, NamesTheKeywordAsTheReal27Does) {
  const BindingCase &c = GetParam();
  // Cases whose outcome quotes no keyword have nothing to compare, and those with two or more
  // positional arguments cannot be rebuilt by real27_keyword_error.
  if (std::string(c.outcome).find("keyword argument '") == std::string::npos || c.positional.size() > 1)
    return;  // the case names no keyword
  SKIP_WITHOUT_PYTHON27();
  // The expected text of the case itself is checked against a real interpreter; the test above
  // checks the module against that same text.
  EXPECT_EQ(c.outcome, real27_keyword_error(c));
}

// Too few and too many positional arguments have texts of their own. They are shared by the cases
// in which other mistakes are present too but must not be the ones reported.
const char *const at_least_none = "TypeError: _show_img() takes at least 1 positional argument (0 given)";
const char *const at_most_three = "TypeError: _show_img() takes at most 2 positional arguments (3 given)";

// The cases also fix which error wins. A missing im_inp is reported even beside an unknown
// keyword, and three positional arguments are reported even beside msg. Once im_inp is given, by
// position or by name, the keywords are judged in the dictionary's order. A keyword may match by
// object or by text, as str or as unicode. In messages a character outside ASCII reads as "?", and
// a NUL ends the name.
INSTANTIATE_TEST_SUITE_P(
    Bindings, ArgumentBindingTest,
    ::testing::Values(
        BindingCase{"nothing", {}, false, {}, at_least_none},
        BindingCase{"an empty dict alone", {}, true, {}, at_least_none},
        BindingCase{"msg alone", {}, true, {{str("msg"), M}}, at_least_none},
        BindingCase{"msg and an unknown keyword", {}, true, {{str("foo"), ONE}, {str("msg"), M}}, at_least_none},
        BindingCase{"three positional", {A, M, M2}, false, {}, at_most_three},
        BindingCase{"three positional and msg", {A, M, M2}, true, {{str("msg"), M}}, at_most_three},
        BindingCase{"four positional",
                    {A, M, M2, ONE},
                    false,
                    {},
                    "TypeError: _show_img() takes at most 2 positional arguments (4 given)"},
        BindingCase{"one positional", {A}, false, {}, "shown=image printed="},
        BindingCase{"two positional", {A, M}, false, {}, "shown=image printed='[IMAGE] m''\\n'"},
        BindingCase{
            "one positional, msg keyword", {A}, true, {{str("msg"), M}}, "shown=image printed='[IMAGE] m''\\n'"},
        BindingCase{
            "both keywords", {}, true, {{str("im_inp"), A}, {str("msg"), M}}, "shown=image printed='[IMAGE] m''\\n'"},
        BindingCase{"im_inp keyword", {}, true, {{str("im_inp"), A}}, "shown=image printed="},
        BindingCase{"keywords not interned",
                    {},
                    true,
                    {{plain("msg"), M}, {plain("im_inp"), A}},
                    "shown=image printed='[IMAGE] m''\\n'"},
        BindingCase{"unicode msg", {A}, true, {{uni("msg"), M}}, "shown=image printed='[IMAGE] m''\\n'"},
        BindingCase{"unicode im_inp", {}, true, {{uni("im_inp"), A}}, "shown=image printed="},
        BindingCase{"one positional, empty dict", {A}, true, {}, "shown=image printed="},
        BindingCase{"two positional, empty dict", {A, M}, true, {}, "shown=image printed='[IMAGE] m''\\n'"},
        BindingCase{"im_inp twice",
                    {A},
                    true,
                    {{str("im_inp"), B}},
                    "TypeError: _show_img() got multiple values for keyword argument 'im_inp'"},
        BindingCase{"im_inp twice, by text",
                    {A},
                    true,
                    {{plain("im_inp"), B}},
                    "TypeError: _show_img() got multiple values for keyword argument 'im_inp'"},
        BindingCase{"im_inp twice, unicode",
                    {A},
                    true,
                    {{uni("im_inp"), B}},
                    "TypeError: _show_img() got multiple values for keyword argument 'im_inp'"},
        BindingCase{"msg twice",
                    {A, M},
                    true,
                    {{str("msg"), M2}},
                    "TypeError: _show_img() got multiple values for keyword argument 'msg'"},
        BindingCase{"an unexpected keyword",
                    {A},
                    true,
                    {{str("foo"), ONE}},
                    "TypeError: _show_img() got an unexpected keyword argument 'foo'"},
        BindingCase{"an unexpected keyword after im_inp",
                    {},
                    true,
                    {{str("im_inp"), A}, {str("foo"), ONE}},
                    "TypeError: _show_img() got an unexpected keyword argument 'foo'"},
        BindingCase{"an unexpected unicode keyword",
                    {A},
                    true,
                    {{uni("foo"), ONE}},
                    "TypeError: _show_img() got an unexpected keyword argument 'foo'"},
        // The dictionary's table order decides which offender comes first.
        BindingCase{"the first offender decides: unexpected",
                    {A},
                    true,
                    {{str("x"), ONE}, {str("im_inp"), B}},
                    "TypeError: _show_img() got an unexpected keyword argument 'x'"},
        BindingCase{"the first offender decides: twice",
                    {A},
                    true,
                    {{str("foo"), ONE}, {str("im_inp"), B}},
                    "TypeError: _show_img() got multiple values for keyword argument 'im_inp'"},
        BindingCase{"colliding keywords: the first set comes first",
                    {A},
                    true,
                    {{str("colour"), ONE}, {str("im_inp"), B}},
                    "TypeError: _show_img() got an unexpected keyword argument 'colour'"},
        BindingCase{"colliding keywords, the other way",
                    {A},
                    true,
                    {{str("im_inp"), B}, {str("colour"), ONE}},
                    "TypeError: _show_img() got multiple values for keyword argument 'im_inp'"},
        BindingCase{"several unexpected keywords",
                    {A},
                    true,
                    {{str("foo"), ONE}, {str("bar"), ONE}, {str("spam"), ONE}, {str("y"), ONE}, {uni("eggs"), ONE}},
                    "TypeError: _show_img() got an unexpected keyword argument 'y'"},
        BindingCase{"a keyword that is not a string",
                    {A},
                    true,
                    {{Key{Key::integer, "1"}, ONE}},
                    "TypeError: _show_img() keywords must be strings"},
        // The default encoding cannot give these keywords as byte strings.
        BindingCase{"a non-ASCII unicode keyword",
                    {A},
                    true,
                    {{uni("caf\xc3\xa9"), ONE}},
                    "TypeError: _show_img() got an unexpected keyword argument 'caf?'"},
        BindingCase{"a unicode keyword with a NUL",
                    {A},
                    true,
                    {{uni(std::string("a\0b", 3)), ONE}},
                    "TypeError: _show_img() got an unexpected keyword argument 'a'"},
        BindingCase{"a unicode keyword beyond Latin-1",
                    {A},
                    true,
                    {{uni("\xe2\x82\xac\\\xf0\x9f\x98\x80"), ONE}},
                    "TypeError: _show_img() got an unexpected keyword argument '?\\?'"}),
    moduletest::NamedByDescription());

// As on the real 2.7: the default encoding's replacement characters, cut at 400.
TEST_F(ShowImgTest, ALongUnrepresentableKeywordIsShownCutAt400Characters) {
  std::string text;
  // Two UTF-8 bytes make one character, so the key has 500 characters and not 1000; each is
  // outside ASCII and is shown as one "?".
  for (int i = 0; i < 500; i++) text += "\xc3\xa9";
  Ref key(PyUnicode_DecodeUTF8(text.data(), (Py_ssize_t)text.size(), nullptr));
  Ref one(PyInt_FromLong(1));
  Ref kwargs(PyDict_New());
  PyDict_SetItem(kwargs.get(), key.get(), one.get());
  Ref image = standard_image();
  Ref args(PyTuple_Pack(1, image.get()));
  std::string shown(400, '?');
  expect_failure(call(args.get(), kwargs.get()), LINE_DEF_SHOW_IMG,
                 "TypeError: _show_img() got an unexpected keyword argument '" + shown + "'");
}

// --- Binding as a method -------------------------------------------------------

// A class made by type() outlives everything (no cycle collector), so this
// runs in a child and measures only the calls.
TEST_F(ShowImgTest, StoredInAClassItBindsThroughAnInstanceAsIm_inp) {
  testsupport::ProcessResult result = testsupport::run_child([&] {
    Ref class_dict(PyDict_New());
    // The same function object as in the other tests, now found through a class, so attribute
    // lookup goes through its binding slot.
    PyDict_SetItem(class_dict.get(), names()._show_img, function_);
    // The arguments of type(): the name, a tuple of bases with object in it, and the class
    // dictionary.
    Ref type_args(Py_BuildValue("(s(O)O)", "Holder", (PyObject *)&PyBaseObject_Type, class_dict.get()));
    Ref holder(PyObject_Call((PyObject *)&PyType_Type, type_args.get(), nullptr));
    Ref instance(holder ? PyObject_CallObject(holder.get(), nullptr) : nullptr);
    if (!instance) {
      std::cout << "no instance: " << take_exception() << "\n";
      return 1;
    }
    Ref shape(Py_BuildValue("(ii)", 48, 64));
    // The instance becomes im_inp itself, so the shape that the routine reads has to be on it.
    PyObject_SetAttrString(instance.get(), "shape", shape.get());
    Ref unbound(PyObject_GetAttr(holder.get(), names()._show_img));
    std::cout << "through the class: " << (PyMethod_Check(unbound.get()) && PyMethod_GET_SELF(unbound.get()) == nullptr)
              << "\n";
    // Started after the class, the instance and the unbound method exist, so what they hold is not
    // counted against the calls.
    testsupport::LeakCheck leak_check;
    {
      Ref bound(PyObject_GetAttr(instance.get(), names()._show_img));
      std::cout << "through the instance: "
                << (PyMethod_Check(bound.get()) && PyMethod_GET_SELF(bound.get()) == instance.get()) << "\n";
      // No argument is passed: im_inp can come from nowhere but the method's instance.
      Ref no_args(PyTuple_New(0));
      Ref shown(PyObject_Call(bound.get(), no_args.get(), nullptr));
      std::cout << "result: " << (shown ? testsupport::repr(shown.get()) : take_exception()) << "\n";
      PyObject *calls =
          PyDict_GetItemString(PyModule_GetDict(PyDict_GetItemString(PyImport_GetModuleDict(), "cv2")), "calls");
      PyObject *imshow_args = PyTuple_GET_ITEM(PyList_GET_ITEM(calls, 3), 1);
      std::cout << "imshow got the instance: " << (PyTuple_GET_ITEM(imshow_args, 1) == instance.get()) << "\n";
      // 64 * 0.8 = 51.2 and 48 * 0.8 = 38.4, so the size taken from the instance's shape reads 51
      // by 38.
      std::cout << "resize: " << recorded_calls()[1] << "\n";
      Ref via_class_args(PyTuple_Pack(1, instance.get()));
      // An unbound method has no instance to add, so it must be given as the first argument.
      Ref via_class(PyObject_Call(unbound.get(), via_class_args.get(), nullptr));
      std::cout << "through the class with the instance: "
                << (via_class ? testsupport::repr(via_class.get()) : take_exception()) << "\n";
      // The recorded argument tuples hold references to the instance. Replacing the list drops
      // them before the count is compared, and the end of this block releases the Refs.
      share_call_list();
    }
    // Tracebacks may leave objects behind in a cache, which the leak check would count as leaked.
    moduletest::clear_traceback_cache();
    std::cout << "leak check: " << (leak_check.clean() ? "clean" : leak_check.clean().message()) << "\n";
    std::cout.flush();
    return 0;
  });
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out,
            "through the class: 1\nthrough the instance: 1\nresult: None\nimshow got the instance: 1\n"
            "resize: resizeWindow('Example', 51, 38)\nthrough the class with the instance: None\n"
            "leak check: clean\n");
}

}  // namespace

// --- Allocation failures -------------------------------------------------------

namespace {

struct SweepCase {
  const char *name;
  const char *keyword;  // UTF-8 text of a unicode keyword bound to 1, or nullptr
  bool with_message;
  const char *outcome;  // when no allocation fails
};

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

// MemoryError, or what the interpreter reports when the allocation that
// failed belonged to the report of another error: sys.stdout is looked up
// under a new key string ("lost sys.stdout"), or PyErr_Format could not make
// its message (the class alone).
bool reports_memory(const std::string &seen, const std::string &expected) {
  // The last comparison takes the text before the first colon, so for an expected "TypeError: ..."
  // a bare "TypeError" is accepted, but no other message of that class.
  return seen == "MemoryError" || seen == "RuntimeError: lost sys.stdout" ||
         seen == expected.substr(0, expected.find(':'));
}

class AllocationFailureTest : public ShowImgTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  // One call; its outcome as "None" or the exception, which it takes.
  std::string outcome(PyObject *args, PyObject *kwargs) {
    // The Ref releases the result on every path, so the call's own value never counts as a leak in
    // the sweep.
    Ref result(call(args, kwargs));
    if (!result) return take_exception();
    return result.get() == Py_None ? "None" : "not None";
  }
};

TEST_P(AllocationFailureTest, EachFailedAllocationGivesMemoryErrorAndLeavesNothing) {
  record_stdout();
  const SweepCase &c = GetParam();
  Ref image = standard_image();
  Ref args(c.with_message ? Py_BuildValue("(Os)", image.get(), "hello") : PyTuple_Pack(1, image.get()));
  Ref kwargs(c.keyword != nullptr ? PyDict_New() : nullptr);
  if (c.keyword != nullptr) {
    Ref key(PyUnicode_DecodeUTF8(c.keyword, (Py_ssize_t)strlen(c.keyword), nullptr));
    Ref one(PyInt_FromLong(1));
    PyDict_SetItem(kwargs.get(), key.get(), one.get());
  }
  // A first run without failures counts the allocations of one call. That count sets the range of
  // the sweep, so no number has to be kept in step with the code.
  Py_ssize_t before = PyHost_AllocationCount();
  ASSERT_EQ(outcome(args.get(), kwargs.get()), c.outcome);
  Py_ssize_t count = PyHost_AllocationCount() - before;
  moduletest::clear_traceback_cache();
  share_call_list();
  // Without any allocation the loop below would not run once and the test would pass having
  // checked nothing.
  ASSERT_GT(count, 0);

  // Numbered from 1, because PyHost_FailAllocation(0) switches the failure off. If the count is
  // 30, say, the call is repeated 30 times, and each time a later allocation fails.
  for (Py_ssize_t i = 1; i <= count; i++) {
    testsupport::LeakCheck leak_check;
    // Set after the leak check has been created, so that the check's own work cannot use up the
    // failure.
    PyHost_FailAllocation(i);
    std::string seen = outcome(args.get(), kwargs.get());
    // Asked before the failure is switched off, and switched off before anything else here
    // allocates.
    bool failed = PyHost_AllocationFailed();
    PyHost_FailAllocation(0);
    moduletest::clear_traceback_cache();
    share_call_list();
    // A later run may allocate less than the first, so the chosen allocation may never be reached;
    // or the call may get over the failure and end as usual. Neither is an error, and the leak
    // check below still applies.
    if (failed && seen != c.outcome) {
      EXPECT_TRUE(reports_memory(seen, c.outcome)) << seen << " at allocation " << i;
    }
    // Checked after the traceback cache and the call list have been cleared, so what remains was
    // kept by the failing path itself.
    EXPECT_TRUE(leak_check.clean()) << "allocation " << i << " of " << count;
  }
}

// One call that runs through the whole body and two that end in a binding error with a unicode
// keyword, so that making the error message is swept as well.
INSTANTIATE_TEST_SUITE_P(
    Calls, AllocationFailureTest,
    ::testing::Values(SweepCase{"a call with a message", nullptr, true, "None"},
                      SweepCase{"an unrepresentable keyword", "caf\xc3\xa9", false,
                                "TypeError: _show_img() got an unexpected keyword argument 'caf?'"},
                      SweepCase{"im_inp twice, unicode", "im_inp", false,
                                "TypeError: _show_img() got multiple values for keyword argument 'im_inp'"}),
    moduletest::NamedByDescription());

}  // namespace
