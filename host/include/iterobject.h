/* Iterators over sequences: item 0, 1, ... until IndexError. */
#ifndef Py_ITEROBJECT_H
#define Py_ITEROBJECT_H

/* Two iterator types: one indexes a sequence, the other calls a callable until it returns the
   sentinel. */
PyAPI_DATA(PyTypeObject) PySeqIter_Type;
PyAPI_DATA(PyTypeObject) PyCallIter_Type;

#define PySeqIter_Check(op) (Py_TYPE(op) == &PySeqIter_Type)
PyAPI_FUNC(PyObject *) PySeqIter_New(PyObject *);
PyAPI_FUNC(PyObject *) PyCallIter_New(PyObject *, PyObject *);

#endif /* !Py_ITEROBJECT_H */
