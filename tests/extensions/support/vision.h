// Support for the tests of cv2 and numpy: the modules and numpy's C API,
// arrays from matrices, a count of OpenCV's pixel allocations, temporary
// files, and a virtual display.
#pragma once

#include "ndarray_capi.h"
#include "support/interpreter.h"
#include "support/process.h"
#include "support/virtual_display.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace vision {

// cv2 and numpy, imported once (their import makes permanent objects, so
// tests that check for leaks call this before they start counting).
PyObject *cv2_module();
PyObject *numpy_module();
const PyHostNumpy_CAPI *numpy_api();

// A fixture whose tests run with cv2 and numpy already imported.
class VisionTest : public testsupport::InterpreterTest {
 protected:
  static void SetUpTestSuite();
};

// A new array sharing the matrix's pixels.
PyObject *array(const cv::Mat &mat);
// The matrix an array holds (an empty one for anything else).
cv::Mat mat_of(PyObject *array);

// True when the two matrices have one type and size and equal elements.
::testing::AssertionResult same_pixels(const cv::Mat &a, const cv::Mat &b);

// Counts the matrix buffers OpenCV allocates while it is alive, through
// cv::Mat's default allocator.
class PixelAllocations {
 public:
  PixelAllocations();
  ~PixelAllocations();
  int count() const;
  size_t bytes() const;

 private:
  cv::MatAllocator *previous_;
};

// While alive, OpenCV's default allocator fails every matrix buffer as it
// fails when memory runs out (cv::Exception, Error::StsNoMem).
class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();

 private:
  cv::MatAllocator *previous_;
};

// A directory of its own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::string write(const std::string &name, const std::string &bytes) const;

 private:
  std::string dir_;
};

// Fixture images: two gray levels whose Otsu level is the lower one, and a
// photo-like gradient with noise (three channels).
cv::Mat two_level_image(int rows, int cols, uchar dark, uchar light);
cv::Mat noisy_gradient(int rows, int cols, unsigned seed);

using testsupport::VirtualDisplay;

// A window found by xdotool: its position and size on the screen.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Waits (up to `timeout_seconds`) for a visible window whose name is `title`;
// false when none appears.
bool find_window(const std::string &display, const std::string &title, std::string *id, int timeout_seconds = 20);
bool window_geometry(const std::string &display, const std::string &id, WindowGeometry *geometry);
// True while a visible window `id` has the name `title`.
bool window_visible(const std::string &display, const std::string &title, const std::string &id);
bool send_key(const std::string &display, const std::string &id, const std::string &key);
// A press and a release, for keys that leave the window open.
bool send_keystroke(const std::string &display, const std::string &id, const std::string &key);
// Closes the window as a window manager's close button does.
bool close_as_window_manager(const std::string &display, const std::string &id);
// The whole screen, read back from a screenshot; empty on failure.
cv::Mat screenshot(const std::string &display);

}  // namespace vision

namespace vision {

// A forked child that runs while the test drives it (presses keys, takes
// screenshots); its stdout and stderr are captured for wait(). The child
// is killed if the test ends without waiting.
class BackgroundChild {
 public:
  // `body` runs in the child, whose exit status is its result. With
  // `argv`, the child instead executes that program, `env` added.
  explicit BackgroundChild(const std::function<int()> &body);
  BackgroundChild(const std::vector<std::string> &argv, const std::vector<std::string> &env);
  ~BackgroundChild();
  bool running();
  // What the child has written to stdout (stderr) so far.
  std::string out_so_far() const;
  std::string err_so_far() const;
  void send_signal(int signum);
  int pid() const { return pid_; }
  // Waits up to `timeout_seconds`, killing the child after that.
  testsupport::ProcessResult wait(int timeout_seconds = 30);

 private:
  void start(const std::function<void()> &run);
  int pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
};

// The pyhost launcher with the image, under `display` ("" for none).
std::vector<std::string> pyhost_env(const std::string &display);

}  // namespace vision

namespace vision {

// Passes when the window's part of the screen shows `composite` (scaled to
// fit, as the toolkit draws it): each third of the picture is compared with
// the panel it should show.
::testing::AssertionResult shows_panels(const cv::Mat &screen, const WindowGeometry &window, const cv::Mat &composite,
                                        int panels = 3);

}  // namespace vision
