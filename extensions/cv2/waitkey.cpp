/* cv2.waitKey and cv2.waitKeyEx. The wait runs in short slices, so that it
 * ends soon after the user closes the last window (the toolkit only hides
 * it, and OpenCV's own wait would go on for ever) and so that Ctrl-C is
 * raised from the wait as KeyboardInterrupt. */
#include "cv2.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;

/* Short enough that a close or a Ctrl-C is answered without a noticeable
 * delay. */
static const int slice_ms = 100;

/* The next slice: at most slice_ms, and up to the deadline, rounded up so
 * that a wait never ends before it. */
static int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  return (int)std::max<long long>(0, std::min<long long>((left + 999) / 1000, slice_ms));
}

/* The display-less platforms never deliver a key: the delay is slept
 * through, and an endless wait ends at once. */
static PyObject *sleep_through(int delay) {
  if (delay > 0) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(delay);
    for (int slice; (slice = remaining_ms(deadline)) > 0;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
      if (PyErr_CheckSignals() < 0) return NULL;
    }
  }
  return PyInt_FromLong(-1);
}

/* On the way out of an interrupted wait the windows are closed, and the
 * toolkit is given the chance to take them off the screen. */
static void close_windows_keeping_exception(void) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  try {
    cv::destroyAllWindows();
    cv::waitKey(1);
  } catch (...) {
  }
  cv2_forget_all_windows();
  PyErr_Restore(type, value, traceback);
}

/* `wait` is OpenCV's waitKey (the code & 0xFF, as 4.x returns it) or
 * waitKeyEx (the full code). */
static PyObject *wait_for_key(PyObject *args, PyObject *kwds, const char *format, const char *function,
                              int (*wait)(int)) {
  static char *kwlist[] = {(char *)"delay", NULL};
  PyObject *delay_arg = NULL;
  int delay = 0, key = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, format, kwlist, &delay_arg)) return NULL;
  if (delay_arg != NULL && cv2_to_int(delay_arg, function, "delay", &delay) < 0) return NULL;
  if (cv2_require_display() < 0) return NULL;
  if (cv2_platform_is_displayless()) return sleep_through(delay);
  /* No window, no key: OpenCV returns at once as well. */
  if (!cv2_has_windows()) return PyInt_FromLong(-1);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(delay, 0));
  for (;;) {
    int slice = delay > 0 ? remaining_ms(deadline) : slice_ms;
    if (slice <= 0) break;
    if (cv2_run([&] { key = wait(slice); }) < 0) {
      if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) close_windows_keeping_exception();
      return NULL;
    }
    cv2_refit_windows();
    if (key != -1 || !cv2_any_window_visible()) break;
  }
  return PyInt_FromLong(key);
}

CV2_FUNCTION(waitKey,
             "waitKey([delay]) -> key code & 0xFF, or -1 when none was pressed in time "
             "or every window was closed") {
  return wait_for_key(args, kwds, "|O:waitKey", "waitKey", [](int delay) { return cv::waitKey(delay); });
}

CV2_FUNCTION(waitKeyEx,
             "waitKeyEx([delay]) -> full key code, or -1 when none was pressed in time "
             "or every window was closed") {
  return wait_for_key(args, kwds, "|O:waitKeyEx", "waitKeyEx", [](int delay) { return cv::waitKeyEx(delay); });
}
