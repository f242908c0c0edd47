// The built module as users get it: imported by the launcher, exporting its
// entry alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "module_support.h"
#include "support/process.h"

namespace {

using testsupport::ProcessResult;
using moduletest::init_entry;
using moduletest::show_img_entry;
using namespace tonesplit;

TEST(LauncherTest, ImportsWithTheStandIns) {
  ProcessResult result = testsupport::run_pyhost({"-p", STANDIN_DIR, "-p", TONESPLIT_LIB_DIR, "tonesplit", "photo.jpg"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

// A launcher whose default module directory holds tonesplit and the cv2
// stand-in only, so that numpy cannot be found.
TEST(LauncherTest, PrintsTheTracebackOfAFailedImport) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/tonesplit-launcher-XXXXXX";
  fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "bin");
  fs::create_directories(root / "lib");
  fs::copy_file(PYHOST_BIN, root / "bin" / "pyhost");
  fs::copy_file(PYHOST_LIB_DIR "/libpyhost.so", root / "lib" / "libpyhost.so");
  fs::create_symlink(TONESPLIT_LIB_DIR "/tonesplit.so", root / "lib" / "tonesplit.so");
  fs::create_symlink(STANDIN_DIR "/cv2.so", root / "lib" / "cv2.so");

  ProcessResult result = testsupport::run_program({(root / "bin" / "pyhost").string(), "tonesplit"});
  fs::remove_all(root);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Traceback (most recent call last):\n"
            "  File \"<string>\", line 1, in <module>\n"
            "  " + init_entry(LINE_IMPORT_NUMPY) + "\n"
            "ImportError: No module named numpy\n");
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
