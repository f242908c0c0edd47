/* Building values from C data (Py_BuildValue) and filling module
 * dictionaries (PyModule_Add*). */

#include "Python.h"

#include <string.h>

// Turns a format string and its C arguments into Python objects, and stores objects and constants
// in a module's dictionary. The four build functions meet in va_build_value, which counts the
// top-level items and then lets do_mkvalue make one object or do_mksequence a tuple. Groups
// recurse: do_mkvalue counts the items ahead, hands the group to a builder, and the builder calls
// do_mkvalue for each item. All of them advance one shared format pointer and one shared va_list,
// so letters and arguments must be consumed in step, even after an item has failed.
#define FLAG_SIZE_T 1

static PyObject *do_mkvalue(const char **p_format, va_list *p_va, int flags);

/* Number of top-level items up to `endchar`, or -1 after a SystemError. */
static int countformat(const char *format, int endchar) {
  // Only what stands at level 0 counts, and a nested group counts once, at its opening bracket. In
  // "(ii)s#" the bracket makes 1, both i's are passed over at level 1, s makes 2 and '#' adds
  // nothing, so the result is 2.
  int count = 0;
  int level = 0;
  // Inside a nested group endchar is an ordinary bracket: for "i(i)i)" with endchar ')', the first
  // ')' only brings the level back to 0 and the last one ends the count, at 3.
  while (level > 0 || *format != endchar) {
    switch (*format) {
      case '\0':
        PyErr_SetString(PyExc_SystemError, "unmatched paren in format");
        return -1;
      case '(':
      case '[':
      case '{':
        if (level == 0) count++;
        level++;
        break;
      case ')':
      case ']':
      case '}':
        level--;
        break;
      case '#':
      case '&':
      case ',':
      case ':':
      case ' ':
      case '\t':
        break;
      default:
        if (level == 0) count++;
    }
    format++;
  }
  return count;
}

/* The end of a group: steps over its endchar and returns v, or releases v
 * and raises SystemError when the format does not close the group there. */
static PyObject *close_group(const char **p_format, char endchar, PyObject *v) {
  if (**p_format != endchar) {
    Py_XDECREF(v);
    PyErr_SetString(PyExc_SystemError, "Unmatched paren in format");
    return NULL;
  }
  // A '\0' endchar is not stepped over, so the format pointer never moves past the string's
  // terminator.
  if (endchar) ++*p_format;
  return v;
}

/* After a failed item: consume the remaining `n` items, so that the
 * references of their N arguments are released and the arguments are
 * skipped, keeping the pending exception. */
static void do_ignore(const char **p_format, va_list *p_va, char endchar, Py_ssize_t n, int flags) {
  // The tuple only collects the unwanted items so that one release frees them all. It may be NULL,
  // in which case each item is released as soon as it is made.
  PyObject *v = PyTuple_New(n);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *exception, *value, *tb;
    // The pending exception is set aside while the item is built, so that building starts with
    // none set; the restore below also discards an exception the ignored item raises.
    PyErr_Fetch(&exception, &value, &tb);
    PyObject *w = do_mkvalue(p_format, p_va, flags);
    PyErr_Restore(exception, value, tb);
    if (w != NULL) {
      if (v != NULL)
        PyTuple_SET_ITEM(v, i, w);
      else
        Py_DECREF(w);
    }
  }
  Py_XDECREF(v);
  close_group(p_format, endchar, NULL);
}

static PyObject *do_mkdict(const char **p_format, va_list *p_va, char endchar, Py_ssize_t n, int flags) {
  PyObject *d;

  // countformat has already set the exception.
  if (n < 0) return NULL;
  // Each key needs a value, so "{s:i,s}", with 3 items, is refused. Its items are still consumed,
  // which keeps an enclosing group's later arguments in line.
  if (n % 2) {
    PyErr_SetString(PyExc_SystemError, "Bad dict format");
    do_ignore(p_format, p_va, endchar, n, flags);
    return NULL;
  }
  if ((d = PyDict_New()) == NULL) {
    do_ignore(p_format, p_va, endchar, n, flags);
    return NULL;
  }
  for (Py_ssize_t i = 0; i < n; i += 2) {
    PyObject *k, *v;
    k = do_mkvalue(p_format, p_va, flags);
    if (k == NULL) {
      // The failed key is already consumed. With 4 items and a failure at i = 0, 3 remain here;
      // had the value failed instead, 2 would.
      do_ignore(p_format, p_va, endchar, n - i - 1, flags);
      Py_DECREF(d);
      return NULL;
    }
    v = do_mkvalue(p_format, p_va, flags);
    if (v == NULL || PyDict_SetItem(d, k, v) < 0) {
      do_ignore(p_format, p_va, endchar, n - i - 2, flags);
      Py_DECREF(k);
      Py_XDECREF(v);
      Py_DECREF(d);
      return NULL;
    }
    // The dict holds references of its own, so the ones from do_mkvalue are dropped. A repeated
    // key keeps its last value.
    Py_DECREF(k);
    Py_DECREF(v);
  }
  return close_group(p_format, endchar, d);
}

/* A list or a tuple of `n` items: both fill their slots the same way. */
static PyObject *do_mksequence(const char **p_format, va_list *p_va, char endchar, Py_ssize_t n, int flags, int list) {
  PyObject *v;

  if (n < 0) return NULL;
  v = list ? PyList_New(n) : PyTuple_New(n);
  if (v == NULL) {
    do_ignore(p_format, p_va, endchar, n, flags);
    return NULL;
  }
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *w = do_mkvalue(p_format, p_va, flags);
    if (w == NULL) {
      do_ignore(p_format, p_va, endchar, n - i - 1, flags);
      // Releasing a partly filled list or tuple is allowed: the slots not yet reached are still
      // NULL.
      Py_DECREF(v);
      return NULL;
    }
    if (list)
      PyList_SET_ITEM(v, i, w);
    else
      PyTuple_SET_ITEM(v, i, w);
  }
  // Separators are skipped only ahead of an item, so the closing bracket must directly follow the
  // last one: "(i,i)" passes, "(i,i )" raises SystemError.
  return close_group(p_format, endchar, v);
}

/* The length after a '#', as an int or (with PY_SSIZE_T_CLEAN) a Py_ssize_t;
 * -1 when there is no '#'. */
static Py_ssize_t fetch_length(const char **p_format, va_list *p_va, int flags) {
  if (**p_format != '#') return -1;
  ++*p_format;
  // The width read must match what the caller passed, or this argument and those after it would be
  // misread.
  if (flags & FLAG_SIZE_T) return va_arg(*p_va, Py_ssize_t);
  return va_arg(*p_va, int);
}

// Builds the next item and returns a new reference, or NULL with an exception set. The format
// pointer is moved past the letter before its case runs, so the cases look at what follows it.
static PyObject *do_mkvalue(const char **p_format, va_list *p_va, int flags) {
  for (;;) {
    switch (*(*p_format)++) {
      case '(':
        return do_mksequence(p_format, p_va, ')', countformat(*p_format, ')'), flags, 0);
      case '[':
        return do_mksequence(p_format, p_va, ']', countformat(*p_format, ']'), flags, 1);
      case '{':
        return do_mkdict(p_format, p_va, '}', countformat(*p_format, '}'), flags);

      case 'b':
      case 'B':
      case 'h':
      case 'i':
        // Variable arguments narrower than int arrive promoted to int, so these letters share one
        // read; likewise a float arrives as a double below.
        return PyInt_FromLong((long)va_arg(*p_va, int));
      case 'H':
        /* As 2.7: the promoted argument read as an unsigned int, not
         * cut to a short (65537 stays 65537, -1 is 4294967295). */
        return PyInt_FromLong((long)va_arg(*p_va, unsigned int));
      case 'I': {
        unsigned int n = va_arg(*p_va, unsigned int);
        // An int object holds a C long; a value above that range becomes a long object instead.
        if (n > (unsigned long)PyInt_GetMax()) return PyLong_FromUnsignedLong((unsigned long)n);
        return PyInt_FromLong(n);
      }
      case 'n':
        return PyInt_FromSsize_t(va_arg(*p_va, Py_ssize_t));
      case 'l':
        return PyInt_FromLong(va_arg(*p_va, long));
      case 'k': {
        unsigned long n = va_arg(*p_va, unsigned long);
        if (n > (unsigned long)PyInt_GetMax()) return PyLong_FromUnsignedLong(n);
        return PyInt_FromLong((long)n);
      }
      case 'L':
        return PyLong_FromLongLong((PY_LONG_LONG)va_arg(*p_va, PY_LONG_LONG));
      case 'K':
        return PyLong_FromUnsignedLongLong((unsigned PY_LONG_LONG)va_arg(*p_va, unsigned PY_LONG_LONG));

      case 'u': {
        Py_UNICODE *u = va_arg(*p_va, Py_UNICODE *);
        // The length is fetched before the NULL test, since a '#' and its argument must be
        // consumed even when the result is None.
        Py_ssize_t n = fetch_length(p_format, p_va, flags);
        if (u == NULL) {
          Py_INCREF(Py_None);
          return Py_None;
        }
        // A negative length passed with '#' is treated like a missing one: the text is measured up
        // to its terminator.
        if (n < 0)
          for (n = 0; u[n] != 0; n++)
            ;
        return PyUnicode_FromUnicode(u, n);
      }
      case 'f':
      case 'd':
        return PyFloat_FromDouble((double)va_arg(*p_va, double));
      case 'c': {
        char p[1];
        p[0] = (char)va_arg(*p_va, int);
        // The buffer has no terminator, so the size is given explicitly; a NUL character still
        // makes a string of length 1.
        return PyString_FromStringAndSize(p, 1);
      }
      case 's':
      case 'z': {
        char *str = va_arg(*p_va, char *);
        Py_ssize_t n = fetch_length(p_format, p_va, flags);
        if (str == NULL) {
          Py_INCREF(Py_None);
          return Py_None;
        }
        if (n < 0) {
          size_t m = strlen(str);
          if (m > PY_SSIZE_T_MAX) {
            PyErr_SetString(PyExc_OverflowError, "string too long for Python string");
            return NULL;
          }
          n = (Py_ssize_t)m;
        }
        return PyString_FromStringAndSize(str, n);
      }

      case 'N':
      case 'S':
      case 'O':
        if (**p_format == '&') {
          typedef PyObject *(*converter)(void *);
          // Two arguments belong to "O&": the function, then the pointer it is given. Its result
          // is returned unchanged, whichever of the three letters was used.
          converter func = va_arg(*p_va, converter);
          void *arg = va_arg(*p_va, void *);
          ++*p_format;
          return (*func)(arg);
        } else {
          PyObject *v = va_arg(*p_va, PyObject *);
          if (v != NULL) {
            // The letter is one behind the format pointer. N hands the caller's reference over to
            // the result, while S and O leave the caller's alone and add one.
            if (*(*p_format - 1) != 'N') Py_INCREF(v);
          } else if (!PyErr_Occurred())
            /* a failed call that made the argument forgot to
             * set an exception */
            PyErr_SetString(PyExc_SystemError, "NULL object passed to Py_BuildValue");
          return v;
        }

      case ':':
      case ',':
      case ' ':
      case '\t':
        // Leaves only the switch; the loop goes on to the next character.
        break;

      default:
        PyErr_SetString(PyExc_SystemError, "bad format char passed to Py_BuildValue");
        return NULL;
    }
  }
}

static PyObject *va_build_value(const char *format, va_list va, int flags) {
  const char *f = format;
  int n = countformat(f, '\0');
  va_list lva;
  PyObject *result;

  if (n < 0) return NULL;
  // The item count picks the shape: "" gives None, "i" a bare int, "ii" a tuple of two. A one-item
  // tuple needs its own brackets, "(i)".
  if (n == 0) {
    Py_INCREF(Py_None);
    return Py_None;
  }
  // The helpers need a pointer to a va_list. Where va_list is an array type, a parameter of it has
  // decayed to a pointer and its address has the wrong type; a local copy works everywhere.
  va_copy(lva, va);
  if (n == 1)
    result = do_mkvalue(&f, &lva, flags);
  else
    result = do_mksequence(&f, &lva, '\0', n, flags, 0);
  va_end(lva);
  return result;
}

// Lengths after '#' must be passed as int here, and as Py_ssize_t to the _SizeT variants.
PyObject *Py_BuildValue(const char *format, ...) {
  va_list va;
  va_start(va, format);
  PyObject *result = va_build_value(format, va, 0);
  va_end(va);
  return result;
}

PyObject *_Py_BuildValue_SizeT(const char *format, ...) {
  va_list va;
  va_start(va, format);
  PyObject *result = va_build_value(format, va, FLAG_SIZE_T);
  va_end(va);
  return result;
}

PyObject *Py_VaBuildValue(const char *format, va_list va) { return va_build_value(format, va, 0); }

PyObject *_Py_VaBuildValue_SizeT(const char *format, va_list va) { return va_build_value(format, va, FLAG_SIZE_T); }

// Takes over the reference to o only when it returns 0; after -1 the caller still owns it.
int PyModule_AddObject(PyObject *m, const char *name, PyObject *o) {
  PyObject *dict;
  if (!PyModule_Check(m)) {
    PyErr_SetString(PyExc_TypeError, "PyModule_AddObject() needs module as first arg");
    return -1;
  }
  if (!o) {
    // An exception left by the call that failed to make o is kept, as it tells more than this one.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "PyModule_AddObject() needs non-NULL value");
    return -1;
  }
  dict = PyModule_GetDict(m);
  if (dict == NULL) {
    PyErr_Format(PyExc_SystemError, "module '%s' has no __dict__", PyModule_GetName(m));
    return -1;
  }
  if (PyDict_SetItemString(dict, name, o)) return -1;
  // The dict has taken its own reference, so dropping the caller's completes the handover.
  Py_DECREF(o);
  return 0;
}

/* PyModule_AddObject of a new constant, which the module takes over only on
 * success; o is NULL when making it failed. */
static int add_constant(PyObject *m, const char *name, PyObject *o) {
  // The constructor's exception is passed on as it is.
  if (!o) return -1;
  if (PyModule_AddObject(m, name, o) == 0) return 0;
  Py_DECREF(o);
  return -1;
}

int PyModule_AddIntConstant(PyObject *m, const char *name, long value) {
  return add_constant(m, name, PyInt_FromLong(value));
}

int PyModule_AddStringConstant(PyObject *m, const char *name, const char *value) {
  return add_constant(m, name, PyString_FromString(value));
}
