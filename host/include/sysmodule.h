/* The sys module. */
#ifndef Py_SYSMODULE_H
#define Py_SYSMODULE_H

/* Declares C access to the attributes of sys by name, the setup of its argument list and path, and
   printf-style output to its streams. */
PyAPI_FUNC(PyObject *) PySys_GetObject(char *);
PyAPI_FUNC(int) PySys_SetObject(char *, PyObject *);
/* The second argument is the fallback when the named entry is no real file. */
PyAPI_FUNC(FILE *) PySys_GetFile(char *, FILE *);
PyAPI_FUNC(void) PySys_SetArgv(int, char **);
PyAPI_FUNC(void) PySys_SetArgvEx(int, char **, int);
PyAPI_FUNC(void) PySys_SetPath(char *);
PyAPI_FUNC(void) PySys_WriteStdout(const char *format, ...) __attribute__((format(printf, 1, 2)));
PyAPI_FUNC(void) PySys_WriteStderr(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif /* !Py_SYSMODULE_H */
