/* Old-style classes, their instances, and methods (bound and unbound). */
#ifndef Py_CLASSOBJECT_H
#define Py_CLASSOBJECT_H

typedef struct {
  PyObject_HEAD
  PyObject *cl_bases; /* a tuple of class objects */
  PyObject *cl_dict;  /* a dictionary */
  PyObject *cl_name;  /* a string */
  PyObject *cl_getattr;
  PyObject *cl_setattr;
  PyObject *cl_delattr;
  PyObject *cl_weakreflist;
} PyClassObject;

typedef struct {
  PyObject_HEAD
  PyClassObject *in_class;
  PyObject *in_dict;
  PyObject *in_weakreflist;
} PyInstanceObject;

typedef struct {
  PyObject_HEAD
  PyObject *im_func;  /* the callable object implementing the method */
  PyObject *im_self;  /* the instance it is bound to, or NULL */
  PyObject *im_class; /* the class that asked for the attribute */
  PyObject *im_weakreflist;
} PyMethodObject;

PyAPI_DATA(PyTypeObject) PyClass_Type, PyInstance_Type, PyMethod_Type;

#define PyClass_Check(op) (Py_TYPE(op) == &PyClass_Type)
#define PyInstance_Check(op) (Py_TYPE(op) == &PyInstance_Type)
#define PyMethod_Check(op) (Py_TYPE(op) == &PyMethod_Type)

PyAPI_FUNC(PyObject *) PyClass_New(PyObject *, PyObject *, PyObject *);
PyAPI_FUNC(int) PyClass_IsSubclass(PyObject *, PyObject *);
PyAPI_FUNC(PyObject *) PyMethod_New(PyObject *, PyObject *, PyObject *);
PyAPI_FUNC(PyObject *) PyMethod_Function(PyObject *);
PyAPI_FUNC(PyObject *) PyMethod_Self(PyObject *);
PyAPI_FUNC(PyObject *) PyMethod_Class(PyObject *);

#define PyMethod_GET_FUNCTION(meth) (((PyMethodObject *)meth)->im_func)
#define PyMethod_GET_SELF(meth) (((PyMethodObject *)meth)->im_self)
#define PyMethod_GET_CLASS(meth) (((PyMethodObject *)meth)->im_class)

#endif /* !Py_CLASSOBJECT_H */
