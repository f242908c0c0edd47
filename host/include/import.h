/* Importing modules: sys.modules, then NAME.so along sys.path. */
#ifndef Py_IMPORT_H
#define Py_IMPORT_H

/* Finds a module by name, loading it when needed, and hands it back as a new reference. */
PyAPI_FUNC(PyObject *) PyImport_ImportModule(const char *name);
PyAPI_FUNC(PyObject *) PyImport_ImportModuleNoBlock(const char *);
PyAPI_FUNC(PyObject *)
    PyImport_ImportModuleLevel(char *name, PyObject *globals, PyObject *locals, PyObject *fromlist, int level);
/* Level -1 tries an import relative to the package first, then an absolute one. */
#define PyImport_ImportModuleEx(n, g, l, f) PyImport_ImportModuleLevel(n, g, l, f, -1)
PyAPI_FUNC(PyObject *) PyImport_Import(PyObject *name);
/* Returns a borrowed reference, unlike the import calls. */
PyAPI_FUNC(PyObject *) PyImport_AddModule(const char *name);
PyAPI_FUNC(PyObject *) PyImport_GetModuleDict(void);
PyAPI_FUNC(PyObject *) PyImport_ReloadModule(PyObject *m);

#endif /* !Py_IMPORT_H */
