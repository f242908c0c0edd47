// The argument wrapper of _show_img on 3.x, its vectorcall entry: makes the
// state of the function's module current, binds the arguments as the
// interpreter binds a Python function's, then runs the body.
#include "display/function_object.h"
#include "display/prepared_objects.h"
#include "display/show_img.h"
#include "protocol/helpers.h"
#include "state/module_state.h"

namespace tonesplit {

static PyObject *call_show_img(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
  EnteredModuleState entered(((FunctionObject *)self)->func_state);
  PyObject *values[2];
  Py_ssize_t given = PyVectorcall_NARGS(nargsf);
  if (kwnames == NULL && (given == 1 || given == 2)) {
    // Positional arguments that fit, the usual call: they bind in order.
    values[0] = args[0];
    values[1] = given == 2 ? args[1] : NULL;
  } else if (bind_arguments(args, given, kwnames, show_img_parameters().names, 1, values, "_show_img") < 0) {
    return fail_show_img_arguments();
  }
  // The default of msg is None itself; the defaults tuple only describes it.
  return show_image(values[0], values[1] != NULL ? values[1] : Py_None);
}

PyObject *create_show_img(void) {
  return create_function_object(call_show_img, names()._show_img, names()._show_img, module_state().module_dict,
                                prepared().show_img_code);
}

}  // namespace tonesplit
