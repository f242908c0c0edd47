// Object-protocol helpers: one operation of the interpreted language each,
// with the interpreter's results and messages, and shortcuts for exactly
// known types. Object arguments are borrowed (unpack_pair, call_with_items
// and pack_taken take theirs over); object results are new references, or
// NULL with an exception set.
#ifndef TONESPLIT_PROTOCOL_HELPERS_H
#define TONESPLIT_PROTOCOL_HELPERS_H

#include "Python.h"

#include "state/python_compat.h"

namespace tonesplit {

// Names: module dictionary first, then the builtins module. Names are the
// interned strings of the name table.
PyObject *get_module_global(PyObject *name);
PyObject *get_builtin(PyObject *name);  // NameError for a name found nowhere
PyObject *get_attr(PyObject *object, PyObject *name);
// `global.name`: the global read afresh, then its attribute.
PyObject *get_global_attr(PyObject *global, PyObject *name);

// The recursion guard of the direct calls.
extern const char recursion_text[];  // " while calling a Python object"
inline int enter_recursive_call(void) { return Py_EnterRecursiveCall(recursion_text); }
inline void leave_recursive_call(void) { Py_LeaveRecursiveCall(); }

// Calls. Which helper a statement uses depends on the shape of its call:
//
//   shape                          callee as looked up    bound method split first
//   f()                            call_no_arg            call_split_no_arg
//   f(x)                           call_one_arg           -
//   f(x, y, ...), values borrowed  -                      call_split_with_args
//   f(x, y, ...), values owned     call_with_items        -
//   f(*prepared_tuple)             call_object            -
//
// The pipeline calls its callees as looked up; _show_img splits a bound
// method before each of its calls (split_bound_method), as the interpreter's
// call instruction does. A "-" is a shape no statement has: add the helper
// beside its neighbours when a statement needs it. The rest of this block is
// what those helpers are made of.
PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs);
PyObject *call_one_arg(PyObject *callee, PyObject *arg);
PyObject *call_no_arg(PyObject *callee);

// Calls *callee (owned by the call site) with a new tuple that takes over
// items[0..count): the items are cleared, and *callee released and cleared,
// before the result comes back.
PyObject *call_with_items(PyObject **callee, PyObject **items, Py_ssize_t count);

// Split a bound method first (*callee may then be replaced by its function),
// then call with no arguments, or with `count` borrowed positional arguments
// (at most max_split_call_args). The call site releases *callee as before.
const Py_ssize_t max_split_call_args = 3;
PyObject *call_split_no_arg(PyObject **callee);
PyObject *call_split_with_args(PyObject **callee, PyObject *const *args, Py_ssize_t count);

// A new tuple that takes over the references in `items`; on failure the
// items are released. Either way every items[i] is cleared.
PyObject *pack_taken(PyObject **items, Py_ssize_t count);

PyObject *call_builtin_direct(PyObject *function, PyObject *arg);  // arg NULL for METH_NOARGS
PyObject *eval_code_fast(PyCodeObject *code, PyObject **args, Py_ssize_t count, PyObject *globals);
PyObject *fast_call_function(PyObject *function, PyObject **args, Py_ssize_t count);  // exactly PyFunction_Type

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
// int(object * factor), factor a float constant.
PyObject *scaled_to_int(PyObject *object, PyObject *factor);

// Binds the entries of `kwargs` to the slots of the parameters named in
// `parameter_names` (pointers to the interned names, closed by NULL), the
// first `given` of which are already filled from the argument tuple.
// 0, or -1 with a TypeError (or the error of a failed comparison) set.
int match_keywords(PyObject *kwargs, PyObject **const *parameter_names, PyObject **slots, Py_ssize_t given,
                   const char *function_name);

// On 3.x (protocol/bind_arguments_python3.cpp): binds the arguments of a
// vectorcall (`given` positional ones, then one per name of `kwnames`) to
// the parameters named in `parameter_names` (pointers to the interned names,
// closed by NULL; the first `required` have no default), as 3.x binds a
// Python function's. The slots receive borrowed values, NULL for a parameter
// left to its default. 0, or -1 with the interpreter's TypeError (or the
// error of a failed comparison) set.
int bind_arguments(PyObject *const *args, Py_ssize_t given, PyObject *kwnames, PyObject **const *parameter_names,
                   Py_ssize_t required, PyObject **slots, const char *function_name);

// The print statement for one value: str(value) and a newline on
// sys.stdout, after a blank when its softspace flag is set. 0, or -1.
int print_one(PyObject *value);

}  // namespace tonesplit

#endif  // TONESPLIT_PROTOCOL_HELPERS_H
