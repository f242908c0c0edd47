// _show_img: bound at script line 7, and its body, script lines 8 to 17.
// Its argument wrapper, which differs between 2.7 and 3.x, is
// display/show_img_arguments_python2.cpp or _python3.cpp.
#include "display/show_img.h"

#include "display/function_object.h"
#include "display/prepared_objects.h"
#include "protocol/helpers.h"
#include "protocol/interrupts.h"
#include "protocol/traceback.h"
#include "state/module_state.h"
#include "state/script_lines.h"

namespace tonesplit {

// Creates the _show_img function object, binds it in the module dictionary and runs its body. An
// argument wrapper calls show_image with both parameters bound, or fail_show_img_arguments when
// binding fails. Failures record a script line first and then, for calls, add a traceback entry
// from what module_state holds.
static const char show_img_traceback_name[] = "tonesplit._show_img";

// The reads of cv2's attributes, which every call repeats: kept between
// calls (protocol/helpers.h), each in its slot.
enum KeptRead {
  KEPT_NAMED_WINDOW,
  KEPT_WINDOW_NORMAL,
  KEPT_RESIZE_WINDOW,
  KEPT_MOVE_WINDOW,
  KEPT_IMSHOW,
  KEPT_WAIT_KEY,
  KEPT_DESTROY_ALL_WINDOWS,
  KEPT_READS
};
static_assert(KEPT_READS <= max_kept_reads, "a kept read without a slot");

int bind_show_img(void) {
  PyObject *function = create_show_img();
  if (function == NULL) goto error;
  set_function_defaults(function, prepared().show_img_defaults);
  if (PyDict_SetItem(module_state().module_dict, names()._show_img, function) < 0) goto error;
  Py_DECREF(function);
  return 0;
error:
  Py_XDECREF(function);
  record_failure_line(LINE_DEF_SHOW_IMG);
  return -1;
}

PyObject *fail_show_img_arguments(void) {
  record_failure_line(LINE_DEF_SHOW_IMG);
  add_traceback(show_img_traceback_name, module_state().failure_line, module_state().failure_file);
  return NULL;
}

PyObject *show_image(PyObject *im_inp, PyObject *msg) {
  static const Py_ssize_t shape_stop = 2;
  PyObject *h = NULL, *w = NULL, *k = NULL;
  PyObject *callee = NULL, *value = NULL, *width = NULL, *height = NULL, *temp = NULL;
  int unpacked, closes;
  ScriptLine line = LINE_IF_MSG;

  if (msg != Py_None) {
    line = LINE_PRINT_MSG;
    temp = PyNumber_Add(names().image_prefix, msg);
    if (temp == NULL) goto error;
    if (print_one(temp) < 0 || check_interrupts() < 0) goto error;  // a write can block
    Py_CLEAR(temp);
  }

  line = LINE_SHAPE;
  value = get_attr(im_inp, names().shape);
  if (value == NULL) goto error;
  if (PyTuple_CheckExact(value) && PyTuple_GET_SIZE(value) >= 2) {
    // The slice would be a new tuple of the first two items, unpacked and
    // dropped at once: the items are the same without it.
    h = PyTuple_GET_ITEM(value, 0);
    w = PyTuple_GET_ITEM(value, 1);
    Py_INCREF(h);
    Py_INCREF(w);
    Py_CLEAR(value);
  } else {
    temp = get_slice(value, NULL, &shape_stop, prepared().slice_to_2);
    Py_CLEAR(value);
    if (temp == NULL) goto error;
    unpacked = unpack_pair(temp, &h, &w);
    temp = NULL;  // taken over by unpack_pair
    if (unpacked < 0) goto error;
  }

  line = LINE_NAMED_WINDOW;
  callee = get_kept_global_attr(names().cv2, names().namedWindow, KEPT_NAMED_WINDOW);
  if (callee == NULL) goto error;
  value = get_kept_global_attr(names().cv2, names().WINDOW_NORMAL, KEPT_WINDOW_NORMAL);
  if (value == NULL) goto error;
  {
    PyObject *const args[] = {names().Example, value};
    temp = call_split_with_args(&callee, args, 2);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(value);
  Py_CLEAR(temp);

  line = LINE_RESIZE_WINDOW;
  callee = get_kept_global_attr(names().cv2, names().resizeWindow, KEPT_RESIZE_WINDOW);
  if (callee == NULL) goto error;
  width = scaled_to_int(w, constants().float_0_8);
  if (width == NULL) goto error;
  height = scaled_to_int(h, constants().float_0_8);
  if (height == NULL) goto error;
  {
    PyObject *const args[] = {names().Example, width, height};
    temp = call_split_with_args(&callee, args, 3);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(width);
  Py_CLEAR(height);
  Py_CLEAR(temp);

  // The prepared tuple is the whole argument list: no split, no new tuple.
  line = LINE_MOVE_WINDOW;
  callee = get_kept_global_attr(names().cv2, names().moveWindow, KEPT_MOVE_WINDOW);
  if (callee == NULL) goto error;
  temp = call_object(callee, prepared().move_window_args, NULL);
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(temp);

  line = LINE_IMSHOW;
  callee = get_kept_global_attr(names().cv2, names().imshow, KEPT_IMSHOW);
  if (callee == NULL) goto error;
  {
    PyObject *const args[] = {names().Example, im_inp};
    temp = call_split_with_args(&callee, args, 2);
  }
  if (temp == NULL) goto error;
  Py_CLEAR(callee);
  Py_CLEAR(temp);

  line = LINE_WAIT_KEY;
  callee = get_kept_global_attr(names().cv2, names().waitKey, KEPT_WAIT_KEY);
  if (callee == NULL) goto error;
  k = call_split_no_arg(&callee);
  if (k == NULL) goto error;
  Py_CLEAR(callee);

  // The key code as waitKey gave it, no mask: only 27 itself closes.
  line = LINE_IF_ESCAPE;
  temp = equals_int_constant(k, constants().int_27, 27);
  if (temp == NULL) goto error;
  closes = is_true(temp);
  Py_CLEAR(temp);
  if (closes < 0) goto error;

  if (closes) {
    line = LINE_DESTROY_WINDOWS;
    callee = get_kept_global_attr(names().cv2, names().destroyAllWindows, KEPT_DESTROY_ALL_WINDOWS);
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
  add_traceback(show_img_traceback_name, module_state().failure_line, module_state().failure_file);
  Py_XDECREF(h);
  Py_XDECREF(w);
  Py_XDECREF(k);
  return NULL;
}

}  // namespace tonesplit
