// ./run refuses what cannot show the demonstration before it builds
// anything, and says why; two users of one build tree take turns.
#include "support/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;

// A folder of the test's own, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/run_test_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { testsupport::run_program({"/bin/rm", "-rf", path_}); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A stand-in interpreter: answers ./run's version question with $VERSION
// and its own path, its import check with $MISSING (or the folder it was
// asked in, with $MISSING_HERE; or fails it with $IMPORT_CHECK_FAILS), and
// fails everything when $BROKEN is set.
const char kFakePython[] = R"sh(#!/bin/sh
[ -n "$BROKEN" ] && exit 1
case "$2" in
  *importlib*) [ -z "$IMPORT_CHECK_FAILS" ] || { echo "$IMPORT_CHECK_FAILS" >&2; exit 1; }
               [ -z "$MISSING_HERE" ] || MISSING="cv2 (asked in $PWD)"
               printf '%s' "$MISSING" ;;
  *) printf '%s %s' "$VERSION" "$0" ;;
esac
)sh";

std::string write_fake_python(const std::string &dir) {
  std::string path = dir + "/python";
  std::ofstream(path) << kFakePython;
  chmod(path.c_str(), 0755);
  return path;
}

ProcessResult run_command(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  std::vector<std::string> argv{SOURCE_DIR "/run"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_program(argv, env, 120);
}

struct RefusalCase {
  const char *name;
  std::vector<std::string> args;  // "PYTHON" stands for the stand-in's path
  std::vector<std::string> env;
  std::string message;  // what stderr must hold ("PYTHON" as above)
};

class RunRefuses : public ::testing::TestWithParam<RefusalCase> {};

std::string with_python(std::string text, const std::string &python) {
  for (size_t at; (at = text.find("PYTHON")) != std::string::npos;) text.replace(at, 6, python);
  return text;
}

TEST_P(RunRefuses, WithStatusTwoAndTheReasonBeforeBuilding) {
  TempDir dir;
  const RefusalCase &c = GetParam();
  std::string python = write_fake_python(dir.path());
  std::vector<std::string> args;
  for (const std::string &arg : c.args) args.push_back(with_python(arg, python));
  ProcessResult r = run_command(args, c.env);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(with_python(c.message, python)), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Building"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunRefuses,
    ::testing::Values(
        RefusalCase{"two_images", {"a.jpg", "b.jpg"}, {}, "./run: takes one image, not 2: a.jpg b.jpg"},
        RefusalCase{"three_images", {"a.jpg", "b.jpg", "c.jpg"}, {}, "takes one image, not 3"},
        RefusalCase{"not_an_interpreter",
                    {"--python", "PYTHON"},
                    {"BROKEN=1"},
                    "./run: --python PYTHON does not run as a Python interpreter."},
        RefusalCase{"python_3_7",
                    {"--python", "PYTHON"},
                    {"VERSION=37"},
                    "./run: --python PYTHON (Python 3.7): tonesplit runs on Python 2.7 and on 3.8 or later."},
        RefusalCase{"python_2_6", {"--python", "PYTHON"}, {"VERSION=26"}, "runs on Python 2.7 and on 3.8 or later"},
        RefusalCase{"python_4_8", {"--python", "PYTHON"}, {"VERSION=48"}, "runs on Python 2.7 and on 3.8 or later"},
        RefusalCase{"python3_without_cv2",
                    {"--python", "PYTHON"},
                    {"VERSION=311", "MISSING=cv2 (No module named 'cv2')"},
                    "./run: --python PYTHON (Python 3.11), which cannot import cv2 (No module named 'cv2')."},
        RefusalCase{"python3_whose_import_check_fails",
                    {"--python", "PYTHON"},
                    {"VERSION=38", "IMPORT_CHECK_FAILS=no site module"},
                    "which cannot import cv2 and numpy (the check failed: no site module)."},
        // Away from the root, where modules built in place would answer.
        RefusalCase{"import_check_in_the_tree_folder",
                    {"--python", "PYTHON"},
                    {"VERSION=311", "MISSING_HERE=1"},
                    "which cannot import cv2 (asked in " SOURCE_DIR "/build-run)."},
        RefusalCase{"python3_without_numpy",
                    {"--python=PYTHON"},
                    {"VERSION=313", "MISSING=numpy (No module named 'numpy')"},
                    "which cannot import numpy (No module named 'numpy')"}),
    [](const ::testing::TestParamInfo<RefusalCase> &case_info) { return std::string(case_info.param.name); });

// A bare command that pyenv's shim catches: the message names the shim and
// the interpreter it ran.
TEST(RunRefusesAShim, NamesTheShimAndTheInterpreterBehindIt) {
  TempDir dir;
  std::string shims = dir.path() + "/.pyenv/shims";
  testsupport::run_program({"/bin/mkdir", "-p", shims});
  std::string python = write_fake_python(dir.path());
  std::ofstream(shims + "/python3") << "#!/bin/sh\nexec " << python << " \"$@\"\n";
  chmod((shims + "/python3").c_str(), 0755);
  ProcessResult r = run_command({"--python", "python3"}, {"PATH=" + shims + ":" + getenv("PATH"), "VERSION=311",
                                                          "MISSING=cv2 (No module named 'cv2')"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("./run: --python python3 runs " + python + " (Python 3.11, through pyenv's shim " + shims +
                       "/python3), which cannot import cv2"),
            std::string::npos)
      << r.err;
}

// lock_tree: a second user of a held tree says it waits, and gets the tree
// once the first lets it go with unlock_tree, while the first still runs.
TEST(TreeLock, SecondUserWaitsUntilTheFirstUnlocks) {
  TempDir dir;
  const char script[] = R"(
source "$1/scripts/setup.sh"
tree=$2/tree
(
  lock_tree "$tree" && echo held >"$2/held"
  until grep -q Waiting "$2/err" 2>/dev/null; do sleep 0.05; done
  unlock_tree "$tree" && echo released
  for i in $(seq 200); do [ -f "$2/acquired" ] && break; sleep 0.05; done
  echo done
) &
until [ -f "$2/held" ]; do sleep 0.05; done
lock_tree "$tree" 2>"$2/err" && echo acquired && touch "$2/acquired"
wait
cat "$2/err" >&2
)";
  ProcessResult r = testsupport::run_program({"/bin/bash", "-c", script, "lock", SOURCE_DIR, dir.path()}, {}, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "released\nacquired\ndone\n");
  EXPECT_NE(r.err.find("Waiting for the other run that is using " + dir.path() + "/tree/"), std::string::npos) << r.err;
}

}  // namespace
