// The argument wrapper of _show_img on 2.7, its call entry (METH_VARARGS |
// METH_KEYWORDS): binds the argument tuple and the keyword dictionary (or
// none) to im_inp and msg, then runs the body.
#include "display/function_object.h"
#include "display/prepared_objects.h"
#include "display/show_img.h"
#include "protocol/helpers.h"
#include "state/module_state.h"

namespace tonesplit {

// A lookup of msg runs the comparison of the key it finds, which 2.7 compares
// with im_inp first: a shortcut only while every key is a str or a unicode
// itself, whose comparisons with the names run no code and cannot fail.
static bool keys_are_plain_text(PyObject *kwargs) {
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(kwargs, &position, &key, &value))
    if (!PyString_CheckExact(key) && !PyUnicode_CheckExact(key)) return false;
  return true;
}

static PyObject *call_show_img(PyObject *self, PyObject *args, PyObject *kwargs) {
  // The default of msg is None itself; the defaults tuple only describes it.
  PyObject *values[2] = {NULL, Py_None};
  Py_ssize_t given = PyTuple_GET_SIZE(args);
  Py_ssize_t remaining;

  if (kwargs == NULL) {
    if (given != 1 && given != 2) goto wrong_count;
    values[0] = PyTuple_GET_ITEM(args, 0);
    if (given == 2) values[1] = PyTuple_GET_ITEM(args, 1);
  } else {
    if (given > 2) goto wrong_count;
    if (given > 0) values[0] = PyTuple_GET_ITEM(args, 0);
    if (given == 2) values[1] = PyTuple_GET_ITEM(args, 1);
    remaining = PyDict_Size(kwargs);
    if (given == 0) {
      // A missing im_inp is reported before any other keyword is looked at.
      values[0] = PyDict_GetItem(kwargs, names().im_inp);
      if (values[0] == NULL) goto wrong_count;
      remaining--;
    }
    if (given < 2 && remaining > 0 && keys_are_plain_text(kwargs)) {
      PyObject *found = PyDict_GetItem(kwargs, names().msg);
      if (found != NULL) {
        values[1] = found;
        remaining--;
      }
    }
    // Only keywords that the two lookups did not account for need the matcher.
    if (remaining > 0 && match_keywords(kwargs, show_img_parameters().names, values, given, "_show_img") < 0)
      goto error;
  }
  return show_image(values[0], values[1]);

wrong_count:
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", "_show_img",
               given < 1 ? "at least" : "at most", given < 1 ? (Py_ssize_t)1 : (Py_ssize_t)2, given < 1 ? "" : "s",
               given);
error:
  return fail_show_img_arguments();
}

static PyMethodDef show_img_method = {"_show_img", (PyCFunction)(void (*)(void))call_show_img,
                                      METH_VARARGS | METH_KEYWORDS, NULL};

PyObject *create_show_img(void) {
  return create_function_object(&show_img_method, names()._show_img, names().tonesplit, module_state().module_dict,
                                prepared().show_img_code);
}

}  // namespace tonesplit
