// Object-protocol helpers: one operation of the interpreted language each,
// with the interpreter's results and messages, and shortcuts for exactly
// known types. Object arguments are borrowed (unpack_pair takes its over);
// object results are new references, or NULL with an exception set.
#ifndef TONESPLIT_RUNTIME_HELPERS_H
#define TONESPLIT_RUNTIME_HELPERS_H

#include "Python.h"

namespace tonesplit {

// Names: module dictionary first, then the builtins module. Names are the
// interned strings of the name table.
PyObject *get_module_global(PyObject *name);
PyObject *get_builtin(PyObject *name);  // NameError for a name found nowhere
PyObject *get_attr(PyObject *object, PyObject *name);

// The recursion guard of the direct calls.
extern const char recursion_text[];  // " while calling a Python object"
inline int enter_recursive_call(void) { return Py_EnterRecursiveCall(recursion_text); }
inline void leave_recursive_call(void) { Py_LeaveRecursiveCall(); }

// Calls.
PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs);
PyObject *call_builtin_direct(PyObject *function, PyObject *arg);  // arg NULL for METH_NOARGS
PyObject *eval_code_fast(PyCodeObject *code, PyObject **args, Py_ssize_t count, PyObject *globals);
PyObject *fast_call_function(PyObject *function, PyObject **args, Py_ssize_t count);  // exactly PyFunction_Type
PyObject *call_one_arg(PyObject *callee, PyObject *arg);
PyObject *call_no_arg(PyObject *callee);

// *callee is owned by the call site. When it is a bound method with an
// instance, it is replaced by a new reference to the method's function and
// *self receives a new reference to the instance; otherwise *self is NULL.
// The call site releases both after the call. Cannot fail.
void split_bound_method(PyObject **callee, PyObject **self);

// Two values out of `object` (taken over, released on every path). 0 with
// *first and *second new references, or -1 with an exception set and
// nothing stored.
int unpack_pair(PyObject *object, PyObject **first, PyObject **second);
int finish_iteration(void);  // 0: iteration ended (StopIteration cleared); -1: error pending
int exception_matches(PyObject *type, PyObject *cls);

// Slice, index, comparison, truth, int().
// start and stop point at the bound, or are NULL for an absent one; the
// prepared slice (or NULL) is used for an object that only subscripts.
PyObject *get_slice(PyObject *object, const Py_ssize_t *start, const Py_ssize_t *stop, PyObject *prepared_slice);
PyObject *get_item_int(PyObject *object, Py_ssize_t index);
PyObject *equals_int_constant(PyObject *object, PyObject *constant, long value);
int is_true(PyObject *object);  // 1, 0, or -1 with an exception set
PyObject *to_int(PyObject *object);

}  // namespace tonesplit

#endif  // TONESPLIT_RUNTIME_HELPERS_H
