// The code object and line of a traceback entry on 3.x, where the frame is
// opaque and the code object's line table gives the line.
#include "protocol/traceback.h"

namespace tonesplit {

PyCodeObject *make_traceback_code(const char *traceback_name, int32_t line, const char *file_name) {
  // Its line table maps every position to the first line, whatever the
  // release's table format: the entry shows the line without the frame's
  // internals.
  return PyCode_NewEmpty(file_name, traceback_name, line);
}

void set_frame_line(struct _frame *, int32_t) {}

}  // namespace tonesplit
