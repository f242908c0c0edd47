/* cv2.imread: the decoded image is wrapped as it comes from OpenCV. */
#include "cv2.h"

#include <opencv2/imgcodecs.hpp>

CV2_CONSTANTS(imgcodecs, {"IMREAD_UNCHANGED", cv::IMREAD_UNCHANGED}, {"IMREAD_GRAYSCALE", cv::IMREAD_GRAYSCALE},
              {"IMREAD_COLOR", cv::IMREAD_COLOR});

CV2_FUNCTION(imread, "imread(filename[, flags]) -> image, or None when the file cannot be read") {
  static char *kwlist[] = {(char *)"filename", (char *)"flags", NULL};
  PyObject *filename_arg, *flags_arg = NULL;
  std::string filename;
  int flags = cv::IMREAD_COLOR;
  cv::Mat image;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:imread", kwlist, &filename_arg, &flags_arg)) return NULL;
  if (cv2_to_string(filename_arg, "imread", "filename", &filename) < 0) return NULL;
  if (flags_arg != NULL && cv2_to_int(flags_arg, "imread", "flags", &flags) < 0) return NULL;
  /* A file that cannot be read or decoded gives an empty matrix: None. */
  if (cv2_run([&] { image = cv::imread(filename, flags); }) < 0) return NULL;
  return cv2_from_mat(image);
}
