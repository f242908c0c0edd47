// The built module as users get it: imported by the launcher, exporting its
// entry alone.
#include "support/process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using testsupport::ProcessResult;

TEST(LauncherTest, ImportsWithTheStandIns) {
  ProcessResult result = testsupport::run_pyhost({"-p", STANDIN_DIR, "-p", TONESPLIT_LIB_DIR, "tonesplit"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

TEST(LauncherTest, TheModuleExportsOnlyItsEntry) {
  ProcessResult result =
      testsupport::run_program({"/usr/bin/nm", "-D", "--defined-only", TONESPLIT_LIB_DIR "/tonesplit.so"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<std::string> symbols;
  for (std::string line; std::getline(lines, line);) symbols.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(symbols, std::vector<std::string>{"inittonesplit"});
}

}  // namespace
