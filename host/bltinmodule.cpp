/* The __builtin__ module: the constants, types, exceptions and the few
 * functions that extension modules and the tests reach by name. */

#include "Python.h"
#include "internal/runtime.h"

// Builds the `__builtin__` module and a companion `exceptions` module for this Python 2.7-style
// host. Python code and extensions reach the functions here through one method table, and most of
// them unpack their arguments and hand the work to the matching C API call, adding the checks and
// error texts that 2.7 gives. pyhost_init_builtins creates both modules, fills their dictionaries
// from a table of objects, registers them with the import code and hooks the dictionary into the
// current interpreter. The type objects and exception classes must already exist when it runs. The
// module pointer it stores is the only state kept here.
void pyhost_add_builtin_module(const char *name, PyObject *module); /* host/import.cpp */

// NULL until pyhost_init_builtins has filled the module; a run that fails earlier leaves it unset.
static PyObject *builtins_module;

// Hands out the stored pointer without adding a reference, so a caller that keeps it must take its
// own.
PyObject *pyhost_builtins_module(void) { return builtins_module; }

// Only name is required. The other arguments keep their defaults when omitted, and a level of -1
// asks for Python 2's import order: relative to the calling package first, then absolute.
static PyObject *builtin___import__(PyObject *self, PyObject *args, PyObject *kwds) {
  // The casts are there because the parser takes plain char pointers while C++ string literals are
  // const. The order must match both the format string and the output pointers, and the NULL ends
  // the list.
  static char *kwlist[] = {(char *)"name",     (char *)"globals", (char *)"locals",
                           (char *)"fromlist", (char *)"level",   NULL};
  char *name;
  PyObject *globals = NULL, *locals = NULL, *fromlist = NULL;
  int level = -1;

  if (!PyArg_ParseTupleAndKeywords(args, kwds, "s|OOOi:__import__", kwlist, &name, &globals, &locals, &fromlist,
                                   &level))
    return NULL;
  return PyImport_ImportModuleLevel(name, globals, locals, fromlist, level);
}

static PyObject *builtin_abs(PyObject *self, PyObject *v) { return PyNumber_Absolute(v); }

static PyObject *builtin_callable(PyObject *self, PyObject *v) { return PyBool_FromLong((long)PyCallable_Check(v)); }

/* A str attribute name, or a unicode one in the default encoding; a new
 * reference, or NULL with `message` raised. */
static PyObject *attribute_name(PyObject *name, const char *message) {
  // Text outside ASCII fails here with the encoder's own exception, not with `message`.
  if (PyUnicode_Check(name)) return PyUnicode_AsEncodedString(name, "ascii", NULL); /* the default encoding */
  if (!PyString_Check(name)) {
    PyErr_SetString(PyExc_TypeError, message);
    return NULL;
  }
  // A str is returned as it came, but with an extra reference, so callers can release the result
  // the same way in both cases.
  Py_INCREF(name);
  return name;
}

static PyObject *builtin_getattr(PyObject *self, PyObject *args) {
  PyObject *v, *name, *dflt = NULL, *result;

  if (!PyArg_UnpackTuple(args, "getattr", 2, 3, &v, &name, &dflt)) return NULL;
  // Until here name is borrowed from the args tuple; from here it is owned and must be released on
  // every path.
  name = attribute_name(name, "getattr(): attribute name must be string");
  if (name == NULL) return NULL;
  result = PyObject_GetAttr(v, name);
  Py_DECREF(name);
  // The default replaces an AttributeError only. Any other exception from the lookup goes on to
  // the caller even when a default was given.
  if (result == NULL && dflt != NULL && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    Py_INCREF(dflt);
    result = dflt;
  }
  return result;
}

/* As 2.7: any Exception raised by the lookup means "no" */
static PyObject *builtin_hasattr(PyObject *self, PyObject *args) {
  PyObject *v, *name;

  if (!PyArg_UnpackTuple(args, "hasattr", 2, 2, &v, &name)) return NULL;
  name = attribute_name(name, "hasattr(): attribute name must be string");
  if (name == NULL) return NULL;
  // v changes from the borrowed argument to the new reference the lookup returned, which is why it
  // is released below.
  v = PyObject_GetAttr(v, name);
  Py_DECREF(name);
  if (v == NULL) {
    // KeyboardInterrupt and SystemExit derive from BaseException but not from Exception, so they
    // pass through instead of turning into False.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return NULL;
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  Py_DECREF(v);
  Py_RETURN_TRUE;
}

static PyObject *builtin_setattr(PyObject *self, PyObject *args) {
  PyObject *v, *name, *value;

  if (!PyArg_UnpackTuple(args, "setattr", 3, 3, &v, &name, &value)) return NULL;
  // Unlike getattr and hasattr, the name is passed on unchecked, so PyObject_SetAttr decides which
  // names it accepts.
  if (PyObject_SetAttr(v, name, value) != 0) return NULL;
  Py_RETURN_NONE;
}

static PyObject *builtin_delattr(PyObject *self, PyObject *args) {
  PyObject *v, *name;

  if (!PyArg_UnpackTuple(args, "delattr", 2, 2, &v, &name)) return NULL;
  // A NULL value is how the C API asks for an attribute to be deleted; setattr and delattr share
  // the one call.
  if (PyObject_SetAttr(v, name, (PyObject *)NULL) != 0) return NULL;
  Py_RETURN_NONE;
}

/* An int when the address fits, as 2.7's PyLong_FromVoidPtr gives */
static PyObject *builtin_id(PyObject *self, PyObject *v) {
  // An address with its top bit set is negative as a long. Going through unsigned long keeps the
  // id positive, at the price of a long object in place of an int.
  if ((long)v < 0) return PyLong_FromUnsignedLong((unsigned long)v);
  return PyInt_FromLong((long)v);
}

static PyObject *builtin_hash(PyObject *self, PyObject *v) {
  long x = PyObject_Hash(v);
  // -1 is reserved as the error mark, so a valid hash never has that value and no PyErr_Occurred
  // test is needed.
  if (x == -1) return NULL;
  return PyInt_FromLong(x);
}

static PyObject *builtin_isinstance(PyObject *self, PyObject *args) {
  PyObject *inst, *cls;
  if (!PyArg_UnpackTuple(args, "isinstance", 2, 2, &inst, &cls)) return NULL;
  int retval = PyObject_IsInstance(inst, cls);
  // The check has three outcomes: negative for an exception already raised, 0 for no and positive
  // for yes. The error must be split off before the bool conversion, which would turn it into
  // True.
  if (retval < 0) return NULL;
  return PyBool_FromLong(retval);
}

static PyObject *builtin_issubclass(PyObject *self, PyObject *args) {
  PyObject *derived, *cls;
  if (!PyArg_UnpackTuple(args, "issubclass", 2, 2, &derived, &cls)) return NULL;
  int retval = PyObject_IsSubclass(derived, cls);
  if (retval < 0) return NULL;
  return PyBool_FromLong(retval);
}

/* The one-argument form only: the host has no callable-iterator type. */
static PyObject *builtin_iter(PyObject *self, PyObject *args) {
  PyObject *v, *w = NULL;

  if (!PyArg_UnpackTuple(args, "iter", 1, 2, &v, &w)) return NULL;
  if (w == NULL) return PyObject_GetIter(v);
  // The callable test comes first, so a wrong first argument gives a TypeError and only a
  // well-formed two-argument call reaches the NotImplementedError.
  if (!PyCallable_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "iter(v, w): v must be callable");
    return NULL;
  }
  PyErr_SetString(PyExc_NotImplementedError, "iter(callable, sentinel) is not supported by this host");
  return NULL;
}

static PyObject *builtin_next(PyObject *self, PyObject *args) {
  PyObject *it, *res, *def = NULL;

  if (!PyArg_UnpackTuple(args, "next", 1, 2, &it, &def)) return NULL;
  // This test also guarantees that tp_iternext is filled in, so the slot can be called directly
  // below.
  if (!PyIter_Check(it)) {
    PyErr_Format(PyExc_TypeError, "%.200s object is not an iterator", Py_TYPE(it)->tp_name);
    return NULL;
  }
  res = (*Py_TYPE(it)->tp_iternext)(it);
  if (res != NULL) return res;
  if (def != NULL) {
    // An iterator may signal its end by returning NULL with no exception set or with StopIteration
    // set. Both yield the default; any other exception is passed on.
    if (PyErr_Occurred()) {
      if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return NULL;
      PyErr_Clear();
    }
    Py_INCREF(def);
    return def;
  }
  // Without a default, an end that was signalled silently must become a real StopIteration, since
  // returning NULL with no exception set breaks the calling convention.
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_StopIteration);
  return NULL;
}

static PyObject *builtin_len(PyObject *self, PyObject *v) {
  Py_ssize_t res = PyObject_Size(v);
  if (res < 0 && PyErr_Occurred()) return NULL;
  return PyInt_FromSsize_t(res);
}

static PyObject *builtin_repr(PyObject *self, PyObject *v) { return PyObject_Repr(v); }

// Shared body of min and max. op is the comparison a candidate must win against the best so far:
// Py_LT for min, Py_GT for max. maxitem holds the best item and maxval its key, each with its own
// reference, whichever way op points.
static PyObject *min_max(PyObject *args, PyObject *kwds, int op) {
  PyObject *v, *it = NULL, *item, *val, *maxitem = NULL, *maxval = NULL, *keyfunc = NULL;
  const char *name = op == Py_LT ? "min" : "max";

  // With two or more positional arguments the args tuple itself is what gets iterated, so max(3,
  // 7) and max([3, 7]) take the same path from here on.
  if (PyTuple_Size(args) > 1)
    v = args;
  else if (!PyArg_UnpackTuple(args, name, 1, 1, &v))
    return NULL;

  if (kwds != NULL && PyDict_Check(kwds) && PyDict_Size(kwds)) {
    keyfunc = PyDict_GetItemString(kwds, "key");
    // key must be the only keyword. A lone unknown name leaves keyfunc NULL, and key plus another
    // name makes the size 2; both end in the same TypeError.
    if (PyDict_Size(kwds) != 1 || keyfunc == NULL) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument", name);
      return NULL;
    }
    // The dictionary lookup gave a borrowed reference; owning one lets both exits release keyfunc
    // alike.
    Py_INCREF(keyfunc);
  }

  it = PyObject_GetIter(v);
  if (it == NULL) goto error;

  while ((item = PyIter_Next(it)) != NULL) {
    if (keyfunc != NULL) {
      val = PyObject_CallFunctionObjArgs(keyfunc, item, NULL);
      if (val == NULL) {
        Py_DECREF(item);
        goto error;
      }
    } else {
      val = item;
      // Without a key function the item is its own key. The extra reference keeps the rule that
      // val and item are released separately.
      Py_INCREF(val);
    }
    // The first item becomes the best without a comparison, and both references move into maxitem
    // and maxval, so nothing is released here.
    if (maxval == NULL) {
      maxitem = item;
      maxval = val;
      continue;
    }
    int cmp = PyObject_RichCompareBool(val, maxval, op);
    if (cmp < 0) {
      Py_DECREF(item);
      Py_DECREF(val);
      goto error;
    }
    // The comparison is strict, so the earliest of equal items wins: max(1, 1.0) returns the int
    // 1.
    if (cmp > 0) {
      Py_DECREF(maxval);
      Py_DECREF(maxitem);
      maxval = val;
      maxitem = item;
    } else {
      Py_DECREF(item);
      Py_DECREF(val);
    }
  }
  // PyIter_Next returns NULL both at the end and on failure; only the error indicator tells them
  // apart. This must be tested before the empty case, or a failing iterator would be reported as
  // an empty sequence.
  if (PyErr_Occurred()) goto error;
  if (maxval == NULL) {
    PyErr_Format(PyExc_ValueError, "%s() arg is an empty sequence", name);
    goto error;
  }
  // Only the key is dropped; the reference held in maxitem passes to the caller.
  Py_DECREF(maxval);
  Py_DECREF(it);
  Py_XDECREF(keyfunc);
  return maxitem;

// The pointers start as NULL and are released with XDECREF, so this exit works from any stage
// after the keyword check.
error:
  Py_XDECREF(maxval);
  Py_XDECREF(maxitem);
  Py_XDECREF(it);
  Py_XDECREF(keyfunc);
  return NULL;
}

static PyObject *builtin_min(PyObject *self, PyObject *args, PyObject *kwds) { return min_max(args, kwds, Py_LT); }

static PyObject *builtin_max(PyObject *self, PyObject *args, PyObject *kwds) { return min_max(args, kwds, Py_GT); }

static PyObject *builtin_sum(PyObject *self, PyObject *args) {
  PyObject *seq, *result = NULL, *iter, *item;

  if (!PyArg_UnpackTuple(args, "sum", 1, 2, &seq, &result)) return NULL;
  iter = PyObject_GetIter(seq);
  if (iter == NULL) return NULL;
  if (result == NULL) {
    result = PyInt_FromLong(0);
    if (result == NULL) {
      Py_DECREF(iter);
      return NULL;
    }
  } else {
    // Only the start value is tested for being str or unicode; the items are not looked at.
    if (PyObject_TypeCheck(result, &PyBaseString_Type)) {
      PyErr_SetString(PyExc_TypeError, "sum() can't sum strings [use ''.join(seq) instead]");
      Py_DECREF(iter);
      return NULL;
    }
    // From here result is owned in both branches, because the loop releases the old total after
    // each addition.
    Py_INCREF(result);
  }
  while ((item = PyIter_Next(iter)) != NULL) {
    PyObject *temp = PyNumber_Add(result, item);
    Py_DECREF(item);
    Py_DECREF(result);
    // The total is replaced, not changed in place: sum([1, 2, 3]) goes through 0, 1, 3 and 6. A
    // failed addition leaves result NULL with its exception set and ends the loop.
    result = temp;
    if (result == NULL) break;
  }
  // Catches an iterator that failed midway, whose partial total must not be returned.
  if (result != NULL && PyErr_Occurred()) Py_CLEAR(result);
  Py_DECREF(iter);
  return result;
}

/* Number of items of range(lo, hi, step) for step > 0, without overflow. */
static unsigned long get_len_of_range(long lo, long hi, unsigned long step) {
  if (lo >= hi) return 0;
  // Rounds up by counting the steps that fit before the last possible value. For 0, 10, 3 it is
  // (10 - 0 - 1) / 3 + 1 = 4, for the items 0, 3, 6 and 9. The unsigned subtraction stays right
  // even when lo is the smallest long and hi the largest.
  return ((unsigned long)hi - (unsigned long)lo - 1) / step + 1;
}

/* After a failed parse: the message 2.7 gives for an argument that is not
 * an integer, or the parse's own error. */
static PyObject *range_argument_error(PyObject *args) {
  // The row is the argument count less one and the column the position, because a single argument
  // is the end and not the start. For range(1, "a") the entry is names[1][1], "end".
  static const char *const names[][3] = {{"end", "", ""}, {"start", "end", ""}, {"start", "end", "step"}};
  Py_ssize_t n = PyTuple_Size(args);
  if (n < 1 || n > 3) {
    /* 2.7 counts the arguments first, as PyArg_UnpackTuple words it. */
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "range expected %s arguments, got %zd", n < 1 ? "at least 1" : "at most 3", n);
    return NULL;
  }
  // Reports the first argument that is neither int nor long, replacing the parser's error. If all
  // are integers, the loop falls through with that error still set.
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *arg = PyTuple_GET_ITEM(args, i);
    if (!PyInt_Check(arg) && !PyLong_Check(arg)) {
      PyErr_Format(PyExc_TypeError, "range() integer %s argument expected, got %s.", names[n - 1][i],
                   Py_TYPE(arg)->tp_name);
      return NULL;
    }
  }
  // A long too big for a C long makes the parser raise OverflowError; only its text is changed
  // here.
  if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
    PyErr_SetString(PyExc_OverflowError, "range() result has too many items");
  }
  return NULL;
}

static PyObject *builtin_range(PyObject *self, PyObject *args) {
  long ilow = 0, ihigh = 0, istep = 1;
  unsigned long bign;
  Py_ssize_t n;
  PyObject *v;

  // A call with no arguments also comes this way: the parse fails and range_argument_error words
  // the count message.
  if (PyTuple_Size(args) <= 1) {
    if (!PyArg_ParseTuple(args, "l;range() requires 1-3 int arguments", &ihigh)) return range_argument_error(args);
  } else {
    if (!PyArg_ParseTuple(args, "ll|l;range() requires 1-3 int arguments", &ilow, &ihigh, &istep))
      return range_argument_error(args);
  }
  // Must come before the length is computed, which divides by the step.
  if (istep == 0) {
    PyErr_SetString(PyExc_ValueError, "range() step argument must not be zero");
    return NULL;
  }
  // A falling range is counted as a rising one with the bounds swapped and the step made positive:
  // range(10, 0, -3) is counted as 0, 10, 3, giving 4 items. Negating in unsigned arithmetic also
  // works for the smallest long, which has no positive counterpart.
  if (istep > 0)
    bign = get_len_of_range(ilow, ihigh, (unsigned long)istep);
  else
    bign = get_len_of_range(ihigh, ilow, 0UL - (unsigned long)istep);
  n = (Py_ssize_t)bign;
  // The first test catches counts that would not fit the signed n, so the second can rely on n; it
  // limits the size in bytes of the list's pointer array.
  if (bign > (unsigned long)PY_SSIZE_T_MAX || n > PY_SSIZE_T_MAX / (Py_ssize_t)sizeof(PyObject *)) {
    PyErr_SetString(PyExc_OverflowError, "range() result has too many items");
    return NULL;
  }
  v = PyList_New(n);
  if (v == NULL) return NULL;
  for (Py_ssize_t i = 0; i < n; i++) {
    /* unsigned, so that the step past the last item cannot overflow */
    PyObject *w = PyInt_FromLong((long)((unsigned long)ilow + (unsigned long)i * (unsigned long)istep));
    if (w == NULL) {
      Py_DECREF(v);
      return NULL;
    }
    // The macro takes over the reference to w, so w is not released. The list is new and its slots
    // are empty, which the macro requires.
    PyList_SET_ITEM(v, i, w);
  }
  return v;
}

/* As 2.7: a new list, then its own sort method with the remaining
 * arguments, so that cmp, key and reverse mean what list.sort says. */
static PyObject *builtin_sorted(PyObject *self, PyObject *args, PyObject *kwds) {
  PyObject *newlist, *v, *seq, *callable, *newargs;

  if (PyTuple_Size(args) < 1) {
    PyErr_SetString(PyExc_TypeError, "sorted() takes at least 1 argument (0 given)");
    return NULL;
  }
  seq = PyTuple_GET_ITEM(args, 0);
  // Copies the input into a fresh list, so the caller's object is not reordered and any iterable
  // is accepted.
  newlist = PySequence_List(seq);
  if (newlist == NULL) return NULL;
  callable = PyObject_GetAttrString(newlist, "sort");
  if (callable == NULL) {
    Py_DECREF(newlist);
    return NULL;
  }
  // Takes up to three arguments after the sequence. The slice is clipped to the tuple's length, so
  // sorted(x) passes an empty tuple on.
  newargs = PyTuple_GetSlice(args, 1, 4);
  if (newargs == NULL) {
    Py_DECREF(newlist);
    Py_DECREF(callable);
    return NULL;
  }
  v = PyObject_Call(callable, newargs, kwds);
  Py_DECREF(newargs);
  Py_DECREF(callable);
  if (v == NULL) {
    Py_DECREF(newlist);
    return NULL;
  }
  // sort works in place, so its return value is dropped and the list is the result.
  Py_DECREF(v);
  return newlist;
}

static PyObject *builtin_vars(PyObject *self, PyObject *args) {
  PyObject *v = NULL, *d;

  if (!PyArg_UnpackTuple(args, "vars", 0, 1, &v)) return NULL;
  if (v == NULL) {
    // PyEval_GetLocals lends its dictionary, hence the INCREF below; the `__dict__` lookup further
    // down already returns a new reference.
    d = PyEval_GetLocals();
    if (d == NULL) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "vars(): no locals!?");
    } else
      Py_INCREF(d);
    return d;
  }
  d = PyObject_GetAttrString(v, "__dict__");
  if (d == NULL) {
    // Replaces whatever error the lookup raised, so each failure shows up as this TypeError.
    PyErr_SetString(PyExc_TypeError, "vars() argument must have __dict__ attribute");
    return NULL;
  }
  return d;
}

/* NULL without an exception when no frame runs, as in 2.7; the call
 * machinery reports that as a SystemError. */
static PyObject *builtin_globals(PyObject *self, PyObject *unused) {
  PyObject *d = PyEval_GetGlobals();
  Py_XINCREF(d);
  return d;
}

static PyObject *builtin_open(PyObject *self, PyObject *args, PyObject *kwds) {
  // open is the file type called with the same arguments, so modes, defaults and errors are those
  // of its constructor.
  return PyObject_Call((PyObject *)&PyFile_Type, args, kwds);
}

// Each flag must match its function's signature: METH_O passes the bare argument, METH_VARARGS a
// tuple, and METH_KEYWORDS adds a dictionary that may be NULL. The three-parameter functions are
// cast through a plain function pointer to fit the table's type. The table must stay alive because
// the function objects made from it point back into it.
static PyMethodDef builtin_methods[] = {
    {"__import__", (PyCFunction)(void (*)(void))builtin___import__, METH_VARARGS | METH_KEYWORDS, NULL},
    {"abs", builtin_abs, METH_O, NULL},
    {"callable", builtin_callable, METH_O, NULL},
    {"delattr", builtin_delattr, METH_VARARGS, NULL},
    {"getattr", builtin_getattr, METH_VARARGS, NULL},
    {"globals", builtin_globals, METH_NOARGS, NULL},
    {"hasattr", builtin_hasattr, METH_VARARGS, NULL},
    {"hash", builtin_hash, METH_O, NULL},
    {"id", builtin_id, METH_O, NULL},
    {"isinstance", builtin_isinstance, METH_VARARGS, NULL},
    {"issubclass", builtin_issubclass, METH_VARARGS, NULL},
    {"iter", builtin_iter, METH_VARARGS, NULL},
    {"len", builtin_len, METH_O, NULL},
    {"max", (PyCFunction)(void (*)(void))builtin_max, METH_VARARGS | METH_KEYWORDS, NULL},
    {"min", (PyCFunction)(void (*)(void))builtin_min, METH_VARARGS | METH_KEYWORDS, NULL},
    {"next", builtin_next, METH_VARARGS, NULL},
    {"open", (PyCFunction)(void (*)(void))builtin_open, METH_VARARGS | METH_KEYWORDS, NULL},
    {"range", builtin_range, METH_VARARGS, NULL},
    {"repr", builtin_repr, METH_O, NULL},
    {"setattr", builtin_setattr, METH_VARARGS, NULL},
    {"sorted", (PyCFunction)(void (*)(void))builtin_sorted, METH_VARARGS | METH_KEYWORDS, NULL},
    {"sum", builtin_sum, METH_VARARGS, NULL},
    {"vars", builtin_vars, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static const char builtin_doc[] =
    "Built-in functions, exceptions, and other objects.\n\nNoteworthy: None is the `nil' object; Ellipsis "
    "represents `...' in slices.";

// Returns 0 on success and -1 on failure. The object table is local, so the exception pointers are
// read when the function runs, not when the program loads; whatever creates those classes must
// have run before.
int pyhost_init_builtins(void) {
  struct {
    const char *name;
    PyObject *object;
  } objects[] = {
      {"None", Py_None},
      {"Ellipsis", Py_Ellipsis},
      {"NotImplemented", Py_NotImplemented},
      {"False", Py_False},
      {"True", Py_True},
      {"__debug__", Py_True},
      {"basestring", (PyObject *)&PyBaseString_Type},
      {"bool", (PyObject *)&PyBool_Type},
      {"classmethod", (PyObject *)&PyClassMethod_Type},
      {"dict", (PyObject *)&PyDict_Type},
      {"file", (PyObject *)&PyFile_Type},
      {"float", (PyObject *)&PyFloat_Type},
      {"int", (PyObject *)&PyInt_Type},
      {"list", (PyObject *)&PyList_Type},
      {"long", (PyObject *)&PyLong_Type},
      {"object", (PyObject *)&PyBaseObject_Type},
      {"slice", (PyObject *)&PySlice_Type},
      {"staticmethod", (PyObject *)&PyStaticMethod_Type},
      {"str", (PyObject *)&PyString_Type},
      {"super", (PyObject *)&PySuper_Type},
      {"tuple", (PyObject *)&PyTuple_Type},
      {"type", (PyObject *)&PyType_Type},
      {"unicode", (PyObject *)&PyUnicode_Type},
      {"BaseException", PyExc_BaseException},
      {"Exception", PyExc_Exception},
      {"StopIteration", PyExc_StopIteration},
      {"GeneratorExit", PyExc_GeneratorExit},
      {"StandardError", PyExc_StandardError},
      {"ArithmeticError", PyExc_ArithmeticError},
      {"LookupError", PyExc_LookupError},
      {"AssertionError", PyExc_AssertionError},
      {"AttributeError", PyExc_AttributeError},
      {"EOFError", PyExc_EOFError},
      {"FloatingPointError", PyExc_FloatingPointError},
      {"EnvironmentError", PyExc_EnvironmentError},
      {"IOError", PyExc_IOError},
      {"OSError", PyExc_OSError},
      {"ImportError", PyExc_ImportError},
      {"IndexError", PyExc_IndexError},
      {"KeyError", PyExc_KeyError},
      {"KeyboardInterrupt", PyExc_KeyboardInterrupt},
      {"MemoryError", PyExc_MemoryError},
      {"NameError", PyExc_NameError},
      {"OverflowError", PyExc_OverflowError},
      {"RuntimeError", PyExc_RuntimeError},
      {"NotImplementedError", PyExc_NotImplementedError},
      {"SyntaxError", PyExc_SyntaxError},
      {"IndentationError", PyExc_IndentationError},
      {"TabError", PyExc_TabError},
      {"ReferenceError", PyExc_ReferenceError},
      {"SystemError", PyExc_SystemError},
      {"SystemExit", PyExc_SystemExit},
      {"TypeError", PyExc_TypeError},
      {"UnboundLocalError", PyExc_UnboundLocalError},
      {"UnicodeError", PyExc_UnicodeError},
      {"UnicodeEncodeError", PyExc_UnicodeEncodeError},
      {"UnicodeDecodeError", PyExc_UnicodeDecodeError},
      {"UnicodeTranslateError", PyExc_UnicodeTranslateError},
      {"ValueError", PyExc_ValueError},
      {"ZeroDivisionError", PyExc_ZeroDivisionError},
      {"BufferError", PyExc_BufferError},
      {"Warning", PyExc_Warning},
      {"UserWarning", PyExc_UserWarning},
      {"DeprecationWarning", PyExc_DeprecationWarning},
      {"PendingDeprecationWarning", PyExc_PendingDeprecationWarning},
      {"SyntaxWarning", PyExc_SyntaxWarning},
      {"RuntimeWarning", PyExc_RuntimeWarning},
      {"FutureWarning", PyExc_FutureWarning},
      {"ImportWarning", PyExc_ImportWarning},
      {"UnicodeWarning", PyExc_UnicodeWarning},
      {"BytesWarning", PyExc_BytesWarning},
  };

  // The module reference returned here is borrowed, which is why one is taken below when the
  // pointer is stored.
  PyObject *m = Py_InitModule4_64("__builtin__", builtin_methods, builtin_doc, NULL, PYTHON_API_VERSION);
  if (m == NULL) return -1;
  /* the classes also live in the module their names say, as in 2.7 */
  PyObject *exceptions = Py_InitModule4_64("exceptions", NULL, NULL, NULL, PYTHON_API_VERSION);
  if (exceptions == NULL) return -1;
  pyhost_add_builtin_module("exceptions", exceptions);
  PyObject *d = PyModule_GetDict(m);
  for (const auto &entry : objects) {
    // An entry still NULL means its class was not created in time. The name goes to stderr because
    // no Python exception is set for this failure.
    if (entry.object == NULL) {
      fprintf(stderr, "__builtin__.%s was not made at start-up\n", entry.name);
      return -1;
    }
    if (PyDict_SetItemString(d, entry.name, entry.object) < 0) return -1;
    // Exception classes go into both modules as the same objects, so an except clause matches
    // whichever module the name came from. Plain types and constants stay in `__builtin__` alone.
    if (PyExceptionClass_Check(entry.object) &&
        PyDict_SetItemString(PyModule_GetDict(exceptions), entry.name, entry.object) < 0)
      return -1;
  }
  // Stored only after every entry is in, so pyhost_builtins_module never hands out a half-filled
  // module.
  builtins_module = m;
  Py_INCREF(m);
  pyhost_add_builtin_module("__builtin__", m);
  PyThreadState *tstate = PyThreadState_GET();
  // With no current thread state or interpreter the module is still built and registered, but no
  // interpreter gets its builtins dictionary from here.
  if (tstate != NULL && tstate->interp != NULL) {
    tstate->interp->builtins = d;
    // d is borrowed from the module, so the interpreter needs a reference of its own.
    Py_INCREF(d);
  }
  return 0;
}
