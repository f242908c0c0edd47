// The code object of a traceback entry on 2.7, made of the shared empty
// objects: a frame starts at its first line.
#include "protocol/traceback.h"

#include "state/module_state.h"

namespace tonesplit {

PyCodeObject *make_traceback_code(const char *traceback_name, int32_t line, const char *file_name) {
  PyObject *file = NULL;
  PyObject *name = NULL;
  PyCodeObject *code = NULL;
  file = PyString_FromString(file_name);
  if (file == NULL) goto done;
  name = PyString_FromString(traceback_name);
  if (name == NULL) goto done;
  code = PyCode_New(/* argcount */ 0, /* nlocals */ 0, /* stacksize */ 0, /* flags */ 0,
                    /* code */ empty().bytes, /* consts */ empty().tuple, /* names */ empty().tuple,
                    /* varnames */ empty().tuple, /* freevars */ empty().tuple, /* cellvars */ empty().tuple,
                    /* filename */ file, /* name */ name, /* firstlineno */ line, /* lnotab */ empty().bytes);
done:
  Py_XDECREF(file);
  Py_XDECREF(name);
  return code;
}

}  // namespace tonesplit
