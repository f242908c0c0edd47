/*
 * Measures each test against one long-lived interpreter and turns Python errors into text. SetUp
 * takes the object and reference counts, and TearDown compares them once the test body is over.
 * take_exception serves both TearDown and the repr and str helpers, and it leaves no exception
 * pending.
 */
#include "support/interpreter.h"

namespace testsupport {

void ensure_interpreter() {
  if (!Py_IsInitialized()) Py_Initialize();
}

LeakCheck::LeakCheck() : objects_(PyHost_LiveObjects()), refs_(PyHost_TotalRefs()) {}

::testing::AssertionResult LeakCheck::clean() const {
  // The differences are signed: a negative figure means that more was released than taken, and
  // fails the check just as a leak does.
  Py_ssize_t objects = PyHost_LiveObjects() - objects_;
  Py_ssize_t refs = PyHost_TotalRefs() - refs_;
  if (objects == 0 && refs == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << objects << " object(s) and " << refs << " reference(s) left behind";
}

void InterpreterTest::SetUp() {
  // The interpreter must run before the counts are taken, so that the objects of its own start-up
  // belong to the baseline.
  ensure_interpreter();
  leak_check_ = new LeakCheck();
}

void InterpreterTest::TearDown() {
  // Taken before the counts are compared, because a pending exception holds references that would
  // show up as a leak as well.
  std::string pending = take_exception();
  EXPECT_EQ(pending, "") << "exception left pending";
  EXPECT_TRUE(leak_check_->clean());
  delete leak_check_;
  leak_check_ = nullptr;
}

std::string take_exception() {
  if (!PyErr_Occurred()) return "";
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // A fetched value may still be a bare message or NULL; normalizing makes it an instance of the
  // class, so that str() below gives the message.
  PyErr_NormalizeException(&type, &value, &traceback);
  // Named as a traceback names it: the class name, behind its module unless
  // that is "exceptions".
  std::string name = PyExceptionClass_Name(type);
  // Any module prefix is cut off first and put back from __module__: "exceptions.TypeError" ends
  // as "TypeError", while a class "error" of module cv2 ends as "cv2.error".
  std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  PyObject *module = PyObject_GetAttrString(type, "__module__");
  if (module != nullptr && PyString_Check(module) && std::string(PyString_AS_STRING(module)) != "exceptions")
    name = std::string(PyString_AS_STRING(module)) + "." + name;
  Py_XDECREF(module);
  // Looking up __module__ may itself have failed, and PyObject_Str should not run with that error
  // pending.
  PyErr_Clear();
  std::string text;
  if (value != nullptr) {
    PyObject *s = PyObject_Str(value);
    if (s != nullptr && PyString_Check(s)) text = PyString_AS_STRING(s);
    Py_XDECREF(s);
    PyErr_Clear();
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text.empty() ? name : name + ": " + text;
}

static std::string text_of(PyObject *(*convert)(PyObject *), PyObject *object) {
  PyObject *s = convert(object);
  // A failed conversion gives its error in angle brackets, such as "<ValueError: bad>", and leaves
  // nothing pending.
  if (s == nullptr) return "<" + take_exception() + ">";
  std::string text = PyString_Check(s) ? std::string(PyString_AS_STRING(s), PyString_GET_SIZE(s)) : "<not a str>";
  Py_DECREF(s);
  return text;
}

std::string repr(PyObject *object) { return text_of(PyObject_Repr, object); }
std::string str(PyObject *object) { return text_of(PyObject_Str, object); }

}  // namespace testsupport
