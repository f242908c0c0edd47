// The helpers unpack_pair, get_slice, get_item_int and equals_int_constant
// on objects built from the fuzzer's bytes: every outcome is a result or an
// exception of the helper's own set (or one the object's own code raised),
// nothing is left behind, and where the outcome is fixed by the object's type
// (exact tuples and lists, the harness's iterator, numbers) it is that one.
#include <string.h>

#include "fuzz_support.h"
#include "display/prepared_objects.h"
#include "state/module_state.h"
#include "protocol/helpers.h"

namespace {

using namespace tonesplit;
using fuzz::Bytes;
using fuzz::fail;

// Starts from the built-in errors a helper may raise itself and adds what the object's code can
// throw. With in_iteration false, as for a plain subscript, StopIteration stays allowed, because a
// __getitem__ may raise it straight to the caller.
std::vector<PyObject *> allowed_with(const std::vector<PyObject *> &raisable, bool in_iteration) {
  std::vector<PyObject *> allowed = {PyExc_TypeError, PyExc_ValueError,    PyExc_IndexError,
                                     PyExc_KeyError,  PyExc_OverflowError, PyExc_MemoryError};
  for (PyObject *cls : raisable)
    // An iteration ends at StopIteration: it never escapes an unpacking.
    if (!(in_iteration && cls == PyExc_StopIteration)) allowed.push_back(cls);
  return allowed;
}

std::string pending_message() {
  std::string text = fuzz::describe_pending();
  return text;
}

// Leaves the exception pending, so that check_outcome() can still test its class and clear it. The
// whole text must match, type name included.
void expect_error(const char *where, const std::string &expected) {
  if (!PyErr_Occurred()) fail(std::string(where) + ": expected " + expected + ", got a result");
  std::string got = pending_message();
  if (got != expected) fail(std::string(where) + ": expected " + expected + ", got " + got);
}

// Only 1 is singular: "more than 0 values", "more than 1 value".
std::string need_more(Py_ssize_t got) {
  return "exceptions.ValueError: need more than " + std::to_string(got) + " value" + (got == 1 ? "" : "s") +
         " to unpack";
}
const char too_many[] = "exceptions.ValueError: too many values to unpack (expected 2)";

// The outcome an exact tuple or list, or the harness's iterator, must give.
void check_unpack_oracle(PyObject *object, int status, PyObject *first, PyObject *second, bool injected) {
  // An injected allocation failure may replace the expected outcome, so nothing is judged then.
  if (injected) return;
  if (PyTuple_CheckExact(object) || PyList_CheckExact(object)) {
    Py_ssize_t n = Py_SIZE(object);
    // An empty list may have a NULL ob_item; items is read only when n is 2.
    PyObject **items = PyTuple_CheckExact(object) ? &PyTuple_GET_ITEM(object, 0) : ((PyListObject *)object)->ob_item;
    if (n == 2) {
      // Compares identity, not equality: the results must be the container's own items.
      // one_input() still holds a reference to the container, so its items are alive here.
      if (status != 0 || first != items[0] || second != items[1]) fail("unpack_pair of a pair: not its two items");
    } else {
      expect_error("unpack_pair", n > 2 ? too_many : need_more(n));
    }
  }
}

void check_item_oracle(PyObject *object, Py_ssize_t index, PyObject *result, bool injected) {
  if (injected || !(PyTuple_CheckExact(object) || PyList_CheckExact(object))) return;
  Py_ssize_t n = Py_SIZE(object);
  // With three items, index -1 becomes 2 and is in range, while -4 becomes -1 and must raise
  // IndexError.
  Py_ssize_t i = index < 0 ? index + n : index;
  if (i >= 0 && i < n) {
    PyObject *item = PyTuple_CheckExact(object) ? PyTuple_GET_ITEM(object, i) : PyList_GET_ITEM(object, i);
    if (result != item) fail("get_item_int: not the item at the index");
  } else {
    expect_error("get_item_int", std::string("exceptions.IndexError: ") +
                                     (PyTuple_CheckExact(object) ? "tuple" : "list") + " index out of range");
  }
}

// The fast paths must agree with the generic comparison they replace, where
// the value converts to a double exactly.
void check_equals_oracle(PyObject *object, PyObject *constant, long value, PyObject *result, bool injected) {
  if (injected || result == nullptr) return;
  bool exact_number = PyInt_CheckExact(object) || PyLong_CheckExact(object) || PyFloat_CheckExact(object);
  if (!exact_number) return;
  if (result != Py_True && result != Py_False) fail("equals_int_constant of a number: not a bool");
  // A double holds each integer up to 2^53 exactly. Beyond that, LONG_MAX rounds to 2^63, so a
  // comparison in doubles could call it equal to the float 2^63 where the generic one does not.
  // Such float cases are left out.
  long limit = 1L << 53;
  if (PyFloat_CheckExact(object) && (value > limit || value < -limit)) return;
  int generic = PyObject_RichCompareBool(object, constant, Py_EQ);
  if (generic < 0) {
    PyErr_Clear();
    return;
  }
  if ((result == Py_True) != (generic == 1)) {
    PyObject *text = PyObject_Repr(object);
    fail("equals_int_constant(" + std::string(text != nullptr ? PyString_AsString(text) : "?") + ", " +
         std::to_string(value) + ") differs from the generic comparison");
  }
}

// Draws the helper, the object and the injection point in that order, so changing the draws
// changes what a saved input means. The object is built before an injection is armed, so a NULL
// here stops the run.
void one_input(const uint8_t *data, size_t size) {
  Bytes in(data, size);
  std::vector<PyObject *> raisable;
  unsigned helper = in.pick(4);
  PyObject *object = fuzz::build_object(in, 3, &raisable);
  if (object == nullptr) fail("could not build an object: " + fuzz::describe_pending());
  // An allocation failure injected into the helper's own work, sometimes.
  Py_ssize_t fail_at = in.pick(4) == 0 ? 1 + in.pick(12) : 0;
  const char *where = "";
  bool failed = false;
  bool injected = false;

  switch (helper) {
    case 0: {
      where = "unpack_pair";
      PyObject *sentinel = Py_Ellipsis;
      // The sentinel tells an output that was never written from one set to NULL, so a failure can
      // be required to leave both untouched.
      PyObject *first = sentinel, *second = sentinel;
      Py_INCREF(object);  // one for the helper to take over, one to check with
      // fail_at is 0 for no injection, or 1 to 12. An exhausted stream draws 0 twice and so gives
      // 1.
      PyHost_FailAllocation(fail_at);
      int status = unpack_pair(object, &first, &second);
      // A helper that allocates fewer than fail_at times never meets the failure, so the host is
      // asked whether it happened. The injection is switched off before the checks, which allocate
      // too.
      injected = fail_at != 0 && PyHost_AllocationFailed();
      PyHost_FailAllocation(0);
      failed = status < 0;
      if (status != 0 && status != -1) fail("unpack_pair: status not 0 or -1");
      if (failed && (first != sentinel || second != sentinel)) fail("unpack_pair stored values on failure");
      if (!failed && (first == nullptr || second == nullptr)) fail("unpack_pair succeeded without values");
      check_unpack_oracle(object, status, first, second, injected);
      if (!failed) {
        // Success hands over one reference to each value.
        Py_DECREF(first);
        Py_DECREF(second);
      }
      fuzz::check_outcome(failed, allowed_with(raisable, true), where);
      break;
    }
    case 1: {
      where = "get_slice";
      // The signed right shift varies the magnitude and keeps the sign: a shift of 0 keeps all 64
      // bits, one of 63 leaves 0 or -1.
      Py_ssize_t bounds[2] = {(Py_ssize_t)in.u64() >> in.pick(64), (Py_ssize_t)in.u64() >> in.pick(64)};
      if (in.flag()) bounds[1] = 2;
      const Py_ssize_t *start = in.flag() ? &bounds[0] : nullptr;
      const Py_ssize_t *stop = in.flag() ? &bounds[1] : nullptr;
      PyObject *slice = in.flag() ? prepared().slice_to_2 : nullptr;
      if (slice != nullptr) {
        // The prepared slice goes with no start and the stop 2, as _show_img passes them.
        start = nullptr;
        bounds[1] = 2;
        stop = &bounds[1];
      }
      PyHost_FailAllocation(fail_at);
      PyObject *result = get_slice(object, start, stop, slice);
      injected = fail_at != 0 && PyHost_AllocationFailed();
      PyHost_FailAllocation(0);
      failed = result == nullptr;
      if (!failed && !injected &&
          (PyTuple_CheckExact(object) || PyList_CheckExact(object) || PyString_CheckExact(object))) {
        // The same slice through the generic subscript.
        PyObject *low = start != nullptr ? PyInt_FromSsize_t(*start) : nullptr;
        PyObject *high = stop != nullptr ? PyInt_FromSsize_t(*stop) : nullptr;
        PyObject *s = PySlice_New(low, high, nullptr);
        PyObject *expected = s != nullptr ? PyObject_GetItem(object, s) : nullptr;
        if (expected == nullptr || Py_TYPE(expected) != Py_TYPE(result) ||
            PyObject_RichCompareBool(expected, result, Py_EQ) != 1)
          fail("get_slice differs from the generic slice");
        Py_XDECREF(expected);
        Py_XDECREF(s);
        Py_XDECREF(low);
        Py_XDECREF(high);
      }
      Py_XDECREF(result);
      fuzz::check_outcome(failed, allowed_with(raisable, false), where);
      break;
    }
    case 2: {
      where = "get_item_int";
      // Either -4 to 4, which for containers of up to four items covers the valid indices and the
      // first one past the end, or any 64-bit value. Casting before the subtraction keeps it
      // signed.
      Py_ssize_t index = in.flag() ? (Py_ssize_t)in.pick(9) - 4 : (Py_ssize_t)in.u64();
      PyHost_FailAllocation(fail_at);
      PyObject *result = get_item_int(object, index);
      injected = fail_at != 0 && PyHost_AllocationFailed();
      PyHost_FailAllocation(0);
      failed = result == nullptr;
      check_item_oracle(object, index, result, injected);
      Py_XDECREF(result);
      fuzz::check_outcome(failed, allowed_with(raisable, false), where);
      break;
    }
    default: {
      where = "equals_int_constant";
      // 1L << 30 is the first value that needs a second 30-bit digit; one less is the last that
      // fits in a single digit.
      static const long values[] = {27, 0, -1, 1L << 30, -(1L << 30), (1L << 30) - 1, 1L << 53, LONG_MAX, LONG_MIN, 2};
      long value = in.flag() ? values[in.pick(10)] : (long)in.u64();
      // Both branches give an owned reference, the shared 27 or a new int, so the one release
      // below suits either. The object and value must be the same number, since the helper gets
      // both.
      PyObject *constant =
          value == 27 && in.flag() ? (Py_INCREF(constants().int_27), constants().int_27) : PyInt_FromLong(value);
      if (constant == nullptr) fail("cannot make the constant");
      PyHost_FailAllocation(fail_at);
      PyObject *result = equals_int_constant(object, constant, value);
      injected = fail_at != 0 && PyHost_AllocationFailed();
      PyHost_FailAllocation(0);
      failed = result == nullptr;
      check_equals_oracle(object, constant, value, result, injected);
      Py_XDECREF(result);
      Py_DECREF(constant);
      fuzz::check_outcome(failed, allowed_with(raisable, false), where);
      break;
    }
  }
  // For unpack_pair this is the reference kept for checking, as the helper consumed the other.
  Py_DECREF(object);
  if (PyErr_Occurred()) fail(std::string(where) + ": an exception left pending");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::start();
  fuzz::run_without_leaks(one_input, data, size);
  return 0;
}
