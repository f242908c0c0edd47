// An init that says it is waiting, then waits until a signal is raised as
// an exception, as a blocking call of an extension module does.
#include "Python.h"

#include <stdio.h>
#include <time.h>

PyMODINIT_FUNC initwaitmod(void) {
  if (Py_InitModule("waitmod", NULL) == NULL) return;
  fputs("waiting\n", stdout);
  fflush(stdout);
  while (PyErr_CheckSignals() == 0) {
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
}
