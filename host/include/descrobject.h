/* Descriptors that types use for their methods, members and properties. */
#ifndef Py_DESCROBJECT_H
#define Py_DESCROBJECT_H

/* Lets a type expose attributes computed in C, and wraps table entries for methods, members and
   such attributes in descriptor objects. An accessor receives the closure pointer of its own entry
   as the last argument, so one C function can serve several attributes. */
typedef PyObject *(*getter)(PyObject *, void *);
typedef int (*setter)(PyObject *, PyObject *, void *);

typedef struct PyGetSetDef {
  char *name;
  getter get;
  setter set;
  char *doc;
  void *closure;
} PyGetSetDef;

PyAPI_DATA(PyTypeObject) PyMethodDescr_Type;
PyAPI_DATA(PyTypeObject) PyClassMethodDescr_Type;
PyAPI_DATA(PyTypeObject) PyMemberDescr_Type;
PyAPI_DATA(PyTypeObject) PyGetSetDescr_Type;
PyAPI_DATA(PyTypeObject) PyDictProxy_Type;

struct PyMemberDef;

PyAPI_FUNC(PyObject *) PyDescr_NewMethod(PyTypeObject *, PyMethodDef *);
PyAPI_FUNC(PyObject *) PyDescr_NewClassMethod(PyTypeObject *, PyMethodDef *);
PyAPI_FUNC(PyObject *) PyDescr_NewMember(PyTypeObject *, struct PyMemberDef *);
PyAPI_FUNC(PyObject *) PyDescr_NewGetSet(PyTypeObject *, struct PyGetSetDef *);
PyAPI_FUNC(PyObject *) PyDictProxy_New(PyObject *);

/* A data descriptor takes precedence over the instance's own dictionary in attribute lookup. */
#define PyDescr_IsData(d) (Py_TYPE(d)->tp_descr_set != NULL)

#endif /* !Py_DESCROBJECT_H */
