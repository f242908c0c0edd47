// Slicing and integer indexing.
#include "protocol/helpers.h"

namespace tonesplit {

// The length for wrapping a negative bound: >= 0, or -1 with the error kept
// pending; an OverflowError is cleared and reported as -2 (keep the bound).
static Py_ssize_t length_for_negative_bound(PySequenceMethods *sequence, PyObject *object) {
  // The slot is called unchecked: both callers first make sure that sq_length is not NULL.
  Py_ssize_t length = sequence->sq_length(object);
  if (length >= 0) return length;
  if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
  PyErr_Clear();
  return -2;
}

// slice(start, stop, None), None standing for an absent bound.
static PyObject *create_slice(const Py_ssize_t *start, const Py_ssize_t *stop) {
  PyObject *low = NULL, *high = NULL, *slice;
  if (start != NULL && (low = PyInt_FromSsize_t(*start)) == NULL) return NULL;
  if (stop != NULL && (high = PyInt_FromSsize_t(*stop)) == NULL) {
    Py_XDECREF(low);
    return NULL;
  }
  // low and high are owned here, None only borrowed. The slice takes references of its own, so
  // both are released whether or not it could be made.
  slice = PySlice_New(low != NULL ? low : Py_None, high != NULL ? high : Py_None, Py_None);
  Py_XDECREF(low);
  Py_XDECREF(high);
  return slice;
}

// A prepared_slice must stand for the same bounds as start and stop: the slot path reads only the
// bounds, the subscript path only the prepared slice when there is one.
PyObject *get_slice(PyObject *object, const Py_ssize_t *start, const Py_ssize_t *stop, PyObject *prepared_slice) {
  PyTypeObject *type = Py_TYPE(object);
  sequence_slice_function sequence_slice = sequence_slice_of(type);
  if (sequence_slice != NULL) {
    PySequenceMethods *sequence = type->tp_as_sequence;
    Py_ssize_t low = start != NULL ? *start : 0;
    Py_ssize_t high = stop != NULL ? *stop : PY_SSIZE_T_MAX;
    // Negative bounds are wrapped before the slot sees them: with length 5, [-3:-1] becomes 2 and
    // 4, and a start of -9 becomes -4, then 0. An absent stop is PY_SSIZE_T_MAX, so it is not
    // wrapped. After a -2 both bounds go on unchanged.
    if ((low < 0 || high < 0) && sequence->sq_length != NULL) {
      Py_ssize_t length = length_for_negative_bound(sequence, object);
      if (length == -1) return NULL;
      if (length >= 0) {
        if (high < 0) {
          high += length;
          if (high < 0) high = 0;
        }
        if (low < 0) {
          low += length;
          if (low < 0) low = 0;
        }
      }
    }
    return sequence_slice(object, low, high);
  }

  PyMappingMethods *mapping = type->tp_as_mapping;
  bool subscripts = mapping != NULL && mapping->mp_subscript != NULL;
  if (subscripts || interpreter_refuses_slices) {
    // Only a slice made here is released below; the prepared one stays the caller's.
    PyObject *made = prepared_slice == NULL ? create_slice(start, stop) : NULL;
    PyObject *slice = prepared_slice != NULL ? prepared_slice : made;
    if (slice == NULL) return NULL;
    PyObject *result = subscripts ? mapping->mp_subscript(object, slice) : PyObject_GetItem(object, slice);
    Py_XDECREF(made);
    return result;
  }

  PyErr_Format(PyExc_TypeError, "'%.200s' object is unsliceable", type->tp_name);
  return NULL;
}

PyObject *get_item_int(PyObject *object, Py_ssize_t index) {
  // Declared up front because C++ lets no goto jump over an initialised variable into its scope.
  PyObject *item;
  PySequenceMethods *sequence;
  PyObject *key;

  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    Py_ssize_t size = Py_SIZE(object);
    // With size 3, -1 becomes 2 and is read directly; -4 becomes -1 and goes to generic.
    Py_ssize_t i = index < 0 ? index + size : index;
    // Unsigned: an index still negative is out of range as well.
    if ((size_t)i < (size_t)size) {
      item = PyList_CheckExact(object) ? PyList_GET_ITEM(object, i) : PyTuple_GET_ITEM(object, i);
      Py_INCREF(item);
      return item;
    }
    goto generic;
  }
  sequence = Py_TYPE(object)->tp_as_sequence;
  // A dict has no sq_item, so its index reaches generic unwrapped, as a key.
  if (sequence != NULL && sequence->sq_item != NULL) {
    Py_ssize_t i = index;
    if (i < 0 && sequence->sq_length != NULL) {
      Py_ssize_t length = length_for_negative_bound(sequence, object);
      if (length == -1) return NULL;
      if (length >= 0) i += length;
    }
    return sequence->sq_item(object, i);
  }
generic:
  // The type's own IndexError, for the index as the caller gave it.
  key = PyInt_FromSsize_t(index);
  if (key == NULL) return NULL;
  item = PyObject_GetItem(object, key);
  Py_DECREF(key);
  return item;
}

}  // namespace tonesplit
