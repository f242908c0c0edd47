/* The sys module: the interpreter's process-wide settings and streams. */

#include "Python.h"
#include "frameobject.h"
#include "internal/runtime.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// Builds the sys module and serves as the C-level way to read and write its attributes.
// pyhost_init_sys creates the module once and fills its dictionary with streams, version data and
// an empty path; the path and argv setters then replace entries through PySys_SetObject. Both
// accessors work on the dictionary of the one shared module pointer, so before that pointer is set
// a lookup finds nothing and a store fails with SystemError. The formatted writers look their
// stream up at each call, so a replaced sys.stdout or sys.stderr takes effect at once.
void pyhost_add_builtin_module(const char *name, PyObject *module); /* host/import.cpp */

// NULL until pyhost_init_sys has made the module; afterwards it holds a reference of its own,
// which keeps the dictionary alive for the borrowed pointers handed out here.
static PyObject *sys_module;

PyObject *pyhost_sys_module(void) { return sys_module; }

static PyObject *sysdict(void) { return sys_module != NULL ? PyModule_GetDict(sys_module) : NULL; }

/* NULL without an exception when sys has no such attribute. Unlike 2.7,
 * a MemoryError from making the key stays set instead of being swallowed,
 * so that callers can tell "no memory" from "absent". */
PyObject *PySys_GetObject(char *name) {
  PyObject *sd = sysdict();
  if (sd == NULL) return NULL;
  PyObject *key = PyString_FromString(name);
  if (key == NULL) return NULL;
  PyObject *v = PyDict_GetItem(sd, key);
  // Only the key is released: `v` is borrowed from the dictionary, so a caller that keeps it past
  // a change to sys must take its own reference.
  Py_DECREF(key);
  return v;
}

// A NULL `v` deletes the attribute, and deleting one that is absent succeeds. Otherwise the
// dictionary takes its own reference and the caller still owns the one it passed.
int PySys_SetObject(char *name, PyObject *v) {
  PyObject *sd = sysdict();
  if (sd == NULL) {
    PyErr_SetString(PyExc_SystemError, "lost sys module");
    return -1;
  }
  if (v == NULL) {
    PyObject *key = PyString_FromString(name);
    if (key == NULL) return -1;
    int status = PyDict_GetItem(sd, key) == NULL ? 0 : PyDict_DelItem(sd, key);
    Py_DECREF(key);
    return status;
  }
  return PyDict_SetItemString(sd, name, v);
}

// Falls back to `def` when the attribute is missing, is not a real file object, or has no C stream
// behind it.
FILE *PySys_GetFile(char *name, FILE *def) {
  FILE *fp = NULL;
  PyObject *v = PySys_GetObject(name);
  if (v != NULL && PyFile_Check(v)) fp = PyFile_AsFile(v);
  return fp != NULL ? fp : def;
}

// Exits by raising SystemExit, so callers up the stack can still clean up or catch it. Without an
// argument the value stays NULL, which stands for None.
static PyObject *sys_exit(PyObject *self, PyObject *args) {
  PyObject *exit_code = NULL;
  if (!PyArg_UnpackTuple(args, "exit", 0, 1, &exit_code)) return NULL;
  PyErr_SetObject(PyExc_SystemExit, exit_code);
  return NULL;
}

static PyObject *sys_getrecursionlimit(PyObject *self, PyObject *unused) {
  return PyInt_FromLong(Py_GetRecursionLimit());
}

static PyObject *sys_setrecursionlimit(PyObject *self, PyObject *args) {
  int new_limit;
  if (!PyArg_ParseTuple(args, "i:setrecursionlimit", &new_limit)) return NULL;
  // Zero and negative limits are refused before the setter runs, so the old limit stays in force.
  if (new_limit <= 0) {
    PyErr_SetString(PyExc_ValueError, "recursion limit must be positive");
    return NULL;
  }
  Py_SetRecursionLimit(new_limit);
  Py_RETURN_NONE;
}

static PyObject *sys_getrefcount(PyObject *self, PyObject *arg) { return PyInt_FromSsize_t(arg->ob_refcnt); }

static PyObject *sys_exc_info(PyObject *self, PyObject *unused) {
  PyThreadState *tstate = PyThreadState_GET();
  // NULL slots become None, and the "O" format adds references, so the thread state keeps its own.
  return Py_BuildValue("(OOO)", tstate->exc_type != NULL ? tstate->exc_type : Py_None,
                       tstate->exc_value != NULL ? tstate->exc_value : Py_None,
                       tstate->exc_traceback != NULL ? tstate->exc_traceback : Py_None);
}

static PyObject *sys_getdefaultencoding(PyObject *self, PyObject *unused) { return PyString_FromString("ascii"); }

static PyObject *sys_getframe(PyObject *self, PyObject *args) {
  PyFrameObject *f = PyThreadState_GET()->frame;
  // Without an argument the depth stays -1, which skips the walk just as 0 does and yields the
  // current frame; 1 yields its caller. A chain that ends too early leaves `f` NULL and gives the
  // ValueError.
  int depth = -1;
  if (!PyArg_ParseTuple(args, "|i:_getframe", &depth)) return NULL;
  while (depth > 0 && f != NULL) {
    f = f->f_back;
    --depth;
  }
  if (f == NULL) {
    PyErr_SetString(PyExc_ValueError, "call stack is not deep enough");
    return NULL;
  }
  // The frame is borrowed from the thread state or from the frame above it, so the result needs
  // its own reference.
  Py_INCREF(f);
  return (PyObject *)f;
}

static PyMethodDef sys_methods[] = {
    {"exc_info", sys_exc_info, METH_NOARGS, NULL},
    {"exit", sys_exit, METH_VARARGS, NULL},
    {"getdefaultencoding", sys_getdefaultencoding, METH_NOARGS, NULL},
    {"getrecursionlimit", sys_getrecursionlimit, METH_NOARGS, NULL},
    {"getrefcount", sys_getrefcount, METH_O, NULL},
    {"setrecursionlimit", sys_setrecursionlimit, METH_VARARGS, NULL},
    {"_getframe", sys_getframe, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

/* sys.argv is absent until an embedding program or the launcher sets it.
 * A list of the arguments, or [''] when there are none. */
static PyObject *make_argv(int argc, char **argv) {
  static char empty[] = "";
  static char *empty_argv[1] = {empty};
  if (argc <= 0 || argv == NULL) {
    argc = 1;
    argv = empty_argv;
  }
  PyObject *av = PyList_New(argc);
  if (av == NULL) return NULL;
  for (int i = 0; i < argc; i++) {
    PyObject *v = PyString_FromString(argv[i]);
    if (v == NULL) {
      Py_DECREF(av);
      return NULL;
    }
    // The list takes over the reference to `v`, so it is not released here; on failure, dropping
    // the list frees the strings stored so far.
    PyList_SET_ITEM(av, i, v);
  }
  return av;
}

/* The directory of argv[0] that 2.7 puts at sys.path[0]: real path of the
 * script's directory, or '' for "-c", an empty name or one without a slash
 * that does not resolve. */
static PyObject *script_directory(int argc, char *argv0) {
  char fullpath[PATH_MAX];
  const char *name = argc > 0 && argv0 != NULL ? argv0 : "";
  // "-c" is not resolved, so a file of that name in the current directory cannot affect the
  // result. A path that fails to resolve is kept as given: "dir/x.py" still yields "dir".
  if (argc > 0 && argv0 != NULL && strcmp(argv0, "-c") != 0 && realpath(argv0, fullpath) != NULL) name = fullpath;
  const char *p = strrchr(name, '/');
  Py_ssize_t n = 0;
  if (p != NULL) {
    // For "/a/b/x.py" the last slash is at 4, so n is 5, then 4, giving "/a/b". For "/x.py" n is 1
    // and stays so, giving "/".
    n = p + 1 - name;
    if (n > 1) n--; /* drop the trailing slash, except for the root */
  }
  return PyString_FromStringAndSize(name, n);
}

// Failures end the process, since there is no status to return. Each call with `updatepath`
// inserts another entry at the front of sys.path; earlier ones are not removed.
void PySys_SetArgvEx(int argc, char **argv, int updatepath) {
  PyObject *av = make_argv(argc, argv);
  if (av == NULL) Py_FatalError("no mem for sys.argv");
  if (PySys_SetObject((char *)"argv", av) != 0) Py_FatalError("can't assign sys.argv");
  Py_DECREF(av);
  PyObject *path = PySys_GetObject((char *)"path");
  if (updatepath && path != NULL) {
    PyObject *dir = script_directory(argc, argc > 0 && argv != NULL ? argv[0] : NULL);
    if (dir == NULL) Py_FatalError("no mem for sys.path insertion");
    if (PyList_Insert(path, 0, dir) < 0) Py_FatalError("sys.path.insert(0) failed");
    Py_DECREF(dir);
  }
}

void PySys_SetArgv(int argc, char **argv) { PySys_SetArgvEx(argc, argv, 1); }

/* The ':'-separated entries of `path` as a list; empty entries are kept and
 * stand for the current directory. */
void PySys_SetPath(char *path) {
  PyObject *v = PyList_New(0);
  if (v == NULL) Py_FatalError("can't create sys.path");
  // "/a::/b" gives "/a", "" and "/b". The test for the end comes after the append, so an empty
  // string gives one empty entry and a trailing ':' adds one.
  for (const char *p = path;;) {
    const char *end = strchr(p, ':');
    Py_ssize_t n = end != NULL ? end - p : (Py_ssize_t)strlen(p);
    PyObject *entry = PyString_FromStringAndSize(p, n);
    if (entry == NULL || PyList_Append(v, entry) < 0) Py_FatalError("can't create sys.path");
    Py_DECREF(entry);
    if (end == NULL) break;
    p = end + 1;
  }
  // sys.path is bound to a new list; code still holding the old list does not see the change.
  if (PySys_SetObject((char *)"path", v) != 0) Py_FatalError("can't assign sys.path");
  Py_DECREF(v);
}

/* Through sys.stdout or sys.stderr when it is set and not the C stream
 * itself, at most 1000 bytes; the C stream otherwise. The pending exception
 * survives the write. */
static void mywrite(const char *name, FILE *fp, const char *format, va_list va) {
  PyObject *error_type, *error_value, *error_traceback;
  // The exception is set aside first because the lookup and the write may run Python code or set
  // errors of their own.
  PyErr_Fetch(&error_type, &error_value, &error_traceback);
  PyObject *file = PySys_GetObject((char *)name);
  if (file == NULL || PyFile_AsFile(file) == fp) {
    vfprintf(fp, format, va);
  } else {
    char buffer[1001];
    // The result is the full length wanted, not the bytes stored. A 1500-byte message puts 1000
    // bytes in the buffer and 1500 >= 1001 adds the truncation mark; exactly 1000 bytes fit
    // without it.
    const int written = PyOS_vsnprintf(buffer, sizeof(buffer), format, va);
    if (PyFile_WriteString(buffer, file) != 0) {
      PyErr_Clear();
      fputs(buffer, fp);
    }
    if (written < 0 || (size_t)written >= sizeof(buffer)) {
      const char *truncated = "... truncated";
      if (PyFile_WriteString(truncated, file) != 0) {
        PyErr_Clear();
        fputs(truncated, fp);
      }
    }
  }
  PyErr_Restore(error_type, error_value, error_traceback);
}

void PySys_WriteStdout(const char *format, ...) {
  va_list va;
  va_start(va, format);
  mywrite("stdout", stdout, format, va);
  va_end(va);
}

void PySys_WriteStderr(const char *format, ...) {
  va_list va;
  va_start(va, format);
  mywrite("stderr", stderr, format, va);
  va_end(va);
}

static std::string executable_path(void) {
  char buffer[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length. A failure
  // gives an empty string, and sys.executable is then ''.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, (size_t)n) : std::string();
}

/* Stores `value` (a new reference, NULL after a failure) as sys.NAME. */
static int set_attr(PyObject *dict, const char *name, PyObject *value) {
  // Accepting NULL lets a maker call be nested directly in the argument; the exception it set is
  // left for the caller.
  if (value == NULL) return -1;
  int status = PyDict_SetItemString(dict, name, value);
  Py_DECREF(value);
  return status;
}

static int set_stream(PyObject *dict, const char *name, const char *dunder, FILE *fp, const char *filename,
                      const char *mode) {
  // With no close function, closing the file object leaves the C stream open. Both names get the
  // same object, so a program that replaces sys.stdout can restore it from sys.__stdout__.
  PyObject *file = PyFile_FromFile(fp, (char *)filename, (char *)mode, NULL);
  if (file == NULL) return -1;
  if (PyDict_SetItemString(dict, name, file) < 0 || PyDict_SetItemString(dict, dunder, file) < 0) {
    Py_DECREF(file);
    return -1;
  }
  Py_DECREF(file);
  return 0;
}

int pyhost_init_sys(void) {
  PyObject *m = Py_InitModule4_64("sys", sys_methods, NULL, NULL, PYTHON_API_VERSION);
  if (m == NULL) return -1;
  sys_module = m;
  // Py_InitModule4_64 returns a borrowed reference, so the static pointer needs one of its own.
  Py_INCREF(sys_module);
  pyhost_add_builtin_module("sys", m);
  PyThreadState *tstate = PyThreadState_GET();
  PyObject *d = PyModule_GetDict(m);
  if (tstate != NULL && tstate->interp != NULL) tstate->interp->sysdict = d;

  if (set_stream(d, "stdin", "__stdin__", stdin, "<stdin>", "r") < 0 ||
      set_stream(d, "stdout", "__stdout__", stdout, "<stdout>", "w") < 0 ||
      set_stream(d, "stderr", "__stderr__", stderr, "<stderr>", "w") < 0)
    return -1;

  // Runs after the import start-up step, which has to provide the modules dictionary; that one is
  // borrowed and so bypasses set_attr. The chain stops at the first failure, before later values
  // are made, so none leak. The path stays empty until init_path runs, and the version text is
  // read just this once.
  if (PyDict_SetItemString(d, "modules", PyImport_GetModuleDict()) < 0 || set_attr(d, "path", PyList_New(0)) < 0 ||
      set_attr(d, "warnoptions", PyList_New(0)) < 0 ||
      set_attr(d, "version", PyString_FromString(Py_GetVersion())) < 0 ||
      set_attr(d, "hexversion", PyInt_FromLong(PY_VERSION_HEX)) < 0 ||
      set_attr(d, "api_version", PyInt_FromLong(PYTHON_API_VERSION)) < 0 ||
      set_attr(d, "maxint", PyInt_FromLong(LONG_MAX)) < 0 ||
      set_attr(d, "maxsize", PyInt_FromSsize_t(PY_SSIZE_T_MAX)) < 0 ||
      set_attr(d, "maxunicode", PyInt_FromLong(0x10FFFF)) < 0 ||
      set_attr(d, "platform", PyString_FromString(Py_GetPlatform())) < 0 ||
      set_attr(d, "byteorder", PyString_FromString("little")) < 0 ||
      set_attr(d, "version_info",
               pyhost_new_version_info(PY_MAJOR_VERSION, PY_MINOR_VERSION, PY_MICRO_VERSION, "final",
                                       PY_RELEASE_SERIAL)) < 0 ||
      set_attr(d, "builtin_module_names",
               Py_BuildValue("(sssss)", "__builtin__", "__main__", "exceptions", "os", "sys")) < 0 ||
      set_attr(d, "executable", PyString_FromString(executable_path().c_str())) < 0 ||
      set_attr(d, "dont_write_bytecode", PyBool_FromLong(0)) < 0)
    return -1;
  return 0;
}
