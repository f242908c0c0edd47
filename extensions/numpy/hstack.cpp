/* numpy.hstack(tup): arrays joined along their columns (axis 1), through
 * cv::hconcat, which writes each input once into the result. */
#include "hstack.h"
#include "ndarray.h"

#include <vector>

/* numpy's own conditions and messages, checked before OpenCV sees the
 * matrices, so that a mismatch reads as it does with numpy. */
static int check_joinable(PyObject *items, Py_ssize_t n) {
  // Items are cast unchecked and item 0 is read at once, so the caller must already have ensured n
  // >= 1 and that each item is an ndarray. A single array passes without entering the loop.
  const cv::Mat &first = ((NdArrayObject *)PySequence_Fast_GET_ITEM(items, 0))->mat;
  int ndim = ndarray_ndim(first);
  for (Py_ssize_t i = 1; i < n; i++) {
    const cv::Mat &mat = ((NdArrayObject *)PySequence_Fast_GET_ITEM(items, i))->mat;
    if (ndarray_ndim(mat) != ndim) {
      PyErr_SetString(PyExc_ValueError, "all the input arrays must have same number of dimensions");
      return -1;
    }
    // Only the column counts may differ: (4, 3) and (4, 5) pass and join to (4, 8), while (4, 3)
    // and (5, 3) fail at axis 0. For colour arrays axis 2 compares the channel counts too.
    for (int axis = 0; axis < ndim; axis++) {
      if (axis != 1 && ndarray_dim(mat, axis) != ndarray_dim(first, axis)) {
        PyErr_SetString(PyExc_ValueError,
                        "all the input array dimensions except for the concatenation axis must match exactly");
        return -1;
      }
    }
    // Equal shapes say nothing of the element type; with the channels matched above, equal depths
    // give the single matrix type that cv::hconcat requires.
    if (mat.depth() != first.depth()) {
      PyErr_Format(PyExc_TypeError, "hstack() arrays must have one dtype: item 0 is %s, item %zd is %s",
                   dtype_name(first.depth()), i, dtype_name(mat.depth()));
      return -1;
    }
  }
  return 0;
}

/* The joined array's shape is the first's with the columns of all. */
static void set_result_memory_error(PyObject *items, Py_ssize_t n) {
  // Rows and type can come from item 0 because check_joinable found them equal throughout. The
  // columns are summed as Py_ssize_t, since the total may exceed the int of cv::Mat.
  const cv::Mat &first = ((NdArrayObject *)PySequence_Fast_GET_ITEM(items, 0))->mat;
  Py_ssize_t cols = 0;
  for (Py_ssize_t i = 0; i < n; i++) cols += ((NdArrayObject *)PySequence_Fast_GET_ITEM(items, i))->mat.cols;
  ndarray_set_memory_error(first.rows, cols, first.type());
}

PyObject *numpy_hstack(PyObject *module, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"tup", NULL};
  PyObject *tup;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:hstack", kwlist, &tup)) return NULL;
  // The PySequence_Fast macros below read tuple or list storage directly, so other iterables, such
  // as generators, are refused.
  if (!PyTuple_Check(tup) && !PyList_Check(tup)) {
    PyErr_Format(PyExc_TypeError, "hstack() argument 'tup' must be a tuple or list of arrays, not %.200s",
                 Py_TYPE(tup)->tp_name);
    return NULL;
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(tup);
  if (n == 0) {
    PyErr_SetString(PyExc_ValueError, "need at least one array to concatenate");
    return NULL;
  }
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *item = PySequence_Fast_GET_ITEM(tup, i);
    if (!NdArray_Check(item)) {
      PyErr_Format(PyExc_TypeError, "hstack() argument 'tup' item %zd must be a numpy.ndarray, not %.200s", i,
                   Py_TYPE(item)->tp_name);
      return NULL;
    }
  }
  if (check_joinable(tup, n) < 0) return NULL;
  try {
    std::vector<cv::Mat> mats;
    cv::Mat joined;
    mats.reserve(n);
    // Copies matrix headers only; the pixels stay shared with the input arrays until cv::hconcat
    // reads them.
    for (Py_ssize_t i = 0; i < n; i++) mats.push_back(((NdArrayObject *)PySequence_Fast_GET_ITEM(tup, i))->mat);
    cv::hconcat(mats, joined);
    return ndarray_from_mat(joined);
  } catch (const cv::Exception &e) {
    /* numpy raises MemoryError when the result cannot be allocated. */
    if (e.code == cv::Error::StsNoMem)
      set_result_memory_error(tup, n);
    else
      PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::bad_alloc &) {
    // Must precede the std::exception handler, its base class, or a failed allocation would
    // surface as ValueError.
    set_result_memory_error(tup, n);
  } catch (const std::exception &e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "hstack: unknown C++ exception");
  }
  return NULL;
}
