// _show_img: bound at script line 7; its argument wrapper and its body,
// script lines 8 to 17.
#include "display/show_img.h"

#include "module/function_object.h"
#include "module/objects.h"
#include "module/state.h"
#include "runtime/helpers.h"
#include "runtime/traceback.h"

namespace tonesplit {

static const char show_img_traceback_name[] = "tonesplit._show_img";

// The parameters in slot order, as match_keywords walks them.
static PyObject **const show_img_parameters[] = {&names.im_inp, &names.msg, NULL};

static PyMethodDef show_img_method = {"_show_img", (PyCFunction)(void (*)(void))call_show_img,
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
  record_failure_line(7);
  add_traceback(show_img_traceback_name, module_state.failure_line, module_state.failure_file);
  return NULL;
}

// The global cv2, read afresh, and one of its attributes.
static PyObject *get_cv2_attr(PyObject *name) {
  PyObject *cv2 = get_module_global(names.cv2);
  if (cv2 == NULL) return NULL;
  PyObject *attr = get_attr(cv2, name);
  Py_DECREF(cv2);
  return attr;
}

static const Py_ssize_t max_call_args = 3;

// A call with positional arguments (borrowed, at most max_call_args). A
// bound method is split first; *callee may then be replaced by its function,
// and the caller releases *callee as before.
static PyObject *call_with_args(PyObject **callee, PyObject *const *args, Py_ssize_t count) {
  PyObject *self;
  PyObject *all[1 + max_call_args];
  PyObject *tuple;
  PyObject *result = NULL;
  Py_ssize_t n = 0, i;

  split_bound_method(callee, &self);
  if (self != NULL) all[n++] = self;
  for (i = 0; i < count; i++) all[n++] = args[i];
  if (PyFunction_Check(*callee)) {
    result = fast_call_function(*callee, all, n);
  } else {
    tuple = PyTuple_New(n);
    if (tuple != NULL) {
      for (i = 0; i < n; i++) {
        Py_INCREF(all[i]);
        PyTuple_SET_ITEM(tuple, i, all[i]);
      }
      result = call_object(*callee, tuple, NULL);
      Py_DECREF(tuple);
    }
  }
  Py_XDECREF(self);
  return result;
}

// A call without arguments, splitting a bound method as call_with_args does.
static PyObject *call_without_args(PyObject **callee) {
  PyObject *self;
  split_bound_method(callee, &self);
  PyObject *result = self != NULL ? call_one_arg(*callee, self) : call_no_arg(*callee);
  Py_XDECREF(self);
  return result;
}

PyObject *show_image(PyObject *im_inp, PyObject *msg) {
  static const Py_ssize_t shape_stop = 2;
  PyObject *h = NULL, *w = NULL, *k = NULL;
  PyObject *callee = NULL, *value = NULL, *width = NULL, *height = NULL, *temp = NULL;
  int unpacked, closes;
  int line = 8;

  if (msg != Py_None) {
    line = 9;
    temp = PyNumber_Add(names.image_prefix, msg);
    if (temp == NULL) goto error;
    if (print_one(temp) < 0) goto error;
    Py_CLEAR(temp);
  }

  line = 10;
  value = get_attr(im_inp, names.shape);
  if (value == NULL) goto error;
  temp = get_slice(value, NULL, &shape_stop, prepared.slice_to_2);
  Py_CLEAR(value);
  if (temp == NULL) goto error;
  unpacked = unpack_pair(temp, &h, &w);
  temp = NULL;  // taken over by unpack_pair
  if (unpacked < 0) goto error;

  line = 11;
  callee = get_cv2_attr(names.namedWindow);
  if (callee == NULL) goto error;
  value = get_cv2_attr(names.WINDOW_NORMAL);
  if (value == NULL) goto error;
  {
    PyObject *const args[] = {names.Example, value};
    temp = call_with_args(&callee, args, 2);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(value);
  Py_CLEAR(temp);

  line = 12;
  callee = get_cv2_attr(names.resizeWindow);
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
    temp = call_with_args(&callee, args, 3);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(width);
  Py_CLEAR(height);
  Py_CLEAR(temp);

  // The prepared tuple is the whole argument list: no split, no new tuple.
  line = 13;
  callee = get_cv2_attr(names.moveWindow);
  if (callee == NULL) goto error;
  temp = call_object(callee, prepared.move_window_args, NULL);
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(temp);

  line = 14;
  callee = get_cv2_attr(names.imshow);
  if (callee == NULL) goto error;
  {
    PyObject *const args[] = {names.Example, im_inp};
    temp = call_with_args(&callee, args, 2);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(temp);

  line = 15;
  callee = get_cv2_attr(names.waitKey);
  if (callee == NULL) goto error;
  k = call_without_args(&callee);
  if (k == NULL) goto error;
  Py_CLEAR(callee);

  // The key code as waitKey gave it, no mask: only 27 itself closes.
  line = 16;
  temp = equals_int_constant(k, constants.int_27, 27);
  if (temp == NULL) goto error;
  closes = is_true(temp);
  Py_CLEAR(temp);
  if (closes < 0) goto error;

  if (closes) {
    line = 17;
    callee = get_cv2_attr(names.destroyAllWindows);
    if (callee == NULL) goto error;
    temp = call_without_args(&callee);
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
