// Recording numpy whose hstack joins stand-in images: the height of the
// first, the widths added up.
#include "image.h"
#include "recording.h"

namespace {

// args is the call's own tuple, so hstack((a, b)) arrives as one item holding the pair; hstack(a,
// b) and hstack([a, b]) are both refused. Two images of shape (480, 640) give (480, 1280).
PyObject *hstack_result(PyObject *args) {
  PyObject *images = PyTuple_GET_SIZE(args) == 1 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  if (images == nullptr || !PyTuple_Check(images) || PyTuple_GET_SIZE(images) == 0) {
    PyErr_SetString(PyExc_ValueError, "hstack() needs one non-empty tuple of images");
    return nullptr;
  }
  long height = 0, width = 0;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(images); i++) {
    // Read by attribute name, not with standin::is_image: each module that includes image.h has
    // its own image type, so an image made by cv2 would not match the type here.
    PyObject *shape = PyObject_GetAttrString(PyTuple_GET_ITEM(images, i), "shape");
    if (shape == nullptr) return nullptr;
    bool usable = shape != nullptr && PyTuple_Check(shape) && PyTuple_GET_SIZE(shape) >= 2;
    if (usable) {
      if (i == 0) height = PyInt_AsLong(PyTuple_GET_ITEM(shape, 0));
      width += PyInt_AsLong(PyTuple_GET_ITEM(shape, 1));
    }
    // Released before the check below, so that the refusal of a one-dimensional shape drops the
    // reference too.
    Py_DECREF(shape);
    if (!usable) {
      PyErr_SetString(PyExc_ValueError, "hstack() needs images of two or more dimensions");
      return nullptr;
    }
  }
  PyObject *shape = Py_BuildValue("(ll)", height, width);
  if (shape == nullptr) return nullptr;
  PyObject *composite = standin::make_image("composite", shape);
  Py_DECREF(shape);
  return composite;
}

const standin::Function functions[] = {{"hstack", hstack_result}};
const std::pair<const char *, long> constants[] = {{"_standin", 1}};

}  // namespace

PyMODINIT_FUNC initnumpy(void) { standin::make_module("numpy", functions, constants); }
