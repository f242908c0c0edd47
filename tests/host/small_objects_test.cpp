// The small-object allocator behind PyObject_Malloc: blocks of every size
// class are separate, aligned and keep their contents through realloc across
// classes and beyond them; either family's free takes either family's
// blocks; and the failure injection still reaches pooled requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/interpreter.h"

namespace {

using testsupport::InterpreterTest;

// A recognisable byte for position i of block b.
unsigned char pattern(size_t b, size_t i) { return (unsigned char)(b * 31 + i * 7 + 1); }

TEST_F(InterpreterTest, BlocksOfEverySizeAreSeparateAndAligned) {
  std::vector<std::pair<unsigned char *, size_t>> blocks;
  for (size_t round = 0; round < 3; round++)
    for (size_t n = 1; n <= 600; n += 5) {
      auto *p = (unsigned char *)PyObject_Malloc(n);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ((uintptr_t)p % 16, 0u) << n;
      for (size_t i = 0; i < n; i++) p[i] = pattern(blocks.size(), i);
      blocks.push_back({p, n});
    }
  // Free every other block and allocate again: the reused blocks must not
  // overlap the ones still held.
  for (size_t b = 0; b < blocks.size(); b += 2) PyObject_Free(blocks[b].first);
  std::vector<void *> again;
  for (size_t b = 0; b < blocks.size(); b += 2) {
    auto *p = (unsigned char *)PyObject_Malloc(blocks[b].second);
    memset(p, 0xee, blocks[b].second);
    again.push_back(p);
  }
  for (size_t b = 1; b < blocks.size(); b += 2)
    for (size_t i = 0; i < blocks[b].second; i++) ASSERT_EQ(blocks[b].first[i], pattern(b, i)) << b << " " << i;
  for (size_t b = 1; b < blocks.size(); b += 2) PyObject_Free(blocks[b].first);
  for (void *p : again) PyMem_Free(p);  // either family frees either kind
}

TEST_F(InterpreterTest, ReallocKeepsTheContents) {
  // Growing and shrinking through the classes, past the largest pooled size
  // and back.
  const size_t sizes[] = {1, 16, 17, 100, 512, 513, 4000, 300, 24, 8, 1000, 2};
  auto *p = (unsigned char *)PyObject_Malloc(sizes[0]);
  p[0] = pattern(0, 0);
  size_t held = 1;
  for (size_t n : sizes) {
    auto *q = (unsigned char *)PyObject_Realloc(p, n);
    ASSERT_NE(q, nullptr) << n;
    size_t kept = held < n ? held : n;
    for (size_t i = 0; i < kept; i++) ASSERT_EQ(q[i], pattern(0, i)) << n << " " << i;
    for (size_t i = kept; i < n; i++) q[i] = pattern(0, i);
    p = q;
    held = n;
  }
  p = (unsigned char *)PyMem_Realloc(p, 40);
  for (size_t i = 0; i < 2; i++) EXPECT_EQ(p[i], pattern(0, i));
  PyObject_Free(p);
}

TEST_F(InterpreterTest, FailureInjectionReachesPooledRequests) {
  for (size_t n : {8, 48, 512, 513}) {
    Py_ssize_t before = PyHost_AllocationCount();
    PyHost_FailAllocation(1);
    void *p = PyObject_Malloc(n);
    PyHost_FailAllocation(0);
    EXPECT_EQ(p, nullptr) << n;
    EXPECT_EQ(PyHost_AllocationCount() - before, 1) << n;
    void *q = PyObject_Malloc(n);
    ASSERT_NE(q, nullptr);
    PyHost_FailAllocation(1);
    EXPECT_EQ(PyObject_Realloc(q, n * 3), nullptr) << n;  // q stays valid
    PyHost_FailAllocation(0);
    PyObject_Free(q);
  }
}

}  // namespace
