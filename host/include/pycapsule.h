/* Capsules: a named C pointer that modules hand each other. */
#ifndef Py_PYCAPSULE_H
#define Py_PYCAPSULE_H

/* A capsule carries a C pointer inside a Python object, together with a name, a destructor and a
   context. The name given to PyCapsule_New is presented again when the pointer is read back, which
   keeps one kind of pointer from being taken for another. */
PyAPI_DATA(PyTypeObject) PyCapsule_Type;

/* Receives the capsule, not the pointer inside it, so a destructor has to read the pointer out
   through the calls below. */
typedef void (*PyCapsule_Destructor)(PyObject *);

#define PyCapsule_CheckExact(op) (Py_TYPE(op) == &PyCapsule_Type)

PyAPI_FUNC(PyObject *) PyCapsule_New(void *pointer, const char *name, PyCapsule_Destructor destructor);
PyAPI_FUNC(void *) PyCapsule_GetPointer(PyObject *capsule, const char *name);
PyAPI_FUNC(PyCapsule_Destructor) PyCapsule_GetDestructor(PyObject *capsule);
PyAPI_FUNC(const char *) PyCapsule_GetName(PyObject *capsule);
PyAPI_FUNC(void *) PyCapsule_GetContext(PyObject *capsule);
PyAPI_FUNC(int) PyCapsule_IsValid(PyObject *capsule, const char *name);
PyAPI_FUNC(int) PyCapsule_SetPointer(PyObject *capsule, void *pointer);
PyAPI_FUNC(int) PyCapsule_SetDestructor(PyObject *capsule, PyCapsule_Destructor destructor);
PyAPI_FUNC(int) PyCapsule_SetName(PyObject *capsule, const char *name);
PyAPI_FUNC(int) PyCapsule_SetContext(PyObject *capsule, void *context);
PyAPI_FUNC(void *) PyCapsule_Import(const char *name, int no_block);

#endif /* !Py_PYCAPSULE_H */
