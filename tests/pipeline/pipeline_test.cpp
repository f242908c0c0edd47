// The threshold pipeline, one import per child process: the calls it makes in
// order, the globals it leaves, and where each failure is reported.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "support/standin_scenarios.h"
#include "state/objects.h"
#include "module/startup.h"
#include "state/module_state.h"
#include "support/module_fixture.h"
#include "pyhost_testing.h"
#include "support/interpreter.h"

namespace {

using namespace displaytest;
using moduletest::init_entry;
using moduletest::show_img_entry;
using testsupport::ProcessResult;
using namespace tonesplit;

const char *const all_calls =
    "call: imread('photo.jpg')\n"
    "call: cvtColor(image, 6)\n"
    "call: threshold(gray, 0, 255, 8)\n"
    "call: threshold(gray, 150.0, 255, 0)\n"
    "call: hstack((gray, binary@100.0, binary@150.0))\n"
    "call: namedWindow('Example', 0)\n"
    "call: resizeWindow('Example', 1536, 384)\n"
    "call: moveWindow('Example', 600, 20)\n"
    "call: imshow('Example', composite)\n"
    "call: waitKey()\n"
    "call: destroyAllWindows()\n";
// thresh_val is bound twice, first to 100.0 and then to the scaled 150.0, which is why it stands
// beside an im_thresh_1 labelled 100.0. The level returned by the second call goes to _.
const char *const all_globals =
    "globals: jpg_file='photo.jpg' im_inp=image im_gray=gray thresh_val=150.0 im_thresh_1=binary@100.0 _=150.0 "
    "im_thresh_2=binary@150.0\n";

TEST(PipelineTest, RunsTheWholeDemonstrationAndLeavesItsGlobals) {
  ImportScenario scenario;
  scenario.after = [] {
    // The composite is not kept; the tuple given to hstack was exactly the
    // three images, in order.
    PyObject *dict = tonesplit::module_state().module_dict;
    PyObject *calls =
        PyDict_GetItemString(PyModule_GetDict(PyDict_GetItemString(PyImport_GetModuleDict(), "cv2")), "calls");
    // Index 4 is the fifth call, hstack, after imread, cvtColor and two thresholds. Item 1 of a
    // record is its argument tuple, whose first item is the tuple that was stacked.
    PyObject *stacked = PyTuple_GET_ITEM(PyTuple_GET_ITEM(PyList_GET_ITEM(calls, 4), 1), 0);
    // The type and size are settled first, because PyTuple_GET_ITEM in the loop checks neither. If
    // they are wrong, the loop does not run.
    bool same = PyTuple_CheckExact(stacked) && PyTuple_GET_SIZE(stacked) == 3;
    const char *order[] = {"im_gray", "im_thresh_1", "im_thresh_2"};
    // Compares by identity, so an equal copy of an image would not pass. The loop stops at the
    // first mismatch.
    for (int i = 0; same && i < 3; i++) same = PyTuple_GET_ITEM(stacked, i) == PyDict_GetItemString(dict, order[i]);
    std::cout << "hstack got one tuple of the globals: " << same << "\n";
    std::cout << "__test__: " << testsupport::repr(PyDict_GetItemString(dict, "__test__")) << "\n";
  };
  ProcessResult result = run_import(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(all_calls) + "ok\n" + all_globals +
                            "hstack got one tuple of the globals: 1\n__test__: {}\nleak check: clean\n");
  EXPECT_EQ(result.err, "");
}

TEST(PipelineTest, ArgvAsATupleIsIndexedLikeAList) {
  ImportScenario scenario;
  scenario.before = [] {
    // Replaces the list that the scenario has set. Both items are the same as before, so the calls
    // and globals expected are those of the ordinary run.
    PyObject *argv = Py_BuildValue("(ss)", "tonesplit", "photo.jpg");
    PySys_SetObject(const_cast<char *>("argv"), argv);
    // sys holds its own reference to the tuple, so the one from Py_BuildValue is given up.
    Py_DECREF(argv);
  };
  ProcessResult result = run_import(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(all_calls) + "ok\n" + all_globals + "leak check: clean\n");
}

// A failure: the calls made before it, one entry "init tonesplit" at the
// statement's line, and the globals of the statements before it.
struct FailureCase {
  const char *name;
  // Empty for the case that builds its own sys.argv in before, because this field can carry only
  // strings.
  std::vector<std::string> argv;
  // Left null where the argument list alone causes the failure.
  std::function<void()> before;
  // The child's output up to the leak-check line, which the test adds, since each failure has to
  // leave nothing behind.
  std::string expected;
};

// Makes a failed test show the case's description instead of the raw bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class PipelineFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The child exits with 0 even though the import fails: the failure is part of its printed output.
// Where two entries are expected, the outer one comes first, so the line in init tonesplit
// precedes the line in _show_img.
TEST_P(PipelineFailureTest, StopsAtTheStatementWithItsLineAndKeepsEarlierGlobals) {
  ImportScenario scenario;
  scenario.argv = GetParam().argv;
  scenario.before = GetParam().before;
  ProcessResult result = run_import(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().expected + "leak check: clean\n");
}

const std::vector<std::string> with_path = {"tonesplit", "photo.jpg"};

// Takes `name` out of the stand-in module, as a binding without it would be.
void without_standin(const char *module, const char *name) {
  // PyImport_AddModule returns a borrowed reference and creates an empty module if there is none
  // by that name. In that case the deletion fails. PyErr_Print then reports the error and clears
  // it, so the import does not start with an exception pending.
  PyObject *standin = PyImport_AddModule(module);
  if (standin == nullptr || PyObject_DelAttrString(standin, name) < 0) PyErr_Print();
}

// Sets cv2._threshold_results to the results that the two threshold calls give.
std::function<void()> thresholds(std::function<PyObject *()> make_list) {
  // The list is built when the returned function runs in the child. The case tables themselves are
  // made in the test process, outside the child's interpreter, so they can hold only the recipe
  // and not the Python objects.
  return [make_list] { set_standin("cv2", "_threshold_results", make_list()); };
}

// An iterator over the items of a list that ends, or raises RuntimeError,
// after the last; it keeps the list to the end (unlike a list iterator), so
// that exhausting it frees nothing during the measured import.
struct ScriptedIterator {
  // The object header has to come first, so that a pointer to this struct can be used as a
  // PyObject pointer and cast back.
  PyObject_HEAD
  PyObject *items;
  // Index of the item to give next. It equals the list's size once the iterator is exhausted and
  // then stays there, so asking again ends or raises in the same way.
  Py_ssize_t next;
  bool raises;
};

// Null without an exception means the end, and null with one means failure. With the items [100.0]
// and raises set, the first call gives 100.0 and the second raises RuntimeError.
PyObject *scripted_next(PyObject *self) {
  ScriptedIterator *it = reinterpret_cast<ScriptedIterator *>(self);
  if (it->next < PyList_GET_SIZE(it->items)) {
    PyObject *item = PyList_GET_ITEM(it->items, it->next++);
    // The list's reference is borrowed, while the caller expects one of its own to release.
    Py_INCREF(item);
    return item;
  }
  if (it->raises) PyErr_SetString(PyExc_RuntimeError, "iteration failed");
  return nullptr;
}
// An iterator must return itself from iter(), with a new reference. Without this, unpacking would
// reject the object as not iterable.
PyObject *self_iter(PyObject *self) {
  Py_INCREF(self);
  return self;
}
// A lambda sets the few slots by name and leaves the others zero, to be filled in by PyType_Ready.
PyTypeObject scripted_iterator_type = [] {
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = "scripted_iterator";
  t.tp_basicsize = sizeof(ScriptedIterator);
  // Gives up the list taken over by iterator_of and then frees the object. PyObject_Del is the
  // counterpart of PyObject_New, for a type that does not take part in garbage collection.
  t.tp_dealloc = [](PyObject *self) {
    Py_DECREF(reinterpret_cast<ScriptedIterator *>(self)->items);
    PyObject_Del(self);
  };
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_iter = self_iter;
  t.tp_iternext = scripted_next;
  return t;
}();

// Takes the caller's reference to the list, so the result of Py_BuildValue can be passed in
// directly. The deallocator releases it.
PyObject *iterator_of(PyObject *items /* a list, taken over */, bool raises = false) {
  // Called each time, which costs nothing once the type is ready. It is done here and not at
  // static initialisation because it needs a running interpreter.
  PyType_Ready(&scripted_iterator_type);
  ScriptedIterator *it = PyObject_New(ScriptedIterator, &scripted_iterator_type);
  // PyObject_New sets only the header, so all three fields must be assigned before the object is
  // handed out.
  it->items = items;
  it->next = 0;
  it->raises = raises;
  return reinterpret_cast<PyObject *>(it);
}

// The first value arrives and the request for the second raises. The import must report that
// exception and not the message for having too few values.
PyObject *failing_iterator() { return iterator_of(Py_BuildValue("[d]", 100.0), true); }

// The threshold call itself succeeds and is recorded; it is the unpacking of its result that
// fails.
const char *const up_to_first_threshold =
    "call: imread('photo.jpg')\ncall: cvtColor(image, 6)\ncall: threshold(gray, 0, 255, 8)\n";
// Neither thresh_val nor im_thresh_1 appears, since unpacking has to yield both values before
// either name is bound.
const char *const first_three = "globals: jpg_file='photo.jpg' im_inp=image im_gray=gray\n";

// The leading conversion to std::string is needed because two adjacent string pointers cannot be
// added. The argument is the whole error text, type included.
#define AT_23(error)                                                                                               \
  (std::string(up_to_first_threshold) + "entry: " + init_entry(LINE_THRESHOLD_OTSU) + "\nerror: " + error + "\n" + \
   first_three)

const std::string too_many = AT_23("ValueError: too many values to unpack (expected 2)");
// The number in the message is the count of values received, so one value gives "1 value" and an
// empty tuple gives "0 values". The cases below expect the same text from a tuple and from an
// iterator.
const std::string need_one = AT_23("ValueError: need more than 1 value to unpack");
const std::string need_none = AT_23("ValueError: need more than 0 values to unpack");
const std::string not_iterable = AT_23("TypeError: 'NoneType' object is not iterable");
const std::string iteration_failed = AT_23("RuntimeError: iteration failed");

// The cases follow the order of the script's statements. A list given to thresholds holds one
// result for each threshold call reached. With (90.0, "t") first, the level becomes 90.0 * 1.5 =
// 135.0, and the three values of the second result then fail before _ is bound. A level of None is
// bound to thresh_val before the multiplication fails, so the globals still show it.
INSTANTIATE_TEST_SUITE_P(
    Failures, PipelineFailureTest,
    ::testing::Values(
        FailureCase{"argv with the program name only",
                    {"tonesplit"},
                    nullptr,
                    "entry: " + init_entry(LINE_READ_PATH) +
                        "\n"
                        "error: IndexError: list index out of range\nglobals:\n"},
        FailureCase{"sys without argv", with_path, [] { PySys_SetObject(const_cast<char *>("argv"), nullptr); },
                    "entry: " + init_entry(LINE_READ_PATH) +
                        "\n"
                        "error: AttributeError: 'module' object has no attribute 'argv'\nglobals:\n"},
        FailureCase{"a path that imread rejects",
                    {},
                    [] {
                      // The path is the integer 5, which indexing accepts. It is therefore bound
                      // to jpg_file, and the failure comes one statement later, in imread.
                      PyObject *argv = Py_BuildValue("[si]", "tonesplit", 5);
                      PySys_SetObject(const_cast<char *>("argv"), argv);
                      Py_DECREF(argv);
                    },
                    "call: imread(5)\n"
                    "entry: " +
                        init_entry(LINE_IMREAD) +
                        "\n"
                        "error: TypeError: imread() argument 'filename' must be a string, not int\n"
                        "globals: jpg_file=5\n"},
        FailureCase{"imread returning None", with_path,
                    [] {
                      // set_standin is handed a new reference in each of these cases; None is
                      // shared, so one has to be made for it.
                      Py_INCREF(Py_None);
                      set_standin("cv2", "_result_imread", Py_None);
                    },
                    "call: imread('photo.jpg')\ncall: cvtColor(None, 6)\n"
                    "entry: " +
                        init_entry(LINE_GRAY) +
                        "\n"
                        "error: cv2.error: (-215:Assertion failed) !_src.empty() in function 'cvtColor'\n"
                        "globals: jpg_file='photo.jpg' im_inp=None\n"},
        // An argument that cannot be read after others were: those are let go.
        FailureCase{"cv2 without COLOR_BGR2GRAY", with_path, [] { without_standin("cv2", "COLOR_BGR2GRAY"); },
                    "call: imread('photo.jpg')\n"
                    "entry: " +
                        init_entry(LINE_GRAY) +
                        "\n"
                        "error: AttributeError: 'module' object has no attribute 'COLOR_BGR2GRAY'\n"
                        "globals: jpg_file='photo.jpg' im_inp=image\n"},
        FailureCase{"cv2 without THRESH_OTSU", with_path, [] { without_standin("cv2", "THRESH_OTSU"); },
                    "call: imread('photo.jpg')\ncall: cvtColor(image, 6)\n"
                    "entry: " +
                        init_entry(LINE_THRESHOLD_OTSU) +
                        "\n"
                        "error: AttributeError: 'module' object has no attribute 'THRESH_OTSU'\n" +
                        first_three},
        FailureCase{"three values", with_path, thresholds([] { return Py_BuildValue("[(iii)]", 1, 2, 3); }),
                    too_many.c_str()},
        FailureCase{"one value", with_path, thresholds([] { return Py_BuildValue("[(i)]", 1); }), need_one.c_str()},
        FailureCase{"no values", with_path, thresholds([] { return Py_BuildValue("[()]"); }), need_none.c_str()},
        FailureCase{"an iterator of three", with_path,
                    thresholds([] { return Py_BuildValue("[N]", iterator_of(Py_BuildValue("[iii]", 1, 2, 3))); }),
                    too_many.c_str()},
        FailureCase{"an iterator of one", with_path,
                    thresholds([] { return Py_BuildValue("[N]", iterator_of(Py_BuildValue("[i]", 1))); }),
                    need_one.c_str()},
        FailureCase{"None", with_path, thresholds([] { return Py_BuildValue("[O]", Py_None); }), not_iterable.c_str()},
        FailureCase{"an iterator that raises", with_path,
                    thresholds([] { return Py_BuildValue("[N]", failing_iterator()); }), iteration_failed.c_str()},
        FailureCase{"a level of None", with_path, thresholds([] { return Py_BuildValue("[(Os)]", Py_None, "t"); }),
                    "call: imread('photo.jpg')\ncall: cvtColor(image, 6)\ncall: threshold(gray, 0, 255, 8)\n"
                    "entry: " +
                        init_entry(LINE_SCALE_LEVEL) +
                        "\n"
                        "error: TypeError: unsupported operand type(s) for *: 'NoneType' and 'float'\n"
                        "globals: jpg_file='photo.jpg' im_inp=image im_gray=gray thresh_val=None im_thresh_1='t'\n"},
        FailureCase{"three values from the second call", with_path,
                    thresholds([] { return Py_BuildValue("[(ds)(iii)]", 90.0, "t", 1, 2, 3); }),
                    "call: imread('photo.jpg')\ncall: cvtColor(image, 6)\ncall: threshold(gray, 0, 255, 8)\n"
                    "call: threshold(gray, 135.0, 255, 0)\n"
                    "entry: " +
                        init_entry(LINE_THRESHOLD_SCALED) +
                        "\n"
                        "error: ValueError: too many values to unpack (expected 2)\n"
                        "globals: jpg_file='photo.jpg' im_inp=image im_gray=gray thresh_val=135.0 im_thresh_1='t'\n"},
        FailureCase{"a failure inside _show_img", with_path,
                    [] { set_standin("numpy", "_result_hstack", PyInt_FromLong(7)); },
                    "call: imread('photo.jpg')\ncall: cvtColor(image, 6)\ncall: threshold(gray, 0, 255, 8)\n"
                    "call: threshold(gray, 150.0, 255, 0)\ncall: hstack((gray, binary@100.0, binary@150.0))\n"
                    "entry: " +
                        init_entry(LINE_SHOW_COMPOSITE) +
                        "\n"
                        "entry: " +
                        show_img_entry(LINE_SHAPE) +
                        "\n"
                        "error: AttributeError: 'int' object has no attribute 'shape'\n"
                        "globals: jpg_file='photo.jpg' im_inp=image im_gray=gray thresh_val=150.0 "
                        "im_thresh_1=binary@100.0 _=150.0 im_thresh_2=binary@150.0\n"}),
    moduletest::NamedByDescription());

// Makes an image of 480 rows and 640 columns and returns a new reference. The label is what the
// recorded calls and the globals print, so it shows where each image went.
PyObject *binary(const char *label) {
  PyObject *shape = Py_BuildValue("(ii)", 480, 640);
  PyObject *image = make_image(label, shape);
  Py_DECREF(shape);
  return image;
}

// Results other than a tuple that still give exactly two values.
struct PairCase {
  const char *name;
  // Gives the results of both threshold calls in order. Like the failure recipes, it runs only
  // inside the child.
  std::function<PyObject *()> make_list;
};

void PrintTo(const PairCase &c, std::ostream *os) { *os << c.name; }

class ThresholdPairTest : public ::testing::TestWithParam<PairCase> {};

// The first pair gives 100.0, which is scaled to 150.0 and kept as thresh_val. The second gives
// 120.0, which must end up in _ and leave thresh_val alone. The labels otsu and scaled show that
// each image was bound to the right name.
TEST_P(ThresholdPairTest, SplitsLikeATuple) {
  ImportScenario scenario;
  scenario.before = thresholds(GetParam().make_list);
  ProcessResult result = run_import(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  // Only the parts that depend on the pairs are searched for: here the final globals, and below
  // the second threshold call with the hstack call after it.
  EXPECT_NE(result.out.find("ok\nglobals: jpg_file='photo.jpg' im_inp=image im_gray=gray thresh_val=150.0 "
                            "im_thresh_1=otsu _=120.0 im_thresh_2=scaled\nleak check: clean\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("call: threshold(gray, 150.0, 255, 0)\ncall: hstack((gray, otsu, scaled))"),
            std::string::npos)
      << result.out;
}

// The N in the formats hands the new image or iterator over to the container being built, so no
// reference is left to release.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ThresholdPairTest,
    ::testing::Values(
        PairCase{"lists", [] { return Py_BuildValue("[[dN][dN]]", 100.0, binary("otsu"), 120.0, binary("scaled")); }},
        PairCase{"iterators of two",
                 [] {
                   // Each result is an iterator that ends after two items. The unpacking has to
                   // ask for a third and accept the end as success.
                   return Py_BuildValue("[NN]", iterator_of(Py_BuildValue("[dN]", 100.0, binary("otsu"))),
                                        iterator_of(Py_BuildValue("[dN]", 120.0, binary("scaled"))));
                 }}),
    moduletest::NamedByDescription());

}  // namespace

// --- Allocation failures -------------------------------------------------------

namespace {

// Every allocation of a whole successful import, failed in turn: the import
// fails with MemoryError or completes, and nothing is left behind.
TEST(PipelineAllocationTest, EachFailedAllocationFailsTheImportCleanly) {
  ProcessResult result = testsupport::run_child(
      [] {
        Py_Initialize();
        import_standins();
        moduletest::set_sys_argv({"tonesplit", "photo.jpg"});
        share_call_list();
        inittonesplit();  // what outlives the first import
        // Either trial import failing makes the child return 1, which the status check reports;
        // the counts would mean nothing without a successful run.
        if (PyErr_Occurred()) return 1;
        moduletest::release_module_state();
        share_call_list();
        Py_ssize_t before = PyHost_AllocationCount();
        inittonesplit();
        // The number of allocations made by one successful import after the first, which is also
        // the starting condition of each round in the loop.
        Py_ssize_t count = PyHost_AllocationCount() - before;
        if (PyErr_Occurred()) return 1;
        moduletest::release_module_state();
        share_call_list();

        std::map<std::string, int> outcomes;
        int leaks = 0;
        // Counting starts at 1 because 0 turns the failure off, as below. The last round fails the
        // final allocation of the import.
        for (Py_ssize_t i = 1; i <= count; i++) {
          testsupport::LeakCheck leak_check;
          // Set after the leak check has taken its baseline and directly before the import, so
          // that the count begins with the import's own first allocation.
          PyHost_FailAllocation(i);
          inittonesplit();
          // Turned off before the exception is read and the state released, so that a failure not
          // yet used up cannot strike the test's own work.
          PyHost_FailAllocation(0);
          // Taking the exception also clears it. Otherwise its references would be counted as a
          // leak, and the next round would begin with an error pending.
          std::string error = PyErr_Occurred() ? testsupport::take_exception() : "ok";
          outcomes[error]++;
          moduletest::release_module_state();
          share_call_list();
          if (!leak_check.clean()) {
            // The index identifies the failing spot: passing the same number to
            // PyHost_FailAllocation repeats that round.
            std::cout << "leak at allocation " << i << ": " << leak_check.clean().message() << "\n";
            leaks++;
          }
        }
        // The exact count is not part of the expected output, but a low one is reported, since a
        // loop over a few allocations would prove little.
        std::cout << "allocations: " << (count > 100 ? "over 100" : "few") << "\n";
        // Prints unexpected outcomes only. "ok" is accepted because the import may manage without
        // the allocation that failed, and MemoryError must come without a message to match.
        for (const auto &outcome : outcomes)
          if (outcome.first != "MemoryError" && outcome.first != "ok")
            std::cout << "outcome: " << outcome.first << "\n";
        std::cout << "leaks: " << leaks << "\n";
        std::cout.flush();
        return 0;
      },
      240);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "allocations: over 100\nleaks: 0\n");
}

}  // namespace
