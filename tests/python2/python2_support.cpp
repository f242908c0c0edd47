#include "python2_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace python2test {
namespace fs = std::filesystem;

namespace {

// A build tree: its runner, its modules and its stand-ins.
struct Tree {
  std::string runner;
  std::string lib;
  std::string standins;
};

Tree real_tree() { return {PY27_BUILD_DIR "/bin/python2_runner", PY27_BUILD_DIR "/lib", PY27_BUILD_DIR "/tests/standins"}; }
Tree host_tree() { return {HOST_BUILD_DIR "/bin/python2_runner", HOST_BUILD_DIR "/lib", HOST_BUILD_DIR "/tests/standins"}; }

// A folder of the test program's own, removed with everything in it at exit.
const fs::path& scratch() {
  static struct Scratch {
    fs::path path;
    Scratch() {
      char name[] = "/tmp/tonesplit-python2-XXXXXX";
      path = mkdtemp(name);
    }
    ~Scratch() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

// A folder holding exactly the modules of the set, for one tree: links to
// its tonesplit.so and to the cv2.so and numpy.so wanted.
std::string module_folder(const Tree& tree, const std::string& tree_name, Modules modules) {
  static std::map<std::string, std::string> made;
  std::string key = tree_name + modules_name(modules);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  fs::path folder = scratch() / key;
  fs::create_directories(folder);
  fs::create_symlink(tree.lib + "/tonesplit.so", folder / "tonesplit.so");
  std::string others = modules == Modules::project ? tree.lib : tree.standins;
  if (modules != Modules::standins_without_cv2) fs::create_symlink(others + "/cv2.so", folder / "cv2.so");
  if (modules != Modules::standins_without_numpy) fs::create_symlink(others + "/numpy.so", folder / "numpy.so");
  return made[key] = folder.string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The runner's command and environment for a side.
struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string report;
};

}  // namespace

std::string module_path(Side side, Modules modules) {
  bool host = side == Side::host_module;
  return module_folder(host ? host_tree() : real_tree(), host ? "host" : "real", modules);
}

std::vector<std::string> real_interpreter_env() {
  std::vector<std::string> env;
  const char* preload = getenv("TONESPLIT_PYTHON_PRELOAD");
  if (preload == nullptr) return env;
  // The sanitizers' runtime must come first for the instrumented modules
  // that the interpreter loads. No leak check: the interpreter keeps its
  // objects in arenas it maps itself, which the leak checker does not scan,
  // so every block that only an object points to would read as leaked.
  env.push_back(std::string("LD_PRELOAD=") + preload);
  const char* options = getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0");
  return env;
}

namespace {

Command command_for(Side side, const std::string& scenario, Modules modules) {
  static int runs = 0;
  Command command;
  command.report = (scratch() / ("report-" + std::to_string(++runs))).string();
  bool host = side == Side::host_module;
  Tree tree = host ? host_tree() : real_tree();
  std::string path = module_path(side, modules);
  if (side == Side::script) {
    path += ":" SCRIPT_DIR;
    command.argv = {tree.runner, "script", scenario, command.report, SCRIPT_DIR "/script.py"};
  } else {
    command.argv = {tree.runner, "module", scenario, command.report};
  }
  // OpenCV's own log lines carry the time since start.
  command.env = {"PYTHONPATH=" + path, "OPENCV_LOG_LEVEL=ERROR"};
  if (!host)
    for (const std::string& entry : real_interpreter_env()) command.env.push_back(entry);
  // Under the leak checker, its table of suppressed third-party leaks
  // (the window toolkit's) would be one more line on the console.
  const char* leak_options = getenv("LSAN_OPTIONS");
  if (host && leak_options != nullptr)
    command.env.push_back(std::string("LSAN_OPTIONS=") + leak_options + ":print_suppressions=0");
  return command;
}

ScenarioRun finish(const testsupport::ProcessResult& result, const Command& command) {
  ScenarioRun run;
  run.status = result.status;
  run.console_out = result.out;
  run.console_err = result.err;
  run.report = read_file(command.report);
  return run;
}

}  // namespace

std::string modules_name(Modules modules) {
  switch (modules) {
    case Modules::standins: return "";
    case Modules::standins_without_cv2: return "_without_cv2";
    case Modules::standins_without_numpy: return "_without_numpy";
    case Modules::project: return "_project";
  }
  return "";
}

const std::vector<std::string>& runner_scenarios() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    testsupport::ProcessResult listed = testsupport::run_program({real_tree().runner, "--list"});
    std::stringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line))
      if (!line.empty()) found.push_back(line);
    return found;
  }();
  return names;
}

bool host_build_available() { return std::string(HOST_BUILD_DIR) != "" && fs::exists(host_tree().runner); }

ScenarioRun run_scenario(Side side, const std::string& scenario, Modules modules, const std::string& image) {
  Command command = command_for(side, scenario, modules);
  if (!image.empty()) command.env.push_back("TONESPLIT_RUNNER_IMAGE=" + image);
  return finish(testsupport::run_program(command.argv, command.env), command);
}

// ---- the window

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
           (char*)nullptr);
    _exit(127);
  }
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
    number.append(buffer, n);
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    error_ = "Xvfb did not start";
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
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

ScenarioRun run_with_window(const VirtualDisplay& display, Side side) {
  Command command = command_for(side, "success", Modules::project);
  command.env.push_back("DISPLAY=" + display.name());
  command.env.push_back("TONESPLIT_RUNNER_IMAGE=" SAMPLE_IMAGE);
  // Presses Escape on the window once it shows, while the runner waits for a key.
  std::thread presser([&display] {
    std::string id;
    for (int tries = 0; tries < 300 && id.empty(); tries++) {
      testsupport::ProcessResult found = testsupport::run_program(
          {"/usr/bin/env", "DISPLAY=" + display.name(), "xdotool", "search", "--onlyvisible", "--name", "^Example$"});
      std::stringstream lines(found.out);
      std::getline(lines, id);
      if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (id.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the toolkit map it fully
    testsupport::run_program({"/usr/bin/env", "DISPLAY=" + display.name(), "xdotool", "keydown", "--window", id, "Escape"});
  });
  testsupport::ProcessResult result = testsupport::run_program(command.argv, command.env, 90);
  presser.join();
  return finish(result, command);
}

// ---- the comparison

void expect_same(const std::string& scenario, const ScenarioRun& script, const ScenarioRun& other, Side other_side) {
  EXPECT_EQ(comparable_report(other.report, other_side, scenario), comparable_report(script.report, Side::script, scenario))
      << "as the module reported it:\n" << other.report;
  EXPECT_EQ(other.console_out, script.console_out);
  EXPECT_EQ(other.console_err, script.console_err);
}

}  // namespace python2test
