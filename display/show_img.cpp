// Placeholder until the display routine lands: binds _show_img with an entry
// that raises NotImplementedError.
#include "display/show_img.h"

#include "module/function_object.h"
#include "module/objects.h"
#include "module/state.h"

namespace tonesplit {

static PyObject *show_img_wrapper(PyObject *, PyObject *, PyObject *) {
  PyErr_SetString(PyExc_NotImplementedError, "_show_img");
  return NULL;
}

static PyMethodDef show_img_method = {"_show_img", (PyCFunction)(void (*)(void))show_img_wrapper,
                                      METH_VARARGS | METH_KEYWORDS, NULL};

int bind_show_img(void) {
  PyObject *function = new_function_object(&show_img_method, names._show_img, names.tonesplit,
                                           module_state.module_dict, prepared.show_img_code);
  if (function == NULL) goto error;
  set_function_defaults(function, prepared.show_img_defaults);
  if (PyDict_SetItem(module_state.module_dict, names._show_img, function) < 0) goto error;
  Py_DECREF(function);
  return 0;
error:
  Py_XDECREF(function);
  record_failure_line(7);
  return -1;
}

}  // namespace tonesplit
