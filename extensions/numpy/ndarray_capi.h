/* numpy's C API for other extension modules (cv2, tests): arrays made from
 * and read as cv::Mat without copying pixels. numpy publishes one
 * PyHostNumpy_CAPI as the capsule numpy._C_API; a client takes it with
 * pyhost_numpy_import() at start-up and keeps the pointer, which lives as
 * long as the process (numpy is never unloaded). */
#ifndef PYHOST_NDARRAY_CAPI_H
#define PYHOST_NDARRAY_CAPI_H

#include "Python.h"

#include <opencv2/core.hpp>

#define PYHOST_NUMPY_CAPI_NAME "numpy._C_API"
#define PYHOST_NUMPY_CAPI_VERSION 1

struct PyHostNumpy_CAPI {
  int version;
  PyTypeObject *ndarray_type;
  /* 1 when the object is an ndarray (or a subtype), else 0. */
  int (*array_check)(PyObject *object);
  /* A new array that shares the matrix's pixels: only the header is
   * copied and the data's reference count taken. NULL with MemoryError. */
  PyObject *(*array_from_mat)(const cv::Mat &mat);
  /* The matrix an array holds, borrowed for as long as the array lives;
   * NULL, with no exception set, when the object is not an array. */
  const cv::Mat *(*array_mat)(PyObject *object);
};

/* Imports numpy and returns its API; NULL with the exception set when numpy
 * cannot be imported or its API is of another version. */
static inline const PyHostNumpy_CAPI *pyhost_numpy_import(void) {
  const PyHostNumpy_CAPI *api = (const PyHostNumpy_CAPI *)PyCapsule_Import(PYHOST_NUMPY_CAPI_NAME, 0);
  if (api != NULL && api->version != PYHOST_NUMPY_CAPI_VERSION) {
    PyErr_Format(PyExc_ImportError, "numpy C API version %d does not match the expected version %d", api->version,
                 PYHOST_NUMPY_CAPI_VERSION);
    return NULL;
  }
  return api;
}

#endif /* !PYHOST_NDARRAY_CAPI_H */
