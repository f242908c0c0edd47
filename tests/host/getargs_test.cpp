// PyArg_ParseTuple's Py_ssize_t length form. The units, their conversions
// and messages, keyword binding and PyArg_UnpackTuple are compared with the
// real interpreter by tests/host/compare/getargs.cpp.
#include "support/interpreter.h"

#include <gtest/gtest.h>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;

class ParseTuple : public InterpreterTest {};

TEST_F(ParseTuple, LengthsAreIntsOrSsizeTWithSizeTForm) {
  Ref args(Py_BuildValue("(ss)", "abc", "de"));
  const char *a = nullptr, *b = nullptr;
  int n = 0;
  Py_ssize_t m = 0;
  ASSERT_TRUE(PyArg_ParseTuple(args.get(), "s#s", &a, &n, &b));
  EXPECT_EQ(n, 3);
  ASSERT_TRUE(_PyArg_ParseTuple_SizeT(args.get(), "ss#", &a, &b, &m));
  EXPECT_EQ(m, 2);
  EXPECT_STREQ(b, "de");
}

}  // namespace
