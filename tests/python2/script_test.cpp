// The module against the statements it carries out: every scenario of
// runner.cpp runs three ways under the same recording stand-ins, script.py on
// the real 2.7 (the reference), the module on the real 2.7 and the module on
// the host, and the three reports and consoles must agree once the
// deliberate differences below are taken out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python2_support.h"

namespace {

using namespace python2test;

struct ScenarioCase {
  std::string name;  // the runner's scenario
  Modules modules;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name << modules_name(c.modules); }

class ScriptComparisonTest : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(ScriptComparisonTest, ModuleOnTheRealInterpreterAgreesWithTheScript) {
  const ScenarioCase& c = GetParam();
  ScenarioRun script = run_scenario(Side::script, c.name, c.modules);
  ScenarioRun module = run_scenario(Side::real_module, c.name, c.modules);
  ASSERT_EQ(script.status, 0) << script.console_err;
  ASSERT_EQ(module.status, 0) << module.console_err;
  expect_same(c.name, script, module, Side::real_module);
}

TEST_P(ScriptComparisonTest, ModuleOnTheHostAgreesWithTheScript) {
  const ScenarioCase& c = GetParam();
  if (!host_build_available()) GTEST_SKIP() << "no host build given (TONESPLIT_HOST_BUILD_DIR)";
  ScenarioRun script = run_scenario(Side::script, c.name, c.modules);
  ScenarioRun module = run_scenario(Side::host_module, c.name, c.modules);
  ASSERT_EQ(script.status, 0) << script.console_err;
  ASSERT_EQ(module.status, 0) << module.console_err;
  expect_same(c.name, script, module, Side::host_module);
}

std::vector<ScenarioCase> all_cases() {
  std::vector<ScenarioCase> cases = {
      // Import failures: no cv2, no numpy.
      {"success", Modules::standins_without_cv2},
      {"success", Modules::standins_without_numpy},
  };
  for (const std::string& name : runner_scenarios()) cases.push_back({name, Modules::standins});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScriptComparisonTest, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<ScenarioCase>& info) {
                           return info.param.name + modules_name(info.param.modules);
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
