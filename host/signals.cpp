/* Signals: the interpreter's SIGINT handler, which only records the signal,
 * and PyErr_CheckSignals, which turns a recorded one into KeyboardInterrupt
 * at the next point where the interpreter may raise. Pending calls are run
 * there too: the host has no evaluation loop of its own that would run them.
 */

#include "Python.h"
#include "internal/runtime.h"

#include <errno.h>
#include <signal.h>
#include <string.h>

static volatile sig_atomic_t interrupted;
static int handler_installed;
static PyOS_sighandler_t previous_sigint_handler;

static void record_interrupt(int signum) {
  (void)signum;
  interrupted = 1;
}

/* Handlers are installed without SA_RESTART, as the interpreter installs
 * them: a blocking read or open ends with EINTR, so that the caller can
 * check for the signal instead of waiting on. */
PyOS_sighandler_t PyOS_setsig(int sig, PyOS_sighandler_t handler) {
  struct sigaction context, old_context;
  memset(&context, 0, sizeof context);
  context.sa_handler = handler;
  sigemptyset(&context.sa_mask);
  context.sa_flags = 0;
  if (sigaction(sig, &context, &old_context) == -1) return SIG_ERR;
  return old_context.sa_handler;
}

PyOS_sighandler_t PyOS_getsig(int sig) {
  struct sigaction context;
  if (sigaction(sig, NULL, &context) == -1) return SIG_ERR;
  return context.sa_handler;
}

/* A SIGINT that the process was started ignoring (nohup, a background job
 * of a shell) stays ignored, as with the interpreter. */
int pyhost_init_signals(void) {
  if (handler_installed || PyOS_getsig(SIGINT) != SIG_DFL) return 0;
  previous_sigint_handler = PyOS_setsig(SIGINT, record_interrupt);
  if (previous_sigint_handler == SIG_ERR) {
    PyErr_SetFromErrno(PyExc_OSError);
    return -1;
  }
  handler_installed = 1;
  return 0;
}

void pyhost_fini_signals(void) {
  if (!handler_installed) return;
  PyOS_setsig(SIGINT, previous_sigint_handler);
  handler_installed = 0;
  interrupted = 0;
}

void PyOS_InitInterrupts(void) {
  pyhost_init_signals();
  PyErr_Clear();
}

void PyOS_FiniInterrupts(void) { pyhost_fini_signals(); }

int PyOS_InterruptOccurred(void) {
  if (!interrupted) return 0;
  interrupted = 0;
  return 1;
}

void PyErr_SetInterrupt(void) { interrupted = 1; }

/* Calls to make at the next check, added from anywhere (a signal handler
 * too): a ring filled at `last` and emptied at `first`. */
#define PENDING_CALLS 32
static struct {
  int (*func)(void *);
  void *arg;
} pending_calls[PENDING_CALLS];
static volatile int pending_first, pending_last;
static volatile sig_atomic_t pending_busy;

int Py_AddPendingCall(int (*func)(void *), void *arg) {
  if (pending_busy) return -1;
  pending_busy = 1;
  int next = (pending_last + 1) % PENDING_CALLS;
  if (next == pending_first) {
    pending_busy = 0;
    return -1; /* full */
  }
  pending_calls[pending_last].func = func;
  pending_calls[pending_last].arg = arg;
  pending_last = next;
  pending_busy = 0;
  return 0;
}

int Py_MakePendingCalls(void) {
  static int running;
  if (running) return 0; /* a pending call that checks for signals itself */
  running = 1;
  while (pending_first != pending_last) {
    int (*func)(void *) = pending_calls[pending_first].func;
    void *arg = pending_calls[pending_first].arg;
    pending_first = (pending_first + 1) % PENDING_CALLS;
    if (func(arg) < 0) {
      running = 0;
      return -1;
    }
  }
  running = 0;
  return 0;
}

int PyErr_CheckSignals(void) {
  if (Py_MakePendingCalls() < 0) return -1;
  if (!interrupted) return 0;
  interrupted = 0;
  PyErr_SetNone(PyExc_KeyboardInterrupt);
  return -1;
}
