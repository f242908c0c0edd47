// The generic object protocol: reference accounting, object headers,
// repr/str, attribute access, hashing, comparison and truth.
#include "Python.h"
#include "internal/compare.h"
#include "internal/runtime.h"

#include <string.h>

#include <vector>

// Dispatches generic object operations through the slots of an object's type, with a fallback
// where a slot is empty, and keeps the counts for object creation and destruction. Allocation runs
// through the header initialisers, which set the type and give the object its first reference.
// Attribute calls normalise the name first, then use the type's slots; the generic versions search
// the type and the instance dict. Comparison tries rich slots, three-way slots, coercion and
// finally an arbitrary but definite ordering. Repr, str and comparison count recursion depth,
// while a shared stack records containers whose repr is under way.
Py_ssize_t _Py_RefTotal = 0;
// Objects alive now: raised by _Py_NewReference and lowered by _Py_Dealloc, so each object must
// pass through both exactly once for the count to balance.
Py_ssize_t pyhost_live_objects = 0;

/* ---- Reference counting and object headers ---------------------------- */

void _Py_NewReference(PyObject *op) {
  // The count is set to 1, not incremented, because fresh memory holds no meaningful count. That
  // first reference belongs to the caller.
  _Py_RefTotal++;
  op->ob_refcnt = 1;
  pyhost_live_objects++;
}

void _Py_Dealloc(PyObject *op) {
  // The slot is read while the header is still intact; the dealloc call may release the memory, so
  // nothing touches op after it.
  destructor dealloc = Py_TYPE(op)->tp_dealloc;
  pyhost_live_objects--;
  dealloc(op);
}

void Py_IncRef(PyObject *o) { Py_XINCREF(o); }

void Py_DecRef(PyObject *o) { Py_XDECREF(o); }

// As in the interpreter, the header calls do not take a reference to a heap
// type; PyType_GenericAlloc does.
PyObject *PyObject_Init(PyObject *op, PyTypeObject *tp) {
  // A NULL op is taken as a failed allocation, so a caller can pass an allocator's result straight
  // in and get MemoryError.
  if (op == NULL) return PyErr_NoMemory();
  Py_TYPE(op) = tp;
  _Py_NewReference(op);
  return op;
}

PyVarObject *PyObject_InitVar(PyVarObject *op, PyTypeObject *tp, Py_ssize_t size) {
  if (op == NULL) return (PyVarObject *)PyErr_NoMemory();
  // Sets the item count as well as the type. The size must match what was allocated, since later
  // size calculations such as _PyObject_GetDictPtr rely on it.
  Py_SIZE(op) = size;
  Py_TYPE(op) = tp;
  _Py_NewReference((PyObject *)op);
  return op;
}

// Only the header is initialised. The fields after it hold whatever the allocator returned, so the
// caller must fill them before the object can be deallocated or seen by other code.
PyObject *_PyObject_New(PyTypeObject *tp) {
  PyObject *op = (PyObject *)PyObject_MALLOC(_PyObject_SIZE(tp));
  if (op == NULL) return PyErr_NoMemory();
  return PyObject_INIT(op, tp);
}

PyVarObject *_PyObject_NewVar(PyTypeObject *tp, Py_ssize_t nitems) {
  PyVarObject *op = (PyVarObject *)PyObject_MALLOC(_PyObject_VAR_SIZE(tp, nitems));
  if (op == NULL) return (PyVarObject *)PyErr_NoMemory();
  return PyObject_INIT_VAR(op, tp, nitems);
}

// No cycle collector: GC objects are ordinary objects.
PyObject *_PyObject_GC_New(PyTypeObject *tp) { return _PyObject_New(tp); }

PyVarObject *_PyObject_GC_NewVar(PyTypeObject *tp, Py_ssize_t nitems) { return _PyObject_NewVar(tp, nitems); }

// Tracking and untracking do nothing, so extension code written for a cycle collector runs
// unchanged, but reference cycles are not reclaimed by these calls.
void PyObject_GC_Track(void *op) {}

void PyObject_GC_UnTrack(void *op) {}

void PyObject_GC_Del(void *op) { PyObject_Free(op); }

/* ---- Text ------------------------------------------------------------- */

int PyObject_Print(PyObject *op, FILE *fp, int flags) {
  int ret = 0;
  // Clears any old error flag so that the ferror test at the end reports only failures of this
  // print.
  clearerr(fp);
  if (op == NULL) {
    fprintf(fp, "<nil>");
  } else if (op->ob_refcnt <= 0) {
    // An object whose count is already zero or below may be half destroyed, so its slots are not
    // called; only the count and address are printed.
    fprintf(fp, "<refcnt %ld at %p>", (long)op->ob_refcnt, (void *)op);
  } else if (Py_TYPE(op)->tp_print == NULL) {
    PyObject *s = (flags & Py_PRINT_RAW) ? PyObject_Str(op) : PyObject_Repr(op);
    if (s == NULL) return -1;
    // fwrite with an explicit length, since the string may contain NUL bytes that would cut a %s
    // short.
    fwrite(PyString_AS_STRING(s), 1, (size_t)PyString_GET_SIZE(s), fp);
    Py_DECREF(s);
  } else {
    ret = Py_TYPE(op)->tp_print(op, fp, flags);
  }
  // A stream error is turned into IOError only if the print itself succeeded, so an exception
  // already set by tp_print is kept.
  if (ret == 0 && ferror(fp)) {
    PyErr_SetFromErrno(PyExc_IOError);
    clearerr(fp);
    ret = -1;
  }
  return ret;
}

PyObject *PyObject_Repr(PyObject *v) {
  PyObject *res;
  if (v == NULL) return PyString_FromString("<NULL>");
  if (Py_TYPE(v)->tp_repr == NULL) return PyString_FromFormat("<%s object at %p>", Py_TYPE(v)->tp_name, (void *)v);
  // The depth check turns runaway nesting into an exception instead of a C stack overflow. Each
  // successful enter needs its leave, which is why the leave comes before res is examined.
  if (Py_EnterRecursiveCall(" while getting the repr of an object")) return NULL;
  res = Py_TYPE(v)->tp_repr(v);
  Py_LeaveRecursiveCall();
  if (res == NULL) return NULL;
  // The result must be a str, so a unicode result is encoded with the default encoding; if that
  // fails, NULL is returned with the codec's error set.
  if (PyUnicode_Check(res)) {
    PyObject *str = PyUnicode_AsEncodedString(res, NULL, NULL);
    Py_DECREF(res);
    return str;
  }
  if (!PyString_Check(res)) {
    PyErr_Format(PyExc_TypeError, "__repr__ returned non-string (type %.200s)", Py_TYPE(res)->tp_name);
    Py_DECREF(res);
    return NULL;
  }
  return res;
}

// str() that may also give unicode: the common part of str() and unicode().
static PyObject *object_str_or_unicode(PyObject *v) {
  PyObject *res;
  if (v == NULL) return PyString_FromString("<NULL>");
  // Only exact str and unicode are returned as they are. A subclass goes on to tp_str, which it
  // may have overridden.
  if (PyString_CheckExact(v) || PyUnicode_CheckExact(v)) {
    Py_INCREF(v);
    return v;
  }
  if (Py_TYPE(v)->tp_str == NULL) return PyObject_Repr(v);
  if (Py_EnterRecursiveCall(" while getting the str of an object")) return NULL;
  res = Py_TYPE(v)->tp_str(v);
  Py_LeaveRecursiveCall();
  if (res == NULL) return NULL;
  if (!(PyString_Check(res) || PyUnicode_Check(res))) {
    PyErr_Format(PyExc_TypeError, "__str__ returned non-string (type %.200s)", Py_TYPE(res)->tp_name);
    Py_DECREF(res);
    return NULL;
  }
  return res;
}

PyObject *PyObject_Str(PyObject *v) {
  PyObject *res = object_str_or_unicode(v);
  // Narrows the shared result to str. The unicode object is released whether or not the encoding
  // worked, and a failed encoding leaves res NULL.
  if (res != NULL && PyUnicode_Check(res)) {
    PyObject *str = PyUnicode_AsEncodedString(res, NULL, NULL);
    Py_DECREF(res);
    res = str;
  }
  return res;
}

// "__unicode__", interned once at start-up.
static PyObject *unicode_method_name = NULL;

// Must succeed before PyObject_Unicode is used on anything but str, unicode or classic instances,
// because the type lookup there takes this name as its key. Returns 0, or -1 on failure.
int pyhost_init_object_names(void) {
  unicode_method_name = PyString_InternFromString("__unicode__");
  return unicode_method_name != NULL ? 0 : -1;
}

PyObject *PyObject_Unicode(PyObject *v) {
  PyObject *res;
  if (v == NULL) return PyUnicode_FromString("<NULL>");
  if (PyUnicode_CheckExact(v)) {
    Py_INCREF(v);
    return v;
  }
  if (PyString_Check(v) || PyUnicode_Check(v)) return PyUnicode_FromObject(v);
  // An object's own __unicode__ comes first: a classic instance's
  // attribute, or the type's method, bound.
  PyObject *func = NULL;
  if (PyInstance_Check(v)) {
    func = PyObject_GetAttrString(v, "__unicode__");
    if (func == NULL) {
      // Only a missing attribute leads on to the str fallback; any other error raised during the
      // lookup is passed to the caller.
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return NULL;
      PyErr_Clear();
    }
  } else {
    // The lookup is made on the type, not the instance, so a __unicode__ stored in the instance's
    // own dict is ignored here.
    PyObject *descr = _PyType_Lookup(Py_TYPE(v), unicode_method_name);
    if (descr != NULL) {
      descrgetfunc get = Py_TYPE(descr)->tp_descr_get;
      if (get != NULL)
        func = get(descr, v, (PyObject *)Py_TYPE(v));
      else {
        // A descriptor without a getter is called as it stands. It is a borrowed reference, so one
        // is taken to match the bound case and the later DECREF.
        func = descr;
        Py_INCREF(func);
      }
      if (func == NULL) return NULL;
    }
  }
  if (func != NULL) {
    res = PyObject_CallObject(func, NULL);
    Py_DECREF(func);
  } else
    res = object_str_or_unicode(v);
  // Errors and exact unicode pass straight through; a str or a unicode subclass is converted to
  // exact unicode below.
  if (res == NULL || PyUnicode_CheckExact(res)) return res;
  PyObject *u = PyUnicode_FromObject(res);
  Py_DECREF(res);
  return u;
}

/* ---- Attributes ------------------------------------------------------- */

// A new reference to the str form of an attribute name, or NULL with
// TypeError for a name that is neither str nor unicode.
static PyObject *attribute_name(PyObject *name) {
  if (PyString_Check(name)) {
    Py_INCREF(name);
    return name;
  }
  if (PyUnicode_Check(name)) return PyUnicode_AsEncodedString(name, NULL, NULL);
  PyErr_Format(PyExc_TypeError, "attribute name must be string, not '%.200s'", Py_TYPE(name)->tp_name);
  return NULL;
}

PyObject *PyObject_GetAttrString(PyObject *v, const char *name) {
  PyObject *w, *res;
  // The char* slot is tried first, which avoids building a string object. PyObject_GetAttr prefers
  // the opposite order, tp_getattro before tp_getattr, so a type that fills both must make them
  // agree.
  if (Py_TYPE(v)->tp_getattr != NULL) return Py_TYPE(v)->tp_getattr(v, (char *)name);
  w = PyString_InternFromString(name);
  if (w == NULL) return NULL;
  res = PyObject_GetAttr(v, w);
  Py_DECREF(w);
  return res;
}

int PyObject_HasAttrString(PyObject *v, const char *name) {
  PyObject *res = PyObject_GetAttrString(v, name);
  if (res != NULL) {
    Py_DECREF(res);
    return 1;
  }
  // Any failure counts as absence, not only AttributeError: the exception is cleared and 0
  // returned, so this call never reports an error.
  PyErr_Clear();
  return 0;
}

int PyObject_SetAttrString(PyObject *v, const char *name, PyObject *w) {
  PyObject *s;
  int res;
  if (Py_TYPE(v)->tp_setattr != NULL) return Py_TYPE(v)->tp_setattr(v, (char *)name, w);
  s = PyString_InternFromString(name);
  if (s == NULL) return -1;
  res = PyObject_SetAttr(v, s, w);
  Py_DECREF(s);
  return res;
}

PyObject *PyObject_GetAttr(PyObject *v, PyObject *name) {
  PyTypeObject *tp = Py_TYPE(v);
  PyObject *res = NULL;

  // From here name is an owned reference that shadows the caller's argument, so each later exit
  // has to release it.
  name = attribute_name(name);
  if (name == NULL) return NULL;
  if (tp->tp_getattro != NULL)
    res = tp->tp_getattro(v, name);
  else if (tp->tp_getattr != NULL)
    res = tp->tp_getattr(v, PyString_AS_STRING(name));
  else
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", tp->tp_name,
                 PyString_AS_STRING(name));
  Py_DECREF(name);
  return res;
}

int PyObject_HasAttr(PyObject *v, PyObject *name) {
  PyObject *res = PyObject_GetAttr(v, name);
  if (res != NULL) {
    Py_DECREF(res);
    return 1;
  }
  PyErr_Clear();
  return 0;
}

// A NULL value means delete, and it is handed to the slots unchanged; the error messages pick
// "del" or "assign to" by the same test.
int PyObject_SetAttr(PyObject *v, PyObject *name, PyObject *value) {
  PyTypeObject *tp = Py_TYPE(v);
  int err = -1;

  name = attribute_name(name);
  if (name == NULL) return -1;
  // Interning makes equal attribute names share one object, so dict lookups can usually match keys
  // by pointer. The call may replace name, but it stays an owned reference.
  PyString_InternInPlace(&name);
  if (tp->tp_setattro != NULL) {
    err = tp->tp_setattro(v, name, value);
  } else if (tp->tp_setattr != NULL) {
    // Reached only when tp_setattro is empty. If both setters are empty, the getters decide
    // whether the message says "no attributes" or "only read-only attributes".
    err = tp->tp_setattr(v, PyString_AS_STRING(name), value);
  } else if (tp->tp_getattr == NULL && tp->tp_getattro == NULL) {
    PyErr_Format(PyExc_TypeError, "'%.100s' object has no attributes (%s .%.100s)", tp->tp_name,
                 value == NULL ? "del" : "assign to", PyString_AS_STRING(name));
  } else {
    PyErr_Format(PyExc_TypeError, "'%.100s' object has only read-only attributes (%s .%.100s)", tp->tp_name,
                 value == NULL ? "del" : "assign to", PyString_AS_STRING(name));
  }
  Py_DECREF(name);
  return err;
}

// Gives the address of the dict slot, not the dict, so a caller can create the dict there. NULL
// means the type has no slot; a non-NULL result may still point to a NULL dict.
PyObject **_PyObject_GetDictPtr(PyObject *obj) {
  PyTypeObject *tp = Py_TYPE(obj);
  Py_ssize_t dictoffset;

  if (!(tp->tp_flags & Py_TPFLAGS_HAVE_CLASS)) return NULL;
  dictoffset = tp->tp_dictoffset;
  if (dictoffset == 0) return NULL;
  if (dictoffset < 0) {
    // Counted from the end of a variable-size object.
    Py_ssize_t tsize = Py_SIZE(obj);
    // Some types, such as long, keep a sign in the size field, so its magnitude is the item count.
    if (tsize < 0) tsize = -tsize;
    // For example, with a basic size of 24, items of 4 bytes and 3 items, the size is 36, rounded
    // up to 40 for 8-byte pointers; an offset of -8 then gives 32.
    dictoffset += (Py_ssize_t)_PyObject_VAR_SIZE(tp, tsize);
  }
  return (PyObject **)((char *)obj + dictoffset);
}

// Searches in a fixed order: data descriptor on the type, instance dict, non-data descriptor,
// plain type attribute. This is why a property beats an instance value while a method can be
// hidden by one.
PyObject *PyObject_GenericGetAttr(PyObject *obj, PyObject *name) {
  PyTypeObject *tp = Py_TYPE(obj);
  PyObject *descr = NULL;
  PyObject *res = NULL;
  descrgetfunc f = NULL;
  PyObject **dictptr;

  name = attribute_name(name);
  if (name == NULL) return NULL;
  // A type without a dict has not been readied, so its bases and slots are not filled in and a
  // lookup would miss inherited attributes.
  if (tp->tp_dict == NULL && PyType_Ready(tp) < 0) goto done;

  descr = _PyType_Lookup(tp, name);
  // The lookup gives a borrowed reference. Holding one keeps descr alive while the getter or a
  // dict lookup runs code that might change the type.
  Py_XINCREF(descr);
  if (descr != NULL && PyType_HasFeature(Py_TYPE(descr), Py_TPFLAGS_HAVE_CLASS)) {
    f = Py_TYPE(descr)->tp_descr_get;
    // A data descriptor wins over the instance dict.
    if (f != NULL && PyDescr_IsData(descr)) {
      res = f(descr, obj, (PyObject *)tp);
      Py_DECREF(descr);
      goto done;
    }
  }

  dictptr = _PyObject_GetDictPtr(obj);
  if (dictptr != NULL && *dictptr != NULL) {
    PyObject *dict = *dictptr;
    // Held during the lookup because comparing keys can run code that replaces the instance's
    // dict. The value found is also borrowed and gets its own reference before the dict is
    // released.
    Py_INCREF(dict);
    res = PyDict_GetItem(dict, name);
    if (res != NULL) {
      Py_INCREF(res);
      Py_XDECREF(descr);
      Py_DECREF(dict);
      goto done;
    }
    Py_DECREF(dict);
  }

  if (f != NULL) {
    res = f(descr, obj, (PyObject *)tp);
    Py_DECREF(descr);
    goto done;
  }
  // The reference taken after the lookup passes to the caller through res, so there is no DECREF
  // on this path.
  if (descr != NULL) {
    res = descr;
    goto done;
  }
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", tp->tp_name, PyString_AS_STRING(name));
done:
  Py_DECREF(name);
  return res;
}

// A descriptor with a setter takes the assignment; otherwise it goes to the instance dict, even if
// the type has an attribute of that name. A NULL value deletes.
int PyObject_GenericSetAttr(PyObject *obj, PyObject *name, PyObject *value) {
  PyTypeObject *tp = Py_TYPE(obj);
  PyObject *descr;
  PyObject **dictptr;
  int res = -1;

  name = attribute_name(name);
  if (name == NULL) return -1;
  if (tp->tp_dict == NULL && PyType_Ready(tp) < 0) goto done;

  descr = _PyType_Lookup(tp, name);
  if (descr != NULL && PyType_HasFeature(Py_TYPE(descr), Py_TPFLAGS_HAVE_CLASS) &&
      Py_TYPE(descr)->tp_descr_set != NULL) {
    res = Py_TYPE(descr)->tp_descr_set(descr, obj, value);
    goto done;
  }

  dictptr = _PyObject_GetDictPtr(obj);
  if (dictptr != NULL) {
    PyObject *dict = *dictptr;
    // The dict is created on first assignment only. Deleting from an object that has none leaves
    // the slot NULL and ends in the AttributeError below.
    if (dict == NULL && value != NULL) {
      dict = PyDict_New();
      if (dict == NULL) goto done;
      *dictptr = dict;
    }
    if (dict != NULL) {
      Py_INCREF(dict);
      if (value == NULL)
        res = PyDict_DelItem(dict, name);
      else
        res = PyDict_SetItem(dict, name, value);
      // A missing key on deletion appears to the caller as a missing attribute, so KeyError is
      // replaced by AttributeError carrying the name.
      if (res < 0 && PyErr_ExceptionMatches(PyExc_KeyError)) PyErr_SetObject(PyExc_AttributeError, name);
      Py_DECREF(dict);
      goto done;
    }
  }

  // With nowhere to store the value, the message depends on the type: an attribute found there is
  // reported as read-only, otherwise as absent.
  if (descr == NULL)
    PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%.200s'", tp->tp_name,
                 PyString_AS_STRING(name));
  else
    PyErr_Format(PyExc_AttributeError, "'%.50s' object attribute '%.400s' is read-only", tp->tp_name,
                 PyString_AS_STRING(name));
done:
  Py_DECREF(name);
  return res;
}

/* ---- Hashing ---------------------------------------------------------- */

long _Py_HashPointer(void *p) {
  // The low bits of an address are alignment zeros: rotate them away.
  size_t y = (size_t)p;
  // With 64-bit pointers 0x1230 becomes 0x123, and 0x1238 becomes 0x8000000000000123: the low four
  // bits move to the top, so no address information is lost.
  y = (y >> 4) | (y << (8 * SIZEOF_VOID_P - 4));
  long x = (long)y;
  // -1 is the error signal of hash functions, so a genuine -1 is changed to -2.
  if (x == -1) x = -2;
  return x;
}

long PyObject_HashNotImplemented(PyObject *v) {
  PyErr_Format(PyExc_TypeError, "unhashable type: '%.200s'", Py_TYPE(v)->tp_name);
  return -1;
}

// Types without this flag are not assumed to have the tp_richcompare field, so it is read only
// after the flag test and otherwise treated as NULL.
#define RICHCOMPARE(t) (PyType_HasFeature((t), Py_TPFLAGS_HAVE_RICHCOMPARE) ? (t)->tp_richcompare : NULL)

long PyObject_Hash(PyObject *v) {
  PyTypeObject *tp = Py_TYPE(v);
  if (tp->tp_hash != NULL) return tp->tp_hash(v);
  // A type that only set its slots inherits object's hash once readied.
  if (tp->tp_dict == NULL) {
    if (PyType_Ready(tp) < 0) return -1;
    if (tp->tp_hash != NULL) return tp->tp_hash(v);
  }
  // Hashing by address is right only when equality is identity, which holds when the type defines
  // no comparison. Otherwise two equal objects could get different hashes.
  if (tp->tp_compare == NULL && RICHCOMPARE(tp) == NULL) return _Py_HashPointer(v);
  // Equality of its own but no hash: the object cannot be hashed.
  return PyObject_HashNotImplemented(v);
}

/* ---- Comparison ------------------------------------------------------- */

static const int swapped_op[] = {Py_GT, Py_GE, Py_EQ, Py_NE, Py_LT, Py_LE};

// A tp_compare result as -1, 0, 1, or -2 for an error.
static int adjust_tp_compare(int c) {
  // The slot's -1 can mean "less" or an error, and only the pending exception tells them apart. An
  // exception left over from before the call would therefore be read as a failure.
  if (PyErr_Occurred()) return -2;
  if (c < -1) return -1;
  if (c > 1) return 1;
  return c;
}

static PyObject *convert_3way_to_object(int op, int c) {
  PyObject *result = pyhost_compare_3way_holds(c, op) ? Py_True : Py_False;
  Py_INCREF(result);
  return result;
}

// The old numeric coercion: 0 with new references in *pv and *pw, 1 when
// neither operand can coerce, -1 on error.
static int coerce_ex(PyObject **pv, PyObject **pw) {
  PyObject *v = *pv, *w = *pw;
  int res;
  // Old-style numeric slots expect both operands to be of one type, so two of the same type need
  // no conversion, just the references that a 0 result promises.
  if (Py_TYPE(v) == Py_TYPE(w) && !PyType_HasFeature(Py_TYPE(v), Py_TPFLAGS_CHECKTYPES)) {
    Py_INCREF(v);
    Py_INCREF(w);
    return 0;
  }
  if (Py_TYPE(v)->tp_as_number != NULL && Py_TYPE(v)->tp_as_number->nb_coerce != NULL) {
    res = Py_TYPE(v)->tp_as_number->nb_coerce(pv, pw);
    // 0 is success and negative is an error; only a positive result, meaning this type cannot
    // convert the pair, lets the other operand try.
    if (res <= 0) return res;
  }
  if (Py_TYPE(w)->tp_as_number != NULL && Py_TYPE(w)->tp_as_number->nb_coerce != NULL) {
    // The pointers are passed in reverse because w's type leads, yet each converted value still
    // lands in its own variable.
    res = Py_TYPE(w)->tp_as_number->nb_coerce(pw, pv);
    if (res <= 0) return res;
  }
  return 1;
}

// The rich comparison slots, the right operand's reflected one first when
// its type is a proper subtype of the left's. NotImplemented if none decides.
static PyObject *try_rich_compare(PyObject *v, PyObject *w, int op) {
  richcmpfunc f;
  PyObject *res;

  // The subtype goes first so that it can override its base's comparison. The operator is mirrored
  // with the operands: v < w is asked as w > v.
  if (Py_TYPE(v) != Py_TYPE(w) && PyType_IsSubtype(Py_TYPE(w), Py_TYPE(v)) && (f = RICHCOMPARE(Py_TYPE(w))) != NULL) {
    res = f(w, v, swapped_op[op]);
    if (res != Py_NotImplemented) return res;
    Py_DECREF(res);
  }
  if ((f = RICHCOMPARE(Py_TYPE(v))) != NULL) {
    res = f(v, w, op);
    if (res != Py_NotImplemented) return res;
    Py_DECREF(res);
  }
  if ((f = RICHCOMPARE(Py_TYPE(w))) != NULL) return f(w, v, swapped_op[op]);
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

// The three-way slots: -1, 0, 1; -2 for an error; 2 when undecided.
static int try_3way_compare(PyObject *v, PyObject *w) {
  int c;
  cmpfunc f = Py_TYPE(v)->tp_compare;

  // A classic instance's slot handles mixed operands itself and may answer 2 for undecided, so its
  // result is returned without adjustment, which would squash 2 to 1.
  if (PyInstance_Check(v) && f != NULL) return f(v, w);
  if (PyInstance_Check(w) && Py_TYPE(w)->tp_compare != NULL) return Py_TYPE(w)->tp_compare(v, w);
  if (f != NULL && f == Py_TYPE(w)->tp_compare) return adjust_tp_compare(f(v, w));

  // After success v and w are new references held in local variables. The caller's operands are
  // untouched, and each path below must release both.
  c = coerce_ex(&v, &w);
  if (c < 0) return -2;
  if (c > 0) return 2;
  if ((f = Py_TYPE(v)->tp_compare) != NULL) {
    c = f(v, w);
    Py_DECREF(v);
    Py_DECREF(w);
    return adjust_tp_compare(c);
  }
  if ((f = Py_TYPE(w)->tp_compare) != NULL) {
    c = adjust_tp_compare(f(w, v));
    Py_DECREF(v);
    Py_DECREF(w);
    // The operands were swapped for this call, so the sign is flipped back: 1 for w against v
    // becomes -1. The error value -2 is kept as it is.
    return c >= -1 ? -c : c;
  }
  Py_DECREF(v);
  Py_DECREF(w);
  return 2;
}

// The ordering of last resort: None first, then numbers, then by type
// name, then by type address; objects of one type by address.
static int default_3way_compare(PyObject *v, PyObject *w) {
  if (Py_TYPE(v) == Py_TYPE(w)) {
    Py_uintptr_t vv = (Py_uintptr_t)v, ww = (Py_uintptr_t)w;
    return vv < ww ? -1 : vv > ww ? 1 : 0;
  }
  if (v == Py_None) return -1;
  if (w == Py_None) return 1;
  // Numbers get the empty name, which sorts before any other type name: an int against a str gives
  // -1. Two different number types tie here and are ordered by type address.
  const char *vname = PyNumber_Check(v) ? "" : Py_TYPE(v)->tp_name;
  const char *wname = PyNumber_Check(w) ? "" : Py_TYPE(w)->tp_name;
  int c = strcmp(vname, wname);
  if (c < 0) return -1;
  if (c > 0) return 1;
  return (Py_uintptr_t)Py_TYPE(v) < (Py_uintptr_t)Py_TYPE(w) ? -1 : 1;
}

// Undecided (2) falls back to the default ordering, so this gives NULL only for an error. Because
// of that fallback, equality between unrelated types is False rather than an exception.
static PyObject *try_3way_to_rich_compare(PyObject *v, PyObject *w, int op) {
  int c = try_3way_compare(v, w);
  if (c >= 2) c = default_3way_compare(v, w);
  if (c <= -2) return NULL;
  return convert_3way_to_object(op, c);
}

PyObject *PyObject_RichCompare(PyObject *v, PyObject *w, int op) {
  PyObject *res;

  if (v == NULL || w == NULL || op < Py_LT || op > Py_GE) {
    PyErr_BadInternalCall();
    return NULL;
  }
  if (Py_EnterRecursiveCall(" in cmp")) return NULL;
  // Same type: its own slots, without the reflected dance.
  if (Py_TYPE(v) == Py_TYPE(w) && !PyInstance_Check(v)) {
    richcmpfunc frich = RICHCOMPARE(Py_TYPE(v));
    cmpfunc fcmp = Py_TYPE(v)->tp_compare;
    if (frich != NULL) {
      res = frich(v, w, op);
      // Any other result ends the comparison, including NULL for an error. NotImplemented is a
      // real object with a reference, released before the next attempt.
      if (res != Py_NotImplemented) goto done;
      Py_DECREF(res);
    }
    if (fcmp != NULL) {
      int c = adjust_tp_compare(fcmp(v, w));
      res = c == -2 ? NULL : convert_3way_to_object(op, c);
      goto done;
    }
  }
  // Also reached by two objects of one type when neither of its slots settled the matter. NULL
  // from here is an error and skips the three-way attempt.
  res = try_rich_compare(v, w, op);
  if (res == Py_NotImplemented) {
    Py_DECREF(res);
    res = try_3way_to_rich_compare(v, w, op);
  }
done:
  Py_LeaveRecursiveCall();
  return res;
}

int PyObject_RichCompareBool(PyObject *v, PyObject *w, int op) {
  PyObject *res;
  int ok;

  // Identity implies equality, even for objects that say otherwise (NaN).
  if (v == w) {
    if (op == Py_EQ) return 1;
    if (op == Py_NE) return 0;
  }
  res = PyObject_RichCompare(v, w, op);
  if (res == NULL) return -1;
  // A rich comparison may return any object, so its truth value is taken, which can itself fail
  // with -1. The bool test is a shortcut for the usual case.
  ok = PyBool_Check(res) ? res == Py_True : PyObject_IsTrue(res);
  Py_DECREF(res);
  return ok;
}

// A rich comparison's truth: 0 or 1; -1 for an error; 2 when undecided.
static int try_rich_compare_bool(PyObject *v, PyObject *w, int op) {
  PyObject *res;
  int ok;
  if (RICHCOMPARE(Py_TYPE(v)) == NULL && RICHCOMPARE(Py_TYPE(w)) == NULL) return 2;
  res = try_rich_compare(v, w, op);
  if (res == NULL) return -1;
  if (res == Py_NotImplemented) {
    Py_DECREF(res);
    return 2;
  }
  ok = PyObject_IsTrue(res);
  Py_DECREF(res);
  return ok;
}

static int try_rich_to_3way_compare(PyObject *v, PyObject *w) {
  static const struct {
    int op;
    int outcome;
  } tries[] = {{Py_EQ, 0}, {Py_LT, -1}, {Py_GT, 1}};
  if (RICHCOMPARE(Py_TYPE(v)) == NULL && RICHCOMPARE(Py_TYPE(w)) == NULL) return 2;
  // Asks "equal?", "less?" and "greater?" in turn and stops at the first yes: 3 against 5 gives
  // no, then yes, so -1. Both a no and an undecided move on; if none says yes, the result is 2.
  for (const auto &t : tries) {
    switch (try_rich_compare_bool(v, w, t.op)) {
      case -1:
        return -2;
      case 1:
        return t.outcome;
    }
  }
  return 2;
}

static int do_cmp(PyObject *v, PyObject *w) {
  int c;
  cmpfunc f;
  if (Py_TYPE(v) == Py_TYPE(w) && (f = Py_TYPE(v)->tp_compare) != NULL) {
    c = f(v, w);
    if (!PyInstance_Check(v)) return adjust_tp_compare(c);
    // For classic instances 2 means undecided, so the rich and general three-way attempts follow.
    // Other types with a tp_compare are finished at the line above.
    if (c != 2) return c;
  }
  c = try_rich_to_3way_compare(v, w);
  if (c < 2) return c;
  c = try_3way_compare(v, w);
  if (c < 2) return c;
  return default_3way_compare(v, w);
}

// -1 stands for both "less" and an error, so a caller has to check PyErr_Occurred. Identical
// objects give 0 without any slot being called.
int PyObject_Compare(PyObject *v, PyObject *w) {
  int result;
  if (v == NULL || w == NULL) {
    PyErr_BadInternalCall();
    return -1;
  }
  if (v == w) return 0;
  if (Py_EnterRecursiveCall(" in cmp")) return -1;
  result = do_cmp(v, w);
  Py_LeaveRecursiveCall();
  return result < 0 ? -1 : result;
}

/* ---- Truth, calls, iteration ------------------------------------------ */

int PyObject_IsTrue(PyObject *v) {
  Py_ssize_t res;
  PyTypeObject *tp = Py_TYPE(v);
  if (v == Py_True) return 1;
  if (v == Py_False || v == Py_None) return 0;
  // nb_nonzero takes precedence over a length, and the mapping length over the sequence length. An
  // object with none of the three is true.
  if (tp->tp_as_number != NULL && tp->tp_as_number->nb_nonzero != NULL)
    res = tp->tp_as_number->nb_nonzero(v);
  else if (tp->tp_as_mapping != NULL && tp->tp_as_mapping->mp_length != NULL)
    res = tp->tp_as_mapping->mp_length(v);
  else if (tp->tp_as_sequence != NULL && tp->tp_as_sequence->sq_length != NULL)
    res = tp->tp_as_sequence->sq_length(v);
  else
    return 1;
  // A length of 5 becomes 1; 0 stays false and -1 stays an error.
  return res > 0 ? 1 : (int)res;
}

int PyObject_Not(PyObject *v) {
  int res = PyObject_IsTrue(v);
  if (res < 0) return res;
  return res == 0;
}

int PyCallable_Check(PyObject *x) {
  if (x == NULL) return 0;
  // For classic instances being callable depends on the instance, not the type slot, so __call__
  // is looked up. Any lookup error is cleared and counts as not callable.
  if (PyInstance_Check(x)) {
    PyObject *call = PyObject_GetAttrString(x, "__call__");
    if (call == NULL) {
      PyErr_Clear();
      return 0;
    }
    Py_DECREF(call);
    return 1;
  }
  return Py_TYPE(x)->tp_call != NULL;
}

PyObject *PyObject_SelfIter(PyObject *obj) {
  Py_INCREF(obj);
  return obj;
}

PyObject *_PyObject_NextNotImplemented(PyObject *self) {
  PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(self)->tp_name);
  return NULL;
}

/* ---- dir() ------------------------------------------------------------ */

// Adds the keys of obj.__dict__ (when it is a dict) to names.
static int merge_dict_attribute(PyObject *names, PyObject *obj) {
  PyObject *dict = PyObject_GetAttrString(obj, "__dict__");
  int status = 0;
  if (dict == NULL) {
    // An object without __dict__ adds no names; this is not treated as a failure of dir().
    PyErr_Clear();
    return 0;
  }
  if (PyDict_Check(dict)) status = PyDict_Update(names, dict);
  Py_DECREF(dict);
  return status;
}

// Adds the attribute names of a type and its bases (the MRO) to names.
static int merge_class_names(PyObject *names, PyTypeObject *type) {
  if (type->tp_dict == NULL && PyType_Ready(type) < 0) return -1;
  PyObject *mro = type->tp_mro;
  // Goes from the most basic class to the most derived, so later updates overwrite inherited
  // entries. Entries in the MRO that are not types are skipped.
  for (Py_ssize_t i = PyTuple_GET_SIZE(mro) - 1; i >= 0; i--) {
    PyObject *base = PyTuple_GET_ITEM(mro, i);
    if (PyType_Check(base) && PyDict_Update(names, ((PyTypeObject *)base)->tp_dict) < 0) return -1;
  }
  return 0;
}

// Collects names as dict keys, which removes duplicates between an instance and its classes, and
// returns them as a sorted list. A NULL obj means the local names of the current frame.
PyObject *PyObject_Dir(PyObject *obj) {
  PyObject *names = NULL;
  PyObject *result = NULL;

  names = PyDict_New();
  if (names == NULL) return NULL;
  if (obj == NULL) {
    PyObject *locals = PyEval_GetLocals();
    if (locals == NULL) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "frame does not exist");
      goto error;
    }
    if (PyDict_Update(names, locals) < 0) goto error;
  } else if (PyModule_Check(obj)) {
    if (PyDict_Update(names, PyModule_GetDict(obj)) < 0) goto error;
  } else if (PyType_Check(obj)) {
    if (merge_class_names(names, (PyTypeObject *)obj) < 0) goto error;
  } else {
    if (merge_dict_attribute(names, obj) < 0 || merge_class_names(names, Py_TYPE(obj)) < 0) goto error;
  }
  result = PyDict_Keys(names);
  // If sorting fails the list is dropped, so the caller gets NULL with the exception rather than
  // an unsorted list. Success also runs on into the label below, which releases names.
  if (result != NULL && PyList_Sort(result) < 0) Py_CLEAR(result);
error:
  Py_DECREF(names);
  return result;
}

/* ---- Recursive repr guard --------------------------------------------- */

// The containers whose repr is under way; borrowed, as each entry lives
// only while its own repr runs.
static std::vector<PyObject *> repr_stack;

// Returns 1 if obj's repr is already running, so the container can print a short form instead of
// recursing. Only a 0 result pushes an entry, and only then must Py_ReprLeave follow.
int Py_ReprEnter(PyObject *obj) {
  for (PyObject *o : repr_stack)
    if (o == obj) return 1;
  repr_stack.push_back(obj);
  return 0;
}

void Py_ReprLeave(PyObject *obj) {
  // The search starts at the newest entry because reprs nest and the one ending is normally last.
  // An obj that is not found is ignored.
  for (auto it = repr_stack.rbegin(); it != repr_stack.rend(); ++it) {
    if (*it == obj) {
      // A reverse iterator's base() points one element further on, so it is advanced first: for
      // the last of three entries this gives index 2, not the end.
      repr_stack.erase(std::next(it).base());
      return;
    }
  }
}
