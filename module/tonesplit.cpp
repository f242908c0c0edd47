// inittonesplit: the module's only entry and its start-up sequence.
#include "Python.h"
#include "frameobject.h"

#include "display/show_img.h"
#include "module/function_object.h"
#include "module/objects.h"
#include "module/startup.h"
#include "module/state.h"
#include "pipeline/pipeline.h"
#include "runtime/traceback.h"

namespace tonesplit {

const char script_file_name[] = "tonesplit.py";

ModuleState module_state;

namespace {

PyMethodDef module_methods[] = {{NULL, NULL, 0, NULL}};

// Script lines 1 to 4.
struct ImportStatement {
  PyObject *NameTable::*module_name;
  PyObject *NameTable::*global;
  int line;
};

const ImportStatement import_statements[] = {
    {&NameTable::cv2, &NameTable::cv2, 1},
    {&NameTable::numpy, &NameTable::np, 2},
    {&NameTable::os, &NameTable::os, 3},
    {&NameTable::sys, &NameTable::sys, 4},
};

int run_import_statements(void) {
  for (const ImportStatement &statement : import_statements) {
    PyObject *imported = import_module(names.*(statement.module_name), NULL, -1);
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
  record_failure_line(1);
  return -1;
}

}  // namespace

}  // namespace tonesplit

using namespace tonesplit;

PyMODINIT_FUNC inittonesplit(void) {
  PyObject *module;

  if (check_interpreter_version() < 0) {
    record_failure_line(1);
    goto error;
  }
  module_state.frame_slot_offset = PyFrame_Type.tp_basicsize - (Py_ssize_t)sizeof(PyObject *);
  if (create_shared_empty_objects() < 0) goto error;
  if (ready_function_type() < 0) goto error;

  module = Py_InitModule4_64("tonesplit", module_methods, NULL, NULL, PYTHON_API_VERSION);
  if (module == NULL) {
    record_failure_line(1);
    goto error;
  }
  Py_INCREF(module);
  module_state.module = module;

  module_state.module_dict = PyModule_GetDict(module);
  if (module_state.module_dict == NULL) {
    record_failure_line(1);
    goto error;
  }
  Py_INCREF(module_state.module_dict);

  module_state.builtins_module = PyImport_AddModule("__builtin__");
  if (module_state.builtins_module == NULL) {
    record_failure_line(1);
    goto error;
  }
  Py_INCREF(module_state.builtins_module);
  if (PyObject_SetAttrString(module, "__builtins__", module_state.builtins_module) < 0) {
    record_failure_line(1);
    goto error;
  }

  if (create_names_and_constants() < 0) goto error;
  if (create_prepared_objects() < 0) goto error;
  if (run_import_statements() < 0) goto error;
  if (bind_show_img() < 0) goto error;
  if (run_threshold_pipeline() < 0) goto error;
  if (bind_test_dict() < 0) goto error;
  return;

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
}
