// Warns when a module built against one interpreter's headers is loaded by another.
#include "module/startup.h"

namespace tonesplit {

int check_interpreter_version(void) {
  char compiletime[4];
  char runtime[4];
  PyOS_snprintf(compiletime, sizeof(compiletime), "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
  PyOS_snprintf(runtime, sizeof(runtime), "%s", Py_GetVersion());
  // Only the major digit and the first minor digit are compared: any patch
  // level of 2.7 is accepted.
  if (compiletime[0] == runtime[0] && compiletime[2] == runtime[2]) return 0;
  char message[200];
  PyOS_snprintf(message, sizeof(message), "compiletime version %s of module '%.100s' does not match runtime version %s",
                compiletime, "tonesplit", runtime);
  return PyErr_WarnEx(NULL, message, 1);
}

}  // namespace tonesplit
