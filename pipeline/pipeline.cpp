// The threshold pipeline: the seven statements of script lines 20 to 28,
// run by the start-up sequence while the module is imported.
#include "pipeline/pipeline.h"

#include "Python.h"

#include "protocol/helpers.h"
#include "protocol/interrupts.h"
#include "state/module_state.h"
#include "state/objects.h"
#include "state/script_lines.h"

namespace tonesplit {

// Stores a global and releases (and clears) the statement's reference to
// the value, whether or not the store succeeded. A signal that came during
// the statement is raised first, before the store, as 2.7 raises it before
// its store instruction.
static int store_global(PyObject *name, PyObject **value) {
  int stored = check_interrupts() < 0 ? -1 : PyDict_SetItem(module_state().module_dict, name, *value);
  Py_CLEAR(*value);
  return stored;
}

// A two-target assignment: unpacks *result (taken over, and cleared) and
// stores the first value before the second.
static int store_pair(PyObject **result, PyObject *first_name, PyObject *second_name) {
  PyObject *first = NULL, *second = NULL;
  int unpacked = unpack_pair(*result, &first, &second);
  *result = NULL;
  if (unpacked < 0) return -1;
  if (store_global(first_name, &first) < 0) {
    // store_global has already released first, so second is the one reference still owned here.
    Py_DECREF(second);
    return -1;
  }
  return store_global(second_name, &second);
}

int run_threshold_pipeline(void) {
  PyObject *callee = NULL, *arg = NULL, *args = NULL, *result = NULL;
  PyObject *items[4] = {NULL, NULL, NULL, NULL};
  PyObject *left = NULL, *right = NULL;  // operands of the addition
  PyObject *hstack = NULL;
  ScriptLine line;

  // jpg_file = sys.argv[1]
  line = LINE_READ_PATH;
  arg = get_global_attr(names().sys, names().argv);
  if (arg == NULL) goto error;
  result = get_item_int(arg, 1);
  Py_CLEAR(arg);
  if (result == NULL) goto error;
  if (store_global(names().jpg_file, &result) < 0) goto error;

  // im_inp = cv2.imread(jpg_file)
  line = LINE_IMREAD;
  callee = get_global_attr(names().cv2, names().imread);
  if (callee == NULL) goto error;
  arg = get_module_global(names().jpg_file);
  if (arg == NULL) goto error;
  result = call_one_arg(callee, arg);
  Py_CLEAR(callee);
  Py_CLEAR(arg);
  if (result == NULL) goto error;
  if (store_global(names().im_inp, &result) < 0) goto error;

  // im_gray = cv2.cvtColor(im_inp, cv2.COLOR_BGR2GRAY)
  line = LINE_GRAY;
  callee = get_global_attr(names().cv2, names().cvtColor);
  if (callee == NULL) goto error;
  items[0] = get_module_global(names().im_inp);
  if (items[0] == NULL) goto error;
  items[1] = get_global_attr(names().cv2, names().COLOR_BGR2GRAY);
  if (items[1] == NULL) goto error;
  result = call_with_items(&callee, items, 2);
  if (result == NULL) goto error;
  if (store_global(names().im_gray, &result) < 0) goto error;

  // thresh_val, im_thresh_1 = cv2.threshold(im_gray, 0, 255,
  //                                         cv2.THRESH_BINARY + cv2.THRESH_OTSU)
  line = LINE_THRESHOLD_OTSU;
  callee = get_global_attr(names().cv2, names().threshold);
  if (callee == NULL) goto error;
  items[0] = get_module_global(names().im_gray);
  if (items[0] == NULL) goto error;
  left = get_global_attr(names().cv2, names().THRESH_BINARY);
  if (left == NULL) goto error;
  right = get_global_attr(names().cv2, names().THRESH_OTSU);
  if (right == NULL) goto error;
  items[3] = PyNumber_Add(left, right);
  Py_CLEAR(left);
  Py_CLEAR(right);
  if (items[3] == NULL) goto error;
  Py_INCREF(constants().int_0);
  items[1] = constants().int_0;
  Py_INCREF(constants().int_255);
  items[2] = constants().int_255;
  result = call_with_items(&callee, items, 4);
  if (result == NULL) goto error;
  if (store_pair(&result, names().thresh_val, names().im_thresh_1) < 0) goto error;

  // thresh_val = thresh_val * 1.5
  line = LINE_SCALE_LEVEL;
  arg = get_module_global(names().thresh_val);
  if (arg == NULL) goto error;
  result = PyNumber_Multiply(arg, constants().float_1_5);
  Py_CLEAR(arg);
  if (result == NULL) goto error;
  if (store_global(names().thresh_val, &result) < 0) goto error;

  // _, im_thresh_2 = cv2.threshold(im_gray, thresh_val, 255, cv2.THRESH_BINARY)
  line = LINE_THRESHOLD_SCALED;
  callee = get_global_attr(names().cv2, names().threshold);
  if (callee == NULL) goto error;
  items[0] = get_module_global(names().im_gray);
  if (items[0] == NULL) goto error;
  items[1] = get_module_global(names().thresh_val);
  if (items[1] == NULL) goto error;
  Py_INCREF(constants().int_255);
  items[2] = constants().int_255;
  items[3] = get_global_attr(names().cv2, names().THRESH_BINARY);
  if (items[3] == NULL) goto error;
  result = call_with_items(&callee, items, 4);
  if (result == NULL) goto error;
  if (store_pair(&result, names().underscore, names().im_thresh_2) < 0) goto error;

  // _show_img(np.hstack((im_gray, im_thresh_1, im_thresh_2)))
  line = LINE_SHOW_COMPOSITE;
  callee = get_module_global(names()._show_img);
  if (callee == NULL) goto error;
  hstack = get_global_attr(names().np, names().hstack);
  if (hstack == NULL) goto error;
  items[0] = get_module_global(names().im_gray);
  if (items[0] == NULL) goto error;
  items[1] = get_module_global(names().im_thresh_1);
  if (items[1] == NULL) goto error;
  items[2] = get_module_global(names().im_thresh_2);
  if (items[2] == NULL) goto error;
  args = pack_taken(items, 3);
  if (args == NULL) goto error;
  arg = call_one_arg(hstack, args);  // the composite
  Py_CLEAR(hstack);
  Py_CLEAR(args);
  if (arg == NULL) goto error;
  result = call_one_arg(callee, arg);
  Py_CLEAR(callee);
  Py_CLEAR(arg);
  if (result == NULL) goto error;
  Py_CLEAR(result);
  return 0;

error:
  Py_XDECREF(callee);
  Py_XDECREF(arg);
  Py_XDECREF(args);
  Py_XDECREF(result);
  for (PyObject *item : items) Py_XDECREF(item);
  Py_XDECREF(left);
  Py_XDECREF(right);
  Py_XDECREF(hstack);
  record_failure_line(line);
  return -1;
}

}  // namespace tonesplit
