// The builtins lookup that ends a global's search; the searches themselves
// are each generation's own (protocol/lookup_python2.cpp, _python3.cpp).
#include "protocol/helpers.h"

#include "state/module_state.h"

namespace tonesplit {

PyObject *get_builtin(PyObject *name) {
  PyObject *value = get_attr(module_state().builtins_module, name);
  if (value == NULL)
    // Whatever the builtins lookup raised, the script sees an unknown name.
    raise_name_error(name);
  return value;
}

}  // namespace tonesplit
