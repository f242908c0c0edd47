/* numpy.ndarray over cv::Mat. A matrix of C channels is the array
 * (rows, cols) when C is 1 and (rows, cols, C) otherwise, the layout OpenCV's
 * own binding uses; the element type follows the matrix depth. */
#include "ndarray.h"

#include <algorithm>
#include <new>

int ndarray_ndim(const cv::Mat &mat) {
  int dims = mat.dims < 2 ? 2 : mat.dims;
  return mat.channels() > 1 ? dims + 1 : dims;
}

Py_ssize_t ndarray_dim(const cv::Mat &mat, int axis) {
  int dims = mat.dims < 2 ? 2 : mat.dims;
  if (axis < dims) return mat.dims < 2 ? (axis == 0 ? mat.rows : mat.cols) : mat.size[axis];
  return mat.channels();
}

static Py_ssize_t ndarray_size_of(const cv::Mat &mat) { return (Py_ssize_t)(mat.total() * mat.channels()); }

PyObject *ndarray_from_mat(const cv::Mat &mat) {
  NdArrayObject *self = PyObject_New(NdArrayObject, &NdArray_Type);
  if (self == NULL) return NULL;
  new (&self->mat) cv::Mat(mat);
  return (PyObject *)self;
}

static void ndarray_dealloc(PyObject *op) {
  ((NdArrayObject *)op)->mat.~Mat();
  PyObject_Del(op);
}

static PyObject *ndarray_get_shape(PyObject *op, void *) {
  const cv::Mat &mat = ((NdArrayObject *)op)->mat;
  int ndim = ndarray_ndim(mat);
  PyObject *shape = PyTuple_New(ndim);
  if (shape == NULL) return NULL;
  for (int axis = 0; axis < ndim; axis++) {
    PyObject *dim = PyInt_FromSsize_t(ndarray_dim(mat, axis));
    if (dim == NULL) {
      Py_DECREF(shape);
      return NULL;
    }
    PyTuple_SET_ITEM(shape, axis, dim);
  }
  return shape;
}

static PyObject *ndarray_get_ndim(PyObject *op, void *) {
  return PyInt_FromLong(ndarray_ndim(((NdArrayObject *)op)->mat));
}

static PyObject *ndarray_get_dtype(PyObject *op, void *) { return dtype_for_depth(((NdArrayObject *)op)->mat.depth()); }

static PyObject *ndarray_get_size(PyObject *op, void *) {
  return PyInt_FromSsize_t(ndarray_size_of(((NdArrayObject *)op)->mat));
}

static PyObject *ndarray_get_nbytes(PyObject *op, void *) {
  const cv::Mat &mat = ((NdArrayObject *)op)->mat;
  return PyInt_FromSsize_t((Py_ssize_t)(mat.total() * mat.elemSize()));
}

static PyObject *ndarray_get_itemsize(PyObject *op, void *) {
  return PyInt_FromSsize_t((Py_ssize_t)((NdArrayObject *)op)->mat.elemSize1());
}

/* The elements in C order, as numpy's tobytes() gives them: a matrix that is
 * a view with gaps between its rows is packed row by row. */
static PyObject *ndarray_tobytes(PyObject *op, PyObject *) {
  const cv::Mat &mat = ((NdArrayObject *)op)->mat;
  size_t row_bytes = mat.dims <= 2 ? mat.cols * mat.elemSize() : mat.total() * mat.elemSize();
  size_t rows = mat.dims <= 2 ? mat.rows : 1;
  if (mat.dims > 2 && !mat.isContinuous()) {
    PyErr_SetString(PyExc_ValueError, "tobytes() of a non-contiguous array of more than two dimensions");
    return NULL;
  }
  PyObject *bytes = PyString_FromStringAndSize(NULL, (Py_ssize_t)(row_bytes * rows));
  if (bytes == NULL) return NULL;
  char *out = PyString_AS_STRING(bytes);
  if (mat.isContinuous()) {
    if (row_bytes * rows != 0) std::copy_n(mat.data, row_bytes * rows, out);
  } else {
    for (size_t row = 0; row < rows; row++) std::copy_n(mat.ptr((int)row), row_bytes, out + row * row_bytes);
  }
  return bytes;
}

static PyMethodDef ndarray_methods[] = {
    {"tobytes", ndarray_tobytes, METH_NOARGS, "tobytes() -> str: the elements in C order, copied"},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef ndarray_getset[] = {
    {const_cast<char *>("shape"), ndarray_get_shape, NULL,
     const_cast<char *>("the length of each dimension, as a tuple"), NULL},
    {const_cast<char *>("ndim"), ndarray_get_ndim, NULL, const_cast<char *>("the number of dimensions"), NULL},
    {const_cast<char *>("dtype"), ndarray_get_dtype, NULL, const_cast<char *>("the element type"), NULL},
    {const_cast<char *>("size"), ndarray_get_size, NULL, const_cast<char *>("the number of elements"), NULL},
    {const_cast<char *>("nbytes"), ndarray_get_nbytes, NULL, const_cast<char *>("the bytes that the elements take"),
     NULL},
    {const_cast<char *>("itemsize"), ndarray_get_itemsize, NULL, const_cast<char *>("the bytes of one element"), NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

PyTypeObject NdArray_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "numpy.ndarray",
    /* tp_basicsize */ sizeof(NdArrayObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ ndarray_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ ndarray_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ PyObject_HashNotImplemented, /* arrays are mutable: unhashable, as in numpy */
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ "An image as an array: rows, columns and, for more than one channel, channels.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ ndarray_methods,
    /* tp_members */ 0,
    /* tp_getset */ ndarray_getset,
};
