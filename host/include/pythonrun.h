/* Starting and stopping the interpreter, and reporting an uncaught
 * exception. */
#ifndef Py_PYTHONRUN_H
#define Py_PYTHONRUN_H

/* Declares the calls that bring the interpreter up and down, describe it, print exceptions and end
   the process, with two helpers for signal handlers. Objects can be used only between
   Py_Initialize and Py_Finalize. */
PyAPI_FUNC(void) Py_SetProgramName(char *);
PyAPI_FUNC(char *) Py_GetProgramName(void);
PyAPI_FUNC(void) Py_Initialize(void);
PyAPI_FUNC(void) Py_InitializeEx(int);
PyAPI_FUNC(void) Py_Finalize(void);
PyAPI_FUNC(int) Py_IsInitialized(void);
PyAPI_FUNC(const char *) Py_GetVersion(void);
PyAPI_FUNC(const char *) Py_GetPlatform(void);
PyAPI_FUNC(void) PyErr_Print(void);
PyAPI_FUNC(void) PyErr_PrintEx(int);
PyAPI_FUNC(void) PyErr_Display(PyObject *, PyObject *, PyObject *);
/* Control does not come back, so any cleanup in the caller has to happen before this call. */
PyAPI_FUNC(void) Py_Exit(int) __attribute__((noreturn));
PyAPI_FUNC(void) Py_FatalError(const char *message) __attribute__((noreturn));

typedef void (*PyOS_sighandler_t)(int);
PyAPI_FUNC(PyOS_sighandler_t) PyOS_getsig(int);
PyAPI_FUNC(PyOS_sighandler_t) PyOS_setsig(int, PyOS_sighandler_t);

#endif /* !Py_PYTHONRUN_H */
