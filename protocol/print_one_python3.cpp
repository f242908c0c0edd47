// print() on 3.x prints nothing when sys.stdout is None; there is no
// softspace.
#include "protocol/helpers.h"

namespace tonesplit {

int prepare_print(PyObject *file) { return file == Py_None; }

}  // namespace tonesplit
