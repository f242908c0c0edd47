// The launcher: `pyhost [-W action]... [-p dir]... module [arg...]` imports
// the module as `import module` would and reports as the interpreter does.
#include "support/process.h"
#include "support/python27.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::run_pyhost;

// Every traceback under the launcher starts at the `import` statement of
// __main__, as under `python2.7 -c "import module"`.
const std::string kMainTraceback = "Traceback (most recent call last):\n  File \"<string>\", line 1, in <module>\n";
// Bad use must print exactly this on stderr; for -h and --help, stdout only has to start with it.
const char kUsage[] = "usage: pyhost [-W action]... [-p dir]... module [arg...]\n";
const std::string kModules = TEST_MODULE_DIR;

// Resolves symbolic links so that the directory can be compared with the one the launcher reports
// for itself. If it cannot be resolved, the path comes back unchanged.
std::string real_path(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// A scratch directory removed with its files at scope end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/pyhost-launcher-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() {
    // rmdir removes only an empty directory, so the files go first. Only files made through
    // write() are known here; anything else put in the directory would keep it from being removed.
    for (const std::string &file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }
  std::string write(const std::string &name, const std::string &bytes) {
    std::string file = path_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a child process opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    files_.push_back(file);
    return file;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, not an error.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LauncherImport, LoadsModuleFromPathOption) {
  ProcessResult r = run_pyhost({"-p", kModules, "callmod"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "callmod loaded\n");
  EXPECT_EQ(r.err, "");
}

TEST(LauncherImport, LoadsModuleFromPythonPath) {
  // The directory that does not exist comes first, so the search has to pass over it and go on to
  // the next entry.
  ProcessResult r = run_pyhost({"callmod"}, {"PYTHONPATH=/nonexistent:" + kModules});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "callmod loaded\n");
}

// A module built beside libpyhost.so needs no option at all.
TEST(LauncherImport, LoadsModuleFromDefaultModuleDirectory) {
  std::string target = std::string(PYHOST_LIB_DIR) + "/callmod.so";
  // An assertion, so that the test stops before it overwrites a file that it did not make and
  // would delete below.
  ASSERT_NE(access(target.c_str(), F_OK), 0) << target << " exists already";
  { std::ofstream(target, std::ios::binary) << read_file(kModules + "/callmod.so"); }
  // PYTHONPATH is emptied and no -p is given, so only the default directory can supply the module.
  ProcessResult r = run_pyhost({"callmod"}, {"PYTHONPATH="});
  // Deleted before the results are checked, because a copy left here would make the next run stop
  // at the assertion above.
  unlink(target.c_str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "callmod loaded\n");
}

TEST(LauncherSetup, PathArgvAndMain) {
  // Options end at the module name, so the later "-x" reaches sys.argv instead of being rejected.
  // The expected path fixes the search order: the -p directories as given, then the PYTHONPATH
  // entries, then the library's own directory.
  ProcessResult r = run_pyhost({"-p", kModules, "-p", "/first/extra", "showmod", "photo.jpg", "-x"},
                               {"PYTHONPATH=/from/env:/more/env"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "argv -c\nargv photo.jpg\nargv -x\npath " + kModules +
                       "\npath /first/extra\npath /from/env\npath /more/env\npath " + real_path(PYHOST_LIB_DIR) +
                       "\nmain __main__ builtins\n");
}

TEST(LauncherFailures, FailedInitPrintsTracebackAndExitsOne) {
  ProcessResult r = run_pyhost({"-p", kModules, "failmod"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kMainTraceback +
                       "  File \"failmod.py\", line 3, in init failmod\n"
                       "ValueError: boom\n");
}

TEST(LauncherFailures, MissingModule) {
  ProcessResult r = run_pyhost({"-p", kModules, "nosuchmod"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kMainTraceback + "ImportError: No module named nosuchmod\n");
}

TEST(LauncherFailures, SystemExitFromInitSetsStatus) {
  ProcessResult r = run_pyhost({"-p", kModules, "exitmod"});
  // The exit status is the one carried by SystemExit, and no traceback is printed for it.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
}

struct BadModuleCase {
  const char *name;
  const char *bytes;        // written as NAME.so into a scratch directory; null: the built module
  const char *error_start;  // the start of stderr
  const char *error_part;   // also in stderr
};

class LauncherBadModules : public ::testing::TestWithParam<BadModuleCase> {};

TEST_P(LauncherBadModules, ReportsImportErrorWithoutCrashing) {
  const BadModuleCase &c = GetParam();
  // Declared at test scope so that the directory outlives the launcher's run. It is created in
  // every case, though only those with bytes of their own use it.
  TempDir dir;
  std::string where = kModules;
  if (c.bytes != nullptr) {
    dir.write(std::string(c.name) + ".so", c.bytes);
    where = dir.path();
  }
  ProcessResult r = run_pyhost({"-p", where, c.name});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix: 0 if stderr begins with the text, npos if not.
  EXPECT_EQ(r.err.rfind(kMainTraceback + c.error_start, 0), 0u) << r.err;
  // The loader's own wording differs between systems, so for files that cannot be loaded only the
  // file name is required to appear.
  EXPECT_NE(r.err.find(c.error_part), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

// The init function's name is "init" followed by the module's name, which is why noinitmod is
// reported as lacking initnoinitmod.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherBadModules,
    ::testing::Values(BadModuleCase{"garbage", "this is not an ELF file at all", "ImportError: ", "garbage.so"},
                      BadModuleCase{"empty", "", "ImportError: ", "empty.so"},
                      BadModuleCase{"noinitmod", nullptr,
                                    "ImportError: dynamic module does not define init function (initnoinitmod)\n", ""},
                      BadModuleCase{"lostmod", nullptr, "SystemError: dynamic module not initialized properly\n", ""}),
    [](const ::testing::TestParamInfo<BadModuleCase> &case_info) { return std::string(case_info.param.name); });

// Shared by both outcomes: a shown warning puts "-c:1: " in front of this text, and a raised one
// prints it as the last line of a traceback.
const char kApiWarning[] =
    "RuntimeWarning: Python C API version mismatch for module oldapimod: This Python has API version 1013, "
    "module oldapimod has version 1012.\n";

TEST(LauncherWarnings, WarningFromInitIsPrintedAndImportSucceeds) {
  ProcessResult r = run_pyhost({"-p", kModules, "oldapimod"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string("-c:1: ") + kApiWarning);
}

TEST(LauncherWarnings, ErrorActionTurnsWarningIntoFailure) {
  // The warning is raised inside the module's init function, so the import itself fails and the
  // status is 1.
  ProcessResult r = run_pyhost({"-W", "error", "-p", kModules, "oldapimod"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kMainTraceback + kApiWarning);
}

TEST(LauncherWarnings, IgnoreActionSilencesWarning) {
  // Here the action is joined to -W in one argument, while the test above passes it separately;
  // both spellings must work.
  ProcessResult r = run_pyhost({"-Wignore", "-p", kModules, "oldapimod"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// pyhost MODULE ARG... beside python2.7 -c "import MODULE" ARG... with the
// same module built for each: the same output, byte for byte, and status.
struct RealCase {
  const char *name;
  std::vector<std::string> options;  // the launcher's and the interpreter's: -W only
  std::vector<std::string> args;     // MODULE ARG...
};

class LauncherAsTheInterpreter : public ::testing::TestWithParam<RealCase> {};

TEST_P(LauncherAsTheInterpreter, PrintsWhatTheRealOnePrints) {
  // The comparison needs a real interpreter. Without one the test is skipped, not failed.
  if (testsupport::python27().empty()) GTEST_SKIP() << "no real CPython 2.7 is known";
  const RealCase &c = GetParam();
  std::vector<std::string> host = c.options;
  // The options and -p must come before the module name, since everything after it belongs to the
  // module.
  host.insert(host.end(), {"-p", kModules});
  host.insert(host.end(), c.args.begin(), c.args.end());
  std::vector<std::string> real{testsupport::python27()};
  real.insert(real.end(), c.options.begin(), c.options.end());
  // The module's name moves into the import statement and the other arguments follow it. For
  // mainmod and photo.jpg this gives -c "import mainmod" photo.jpg, so both programs see the same
  // sys.argv.
  real.insert(real.end(), {"-c", "import " + c.args[0]});
  real.insert(real.end(), c.args.begin() + 1, c.args.end());

  // The real interpreter loads its own build of the module from a separate directory, while the
  // launcher uses the one in kModules.
  ProcessResult expected = testsupport::run_program(real, {"PYTHONPATH=" REAL27_MODULE_DIR});
  ProcessResult got = run_pyhost(host);
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.err, expected.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherAsTheInterpreter,
    ::testing::Values(RealCase{"argv_and_main", {}, {"mainmod", "photo.jpg", "-x", ""}},
                      RealCase{"missing_module", {}, {"nosuchmod", "photo.jpg"}},
                      RealCase{"failed_init", {}, {"failmod"}}, RealCase{"warning_from_init", {}, {"oldapimod"}},
                      RealCase{"warning_as_error", {"-W", "error"}, {"oldapimod"}},
                      RealCase{"warning_ignored", {"-W", "ignore"}, {"oldapimod"}},
                      RealCase{"bad_warning_action", {"-W", "bogus"}, {"mainmod"}},
                      RealCase{"exit_from_init", {}, {"exitmod"}}, RealCase{"no_init_function", {}, {"noinitmod"}},
                      RealCase{"init_without_module", {}, {"lostmod"}}),
    [](const ::testing::TestParamInfo<RealCase> &case_info) { return std::string(case_info.param.name); });

// A module built against the real 2.7's headers (its unicode calls under
// their PyUnicodeUCS4_ names) loads into the host and prints what it prints
// under the real 2.7.
TEST(LauncherWithRealHeaders, ModuleBuiltForTheRealInterpreterLoads) {
  if (testsupport::python27().empty()) GTEST_SKIP() << "no real CPython 2.7 is known";
  ProcessResult expected =
      testsupport::run_program({testsupport::python27(), "-c", "import unicodemod"}, {"PYTHONPATH=" REAL27_MODULE_DIR});
  // Unlike the comparison above, both programs load the very same file, from the directory built
  // for the real interpreter.
  ProcessResult got = run_pyhost({"-p", REAL27_MODULE_DIR, "unicodemod"});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.err, expected.err);
  // Comparing the two outputs would also succeed if both lacked this line, so its text is checked
  // on its own.
  EXPECT_NE(got.out.find("formatted u'<caf\\xe9|4>'"), std::string::npos) << got.out;
}

class LauncherUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(LauncherUsage, PrintsUsageAndExitsTwo) {
  ProcessResult r = run_pyhost(GetParam());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
}

// The cases cover no arguments at all, an option without its value, an option that is not known,
// and valid options with no module after them.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherUsage,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-W"},
                                           std::vector<std::string>{"-p"}, std::vector<std::string>{"-W", "error"},
                                           std::vector<std::string>{"-x", "callmod"},
                                           std::vector<std::string>{"-p", kModules}));

// -h and --help, as the interpreter's: the usage on stdout, nothing on
// stderr, status 0 (python2.7 -h does the same with its own usage).
TEST(LauncherHelp, PrintsUsageOnStdoutAndExitsZero) {
  for (const char *option : {"-h", "--help"}) {
    // Adds the option to any failure message, since both pass through the same checks.
    SCOPED_TRACE(option);
    ProcessResult r = run_pyhost({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    // Moves on to the next option instead of skipping the test, so that --help is still checked
    // when there is no real interpreter.
    if (testsupport::python27().empty()) continue;
    ProcessResult real = testsupport::run_program({testsupport::python27(), option});
    // Only the status and stderr are compared, because each program prints its own usage text on
    // stdout.
    EXPECT_EQ(r.status, real.status);
    EXPECT_EQ(r.err, real.err);
  }
}

}  // namespace
