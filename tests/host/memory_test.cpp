// Memory: the allocators' edge sizes, the allocation counter, and failure
// injection reaching every allocation of an object constructor.
#include "support/interpreter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::take_exception;

// One allocator family as a row of the test table. The three functions travel together because a
// block must be resized and released by the family that made it.
struct Allocator {
  const char *name;
  void *(*malloc)(size_t);
  void *(*realloc)(void *, size_t);
  void (*free)(void *);
};

class Allocators : public InterpreterTest, public ::testing::WithParamInterface<Allocator> {};

TEST_P(Allocators, ZeroBytesGiveAPointerAndHugeSizesFail) {
  const Allocator &a = GetParam();
  void *p = a.malloc(0);
  EXPECT_NE(p, nullptr);
  p = a.realloc(p, 0);
  EXPECT_NE(p, nullptr);
  // The cast comes before the addition, so the sum is unsigned and gives the first size above
  // PY_SSIZE_T_MAX instead of overflowing a signed type. The result is not assigned to p, which
  // would lose the block that is freed next.
  EXPECT_EQ(a.realloc(p, (size_t)PY_SSIZE_T_MAX + 1), nullptr);  // p stays valid
  a.free(p);
  EXPECT_EQ(a.malloc((size_t)PY_SSIZE_T_MAX + 1), nullptr);
  EXPECT_EQ(a.malloc((size_t)-1), nullptr);
  a.free(nullptr);
}

TEST_P(Allocators, EveryAllocationCountsAndTheArmedOneFails) {
  const Allocator &a = GetParam();
  Py_ssize_t before = PyHost_AllocationCount();
  void *p = a.malloc(16);
  void *q = a.realloc(p, 32);
  ASSERT_NE(q, nullptr);
  a.free(q);
  // The malloc and the realloc count one each and the free counts none, hence 2. Taking a
  // difference keeps earlier allocations out of the result.
  EXPECT_EQ(PyHost_AllocationCount() - before, 2);

  PyHost_FailAllocation(2);
  void *first = a.malloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_FALSE(PyHost_AllocationFailed());
  EXPECT_EQ(a.realloc(first, 64), nullptr);  // the second: fails, the block stays
  EXPECT_TRUE(PyHost_AllocationFailed());
  void *third = a.malloc(8);  // only that one
  EXPECT_NE(third, nullptr);
  a.free(first);
  a.free(third);

  // If the cancel did not work, the malloc(8) below would be the armed allocation and return NULL.
  // The failure flag, true after the realloc above, must also read false again.
  PyHost_FailAllocation(1);
  PyHost_FailAllocation(0);  // cancelled
  void *kept = a.malloc(8);
  EXPECT_NE(kept, nullptr);
  EXPECT_FALSE(PyHost_AllocationFailed());
  a.free(kept);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Allocators,
                         ::testing::Values(Allocator{"PyMem", PyMem_Malloc, PyMem_Realloc, PyMem_Free},
                                           Allocator{"PyObject", PyObject_Malloc, PyObject_Realloc, PyObject_Free}),
                         [](const ::testing::TestParamInfo<Allocator> &case_info) {
                           // GoogleTest wants names of letters, digits and underscores that are
                           // unique within the suite, so a new row needs such a name.
                           return std::string(case_info.param.name);
                         });

// Each constructor, with each of its allocations failing in turn, raises
// MemoryError and leaves nothing behind.
struct Constructor {
  const char *name;
  // Must give a new reference and be repeatable: it runs once to count its allocations, then once
  // more for each one counted.
  std::function<PyObject *()> make;
};

class FailureInjection : public InterpreterTest, public ::testing::WithParamInterface<Constructor> {};

TEST_P(FailureInjection, EachAllocationFailureRaisesMemoryError) {
  const Constructor &c = GetParam();
  Py_ssize_t before = PyHost_AllocationCount();
  Ref warm(c.make());
  ASSERT_TRUE(warm) << take_exception();
  Py_ssize_t allocations = PyHost_AllocationCount() - before;
  // With a count of zero the loop below would not run, and the test would pass without injecting a
  // failure.
  ASSERT_GT(allocations, 0) << c.name << " allocates nothing";
  for (Py_ssize_t n = 1; n <= allocations; n++) {
    PyHost_FailAllocation(n);
    PyObject *result = c.make();
    // The flag is read before the cancel, after which it is expected to be false. The cancel comes
    // before the checks, so that a failure still pending cannot hit an allocation made by them.
    bool failed = PyHost_AllocationFailed();
    PyHost_FailAllocation(0);
    if (!failed) {
      // fewer allocations this time (a cache warmed up): nothing to fail
      Py_XDECREF(result);
      continue;
    }
    EXPECT_EQ(result, nullptr) << c.name << ", allocation " << n;
    Py_XDECREF(result);
    EXPECT_EQ(take_exception(), "MemoryError") << c.name << ", allocation " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailureInjection,
    ::testing::Values(Constructor{"string", [] { return PyString_FromString("a string that is long enough"); }},
                      Constructor{"list", [] { return PyList_New(4); }},
                      Constructor{"tuple", [] { return PyTuple_New(3); }},
                      Constructor{"dict_with_items", [] { return Py_BuildValue("{s:i,s:i}", "alpha", 1, "beta", 2); }},
                      Constructor{"nested_build_value",
                                  [] { return Py_BuildValue("(s[ii]d)", "text value here", 1000, 2000, 2.5); }},
                      Constructor{"module", [] { return PyModule_New("a_module_name"); }},
                      Constructor{"float", [] { return PyFloat_FromDouble(12345.5); }}),
    [](const ::testing::TestParamInfo<Constructor> &case_info) { return std::string(case_info.param.name); });

}  // namespace
