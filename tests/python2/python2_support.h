// Running the scenarios of the runner (runner/) on each side, and comparing reports
// once the differences of differences.cpp are taken out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/virtual_display.h"

namespace python2test {

// Where a scenario runs.
enum class Side {
  script,       // script.py on the real 2.7: the reference
  real_module,  // tonesplit.so on the real 2.7
  host_module,  // tonesplit.so on the host
};

// What the scenario finds on its path besides tonesplit.
enum class Modules {
  standins,                // the recording cv2 and numpy of tests/standins
  standins_without_cv2,    // only numpy
  standins_without_numpy,  // only cv2
  project,                 // the project's cv2 and numpy over OpenCV
};

// "" for the stand-ins, else a suffix naming the set ("_without_cv2").
std::string modules_name(Modules modules);

struct ScenarioRun {
  int status = -1;
  std::string report;       // what the runner wrote: calls, outcomes, entries, globals
  std::string console_out;  // the interpreter's own stdout
  std::string console_err;
};

// The runner's scenarios, in its order.
const std::vector<std::string> &runner_scenarios();

// Whether the host's build tree (its runner and module) was given.
bool host_build_available();

// The folder that holds exactly tonesplit.so of the side's tree and the
// cv2.so and numpy.so of the set, for a PYTHONPATH or a -p.
std::string module_path(Side side, Modules modules);

// The environment that a process of the real 2.7 needs besides its path:
// under the sanitizers, their runtime preloaded and no leak check.
std::vector<std::string> real_interpreter_env();

// Runs a scenario of the runner on one side; `image` (when given) is
// sys.argv[1] instead of the name the stand-ins accept.
ScenarioRun run_scenario(Side side, const std::string &scenario, Modules modules, const std::string &image = "");

using testsupport::VirtualDisplay;

// The scenario "success" on the bundled sample with the project's cv2 and
// numpy, on `display`: Escape is pressed once the window "Example" shows.
ScenarioRun run_with_window(const VirtualDisplay &display, Side side);

// Expects `other` to agree with the script's run, console and report, once
// the deliberate differences (and the host's known defects) are taken out.
void expect_same(const std::string &scenario, const ScenarioRun &script, const ScenarioRun &other, Side other_side);

// A console's text as compared: the launcher differences of differences.cpp
// that apply to the side taken out.
std::string comparable_console(const std::string &text, Side side);

// The report as compared: every difference of differences.cpp that applies
// to the side and the scenario rewritten or dropped.
std::string comparable_report(const std::string &report, Side side, const std::string &scenario);

}  // namespace python2test
