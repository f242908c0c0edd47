// The print statement's softspace on 2.7: a value printed after one that
// asked for a blank is preceded by it.
#include "protocol/helpers.h"

namespace tonesplit {

int prepare_print(PyObject *file) {
  if (PyFile_SoftSpace(file, 0) && PyFile_WriteString(" ", file) < 0) return -1;
  return 0;
}

}  // namespace tonesplit
