/* Object memory: allocation and initialisation of object headers. */
#ifndef Py_OBJIMPL_H
#define Py_OBJIMPL_H

/* Names the object allocator and the steps that turn a block of memory into an object with a valid
   header. The INIT macros write a header into a block the caller already has, while the New macros
   allocate and initialise in one call. Sizes come from the type object, through tp_basicsize and
   tp_itemsize. The upper-case names are aliases of the mixed-case ones. */
PyAPI_FUNC(void *) PyObject_Malloc(size_t);
PyAPI_FUNC(void *) PyObject_Realloc(void *, size_t);
PyAPI_FUNC(void) PyObject_Free(void *);

#define PyObject_MALLOC PyObject_Malloc
#define PyObject_REALLOC PyObject_Realloc
#define PyObject_FREE PyObject_Free
#define PyObject_Del PyObject_Free
#define PyObject_DEL PyObject_Free

PyAPI_FUNC(PyObject *) PyObject_Init(PyObject *, PyTypeObject *);
PyAPI_FUNC(PyVarObject *) PyObject_InitVar(PyVarObject *, PyTypeObject *, Py_ssize_t);
PyAPI_FUNC(PyObject *) _PyObject_New(PyTypeObject *);
PyAPI_FUNC(PyVarObject *) _PyObject_NewVar(PyTypeObject *, Py_ssize_t);

/* The cast lets a pointer to any struct that begins with the object header be passed without one
   at the call. */
#define PyObject_INIT(op, typeobj) PyObject_Init((PyObject *)(op), (typeobj))
#define PyObject_INIT_VAR(op, typeobj, size) PyObject_InitVar((PyVarObject *)(op), (typeobj), (size))

#define _PyObject_SIZE(typeobj) ((typeobj)->tp_basicsize)
/* Adds 7 and clears the low three bits, which rounds the size up to a multiple of 8: a basic size
   of 24 with 5 one-byte items gives 29, then 36, then 32. A sum of 32 stays 32. The sum has to fit
   the signed type. */
#define _PyObject_VAR_SIZE(typeobj, nitems) \
  (size_t)(((typeobj)->tp_basicsize + (nitems) * (typeobj)->tp_itemsize + (SIZEOF_VOID_P - 1)) & ~(SIZEOF_VOID_P - 1))

/* The cast changes only the static type. The struct named by type must be the one that typeobj
   describes. */
#define PyObject_New(type, typeobj) ((type *)_PyObject_New(typeobj))
#define PyObject_NewVar(type, typeobj, n) ((type *)_PyObject_NewVar((typeobj), (n)))
#define PyObject_NEW PyObject_New
#define PyObject_NEW_VAR PyObject_NewVar

/* No cycle collector: the GC calls exist so that ordinary modules build. */
PyAPI_FUNC(PyObject *) _PyObject_GC_New(PyTypeObject *);
PyAPI_FUNC(PyVarObject *) _PyObject_GC_NewVar(PyTypeObject *, Py_ssize_t);
PyAPI_FUNC(void) PyObject_GC_Track(void *);
PyAPI_FUNC(void) PyObject_GC_UnTrack(void *);
PyAPI_FUNC(void) PyObject_GC_Del(void *);
#define PyObject_GC_New(type, typeobj) ((type *)_PyObject_GC_New(typeobj))
#define PyObject_GC_NewVar(type, typeobj, n) ((type *)_PyObject_GC_NewVar((typeobj), (n)))
#define _PyObject_GC_TRACK(o) PyObject_GC_Track(o)
#define _PyObject_GC_UNTRACK(o) PyObject_GC_UnTrack(o)
/* A constant, so the argument is not evaluated and a branch that depends on it is dead code. */
#define PyObject_IS_GC(o) 0
/* Usable only inside a function that returns int and has variables named visit and arg. A NULL
   field is skipped, and a nonzero result leaves the enclosing function at once. The argument op is
   evaluated twice. */
#define Py_VISIT(op)                           \
  do {                                         \
    if (op) {                                  \
      int vret = visit((PyObject *)(op), arg); \
      if (vret) return vret;                   \
    }                                          \
  } while (0)

#endif /* !Py_OBJIMPL_H */
