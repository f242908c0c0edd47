/* Raw memory of the interpreter's allocators. */
#ifndef Py_PYMEM_H
#define Py_PYMEM_H

/* Declares the raw allocator, its aliases and typed array macros that guard the size
   multiplication. A block from here goes back through PyMem_Free. */
PyAPI_FUNC(void *) PyMem_Malloc(size_t);
PyAPI_FUNC(void *) PyMem_Realloc(void *, size_t);
PyAPI_FUNC(void) PyMem_Free(void *);

#define PyMem_MALLOC PyMem_Malloc
#define PyMem_REALLOC PyMem_Realloc
#define PyMem_FREE PyMem_Free
#define PyMem_Del PyMem_Free
#define PyMem_DEL PyMem_Free

/* Rejects a count whose byte size would pass PY_SSIZE_T_MAX: for 8-byte items the largest is 2^60
   - 1. A negative n becomes a huge size_t and also gives NULL. */
#define PyMem_New(type, n) \
  (((size_t)(n) > PY_SSIZE_T_MAX / sizeof(type)) ? NULL : ((type *)PyMem_Malloc((n) * sizeof(type))))
#define PyMem_NEW PyMem_New
/* Assigns to p even on failure, when the old block still exists, so keep a copy of the old pointer
   to free it. */
#define PyMem_Resize(p, type, n) \
  ((p) = ((size_t)(n) > PY_SSIZE_T_MAX / sizeof(type)) ? NULL : (type *)PyMem_Realloc((p), (n) * sizeof(type)))
#define PyMem_RESIZE PyMem_Resize

#endif /* !Py_PYMEM_H */
