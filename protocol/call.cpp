// The helpers of each shape of call (the table in protocol/helpers.h), over
// each generation's own calls (protocol/call_python2.cpp, _python3.cpp).
#include "protocol/helpers.h"

namespace tonesplit {

// Reduces several shapes of call to call_object, fast_call_function and the one- and no-argument
// calls. A bound method is first split, so that its instance becomes the leading argument.
// Ownership differs by helper: items handed to pack_taken are used up, while the arguments of a
// split call stay the caller's.
const char recursion_text[] = " while calling a Python object";

void split_bound_method(PyObject **callee, PyObject **self) {
  PyObject *method = *callee;
  *self = NULL;
  if (!is_bound_method(method)) return;
  PyObject *function = PyMethod_GET_FUNCTION(method);
  PyObject *instance = PyMethod_GET_SELF(method);
  Py_INCREF(function);
  Py_INCREF(instance);
  Py_DECREF(method);
  *callee = function;
  *self = instance;
}

PyObject *pack_taken(PyObject **items, Py_ssize_t count) {
  PyObject *tuple = PyTuple_New(count);
  for (Py_ssize_t i = 0; i < count; i++) {
    // After a failed allocation the items are still released, so the caller no longer owns them
    // either way.
    if (tuple != NULL)
      PyTuple_SET_ITEM(tuple, i, items[i]);
    else
      Py_DECREF(items[i]);
    items[i] = NULL;
  }
  return tuple;
}

PyObject *call_with_items(PyObject **callee, PyObject **items, Py_ssize_t count) {
  PyObject *args = pack_taken(items, count);
  PyObject *result = args != NULL ? call_object(*callee, args, NULL) : NULL;
  Py_CLEAR(*callee);
  Py_XDECREF(args);
  return result;
}

PyObject *call_split_with_args_rest(PyObject **callee, PyObject *const *args, Py_ssize_t count) {
  PyObject *self;
  PyObject *all[1 + max_split_call_args];
  PyObject *tuple;
  PyObject *result = NULL;
  Py_ssize_t n = 0, i;

  split_bound_method(callee, &self);
  if (self != NULL) all[n++] = self;
  for (i = 0; i < count; i++) all[n++] = args[i];
  if (takes_argument_array(*callee)) {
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

PyObject *call_split_no_arg_rest(PyObject **callee) {
  PyObject *self;
  split_bound_method(callee, &self);
  PyObject *result = self != NULL ? call_one_arg(*callee, self) : call_no_arg(*callee);
  Py_XDECREF(self);
  return result;
}

}  // namespace tonesplit
