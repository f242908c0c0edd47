#include "support/python27.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/process.h"

namespace testsupport {
namespace {

// A program's path: as given when it names a folder, else found along PATH.
std::string on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A command that answers as 2.7 does.
bool is_python27(const std::string& command) {
  if (command.empty() || access(command.c_str(), X_OK) != 0) return false;
  ProcessResult r =
      run_program({command, "-c", "import sys; sys.stdout.write('%d.%d' % sys.version_info[:2])"}, {}, 30);
  return r.status == 0 && r.out == "2.7";
}

std::string find_python27() {
  if (const char* chosen = std::getenv("TONESPLIT_PYTHON27")) {
    std::string command = on_path(chosen);
    return is_python27(command) ? command : "";
  }
  std::string on_path_27 = on_path("python2.7");
  if (is_python27(on_path_27)) return on_path_27;
  std::string pyenv = on_path("pyenv");
  if (pyenv.empty()) return "";
  ProcessResult prefix = run_program({pyenv, "prefix", "2.7.18"}, {}, 30);
  if (prefix.status == 0) {
    std::string dir = prefix.out.substr(0, prefix.out.find('\n'));
    std::string command = dir + "/bin/python2.7";
    if (is_python27(command)) return command;
  }
  return "";
}

}  // namespace

const std::string& python27() {
  static const std::string command = find_python27();
  return command;
}

std::string run_python27(const std::string& source) {
  ProcessResult r = run_program({python27(), "-c", source}, {"PYTHONHASHSEED=0"}, 60);
  EXPECT_EQ(r.status, 0) << r.err << "\nin:\n" << source;
  return r.status == 0 ? r.out : "";
}

}  // namespace testsupport
