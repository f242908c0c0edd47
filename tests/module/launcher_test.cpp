// The built module as users get it: imported by the launcher, which prints a
// failed import's traceback the way the interpreter does; exporting its entry
// alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/module_fixture.h"
#include "support/process.h"

namespace {

using moduletest::init_entry;
using moduletest::show_img_entry;
using testsupport::ProcessResult;
using namespace tonesplit;

// `env` entries ("NAME=value") reach the stand-ins, which no test code can
// prepare in the launcher's process.
ProcessResult run_tonesplit(std::vector<std::string> args, const std::vector<std::string> &env = {}) {
  // The module name comes before `args`, so `{"photo.jpg"}` ends the command with `tonesplit
  // photo.jpg` and the image path arrives as item 1 of sys.argv.
  std::vector<std::string> command = {"-p", STANDIN_DIR, "-p", TONESPLIT_LIB_DIR, "tonesplit"};
  command.insert(command.end(), args.begin(), args.end());
  return testsupport::run_pyhost(command, env);
}

TEST(LauncherTest, RunsTheDemonstrationToTheEndSilently) {
  ProcessResult result = run_tonesplit({"photo.jpg"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// `printed` is the whole of the expected standard error, compared exactly, final newline included.
struct TracebackCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string printed;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// TracebackCase; without it a failing case would be shown as raw bytes.
void PrintTo(const TracebackCase &c, std::ostream *os) { *os << c.name; }

class LauncherTracebackTest : public ::testing::TestWithParam<TracebackCase> {};

TEST_P(LauncherTracebackTest, IsPrintedInTheInterpretersFormat) {
  ProcessResult result = run_tonesplit(GetParam().args, GetParam().env);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().printed);
}

// Entries run from the outermost call inwards, and the error comes last. With no arguments
// sys.argv has no item 1, hence the IndexError at LINE_READ_PATH. Adjacent literals join before
// `+` applies, so each "\n" that follows an entry begins the literal of the next printed line.
INSTANTIATE_TEST_SUITE_P(Tracebacks, LauncherTracebackTest,
                         ::testing::Values(TracebackCase{"no image path",
                                                         {},
                                                         {},
                                                         "Traceback (most recent call last):\n"
                                                         "  File \"<string>\", line 1, in <module>\n"
                                                         "  " +
                                                             init_entry(LINE_READ_PATH) +
                                                             "\n"
                                                             "IndexError: list index out of range\n"},
                                           // An hstack that gives a string: _show_img fails inside the import.
                                           TracebackCase{
                                               "a failure inside _show_img",
                                               {"photo.jpg"},
                                               {"STANDIN_RESULT_hstack=composite"},
                                               "Traceback (most recent call last):\n"
                                               "  File \"<string>\", line 1, in <module>\n"
                                               "  " +
                                                   init_entry(LINE_SHOW_COMPOSITE) +
                                                   "\n"
                                                   "  " +
                                                   show_img_entry(LINE_SHAPE) +
                                                   "\n"
                                                   "AttributeError: 'str' object has no attribute 'shape'\n"}),
                         moduletest::NamedByDescription());

// A launcher whose default module directory holds tonesplit and the cv2
// stand-in only, so that numpy cannot be found.
TEST(LauncherTest, PrintsTheTracebackOfAFailedImport) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a pointer
  // to a literal.
  char pattern[] = "/tmp/tonesplit-launcher-XXXXXX";
  fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "bin");
  fs::create_directories(root / "lib");
  // Copied rather than linked, so that the real path of the launcher and its library lies inside
  // this tree; a link would resolve to the original directory.
  fs::copy_file(PYHOST_BIN, root / "bin" / "pyhost");
  fs::copy_file(PYHOST_LIB_DIR "/libpyhost.so", root / "lib" / "libpyhost.so");
  fs::create_symlink(TONESPLIT_LIB_DIR "/tonesplit.so", root / "lib" / "tonesplit.so");
  fs::create_symlink(STANDIN_DIR "/cv2.so", root / "lib" / "cv2.so");

  // No -p here, which would bring numpy back within reach. The image path can be left out too: the
  // import stops at numpy, before sys.argv is read.
  ProcessResult result = testsupport::run_program({(root / "bin" / "pyhost").string(), "tonesplit"});
  // Removed before the checks, so a failed one leaves no directory behind; `result` already holds
  // the output.
  fs::remove_all(root);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Traceback (most recent call last):\n"
            "  File \"<string>\", line 1, in <module>\n"
            "  " +
                init_entry(LINE_IMPORT_NUMPY) +
                "\n"
                "ImportError: No module named numpy\n");
}

TEST(LauncherTest, TheModuleExportsOnlyItsEntry) {
  // -D lists the dynamic symbols, and --defined-only drops those the module merely imports, such
  // as the interpreter's functions.
  ProcessResult result =
      testsupport::run_program({"/usr/bin/nm", "-D", "--defined-only", TONESPLIT_LIB_DIR "/tonesplit.so"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<std::string> symbols;
  // The name is the last field: "0000 T inittonesplit" gives "inittonesplit". In a line without a
  // space, rfind gives npos, and npos + 1 wraps to 0, which keeps the line whole.
  for (std::string line; std::getline(lines, line);) symbols.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(symbols, std::vector<std::string>{"inittonesplit"});
}

}  // namespace
