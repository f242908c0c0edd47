/* Weak references ('weakref'), as far as PyWeakref_NewRef, calling the
 * reference and PyObject_ClearWeakRefs. A referent's list holds its basic
 * reference (no callback, shared by every caller) first, then those with a
 * callback, newest first: the order their callbacks run when it goes. */

#include "Python.h"

static PyWeakReference **weakref_list(PyObject *ob) { return (PyWeakReference **)PyObject_GET_WEAKREFS_LISTPTR(ob); }

static void unlink_reference(PyWeakReference *self) {
  if (self->wr_object != Py_None) {
    PyWeakReference **list = weakref_list(self->wr_object);
    if (*list == self) *list = self->wr_next;
    self->wr_object = Py_None;
    if (self->wr_prev != NULL) self->wr_prev->wr_next = self->wr_next;
    if (self->wr_next != NULL) self->wr_next->wr_prev = self->wr_prev;
    self->wr_prev = NULL;
    self->wr_next = NULL;
  }
}

static void insert_after(PyWeakReference *newref, PyWeakReference *prev) {
  newref->wr_prev = prev;
  newref->wr_next = prev->wr_next;
  if (prev->wr_next != NULL) prev->wr_next->wr_prev = newref;
  prev->wr_next = newref;
}

static void insert_head(PyWeakReference *newref, PyWeakReference **list) {
  PyWeakReference *next = *list;
  newref->wr_prev = NULL;
  newref->wr_next = next;
  if (next != NULL) next->wr_prev = newref;
  *list = newref;
}

PyObject *PyWeakref_NewRef(PyObject *ob, PyObject *callback) {
  if (ob == NULL) {
    PyErr_BadInternalCall();
    return NULL;
  }
  if (!PyType_SUPPORTS_WEAKREFS(Py_TYPE(ob))) {
    PyErr_Format(PyExc_TypeError, "cannot create weak reference to '%s' object", Py_TYPE(ob)->tp_name);
    return NULL;
  }
  if (callback == Py_None) callback = NULL;
  PyWeakReference **list = weakref_list(ob);
  PyWeakReference *basic = *list != NULL && (*list)->wr_callback == NULL ? *list : NULL;
  if (callback == NULL && basic != NULL) {
    Py_INCREF(basic);
    return (PyObject *)basic;
  }
  PyWeakReference *self = PyObject_New(PyWeakReference, &_PyWeakref_RefType);
  if (self == NULL) return NULL;
  self->wr_object = ob; /* borrowed: the referent does not stay alive for it */
  self->wr_callback = callback;
  Py_XINCREF(callback);
  self->hash = -1;
  if (callback == NULL)
    insert_head(self, list);
  else if (basic != NULL)
    insert_after(self, basic);
  else
    insert_head(self, list);
  return (PyObject *)self;
}

PyObject *PyWeakref_GetObject(PyObject *ref) {
  if (ref == NULL || !PyWeakref_Check(ref)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyWeakref_GET_OBJECT(ref);
}

/* Called by a type's tp_dealloc before it frees the object: every reference
 * to it goes dead, and each callback is called with its reference. An error
 * in a callback is reported as unraisable; an exception pending before is
 * kept. */
void PyObject_ClearWeakRefs(PyObject *object) {
  if (object == NULL || !PyType_SUPPORTS_WEAKREFS(Py_TYPE(object))) {
    PyErr_BadInternalCall();
    return;
  }
  PyWeakReference **list = weakref_list(object);
  while (*list != NULL) {
    PyWeakReference *current = *list;
    PyObject *callback = current->wr_callback;
    current->wr_callback = NULL;
    unlink_reference(current);
    if (callback == NULL) continue;
    /* The reference may be otherwise unowned: keep it while it is used. */
    Py_INCREF(current);
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject *result = PyObject_CallFunctionObjArgs(callback, (PyObject *)current, NULL);
    if (result == NULL)
      PyErr_WriteUnraisable(callback);
    else
      Py_DECREF(result);
    PyErr_Restore(type, value, tb);
    Py_DECREF(callback);
    Py_DECREF(current);
  }
}

static void weakref_dealloc(PyObject *self) {
  PyWeakReference *ref = (PyWeakReference *)self;
  unlink_reference(ref);
  Py_CLEAR(ref->wr_callback);
  PyObject_Del(self);
}

static PyObject *weakref_call(PyObject *self, PyObject *args, PyObject *kw) {
  static char *kwlist[] = {NULL};
  if (!PyArg_ParseTupleAndKeywords(args, kw, ":__call__", kwlist)) return NULL;
  PyObject *object = PyWeakref_GET_OBJECT(self);
  Py_INCREF(object);
  return object;
}

static long weakref_hash(PyObject *self) {
  PyWeakReference *ref = (PyWeakReference *)self;
  if (ref->hash != -1) return ref->hash;
  if (ref->wr_object == Py_None) {
    PyErr_SetString(PyExc_TypeError, "weak object has gone away");
    return -1;
  }
  ref->hash = PyObject_Hash(ref->wr_object);
  return ref->hash;
}

static PyObject *weakref_repr(PyObject *self) {
  PyObject *object = PyWeakref_GET_OBJECT(self);
  if (object == Py_None) return PyString_FromFormat("<weakref at %p; dead>", self);
  return PyString_FromFormat("<weakref at %p; to '%.50s' at %p>", self, Py_TYPE(object)->tp_name, object);
}

PyTypeObject _PyWeakref_RefType = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "weakref",
    /* tp_basicsize */ sizeof(PyWeakReference),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ weakref_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ weakref_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ weakref_hash,
    /* tp_call */ weakref_call,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ 0,
};
