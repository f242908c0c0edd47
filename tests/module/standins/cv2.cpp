// Recording stand-in for OpenCV's cv2.
#include "recording.h"

namespace {

// A level, as Otsu's method reports it, and the image it was given.
PyObject* threshold_result(PyObject* args) {
  PyObject* image = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : Py_None;
  return Py_BuildValue("(dO)", 100.0, image);
}

PyObject* wait_key_result(PyObject*) { return PyInt_FromLong(27); }

const standin::Function functions[] = {
    {"imread", nullptr},      {"cvtColor", nullptr},        {"threshold", threshold_result},
    {"namedWindow", nullptr}, {"resizeWindow", nullptr},    {"moveWindow", nullptr},
    {"imshow", nullptr},      {"waitKey", wait_key_result}, {"destroyAllWindows", nullptr},
};

// OpenCV's values.
const std::pair<const char*, long> constants[] = {
    {"COLOR_BGR2GRAY", 6}, {"THRESH_BINARY", 0}, {"THRESH_OTSU", 8}, {"WINDOW_NORMAL", 0}};

}  // namespace

PyMODINIT_FUNC initcv2(void) { standin::make_module("cv2", functions, constants); }
