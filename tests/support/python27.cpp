/*
 * Reads an interpreter's path from a file, accepts it only if it reports version 2.7, and runs
 * source text on it for tests.
 */
#include "support/python27.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/process.h"

namespace testsupport {
namespace {

// The interpreter CMake checked, if it still answers as 2.7 does.
std::string find_python27() {
  std::string command;
  std::ifstream file(REAL27_PATH_FILE);
  std::getline(file, command);
  // A missing file also ends here, since the command then stays empty.
  if (command.empty() || access(command.c_str(), X_OK) != 0) return "";
  ProcessResult r =
      run_program({command, "-c", "import sys; sys.stdout.write('%d.%d' % sys.version_info[:2])"}, {}, 30);
  return r.status == 0 && r.out == "2.7" ? command : "";
}

}  // namespace

const std::string &python27() {
  // The search starts a process, so its result, even an empty one, is kept.
  static const std::string command = find_python27();
  return command;
}

std::string run_python27(const std::string &source) {
  ProcessResult r = run_program({python27(), "-c", source}, {"PYTHONHASHSEED=0"}, 60);
  EXPECT_EQ(r.status, 0) << r.err << "\nin:\n" << source;
  return r.status == 0 ? r.out : "";
}

}  // namespace testsupport
