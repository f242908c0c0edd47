// An X server of the tests' own (Xvfb), so that window tests never need a
// real display.
#pragma once

#include <string>

namespace testsupport {

// The program `name` as found on PATH (/usr/bin/`name` when it is not there).
std::string find_tool(const std::string &name);

// An Xvfb of its own on a free display number, stopped at destruction.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay &) = delete;
  VirtualDisplay &operator=(const VirtualDisplay &) = delete;
  bool running() const { return pid_ > 0; }
  const std::string &name() const { return name_; }  // ":N"
  const std::string &error() const { return error_; }

 private:
  int pid_ = -1;
  std::string name_;
  std::string error_;
};

}  // namespace testsupport
