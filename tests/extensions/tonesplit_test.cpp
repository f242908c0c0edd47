// The demonstration end to end on the host's real cv2 and numpy: the window
// that importing tonesplit shows, and the error of a missing display at the
// script line the module records, never a crash. (Bad image files: tests/hostile.)
#include "support/script_entries.h"
#include "support/vision.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

using moduletest::init_entry;
using moduletest::show_img_entry;
using testsupport::ProcessResult;
using testsupport::Ref;
using testsupport::run_pyhost;
using namespace tonesplit;

// Why the end-to-end checks cannot run, or "" when they can: a reason to
// fail, since the module is built with these tests.
const std::string &not_ready() {
  static const std::string reason = [] {
    if (access(TONESPLIT_MODULE, R_OK) != 0) return std::string(TONESPLIT_MODULE " is not built");
    // A pipeline in place fails on a file that does not exist (line 22).
    ProcessResult probe = run_pyhost({"tonesplit", "/nonexistent/picture.jpg"}, vision::pyhost_env(""));
    if (probe.status == 0)
      return std::string("importing tonesplit on a missing file succeeded: its pipeline did nothing");
    return std::string();
  }();
  return reason;
}

cv::Mat composite_of(const std::string &path) {
  cv::Mat gray, otsu, scaled, composite;
  cv::cvtColor(cv::imread(path), gray, cv::COLOR_BGR2GRAY);
  double level = cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::threshold(gray, scaled, level * 1.5, 255, cv::THRESH_BINARY);
  cv::hconcat(std::vector<cv::Mat>{gray, otsu, scaled}, composite);
  return composite;
}

class TonesplitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(not_ready(), "") << "tonesplit is not in a state to test"; }
};

TEST_F(TonesplitTest, NoDisplayFailsAtLine11WithoutAbort) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "cv2.error: cannot open a window: DISPLAY is empty"},
      {":4711", "cv2.error: cannot open a window: the display ':4711' cannot be reached"},
  };
  for (const auto &[display, error] : cases) {
    SCOPED_TRACE("DISPLAY=" + display);
    ProcessResult run = run_pyhost({"tonesplit", SAMPLE_IMAGE}, vision::pyhost_env(display));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("  " + init_entry(LINE_SHOW_COMPOSITE) + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  " + show_img_entry(LINE_NAMED_WINDOW) + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
  }
}

TEST_F(TonesplitTest, WindowShowsTheThreePanelsAndEscapeEndsTheImport) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  vision::BackgroundChild run({PYHOST_BIN, "tonesplit", SAMPLE_IMAGE}, vision::pyhost_env(display.name()));
  std::string id;
  ASSERT_TRUE(vision::find_window(display.name(), "Example", &id)) << run.wait(1).err;
  cv::Mat composite = composite_of(SAMPLE_IMAGE);
  vision::WindowGeometry geometry;
  ASSERT_TRUE(vision::window_geometry(display.name(), id, &geometry));
  EXPECT_EQ(geometry.x, 600);
  EXPECT_EQ(geometry.y, 20);
  EXPECT_EQ(geometry.width, int(composite.cols * 0.8));
  EXPECT_EQ(geometry.height, int(composite.rows * 0.8));
  EXPECT_TRUE(vision::shows_panels(vision::screenshot(display.name()), geometry, composite));
  ASSERT_TRUE(vision::send_key(display.name(), id, "Escape"));
  ProcessResult result = run.wait(20);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(vision::window_visible(display.name(), "Example", id));
}

TEST_F(TonesplitTest, AnotherKeyLeavesTheWindowForTheNextCall) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  vision::BackgroundChild child([&] {
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    testsupport::ensure_interpreter();
    PySys_SetObject((char *)"argv", Ref(Py_BuildValue("[ss]", "tonesplit", SAMPLE_IMAGE)).get());
    Ref module(PyImport_ImportModule("tonesplit"));
    if (!module) {
      PyErr_Print();
      return 1;
    }
    printf("imported\n");
    fflush(stdout);
    Ref gray(PyObject_GetAttrString(module.get(), "im_gray"));
    Ref shown(PyObject_CallMethod(module.get(), (char *)"_show_img", (char *)"(Os)", gray.get(), "again"));
    if (!shown) {
      PyErr_Print();
      return 1;
    }
    printf("shown again\n");
    return 0;
  });
  std::string id;
  ASSERT_TRUE(vision::find_window(display.name(), "Example", &id)) << child.wait(1).err;
  ASSERT_TRUE(vision::send_key(display.name(), id, "a"));
  // The import completes and the second call resizes the same window to the
  // gray image alone.
  cv::Mat gray;
  cv::cvtColor(cv::imread(SAMPLE_IMAGE), gray, cv::COLOR_BGR2GRAY);
  vision::WindowGeometry geometry;
  for (int i = 0; i < 100; i++) {
    if (vision::window_geometry(display.name(), id, &geometry) && geometry.width == int(gray.cols * 0.8)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(vision::window_visible(display.name(), "Example", id));
  ASSERT_TRUE(vision::window_geometry(display.name(), id, &geometry));
  EXPECT_EQ(geometry.width, int(gray.cols * 0.8));
  EXPECT_EQ(geometry.height, int(gray.rows * 0.8));
  EXPECT_TRUE(vision::shows_panels(vision::screenshot(display.name()), geometry, gray, 1));
  ASSERT_TRUE(vision::send_key(display.name(), id, "Escape"));
  ProcessResult result = child.wait(20);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "imported\n[IMAGE] again\nshown again\n");
}

// Waits (up to 20 s) until the window shows the composite's three panels.
bool drawn(const std::string &display, const std::string &id, const cv::Mat &composite) {
  for (int tries = 0; tries < 100; tries++) {
    vision::WindowGeometry geometry;
    if (vision::window_geometry(display, id, &geometry) && geometry.width == int(composite.cols * 0.8) &&
        vision::shows_panels(vision::screenshot(display), geometry, composite))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// How the demonstration ends, as the user ends it: the window closed by its
// close button ends the import normally; Ctrl-C fails it at the wait (line
// 15 of _show_img) as the script would, with the window closed.
TEST_F(TonesplitTest, ClosingTheWindowOrCtrlCEndsTheDemonstration) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  const std::string interrupted_tail =
      "  " + init_entry(LINE_SHOW_COMPOSITE) + "\n  " + show_img_entry(LINE_WAIT_KEY) + "\nKeyboardInterrupt\n";
  const struct {
    const char *action;
    int status;
    const char *err_tail;  // the traceback's entries after the launcher's own
  } cases[] = {
      {"close", 0, ""},
      {"Ctrl-C", 1, interrupted_tail.c_str()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.action);
    vision::BackgroundChild run({PYHOST_BIN, "tonesplit", SAMPLE_IMAGE}, vision::pyhost_env(display.name()));
    std::string id;
    ASSERT_TRUE(vision::find_window(display.name(), "Example", &id)) << run.wait(1).err;
    // The window appears at line 11; the picture is drawn only once the
    // wait (line 15) runs the toolkit's events.
    ASSERT_TRUE(drawn(display.name(), id, composite_of(SAMPLE_IMAGE))) << run.wait(1).err;
    if (std::string(c.action) == "close")
      ASSERT_TRUE(vision::close_as_window_manager(display.name(), id));
    else
      run.send_signal(SIGINT);
    ProcessResult result = run.wait(20);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    // The last entries, then the exception (the sanitizer build may add its
    // own report after it).
    if (c.status == 0)
      EXPECT_EQ(result.err.find("Traceback"), std::string::npos) << result.err;
    else
      EXPECT_NE(result.err.find("Traceback (most recent call last):\n  File \"<string>\", line 1, in <module>\n" +
                                std::string(c.err_tail)),
                std::string::npos)
          << result.err;
    EXPECT_FALSE(vision::window_visible(display.name(), "Example", id));
  }
}

// With no display to draw on (Qt's offscreen and minimal platforms) the
// demonstration runs through: its wait for a key returns at once.
TEST_F(TonesplitTest, DisplaylessPlatformsRunThrough) {
  for (const char *platform : {"offscreen", "minimal"}) {
    SCOPED_TRACE(platform);
    ProcessResult run =
        run_pyhost({"tonesplit", SAMPLE_IMAGE}, {"DISPLAY=", std::string("QT_QPA_PLATFORM=") + platform}, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A 24-megapixel photo (6000x4000): the composite is 18000x4000, the window
// asked for 14400x3200 at (600, 20). On the 1920x1080 screen it becomes
// 1920x426, moved to (0, 20) to be seen whole, and shows all three panels.
TEST_F(TonesplitTest, PhotoLargerThanTheScreenIsShownWhole) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  vision::TempDir dir;
  std::string photo = dir.path("photo.jpg");
  ASSERT_TRUE(cv::imwrite(photo, vision::noisy_gradient(4000, 6000, 24)));
  vision::BackgroundChild run({PYHOST_BIN, "tonesplit", photo}, vision::pyhost_env(display.name()));
  std::string id;
  ASSERT_TRUE(vision::find_window(display.name(), "Example", &id, 60)) << run.wait(1).err;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  vision::WindowGeometry geometry;
  ASSERT_TRUE(vision::window_geometry(display.name(), id, &geometry));
  EXPECT_EQ(geometry.x, 0);
  EXPECT_EQ(geometry.y, 20);
  EXPECT_EQ(geometry.width, 1920);
  EXPECT_EQ(geometry.height, 426);  // 3200 * 1920 / 14400
  EXPECT_TRUE(vision::shows_panels(vision::screenshot(display.name()), geometry, composite_of(photo)));
  ASSERT_TRUE(vision::send_key(display.name(), id, "Escape"));
  ProcessResult result = run.wait(30);
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
