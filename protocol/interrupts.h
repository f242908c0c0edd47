// Signals that arrived during an operation (Ctrl-C above all), raised where
// the interpreter raises them: its evaluation loop checks between
// instructions, so the script stops at the statement during which the
// signal came; the module checks after each call and at each statement's
// end, the points where a long wait or computation can end.
#ifndef TONESPLIT_PROTOCOL_INTERRUPTS_H
#define TONESPLIT_PROTOCOL_INTERRUPTS_H

#include "Python.h"

namespace tonesplit {

// 0, or -1 with the exception a signal's handler raised (KeyboardInterrupt).
int check_interrupts(void);

// The result of a call, passed on, or released and NULL once a signal's
// handler has raised. A call that failed while a signal was pending (a
// blocking read cut short) reports the signal, not its own failure.
// Inline: every call of a routine ends here, nearly always with a result
// and no signal; end_interrupted_or_failed_call takes the other cases (a
// result whose check raised, or none).
PyObject *end_interrupted_or_failed_call(PyObject *result);
inline PyObject *check_interrupts_after_call(PyObject *result) {
  if (result != NULL && PyErr_CheckSignals() == 0) return result;
  return end_interrupted_or_failed_call(result);
}

}  // namespace tonesplit

#endif  // TONESPLIT_PROTOCOL_INTERRUPTS_H
