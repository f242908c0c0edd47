// The module's results on the host, with the host's cv2 and numpy, for the
// cross-check against the real binding on Python 3 (real_results.py writes
// the same files there):
//
//     host_results IMAGE OUT_DIR
//
// imports tonesplit with sys.argv = ['tonesplit', IMAGE], the window functions
// of cv2 replaced by ones that do nothing (imshow keeps the composite) and
// waitKey by one that gives Escape; then writes OUT_DIR/levels.txt (the two
// levels and each image's shape and dtype) and OUT_DIR/NAME.bin (the image's
// bytes in C order) for im_gray, im_thresh_1, im_thresh_2 and the composite.
#include "Python.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

PyObject *composite = nullptr;

PyObject *do_nothing(PyObject *, PyObject *) { Py_RETURN_NONE; }

PyObject *keep_composite(PyObject *, PyObject *args) {
  if (PyTuple_Size(args) == 2) {
    Py_XDECREF(composite);
    composite = PyTuple_GET_ITEM(args, 1);
    Py_INCREF(composite);
  }
  Py_RETURN_NONE;
}

PyObject *escape(PyObject *, PyObject *) { return PyInt_FromLong(27); }

PyMethodDef replacements[] = {
    {"namedWindow", do_nothing, METH_VARARGS, nullptr}, {"resizeWindow", do_nothing, METH_VARARGS, nullptr},
    {"moveWindow", do_nothing, METH_VARARGS, nullptr},  {"destroyAllWindows", do_nothing, METH_VARARGS, nullptr},
    {"imshow", keep_composite, METH_VARARGS, nullptr},  {"waitKey", escape, METH_VARARGS, nullptr},
};

bool fail(const char *what) {
  std::fprintf(stderr, "host_results: %s\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  return false;
}

std::string text_of(PyObject *object) {
  PyObject *s = PyObject_Str(object);
  std::string text = s != nullptr && PyString_Check(s) ? PyString_AS_STRING(s) : "?";
  Py_XDECREF(s);
  return text;
}

// "name shape dtype" in levels.txt, the bytes in NAME.bin.
bool write_image(const std::string &dir, const char *name, PyObject *image, std::ofstream &levels) {
  if (image == nullptr) return fail(name);
  PyObject *shape = PyObject_GetAttrString(image, "shape");
  PyObject *dtype = PyObject_GetAttrString(image, "dtype");
  PyObject *bytes = PyObject_CallMethod(image, (char *)"tobytes", nullptr);
  bool ok = shape != nullptr && dtype != nullptr && bytes != nullptr && PyString_Check(bytes);
  if (ok) {
    levels << name << " " << text_of(shape) << " " << text_of(dtype) << "\n";
    std::ofstream out(dir + "/" + name + ".bin", std::ios::binary);
    out.write(PyString_AS_STRING(bytes), PyString_GET_SIZE(bytes));
  }
  Py_XDECREF(shape);
  Py_XDECREF(dtype);
  Py_XDECREF(bytes);
  return ok || fail(name);
}

bool run(const char *image, const std::string &dir) {
  PyObject *path = PySys_GetObject((char *)"path");
  PyObject *lib = PyString_FromString(PYHOST_LIB_DIR);
  if (path == nullptr || lib == nullptr || PyList_Insert(path, 0, lib) < 0) return fail("sys.path");
  Py_DECREF(lib);
  PyObject *cv2 = PyImport_ImportModule("cv2");
  if (cv2 == nullptr) return fail("import cv2");
  for (PyMethodDef &def : replacements) {
    PyObject *function = PyCFunction_NewEx(&def, nullptr, nullptr);
    if (function == nullptr || PyObject_SetAttrString(cv2, def.ml_name, function) < 0) return fail(def.ml_name);
    Py_DECREF(function);
  }
  char *argv[] = {(char *)"tonesplit", (char *)image};
  PySys_SetArgvEx(2, argv, 0);
  PyObject *module = PyImport_ImportModule("tonesplit");
  if (module == nullptr) return fail("import tonesplit");

  std::ofstream levels(dir + "/levels.txt");
  for (const char *name : {"thresh_val", "_"}) {
    PyObject *level = PyObject_GetAttrString(module, name);
    if (level == nullptr) return fail(name);
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", PyFloat_AsDouble(level));
    levels << name << " " << number << "\n";
    Py_DECREF(level);
  }
  for (const char *name : {"im_gray", "im_thresh_1", "im_thresh_2"}) {
    PyObject *value = PyObject_GetAttrString(module, name);
    bool ok = write_image(dir, name, value, levels);
    Py_XDECREF(value);
    if (!ok) return false;
  }
  return write_image(dir, "composite", composite, levels);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_results IMAGE OUT_DIR\n");
    return 2;
  }
  Py_Initialize();
  return run(argv[1], argv[2]) ? 0 : 1;
}
