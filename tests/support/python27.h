// The real CPython 2.7 that tests compare the host with, when there is one:
// the one CMake was given (TONESPLIT_PYTHON27, which ./test finds) and checked,
// read at run time from the build tree.
#pragma once

#include <string>

namespace testsupport {

// Its absolute path, or empty when none is known.
const std::string &python27();

// Runs `source` (Python 2 code) on it and gives what it wrote to stdout;
// fails the current test (and gives empty) when it exits with an error.
std::string run_python27(const std::string &source);

}  // namespace testsupport

// Skips the current test when there is no real 2.7 to ask.
#define SKIP_WITHOUT_PYTHON27() \
  if (testsupport::python27().empty()) GTEST_SKIP() << "no real CPython 2.7 found"
