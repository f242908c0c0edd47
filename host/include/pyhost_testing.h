/* Host-only calls for the launcher, tests and benchmarks. Nothing here
 * exists in a real interpreter; code that users build must not include this
 * header. */
#ifndef PYHOST_TESTING_H
#define PYHOST_TESTING_H

#include "Python.h"
#include "frameobject.h"

/* Objects made and not yet deallocated (static objects such as types and
 * None are not counted), and the total of all reference counts taken and
 * dropped (_Py_RefTotal). Equal figures before and after an operation show
 * that it left nothing behind. */
PyAPI_FUNC(Py_ssize_t) PyHost_LiveObjects(void);
PyAPI_FUNC(Py_ssize_t) PyHost_TotalRefs(void);

/* Allocation-failure injection: PyHost_FailAllocation(n) makes the n-th
 * allocation from now (1 = the next one) through PyMem_* or PyObject_Malloc
 * fail, and only that one; the caller then sees the ordinary MemoryError.
 * 0 cancels a pending failure. PyHost_AllocationCount counts every allocation
 * made since start-up, so that a test can count an operation's allocations
 * first and then fail each in turn. */
PyAPI_FUNC(void) PyHost_FailAllocation(Py_ssize_t n);
PyAPI_FUNC(Py_ssize_t) PyHost_AllocationCount(void);
/* 1 when the injected failure has happened since it was armed. */
PyAPI_FUNC(int) PyHost_AllocationFailed(void);

/* Replace the text that Py_GetVersion returns; NULL restores the host's own. */
PyAPI_FUNC(void) PyHost_SetVersion(const char *text);

/* Interpreter-level functions without a compiler: a function object whose
 * code object has the given argument count, variable names (a tuple of
 * strings, or NULL for "a0", "a1", ...) and co_flags, and whose frames are
 * evaluated by calling `body` with the frame, its local slots already
 * filled. The body returns a new reference, or NULL with an exception set. */
typedef PyObject *(*PyHost_NativeBody)(PyFrameObject *frame);
/* A code object without arguments or variables, as a compiler makes for a
 * module's statements, whose frames `body` evaluates: run it with
 * PyEval_EvalCode. */
PyAPI_FUNC(PyCodeObject *)
    PyHost_NewNativeCode(const char *filename, const char *name, int firstlineno, PyHost_NativeBody body);
PyAPI_FUNC(PyObject *) PyHost_NewNativeFunction(const char *name, int argcount, PyObject *varnames, int co_flags,
                                                PyHost_NativeBody body, PyObject *globals);

#endif /* !PYHOST_TESTING_H */
