/* Functions of interpreted code: a code object with its globals, defaults
 * and closure. */
#ifndef Py_FUNCOBJECT_H
#define Py_FUNCOBJECT_H

typedef struct {
  PyObject_HEAD
  PyObject *func_code;
  PyObject *func_globals;
  PyObject *func_defaults; /* NULL or a tuple */
  PyObject *func_closure;  /* NULL or a tuple of cell objects */
  PyObject *func_doc;
  PyObject *func_name;
  PyObject *func_dict;
  PyObject *func_weakreflist;
  PyObject *func_module;
} PyFunctionObject;

PyAPI_DATA(PyTypeObject) PyFunction_Type;

/* Matches the exact type, so a builtin function fails this test. */
#define PyFunction_Check(op) (Py_TYPE(op) == &PyFunction_Type)

PyAPI_FUNC(PyObject *) PyFunction_New(PyObject *, PyObject *);
PyAPI_FUNC(PyObject *) PyFunction_GetCode(PyObject *);
PyAPI_FUNC(PyObject *) PyFunction_GetGlobals(PyObject *);
PyAPI_FUNC(PyObject *) PyFunction_GetModule(PyObject *);
PyAPI_FUNC(PyObject *) PyFunction_GetDefaults(PyObject *);
PyAPI_FUNC(int) PyFunction_SetDefaults(PyObject *, PyObject *);
PyAPI_FUNC(PyObject *) PyFunction_GetClosure(PyObject *);
PyAPI_FUNC(int) PyFunction_SetClosure(PyObject *, PyObject *);

/* This macro and the four after it cast without a check and return the field itself: no reference
   is added, and the defaults or closure may be NULL. */
#define PyFunction_GET_CODE(func) (((PyFunctionObject *)func)->func_code)
#define PyFunction_GET_GLOBALS(func) (((PyFunctionObject *)func)->func_globals)
#define PyFunction_GET_MODULE(func) (((PyFunctionObject *)func)->func_module)
#define PyFunction_GET_DEFAULTS(func) (((PyFunctionObject *)func)->func_defaults)
#define PyFunction_GET_CLOSURE(func) (((PyFunctionObject *)func)->func_closure)

PyAPI_DATA(PyTypeObject) PyClassMethod_Type;
PyAPI_DATA(PyTypeObject) PyStaticMethod_Type;
PyAPI_FUNC(PyObject *) PyClassMethod_New(PyObject *);
PyAPI_FUNC(PyObject *) PyStaticMethod_New(PyObject *);

#endif /* !Py_FUNCOBJECT_H */
