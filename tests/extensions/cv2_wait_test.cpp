// cv2.waitKey and waitKeyEx against OpenCV's own: the key codes, the end of
// the wait when the user closes the window, Ctrl-C during the wait, and the
// display-less Qt platforms. OpenCV's highgui, called directly in a child,
// answers wherever it can.
//
// Where the host's cv2 differs from OpenCV 4.6 on purpose:
// - waitKey(0) returns -1 once every window of the process is closed by the
//   user; OpenCV's goes on waiting (Qt only hides a closed window).
// - getWindowProperty of a window the process has not opened, or has
//   destroyed, is -1 for every property; OpenCV gives 0 for
//   WND_PROP_VISIBLE, and raises while no window exists at all.
// - Ctrl-C during the wait raises KeyboardInterrupt; OpenCV waits on.
// - On the offscreen and minimal platforms waitKey(0) returns -1 at once.
#include "support/vision.h"

#include <opencv2/highgui.hpp>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

using testsupport::ProcessResult;
using testsupport::Ref;
using testsupport::take_exception;

class WaitTest : public vision::VisionTest {};

const int kProps[] = {cv::WND_PROP_VISIBLE, cv::WND_PROP_AUTOSIZE, cv::WND_PROP_FULLSCREEN, cv::WND_PROP_ASPECT_RATIO};

void use_display(const std::string &display) {
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
}

// cv2.NAME(*args) in the child; on an exception, prints it and ends the
// child with status 1.
Ref call(const char *name, PyObject *args) {
  Ref function(PyObject_GetAttrString(vision::cv2_module(), name));
  Ref held_args(args);
  Ref result(PyObject_CallObject(function.get(), held_args.get()));
  if (!result) {
    printf("%s\n", take_exception().c_str());
    testsupport::exit_child(1);
  }
  return Ref(result.release());
}

long call_int(const char *name, PyObject *args) { return PyInt_AsLong(call(name, args).get()); }

// The four properties, as "%g %g %g %g".
std::string host_props(const char *window) {
  std::ostringstream line;
  for (int prop : kProps)
    line << (prop == kProps[0] ? "" : " ")
         << PyFloat_AsDouble(call("getWindowProperty", Py_BuildValue("(si)", window, prop)).get());
  return line.str();
}

std::string opencv_props(const char *window) {
  std::ostringstream line;
  for (int prop : kProps) {
    double value;
    try {
      value = cv::getWindowProperty(window, prop);
    } catch (const cv::Exception &) {
      value = -99;  // "no window exists": reported as an error
    }
    line << (prop == kProps[0] ? "" : " ") << value;
  }
  return line.str();
}

void say(const std::string &line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

// Waits until the child has written `lines` lines: up to 15 s, since a
// loaded machine can take seconds to start the toolkit and deliver a key.
bool wait_for_lines(vision::BackgroundChild &child, size_t lines) {
  for (int tries = 0; tries < 750; tries++) {
    std::string out = child.out_so_far();
    if ((size_t)std::count(out.begin(), out.end(), '\n') >= lines) return true;
    if (!child.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

cv::Mat picture() { return vision::noisy_gradient(120, 160, 3); }

// A modifier's own press (Shift_L, for shift+a) reaches waitKey only when
// the waiting thread reads it before the letter's press replaces it: a race
// in OpenCV itself, on both sides alike, so neither transcript records it.
bool is_modifier_press(long key, bool extended) {
  long code = extended ? key : key | 0xff00;
  return code >= 0xffe1 && code <= 0xffee;
}

TEST_F(WaitTest, KeyCodesAreOpenCVsOwn) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  const char *keys[] = {"a", "shift+a", "Return", "BackSpace", "Left", "F1", "Escape"};
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "waitKeyEx" : "waitKey");
    std::string transcripts[2];
    for (int host = 0; host < 2; host++) {
      vision::BackgroundChild child([&] {
        use_display(display.name());
        if (host) {
          call("namedWindow", Py_BuildValue("(s)", "Keys"));
          call("imshow", Py_BuildValue("(sN)", "Keys", vision::array(picture())));
        } else {
          cv::namedWindow("Keys");
          cv::imshow("Keys", picture());
        }
        for (;;) {
          long key = host ? call_int(extended ? "waitKeyEx" : "waitKey", PyTuple_New(0))
                          : (extended ? cv::waitKeyEx(0) : cv::waitKey(0));
          if (is_modifier_press(key, extended)) continue;
          say(std::to_string(key));
          if (key == -1 || (key & 0xFF) == 27) return 0;
        }
      });
      std::string id;
      ASSERT_TRUE(vision::find_window(display.name(), "Keys", &id)) << child.wait(1).err;
      size_t sent = 0;
      for (const char *key : keys) {
        // Escape, the last, ends the child: its press alone, since the
        // window may be gone before a release would arrive.
        bool last = std::string(key) == "Escape";
        ASSERT_TRUE(last ? vision::send_key(display.name(), id, key) : vision::send_keystroke(display.name(), id, key));
        EXPECT_TRUE(wait_for_lines(child, ++sent)) << key;
      }
      ProcessResult result = child.wait(20);
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      transcripts[host] = result.out;
    }
    EXPECT_EQ(transcripts[1], transcripts[0]);
    EXPECT_NE(transcripts[1].find("27\n"), std::string::npos) << transcripts[1];
  }
}

// Closing the window as a window manager does ends waitKey with -1; the
// properties of the closed window are OpenCV's (whose own waitKey would go
// on waiting: the child waits as the binding's users do, in 100 ms steps
// while the window is visible).
TEST_F(WaitTest, ClosingTheWindowEndsTheWaitWithOpenCVsProperties) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  const int flag_cases[] = {cv::WINDOW_NORMAL, cv::WINDOW_AUTOSIZE, cv::WINDOW_NORMAL | cv::WINDOW_FREERATIO};
  for (int flags : flag_cases) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    std::string transcripts[2];
    for (int host = 0; host < 2; host++) {
      vision::BackgroundChild child([&] {
        use_display(display.name());
        if (host) {
          call("namedWindow", Py_BuildValue("(si)", "Example", flags));
          call("imshow", Py_BuildValue("(sN)", "Example", vision::array(picture())));
          say("open " + host_props("Example"));
          say("key " + std::to_string(call_int("waitKey", PyTuple_New(0))));
          say("closed " + host_props("Example"));
        } else {
          cv::namedWindow("Example", flags);
          cv::imshow("Example", picture());
          say("open " + opencv_props("Example"));
          int key = -1;
          while (key == -1 && cv::getWindowProperty("Example", cv::WND_PROP_VISIBLE) >= 1) key = cv::waitKey(100);
          say("key " + std::to_string(key));
          say("closed " + opencv_props("Example"));
        }
        return 0;
      });
      std::string id;
      ASSERT_TRUE(vision::find_window(display.name(), "Example", &id)) << child.wait(1).err;
      ASSERT_TRUE(wait_for_lines(child, 1));
      ASSERT_TRUE(vision::close_as_window_manager(display.name(), id));
      ProcessResult result = child.wait(20);
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_FALSE(vision::window_visible(display.name(), "Example", id));
      transcripts[host] = result.out;
    }
    EXPECT_EQ(transcripts[1], transcripts[0]);
    EXPECT_NE(transcripts[1].find("key -1\nclosed 0 "), std::string::npos) << transcripts[1];
  }
}

// The waits that end without a key: no window at all (as OpenCV's), and a
// destroyed or unknown window, whose properties are -1.
TEST_F(WaitTest, WithoutAWindowTheWaitEndsAtOnce) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  ProcessResult opencv = testsupport::run_child(
      [&] {
        use_display(display.name());
        say(std::to_string(cv::waitKey(0)) + " " + std::to_string(cv::waitKey(60000)) + " " +
            std::to_string(cv::waitKeyEx(0)));
        return 0;
      },
      20);
  ProcessResult host = testsupport::run_child(
      [&] {
        use_display(display.name());
        say(std::to_string(call_int("waitKey", PyTuple_New(0))) + " " +
            std::to_string(call_int("waitKey", Py_BuildValue("(i)", 60000))) + " " +
            std::to_string(call_int("waitKeyEx", PyTuple_New(0))));
        say(host_props("Never"));
        call("namedWindow", Py_BuildValue("(s)", "Gone"));
        call("destroyWindow", Py_BuildValue("(s)", "Gone"));
        say(host_props("Gone"));
        say(std::to_string(call_int("waitKey", PyTuple_New(0))));
        return 0;
      },
      20);
  EXPECT_EQ(opencv.status, 0) << opencv.err;
  EXPECT_EQ(opencv.out, "-1 -1 -1\n");
  EXPECT_EQ(host.status, 0) << host.out << host.err;
  EXPECT_EQ(host.out, opencv.out + "-1 -1 -1 -1\n-1 -1 -1 -1\n-1\n");
}

// Ctrl-C during the wait: KeyboardInterrupt from the call, with the window
// closed on the way out.
TEST_F(WaitTest, CtrlCDuringTheWaitRaisesKeyboardInterruptAndClosesTheWindow) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  const struct {
    const char *function;
    int delay;
  } cases[] = {{"waitKey", 0}, {"waitKey", 60000}, {"waitKeyEx", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.function) + "(" + std::to_string(c.delay) + ")");
    vision::BackgroundChild child([&] {
      use_display(display.name());
      call("namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL));
      call("imshow", Py_BuildValue("(sN)", "Example", vision::array(picture())));
      say("waiting");
      Ref function(PyObject_GetAttrString(vision::cv2_module(), c.function));
      Ref key(PyObject_CallFunction(function.get(), (char *)"i", c.delay));
      say(key ? "key " + std::to_string(PyInt_AsLong(key.get())) : take_exception());
      say(host_props("Example"));
      return 0;
    });
    std::string id;
    ASSERT_TRUE(vision::find_window(display.name(), "Example", &id)) << child.wait(1).err;
    ASSERT_TRUE(wait_for_lines(child, 1));
    child.send_signal(SIGINT);
    ProcessResult result = child.wait(20);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "waiting\nKeyboardInterrupt\n-1 -1 -1 -1\n");
    EXPECT_FALSE(vision::window_visible(display.name(), "Example", id));
  }
}

// With no display to draw on, no key can come: the delay is slept through,
// and an endless wait returns at once. Ctrl-C still ends the wait.
TEST_F(WaitTest, DisplaylessPlatformsSleepThroughTheDelay) {
  for (const char *platform : {"offscreen", "minimal"}) {
    SCOPED_TRACE(platform);
    ProcessResult result = testsupport::run_child(
        [&] {
          unsetenv("DISPLAY");
          setenv("QT_QPA_PLATFORM", platform, 1);
          call("namedWindow", Py_BuildValue("(si)", "Example", cv::WINDOW_NORMAL));
          call("imshow", Py_BuildValue("(sN)", "Example", vision::array(picture())));
          say(std::to_string(call_int("waitKey", PyTuple_New(0))));
          auto start = std::chrono::steady_clock::now();
          long key = call_int("waitKey", Py_BuildValue("(i)", 300));
          auto slept = std::chrono::steady_clock::now() - start;
          say(std::to_string(key) + (slept >= std::chrono::milliseconds(300) ? " slept" : " too short"));
          PyErr_SetInterrupt();
          Ref interrupted(PyObject_CallMethod(vision::cv2_module(), (char *)"waitKey", (char *)"(i)", 60000));
          say(interrupted ? "no interrupt" : take_exception());
          call("destroyAllWindows", PyTuple_New(0));
          return 0;
        },
        30);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "-1\n-1 slept\nKeyboardInterrupt\n");
  }
}

}  // namespace
