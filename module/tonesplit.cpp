// The start-up sequence that the entries of module/startup_python2.cpp and
// module/startup_python3.cpp run.
#include "Python.h"

#include "display/function_object.h"
#include "display/prepared_objects.h"
#include "display/show_img.h"
#include "module/startup.h"
#include "pipeline/pipeline.h"
#include "protocol/helpers.h"
#include "protocol/traceback.h"
#include "state/module_state.h"
#include "state/objects.h"
#include "state/script_lines.h"

namespace tonesplit {

namespace {

// Script lines 1 to 4.
struct ImportStatement {
  PyObject *NameTable::*module_name;
  PyObject *NameTable::*global;
  ScriptLine line;
};

const ImportStatement import_statements[] = {
    {&NameTable::cv2, &NameTable::cv2, LINE_IMPORT_CV2},
    {&NameTable::numpy, &NameTable::np, LINE_IMPORT_NUMPY},
    {&NameTable::os, &NameTable::os, LINE_IMPORT_OS},
    {&NameTable::sys, &NameTable::sys, LINE_IMPORT_SYS},
};

int run_import_statements(void) {
  for (const ImportStatement &statement : import_statements) {
    PyObject *imported = import_module(names().*(statement.module_name), NULL, absolute_import_level);
    if (imported == NULL) {
      record_failure_line(statement.line);
      return -1;
    }
    int stored = PyDict_SetItem(module_state().module_dict, names().*(statement.global), imported);
    Py_DECREF(imported);
    if (stored < 0) {
      record_failure_line(statement.line);
      return -1;
    }
  }
  return 0;
}

int bind_test_dict(void) {
  PyObject *test = PyDict_New();
  if (test == NULL) goto error;
  if (PyDict_SetItem(module_state().module_dict, names().dunder_test, test) < 0) goto error;
  Py_DECREF(test);
  return 0;
error:
  Py_XDECREF(test);
  record_failure_line(LINE_START_UP);
  return -1;
}

}  // namespace

// Each step runs only when every step before it succeeded; a failing step
// records its script line (LINE_START_UP for the steps that stand for no
// statement) and takes the error exit.
int run_start_up(PyObject *given_module) {
  PyObject *module;

  // Before anything runs: a mismatched interpreter may be refused by its
  // warnings filter.
  if (check_interpreter_version() < 0) {
    record_failure_line(LINE_START_UP);
    goto error;
  }

  module_state().frame_slot_offset = frame_slot_offset();

  // Everything after this may make a code object or call without arguments.
  if (create_shared_empty_objects() < 0) goto error;

  // Ready before any function object of the module exists.
  if (ready_function_type() < 0) goto error;

  // Without the module the error exit has nothing to clean up.
  module = start_up_module(given_module);
  if (module == NULL) {
    record_failure_line(LINE_START_UP);
    goto error;
  }
  module_state().module = module;

  // The script's globals.
  module_state().module_dict = PyModule_GetDict(module);
  if (module_state().module_dict == NULL) {
    record_failure_line(LINE_START_UP);
    goto error;
  }
  Py_INCREF(module_state().module_dict);

  module_state().builtins_module = PyImport_AddModule(builtins_module_name);
  if (module_state().builtins_module == NULL) {
    record_failure_line(LINE_START_UP);
    goto error;
  }
  Py_INCREF(module_state().builtins_module);

  // Frames made on the module's globals take their builtins from here.
  if (PyObject_SetAttrString(module, "__builtins__", module_state().builtins_module) < 0) {
    record_failure_line(LINE_START_UP);
    goto error;
  }

  if (create_names_and_constants() < 0) goto error;
  if (create_prepared_objects() < 0) goto error;
  prepare_kept_reads();

  // The script's statements, in its order.
  if (run_import_statements() < 0) goto error;
  if (bind_show_img() < 0) goto error;
  if (run_threshold_pipeline() < 0) goto error;
  if (bind_test_dict() < 0) goto error;

  // The module's dictionary and the builtins module stay held.
  return 0;

error:
  if (module_state().module != NULL) {
    if (module_state().module_dict != NULL)
      add_traceback("init tonesplit", module_state().failure_line, module_state().failure_file);
    module = module_state().module;
    module_state().module = NULL;
    if (state_holds_module) Py_DECREF(module);
  } else if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_ImportError, "init tonesplit");
  }
  return -1;
}

}  // namespace tonesplit
