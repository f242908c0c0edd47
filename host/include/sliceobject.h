/* Slices: start, stop and step, each an object (None when absent). */
#ifndef Py_SLICEOBJECT_H
#define Py_SLICEOBJECT_H

typedef struct {
  PyObject_HEAD
  PyObject *start, *stop, *step;
} PySliceObject;

PyAPI_DATA(PyTypeObject) PySlice_Type;
PyAPI_DATA(PyTypeObject) PyEllipsis_Type;

#define PySlice_Check(op) (Py_TYPE(op) == &PySlice_Type)

PyAPI_FUNC(PyObject *) PySlice_New(PyObject *start, PyObject *stop, PyObject *step);
PyAPI_FUNC(int)
    PySlice_GetIndices(PySliceObject *r, Py_ssize_t length, Py_ssize_t *start, Py_ssize_t *stop, Py_ssize_t *step);
/* Also gives the item count: a length of 10 with only a step of 3 yields 0, 10, 3 and a count of
   4. */
PyAPI_FUNC(int) PySlice_GetIndicesEx(PySliceObject *r, Py_ssize_t length, Py_ssize_t *start, Py_ssize_t *stop,
                                     Py_ssize_t *step, Py_ssize_t *slicelength);

#endif /* !Py_SLICEOBJECT_H */
