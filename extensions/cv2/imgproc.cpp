/* cv2.cvtColor and cv2.threshold: OpenCV writes a new matrix, which the
 * result wraps. */
#include "cv2.h"

#include <opencv2/imgproc.hpp>

// Adds colour conversion and thresholding to the module, together with the constants their code
// and type arguments take. The macros create static rows while the library loads, and initcv2
// later publishes them. Both functions follow one path: parse, convert, refuse a caller's dst, run
// OpenCV under cv2_run into a fresh local matrix, and wrap that matrix with cv2_from_mat.
CV2_CONSTANTS(imgproc, {"COLOR_BGR2GRAY", cv::COLOR_BGR2GRAY}, {"COLOR_RGB2GRAY", cv::COLOR_RGB2GRAY},
              {"COLOR_GRAY2BGR", cv::COLOR_GRAY2BGR}, {"COLOR_BGR2RGB", cv::COLOR_BGR2RGB},
              {"THRESH_BINARY", cv::THRESH_BINARY}, {"THRESH_BINARY_INV", cv::THRESH_BINARY_INV},
              {"THRESH_TRUNC", cv::THRESH_TRUNC}, {"THRESH_TOZERO", cv::THRESH_TOZERO},
              {"THRESH_TOZERO_INV", cv::THRESH_TOZERO_INV}, {"THRESH_OTSU", cv::THRESH_OTSU},
              {"THRESH_TRIANGLE", cv::THRESH_TRIANGLE});

CV2_FUNCTION(cvtColor, "cvtColor(src, code[, dst[, dstCn]]) -> image in another colour space") {
  static char *kwlist[] = {(char *)"src", (char *)"code", (char *)"dst", (char *)"dstCn", NULL};
  PyObject *src_arg, *code_arg, *dst_arg = NULL, *dstcn_arg = NULL;
  cv::Mat src, dst;
  // A dstCn of 0 tells OpenCV to derive the channel count from the source and the code.
  int code, dstcn = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|OO:cvtColor", kwlist, &src_arg, &code_arg, &dst_arg, &dstcn_arg))
    return NULL;
  if (cv2_to_mat(src_arg, "cvtColor", "src", &src) < 0 || cv2_to_int(code_arg, "cvtColor", "code", &code) < 0)
    return NULL;
  // None is let through so that a caller can still reach dstCn by position, as in cvtColor(src,
  // code, None, 3).
  if (dst_arg != NULL && dst_arg != Py_None) {
    PyErr_SetString(PyExc_TypeError, "cvtColor() argument 'dst' is not supported: pass None or leave it out");
    return NULL;
  }
  if (dstcn_arg != NULL && cv2_to_int(dstcn_arg, "cvtColor", "dstCn", &dstcn) < 0) return NULL;
  if (cv2_run([&] { cv::cvtColor(src, dst, code, dstcn); }) < 0) return NULL;
  return cv2_from_mat(dst);
}

/* (level, image): the level OpenCV used (Otsu's choice when the type asks
 * for it) as a float, and the binary image. */
CV2_FUNCTION(threshold, "threshold(src, thresh, maxval, type[, dst]) -> (level, image)") {
  static char *kwlist[] = {(char *)"src", (char *)"thresh", (char *)"maxval", (char *)"type", (char *)"dst", NULL};
  PyObject *src_arg, *thresh_arg, *maxval_arg, *type_arg, *dst_arg = NULL;
  // level and image start as NULL because the error label releases both, whichever of them exists
  // by then. result needs no release there, since the last failure possible is its own creation.
  PyObject *level = NULL, *image = NULL, *result;
  cv::Mat src, dst;
  double thresh, maxval, used = 0;
  int type;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOOO|O:threshold", kwlist, &src_arg, &thresh_arg, &maxval_arg,
                                   &type_arg, &dst_arg))
    return NULL;
  if (cv2_to_mat(src_arg, "threshold", "src", &src) < 0 ||
      cv2_to_double(thresh_arg, "threshold", "thresh", &thresh) < 0 ||
      cv2_to_double(maxval_arg, "threshold", "maxval", &maxval) < 0 ||
      cv2_to_int(type_arg, "threshold", "type", &type) < 0)
    return NULL;
  if (dst_arg != NULL && dst_arg != Py_None) {
    PyErr_SetString(PyExc_TypeError, "threshold() argument 'dst' is not supported: pass None or leave it out");
    return NULL;
  }
  // With THRESH_OTSU in type, thresh does not decide the level; the computed one is returned,
  // which is why used is kept apart from thresh.
  if (cv2_run([&] { used = cv::threshold(src, dst, thresh, maxval, type); }) < 0) return NULL;
  level = PyFloat_FromDouble(used);
  if (level == NULL) goto error;
  image = cv2_from_mat(dst);
  if (image == NULL) goto error;
  result = PyTuple_New(2);
  if (result == NULL) goto error;
  // PyTuple_SET_ITEM takes over both references, so from here on the error label must not be
  // reached: it would release them a second time.
  PyTuple_SET_ITEM(result, 0, level);
  PyTuple_SET_ITEM(result, 1, image);
  return result;
error:
  Py_XDECREF(level);
  Py_XDECREF(image);
  return NULL;
}
