/* cv2.error: OpenCV's exceptions as the interpreter sees them. */
#include "cv2.h"

PyObject *cv2_error;

void cv2_set_error(const char *message) { PyErr_SetString(cv2_error, message); }
