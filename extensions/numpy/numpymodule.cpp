/* The host's numpy: ndarray, dtype, hstack, and the C API capsule through
 * which cv2 makes and reads arrays. */
#include "hstack.h"
#include "ndarray.h"
#include "ndarray_capi.h"

// Builds the numpy module and publishes a table of C function pointers beside its Python names.
// Import readies both types and creates the dtypes before anything is exposed, then wraps the
// table in a capsule. Clients calling through it reach the same ndarray type that Python code
// sees.
static int capi_array_check(PyObject *object) { return NdArray_Check(object); }

static const cv::Mat *capi_array_mat(PyObject *object) {
  return NdArray_Check(object) ? &((NdArrayObject *)object)->mat : NULL;
}

// Static because the capsule stores only its address.
static PyHostNumpy_CAPI numpy_capi = {
    /* version */ PYHOST_NUMPY_CAPI_VERSION,
    /* ndarray_type */ &NdArray_Type,
    /* array_check */ capi_array_check,
    /* array_from_mat */ ndarray_from_mat,
    /* array_mat */ capi_array_mat,
};

static PyMethodDef numpy_methods[] = {
    {"hstack", (PyCFunction)(void (*)(void))numpy_hstack, METH_VARARGS | METH_KEYWORDS,
     "hstack(tup) -> ndarray: the arrays of the tuple or list joined along their columns"},
    {NULL, NULL, 0, NULL},
};

PyMODINIT_FUNC __attribute__((visibility("default"))) initnumpy(void) {
  PyObject *module, *capsule;
  if (dtype_init() < 0 || PyType_Ready(&NdArray_Type) < 0) return;
  module = Py_InitModule3("numpy", numpy_methods, "Arrays over OpenCV matrices, for the interpreter host.");
  if (module == NULL) return;
  // PyModule_AddObject takes over a reference on success, so the static type needs an extra one.
  Py_INCREF(&NdArray_Type);
  if (PyModule_AddObject(module, "ndarray", (PyObject *)&NdArray_Type) < 0) return;
  Py_INCREF(&Dtype_Type);
  if (PyModule_AddObject(module, "dtype", (PyObject *)&Dtype_Type) < 0) return;
  // No destructor is passed, as the table is not heap-allocated.
  capsule = PyCapsule_New(&numpy_capi, PYHOST_NUMPY_CAPI_NAME, NULL);
  if (capsule == NULL) return;
  PyModule_AddObject(module, "_C_API", capsule);
}
