// The real CPython 2.7 that tests compare the host with, when there is one:
// TONESPLIT_PYTHON27, else a working python2.7 on PATH, else pyenv's 2.7.18.
#pragma once

#include <string>

namespace testsupport {

// The command that runs it, or empty when none is found.
const std::string& python27();

// Runs `source` (Python 2 code) on it and gives what it wrote to stdout;
// fails the current test (and gives empty) when it exits with an error.
std::string run_python27(const std::string& source);

}  // namespace testsupport

// Skips the current test when there is no real 2.7 to ask.
#define SKIP_WITHOUT_PYTHON27() \
  if (testsupport::python27().empty()) GTEST_SKIP() << "no real CPython 2.7 found"
