// The code object of a function on 2.7: no stack, constants, names, free or
// cell variables, code string or line table.
#include "display/prepared_objects.h"

#include "state/module_state.h"

namespace tonesplit {

PyCodeObject *create_code_object(int argcount, int nlocals, int flags, PyObject *varnames, PyObject *filename,
                                 PyObject *name, int firstlineno) {
  return PyCode_New(argcount, nlocals, 0, flags, empty().bytes, empty().tuple, empty().tuple, varnames, empty().tuple,
                    empty().tuple, filename, name, firstlineno, empty().bytes);
}

}  // namespace tonesplit
