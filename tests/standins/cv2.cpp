// Recording cv2 whose image functions behave enough like OpenCV's for the
// pipeline to run end to end: images carry shapes, the two threshold calls
// give images named after their levels, a None image is refused with
// cv2.error, and waitKey gives Escape so that the window closes.
#include <string>

#include "image.h"
#include "recording.h"

namespace {

PyObject *error_class = nullptr;
PyObject *threshold_results_key = nullptr;

PyObject *shape_of(PyObject *image, bool gray) {
  if (standin::is_image(image)) {
    PyObject *shape = standin::image_shape(image);
    if (gray && PyTuple_Check(shape) && PyTuple_GET_SIZE(shape) > 2) return PyTuple_GetSlice(shape, 0, 2);
    Py_INCREF(shape);
    return shape;
  }
  return Py_BuildValue("(ii)", 480, 640);
}

PyObject *image_like(const std::string &label, PyObject *source, bool gray) {
  PyObject *shape = shape_of(source, gray);
  if (shape == nullptr) return nullptr;
  PyObject *image = standin::make_image(label.c_str(), shape);
  Py_DECREF(shape);
  return image;
}

PyObject *imread_result(PyObject *args) {
  PyObject *path = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : Py_None;
  if (!PyString_Check(path)) {
    PyErr_Format(PyExc_TypeError, "imread() argument 'filename' must be a string, not %.200s", Py_TYPE(path)->tp_name);
    return nullptr;
  }
  PyObject *shape = Py_BuildValue("(iii)", 480, 640, 3);
  if (shape == nullptr) return nullptr;
  PyObject *image = standin::make_image("image", shape);
  Py_DECREF(shape);
  return image;
}

PyObject *cvtColor_result(PyObject *args) {
  PyObject *source = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : Py_None;
  if (source == Py_None) {
    PyErr_SetString(error_class, "(-215:Assertion failed) !_src.empty() in function 'cvtColor'");
    return nullptr;
  }
  return image_like("gray", source, true);
}

// The level Otsu's method would choose (100.0) when asked, else the level
// given; the image is named after it. A list _threshold_results, when set,
// gives the results of the first calls instead, one each, in order.
PyObject *threshold_result(PyObject *args) {
  PyObject *queued = threshold_results_key == nullptr ? nullptr : standin::attribute(threshold_results_key);
  PyObject *calls = standin::attribute(standin::calls_key());
  if (queued != nullptr && PyList_Check(queued) && calls != nullptr && PyList_Check(calls)) {
    Py_ssize_t earlier = 0;  // threshold calls before this one
    for (Py_ssize_t i = 0; i + 1 < PyList_GET_SIZE(calls); i++)
      if (std::string(PyString_AsString(PyTuple_GET_ITEM(PyList_GET_ITEM(calls, i), 0))) == "threshold") earlier++;
    if (earlier < PyList_GET_SIZE(queued)) {
      PyObject *result = PyList_GET_ITEM(queued, earlier);
      Py_INCREF(result);
      return result;
    }
  }
  if (PyTuple_GET_SIZE(args) != 4) {
    PyErr_SetString(PyExc_TypeError, "threshold() takes 4 arguments");
    return nullptr;
  }
  long type = PyInt_AsLong(PyTuple_GET_ITEM(args, 3));
  if (type == -1 && PyErr_Occurred()) return nullptr;
  PyObject *level = (type & 8) ? PyFloat_FromDouble(100.0) : PyTuple_GET_ITEM(args, 1);
  if (level == nullptr) return nullptr;
  if (!(type & 8)) Py_INCREF(level);
  PyObject *label = PyObject_Repr(level);
  PyObject *image = label == nullptr ? nullptr
                                     : image_like(std::string("binary@") + PyString_AS_STRING(label),
                                                  PyTuple_GET_ITEM(args, 0), true);
  Py_XDECREF(label);
  PyObject *result = image == nullptr ? nullptr : PyTuple_Pack(2, level, image);
  Py_DECREF(level);
  Py_XDECREF(image);
  return result;
}

PyObject *wait_key_result(PyObject *) { return PyInt_FromLong(27); }

const standin::Function functions[] = {
    {"imread", imread_result}, {"cvtColor", cvtColor_result}, {"threshold", threshold_result},
    {"namedWindow", nullptr},  {"resizeWindow", nullptr},     {"moveWindow", nullptr},
    {"imshow", nullptr},       {"waitKey", wait_key_result},  {"destroyAllWindows", nullptr},
};

// OpenCV's values.
const std::pair<const char *, long> constants[] = {
    {"COLOR_BGR2GRAY", 6}, {"THRESH_BINARY", 0}, {"THRESH_OTSU", 8}, {"WINDOW_NORMAL", 0}};

}  // namespace

PyMODINIT_FUNC initcv2(void) {
  PyObject *module = standin::make_module("cv2", functions, constants);
  if (module == nullptr) return;
  if (threshold_results_key == nullptr &&
      (threshold_results_key = PyString_InternFromString("_threshold_results")) == nullptr)
    return;
  if (error_class == nullptr) {
    error_class = PyErr_NewException(const_cast<char *>("cv2.error"), nullptr, nullptr);
    if (error_class == nullptr) return;
  }
  Py_INCREF(error_class);
  PyModule_AddObject(module, "error", error_class);
}
