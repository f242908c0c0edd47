/*
 * Starts an Xvfb child and learns from a pipe which display number it chose. The constructor
 * returns once a number has arrived or the attempt has failed, leaving either name_ or error_ set.
 * The destructor ends and reaps a server that is still held.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace testsupport {

std::string find_tool(const std::string &name) {
  const char *path = getenv("PATH");
  std::stringstream dirs(path != nullptr && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // A fallback path that is not checked, so a missing program shows up only when it is run.
  return "/usr/bin/" + name;
}

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::string xvfb = find_tool("Xvfb");
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    // The pipe's write end stays open across exec, and Xvfb is told its descriptor number as text.
    std::string fd = std::to_string(fds[1]);
    execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
          "-noreset", (char *)nullptr);
    _exit(127);
  }
  // With the parent's copy closed, the pipe reports its end if Xvfb exits early, instead of
  // waiting out the 20 seconds.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    error_ = "fork failed";
    return;
  }
  pid_ = pid;
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  struct pollfd wait_for = {fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && poll(&wait_for, 1, 200) >= 0) {
    if (!(wait_for.revents & (POLLIN | POLLHUP))) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    // The number may come in pieces; the newline marks it complete, so "99\n" becomes ":99".
    number.append(buffer, n);
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    error_ = "Xvfb (" + xvfb + ") did not report a display";
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // Makes running() false and keeps the destructor from signalling a pid already reaped.
    pid_ = -1;
    return;
  }
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
