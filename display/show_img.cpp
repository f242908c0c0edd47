// _show_img: bound at script line 7; its argument wrapper and its body,
// script lines 8 to 17.
#include "display/show_img.h"

#include "display/function_object.h"
#include "protocol/helpers.h"
#include "protocol/traceback.h"
#include "state/objects.h"
#include "state/script_lines.h"

namespace tonesplit {

static const char show_img_traceback_name[] = "tonesplit._show_img";

// The parameters in slot order, as match_keywords walks them.
static PyObject **const show_img_parameters[] = {&names.im_inp, &names.msg, NULL};

#if TONESPLIT_PY3
static PyObject *new_show_img(void) {
  return new_function_object(call_show_img, names._show_img, names._show_img, names.tonesplit,
                             module_state.module_dict, prepared.show_img_code);
}
#else
static PyMethodDef show_img_method = {"_show_img", (PyCFunction)(void (*)(void))call_show_img,
                                      METH_VARARGS | METH_KEYWORDS, NULL};

static PyObject *new_show_img(void) {
  return new_function_object(&show_img_method, names._show_img, names.tonesplit, module_state.module_dict,
                             prepared.show_img_code);
}
#endif

int bind_show_img(void) {
  PyObject *function = new_show_img();
  if (function == NULL) goto error;
  set_function_defaults(function, prepared.show_img_defaults);
  if (PyDict_SetItem(module_state.module_dict, names._show_img, function) < 0) goto error;
  Py_DECREF(function);
  return 0;
error:
  Py_XDECREF(function);
  record_failure_line(LINE_DEF_SHOW_IMG);
  return -1;
}

#if TONESPLIT_PY3
PyObject *call_show_img(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
  PyObject *values[2];
  if (bind_arguments(args, PyVectorcall_NARGS(nargsf), kwnames, show_img_parameters, 1, values, "_show_img") < 0) {
    record_failure_line(LINE_DEF_SHOW_IMG);
    add_traceback(show_img_traceback_name, module_state.failure_line, module_state.failure_file);
    return NULL;
  }
  // The default of msg is None itself; the defaults tuple only describes it.
  return show_image(values[0], values[1] != NULL ? values[1] : Py_None);
}
#else
PyObject *call_show_img(PyObject *self, PyObject *args, PyObject *kwargs) {
  // The default of msg is None itself; the defaults tuple only describes it.
  PyObject *values[2] = {NULL, Py_None};
  Py_ssize_t given = PyTuple_GET_SIZE(args);
  Py_ssize_t remaining;
  PyObject *found;

  if (kwargs == NULL) {
    if (given != 1 && given != 2) goto wrong_count;
    values[0] = PyTuple_GET_ITEM(args, 0);
    if (given == 2) values[1] = PyTuple_GET_ITEM(args, 1);
  } else {
    if (given > 2) goto wrong_count;
    if (given >= 1) values[0] = PyTuple_GET_ITEM(args, 0);
    if (given == 2) values[1] = PyTuple_GET_ITEM(args, 1);
    remaining = PyDict_Size(kwargs);
    if (given == 0) {
      // A missing im_inp is reported before any other keyword is looked at.
      values[0] = PyDict_GetItem(kwargs, names.im_inp);
      if (values[0] == NULL) goto wrong_count;
      remaining--;
    }
    if (given < 2 && remaining > 0) {
      found = PyDict_GetItem(kwargs, names.msg);
      if (found != NULL) {
        values[1] = found;
        remaining--;
      }
    }
    // Only keywords that the two lookups did not account for need the matcher.
    if (remaining > 0 && match_keywords(kwargs, show_img_parameters, values, given, "_show_img") < 0) goto error;
  }
  return show_image(values[0], values[1]);

wrong_count:
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", "_show_img",
               given < 1 ? "at least" : "at most", given < 1 ? (Py_ssize_t)1 : (Py_ssize_t)2, given < 1 ? "" : "s",
               given);
error:
  record_failure_line(LINE_DEF_SHOW_IMG);
  add_traceback(show_img_traceback_name, module_state.failure_line, module_state.failure_file);
  return NULL;
}
#endif

PyObject *show_image(PyObject *im_inp, PyObject *msg) {
  static const Py_ssize_t shape_stop = 2;
  PyObject *h = NULL, *w = NULL, *k = NULL;
  PyObject *callee = NULL, *value = NULL, *width = NULL, *height = NULL, *temp = NULL;
  int unpacked, closes;
  ScriptLine line = LINE_IF_MSG;

  if (msg != Py_None) {
    line = LINE_PRINT_MSG;
    temp = PyNumber_Add(names.image_prefix, msg);
    if (temp == NULL) goto error;
    if (print_one(temp) < 0) goto error;
    Py_CLEAR(temp);
  }

  line = LINE_SHAPE;
  value = get_attr(im_inp, names.shape);
  if (value == NULL) goto error;
  temp = get_slice(value, NULL, &shape_stop, prepared.slice_to_2);
  Py_CLEAR(value);
  if (temp == NULL) goto error;
  unpacked = unpack_pair(temp, &h, &w);
  temp = NULL;  // taken over by unpack_pair
  if (unpacked < 0) goto error;

  line = LINE_NAMED_WINDOW;
  callee = get_global_attr(names.cv2, names.namedWindow);
  if (callee == NULL) goto error;
  value = get_global_attr(names.cv2, names.WINDOW_NORMAL);
  if (value == NULL) goto error;
  {
    PyObject *const args[] = {names.Example, value};
    temp = call_split_with_args(&callee, args, 2);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(value);
  Py_CLEAR(temp);

  line = LINE_RESIZE_WINDOW;
  callee = get_global_attr(names.cv2, names.resizeWindow);
  if (callee == NULL) goto error;
  temp = PyNumber_Multiply(w, constants.float_0_8);
  if (temp == NULL) goto error;
  width = to_int(temp);
  Py_CLEAR(temp);
  if (width == NULL) goto error;
  temp = PyNumber_Multiply(h, constants.float_0_8);
  if (temp == NULL) goto error;
  height = to_int(temp);
  Py_CLEAR(temp);
  if (height == NULL) goto error;
  {
    PyObject *const args[] = {names.Example, width, height};
    temp = call_split_with_args(&callee, args, 3);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(width);
  Py_CLEAR(height);
  Py_CLEAR(temp);

  // The prepared tuple is the whole argument list: no split, no new tuple.
  line = LINE_MOVE_WINDOW;
  callee = get_global_attr(names.cv2, names.moveWindow);
  if (callee == NULL) goto error;
  temp = call_object(callee, prepared.move_window_args, NULL);
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(temp);

  line = LINE_IMSHOW;
  callee = get_global_attr(names.cv2, names.imshow);
  if (callee == NULL) goto error;
  {
    PyObject *const args[] = {names.Example, im_inp};
    temp = call_split_with_args(&callee, args, 2);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(temp);

  line = LINE_WAIT_KEY;
  callee = get_global_attr(names.cv2, names.waitKey);
  if (callee == NULL) goto error;
  k = call_split_no_arg(&callee);
  if (k == NULL) goto error;
  Py_CLEAR(callee);

  // The key code as waitKey gave it, no mask: only 27 itself closes.
  line = LINE_IF_ESCAPE;
  temp = equals_int_constant(k, constants.int_27, 27);
  if (temp == NULL) goto error;
  closes = is_true(temp);
  Py_CLEAR(temp);
  if (closes < 0) goto error;

  if (closes) {
    line = LINE_DESTROY_WINDOWS;
    callee = get_global_attr(names.cv2, names.destroyAllWindows);
    if (callee == NULL) goto error;
    temp = call_split_no_arg(&callee);
    if (temp == NULL) goto error;
    Py_CLEAR(callee);
    Py_CLEAR(temp);
  }

  Py_DECREF(h);
  Py_DECREF(w);
  Py_DECREF(k);
  Py_RETURN_NONE;

error:
  Py_XDECREF(callee);
  Py_XDECREF(value);
  Py_XDECREF(width);
  Py_XDECREF(height);
  Py_XDECREF(temp);
  record_failure_line(line);
  add_traceback(show_img_traceback_name, module_state.failure_line, module_state.failure_file);
  Py_XDECREF(h);
  Py_XDECREF(w);
  Py_XDECREF(k);
  return NULL;
}

}  // namespace tonesplit
