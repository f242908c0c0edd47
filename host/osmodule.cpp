/* The os module: the few names of the operating-system interface that the
 * module and the tests use. A built-in module here; os.py over posix in 2.7. */

#include "Python.h"
#include "internal/runtime.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <vector>

// Builds the module from a function table, POSIX string constants and a dict copied from the
// process environment at start-up. pyhost_init_os has to run before os_getenv, which finds the
// dict through os_module. The lookup is made afresh on each call, so getenv sees a changed or
// replaced os.environ, but nothing here writes such changes back to the process.
extern char **environ;

void pyhost_add_builtin_module(const char *name, PyObject *module); /* host/import.cpp */

// Borrowed: Py_InitModule4_64 hands out no reference of its own, and none is added.
static PyObject *os_module; /* module functions get no self of their own */

static PyObject *os_getcwd(PyObject *self, PyObject *unused) {
  std::vector<char> buffer(1026);
  // ERANGE means the path did not fit, so the buffer doubles, 1026 to 2052 and so on; other errors
  // raise OSError.
  while (getcwd(buffer.data(), buffer.size()) == NULL) {
    if (errno != ERANGE) return PyErr_SetFromErrno(PyExc_OSError);
    buffer.resize(buffer.size() * 2);
  }
  return PyString_FromString(buffer.data());
}

static PyObject *os_getpid(PyObject *self, PyObject *unused) { return PyInt_FromLong((long)getpid()); }

/* os.getenv reads os.environ, as os.py's does */
static PyObject *os_getenv(PyObject *self, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"key", (char *)"default", NULL};
  PyObject *key, *dflt = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:getenv", kwlist, &key, &dflt)) return NULL;
  PyObject *environ_dict = PyObject_GetAttrString(os_module, "environ");
  if (environ_dict == NULL) return NULL;
  // The result is borrowed, and PyDict_GetItem suppresses errors, so an unhashable key simply
  // gives the default.
  PyObject *value = PyDict_Check(environ_dict) ? PyDict_GetItem(environ_dict, key) : NULL;
  if (value == NULL) value = dflt;
  // Taken before the dict is released, which might otherwise free the value.
  Py_INCREF(value);
  Py_DECREF(environ_dict);
  return value;
}

static PyMethodDef os_methods[] = {
    {"getcwd", os_getcwd, METH_NOARGS, NULL},
    {"getenv", (PyCFunction)(void (*)(void))os_getenv, METH_VARARGS | METH_KEYWORDS, NULL},
    {"getpid", os_getpid, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static PyObject *make_environ(void) {
  PyObject *d = PyDict_New();
  if (d == NULL) return NULL;
  for (char **e = environ; e != NULL && *e != NULL; e++) {
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; entries without one are
    // skipped.
    const char *p = strchr(*e, '=');
    if (p == NULL) continue;
    PyObject *k = PyString_FromStringAndSize(*e, p - *e);
    PyObject *v = PyString_FromString(p + 1);
    if (k == NULL || v == NULL) {
      Py_XDECREF(k);
      Py_XDECREF(v);
      Py_DECREF(d);
      return NULL;
    }
    /* the first of duplicate entries wins, as getenv() finds it */
    int status = PyDict_GetItem(d, k) == NULL ? PyDict_SetItem(d, k, v) : 0;
    // The dict holds its own references, so these go whether or not the insertion worked.
    Py_DECREF(k);
    Py_DECREF(v);
    if (status < 0) {
      Py_DECREF(d);
      return NULL;
    }
  }
  return d;
}

int pyhost_init_os(void) {
  PyObject *m = Py_InitModule4_64("os", os_methods, NULL, NULL, PYTHON_API_VERSION);
  if (m == NULL) return -1;
  pyhost_add_builtin_module("os", m);
  os_module = m;
  Py_INCREF(PyExc_OSError); /* for PyModule_AddObject to take; start-up failures are fatal */
  if (PyModule_AddStringConstant(m, "name", "posix") < 0 || PyModule_AddStringConstant(m, "sep", "/") < 0 ||
      PyModule_AddStringConstant(m, "pathsep", ":") < 0 || PyModule_AddStringConstant(m, "curdir", ".") < 0 ||
      PyModule_AddStringConstant(m, "pardir", "..") < 0 || PyModule_AddStringConstant(m, "linesep", "\n") < 0 ||
      PyModule_AddStringConstant(m, "extsep", ".") < 0 || PyModule_AddObject(m, "error", PyExc_OSError) < 0)
    return -1;
  PyObject *env = make_environ();
  // PyModule_AddObject takes over env only on success, so a failure must release it here.
  if (env == NULL || PyModule_AddObject(m, "environ", env) < 0) {
    Py_XDECREF(env);
    return -1;
  }
  return 0;
}
