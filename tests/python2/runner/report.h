// What the runner writes to its report: the calls that cv2 and numpy
// recorded, outcomes with their traceback entries, and globals.
#pragma once

#include <stdio.h>

#include <string>

#include "Python.h"

namespace runner {

extern FILE *report;

// A value as the report shows it: modules and functions by name (their
// reprs hold addresses and paths), the rest by repr.
std::string describe(PyObject *value);

// Gives the imported cv2 and numpy stand-ins one new, shared call list
// (which report_calls then reads), so that the order across them shows.
void share_new_call_list();
PyObject *call_list();  // borrowed; NULL before share_new_call_list
// Reports the calls recorded since the last report.
void report_calls();

// "ok" and the result, or the pending exception as a traceback's last line
// reads, with its entries; clears it. Returns the globals of the first entry
// of tonesplit.py (a new reference), or NULL.
PyObject *report_outcome(PyObject *result);

// The pending exception as the outcome line reads it; clears it.
std::string outcome_text();

// The globals by name, sorted; "none reachable" for NULL.
void report_globals(PyObject *globals);

}  // namespace runner
