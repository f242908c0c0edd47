/* sys.version_info: a struct sequence, as in 2.7. Not a tuple: it indexes,
 * slices (to tuples), compares and hashes as the tuple of its five fields,
 * and names them major, minor, micro, releaselevel and serial. */

#include "Python.h"
#include "structmember.h"
#include "internal/runtime.h"

// Wraps one five-element tuple in an object of its own type and passes length, slicing,
// containment, comparison and hashing on to that tuple. pyhost_new_version_info builds the tuple,
// and the object owns it until versioninfo_dealloc releases it. Named access goes through the
// getset table, whose closure values are tuple positions. The order of values is therefore shared
// by the constructor's format, field_names and that table, and must change in all three together.
typedef struct {
  PyObject_HEAD
  PyObject *fields; /* the tuple of the values */
} VersionInfoObject;

static const char *const field_names[] = {"major", "minor", "micro", "releaselevel", "serial"};
// Must equal the number of names above and of values in the constructor's format, since
// versioninfo_repr indexes both with it unchecked.
enum { field_count = 5 };

static void versioninfo_dealloc(PyObject *self) {
  Py_XDECREF(((VersionInfoObject *)self)->fields);
  PyObject_Del(self);
}

static PyObject *fields_of(PyObject *self) { return ((VersionInfoObject *)self)->fields; }

static Py_ssize_t versioninfo_length(PyObject *self) { return PyTuple_GET_SIZE(fields_of(self)); }

static PyObject *versioninfo_item(PyObject *self, Py_ssize_t i) {
  // The sequence protocol adds the length to a negative index before calling here: v[-1] arrives
  // as 4, while v[-6] arrives as -1 and fails. With no tp_iter, iteration also relies on this
  // IndexError to stop.
  if (i < 0 || i >= PyTuple_GET_SIZE(fields_of(self))) {
    PyErr_SetString(PyExc_IndexError, "tuple index out of range");
    return NULL;
  }
  PyObject *item = PyTuple_GET_ITEM(fields_of(self), i);
  Py_INCREF(item);
  return item;
}

static PyObject *versioninfo_slice(PyObject *self, Py_ssize_t low, Py_ssize_t high) {
  // Bounds are clamped, not rejected: low 3 and high 99 give the last two fields.
  return PyTuple_GetSlice(fields_of(self), low, high);
}

static int versioninfo_contains(PyObject *self, PyObject *value) { return PySequence_Contains(fields_of(self), value); }

static PyObject *versioninfo_richcompare(PyObject *v, PyObject *w, int op) {
  // Tuple subclasses pass too; for other types NotImplemented lets the other operand try.
  if (Py_TYPE(v) != Py_TYPE(w) && !PyTuple_Check(w)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  PyObject *other = Py_TYPE(w) == Py_TYPE(v) ? fields_of(w) : w;
  // Comparing the tuples gives their ordering: (2, 7, 18, "final", 0) >= (2, 7) is true, as the
  // longer tuple wins after an equal prefix.
  return PyObject_RichCompare(fields_of(v), other, op);
}

// Objects equal to a plain tuple must hash like it, or dict lookups would miss.
static long versioninfo_hash(PyObject *self) { return PyObject_Hash(fields_of(self)); }

static PyObject *versioninfo_repr(PyObject *self) {
  PyObject *result = PyString_FromString("sys.version_info(");
  for (int i = 0; result != NULL && i < field_count; i++) {
    PyObject *value = PyObject_Repr(PyTuple_GET_ITEM(fields_of(self), i));
    if (value == NULL) {
      Py_CLEAR(result);
      break;
    }
    // Consumes the new piece and sets result to NULL on failure, which ends the loop.
    PyString_ConcatAndDel(
        &result, PyString_FromFormat("%s%s=%s", i == 0 ? "" : ", ", field_names[i], PyString_AS_STRING(value)));
    // Released only now, because the formatting above reads its buffer.
    Py_DECREF(value);
  }
  if (result != NULL) PyString_ConcatAndDel(&result, PyString_FromString(")"));
  return result;
}

static PyObject *versioninfo_field(PyObject *self, void *index) {
  // No range check: the index comes from the getset table, 0 to 4.
  PyObject *item = PyTuple_GET_ITEM(fields_of(self), (Py_ssize_t)index);
  Py_INCREF(item);
  return item;
}

static PyGetSetDef versioninfo_getset[] = {
    {(char *)"major", versioninfo_field, NULL, NULL, (void *)0},
    {(char *)"minor", versioninfo_field, NULL, NULL, (void *)1},
    {(char *)"micro", versioninfo_field, NULL, NULL, (void *)2},
    {(char *)"releaselevel", versioninfo_field, NULL, NULL, (void *)3},
    {(char *)"serial", versioninfo_field, NULL, NULL, (void *)4},
    {NULL, NULL, NULL, NULL, NULL},
};

static PySequenceMethods versioninfo_as_sequence = {
    /* sq_length */ versioninfo_length,
    /* sq_concat */ 0,
    /* sq_repeat */ 0,
    /* sq_item */ versioninfo_item,
    /* sq_slice */ versioninfo_slice,
    /* sq_ass_item */ 0,
    /* sq_ass_slice */ 0,
    /* sq_contains */ versioninfo_contains,
};

static PyTypeObject VersionInfo_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "sys.version_info",
    /* tp_basicsize */ sizeof(VersionInfoObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ versioninfo_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ versioninfo_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ &versioninfo_as_sequence,
    /* tp_as_mapping */ 0,
    /* tp_hash */ versioninfo_hash,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ "sys.version_info\n\nVersion information as a named tuple.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ versioninfo_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ versioninfo_getset,
};

PyObject *pyhost_new_version_info(int major, int minor, int micro, const char *level, int serial) {
  if (PyType_Ready(&VersionInfo_Type) < 0) return NULL;
  PyObject *fields = Py_BuildValue("(iiisi)", major, minor, micro, level, serial);
  if (fields == NULL) return NULL;
  VersionInfoObject *v = PyObject_New(VersionInfoObject, &VersionInfo_Type);
  if (v == NULL) {
    Py_DECREF(fields);
    return NULL;
  }
  // PyObject_New leaves this member unset, so it is filled before the object can be released; the
  // tuple's reference moves to the object.
  v->fields = fields;
  return (PyObject *)v;
}
