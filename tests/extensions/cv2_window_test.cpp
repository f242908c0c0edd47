// cv2's windows in a virtual display of the test's own, and the errors of
// the window functions where there is no display to open.
#include "support/vision.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <stdlib.h>

#include <string>

namespace {

using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;
using vision::array;

// Checks cv2's window functions, mostly in child processes, because each case needs an environment
// and a toolkit start of its own. A child sets DISPLAY and the Qt variables before its first
// window call, prints what it got and returns a status, which the parent compares. Where a window
// does open, the child stays in waitKey in the background while the parent finds the window on the
// virtual display, measures it and finally sends Escape to end the child. Argument checks are the
// exception and run in the test process itself.
class WindowTest : public vision::VisionTest {};

// Runs cv2.NAME(*args) in a child whose DISPLAY is `display` (unset for
// null); the child prints the exception it gets, or "ok".
testsupport::ProcessResult window_call_in_child(const char *display, const char *name, PyObject *args) {
  // `args` is only borrowed here: the caller built it and must keep it alive until the child has
  // ended.
  return testsupport::run_child([&] {
    // Null and "" are different cases: the first removes the variable, the second sets it to
    // nothing, and cv2 has a separate message for each.
    if (display == nullptr)
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display, 1);
    // An inherited platform choice could lead Qt away from X, and DISPLAY would then no longer
    // decide the outcome.
    unsetenv("QT_QPA_PLATFORM");
    // The temporary Ref keeps the function alive until the end of the full expression, so it
    // outlasts the call.
    Ref result(PyObject_CallObject(Ref(PyObject_GetAttrString(vision::cv2_module(), name)).get(), args));
    std::string error = take_exception();
    printf("%s", result ? "ok" : error.c_str());
    // A Python exception still counts as a normal end. A nonzero status therefore means that the
    // child died, which is how an abort in the toolkit would show.
    return 0;
  });
}

// Each message names the cause and gives advice that works (no command that
// would then wait for a key nobody can press).
const char advice[] =
    ". Run the demonstration with ./run, which starts a virtual display when there is none and presses Escape for "
    "you; or set DISPLAY to a display that answers; or set QT_QPA_PLATFORM=offscreen to draw on no screen";

TEST_F(WindowTest, NoDisplayIsAnErrorNotAnAbort) {
  const std::string no_display =
      std::string("cv2.error: cannot open a window: DISPLAY is not set, so there is no X display to open it on") +
      advice;
  const std::string empty_display =
      std::string("cv2.error: cannot open a window: DISPLAY is empty, so there is no X display to open it on") + advice;
  const std::string unreachable =
      std::string("cv2.error: cannot open a window: the display ':4711' cannot be reached (is its X server running?)") +
      advice;
  // Created outside the table because the imshow row takes a reference to it with "O" while this
  // Ref keeps its own.
  Ref image(array(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0))));
  // The rows go beyond namedWindow on purpose: whichever window function comes first in a process
  // has to report the display, even waitKey, which might otherwise just return -1.
  const struct {
    const char *display;
    const char *function;
    PyObject *args;
    std::string expected;
  } cases[] = {
      {nullptr, "namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL), no_display},
      {"", "namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL), empty_display},
      {":4711", "namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL), unreachable},
      {nullptr, "resizeWindow", Py_BuildValue("(sii)", "Example", 10, 10), no_display},
      {nullptr, "moveWindow", Py_BuildValue("(sii)", "Example", 600, 20), no_display},
      {nullptr, "imshow", Py_BuildValue("(sO)", "Example", image.get()), no_display},
      {nullptr, "waitKey", PyTuple_New(0), no_display},
      {":4711", "destroyAllWindows", PyTuple_New(0), unreachable},
  };
  for (const auto &c : cases) {
    // A std::string cannot be built from a null pointer, so the unset case needs a word of its
    // own.
    SCOPED_TRACE(std::string(c.function) + " with DISPLAY " + (c.display ? c.display : "unset"));
    // Takes over the row's tuple, which is released once this row's child has finished.
    Ref args(c.args);
    testsupport::ProcessResult child = window_call_in_child(c.display, c.function, args.get());
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.out, c.expected);
  }
}

// QT_QPA_PLATFORM read as Qt reads it (platforms separated by ';', tried in
// turn; "name:options"; the name in any case): a platform that cannot start
// here is a cv2.error naming it and why, where Qt would end the process; one
// that draws on no screen returns from waitKey(0) at once.
TEST_F(WindowTest, QtPlatformsThatCannotStartAreErrors) {
  vision::TempDir runtime_dir;  // holds no Wayland socket
  // wayland-0 is the socket name Wayland clients use by default when WAYLAND_DISPLAY is unset, so
  // this is the path the error has to quote.
  const std::string in_dir = runtime_dir.path("wayland-0");
  // The directory is recovered by cutting at the last slash: "/tmp/x/wayland-0" gives "/tmp/x".
  const std::string dir = in_dir.substr(0, in_dir.rfind('/'));
  // Reasons are joined in the order tried, so "wayland;XCB" gives two and ";" splits into two
  // empty names and repeats its phrase. The reasons use the lower-case name, while the closing
  // parenthesis quotes the variable as it was set. One platform that starts is enough: in
  // "wayland;nonexistent;offscreen" the first two failures leave no trace.
  const struct {
    const char *platform;
    const char *display;  // nullptr: unset
    // Either the whole output, when it begins with "ok", or only the middle of an error, to which
    // the loop adds the class name and the advice.
    std::string expected;
  } cases[] = {
      {"nonexistent", ":4711",
       "cannot open a window: 'nonexistent' is no Qt platform this cv2 knows (xcb for an X display; offscreen or "
       "minimal for none) (QT_QPA_PLATFORM is 'nonexistent')"},
      {"Wayland", nullptr,
       "cannot open a window: the Qt platform 'wayland' cannot start: it needs a Wayland compositor, and none "
       "answers at '" +
           in_dir + "' (QT_QPA_PLATFORM is 'Wayland')"},
      {"linuxfb:fb=/no/such/fb7", nullptr,
       "cannot open a window: the Qt platform 'linuxfb' cannot start: it needs the framebuffer device "
       "'/no/such/fb7', which cannot be opened (No such file or directory) (QT_QPA_PLATFORM is "
       "'linuxfb:fb=/no/such/fb7')"},
      {"xcb", nullptr,
       "cannot open a window: the Qt platform 'xcb' cannot start: DISPLAY is not set, so there is no X display to "
       "open it on (QT_QPA_PLATFORM is 'xcb')"},
      {"wayland;XCB", ":4711",
       "cannot open a window: the Qt platform 'wayland' cannot start: it needs a Wayland compositor, and none "
       "answers at '" +
           in_dir +
           "'; the Qt platform 'xcb' cannot start: the display ':4711' cannot be reached (is its X server "
           "running?) (QT_QPA_PLATFORM is 'wayland;XCB')"},
      {";", nullptr,
       "cannot open a window: an empty platform name is no Qt platform; an empty platform name is no Qt platform "
       "(QT_QPA_PLATFORM is ';')"},
      {"Offscreen", nullptr, "ok, waitKey(0) -1"},
      {"offscreen:fontengine=freetype", nullptr, "ok, waitKey(0) -1"},
      {"MINIMAL", ":4711", "ok, waitKey(0) -1"},
      {"wayland;nonexistent;offscreen", nullptr, "ok, waitKey(0) -1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.platform);
    testsupport::ProcessResult child = testsupport::run_child(
        [&] {
          if (c.display == nullptr)
            unsetenv("DISPLAY");
          else
            setenv("DISPLAY", c.display, 1);
          setenv("QT_QPA_PLATFORM", c.platform, 1);
          // Pointing at the empty directory, and dropping WAYLAND_DISPLAY below, keeps a
          // compositor running on the tester's desktop from being found.
          setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
          unsetenv("WAYLAND_DISPLAY");
          Ref named(PyObject_CallMethod(vision::cv2_module(), (char *)"namedWindow", (char *)"(s)", "Example"));
          if (!named) {
            printf("%s", take_exception().c_str());
            return 0;
          }
          // Goes through waitKey as well, because opening the window is only half of the promise:
          // an endless wait must also come back on a platform where no key can arrive.
          Ref key(PyObject_CallMethod(vision::cv2_module(), (char *)"waitKey", (char *)"(i)", 0));
          printf("ok, waitKey(0) %s", key ? repr(key.get()).c_str() : take_exception().c_str());
          return 0;
        },
        30);
    EXPECT_EQ(child.status, 0) << child.err;
    // The prefix test tells the two kinds of row apart, so an error text in the table must not
    // begin with "ok".
    std::string expected = c.expected.rfind("ok", 0) == 0 ? c.expected : "cv2.error: " + c.expected + advice;
    EXPECT_EQ(child.out, expected);
  }
}

TEST_F(WindowTest, WindowArgumentsAreChecked) {
  // Arguments are checked before the display is: no child is needed.
  const struct {
    const char *function;
    PyObject *args;
    const char *expected;
  } cases[] = {
      {"namedWindow", Py_BuildValue("(i)", 1), "TypeError: namedWindow() argument 'winname' must be a string, not int"},
      {"resizeWindow", Py_BuildValue("(sdi)", "Example", 1.5, 2),
       "TypeError: resizeWindow() argument 'width' must be an integer, not float"},
      {"moveWindow", Py_BuildValue("(siO)", "Example", 1, Py_None),
       "TypeError: moveWindow() argument 'y' must be an integer, not NoneType"},
      {"imshow", Py_BuildValue("(si)", "Example", 3),
       "TypeError: imshow() argument 'mat' must be a numpy.ndarray or None, not int"},
      {"waitKey", Py_BuildValue("(s)", "0"), "TypeError: waitKey() argument 'delay' must be an integer, not str"},
  };
  for (const auto &c : cases) {
    // The tuple is owned per pass and released after its call, so no row's arguments can be used a
    // second time.
    Ref args(c.args);
    Ref result(PyObject_CallObject(Ref(PyObject_GetAttrString(vision::cv2_module(), c.function)).get(), args.get()));
    EXPECT_FALSE(result);
    // The exact text matters: a TypeError shows that the argument was looked at first, where a
    // display error would arrive as cv2.error.
    EXPECT_EQ(take_exception(), c.expected);
  }
}

// The calls _show_img makes, then waits for keys until Escape, printing each.
int show_until_escape(const std::string &display, const cv::Mat &composite) {
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  PyObject *cv2 = vision::cv2_module();
  Ref image(array(composite));
  Ref named(PyObject_CallMethod(cv2, (char *)"namedWindow", (char *)"(si)", "Example", cv::WINDOW_NORMAL));
  // int() drops the fraction of the scaled size. A composite of 1200 by 300 asks for 960 by 240.
  Ref resized(PyObject_CallMethod(cv2, (char *)"resizeWindow", (char *)"(sii)", "Example", int(composite.cols * 0.8),
                                  int(composite.rows * 0.8)));
  Ref moved(PyObject_CallMethod(cv2, (char *)"moveWindow", (char *)"(sii)", "Example", 600, 20));
  Ref shown(PyObject_CallMethod(cv2, (char *)"imshow", (char *)"(sO)", "Example", image.get()));
  if (!named || !resized || !moved || !shown) {
    printf("error %s\n", take_exception().c_str());
    return 1;
  }
  for (;;) {
    Ref key(PyObject_CallMethod(cv2, (char *)"waitKey", nullptr));
    if (!key) {
      printf("error %s\n", take_exception().c_str());
      return 1;
    }
    printf("key %ld\n", PyInt_AsLong(key.get()));
    // Output to a pipe is buffered in blocks; flushing after each key keeps the lines already
    // printed even if the child is killed later.
    fflush(stdout);
    // 27 is the code of Escape. Other keys are printed and the wait begins again, with the window
    // left open.
    if (PyInt_AsLong(key.get()) == 27) break;
  }
  Ref destroyed(PyObject_CallMethod(cv2, (char *)"destroyAllWindows", nullptr));
  return destroyed ? 0 : 1;
}

TEST_F(WindowTest, ShowsTheCompositeWhereAndAsLargeAsAsked) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  cv::Mat gray, otsu, scaled, composite;
  // The picture is prepared with OpenCV directly, so that cv2's window functions are what this
  // test judges. Three panels of 400 columns make the composite 1200 wide and 300 high.
  cv::cvtColor(vision::noisy_gradient(300, 400, 7), gray, cv::COLOR_BGR2GRAY);
  double level = cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::threshold(gray, scaled, level * 1.5, 255, cv::THRESH_BINARY);
  cv::hconcat(std::vector<cv::Mat>{gray, otsu, scaled}, composite);

  vision::BackgroundChild child([&] { return show_until_escape(display.name(), composite); });
  std::string id;
  // Everything after this needs the window's id. If no window appears, the child's error output is
  // collected for the failure message.
  ASSERT_TRUE(vision::find_window(display.name(), "Example", &id)) << child.wait(1).err;
  vision::WindowGeometry geometry;
  ASSERT_TRUE(vision::window_geometry(display.name(), id, &geometry));
  EXPECT_EQ(geometry.x, 600);
  EXPECT_EQ(geometry.y, 20);
  EXPECT_EQ(geometry.width, 960);   // 80% of 1200
  EXPECT_EQ(geometry.height, 240);  // 80% of 300
  // Geometry alone would also pass for a blank window, so the pixels on the screen are compared
  // with the composite too.
  EXPECT_TRUE(vision::shows_panels(vision::screenshot(display.name()), geometry, composite));

  // Another key leaves the window open; Escape closes it.
  ASSERT_TRUE(vision::send_key(display.name(), id, "a"));
  // Gives the child time to act on the key; without the pause a window wrongly closed by "a" might
  // still be seen as open.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(vision::window_visible(display.name(), "Example", id));
  EXPECT_TRUE(child.running());
  EXPECT_TRUE(vision::send_key(display.name(), id, "Escape"));
  testsupport::ProcessResult result = child.wait(20);
  EXPECT_EQ(result.status, 0) << result.err;
  // 97 is the code of "a". The full transcript also shows that no other key or -1 came in between.
  EXPECT_EQ(result.out, "key 97\nkey 27\n");
  EXPECT_FALSE(vision::window_visible(display.name(), "Example", id));
}

}  // namespace

namespace {

// A window's geometry after the calls `steps` makes in a child, read once
// the window is shown; the child then waits for Escape.
vision::WindowGeometry geometry_after(const vision::VirtualDisplay &display, const std::function<bool()> &steps) {
  // Stays as constructed if no window is found, in which case a failure has already been recorded.
  vision::WindowGeometry geometry;
  vision::BackgroundChild child([&] {
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    // `steps` stops at its first failed call and leaves the exception pending, so the text printed
    // here belongs to that call.
    if (!steps()) {
      printf("error %s\n", take_exception().c_str());
      return 1;
    }
    // Marks the end of all steps. The window can be found as soon as namedWindow has run, before
    // it is resized, moved or given its picture, so finding it is not enough for the parent to
    // start measuring.
    printf("waiting\n");
    // The parent polls the output while the child is still running, and without the flush the word
    // would sit in the buffer.
    fflush(stdout);
    for (;;) {
      Ref key(PyObject_CallMethod(vision::cv2_module(), (char *)"waitKey", nullptr));
      // Besides Escape, an error or -1 ends the loop as well, so a child whose window has vanished
      // does not spin forever.
      if (!key || PyInt_AsLong(key.get()) == 27 || PyInt_AsLong(key.get()) == -1) return 0;
    }
  });
  std::string id;
  if (!vision::find_window(display.name(), "Example", &id)) {
    // ASSERT macros return nothing and so cannot be used in a function with a result; the failure
    // is recorded and the function returns by hand.
    ADD_FAILURE() << "no window: " << child.wait(1).out;
    return geometry;
  }
  // In the wait the toolkit lays the window out: read until it settles.
  for (int tries = 0; tries < 250 && child.out_so_far().find("waiting\n") == std::string::npos; tries++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  vision::WindowGeometry previous;
  // Two equal readings in a row, 200 ms apart, count as settled. After 25 readings, about 5 s, the
  // last one is used as it is, and the caller's expectations decide.
  for (int tries = 0; tries < 25; tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(vision::window_geometry(display.name(), id, &geometry));
    // The first pass has nothing to compare with, hence tries > 0.
    if (tries > 0 && geometry.x == previous.x && geometry.y == previous.y && geometry.width == previous.width &&
        geometry.height == previous.height)
      break;
    previous = geometry;
  }
  // An EXPECT, so that a key that could not be sent does not skip the wait for the child below.
  EXPECT_TRUE(vision::send_key(display.name(), id, "Escape"));
  testsupport::ProcessResult result = child.wait(20);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return geometry;
}

// Takes over `result` and drops it at once, since only success matters. The exception stays
// pending, and chaining these with && keeps later calls from running on top of it.
bool cv2_ok(PyObject *result) {
  Ref held(result);
  return held.get() != nullptr;
}

// Windows stay within the 1920x1080 screen: a size that would exceed it is
// scaled down keeping its aspect ratio, a position keeps the window on the
// screen, and a window that fits is left exactly as asked.
TEST_F(WindowTest, WindowsStayWithinTheScreen) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  PyObject *cv2 = vision::cv2_module();
  // 14400x3200 is scaled by 1920/14400 to 1920x426, the fraction of 426.67 dropped; at full width
  // only x = 0 is left, while y = 20 still fits. 1000x4000 is scaled by 1080/4000 to 270x1080,
  // which forces y to 0 and leaves x at 50. A 400x300 window can go no further than 1920 - 400 =
  // 1520 and 1080 - 300 = 780, and negative positions become 0.
  const struct {
    const char *what;
    int width, height, x, y;              // resizeWindow, moveWindow
    int expected_width, expected_height;  // the window's geometry
    int expected_x, expected_y;
  } cases[] = {
      {"fits: unchanged", 1200, 288, 600, 20, 1200, 288, 600, 20},
      {"wider than the screen", 14400, 3200, 600, 20, 1920, 426, 0, 20},
      {"taller than the screen", 1000, 4000, 50, 50, 270, 1080, 50, 0},
      {"moved off the bottom right", 400, 300, 5000, 5000, 400, 300, 1520, 780},
      {"moved off the top left", 400, 300, -300, -200, 400, 300, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // About a quarter of the requested size, so a window that took its size from the picture
    // instead of from resizeWindow would be noticed. The + 1 keeps both dimensions above zero.
    Ref image(array(vision::noisy_gradient(c.height / 4 + 1, c.width / 4 + 1, 5)));
    vision::WindowGeometry geometry = geometry_after(display, [&] {
      return cv2_ok(PyObject_CallMethod(cv2, (char *)"namedWindow", (char *)"(si)", "Example", cv::WINDOW_NORMAL)) &&
             cv2_ok(PyObject_CallMethod(cv2, (char *)"resizeWindow", (char *)"(sii)", "Example", c.width, c.height)) &&
             cv2_ok(PyObject_CallMethod(cv2, (char *)"moveWindow", (char *)"(sii)", "Example", c.x, c.y)) &&
             cv2_ok(PyObject_CallMethod(cv2, (char *)"imshow", (char *)"(sO)", "Example", image.get()));
    });
    EXPECT_EQ(geometry.width, c.expected_width);
    EXPECT_EQ(geometry.height, c.expected_height);
    EXPECT_EQ(geometry.x, c.expected_x);
    EXPECT_EQ(geometry.y, c.expected_y);
  }
}

// A window that takes its size from the picture shows one larger than the
// screen scaled down, whole.
TEST_F(WindowTest, AutosizeWindowShowsAPictureLargerThanTheScreenWhole) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  PyObject *cv2 = vision::cv2_module();
  // 3000 rows by 4000 columns, larger than the screen in both directions.
  cv::Mat picture = vision::noisy_gradient(3000, 4000, 9);
  Ref image(array(picture));
  // Both ways to such a window are tried: asking for it by flag, and calling imshow for a name
  // that has no window yet, which creates one of the same kind.
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "namedWindow(WINDOW_AUTOSIZE)" : "imshow alone");
    vision::WindowGeometry geometry = geometry_after(display, [&] {
      return (!named || cv2_ok(PyObject_CallMethod(cv2, (char *)"namedWindow", (char *)"(si)", "Example",
                                                   cv::WINDOW_AUTOSIZE))) &&
             cv2_ok(PyObject_CallMethod(cv2, (char *)"imshow", (char *)"(sO)", "Example", image.get()));
    });
    // Only a bound, since the picture's 4:3 shape leaves the width below the screen's. Position
    // and size are added because a window of the right size could still hang over the edge.
    EXPECT_LE(geometry.x + geometry.width, 1920);
    EXPECT_LE(geometry.y + geometry.height, 1080);
    // 4:3 on 16:9: the height is the limit, which the window, with the
    // toolkit's tool and status bars, reaches exactly.
    EXPECT_EQ(geometry.height, 1080);
  }
}

}  // namespace
