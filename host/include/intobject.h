/* Plain integers: a C long. */
#ifndef Py_INTOBJECT_H
#define Py_INTOBJECT_H

typedef struct {
  PyObject_HEAD
  long ob_ival;
} PyIntObject;

PyAPI_DATA(PyTypeObject) PyInt_Type;

/* Accepts subclasses too, by testing one flag bit. */
#define PyInt_Check(op) PyType_FastSubclass(Py_TYPE(op), Py_TPFLAGS_INT_SUBCLASS)
#define PyInt_CheckExact(op) (Py_TYPE(op) == &PyInt_Type)

PyAPI_FUNC(PyObject *) PyInt_FromString(char *, char **, int);
PyAPI_FUNC(PyObject *) PyInt_FromLong(long);
PyAPI_FUNC(PyObject *) PyInt_FromSize_t(size_t);
PyAPI_FUNC(PyObject *) PyInt_FromSsize_t(Py_ssize_t);
PyAPI_FUNC(long) PyInt_AsLong(PyObject *);
PyAPI_FUNC(Py_ssize_t) PyInt_AsSsize_t(PyObject *);
PyAPI_FUNC(unsigned long) PyInt_AsUnsignedLongMask(PyObject *);
PyAPI_FUNC(long) PyInt_GetMax(void);

/* Reads the field without a check or conversion, so op must have passed PyInt_Check. */
#define PyInt_AS_LONG(op) (((PyIntObject *)(op))->ob_ival)

#endif /* !Py_INTOBJECT_H */
