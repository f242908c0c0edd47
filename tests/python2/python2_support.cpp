#include "python2_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

Tree real_tree() {
  return {PY27_BUILD_DIR "/bin/python2_runner", PY27_BUILD_DIR "/lib", PY27_BUILD_DIR "/tests/standins"};
}
Tree host_tree() {
  return {HOST_BUILD_DIR "/bin/python2_runner", HOST_BUILD_DIR "/lib", HOST_BUILD_DIR "/tests/standins"};
}

// A folder of the test program's own, removed with everything in it at exit.
const fs::path &scratch() {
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
std::string module_folder(const Tree &tree, const std::string &tree_name, Modules modules) {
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

using testsupport::read_file;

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
  const char *preload = getenv("TONESPLIT_PYTHON_PRELOAD");
  if (preload == nullptr) return env;
  // The sanitizers' runtime must come first for the instrumented modules
  // that the interpreter loads. No leak check: the interpreter keeps its
  // objects in arenas it maps itself, which the leak checker does not scan,
  // so every block that only an object points to would read as leaked.
  env.push_back(std::string("LD_PRELOAD=") + preload);
  const char *options = getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0");
  return env;
}

namespace {

Command command_for(Side side, const std::string &scenario, Modules modules) {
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
    for (const std::string &entry : real_interpreter_env()) command.env.push_back(entry);
  // Under the leak checker, its table of suppressed third-party leaks
  // (the window toolkit's) would be one more line on the console.
  const char *leak_options = getenv("LSAN_OPTIONS");
  if (host && leak_options != nullptr)
    command.env.push_back(std::string("LSAN_OPTIONS=") + leak_options + ":print_suppressions=0");
  return command;
}

ScenarioRun finish(const testsupport::ProcessResult &result, const Command &command) {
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
    case Modules::standins:
      return "";
    case Modules::standins_without_cv2:
      return "_without_cv2";
    case Modules::standins_without_numpy:
      return "_without_numpy";
    case Modules::project:
      return "_project";
  }
  return "";
}

const std::vector<std::string> &runner_scenarios() {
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

ScenarioRun run_scenario(Side side, const std::string &scenario, Modules modules, const std::string &image) {
  Command command = command_for(side, scenario, modules);
  if (!image.empty()) command.env.push_back("TONESPLIT_RUNNER_IMAGE=" + image);
  return finish(testsupport::run_program(command.argv, command.env), command);
}

// ---- the window

ScenarioRun run_with_window(const VirtualDisplay &display, Side side) {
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
    testsupport::run_program(
        {"/usr/bin/env", "DISPLAY=" + display.name(), "xdotool", "keydown", "--window", id, "Escape"});
  });
  testsupport::ProcessResult result = testsupport::run_program(command.argv, command.env, 90);
  presser.join();
  return finish(result, command);
}

// ---- the comparison

void expect_same(const std::string &scenario, const ScenarioRun &script, const ScenarioRun &other, Side other_side) {
  EXPECT_EQ(comparable_report(other.report, other_side, scenario),
            comparable_report(script.report, Side::script, scenario))
      << "as the module reported it:\n"
      << other.report;
  EXPECT_EQ(other.console_out, script.console_out);
  EXPECT_EQ(other.console_err, script.console_err);
}

}  // namespace python2test
