// inittonesplit: the module's only entry and its start-up sequence.
#include "Python.h"

#include <stddef.h>

#include "frameobject.h"

#include "display/function_object.h"
#include "display/show_img.h"
#include "module/startup.h"
#include "pipeline/pipeline.h"
#include "protocol/traceback.h"
#include "state/module_state.h"
#include "state/objects.h"
#include "state/script_lines.h"

namespace tonesplit {

namespace {

PyMethodDef module_methods[] = {{NULL, NULL, 0, NULL}};

#if TONESPLIT_PY3
// Single-phase, and with no state of its own (size 0, not -1): an import
// after the module has left sys.modules runs the start-up again, as a
// script's body runs again.
PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "tonesplit", NULL, 0, module_methods, NULL, NULL, NULL, NULL};
const char builtins_module_name[] = "builtins";
#else
const char builtins_module_name[] = "__builtin__";
#endif

// Start-up step 5: a new reference to the module, held by the entry.
PyObject *create_module(void) {
#if TONESPLIT_PY3
  return PyModule_Create(&module_definition);
#else
  PyObject *module = Py_InitModule4_64("tonesplit", module_methods, NULL, NULL, PYTHON_API_VERSION);
  Py_XINCREF(module);  // the interpreter's table of modules holds the other
  return module;
#endif
}

// A start-up run after a failed one (3.x leaves no module behind, so the
// next import runs it again) lets go of what the last run held, and keeps
// the names and prepared objects it made: they are made once per process.
bool shared_objects_made = false;

void release_last_run(void) {
  Py_CLEAR(module_state.module);
  Py_CLEAR(module_state.module_dict);
  Py_CLEAR(module_state.builtins_module);
}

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
    PyObject *imported = import_module(names.*(statement.module_name), NULL, absolute_import_level);
    if (imported == NULL) {
      record_failure_line(statement.line);
      return -1;
    }
    int stored = PyDict_SetItem(module_state.module_dict, names.*(statement.global), imported);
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
  if (PyDict_SetItem(module_state.module_dict, names.dunder_test, test) < 0) goto error;
  Py_DECREF(test);
  return 0;
error:
  Py_XDECREF(test);
  record_failure_line(LINE_START_UP);
  return -1;
}

}  // namespace

}  // namespace tonesplit

using namespace tonesplit;

// The start-up sequence: each step runs only when every step before it
// succeeded; a failing step records its script line (LINE_START_UP for the
// steps that stand for no statement) and takes the error exit. On 3.x the
// entry returns a new reference to the module, or NULL.
#if TONESPLIT_PY3
PyMODINIT_FUNC PyInit_tonesplit(void) {
#else
PyMODINIT_FUNC inittonesplit(void) {
#endif
  PyObject *module;

  if (TONESPLIT_PY3) release_last_run();

  // 1. Version check.
  if (check_interpreter_version() < 0) {
    record_failure_line(LINE_START_UP);
    goto error;
  }

#if !TONESPLIT_PY3
  // 2. Where a frame's local slots begin, for the frames filled directly
  // (3.x calls functions through vectorcall instead).
  module_state.frame_slot_offset = (Py_ssize_t)offsetof(PyFrameObject, f_localsplus);
#endif

  // 3. Shared empty objects.
  if (!shared_objects_made && create_shared_empty_objects() < 0) goto error;

  // 4. The function-object type of _show_img.
  if (ready_function_type() < 0) goto error;

  // 5. The module. Without it the error exit has no module to clean up.
  module = create_module();
  if (module == NULL) {
    record_failure_line(LINE_START_UP);
    goto error;
  }
  module_state.module = module;

  // 6. Its dictionary: the script's globals.
  module_state.module_dict = PyModule_GetDict(module);
  if (module_state.module_dict == NULL) {
    record_failure_line(LINE_START_UP);
    goto error;
  }
  Py_INCREF(module_state.module_dict);

  // 7. The builtins module.
  module_state.builtins_module = PyImport_AddModule(builtins_module_name);
  if (module_state.builtins_module == NULL) {
    record_failure_line(LINE_START_UP);
    goto error;
  }
  Py_INCREF(module_state.builtins_module);

  // 8. __builtins__.
  if (PyObject_SetAttrString(module, "__builtins__", module_state.builtins_module) < 0) {
    record_failure_line(LINE_START_UP);
    goto error;
  }

  // 9. Names and number constants.
  if (!shared_objects_made && create_names_and_constants() < 0) goto error;

  // 10. Prepared objects.
  if (!shared_objects_made && create_prepared_objects() < 0) goto error;
  shared_objects_made = TONESPLIT_PY3;

  // 11. import cv2, numpy as np, os, sys.
  if (run_import_statements() < 0) goto error;

  // 12. def _show_img(im_inp, msg=None).
  if (bind_show_img() < 0) goto error;

  // 13. The module body: the threshold pipeline.
  if (run_threshold_pipeline() < 0) goto error;

  // 14. __test__.
  if (bind_test_dict() < 0) goto error;

  // 15. Done: the module, its dictionary and the builtins module stay held.
#if TONESPLIT_PY3
  Py_INCREF(module_state.module);
  return module_state.module;
#else
  return;
#endif

error:
  if (module_state.module != NULL) {
    if (module_state.module_dict != NULL)
      add_traceback("init tonesplit", module_state.failure_line, module_state.failure_file);
    module = module_state.module;
    module_state.module = NULL;
    Py_DECREF(module);
  } else if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_ImportError, "init tonesplit");
  }
#if TONESPLIT_PY3
  return NULL;
#endif
}
