// A stand-in for an image array: a label (its repr, so that recorded calls
// read plainly) and a shape. Each module that includes this has its own type.
#pragma once

#include "Python.h"

namespace standin {
namespace {

struct ImageObject {
  PyObject_HEAD
  PyObject *label;
  PyObject *shape;
};

inline void image_dealloc(PyObject *self) {
  ImageObject *image = reinterpret_cast<ImageObject *>(self);
  Py_XDECREF(image->label);
  Py_XDECREF(image->shape);
  PyObject_Del(self);
}

inline PyObject *image_repr(PyObject *self) {
  PyObject *label = reinterpret_cast<ImageObject *>(self)->label;
  Py_INCREF(label);
  return label;
}

inline PyObject *image_get_shape(PyObject *self, void *) {
  PyObject *shape = reinterpret_cast<ImageObject *>(self)->shape;
  Py_INCREF(shape);
  return shape;
}

PyGetSetDef image_getset[] = {{const_cast<char *>("shape"), image_get_shape, nullptr, nullptr, nullptr},
                              {nullptr, nullptr, nullptr, nullptr, nullptr}};

inline PyTypeObject &image_type() {
  static PyTypeObject type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
    t.tp_name = "standin.image";
    t.tp_basicsize = sizeof(ImageObject);
    t.tp_dealloc = image_dealloc;
    t.tp_repr = image_repr;
    t.tp_getattro = PyObject_GenericGetAttr;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_getset = image_getset;
    return t;
  }();
  return type;
}

// A new image; label and shape are borrowed. NULL with an exception set.
inline PyObject *make_image(const char *label, PyObject *shape) {
  if (image_type().tp_dict == nullptr && PyType_Ready(&image_type()) < 0) return nullptr;
  ImageObject *image = PyObject_New(ImageObject, &image_type());
  if (image == nullptr) return nullptr;
  image->label = PyString_FromString(label);
  Py_INCREF(shape);
  image->shape = shape;
  if (image->label == nullptr) {
    Py_DECREF(image);
    return nullptr;
  }
  return reinterpret_cast<PyObject *>(image);
}

inline bool is_image(PyObject *object) { return Py_TYPE(object) == &image_type(); }

inline PyObject *image_shape(PyObject *object) { return reinterpret_cast<ImageObject *>(object)->shape; }

}  // namespace
}  // namespace standin
