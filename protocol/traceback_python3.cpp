// The code object of a traceback entry on 3.x, whose line table gives the
// frame its line.
#include "protocol/traceback.h"

namespace tonesplit {

PyCodeObject *make_traceback_code(const char *traceback_name, int32_t line, const char *file_name) {
  // Its line table maps every position to the first line, whatever the
  // release's table format: the entry shows the line without the frame's
  // internals.
  return PyCode_NewEmpty(file_name, traceback_name, line);
}

}  // namespace tonesplit
