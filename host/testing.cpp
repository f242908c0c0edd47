/* The host-only testing aids of pyhost_testing.h (the native-function maker
 * lives with the frame evaluation). */

#include "Python.h"
#include "pyhost_testing.h"
#include "internal/runtime.h"

#include <string>

/* host/memory.cpp */
void pyhost_arm_allocation_failure(Py_ssize_t n);
Py_ssize_t pyhost_allocation_count(void);
int pyhost_allocation_failed(void);

Py_ssize_t PyHost_LiveObjects(void) { return pyhost_live_objects; }

Py_ssize_t PyHost_TotalRefs(void) { return _Py_RefTotal; }

void PyHost_FailAllocation(Py_ssize_t n) { pyhost_arm_allocation_failure(n); }

Py_ssize_t PyHost_AllocationCount(void) { return pyhost_allocation_count(); }

int PyHost_AllocationFailed(void) { return pyhost_allocation_failed(); }

void PyHost_SetVersion(const char *text) {
  /* Copied, so that the caller's buffer need not outlive the call. */
  static std::string version;
  if (text == NULL) {
    pyhost_version_override = NULL;
    return;
  }
  version = text;
  pyhost_version_override = version.c_str();
}
