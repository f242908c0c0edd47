// Running a scenario in another process: the launcher, or a forked child of
// the test program (an import runs only once per process).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int status = -1;  // exit status; 128 + N when ended by signal N
  std::string out;  // everything written to stdout
  std::string err;  // everything written to stderr
};

// Replaces the calling (forked) process by argv[0] with `argv`, `env`
// entries added to the environment and SIGINT back to its default; returns
// only when the exec fails.
void exec_program(const std::vector<std::string> &argv, const std::vector<std::string> &env);

// A waitpid status as ProcessResult::status gives it.
int decode_status(int status);

// Everything in the file at `path`; empty when it cannot be read.
std::string read_file(const std::string &path);

// Runs build/bin/pyhost with `args`; `env` entries ("NAME=value") are added to
// the environment. The child is killed after `timeout_seconds`.
ProcessResult run_pyhost(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                         int timeout_seconds = 60);

// Runs any program the same way.
ProcessResult run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                          int timeout_seconds = 60);

// Runs a program until it has written `ready` to stdout, then sends it
// `signum` and waits for it to end (killing it after `timeout_seconds`).
ProcessResult run_program_interrupted(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                                      const std::string &ready, int signum, int timeout_seconds = 60);

// Forks; the child runs `body` with its stdout and stderr captured and exits
// with the body's result. The child inherits the parent's interpreter.
ProcessResult run_child(const std::function<int()> &body, int timeout_seconds = 60);

// Ends a forked child with `status` after flushing its streams and, in the
// sanitizer build, running the leak check that _exit would skip.
[[noreturn]] void exit_child(int status);

}  // namespace testsupport
