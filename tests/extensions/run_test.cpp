// What ./run does under a virtual display (scripts/virtual_display.sh,
// capture_window): the screenshot, Escape and the launcher's status; a run
// interrupted while the program is stuck in a load (a FIFO as the image)
// passes the signal on and leaves nothing running.
#include "support/vision.h"

#include <opencv2/imgcodecs.hpp>

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using testsupport::ProcessResult;

const char kScript[] = R"(
source "$1/scripts/virtual_display.sh"
CAPTURE_NOTICE_SECONDS=1
CAPTURE_GRACE_SECONDS=1
start_virtual_display || exit 99
trap stop_virtual_display EXIT
shot=$2
shift 2
status=0
capture_window "$shot" "$@" || status=$?
exit $status
)";

vision::BackgroundChild start_run(const std::string &screenshot, const std::vector<std::string> &command,
                                  const std::string &runtime_dir) {
  std::vector<std::string> argv{"/bin/bash", "-c", kScript, "run", SOURCE_DIR, screenshot};
  argv.insert(argv.end(), command.begin(), command.end());
  return vision::BackgroundChild(argv, {"QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR=" + runtime_dir});
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The pid the notice names: "... the program (pid N) is still working".
int noticed_pid(const std::string &err) {
  size_t at = err.find("(pid ");
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 5);
}

bool gone(int pid) {
  for (int tries = 0; tries < 100; tries++) {
    if (kill(pid, 0) < 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(Run, SavesTheWindowPressesEscapeAndGivesTheLaunchersStatus) {
  vision::TempDir dir;
  std::string runtime = dir.path("xdg");
  mkdir(runtime.c_str(), 0700);
  std::string screenshot = dir.write("window.png", "an earlier run's picture");
  vision::BackgroundChild run = start_run(screenshot, {PYHOST_BIN, "tonesplit", SAMPLE_IMAGE}, runtime);
  ProcessResult result = run.wait(60);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Screenshot of the window: " + screenshot + "\n");
  cv::Mat picture = cv::imread(screenshot);
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(picture.cols, 1200);  // the window: 80% of the 1500x360 composite
  EXPECT_EQ(picture.rows, 288);
}

// Stuck in a load: after the notice, the signal to ./run reaches the
// program, which ends as it does on that signal, and nothing is left.
TEST(Run, InterruptedRunPassesTheSignalOnAndLeavesNothingRunning) {
  vision::TempDir dir;
  std::string runtime = dir.path("xdg");
  mkdir(runtime.c_str(), 0700);
  std::string fifo = dir.path("photo.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string stuck_in_load = "  File \"tonesplit.py\", line 21, in init tonesplit\nKeyboardInterrupt\n";
  const struct {
    const char *what;
    int signum;
    std::vector<std::string> command;
    int status;
    std::string err_part;
  } cases[] = {
      {"Ctrl-C in imread", SIGINT, {PYHOST_BIN, "tonesplit", fifo}, 1, stuck_in_load},
      {"SIGTERM in imread", SIGTERM, {PYHOST_BIN, "tonesplit", fifo}, 128 + SIGTERM, ""},
      // A program that ignores both, and what it started, are killed after
      // the grace period.
      {"a program ignoring the signal",
       SIGINT,
       {"/bin/sh", "-c", "trap '' INT TERM; sleep 600 & wait; wait"},
       128 + SIGKILL,
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string screenshot = dir.write("window.png", "an earlier run's picture");
    vision::BackgroundChild run = start_run(screenshot, c.command, runtime);
    int pid = -1;
    for (int tries = 0; tries < 500 && pid < 0 && run.running(); tries++) {
      pid = noticed_pid(run.err_so_far());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(pid, 0) << run.wait(1).err;
    EXPECT_FALSE(exists(screenshot));
    run.send_signal(c.signum);
    ProcessResult result = run.wait(20);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find("The window has not appeared after 1 s; the program (pid"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("The window did not appear"), std::string::npos) << result.err;
    EXPECT_TRUE(gone(pid));
    EXPECT_TRUE(gone(-pid)) << "its process group";
    EXPECT_FALSE(exists(screenshot));
  }
}

}  // namespace
