/* Start-up hooks and counters that the host's own pieces share. Not part of
 * the interpreter's interface: nothing outside host/ includes this. */
#ifndef PYHOST_INTERNAL_RUNTIME_H
#define PYHOST_INTERNAL_RUNTIME_H

#include "Python.h"

/* Start-up, in the order Py_Initialize runs them (host/pythonrun.cpp).
 * Each returns 0, or -1 after printing why (start-up failures are fatal). */
int pyhost_init_memory(void);        /* host/memory.cpp */
int pyhost_init_threadstate(void);   /* host/ceval.cpp: the one thread state */
int pyhost_init_types(void);         /* host/objects/typeobject.cpp: PyType_Ready of every built-in type */
int pyhost_init_exceptions(void);    /* host/exceptions.cpp: the exception classes */
int pyhost_init_object_names(void);  /* host/object.cpp: the special method names it looks up */
int pyhost_init_characters(void);    /* host/objects/stringobject.cpp: the shared one-character strings */
int pyhost_init_unicode_empty(void); /* host/objects/unicodeobject.cpp: the shared empty unicode */
int pyhost_init_import(void);        /* host/import.cpp: sys.modules and the interpreter state */
int pyhost_init_builtins(void);      /* host/bltinmodule.cpp: __builtin__ into sys.modules */
int pyhost_init_sys(void);           /* host/sysmodule.cpp: sys, with stdout/stderr file objects */
int pyhost_init_os(void);            /* host/osmodule.cpp: os, importable by name */
int pyhost_init_warnings(void);      /* host/warnings.cpp: the -W options given so far, a bad one reported */
int pyhost_init_signals(void);       /* host/signals.cpp: the SIGINT handler */
void pyhost_fini_signals(void);      /* host/signals.cpp: the handler found at start-up again */
void pyhost_fini(void);              /* host/pythonrun.cpp */

/* Object accounting (host/object.cpp): _Py_NewReference counts an object
 * in, _Py_Dealloc counts it out. */
extern Py_ssize_t pyhost_live_objects;

/* Allocation (host/memory.cpp): every PyMem_* and PyObject_Malloc call goes
 * through here; returns 1 when the failure injection says this one fails. */
int pyhost_allocation_fails(void);

/* The version text Py_GetVersion returns (host/pythonrun.cpp). */
extern const char *pyhost_version_override;

/* sys.version_info, a struct sequence of these fields
 * (host/objects/versioninfo.cpp). */
PyObject *pyhost_new_version_info(int major, int minor, int micro, const char *level, int serial);

/* The builtins and sys modules, borrowed, once start-up has made them. */
PyObject *pyhost_builtins_module(void); /* host/bltinmodule.cpp */
PyObject *pyhost_sys_module(void);      /* host/sysmodule.cpp */

#endif /* !PYHOST_INTERNAL_RUNTIME_H */
