/* The host's cv2: OpenCV's image reading, colour conversion, thresholding
 * and windows, over numpy arrays that share OpenCV's pixels. The method
 * table and the constants are gathered from the rows each file adds. */
#include "cv2.h"

#include <vector>

const PyHostNumpy_CAPI *cv2_numpy;

/* Built while the library loads, so held in functions: their statics exist
 * before the first row of any file is added. */
static std::vector<PyMethodDef> &method_table(void) {
  static std::vector<PyMethodDef> table;
  return table;
}

static std::vector<Cv2Constant> &constant_table(void) {
  static std::vector<Cv2Constant> table;
  return table;
}

Cv2Row::Cv2Row(const PyMethodDef &function) { method_table().push_back(function); }

Cv2Row::Cv2Row(std::initializer_list<Cv2Constant> constants) {
  constant_table().insert(constant_table().end(), constants);
}

PyMODINIT_FUNC __attribute__((visibility("default"))) initcv2(void) {
  PyObject *module;
  cv2_numpy = pyhost_numpy_import();
  if (cv2_numpy == NULL) return;
  std::vector<PyMethodDef> &methods = method_table();
  /* The interpreter keeps the table: it ends with the sentinel row once. */
  if (methods.empty() || methods.back().ml_name != NULL) methods.push_back(PyMethodDef{NULL, NULL, 0, NULL});
  module = Py_InitModule3((char *)"cv2", methods.data(),
                          (char *)"OpenCV's image functions and windows, for the interpreter host.");
  if (module == NULL) return;
  if (cv2_error == NULL) {
    cv2_error = PyErr_NewException((char *)"cv2.error", NULL, NULL);
    if (cv2_error == NULL) return;
  }
  Py_INCREF(cv2_error);
  if (PyModule_AddObject(module, "error", cv2_error) < 0) return;
  if (PyModule_AddStringConstant(module, "__version__", CV_VERSION) < 0) return;
  /* Under an address-space limit a worker thread that cannot start ends
   * the process (inside the thread pool, where no caller can catch it):
   * OpenCV then runs its loops on the calling thread alone. */
  if (cv2_address_space_limited()) cv::setNumThreads(0);
  for (const Cv2Constant &constant : constant_table())
    if (PyModule_AddIntConstant(module, constant.name, constant.value) < 0) return;
}
