/*
 * Runs a program or a function in a forked child and gathers its exit status, stdout and stderr.
 * The runs all go through run_forked, which points the child's streams at two temporary files,
 * polls until the child has ended, and only then reads the files. Because the output goes to
 * files, a child cannot block on a full pipe while the parent merely waits. A program replaces the
 * child through exec_program; a function body stays in the forked image and leaves through
 * exit_child.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// gcc and clang say differently that AddressSanitizer is on.
#if defined(__SANITIZE_ADDRESS__)
#define TESTSUPPORT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTSUPPORT_ASAN 1
#endif
#endif
#ifdef TESTSUPPORT_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {
namespace {

// A temporary file that the child writes one stream into.
struct CaptureFile {
  std::string path;
  int fd = -1;
  CaptureFile() {
    char name[] = "/tmp/tonesplit-test-XXXXXX";
    // mkstemp writes the real name over the X's, so the path can be copied only after this call.
    fd = mkstemp(name);
    path = name;
  }
  ~CaptureFile() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
  // Opens the file anew by path: the child's writes move the offset that it shares with fd, so a
  // read through fd would start behind the text.
  std::string contents() const { return read_file(path); }
};

// Polls every 10 ms, because waitpid has no time limit of its own. Only the pauses are counted, so
// the real wait can run slightly over. A child ended by the SIGKILL here is reported as 128 + 9 =
// 137.
int wait_with_timeout(pid_t pid, int timeout_seconds) {
  int status = 0;
  for (int waited_ms = 0;; waited_ms += 10) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (waited_ms >= timeout_seconds * 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return decode_status(status);
}

// `started`, when given, runs in the parent once the child is running.
ProcessResult run_forked(const std::function<void()> &child, int timeout_seconds,
                         const std::function<void(pid_t, const CaptureFile &)> &started = nullptr) {
  CaptureFile out, err;
  // Text still buffered at the fork would exist in both processes, and the child's own flush would
  // put it into the captured output.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out.fd, 1);
    dup2(err.fd, 2);
    child();
    // Reached only when `child` returns, as after a failed exec. _exit keeps the copied process
    // from running the parent's exit handlers.
    _exit(127);
  }
  // Runs before the wait: until the child is reaped, its pid cannot pass to another process.
  if (started) started(pid, out);
  ProcessResult result;
  result.status = wait_with_timeout(pid, timeout_seconds);
  result.out = out.contents();
  result.err = err.contents();
  return result;
}

}  // namespace

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Exit code 3 gives 3, and an end by SIGTERM (15) gives 143. A program that itself exits with 143
// looks the same.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void exec_program(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
  // putenv keeps the pointer instead of copying, so the strings in `env` must stay alive and
  // unchanged until execv.
  for (const std::string &entry : env) putenv(const_cast<char *>(entry.c_str()));
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  // A SIGINT ignored by the test program (a background job of a shell) would
  // stay ignored in the program; tests deliver it one.
  signal(SIGINT, SIG_DFL);
  // execv does not search PATH, so argv[0] must be a usable path.
  execv(args[0], args.data());
  perror("execv");
}

ProcessResult run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          int timeout_seconds) {
  return run_forked([&] { exec_program(argv, env); }, timeout_seconds);
}

ProcessResult run_program_interrupted(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                                      const std::string &ready, int signum, int timeout_seconds) {
  return run_forked([&] { exec_program(argv, env); }, timeout_seconds,
                    [&](pid_t pid, const CaptureFile &out) {
                      for (int waited_ms = 0; waited_ms < timeout_seconds * 1000; waited_ms += 10) {
                        // The whole output is read again each time, so `ready` is found even when
                        // it was written in pieces.
                        if (out.contents().find(ready) != std::string::npos) break;
                        siginfo_t ended = {};
                        // WNOWAIT leaves an ended child to be reaped, so that wait_with_timeout
                        // can still collect its status. A child that ended early gets no signal.
                        if (waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) return;
                        struct timespec pause = {0, 10 * 1000 * 1000};
                        nanosleep(&pause, nullptr);
                      }
                      // Also reached when `ready` did not appear in time; wait_with_timeout then
                      // starts a count of its own.
                      kill(pid, signum);
                    });
}

ProcessResult run_pyhost(const std::vector<std::string> &args, const std::vector<std::string> &env,
                         int timeout_seconds) {
  std::vector<std::string> argv{PYHOST_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env, timeout_seconds);
}

void exit_child(int status) {
  fflush(stdout);
  fflush(stderr);
#ifdef TESTSUPPORT_ASAN
  // _exit skips the leak checker's exit hook, and the scenario ran here,
  // not in the test program: check now, so that a leak fails the test.
  __lsan_do_leak_check();
#endif
  _exit(status);
}

ProcessResult run_child(const std::function<int()> &body, int timeout_seconds) {
  return run_forked([&] { exit_child(body()); }, timeout_seconds);
}

}  // namespace testsupport
