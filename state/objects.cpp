// Names, number constants and shared empty objects: made at start-up into the
// current module's state, in table order.
#include "state/objects.h"

#include <string.h>

#include "state/module_state.h"
#include "state/script_lines.h"

namespace tonesplit {

// Tables pair each slot, given as a pointer to member, with the value it is to hold, and creating,
// visiting and clearing all loop over these same tables. A name or number thus needs a struct
// member and a table row, while the two empty objects are handled by hand in each function.
// Creation writes into the current module's state; visiting and clearing take the parts as
// arguments, so they also work on a state that is not current.
const NameEntry name_table[] = {
    {&NameTable::COLOR_BGR2GRAY, "COLOR_BGR2GRAY", NAME_INTERNED},
    {&NameTable::Example, "Example", NAME_INTERNED},
    {&NameTable::image_prefix, "[IMAGE] ", NAME_PLAIN},
    {&NameTable::THRESH_BINARY, "THRESH_BINARY", NAME_INTERNED},
    {&NameTable::THRESH_OTSU, "THRESH_OTSU", NAME_INTERNED},
    {&NameTable::WINDOW_NORMAL, "WINDOW_NORMAL", NAME_INTERNED},
    {&NameTable::underscore, "_", NAME_INTERNED},
    {&NameTable::argv, "argv", NAME_INTERNED},
    {&NameTable::cv2, "cv2", NAME_INTERNED},
    {&NameTable::cvtColor, "cvtColor", NAME_INTERNED},
    {&NameTable::destroyAllWindows, "destroyAllWindows", NAME_INTERNED},
    {&NameTable::h, "h", NAME_INTERNED},
    {&NameTable::hstack, "hstack", NAME_INTERNED},
    {&NameTable::im_gray, "im_gray", NAME_INTERNED},
    {&NameTable::im_inp, "im_inp", NAME_INTERNED},
    {&NameTable::im_thresh_1, "im_thresh_1", NAME_INTERNED},
    {&NameTable::im_thresh_2, "im_thresh_2", NAME_INTERNED},
    {&NameTable::dunder_import, "__import__", NAME_INTERNED},
    {&NameTable::imread, "imread", NAME_INTERNED},
    {&NameTable::imshow, "imshow", NAME_INTERNED},
    {&NameTable::jpg_file, "jpg_file", NAME_INTERNED},
    {&NameTable::k, "k", NAME_INTERNED},
    {&NameTable::moveWindow, "moveWindow", NAME_INTERNED},
    {&NameTable::msg, "msg", NAME_INTERNED},
    {&NameTable::namedWindow, "namedWindow", NAME_INTERNED},
    {&NameTable::np, "np", NAME_INTERNED},
    {&NameTable::numpy, "numpy", NAME_INTERNED},
    {&NameTable::os, "os", NAME_INTERNED},
    {&NameTable::resizeWindow, "resizeWindow", NAME_INTERNED},
    {&NameTable::shape, "shape", NAME_INTERNED},
    {&NameTable::_show_img, "_show_img", NAME_INTERNED},
    {&NameTable::tonesplit, "tonesplit", NAME_INTERNED},
    {&NameTable::script_file, "tonesplit.py", NAME_PLAIN},
    {&NameTable::sys, "sys", NAME_INTERNED},
    {&NameTable::dunder_test, "__test__", NAME_INTERNED},
    {&NameTable::thresh_val, "thresh_val", NAME_INTERNED},
    {&NameTable::threshold, "threshold", NAME_INTERNED},
    {&NameTable::w, "w", NAME_INTERNED},
    {&NameTable::waitKey, "waitKey", NAME_INTERNED},
    {0, 0, NAME_PLAIN},
};

namespace {

// The slot is an offset into the struct rather than an address, so one constant table serves every
// module's state.
struct FloatConstant {
  PyObject *NumberConstants::*slot;
  double value;
};

struct IntConstant {
  PyObject *NumberConstants::*slot;
  long value;
};

// 0.8 is the double with the bits 0x3FE999999999999A, 1.5 is 0x3FF8000000000000:
// exactly what the literals denote.
const FloatConstant float_constants[] = {
    {&NumberConstants::float_0_8, 0.8},
    {&NumberConstants::float_1_5, 1.5},
};

const IntConstant int_constants[] = {
    {&NumberConstants::int_0, 0},   {&NumberConstants::int_2, 2},     {&NumberConstants::int_20, 20},
    {&NumberConstants::int_27, 27}, {&NumberConstants::int_255, 255}, {&NumberConstants::int_600, 600},
};

}  // namespace

// Nothing is undone on failure: if the byte string cannot be made, the tuple stays in its slot,
// where clear_objects finds it.
int create_shared_empty_objects(void) {
  empty().tuple = PyTuple_New(0);
  if (empty().tuple == NULL) goto error;
  empty().bytes = create_bytes("", 0);
  if (empty().bytes == NULL) goto error;
  return 0;
error:
  record_failure_line(LINE_START_UP);
  return -1;
}

// Stops at the first failure and leaves what was already made in its slots, still owned by the
// state.
int create_names_and_constants(void) {
  for (const NameEntry *entry = name_table; entry->text != NULL; ++entry) {
    // Interning gives one shared object per text, so dictionary lookups can usually match a key by
    // pointer. Plain strings are made from an explicit length: "[IMAGE] " passes 8, which includes
    // its trailing space.
    PyObject *name = entry->kind == NAME_INTERNED
                         ? PyString_InternFromString(entry->text)
                         : PyString_FromStringAndSize(entry->text, (Py_ssize_t)strlen(entry->text));
    // Stored before the checks, so that a string whose hashing fails is still owned by a slot and
    // not leaked.
    names().*(entry->slot) = name;
    if (name == NULL) goto error;
    // Hashed now, so that every dictionary lookup of a statement finds it ready.
    if (PyObject_Hash(name) == -1) goto error;
  }
  for (const FloatConstant &c : float_constants) {
    constants().*(c.slot) = PyFloat_FromDouble(c.value);
    if (constants().*(c.slot) == NULL) goto error;
  }
  // CPython shares its small integers up to 256, so 0 to 255 here are usually existing objects and
  // 600 a new one; the slot owns a reference either way.
  for (const IntConstant &c : int_constants) {
    constants().*(c.slot) = PyInt_FromLong(c.value);
    if (constants().*(c.slot) == NULL) goto error;
  }
  return 0;
error:
  record_failure_line(LINE_START_UP);
  return -1;
}

// Py_VISIT skips NULL slots, so a state whose creation stopped halfway can be walked. It also
// returns from this function as soon as the visitor gives a nonzero result, so the final 0 means
// that the whole walk was completed.
int traverse_objects(NameTable &names, NumberConstants &constants, SharedEmptyObjects &empty, visitproc visit,
                     void *arg) {
  for (const NameEntry *entry = name_table; entry->text != NULL; ++entry) Py_VISIT(names.*(entry->slot));
  for (const FloatConstant &c : float_constants) Py_VISIT(constants.*(c.slot));
  for (const IntConstant &c : int_constants) Py_VISIT(constants.*(c.slot));
  Py_VISIT(empty.tuple);
  Py_VISIT(empty.bytes);
  return 0;
}

// Py_CLEAR sets the slot to NULL before it drops the reference, so code run by the release cannot
// find a dead object there, and clearing a second time does nothing.
void clear_objects(NameTable &names, NumberConstants &constants, SharedEmptyObjects &empty) {
  for (const NameEntry *entry = name_table; entry->text != NULL; ++entry) Py_CLEAR(names.*(entry->slot));
  for (const FloatConstant &c : float_constants) Py_CLEAR(constants.*(c.slot));
  for (const IntConstant &c : int_constants) Py_CLEAR(constants.*(c.slot));
  Py_CLEAR(empty.tuple);
  Py_CLEAR(empty.bytes);
}

}  // namespace tonesplit
