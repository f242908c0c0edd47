// The pending exception of the thread state: setting, fetching, matching and
// normalising it, and the common ways of raising.
#include "Python.h"

#include <string.h>

// Takes over the caller's three references, each of which may be NULL. Passing three NULLs clears
// the pending exception.
void PyErr_Restore(PyObject *type, PyObject *value, PyObject *traceback) {
  PyThreadState *tstate = PyThreadState_GET();

  // Only traceback objects may hang off the thread state.
  if (traceback != NULL && !PyTraceBack_Check(traceback)) {
    Py_DECREF(traceback);
    traceback = NULL;
  }
  PyObject *oldtype = tstate->curexc_type;
  PyObject *oldvalue = tstate->curexc_value;
  PyObject *oldtraceback = tstate->curexc_traceback;
  tstate->curexc_type = type;
  tstate->curexc_value = value;
  tstate->curexc_traceback = traceback;
  // Released last: a destructor may look at the new exception.
  Py_XDECREF(oldtype);
  Py_XDECREF(oldvalue);
  Py_XDECREF(oldtraceback);
}

// Adds references of its own because PyErr_Restore consumes them; the caller keeps its own. A
// traceback from an earlier exception is dropped.
void PyErr_SetObject(PyObject *exception, PyObject *value) {
  Py_XINCREF(exception);
  Py_XINCREF(value);
  PyErr_Restore(exception, value, NULL);
}

void PyErr_SetNone(PyObject *exception) { PyErr_SetObject(exception, NULL); }

// If the text cannot be made, the exception is still set, with a NULL value, as after
// PyErr_SetNone.
void PyErr_SetString(PyObject *exception, const char *string) {
  PyObject *value = PyString_FromString(string);
  PyErr_SetObject(exception, value);
  Py_XDECREF(value);
}

// Borrowed reference to the pending type, or NULL when there is none. Asking does not clear it.
PyObject *PyErr_Occurred(void) { return PyThreadState_GET()->curexc_type; }

void PyErr_Clear(void) { PyErr_Restore(NULL, NULL, NULL); }

// Moves the three references to the caller and leaves nothing pending. The caller must hand them
// to PyErr_Restore or release them.
void PyErr_Fetch(PyObject **p_type, PyObject **p_value, PyObject **p_traceback) {
  PyThreadState *tstate = PyThreadState_GET();

  *p_type = tstate->curexc_type;
  *p_value = tstate->curexc_value;
  *p_traceback = tstate->curexc_traceback;
  tstate->curexc_type = NULL;
  tstate->curexc_value = NULL;
  tstate->curexc_traceback = NULL;
}

// Answers 1 or 0 and does not raise. err may be a class or an instance, and exc may be a tuple,
// nested to any depth, whose first match ends the search. NULL on either side matches nothing.
int PyErr_GivenExceptionMatches(PyObject *err, PyObject *exc) {
  if (err == NULL || exc == NULL) return 0;
  if (PyTuple_Check(exc)) {
    Py_ssize_t n = PyTuple_Size(exc);
    for (Py_ssize_t i = 0; i < n; i++) {
      if (PyErr_GivenExceptionMatches(err, PyTuple_GET_ITEM(exc, i))) return 1;
    }
    return 0;
  }
  if (PyExceptionInstance_Check(err)) err = PyExceptionInstance_Class(err);

  if (PyExceptionClass_Check(err) && PyExceptionClass_Check(exc)) {
    PyObject *exception, *value, *tb;
    // Set aside because the subclass test may run code that looks at or replaces the pending
    // exception. It is put back before returning.
    PyErr_Fetch(&exception, &value, &tb);
    // A little head room, so that the subclass test does not hit the
    // recursion limit in the common case only to have it ignored.
    int reclimit = Py_GetRecursionLimit();
    // The bound keeps the addition from overflowing when the limit is already huge. The old limit
    // is restored straight after the test.
    if (reclimit < (1 << 30)) Py_SetRecursionLimit(reclimit + 5);
    int res = PyObject_IsSubclass(err, exc);
    Py_SetRecursionLimit(reclimit);
    // Callers expect yes or no, so an error inside the test is written out and counts as no match.
    if (res == -1) {
      PyErr_WriteUnraisable(err);
      res = 0;
    }
    PyErr_Restore(exception, value, tb);
    return res;
  }
  // Where either side is not an exception class, identity decides.
  return err == exc;
}

int PyErr_ExceptionMatches(PyObject *exc) { return PyErr_GivenExceptionMatches(PyErr_Occurred(), exc); }

// Turns the caller's triple into one whose value is an instance of its class. The caller owns the
// references before and after, and the pointers are rewritten in place. If building the instance
// raises, that new exception takes the triple's place and is normalised in turn.
void PyErr_NormalizeException(PyObject **exc, PyObject **val, PyObject **tb) {
  PyObject *type = *exc;
  PyObject *value = *val;
  PyObject *inclass = NULL;
  PyObject *initial_tb;
  PyThreadState *tstate;

  if (type == NULL) return;
  // PyErr_SetNone leaves the value NULL.
  if (value == NULL) {
    value = Py_None;
    Py_INCREF(value);
  }
  // Borrowed from value, which keeps the class alive while it is used below.
  if (PyExceptionInstance_Check(value)) inclass = PyExceptionInstance_Class(value);

  if (PyExceptionClass_Check(type)) {
    // A value that is not an instance of the class becomes the
    // constructor's arguments.
    if (inclass == NULL || !PyObject_IsSubclass(inclass, type)) {
      // None gives no arguments, a tuple is spread, and anything else is one argument. So
      // ValueError with "boom" calls ValueError("boom"), and a tuple of two items calls the class
      // with two arguments.
      PyObject *args, *res;
      if (value == Py_None)
        args = PyTuple_New(0);
      else if (PyTuple_Check(value)) {
        Py_INCREF(value);
        args = value;
      } else
        args = PyTuple_Pack(1, value);
      if (args == NULL) goto error;
      res = PyEval_CallObject(type, args);
      Py_DECREF(args);
      if (res == NULL) goto error;
      Py_DECREF(value);
      value = res;
    } else if (inclass != type) {
      // The instance knows its class better than the raiser did.
      Py_DECREF(type);
      type = inclass;
      Py_INCREF(type);
    }
  }
  *exc = type;
  *val = value;
  return;

error:
  Py_DECREF(type);
  Py_DECREF(value);
  // The instantiation's exception replaces the triple; it keeps the old
  // traceback when it has none of its own.
  initial_tb = *tb;
  PyErr_Fetch(exc, val, tb);
  if (initial_tb != NULL) {
    if (*tb == NULL)
      *tb = initial_tb;
    else
      Py_DECREF(initial_tb);
  }
  tstate = PyThreadState_GET();
  // Normalising the replacement may fail in the same way again, so each round counts towards the
  // recursion limit. At the limit the ready-made RuntimeError ends the chain, as it needs no
  // constructor call.
  if (++tstate->recursion_depth > Py_GetRecursionLimit()) {
    --tstate->recursion_depth;
    Py_XDECREF(*exc);
    Py_XDECREF(*val);
    *exc = PyExc_RuntimeError;
    *val = PyExc_RecursionErrorInst;
    Py_INCREF(*exc);
    Py_XINCREF(*val);
    return;
  }
  PyErr_NormalizeException(exc, val, tb);
  --tstate->recursion_depth;
}

// The zero result lets a converter return this call directly as its failure.
int PyErr_BadArgument(void) {
  PyErr_SetString(PyExc_TypeError, "bad argument type for built-in operation");
  return 0;
}

PyObject *PyErr_NoMemory(void) {
  // Nothing may be allocated here: the allocator has just failed.
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) return NULL;
  PyErr_SetNone(PyExc_MemoryError);
  return NULL;
}

// Raises exc with the value (err, message), or (err, message, filename), the shapes that
// EnvironmentError_init spreads over its fields. The error number is a parameter because the calls
// made here may change errno.
static PyObject *set_from_errno(PyObject *exc, PyObject *filename, int err) {
  const char *message = err == 0 ? "Error" : strerror(err);
  PyObject *v;

  // An interrupted call first lets signal handlers run. If one of them raised, its exception
  // stands and none is made from errno.
  if (err == EINTR && PyErr_CheckSignals()) return NULL;
  if (filename != NULL)
    v = Py_BuildValue("(isO)", err, message, filename);
  else
    v = Py_BuildValue("(is)", err, message);
  if (v != NULL) {
    PyErr_SetObject(exc, v);
    Py_DECREF(v);
  }
  return NULL;
}

PyObject *PyErr_SetFromErrno(PyObject *exc) { return set_from_errno(exc, NULL, errno); }

PyObject *PyErr_SetFromErrnoWithFilename(PyObject *exc, const char *filename) {
  // Taken before anything can overwrite it.
  int err = errno;
  PyObject *name = NULL;

  if (filename != NULL) {
    name = PyString_FromString(filename);
    if (name == NULL) return NULL;
  }
  set_from_errno(exc, name, err);
  Py_XDECREF(name);
  return NULL;
}

// The result is NULL in all cases, so callers can write it as their return statement.
PyObject *PyErr_Format(PyObject *exception, const char *format, ...) {
  va_list vargs;

  // The message may be built from objects whose methods check for a
  // pending exception.
  PyErr_Clear();
  va_start(vargs, format);
  PyObject *string = PyString_FromFormatV(format, vargs);
  va_end(vargs);
  PyErr_SetObject(exception, string);
  Py_XDECREF(string);
  return NULL;
}

void _PyErr_BadInternalCall(const char *filename, int lineno) {
  PyErr_Format(PyExc_SystemError, "%s:%d: bad argument to internal function", filename, lineno);
}

// The function form, for modules built against older headers.
#undef PyErr_BadInternalCall
void PyErr_BadInternalCall(void) { PyErr_Format(PyExc_SystemError, "bad argument to internal function"); }

// Splits name at its last dot: "pkg.mod.Err" gives module "pkg.mod" and class "Err". Returns a new
// class, or NULL with an exception set.
PyObject *PyErr_NewException(char *name, PyObject *base, PyObject *dict) {
  PyObject *modulename = NULL;
  PyObject *mydict = NULL;
  PyObject *bases = NULL;
  PyObject *result = NULL;
  const char *dot = strrchr(name, '.');

  if (dot == NULL) {
    PyErr_SetString(PyExc_SystemError, "PyErr_NewException: name must be module.class");
    return NULL;
  }
  if (base == NULL) base = PyExc_Exception;
  // mydict is set just for a dictionary made here, so the one supplied by a caller is not released
  // at the end.
  if (dict == NULL) {
    dict = mydict = PyDict_New();
    if (dict == NULL) goto error;
  }
  // An existing __module__ is respected. Otherwise the entry is added, to the caller's own
  // dictionary if one was given.
  if (PyDict_GetItemString(dict, "__module__") == NULL) {
    modulename = PyString_FromStringAndSize(name, (Py_ssize_t)(dot - name));
    if (modulename == NULL) goto error;
    if (PyDict_SetItemString(dict, "__module__", modulename) != 0) goto error;
  }
  // base may be a single class or a ready tuple of bases; both branches end with one reference to
  // release.
  if (PyTuple_Check(base)) {
    bases = base;
    Py_INCREF(bases);
  } else {
    bases = PyTuple_Pack(1, base);
    if (bases == NULL) goto error;
  }
  // The same as calling type(name, bases, dict) from Python.
  result = PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"sOO", dot + 1, bases, dict);

error:
  Py_XDECREF(bases);
  Py_XDECREF(mydict);
  Py_XDECREF(modulename);
  return result;
}

// The text goes into the dictionary before the class is made from it. A dictionary supplied by the
// caller is therefore changed, even if making the class then fails.
PyObject *PyErr_NewExceptionWithDoc(char *name, char *doc, PyObject *base, PyObject *dict) {
  PyObject *mydict = NULL;
  PyObject *docobj;
  PyObject *result = NULL;
  int status;

  if (dict == NULL) {
    dict = mydict = PyDict_New();
    if (dict == NULL) return NULL;
  }
  if (doc != NULL) {
    docobj = PyString_FromString(doc);
    if (docobj == NULL) goto error;
    status = PyDict_SetItemString(dict, "__doc__", docobj);
    Py_DECREF(docobj);
    if (status < 0) goto error;
  }
  result = PyErr_NewException(name, base, dict);

error:
  Py_XDECREF(mydict);
  return result;
}

// For errors that have no caller to go to. A ValueError raised with "boom" is written as:
// Exception ValueError: 'boom' in OBJECT ignored, where OBJECT is the repr of obj. Fetching it
// first leaves nothing pending while the output code runs.
void PyErr_WriteUnraisable(PyObject *obj) {
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);

  PyObject *f = PySys_GetObject((char *)"stderr");
  if (f != NULL) {
    PyFile_WriteString("Exception ", f);
    if (t != NULL) {
      const char *className = PyExceptionClass_Check(t) ? PyExceptionClass_Name(t) : NULL;
      // The class name may carry its module, as in "exceptions.ValueError". The prefix is cut
      // because the module is written separately, and left out for the built-in "exceptions".
      if (className != NULL) {
        const char *dot = strrchr(className, '.');
        if (dot != NULL) className = dot + 1;
      }
      PyObject *moduleName = PyObject_GetAttrString(t, "__module__");
      if (moduleName == NULL)
        PyFile_WriteString("<unknown>", f);
      else {
        const char *modstr = PyString_Check(moduleName) ? PyString_AS_STRING(moduleName) : NULL;
        if (modstr != NULL && strcmp(modstr, "exceptions") != 0) {
          PyFile_WriteString(modstr, f);
          PyFile_WriteString(".", f);
        }
      }
      if (className == NULL)
        PyFile_WriteString("<unknown>", f);
      else
        PyFile_WriteString(className, f);
      if (v != NULL && v != Py_None) {
        PyFile_WriteString(": ", f);
        /* The repr, as 2.7 writes it: ValueError('boom',) once
         * normalized, 'boom' while still the raw value. */
        if (PyFile_WriteObject(v, f, 0) < 0) {
          PyErr_Clear();
          PyFile_WriteString("<exception repr() failed>", f);
        }
      }
      Py_XDECREF(moduleName);
    }
    PyFile_WriteString(" in ", f);
    PyFile_WriteObject(obj, f, 0);
    PyFile_WriteString(" ignored\n", f);
    // Errors met while writing are dropped as well, so the caller goes on with no exception
    // pending.
    PyErr_Clear();
  }
  Py_XDECREF(t);
  Py_XDECREF(v);
  Py_XDECREF(tb);
}
