// The module from each interpreter's own command line: `python2.7 -c
// "import tonesplit" ARG...` on the real 2.7 against `pyhost tonesplit
// ARG...` on the host, the same modules beside it: status and consoles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python2_support.h"
#include "support/process.h"

namespace {

using namespace python2test;

struct LauncherCase {
  const char *name;
  Modules modules;
  std::vector<std::string> args;
  int status;  // what the real 2.7 exits with
};

void PrintTo(const LauncherCase &c, std::ostream *os) { *os << c.name; }

class LauncherComparisonTest : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(LauncherComparisonTest, PyhostPrintsWhatTheRealInterpreterPrints) {
  const LauncherCase &c = GetParam();
  std::vector<std::string> real_argv = {PYTHON27, "-c", "import tonesplit"};
  real_argv.insert(real_argv.end(), c.args.begin(), c.args.end());
  // OpenCV's own log lines carry the time since start.
  const std::string quiet_opencv = "OPENCV_LOG_LEVEL=ERROR";
  std::vector<std::string> real_env = real_interpreter_env();
  real_env.push_back("PYTHONPATH=" + module_path(Side::real_module, c.modules));
  real_env.push_back(quiet_opencv);
  testsupport::ProcessResult real = testsupport::run_program(real_argv, real_env);
  EXPECT_EQ(real.status, c.status) << real.err;
  if (!host_build_available()) GTEST_SKIP() << "no host build given (TONESPLIT_HOST_BUILD_DIR)";

  std::vector<std::string> host_argv = {"-p", module_path(Side::host_module, c.modules), "tonesplit"};
  host_argv.insert(host_argv.end(), c.args.begin(), c.args.end());
  testsupport::ProcessResult host = testsupport::run_pyhost(host_argv, {quiet_opencv});
  EXPECT_EQ(host.status, real.status);
  EXPECT_EQ(host.out, real.out);
  EXPECT_EQ(comparable_console(host.err, Side::host_module), comparable_console(real.err, Side::real_module));
}

// The host always finds its own cv2 and numpy beside its runtime, so the
// import failures for a missing cv2 or numpy are compared by the runner
// (script_test.cpp), which can take them off its path.
INSTANTIATE_TEST_SUITE_P(
    Launcher, LauncherComparisonTest,
    ::testing::Values(LauncherCase{"whole_demonstration", Modules::standins, {"photo.jpg"}, 0},
                      LauncherCase{"no_image_argument", Modules::standins, {}, 1},
                      LauncherCase{"image_cannot_be_read", Modules::project, {"/nonexistent/photo.jpg"}, 1},
                      LauncherCase{"extra_arguments_ignored", Modules::standins, {"photo.jpg", "more", "args"}, 0}),
    [](const ::testing::TestParamInfo<LauncherCase> &case_info) { return std::string(case_info.param.name); });

}  // namespace
