// The module against the statements it carries out: every scenario of
// the runner (runner/) runs three ways under the same recording stand-ins, script.py on
// the real 2.7 (the reference), the module on the real 2.7 and the module on
// the host, and the three reports and consoles must agree once the
// deliberate differences below are taken out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "python2_support.h"

namespace {

using namespace python2test;

struct ScenarioCase {
  std::string name;  // the runner's scenario
  Modules modules;
  std::string image;  // sys.argv[1], when not the stand-ins' name
  std::string label;  // the test's name, when not the scenario's and the set's
};

std::string case_name(const ScenarioCase &c) { return c.label.empty() ? c.name + modules_name(c.modules) : c.label; }

void PrintTo(const ScenarioCase &c, std::ostream *os) { *os << case_name(c); }

class ScriptComparisonTest : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ScriptComparisonTest, ModuleOnTheRealInterpreterAgreesWithTheScript) {
  const ScenarioCase &c = GetParam();
  ScenarioRun script = run_scenario(Side::script, c.name, c.modules, c.image);
  ScenarioRun module = run_scenario(Side::real_module, c.name, c.modules, c.image);
  ASSERT_EQ(script.status, 0) << script.console_err;
  ASSERT_EQ(module.status, 0) << module.console_err;
  expect_same(c.name, script, module, Side::real_module);
}

TEST_P(ScriptComparisonTest, ModuleOnTheHostAgreesWithTheScript) {
  const ScenarioCase &c = GetParam();
  if (!host_build_available()) GTEST_SKIP() << "no host build given (TONESPLIT_HOST_BUILD_DIR)";
  ScenarioRun script = run_scenario(Side::script, c.name, c.modules, c.image);
  ScenarioRun module = run_scenario(Side::host_module, c.name, c.modules, c.image);
  ASSERT_EQ(script.status, 0) << script.console_err;
  ASSERT_EQ(module.status, 0) << module.console_err;
  expect_same(c.name, script, module, Side::host_module);
}

std::vector<ScenarioCase> all_cases() {
  std::vector<ScenarioCase> cases = {
      // Import failures: no cv2, no numpy.
      {"success", Modules::standins_without_cv2, "", ""},
      {"success", Modules::standins_without_numpy, "", ""},
      // A missing file: the project's cv2.imread gives None, and cvtColor refuses it.
      {"success", Modules::project, "/nonexistent/photo.jpg", "image_cannot_be_read"},
  };
  for (const std::string &name : runner_scenarios()) cases.push_back({name, Modules::standins, "", ""});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScriptComparisonTest, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<ScenarioCase> &case_info) {
                           return case_name(case_info.param);
                         });

// The real window: the project's cv2 and numpy built for each interpreter, a
// virtual display, and Escape pressed once the window shows.
class WindowComparisonTest : public ::testing::Test {};

TEST_F(WindowComparisonTest, TheDemonstrationOnTheSampleAgreesWithTheScript) {
  VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  ScenarioRun script = run_with_window(display, Side::script);
  ScenarioRun module = run_with_window(display, Side::real_module);
  ASSERT_EQ(script.status, 0) << script.console_err;
  ASSERT_EQ(module.status, 0) << module.console_err;
  // The pipeline ran on real pixels: the scaled level is 1.5 times Otsu's.
  EXPECT_NE(module.report.find("global: thresh_val=166.5\n"), std::string::npos) << module.report;
  expect_same("window", script, module, Side::real_module);
  if (!host_build_available()) GTEST_SKIP() << "no host build given (TONESPLIT_HOST_BUILD_DIR)";
  ScenarioRun host = run_with_window(display, Side::host_module);
  ASSERT_EQ(host.status, 0) << host.console_err;
  expect_same("window", script, host, Side::host_module);
}

}  // namespace
