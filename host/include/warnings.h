/* Warnings: shown on stderr, ignored, or raised, as the -W action says. */
#ifndef Py_WARNINGS_H
#define Py_WARNINGS_H

PyAPI_FUNC(int) PyErr_WarnEx(PyObject *category, const char *text, Py_ssize_t stack_level);
PyAPI_FUNC(int) PyErr_WarnExplicit(PyObject *category, const char *message, const char *filename, int lineno,
                                   const char *module, PyObject *registry);
#define PyErr_Warn(category, msg) PyErr_WarnEx(category, msg, 1)
PyAPI_FUNC(void) PySys_AddWarnOption(char *);
PyAPI_FUNC(void) PySys_ResetWarnOptions(void);

#endif /* !Py_WARNINGS_H */
