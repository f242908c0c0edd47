// On the host, whose live-object count shows what an operation left behind:
// the scenario's failing import, or its call of _show_img, repeated.
#pragma once

#include "Python.h"
#include "runner/scenarios.h"

namespace runner {

// True when the host counts live objects (the real 2.7 does not: there the
// checks below pass without running).
bool counts_live_objects();

// After the scenario's own run: its scene set again and the import that
// failed repeated, or its call of _show_img (module and show_img borrowed)
// repeated, once to settle and once measured. The repeated import must fail
// as the first did; the measured repeat must leave as many live objects and
// references as it found. stdout and argv are sys's as the scenario found them (borrowed), put
// back before each repeat, with the module's cv2 (borrowed): a scene may
// remove them. On a leak, says so on stderr and returns false.
bool import_repeated_leaves_nothing(const Scenario &scenario, PyObject *stdout_file, PyObject *argv);
bool show_repeated_leaves_nothing(const Scenario &scenario, PyObject *module, PyObject *show_img, PyObject *stdout_file,
                                  PyObject *cv2);

}  // namespace runner
