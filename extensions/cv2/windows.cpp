/* cv2's window functions. Each first makes sure that a display can be
 * reached, since the window toolkit ends the process when it cannot open
 * one. Windows are kept within the screen's usable area. */
#include "cv2.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

CV2_CONSTANTS(windows, {"WINDOW_NORMAL", cv::WINDOW_NORMAL}, {"WINDOW_AUTOSIZE", cv::WINDOW_AUTOSIZE},
              {"WINDOW_KEEPRATIO", cv::WINDOW_KEEPRATIO}, {"WINDOW_FREERATIO", cv::WINDOW_FREERATIO},
              {"WINDOW_FULLSCREEN", cv::WINDOW_FULLSCREEN}, {"WINDOW_GUI_NORMAL", cv::WINDOW_GUI_NORMAL},
              {"WINDOW_GUI_EXPANDED", cv::WINDOW_GUI_EXPANDED}, {"WND_PROP_FULLSCREEN", cv::WND_PROP_FULLSCREEN},
              {"WND_PROP_AUTOSIZE", cv::WND_PROP_AUTOSIZE}, {"WND_PROP_ASPECT_RATIO", cv::WND_PROP_ASPECT_RATIO},
              {"WND_PROP_VISIBLE", cv::WND_PROP_VISIBLE});

CV2_FUNCTION(namedWindow, "namedWindow(winname[, flags]) -> None") {
  static char *kwlist[] = {(char *)"winname", (char *)"flags", NULL};
  PyObject *name_arg, *flags_arg = NULL;
  std::string name;
  int flags = cv::WINDOW_AUTOSIZE;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:namedWindow", kwlist, &name_arg, &flags_arg)) return NULL;
  if (cv2_to_string(name_arg, "namedWindow", "winname", &name) < 0 ||
      (flags_arg != NULL && cv2_to_int(flags_arg, "namedWindow", "flags", &flags) < 0))
    return NULL;
  if (cv2_require_display() < 0 || cv2_run([&] { cv::namedWindow(name, flags); }) < 0) return NULL;
  cv2_note_window(name, flags);
  Py_RETURN_NONE;
}

CV2_FUNCTION(resizeWindow, "resizeWindow(winname, width, height) -> None") {
  static char *kwlist[] = {(char *)"winname", (char *)"width", (char *)"height", NULL};
  PyObject *name_arg, *width_arg, *height_arg;
  std::string name;
  cv::Size size;
  cv::Rect area;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:resizeWindow", kwlist, &name_arg, &width_arg, &height_arg))
    return NULL;
  if (cv2_to_string(name_arg, "resizeWindow", "winname", &name) < 0 ||
      cv2_to_int(width_arg, "resizeWindow", "width", &size.width) < 0 ||
      cv2_to_int(height_arg, "resizeWindow", "height", &size.height) < 0)
    return NULL;
  if (cv2_require_display() < 0) return NULL;
  if (size.width > 0 && size.height > 0 && cv2_usable_area(&area)) size = cv2_fit_size(size, area);
  if (cv2_run([&] { cv::resizeWindow(name, size.width, size.height); }) < 0) return NULL;
  if (Cv2Window *window = cv2_find_window(name)) window->size = size;
  Py_RETURN_NONE;
}

CV2_FUNCTION(moveWindow, "moveWindow(winname, x, y) -> None") {
  static char *kwlist[] = {(char *)"winname", (char *)"x", (char *)"y", NULL};
  PyObject *name_arg, *x_arg, *y_arg;
  std::string name;
  cv::Point position;
  cv::Rect area;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:moveWindow", kwlist, &name_arg, &x_arg, &y_arg)) return NULL;
  if (cv2_to_string(name_arg, "moveWindow", "winname", &name) < 0 ||
      cv2_to_int(x_arg, "moveWindow", "x", &position.x) < 0 || cv2_to_int(y_arg, "moveWindow", "y", &position.y) < 0)
    return NULL;
  if (cv2_require_display() < 0) return NULL;
  if (cv2_usable_area(&area)) {
    Cv2Window *window = cv2_find_window(name);
    position = cv2_fit_position(position, window != NULL ? window->size : cv::Size(), area);
  }
  if (cv2_run([&] { cv::moveWindow(name, position.x, position.y); }) < 0) return NULL;
  Py_RETURN_NONE;
}

/* A window that takes its size from the picture (WINDOW_AUTOSIZE, also the
 * window imshow opens by itself) shows a picture larger than the screen
 * scaled down to fit; once the toolkit has added its tool and status bars,
 * which only the window on the screen tells, waitKey refits it. */
static const int refit_checks = 20; /* waits for the window to be mapped */
CV2_FUNCTION(imshow, "imshow(winname, mat) -> None") {
  static char *kwlist[] = {(char *)"winname", (char *)"mat", NULL};
  PyObject *name_arg, *mat_arg;
  std::string name;
  cv::Mat mat;
  cv::Rect area;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:imshow", kwlist, &name_arg, &mat_arg)) return NULL;
  if (cv2_to_string(name_arg, "imshow", "winname", &name) < 0 || cv2_to_mat(mat_arg, "imshow", "mat", &mat) < 0)
    return NULL;
  if (cv2_require_display() < 0) return NULL;
  Cv2Window *window = cv2_find_window(name);
  int flags = window != NULL ? window->flags : cv::WINDOW_AUTOSIZE;
  bool autosize = (flags & cv::WINDOW_AUTOSIZE) != 0;
  cv::Mat shown = mat;
  if (cv2_run([&] {
        if (autosize && !mat.empty() && cv2_usable_area(&area)) {
          cv::Size fit = cv2_fit_size(mat.size(), area);
          if (fit != mat.size()) cv::resize(mat, shown, fit, 0, 0, cv::INTER_AREA);
        }
        cv::imshow(name, shown);
      }) < 0)
    return NULL;
  window = cv2_note_window(name, flags);
  if (autosize) {
    window->size = shown.size();
    window->picture = mat;
    window->fit_checks_left = refit_checks;
  }
  Py_RETURN_NONE;
}

void cv2_refit_windows(void) {
  cv::Rect area;
  for (const std::string &name : cv2_window_names()) {
    Cv2Window *window = cv2_find_window(name);
    if (window == NULL || window->fit_checks_left <= 0) continue;
    cv::Size frame;
    if (!cv2_window_frame_size(name, &frame)) {
      window->fit_checks_left--; /* not on the screen yet */
      continue;
    }
    window->fit_checks_left = 0;
    cv::Mat picture = window->picture;
    window->picture.release();
    if (!cv2_usable_area(&area) || (frame.width <= area.width && frame.height <= area.height)) continue;
    /* The bars' share of the window stays; the picture gets the rest. */
    cv::Rect room(area.x, area.y, area.width - std::max(0, frame.width - window->size.width),
                  area.height - std::max(0, frame.height - window->size.height));
    if (room.width <= 0 || room.height <= 0 || picture.empty()) continue;
    cv::Size fit = cv2_fit_size(picture.size(), room);
    try {
      cv::Mat shown;
      cv::resize(picture, shown, fit, 0, 0, cv::INTER_AREA);
      cv::imshow(name, shown);
      window->size = fit;
    } catch (const cv::Exception &) {
      /* Left as it is: the picture is still shown, only larger. */
    }
  }
}

CV2_FUNCTION(destroyWindow, "destroyWindow(winname) -> None") {
  static char *kwlist[] = {(char *)"winname", NULL};
  PyObject *name_arg;
  std::string name;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:destroyWindow", kwlist, &name_arg)) return NULL;
  if (cv2_to_string(name_arg, "destroyWindow", "winname", &name) < 0) return NULL;
  if (cv2_require_display() < 0 || cv2_run([&] { cv::destroyWindow(name); }) < 0) return NULL;
  cv2_forget_window(name);
  Py_RETURN_NONE;
}

CV2_FUNCTION(destroyAllWindows, "destroyAllWindows() -> None") {
  static char *kwlist[] = {NULL};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, ":destroyAllWindows", kwlist)) return NULL;
  if (cv2_require_display() < 0 || cv2_run([] { cv::destroyAllWindows(); }) < 0) return NULL;
  cv2_forget_all_windows();
  Py_RETURN_NONE;
}

/* A property of a window as OpenCV reports it, as a float; -1 for a window
 * that this process has not opened (or has destroyed), which OpenCV itself
 * reports inconsistently: an error while no window exists, 0 for
 * WND_PROP_VISIBLE. */
CV2_FUNCTION(getWindowProperty, "getWindowProperty(winname, prop_id) -> float, -1 for an unknown window") {
  static char *kwlist[] = {(char *)"winname", (char *)"prop_id", NULL};
  PyObject *name_arg, *prop_arg;
  std::string name;
  int prop;
  double value = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:getWindowProperty", kwlist, &name_arg, &prop_arg)) return NULL;
  if (cv2_to_string(name_arg, "getWindowProperty", "winname", &name) < 0 ||
      cv2_to_int(prop_arg, "getWindowProperty", "prop_id", &prop) < 0)
    return NULL;
  if (cv2_find_window(name) != NULL &&
      (cv2_require_display() < 0 || cv2_run([&] { value = cv::getWindowProperty(name, prop); }) < 0))
    return NULL;
  return PyFloat_FromDouble(value);
}
