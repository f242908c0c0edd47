/* cv2's window functions. Each first makes sure that a display can be
 * reached, since the window toolkit ends the process when it cannot open
 * one. */
#include "cv2.h"

#include <opencv2/highgui.hpp>

// Exposes OpenCV's window calls to Python: opening, sizing, moving, drawing, waiting for a key and
// closing. Arguments are parsed as plain objects, converted by the cv2_to_ helpers, and handed to
// OpenCV inside cv2_run, which turns C++ exceptions into Python ones. The steps are joined by ||,
// so the first failure leaves its exception set and skips the rest. The display check has to come
// before the OpenCV call, and the window is identified by its name alone.
PyObject *cv2_namedWindow(PyObject *self, PyObject *args, PyObject *kwds)
{
    static char *kwlist[] = {(char *)"winname", (char *)"flags", NULL};
    PyObject *name_arg, *flags_arg = NULL;
    std::string name;
    // Stays in force when flags is left out. An explicit None is not the same as leaving it out:
    // cv2_to_int rejects it with a TypeError.
    int flags = cv::WINDOW_AUTOSIZE;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:namedWindow", kwlist, &name_arg, &flags_arg))
        return NULL;
    if (cv2_to_string(name_arg, "namedWindow", "winname", &name) < 0 ||
        (flags_arg != NULL && cv2_to_int(flags_arg, "namedWindow", "flags", &flags) < 0))
        return NULL;
    if (cv2_require_display() < 0 || cv2_run([&] { cv::namedWindow(name, flags); }) < 0)
        return NULL;
    Py_RETURN_NONE;
}

PyObject *cv2_resizeWindow(PyObject *self, PyObject *args, PyObject *kwds)
{
    static char *kwlist[] = {(char *)"winname", (char *)"width", (char *)"height", NULL};
    PyObject *name_arg, *width_arg, *height_arg;
    std::string name;
    int width, height;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:resizeWindow", kwlist, &name_arg, &width_arg, &height_arg))
        return NULL;
    // Conversion comes before the display check, so a wrong argument is reported even where no
    // display exists. width and height have no initial value and may be read only once this whole
    // chain has succeeded.
    if (cv2_to_string(name_arg, "resizeWindow", "winname", &name) < 0 ||
        cv2_to_int(width_arg, "resizeWindow", "width", &width) < 0 ||
        cv2_to_int(height_arg, "resizeWindow", "height", &height) < 0)
        return NULL;
    if (cv2_require_display() < 0 || cv2_run([&] { cv::resizeWindow(name, width, height); }) < 0)
        return NULL;
    Py_RETURN_NONE;
}

PyObject *cv2_moveWindow(PyObject *self, PyObject *args, PyObject *kwds)
{
    static char *kwlist[] = {(char *)"winname", (char *)"x", (char *)"y", NULL};
    PyObject *name_arg, *x_arg, *y_arg;
    std::string name;
    int x, y;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:moveWindow", kwlist, &name_arg, &x_arg, &y_arg))
        return NULL;
    // Negative coordinates are accepted: the only limit here is the range of a C int, and a
    // genuine -1 is not mistaken for a failed conversion.
    if (cv2_to_string(name_arg, "moveWindow", "winname", &name) < 0 ||
        cv2_to_int(x_arg, "moveWindow", "x", &x) < 0 || cv2_to_int(y_arg, "moveWindow", "y", &y) < 0)
        return NULL;
    if (cv2_require_display() < 0 || cv2_run([&] { cv::moveWindow(name, x, y); }) < 0)
        return NULL;
    Py_RETURN_NONE;
}

PyObject *cv2_imshow(PyObject *self, PyObject *args, PyObject *kwds)
{
    static char *kwlist[] = {(char *)"winname", (char *)"mat", NULL};
    PyObject *name_arg, *mat_arg;
    std::string name;
    cv::Mat mat;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:imshow", kwlist, &name_arg, &mat_arg))
        return NULL;
    // mat shares the array's pixels. None arrives as an empty matrix and is left for cv::imshow to
    // judge; if it throws, the caller sees cv2.error.
    if (cv2_to_string(name_arg, "imshow", "winname", &name) < 0 || cv2_to_mat(mat_arg, "imshow", "mat", &mat) < 0)
        return NULL;
    if (cv2_require_display() < 0 || cv2_run([&] { cv::imshow(name, mat); }) < 0)
        return NULL;
    Py_RETURN_NONE;
}

/* The code of the key pressed, or -1 when the delay passed without one; a
 * delay of 0 (the default) waits without limit. */
PyObject *cv2_waitKey(PyObject *self, PyObject *args, PyObject *kwds)
{
    static char *kwlist[] = {(char *)"delay", NULL};
    PyObject *delay_arg = NULL;
    int delay = 0, key = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:waitKey", kwlist, &delay_arg))
        return NULL;
    if (delay_arg != NULL && cv2_to_int(delay_arg, "waitKey", "delay", &delay) < 0)
        return NULL;
    // The key comes back through the captured variable, because cv2_run returns only a status. If
    // a signal handler raises during the wait, cv2_run gives -1 and the key is dropped in favour
    // of that exception.
    if (cv2_require_display() < 0 || cv2_run([&] { key = cv::waitKey(delay); }) < 0)
        return NULL;
    return PyInt_FromLong(key);
}

PyObject *cv2_destroyWindow(PyObject *self, PyObject *args, PyObject *kwds)
{
    static char *kwlist[] = {(char *)"winname", NULL};
    PyObject *name_arg;
    std::string name;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:destroyWindow", kwlist, &name_arg))
        return NULL;
    if (cv2_to_string(name_arg, "destroyWindow", "winname", &name) < 0)
        return NULL;
    // Whether the name belongs to an open window is not checked here; an exception OpenCV throws
    // for it becomes cv2.error.
    if (cv2_require_display() < 0 || cv2_run([&] { cv::destroyWindow(name); }) < 0)
        return NULL;
    Py_RETURN_NONE;
}

PyObject *cv2_destroyAllWindows(PyObject *self, PyObject *)
{
    if (cv2_require_display() < 0 || cv2_run([] { cv::destroyAllWindows(); }) < 0)
        return NULL;
    Py_RETURN_NONE;
}
