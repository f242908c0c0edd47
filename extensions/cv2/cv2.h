/* What cv2's files share: the error type, numpy's C API, the conversions
 * between arguments and OpenCV values, and the guard around OpenCV calls. */
#ifndef PYHOST_CV2_H
#define PYHOST_CV2_H

#include "Python.h"
#include "ndarray_capi.h"

#include <opencv2/core.hpp>

#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

/* Both set once by initcv2 and held for the life of the process. */
extern PyObject *cv2_error;               /* cv2.error */
extern const PyHostNumpy_CAPI *cv2_numpy; /* numpy._C_API */

/* error.cpp: raise cv2.error with a message. */
void cv2_set_error(const char *message);

/* Runs OpenCV work; a C++ exception becomes cv2.error carrying its what()
 * text (MemoryError for std::bad_alloc), so that none crosses into the
 * interpreter, and a Ctrl-C that arrived meanwhile KeyboardInterrupt.
 * 0 on success, -1 with the exception set. */
template <class Body>
int cv2_run(Body &&body) {
  try {
    body();
    /* A Ctrl-C during the call (a blocking open ends early with EINTR)
     * is raised from the call itself, as the interpreter raises it. */
    return PyErr_CheckSignals() < 0 ? -1 : 0;
  } catch (const cv::Exception &e) {
    cv2_set_error(e.what());
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
  } catch (const std::exception &e) {
    cv2_set_error(e.what());
  } catch (...) {
    cv2_set_error("Unknown C++ exception from OpenCV code"); /* the binding's own words */
  }
  /* A call cut short by Ctrl-C reports the interrupt, not its own failure. */
  PyErr_CheckSignals();
  return -1;
}

/* arguments.cpp: one argument of a function to an OpenCV value. Each returns
 * 0, or -1 with a TypeError (OverflowError for an int out of range) naming
 * the function and the argument. */
int cv2_to_mat(PyObject *object, const char *function, const char *argument, cv::Mat *out); /* None: empty */
int cv2_to_int(PyObject *object, const char *function, const char *argument, int *out);
int cv2_to_double(PyObject *object, const char *function, const char *argument, double *out);
int cv2_to_string(PyObject *object, const char *function, const char *argument, std::string *out);

/* An OpenCV result as an array sharing its pixels; None for an empty matrix,
 * as OpenCV's own binding returns. */
PyObject *cv2_from_mat(const cv::Mat &mat);

/* qt_platform.cpp: 0 when windows can be opened on the Qt platform that
 * QT_QPA_PLATFORM asks for; otherwise -1 with cv2.error saying why, before
 * the window toolkit would end the process. */
int cv2_require_display(void);
/* True on the Qt platforms that draw without a display (offscreen,
 * minimal), where no key can ever arrive. */
bool cv2_platform_is_displayless(void);
/* True once windows go to an X display (xcb), whose screen and window
 * frames display.cpp reads. */
bool cv2_platform_is_xcb(void);

/* address_space.cpp: whether an address-space limit (ulimit -v) is set;
 * the bytes it leaves, with the limit in *limit_bytes, or -1 when there is
 * none (or it cannot be read). */
bool cv2_address_space_limited(void);
long long cv2_address_space_left(long long *limit_bytes);

/* display.cpp: whether the X display `name` can be opened. */
bool cv2_x_display_answers(const char *name);
/* display.cpp: the usable area of the screen (the work area a window
 * manager publishes, else the whole screen); false when it cannot be read,
 * as on the display-less Qt platforms. */
bool cv2_usable_area(cv::Rect *area);
/* The outer size of this process's top-level window titled `name`; false
 * while it is not on the screen. */
bool cv2_window_frame_size(const std::string &name, cv::Size *size);

/* window_list.cpp: the windows this process opened through cv2, by name,
 * with their flags and their size as last asked for or shown (0x0 while
 * the toolkit chooses it). */
struct Cv2Window {
  int flags;
  cv::Size size;
  /* An autosize window's last picture, kept (shared, not copied) until
   * the window's whole size, with the toolkit's bars, is known to fit. */
  cv::Mat picture;
  int fit_checks_left;
};
Cv2Window *cv2_find_window(const std::string &name);            /* NULL when unknown */
Cv2Window *cv2_note_window(const std::string &name, int flags); /* a known one is kept */
void cv2_forget_window(const std::string &name);
void cv2_forget_all_windows(void);
bool cv2_has_windows(void);
std::vector<std::string> cv2_window_names(void);
/* False once the user has closed every one of them (the toolkit only hides
 * a closed window). */
bool cv2_any_window_visible(void);
/* windows.cpp: shows again, smaller, the picture of an autosize window that
 * turned out larger than the screen once the toolkit added its bars. Run
 * while the toolkit handles its events (in waitKey). */
void cv2_refit_windows(void);

/* screen_fit.cpp: a window size scaled down to fit the area, keeping its
 * aspect ratio; a position that keeps the window's top-left part in the
 * area. Both unchanged when the window fits already. */
cv::Size cv2_fit_size(cv::Size size, const cv::Rect &area);
cv::Point cv2_fit_position(cv::Point position, cv::Size size, const cv::Rect &area);

/* Each file of the module holds its functions whole: the body, the method
 * definition and the table row, which it adds to the module's table when the
 * library is loaded (before initcv2 runs):
 *
 *     CV2_FUNCTION(imread, "imread(filename[, flags]) -> image")
 *     {
 *         ... body, with self, args and kwds ...
 *     }
 *
 * Constants come the same way, each file with the ones its functions take:
 *
 *     CV2_CONSTANTS(imgcodecs, {"IMREAD_COLOR", cv::IMREAD_COLOR}, ...);
 */
struct Cv2Constant {
  const char *name;
  long value;
};

struct Cv2Row {
  Cv2Row(const PyMethodDef &function);
  Cv2Row(std::initializer_list<Cv2Constant> constants);
};

#define CV2_FUNCTION(name, doc)                                                                                        \
  static PyObject *cv2_##name(PyObject *self, PyObject *args, PyObject *kwds);                                         \
  static const Cv2Row cv2_##name##_row(                                                                                \
      PyMethodDef{(char *)#name, (PyCFunction)(void (*)(void))cv2_##name, METH_VARARGS | METH_KEYWORDS, (char *)doc}); \
  static PyObject *cv2_##name(PyObject *self, PyObject *args, PyObject *kwds)

#define CV2_CONSTANTS(group, ...) static const Cv2Row cv2_##group##_constants({__VA_ARGS__})

#endif /* !PYHOST_CV2_H */
