// Object-protocol helpers: one operation of the interpreted language each,
// with the interpreter's results and messages, and shortcuts for exactly
// known types. Object arguments are borrowed (unpack_pair, call_with_items
// and pack_taken take theirs over); object results are new references, or
// NULL with an exception set.
//
// Where a helper's form differs between 2.7 and 3.x, the file of the same
// stem with _python2 or _python3 defines it (lookup_python2.cpp beside
// lookup.cpp); what only one generation has is declared under its #if.
#ifndef TONESPLIT_PROTOCOL_HELPERS_H
#define TONESPLIT_PROTOCOL_HELPERS_H

#include "Python.h"

#include "protocol/interrupts.h"
#include "state/python_compat.h"

namespace tonesplit {

// Names: module dictionary first, then the builtins module. Names are the
// interned strings of the name table. A failing key comparison is swallowed
// on 2.7 and comes through on 3.x, as each interpreter's global lookup does.
PyObject *get_module_global(PyObject *name);                  // lookup_python*.cpp
PyObject *get_builtin(PyObject *name);                        // NameError for a name found nowhere
PyObject *get_attr(PyObject *object, PyObject *name);         // lookup_python*.cpp
PyObject *get_global_attr(PyObject *global, PyObject *name);  // the global read afresh, then its attribute
// `global.name` as get_global_attr reads it, the result kept in the current
// state's kept reads under `slot` (below max_kept_reads; one global per
// state): on 3.x a read finds it there while neither the module's globals
// nor the global's dictionary has changed since. 2.7 reads afresh.
// lookup_python2.cpp; on 3.x inline (protocol/kept_reads_python3.h, which
// this header includes below), since a statement's every call begins with
// one.
#if !TONESPLIT_PY3
PyObject *get_kept_global_attr(PyObject *global, PyObject *name, int slot);
#endif
// Before the first kept read of the current state: from 3.12 it finds or
// adds the interpreter's dictionary watcher. Cannot fail: without a watcher
// nothing is kept. lookup_python*.cpp.
void prepare_kept_reads(void);
// NameError "name '%.200s' is not defined", carrying the name from 3.10 (as
// the interpreter's own does). lookup_python*.cpp.
void raise_name_error(PyObject *name);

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
// call_python2.cpp or call_python3.cpp; on 3.x those with an array are
// inline (below), each a vectorcall and the signal check.
PyObject *call_object(PyObject *callee, PyObject *args, PyObject *kwargs);
#if !TONESPLIT_PY3
PyObject *call_one_arg(PyObject *callee, PyObject *arg);
PyObject *call_no_arg(PyObject *callee);
#endif

// Calls *callee (owned by the call site) with a new tuple that takes over
// items[0..count): the items are cleared, and *callee released and cleared,
// before the result comes back.
PyObject *call_with_items(PyObject **callee, PyObject **items, Py_ssize_t count);

// Split a bound method first (*callee may then be replaced by its function),
// then call with no arguments, or with `count` borrowed positional arguments
// (at most max_split_call_args). The call site releases *callee as before.
// Inline (below), so that the common call, of no bound method, goes straight
// to the call helper; the rest of each is in call.cpp: a bound method to
// split, or (2.7) a callee that wants a tuple.
const Py_ssize_t max_split_call_args = 3;
inline PyObject *call_split_no_arg(PyObject **callee);
inline PyObject *call_split_with_args(PyObject **callee, PyObject *const *args, Py_ssize_t count);
PyObject *call_split_no_arg_rest(PyObject **callee);
PyObject *call_split_with_args_rest(PyObject **callee, PyObject *const *args, Py_ssize_t count);

// A new tuple that takes over the references in `items`; on failure the
// items are released. Either way every items[i] is cleared.
PyObject *pack_taken(PyObject **items, Py_ssize_t count);

// A call with the arguments in an array, no tuple: on 2.7 of exactly the
// interpreter's functions, on 3.x (vectorcall) of any callable, as
// takes_argument_array tells.
#if TONESPLIT_PY3
inline PyObject *fast_call_function(PyObject *function, PyObject *const *args, Py_ssize_t count) {
  return check_interrupts_after_call(tonesplit_vectorcall(function, args, (size_t)count, NULL));
}
inline PyObject *call_one_arg(PyObject *callee, PyObject *arg) {
  return check_interrupts_after_call(tonesplit_vectorcall(callee, &arg, 1, NULL));
}
inline PyObject *call_no_arg(PyObject *callee) {
  return check_interrupts_after_call(tonesplit_vectorcall(callee, NULL, 0, NULL));
}
inline bool takes_argument_array(PyObject *) { return true; }
#else
PyObject *fast_call_function(PyObject *function, PyObject *const *args, Py_ssize_t count);  // call_python2.cpp
bool takes_argument_array(PyObject *callee);
#endif

#if !TONESPLIT_PY3
// 2.7 (call_python2.cpp): the direct calls under fast_call_function and
// call_no_arg.
PyObject *call_builtin_direct(PyObject *function, PyObject *arg);  // arg NULL for METH_NOARGS
PyObject *eval_code_fast(PyCodeObject *code, PyObject *const *args, Py_ssize_t count, PyObject *globals);
// A type besides the builtins whose objects begin with a builtin's head
// (PyCFunctionObject: method definition, self, module), so that call_no_arg
// may call them through their method definition; NULL for none. Set by the
// layer that defines such a type, when the type is ready.
extern PyTypeObject *builtin_head_type;
#endif

// *callee is owned by the call site. When it is a bound method with an
// instance, it is replaced by a new reference to the method's function and
// *self receives a new reference to the instance; otherwise *self is NULL.
// The call site releases both after the call. Cannot fail.
void split_bound_method(PyObject **callee, PyObject **self);
// Whether split_bound_method would split `callee`: inline, so that a call of
// anything else pays one type test.
inline bool is_bound_method(PyObject *callee) { return PyMethod_Check(callee) && PyMethod_GET_SELF(callee) != NULL; }

inline PyObject *call_split_no_arg(PyObject **callee) {
  if (is_bound_method(*callee)) return call_split_no_arg_rest(callee);
  return call_no_arg(*callee);
}

inline PyObject *call_split_with_args(PyObject **callee, PyObject *const *args, Py_ssize_t count) {
  // No instance to put first: the arguments are the array as given.
  if (!is_bound_method(*callee) && takes_argument_array(*callee)) return fast_call_function(*callee, args, count);
  return call_split_with_args_rest(callee, args, count);
}

// Two values out of `object` (taken over, released on every path). 0 with
// *first and *second new references, or -1 with an exception set and
// nothing stored.
int unpack_pair(PyObject *object, PyObject **first, PyObject **second);
int finish_iteration(void);  // 0: iteration ended (StopIteration cleared); -1: error pending
// The unpacking errors in the running interpreter's wording
// (unpack_python*.cpp): too few values ("need more than 1 value to unpack"
// on 2.7, "not enough values to unpack (expected 2, got 1)" on 3.x); and
// 3.x's wording for an object that cannot be iterated at all, applied to the
// pending error of PyObject_GetIter (2.7 keeps that error).
void raise_need_more_values(Py_ssize_t got);
void explain_not_iterable(PyObject *object);

// Slice, index, comparison, truth, int().
// start and stop point at the bound, or are NULL for an absent one; the
// prepared slice (or NULL) is used for an object that only subscripts.
PyObject *get_slice(PyObject *object, const Py_ssize_t *start, const Py_ssize_t *stop, PyObject *prepared_slice);
// x[start:stop] through the type's slot: 2.7 has a sequence-slice slot, 3.x
// none (sequence_python*.cpp gives NULL there). An object that neither
// slices nor subscripts is refused by get_slice on 2.7 ("unsliceable") and
// by the interpreter's subscript on 3.x ("is not subscriptable"), which also
// finds a class's __class_getitem__.
typedef PyObject *(*sequence_slice_function)(PyObject *, Py_ssize_t, Py_ssize_t);
sequence_slice_function sequence_slice_of(PyTypeObject *type);
const bool interpreter_refuses_slices = TONESPLIT_PY3;
PyObject *get_item_int(PyObject *object, Py_ssize_t index);
PyObject *equals_int_constant(PyObject *object, PyObject *constant, long value);
// Whether `object` is an exact integer equal to `value`: 1 or 0; -2 when it
// is no exact integer (int or long on 2.7, int on 3.x), -1 with an error.
// numbers_python*.cpp.
int exact_integer_equals(PyObject *object, long value);
int is_true(PyObject *object);  // 1, 0, or -1 with an exception set
PyObject *to_int(PyObject *object);
// int(object * factor), factor a float constant.
PyObject *scaled_to_int(PyObject *object, PyObject *factor);
// 3.x has one integer type, and int() of a float is always that type; 2.7's
// int() of a float gives an int or a long by size.
const bool ints_are_one_type = TONESPLIT_PY3;

#if TONESPLIT_PY3
// 3.x (bind_arguments_python3.cpp): binds the arguments of a vectorcall
// (`given` positional ones, then one per name of `kwnames`) to the
// parameters named in `parameter_names` (pointers to the interned names,
// closed by NULL; the first `required` have no default), as 3.x binds a
// Python function's. The slots receive borrowed values, NULL for a parameter
// left to its default. 0, or -1 with the interpreter's TypeError (or the
// error of a failed comparison) set.
int bind_arguments(PyObject *const *args, Py_ssize_t given, PyObject *kwnames, PyObject **const *parameter_names,
                   Py_ssize_t required, PyObject **slots, const char *function_name);
#else
// 2.7 (bind_arguments_python2.cpp): binds the entries of `kwargs` to the
// slots of the parameters named in `parameter_names` (pointers to the
// interned names, closed by NULL), the first `given` of which are already
// filled from the argument tuple (no more names than an unsigned long has
// bits). 0, or -1 with a TypeError (or the error of a failed comparison) set.
int match_keywords(PyObject *kwargs, PyObject **const *parameter_names, PyObject **slots, Py_ssize_t given,
                   const char *function_name);
#endif

// The print statement for one value: str(value) and a newline on
// sys.stdout, after a blank when its softspace flag is set. 0, or -1.
int print_one(PyObject *value);
// Before print writes a value to `file` (print_one_python*.cpp): 0 to write
// it; 1 to write nothing (3.x, sys.stdout None); -1 with an error (2.7, the
// blank of a set softspace failed to write).
int prepare_print(PyObject *file);

}  // namespace tonesplit

#if TONESPLIT_PY3
#include "protocol/kept_reads_python3.h"
#endif

#endif  // TONESPLIT_PROTOCOL_HELPERS_H
