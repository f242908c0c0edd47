// Shared test support: one interpreter per test program, a fixture that
// checks every test leaves no object behind, and readable exceptions.
#pragma once

#include "Python.h"
#include "pyhost_testing.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Starts the interpreter the first time it is called (Py_Initialize); later
// calls do nothing. The interpreter lives until the program ends.
void ensure_interpreter();

// Live objects and reference total at construction; clean() passes when both
// are back to those figures.
class LeakCheck {
 public:
  LeakCheck();
  ::testing::AssertionResult clean() const;

 private:
  Py_ssize_t objects_;
  Py_ssize_t refs_;
};

// A test fixture with a running interpreter that fails any test whose body
// leaves an object or a reference behind, or an exception pending.
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  LeakCheck *leak_check_ = nullptr;
};

// The pending exception as the last line of a traceback reads
// ("TypeError: message", or the class name alone for an empty message), and
// clears it. Empty when no exception is pending.
std::string take_exception();

// repr() and str() of an object as text; the text of the exception if they fail.
std::string repr(PyObject *object);
std::string str(PyObject *object);

// Owns one reference, released at scope end.
class Ref {
 public:
  explicit Ref(PyObject *object = nullptr) : object_(object) {}
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  ~Ref() { Py_XDECREF(object_); }
  PyObject *get() const { return object_; }
  PyObject *release() {
    PyObject *object = object_;
    object_ = nullptr;
    return object;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject *object_;
};

}  // namespace testsupport
