/* Weak references: as far as an extension type needs them. A type supports
 * them with a tp_weaklistoffset, and its tp_dealloc calls
 * PyObject_ClearWeakRefs. */
#ifndef Py_WEAKREFOBJECT_H
#define Py_WEAKREFOBJECT_H

typedef struct _PyWeakReference PyWeakReference;

struct _PyWeakReference {
  PyObject_HEAD
  PyObject *wr_object;   /* the referent, or Py_None once it is gone */
  PyObject *wr_callback; /* called with the reference when the referent goes; may be NULL */
  long hash;             /* the referent's, once asked; -1 before */
  PyWeakReference *wr_prev;
  PyWeakReference *wr_next;
};

PyAPI_DATA(PyTypeObject) _PyWeakref_RefType;

#define PyWeakref_CheckRef(op) PyObject_TypeCheck(op, &_PyWeakref_RefType)
#define PyWeakref_CheckRefExact(op) (Py_TYPE(op) == &_PyWeakref_RefType)
#define PyWeakref_Check(op) PyWeakref_CheckRef(op)

PyAPI_FUNC(PyObject *) PyWeakref_NewRef(PyObject *ob, PyObject *callback);
PyAPI_FUNC(PyObject *) PyWeakref_GetObject(PyObject *ref);
PyAPI_FUNC(void) PyObject_ClearWeakRefs(PyObject *);

#define PyWeakref_GET_OBJECT(ref) (((PyWeakReference *)(ref))->wr_object)

#endif /* !Py_WEAKREFOBJECT_H */
