// cv2's windows in a virtual display of the test's own, and the errors of
// the window functions where there is no display to open.
#include "support/vision.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <stdlib.h>

#include <string>

namespace {

using testsupport::Ref;
using testsupport::take_exception;
using vision::array;

class WindowTest : public vision::VisionTest {};

// Runs cv2.NAME(*args) in a child whose DISPLAY is `display` (unset for
// null); the child prints the exception it gets, or "ok".
testsupport::ProcessResult window_call_in_child(const char* display, const char* name, PyObject* args) {
  return testsupport::run_child([&] {
    if (display == nullptr)
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display, 1);
    unsetenv("QT_QPA_PLATFORM");
    Ref result(PyObject_CallObject(Ref(PyObject_GetAttrString(vision::cv2_module(), name)).get(), args));
    std::string error = take_exception();
    printf("%s", result ? "ok" : error.c_str());
    return 0;
  });
}

TEST_F(WindowTest, NoDisplayIsAnErrorNotAnAbort) {
  const char* no_display =
      "cv2.error: cannot open a window: no display is set (DISPLAY is empty). Run under an X server, for example a "
      "virtual one with 'xvfb-run -a COMMAND', or set DISPLAY to a display that answers";
  const char* unreachable =
      "cv2.error: cannot open a window: the display ':4711' cannot be reached (is its X server running?). Run under "
      "an X server, for example a virtual one with 'xvfb-run -a COMMAND', or set DISPLAY to a display that answers";
  Ref image(array(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0))));
  const struct {
    const char* display;
    const char* function;
    PyObject* args;
    const char* expected;
  } cases[] = {
      {nullptr, "namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL), no_display},
      {"", "namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL), no_display},
      {":4711", "namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL), unreachable},
      {nullptr, "resizeWindow", Py_BuildValue("(sii)", "Example", 10, 10), no_display},
      {nullptr, "moveWindow", Py_BuildValue("(sii)", "Example", 600, 20), no_display},
      {nullptr, "imshow", Py_BuildValue("(sO)", "Example", image.get()), no_display},
      {nullptr, "waitKey", PyTuple_New(0), no_display},
      {":4711", "destroyAllWindows", PyTuple_New(0), unreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " with DISPLAY " + (c.display ? c.display : "unset"));
    Ref args(c.args);
    testsupport::ProcessResult child = window_call_in_child(c.display, c.function, args.get());
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.out, c.expected);
  }
}

TEST_F(WindowTest, WindowArgumentsAreChecked) {
  // Arguments are checked before the display is: no child is needed.
  const struct {
    const char* function;
    PyObject* args;
    const char* expected;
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
  for (const auto& c : cases) {
    Ref args(c.args);
    Ref result(PyObject_CallObject(Ref(PyObject_GetAttrString(vision::cv2_module(), c.function)).get(), args.get()));
    EXPECT_FALSE(result);
    EXPECT_EQ(take_exception(), c.expected);
  }
}

// The calls _show_img makes, then waits for keys until Escape, printing each.
int show_until_escape(const std::string& display, const cv::Mat& composite) {
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  PyObject* cv2 = vision::cv2_module();
  Ref image(array(composite));
  Ref named(PyObject_CallMethod(cv2, (char*)"namedWindow", (char*)"(si)", "Example", cv::WINDOW_NORMAL));
  Ref resized(PyObject_CallMethod(cv2, (char*)"resizeWindow", (char*)"(sii)", "Example", int(composite.cols * 0.8),
                                  int(composite.rows * 0.8)));
  Ref moved(PyObject_CallMethod(cv2, (char*)"moveWindow", (char*)"(sii)", "Example", 600, 20));
  Ref shown(PyObject_CallMethod(cv2, (char*)"imshow", (char*)"(sO)", "Example", image.get()));
  if (!named || !resized || !moved || !shown) {
    printf("error %s\n", take_exception().c_str());
    return 1;
  }
  for (;;) {
    Ref key(PyObject_CallMethod(cv2, (char*)"waitKey", nullptr));
    if (!key) {
      printf("error %s\n", take_exception().c_str());
      return 1;
    }
    printf("key %ld\n", PyInt_AsLong(key.get()));
    fflush(stdout);
    if (PyInt_AsLong(key.get()) == 27) break;
  }
  Ref destroyed(PyObject_CallMethod(cv2, (char*)"destroyAllWindows", nullptr));
  return destroyed ? 0 : 1;
}

TEST_F(WindowTest, ShowsTheCompositeWhereAndAsLargeAsAsked) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  cv::Mat gray, otsu, scaled, composite;
  cv::cvtColor(vision::noisy_gradient(300, 400, 7), gray, cv::COLOR_BGR2GRAY);
  double level = cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::threshold(gray, scaled, level * 1.5, 255, cv::THRESH_BINARY);
  cv::hconcat(std::vector<cv::Mat>{gray, otsu, scaled}, composite);

  vision::BackgroundChild child([&] { return show_until_escape(display.name(), composite); });
  std::string id;
  ASSERT_TRUE(vision::find_window(display.name(), "Example", &id)) << child.wait(1).err;
  vision::WindowGeometry geometry;
  ASSERT_TRUE(vision::window_geometry(display.name(), id, &geometry));
  EXPECT_EQ(geometry.x, 600);
  EXPECT_EQ(geometry.y, 20);
  EXPECT_EQ(geometry.width, 960);   // 80% of 1200
  EXPECT_EQ(geometry.height, 240);  // 80% of 300
  EXPECT_TRUE(vision::shows_panels(vision::screenshot(display.name()), geometry, composite));

  // Another key leaves the window open; Escape closes it.
  ASSERT_TRUE(vision::send_key(display.name(), id, "a"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(vision::window_visible(display.name(), "Example", id));
  EXPECT_TRUE(child.running());
  EXPECT_TRUE(vision::send_key(display.name(), id, "Escape"));
  testsupport::ProcessResult result = child.wait(20);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "key 97\nkey 27\n");
  EXPECT_FALSE(vision::window_visible(display.name(), "Example", id));
}

}  // namespace
