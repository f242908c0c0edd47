/* What cv2's files share: the error type, numpy's C API, the conversions
 * between arguments and OpenCV values, and the guard around OpenCV calls. */
#ifndef PYHOST_CV2_H
#define PYHOST_CV2_H

#include "Python.h"
#include "ndarray_capi.h"

#include <opencv2/core.hpp>

#include <exception>
#include <new>
#include <string>

/* Both set once by initcv2 and held for the life of the process. */
extern PyObject *cv2_error;                /* cv2.error */
extern const PyHostNumpy_CAPI *cv2_numpy; /* numpy._C_API */

/* error.cpp: raise cv2.error with a message. */
void cv2_set_error(const char *message);

/* Runs OpenCV work; a C++ exception becomes cv2.error carrying its what()
 * text (MemoryError for std::bad_alloc), so that none crosses into the
 * interpreter. 0 on success, -1 with the exception set. */
template <class Body> int cv2_run(Body &&body)
{
    try {
        body();
        return 0;
    } catch (const cv::Exception &e) {
        cv2_set_error(e.what());
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        cv2_set_error(e.what());
    } catch (...) {
        cv2_set_error("unknown C++ exception in OpenCV");
    }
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

/* display.cpp: 0 when windows can be opened; otherwise -1 with cv2.error
 * saying why, before the window toolkit would end the process. */
int cv2_require_display(void);

/* The functions of the module's method table. */
PyObject *cv2_imread(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_cvtColor(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_threshold(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_namedWindow(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_resizeWindow(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_moveWindow(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_imshow(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_waitKey(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_destroyWindow(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *cv2_destroyAllWindows(PyObject *self, PyObject *args);

#endif /* !PYHOST_CV2_H */
