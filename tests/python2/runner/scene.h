// The scene of a scenario: what the stand-ins give, sys.argv, sys.stdout and
// __import__, set through the interpreter's API.
#pragma once

#include <string>
#include <vector>

#include "Python.h"

namespace runner {

// Replaces an attribute of the imported stand-in (the value taken over),
// keeping the old one alive: a stand-in function owns records it never frees.
void replace(const char *module_name, const char *name, PyObject *value);
void set_cv2(const char *name, PyObject *value);

// What the stand-in's threshold gives for `level` (taken over) on its gray
// image: the pair (level, binary@level); and that image alone.
PyObject *threshold_pair(PyObject *level);
PyObject *binary_image(double level);
// cv2._threshold_results: what the first threshold calls give, in order (taken over).
void threshold_results(std::vector<PyObject *> results);
// A tuple (taken over) as a list, or as an iterator over it.
PyObject *as_list(PyObject *tuple);
PyObject *as_iterator(PyObject *tuple);
// An iterator that yields the items of a tuple (taken over) and then raises
// RuntimeError instead of stopping.
PyObject *failing_iterator(PyObject *items);
// An iterator that yields the items of a tuple (taken over) and then ends
// with a subclass of StopIteration.
PyObject *iterator_ending_with_subclass(PyObject *items);

// A stdout whose write raises IOError.
PyObject *failing_stdout();
// A stdout whose write raises IOError for the blank of the softspace and
// writes anything else to the process's stdout; its softspace set.
PyObject *stdout_failing_at_blank();
void set_argv(PyObject *argv);

// __builtin__.__import__ replaced by one that records in the call list.
void record_imports();

// An instance with a shape whose class holds show_img: a method of it.
PyObject *holder_with_method(PyObject *show_img);

// A str (or unicode) of a subclass whose hash is its own, so that a
// dictionary lookup by the plain text does not find it. Its type has no
// comparison of its own: a str equals the text by the text's comparison, a
// unicode does not.
PyObject *text_with_own_hash(const char *text, bool unicode);
// A str of a subclass with str's hash and comparison: a lookup of the plain
// text finds it, but it is not a str itself.
PyObject *text_subclass(const char *text);
// A unicode of a subclass whose hash is its own and whose comparison is
// unicode's: equal to the plain text, but not found by a lookup of it.
PyObject *unicode_with_own_hash_comparing_as_text(const char *text);
// A unicode of a subclass whose hash is its own and whose comparison with the
// str "im_inp" raises RuntimeError; with anything else it compares as text.
PyObject *unicode_failing_comparison_with_im_inp(const char *text);
// The same comparison with unicode's hash: a lookup of the plain text finds
// it by that comparison.
PyObject *unicode_hashed_as_text_failing_comparison_with_im_inp(const char *text);

// cv2.imread replaced by one that reads, then fails as a read cut short by
// Ctrl-C fails, with a traceback entry of its own whose frame's locals hold
// a witness (tests/support/interrupted_call.h).
void interrupted_imread();
// The witnesses made so far, and those still alive.
long witnesses_made();
long witnesses_alive();

// A str of a subclass with str's hash whose comparison finds it unequal to
// the str "msg"; with anything else it compares as text.
PyObject *text_refusing_msg(const char *text);

// A dimension whose product with a number is 101 from the left (dimension
// * number) and 202 from the right (number * dimension).
PyObject *sided_dimension();

// What an operation gave: "ok" when status is 0, else the exception it set
// ("TypeError: ..."), which is cleared.
std::string status_text(int status);

// A function that takes two arguments (or one) and returns None: one written
// in Python where the interpreter can compile (eval of a lambda), a builtin
// function on the host, which has no compiler.
PyObject *two_argument_function();
PyObject *one_argument_function();

}  // namespace runner
