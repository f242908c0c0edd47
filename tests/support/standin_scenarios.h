// Support for the tests of _show_img and the pipeline: the recording
// stand-ins of tests/standins, one call list that cv2, numpy and a recording sys.stdout share
// (so that the order across them shows), and import scenarios in children.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Python.h"
#include "support/process.h"

namespace displaytest {

// sys.path = [STANDIN_DIR]; imports cv2 and numpy from there.
void import_standins();

// Gives the imported cv2 and numpy one new, shared `calls` list.
void share_call_list();

// Removes every _result_NAME and _threshold_results a test set on the
// stand-ins, then shares a new call list.
void reset_recordings();

// The calls recorded so far, each as NAME(ARG, ...) with the reprs of the
// arguments.
std::vector<std::string> recorded_calls();

// Sets attribute `name` of the imported stand-in `module` (the value taken over).
void set_standin(const char *module, const char *name, PyObject *value);

// A stand-in image whose repr is `label` (new reference; shape borrowed).
PyObject *make_image(const char *label, PyObject *shape);

// A module object whose write() records write(TEXT) in the shared call list,
// and then raises IOError "disk full" while writes_fail is set. New reference.
PyObject *make_recording_stdout();
extern bool writes_fail;

// The pipeline's globals that are bound, as " NAME=REPR" each, in the order
// in which the pipeline binds them.
std::string pipeline_globals();

struct ImportScenario {
  std::vector<std::string> argv = {"tonesplit", "photo.jpg"};
  // Sets the scene after the stand-ins are imported. It runs once more, before
  // the import that the leak check measures, so it must be repeatable.
  std::function<void()> before;
  // Prints what the test checks, after the outcome lines.
  std::function<void()> after;
};

// In a child: imports tonesplit (inittonesplit) with the stand-ins, and
// prints
//   call: NAME(ARGS)      for every recorded call, in order
//   entry: File "...", line N, in NAME   for each traceback entry
//   error: TYPE: message  or  ok
//   globals: NAME=REPR ...
// then the scenario's own lines, and last "leak check: clean" (or what was
// left) for a second, measured import.
testsupport::ProcessResult run_import(const ImportScenario &scenario);

}  // namespace displaytest
