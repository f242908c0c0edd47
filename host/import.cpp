/* Import: sys.modules first, then NAME.so along sys.path and its initNAME.
 * Absolute imports of top-level names only: no packages, no source files. */

#include "Python.h"
#include "internal/runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <string>

static PyObject *modules; /* sys.modules, the interpreter state's too */

/* The modules that start-up makes, so that one removed from sys.modules
 * comes back as the same object, as 2.7's built-in modules do. */
static std::map<std::string, PyObject *> &builtin_modules(void) {
  static std::map<std::string, PyObject *> table;
  return table;
}

/* Start-up registration by __builtin__, sys and os (bltinmodule.cpp, sysmodule.cpp, osmodule.cpp). */
void pyhost_add_builtin_module(const char *name, PyObject *module) {
  Py_INCREF(module);
  builtin_modules()[name] = module;
}

static PyInterpreterState fallback_interp;

int pyhost_init_import(void) {
  modules = PyDict_New();
  if (modules == NULL) return -1;
  PyThreadState *tstate = PyThreadState_GET();
  if (tstate != NULL) {
    if (tstate->interp == NULL) {
      fallback_interp.tstate_head = tstate;
      tstate->interp = &fallback_interp;
    }
    tstate->interp->modules = modules;
    tstate->interp->dlopenflags = RTLD_NOW;
  }
  return 0;
}

PyObject *PyImport_GetModuleDict(void) { return modules; }

/* sys.modules[name], borrowed, or NULL when absent; -1 when the key cannot
 * be made. PyDict_GetItemString would swallow that MemoryError and make
 * the module look absent, so that an import would run its init again or
 * PyImport_AddModule would replace a module that exists. */
static int lookup_module(const char *name, PyObject **result) {
  PyObject *key = PyString_FromString(name);
  if (key == NULL) return -1;
  *result = PyDict_GetItem(modules, key);
  Py_DECREF(key);
  return 0;
}

PyObject *PyImport_AddModule(const char *name) {
  PyObject *m;
  if (lookup_module(name, &m) < 0) return NULL;
  if (m != NULL && PyModule_Check(m)) return m;
  m = PyModule_New(name);
  if (m == NULL) return NULL;
  if (PyDict_SetItemString(modules, name, m) != 0) {
    Py_DECREF(m);
    return NULL;
  }
  Py_DECREF(m); /* sys.modules holds it */
  return m;
}

static const char api_version_warning[] =
    "Python C API version mismatch for module %.100s: This Python has API version %d, module %.100s has version %d.";

PyObject *Py_InitModule4_64(const char *name, PyMethodDef *methods, const char *doc, PyObject *passthrough,
                            int module_api_version) {
  PyObject *m, *d, *n = NULL, *v;

  if (!Py_IsInitialized()) Py_FatalError("Interpreter not initialized (version mismatch?)");
  if (module_api_version != PYTHON_API_VERSION) {
    char message[512];
    PyOS_snprintf(message, sizeof(message), api_version_warning, name, PYTHON_API_VERSION, name, module_api_version);
    if (PyErr_Warn(PyExc_RuntimeWarning, message)) return NULL;
  }
  if ((m = PyImport_AddModule(name)) == NULL) return NULL;
  d = PyModule_GetDict(m);
  if (methods != NULL) {
    n = PyString_FromString(name);
    if (n == NULL) goto error;
    for (PyMethodDef *ml = methods; ml->ml_name != NULL; ml++) {
      if ((ml->ml_flags & METH_CLASS) || (ml->ml_flags & METH_STATIC)) {
        PyErr_SetString(PyExc_ValueError, "module functions cannot set METH_CLASS or METH_STATIC");
        goto error;
      }
      v = PyCFunction_NewEx(ml, passthrough, n);
      if (v == NULL) goto error;
      int status = PyDict_SetItemString(d, ml->ml_name, v);
      Py_DECREF(v);
      if (status != 0) goto error;
    }
    Py_CLEAR(n);
  }
  if (doc != NULL) {
    v = PyString_FromString(doc);
    if (v == NULL) goto error;
    int status = PyDict_SetItemString(d, "__doc__", v);
    Py_DECREF(v);
    if (status != 0) goto error;
  }
  return m;

error:
  Py_XDECREF(n);
  return NULL;
}

/* NAME.so in the first directory of sys.path that has it, as the path that
 * becomes __file__ ("" is the current directory); empty when none has it. */
static std::string find_extension(const char *name) {
  PyObject *path = PySys_GetObject((char *)"path");
  if (path == NULL || !PyList_Check(path)) return std::string(); /* with the MemoryError of a failed lookup, if any */
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(path); i++) {
    PyObject *entry = PyList_GET_ITEM(path, i);
    /* 2.7 skips entries that are not strings */
    if (!PyString_Check(entry)) continue;
    std::string file(PyString_AS_STRING(entry), PyString_GET_SIZE(entry));
    if (file.find('\0') != std::string::npos) continue;
    if (!file.empty() && file.back() != '/') file += '/';
    file += name;
    file += ".so";
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
  }
  return std::string();
}

static PyObject *load_extension(const char *name, const std::string &pathname) {
  typedef void (*init_function)(void);

  /* dlopen searches the library path for a name without a slash */
  std::string dlpath = pathname.find('/') == std::string::npos ? "./" + pathname : pathname;
  PyThreadState *tstate = PyThreadState_GET();
  int flags =
      tstate != NULL && tstate->interp != NULL && tstate->interp->dlopenflags ? tstate->interp->dlopenflags : RTLD_NOW;
  void *handle = dlopen(dlpath.c_str(), flags);
  if (handle == NULL) {
    const char *error = dlerror();
    PyErr_SetString(PyExc_ImportError, error != NULL ? error : "dlopen failed");
    return NULL;
  }
  std::string funcname = std::string("init") + name;
  init_function init = (init_function)dlsym(handle, funcname.c_str());
  if (init == NULL) {
    PyErr_Format(PyExc_ImportError, "dynamic module does not define init function (init%.200s)", name);
    return NULL;
  }
  init();
  if (PyErr_Occurred()) return NULL;
  PyObject *m;
  if (lookup_module(name, &m) < 0) return NULL;
  if (m == NULL) {
    PyErr_SetString(PyExc_SystemError, "dynamic module not initialized properly");
    return NULL;
  }
  if (PyModule_Check(m)) {
    if (PyModule_AddStringConstant(m, "__file__", pathname.c_str()) < 0)
      PyErr_Clear(); /* as 2.7: the module loaded, only __file__ is missing */
  }
  Py_INCREF(m);
  return m;
}

static PyObject *import_name(const char *name) {
  if (name[0] == '\0') {
    PyErr_SetString(PyExc_ValueError, "Empty module name");
    return NULL;
  }
  PyObject *m;
  if (lookup_module(name, &m) < 0) return NULL;
  if (m != NULL) {
    Py_INCREF(m);
    return m;
  }
  auto builtin = builtin_modules().find(name);
  if (builtin != builtin_modules().end()) {
    if (PyDict_SetItemString(modules, name, builtin->second) < 0) return NULL;
    Py_INCREF(builtin->second);
    return builtin->second;
  }
  const char *dot = strchr(name, '.');
  if (dot == NULL) {
    std::string pathname = find_extension(name);
    if (!pathname.empty()) return load_extension(name, pathname);
    if (PyErr_Occurred()) return NULL;
  } else {
    /* No module here is a package. When the head imports, it is the
     * next name that its package lacks, as 2.7 reports it; when it does
     * not, the whole name is missing. */
    std::string head(name, dot - name);
    PyObject *known;
    if (lookup_module(head.c_str(), &known) < 0) return NULL;
    bool head_exists = known != NULL || builtin_modules().count(head) != 0;
    if (!head_exists) {
      head_exists = !find_extension(head.c_str()).empty();
      if (PyErr_Occurred()) return NULL;
    }
    if (head_exists) {
      PyObject *package = import_name(head.c_str());
      if (package == NULL) return NULL;
      Py_DECREF(package);
      const char *next_dot = strchr(dot + 1, '.');
      std::string next = next_dot != NULL ? std::string(dot + 1, next_dot - dot - 1) : std::string(dot + 1);
      PyErr_Format(PyExc_ImportError, "No module named %.200s", next.c_str());
      return NULL;
    }
  }
  PyErr_Format(PyExc_ImportError, "No module named %.200s", name);
  return NULL;
}

/* Absolute imports only: level is accepted and ignored, and the result is
 * the module itself whether or not a from-list is given. */
PyObject *PyImport_ImportModuleLevel(char *name, PyObject *globals, PyObject *locals, PyObject *fromlist, int level) {
  if (name == NULL) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return import_name(name);
}

PyObject *PyImport_Import(PyObject *module_name) {
  PyObject *silly_list = NULL, *globals = NULL, *builtins = NULL, *import = NULL, *r = NULL;

  /* 2.7 passes a non-empty from-list so that the named module itself,
   * not its top-level package, comes back */
  silly_list = Py_BuildValue("[s]", "__doc__");
  if (silly_list == NULL) goto error;

  /* __import__ from the current globals' builtins, or from __builtin__
   * when no frame is running */
  globals = PyEval_GetGlobals();
  if (globals != NULL) {
    Py_INCREF(globals);
    builtins = PyMapping_GetItemString(globals, (char *)"__builtins__");
  } else {
    builtins = PyImport_ImportModuleLevel((char *)"__builtin__", NULL, NULL, NULL, 0);
    if (builtins == NULL) goto error;
    globals = Py_BuildValue("{sO}", "__builtins__", builtins);
  }
  if (builtins == NULL || globals == NULL) goto error;

  if (PyDict_Check(builtins))
    import = PyMapping_GetItemString(builtins, (char *)"__import__");
  else
    import = PyObject_GetAttrString(builtins, "__import__");
  if (import == NULL) goto error;

  r = PyObject_CallFunction(import, (char *)"OOOOi", module_name, globals, globals, silly_list, 0);
  if (r == NULL) goto error;
  Py_DECREF(r);

  r = PyDict_GetItem(modules, module_name);
  if (r != NULL)
    Py_INCREF(r);
  else if (!PyErr_Occurred())
    /* 2.7 returns NULL without an exception here; say what is missing */
    PyErr_Format(PyExc_ImportError, "No module named %.200s",
                 PyString_Check(module_name) ? PyString_AS_STRING(module_name) : "?");

error:
  Py_XDECREF(globals);
  Py_XDECREF(silly_list);
  Py_XDECREF(builtins);
  Py_XDECREF(import);
  return r;
}

PyObject *PyImport_ImportModule(const char *name) {
  PyObject *pname = PyString_FromString(name);
  if (pname == NULL) return NULL;
  PyObject *result = PyImport_Import(pname);
  Py_DECREF(pname);
  return result;
}

PyObject *PyImport_ImportModuleNoBlock(const char *name) { return PyImport_ImportModule(name); }

/* An extension's initNAME runs once per process, so reloading one gives the
 * module back as it is, as 2.7 does for extensions and built-in modules. */
PyObject *PyImport_ReloadModule(PyObject *m) {
  if (m == NULL || !PyModule_Check(m)) {
    PyErr_SetString(PyExc_TypeError, "reload() argument must be module");
    return NULL;
  }
  const char *name = PyModule_GetName(m);
  if (name == NULL) return NULL;
  PyObject *existing;
  if (lookup_module(name, &existing) < 0) return NULL;
  if (existing != m) {
    PyErr_Format(PyExc_ImportError, "reload(): module %.200s not in sys.modules", name);
    return NULL;
  }
  Py_INCREF(m);
  return m;
}
