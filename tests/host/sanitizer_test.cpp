// The sanitizer build's own promise: a report in a scenario's child process
// fails that scenario. The suite runs most scenarios in forked children,
// which end with _exit and would otherwise never run the leak check.
#include "Python.h"
#include "support/interpreter.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>

namespace {

using testsupport::ProcessResult;
using testsupport::run_child;

class SanitizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TONESPLIT_SANITIZE
    GTEST_SKIP() << "only the sanitizer build (-DTONESPLIT_SANITIZE=ON) reports";
#endif
    testsupport::ensure_interpreter();
  }
};

bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

TEST_F(SanitizerTest, ObjectLeakedInAChildFailsIt) {
  ProcessResult r = run_child([] {
    // Several, since a stale copy of the last pointer may stay on the stack,
    // where the leak checker finds it and calls it reachable.
    for (int i = 0; i < 8; i++) {
      [[maybe_unused]] PyObject *volatile list = PyList_New(3);
      list = nullptr;
    }
    return 0;
  });
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "LeakSanitizer: detected memory leaks")) << r.err;
  EXPECT_TRUE(has(r.err, "PyList_New")) << r.err;
}

TEST_F(SanitizerTest, UseAfterFreeInAChildFailsIt) {
  ProcessResult r = run_child([] {
    PyObject *text = PyString_FromString("gone");
    Py_DECREF(text);
    return (int)strlen(PyString_AS_STRING(text));
  });
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "heap-use-after-free")) << r.err;
}

TEST_F(SanitizerTest, UndefinedBehaviourInAChildFailsIt) {
  ProcessResult r = run_child([] {
    volatile int big = INT_MAX;
    int sum = big + 1;
    return sum == 0 ? 2 : 0;
  });
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.err, "runtime error: signed integer overflow")) << r.err;
}

}  // namespace
