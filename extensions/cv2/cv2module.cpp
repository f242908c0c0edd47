/* The host's cv2: OpenCV's image reading, colour conversion, thresholding
 * and windows, over numpy arrays that share OpenCV's pixels. */
#include "cv2.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

const PyHostNumpy_CAPI *cv2_numpy;

#define CV2_FUNCTION(name, doc) {#name, (PyCFunction)(void (*)(void))cv2_##name, METH_VARARGS | METH_KEYWORDS, doc}

static PyMethodDef cv2_methods[] = {
    CV2_FUNCTION(imread, "imread(filename[, flags]) -> image, or None when the file cannot be read"),
    CV2_FUNCTION(cvtColor, "cvtColor(src, code[, dst[, dstCn]]) -> image in another colour space"),
    CV2_FUNCTION(threshold, "threshold(src, thresh, maxval, type[, dst]) -> (level, image)"),
    CV2_FUNCTION(namedWindow, "namedWindow(winname[, flags]) -> None"),
    CV2_FUNCTION(resizeWindow, "resizeWindow(winname, width, height) -> None"),
    CV2_FUNCTION(moveWindow, "moveWindow(winname, x, y) -> None"),
    CV2_FUNCTION(imshow, "imshow(winname, mat) -> None"),
    CV2_FUNCTION(waitKey, "waitKey([delay]) -> key code, or -1 when none was pressed in time"),
    CV2_FUNCTION(destroyWindow, "destroyWindow(winname) -> None"),
    {"destroyAllWindows", cv2_destroyAllWindows, METH_NOARGS, "destroyAllWindows() -> None"},
    {NULL, NULL, 0, NULL},
};

static const struct {
    const char *name;
    long value;
} cv2_constants[] = {
    {"IMREAD_UNCHANGED", cv::IMREAD_UNCHANGED},
    {"IMREAD_GRAYSCALE", cv::IMREAD_GRAYSCALE},
    {"IMREAD_COLOR", cv::IMREAD_COLOR},
    {"COLOR_BGR2GRAY", cv::COLOR_BGR2GRAY},
    {"COLOR_RGB2GRAY", cv::COLOR_RGB2GRAY},
    {"COLOR_GRAY2BGR", cv::COLOR_GRAY2BGR},
    {"COLOR_BGR2RGB", cv::COLOR_BGR2RGB},
    {"THRESH_BINARY", cv::THRESH_BINARY},
    {"THRESH_BINARY_INV", cv::THRESH_BINARY_INV},
    {"THRESH_TRUNC", cv::THRESH_TRUNC},
    {"THRESH_TOZERO", cv::THRESH_TOZERO},
    {"THRESH_TOZERO_INV", cv::THRESH_TOZERO_INV},
    {"THRESH_OTSU", cv::THRESH_OTSU},
    {"THRESH_TRIANGLE", cv::THRESH_TRIANGLE},
    {"WINDOW_NORMAL", cv::WINDOW_NORMAL},
    {"WINDOW_AUTOSIZE", cv::WINDOW_AUTOSIZE},
    {"WINDOW_KEEPRATIO", cv::WINDOW_KEEPRATIO},
    {"WINDOW_GUI_NORMAL", cv::WINDOW_GUI_NORMAL},
    {"WINDOW_GUI_EXPANDED", cv::WINDOW_GUI_EXPANDED},
};

PyMODINIT_FUNC __attribute__((visibility("default"))) initcv2(void)
{
    PyObject *module;
    cv2_numpy = pyhost_numpy_import();
    if (cv2_numpy == NULL)
        return;
    module = Py_InitModule3("cv2", cv2_methods, "OpenCV's image functions and windows, for the interpreter host.");
    if (module == NULL)
        return;
    if (cv2_error == NULL) {
        cv2_error = PyErr_NewException((char *)"cv2.error", NULL, NULL);
        if (cv2_error == NULL)
            return;
    }
    Py_INCREF(cv2_error);
    if (PyModule_AddObject(module, "error", cv2_error) < 0)
        return;
    if (PyModule_AddStringConstant(module, "__version__", CV_VERSION) < 0)
        return;
    for (const auto &constant : cv2_constants)
        if (PyModule_AddIntConstant(module, constant.name, constant.value) < 0)
            return;
}
