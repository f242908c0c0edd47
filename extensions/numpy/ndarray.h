/* What numpy's files share: the ndarray and dtype types and their makers. */
#ifndef PYHOST_NUMPY_NDARRAY_H
#define PYHOST_NUMPY_NDARRAY_H

#include "Python.h"

#include <opencv2/core.hpp>

#include <string>

/* An array is a cv::Mat: its header is held by value and its pixels are
 * shared through the matrix's own reference count, so wrapping is free. */
struct NdArrayObject {
  PyObject_HEAD
  cv::Mat mat;
};

extern PyTypeObject NdArray_Type;
extern PyTypeObject Dtype_Type;

#define NdArray_Check(op) PyObject_TypeCheck(op, &NdArray_Type)

/* ndarrayobject.cpp: a new array sharing the matrix's pixels. */
PyObject *ndarray_from_mat(const cv::Mat &mat);
/* The array's shape: rows, columns, then channels when there is more than one. */
int ndarray_ndim(const cv::Mat &mat);
Py_ssize_t ndarray_dim(const cv::Mat &mat, int axis);

/* memory_error.cpp: MemoryError, worded as numpy words it, for an array of
 * that size and type that could not be allocated. */
void ndarray_set_memory_error(Py_ssize_t rows, Py_ssize_t cols, int type);

/* ndarray_repr.cpp: numpy's repr of an array ("array([[0, 1], ...], dtype=uint8)"). */
PyObject *ndarray_repr(PyObject *self);

/* dtypeobject.cpp: the dtype objects, one per matrix depth, made once at
 * start-up and held for the life of the process. */
int dtype_init(void);
/* A new reference to the dtype of a matrix depth (CV_8U, ...). */
PyObject *dtype_for_depth(int depth);
/* "uint8", "float32", ... */
const char *dtype_name(int depth);

#endif /* !PYHOST_NUMPY_NDARRAY_H */
