// Descriptors that PyType_Ready puts into a type's dict for its tp_methods,
// tp_members and tp_getset, the member access of structmember.h, and the
// read-only dict proxy behind a type's __dict__.
#include "Python.h"
#include "structmember.h"

#include <limits.h>

// d_type is borrowed: a descriptor lives in its type's dict, and without a
// cycle collector an owned reference would keep every heap type alive.
#define PyDescr_COMMON  \
  PyObject_HEAD         \
  PyTypeObject *d_type; \
  PyObject *d_name

// The prefix shared by all descriptor structs. Each one starts with PyDescr_COMMON, which is what
// makes the casts to PyDescrObject valid; new fields belong after it.
typedef struct {
  PyDescr_COMMON;
} PyDescrObject;

typedef struct {
  PyDescr_COMMON;
  // Points into the type's method table and is not a copy, so the table entry has to outlive the
  // descriptor. d_member and d_getset work the same way.
  PyMethodDef *d_method;
} PyMethodDescrObject;

typedef struct {
  PyDescr_COMMON;
  PyMemberDef *d_member;
} PyMemberDescrObject;

typedef struct {
  PyDescr_COMMON;
  PyGetSetDef *d_getset;
} PyGetSetDescrObject;

/* ---- Common parts ----------------------------------------------------- */

static const char *descr_name(PyDescrObject *descr) {
  // Never returns NULL, so the error and repr formats can use the result directly. The pointer
  // belongs to d_name and is valid only as long as the descriptor is.
  return descr->d_name != NULL && PyString_Check(descr->d_name) ? PyString_AS_STRING(descr->d_name) : "?";
}

// Only the name is released: d_type is borrowed and the table entry is not owned. d_name can be
// NULL here when descr_new gives up on a descriptor whose name could not be made.
static void descr_dealloc(PyDescrObject *descr) {
  Py_XDECREF(descr->d_name);
  PyObject_Free(descr);
}

// The format must hold exactly two %s, first for the descriptor's name and then for the type's.
static PyObject *descr_repr(PyDescrObject *descr, const char *format) {
  return PyString_FromFormat(format, descr_name(descr), descr->d_type->tp_name);
}

// 1 when the get is settled in *pres: the descriptor itself for a lookup on
// the class, or NULL with TypeError for an object of a foreign type.
static int descr_check(PyDescrObject *descr, PyObject *obj, PyObject **pres) {
  // A lookup on the class has no instance to read from, so the caller gets a new reference to the
  // descriptor.
  if (obj == NULL) {
    Py_INCREF(descr);
    *pres = (PyObject *)descr;
    return 1;
  }
  // Subclass instances pass. The test protects the step that follows, because PyMember_GetOne
  // reads at a raw offset that is only meaningful inside an object of d_type's layout.
  if (!PyObject_TypeCheck(obj, descr->d_type)) {
    PyErr_Format(PyExc_TypeError, "descriptor '%s' for '%s' objects doesn't apply to '%s' object", descr_name(descr),
                 descr->d_type->tp_name, Py_TYPE(obj)->tp_name);
    *pres = NULL;
    return 1;
  }
  // 0 leaves *pres unset; the caller must then do the real read itself.
  return 0;
}

// The counterpart of descr_check for set and delete. It has no class case, so obj must be a real
// object. A return of 1 means *pres holds -1 and TypeError is set; 0 means the caller goes on to
// store.
static int descr_setcheck(PyDescrObject *descr, PyObject *obj, PyObject *value, int *pres) {
  if (!PyObject_TypeCheck(obj, descr->d_type)) {
    PyErr_Format(PyExc_TypeError, "descriptor '%.200s' for '%.100s' objects doesn't apply to '%.100s' object",
                 descr_name(descr), descr->d_type->tp_name, Py_TYPE(obj)->tp_name);
    *pres = -1;
    return 1;
  }
  return 0;
}

static PyDescrObject *descr_new(PyTypeObject *descrtype, PyTypeObject *type, const char *name) {
  // The size comes from descrtype's tp_basicsize, so the block has room for the table pointer of
  // the concrete struct. That pointer is still unset on return and each PyDescr_New function fills
  // it in.
  PyDescrObject *descr = (PyDescrObject *)_PyObject_New(descrtype);
  if (descr == NULL) return NULL;
  descr->d_type = type;
  descr->d_name = PyString_InternFromString(name);
  if (descr->d_name == NULL) {
    // Runs descr_dealloc, which copes with the NULL name and does not look at the unset table
    // pointer.
    Py_DECREF(descr);
    return NULL;
  }
  return descr;
}

// A table entry without a doc string yields None rather than an error. All three __doc__ getters
// go through here.
static PyObject *doc_from(const char *doc) {
  if (doc == NULL) Py_RETURN_NONE;
  return PyString_FromString(doc);
}

/* ---- Method descriptors ----------------------------------------------- */

static PyObject *method_get(PyMethodDescrObject *descr, PyObject *obj, PyObject *type) {
  PyObject *res;
  // A result of 1 covers both outcomes, the descriptor itself or NULL with an exception set, so
  // res is returned as it is.
  if (descr_check((PyDescrObject *)descr, obj, &res)) return res;
  // Binding makes a new builtin function object that carries obj as its self; the call itself
  // happens later.
  return PyCFunction_New(descr->d_method, obj);
}

// Called through the class: the first argument is the instance.
static PyObject *method_call(PyMethodDescrObject *descr, PyObject *args, PyObject *kwds) {
  Py_ssize_t argc = PyTuple_GET_SIZE(args);
  PyObject *self, *func, *rest, *result;

  // Without a first argument there is no instance to act on, and reading item 0 below would go
  // past the end of the tuple.
  if (argc < 1) {
    PyErr_Format(PyExc_TypeError, "descriptor '%.300s' of '%.100s' object needs an argument",
                 descr_name((PyDescrObject *)descr), descr->d_type->tp_name);
    return NULL;
  }
  self = PyTuple_GET_ITEM(args, 0);
  // The native function will treat self as a d_type object, so a foreign object has to be refused
  // before the call.
  if (!PyObject_TypeCheck(self, descr->d_type)) {
    PyErr_Format(PyExc_TypeError, "descriptor '%.200s' requires a '%.100s' object but received a '%.100s'",
                 descr_name((PyDescrObject *)descr), descr->d_type->tp_name, Py_TYPE(self)->tp_name);
    return NULL;
  }
  func = PyCFunction_New(descr->d_method, self);
  if (func == NULL) return NULL;
  // The instance moves from the arguments into the bound function. A call with (s, 1, 2) has argc
  // 3, and the slice from 1 to 3 leaves (1, 2).
  rest = PyTuple_GetSlice(args, 1, argc);
  if (rest == NULL) {
    Py_DECREF(func);
    return NULL;
  }
  // kwds is passed on untouched. Whether the call worked or failed, both temporaries are released
  // and result, possibly NULL, is returned.
  result = PyObject_Call(func, rest, kwds);
  Py_DECREF(rest);
  Py_DECREF(func);
  return result;
}

static PyObject *method_repr(PyMethodDescrObject *descr) {
  return descr_repr((PyDescrObject *)descr, "<method '%s' of '%s' objects>");
}

static PyObject *method_get_doc(PyMethodDescrObject *descr, void *closure) { return doc_from(descr->d_method->ml_doc); }

// Binds to a class where method_get binds to an instance. An explicit type wins and obj is then
// not looked at; with only obj given, its class is used. Having neither is an error, so the NULL
// test on obj must come before Py_TYPE.
static PyObject *classmethod_get(PyMethodDescrObject *descr, PyObject *obj, PyObject *type) {
  if (type == NULL) {
    if (obj == NULL) {
      PyErr_Format(PyExc_TypeError, "descriptor '%s' for type '%s' needs either an object or a type",
                   descr_name((PyDescrObject *)descr), descr->d_type->tp_name);
      return NULL;
    }
    type = (PyObject *)Py_TYPE(obj);
  }
  // Has to come before PyType_IsSubtype, which is handed the argument cast to a PyTypeObject.
  if (!PyType_Check(type)) {
    PyErr_Format(PyExc_TypeError, "descriptor '%s' for type '%s' needs a type, not a '%s' as arg 2",
                 descr_name((PyDescrObject *)descr), descr->d_type->tp_name, Py_TYPE(type)->tp_name);
    return NULL;
  }
  if (!PyType_IsSubtype((PyTypeObject *)type, descr->d_type)) {
    PyErr_Format(PyExc_TypeError, "descriptor '%s' for type '%s' doesn't apply to type '%s'",
                 descr_name((PyDescrObject *)descr), descr->d_type->tp_name, ((PyTypeObject *)type)->tp_name);
    return NULL;
  }
  // Binds the class that was asked for, not d_type, so a method reached through a subclass
  // receives the subclass.
  return PyCFunction_New(descr->d_method, type);
}

// A direct call binds d_type, the class that defines the method, and passes args on whole. This
// differs from method_call, which takes its self from the first argument.
static PyObject *classmethoddescr_call(PyMethodDescrObject *descr, PyObject *args, PyObject *kwds) {
  PyObject *func = PyCFunction_New(descr->d_method, (PyObject *)descr->d_type);
  if (func == NULL) return NULL;
  PyObject *result = PyObject_Call(func, args, kwds);
  Py_DECREF(func);
  return result;
}

// Used by all four descriptor types, which works because both offsets lie in the common prefix.
// Reading __objclass__ gives the caller a new reference even though d_type itself is borrowed.
static PyMemberDef descr_members[] = {
    {(char *)"__objclass__", T_OBJECT, offsetof(PyDescrObject, d_type), READONLY, NULL},
    {(char *)"__name__", T_OBJECT, offsetof(PyDescrObject, d_name), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

// The NULL after the getter is the setter; getset_set answers an assignment to such an entry with
// AttributeError.
static PyGetSetDef method_getset[] = {
    {(char *)"__doc__", (getter)method_get_doc, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* ---- Member descriptors ----------------------------------------------- */

static PyObject *member_get(PyMemberDescrObject *descr, PyObject *obj, PyObject *type) {
  PyObject *res;
  if (descr_check((PyDescrObject *)descr, obj, &res)) return res;
  // The offset in d_member counts from the start of the object, hence the cast of obj to char
  // pointer.
  return PyMember_GetOne((char *)obj, descr->d_member);
}

static int member_set(PyMemberDescrObject *descr, PyObject *obj, PyObject *value) {
  int res;
  // Must pass before PyMember_SetOne writes, since a foreign object would be overwritten at the
  // wrong place. A NULL value goes through and means delete.
  if (descr_setcheck((PyDescrObject *)descr, obj, value, &res)) return res;
  return PyMember_SetOne((char *)obj, descr->d_member, value);
}

static PyObject *member_repr(PyMemberDescrObject *descr) {
  return descr_repr((PyDescrObject *)descr, "<member '%s' of '%s' objects>");
}

static PyObject *member_get_doc(PyMemberDescrObject *descr, void *closure) { return doc_from(descr->d_member->doc); }

static PyGetSetDef member_getset[] = {
    {(char *)"__doc__", (getter)member_get_doc, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* ---- Getset descriptors ----------------------------------------------- */

static PyObject *getset_get(PyGetSetDescrObject *descr, PyObject *obj, PyObject *type) {
  PyObject *res;
  if (descr_check((PyDescrObject *)descr, obj, &res)) return res;
  // closure is passed on unread, so one getter can serve several table entries and tell them apart
  // by it.
  if (descr->d_getset->get != NULL) return descr->d_getset->get(obj, descr->d_getset->closure);
  PyErr_Format(PyExc_AttributeError, "attribute '%.300s' of '%.100s' objects is not readable",
               descr_name((PyDescrObject *)descr), descr->d_type->tp_name);
  return NULL;
}

static int getset_set(PyGetSetDescrObject *descr, PyObject *obj, PyObject *value) {
  int res;
  if (descr_setcheck((PyDescrObject *)descr, obj, value, &res)) return res;
  // value is NULL for a delete, and the setter has to handle that itself; there is no separate
  // hook for it.
  if (descr->d_getset->set != NULL) return descr->d_getset->set(obj, value, descr->d_getset->closure);
  PyErr_Format(PyExc_AttributeError, "attribute '%.300s' of '%.100s' objects is not writable",
               descr_name((PyDescrObject *)descr), descr->d_type->tp_name);
  return -1;
}

static PyObject *getset_repr(PyGetSetDescrObject *descr) {
  return descr_repr((PyDescrObject *)descr, "<attribute '%s' of '%s' objects>");
}

static PyObject *getset_get_doc(PyGetSetDescrObject *descr, void *closure) { return doc_from(descr->d_getset->doc); }

static PyGetSetDef getset_getset[] = {
    {(char *)"__doc__", (getter)getset_get_doc, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* ---- Constructors ----------------------------------------------------- */

PyObject *PyDescr_NewMethod(PyTypeObject *type, PyMethodDef *method) {
  // The entry's ml_name becomes the interned d_name. NULL with an exception set is returned if
  // descr_new fails.
  PyMethodDescrObject *descr = (PyMethodDescrObject *)descr_new(&PyMethodDescr_Type, type, method->ml_name);
  if (descr != NULL) descr->d_method = method;
  return (PyObject *)descr;
}

PyObject *PyDescr_NewClassMethod(PyTypeObject *type, PyMethodDef *method) {
  // Same struct as for a plain method. Only the type object differs, and it alone selects
  // classmethod_get and classmethoddescr_call.
  PyMethodDescrObject *descr = (PyMethodDescrObject *)descr_new(&PyClassMethodDescr_Type, type, method->ml_name);
  if (descr != NULL) descr->d_method = method;
  return (PyObject *)descr;
}

PyObject *PyDescr_NewMember(PyTypeObject *type, PyMemberDef *member) {
  PyMemberDescrObject *descr = (PyMemberDescrObject *)descr_new(&PyMemberDescr_Type, type, member->name);
  // The table pointer is set only on success. The member's offset and type code are read from the
  // entry on each access, not stored in the descriptor.
  if (descr != NULL) descr->d_member = member;
  return (PyObject *)descr;
}

PyObject *PyDescr_NewGetSet(PyTypeObject *type, PyGetSetDef *getset) {
  PyGetSetDescrObject *descr = (PyGetSetDescrObject *)descr_new(&PyGetSetDescr_Type, type, getset->name);
  if (descr != NULL) descr->d_getset = getset;
  return (PyObject *)descr;
}

/* ---- Members (structmember.h) ----------------------------------------- */

PyObject *PyMember_GetOne(const char *obj_addr, PyMemberDef *l) {
  // The offset is in bytes. l->type must match the C type of the field, because each case below
  // reads the memory as that type without any check.
  const char *addr = obj_addr + l->offset;
  PyObject *v;

  switch (l->type) {
    case T_BOOL:
      v = PyBool_FromLong(*(const char *)addr);
      break;
    case T_BYTE:
      // Signedness is spelled out because that of plain char depends on the platform: the byte
      // 0xFF reads as -1 here and as 255 under T_UBYTE.
      v = PyInt_FromLong(*(const signed char *)addr);
      break;
    case T_UBYTE:
      v = PyInt_FromLong(*(const unsigned char *)addr);
      break;
    case T_SHORT:
      v = PyInt_FromLong(*(const short *)addr);
      break;
    case T_USHORT:
      v = PyInt_FromLong(*(const unsigned short *)addr);
      break;
    case T_INT:
      v = PyInt_FromLong(*(const int *)addr);
      break;
    case T_UINT:
      // An unsigned int may not fit a long where both are 32 bits wide, so this makes a Python
      // long instead of an int.
      v = PyLong_FromUnsignedLong(*(const unsigned int *)addr);
      break;
    case T_LONG:
      v = PyInt_FromLong(*(const long *)addr);
      break;
    case T_ULONG:
      v = PyLong_FromUnsignedLong(*(const unsigned long *)addr);
      break;
    case T_PYSSIZET:
      v = PyInt_FromSsize_t(*(const Py_ssize_t *)addr);
      break;
    case T_FLOAT:
      v = PyFloat_FromDouble(*(const float *)addr);
      break;
    case T_DOUBLE:
      v = PyFloat_FromDouble(*(const double *)addr);
      break;
    case T_STRING:
      // The field is a pointer to a C string, and NULL reads as None. The text is copied into a
      // new str.
      if (*(char *const *)addr == NULL) {
        Py_INCREF(Py_None);
        v = Py_None;
      } else {
        v = PyString_FromString(*(char *const *)addr);
      }
      break;
    case T_STRING_INPLACE:
      // Here the characters sit in the object itself, so addr is the string and not the address of
      // a pointer to it.
      v = PyString_FromString(addr);
      break;
    case T_CHAR:
      // The explicit length of 1 keeps a NUL character as a one-byte string.
      v = PyString_FromStringAndSize(addr, 1);
      break;
    case T_OBJECT:
      v = *(PyObject *const *)addr;
      // An empty T_OBJECT slot reads as None, so Python code cannot tell it from a slot that holds
      // None. T_OBJECT_EX below raises AttributeError instead.
      if (v == NULL) v = Py_None;
      Py_INCREF(v);
      break;
    case T_OBJECT_EX:
      v = *(PyObject *const *)addr;
      if (v == NULL) PyErr_SetString(PyExc_AttributeError, l->name);
      // v is still NULL after the AttributeError, so the X form is needed.
      Py_XINCREF(v);
      break;
    case T_LONGLONG:
      v = PyLong_FromLongLong(*(const PY_LONG_LONG *)addr);
      break;
    case T_ULONGLONG:
      v = PyLong_FromUnsignedLongLong(*(const unsigned PY_LONG_LONG *)addr);
      break;
    default:
      PyErr_SetString(PyExc_SystemError, "bad memberdescr type");
      v = NULL;
  }
  return v;
}

// A C integer from an int or long; -1 with an exception on failure.
static int member_long(PyObject *v, long *out) {
  long value = PyInt_AsLong(v);
  // -1 is also a legal value, so only a pending exception marks failure. The setters below use the
  // same test.
  if (value == -1 && PyErr_Occurred()) return -1;
  *out = value;
  return 0;
}

// 2.7 stores an out-of-range value truncated, with a warning.
static int warn_truncation(long value, long lo, long hi, const char *message) {
  // PyErr_WarnEx returns -1 when the warning filters turn the warning into an exception, and that
  // result is passed up as a failed set.
  if (value < lo || value > hi) return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
  return 0;
}

// An integer member of C type T, which holds [lo, hi]: stored truncated.
template <typename T>
static int store_truncated(char *addr, PyObject *v, long lo, long hi, const char *message) {
  long value;
  if (member_long(v, &value) < 0) return -1;
  *(T *)addr = (T)value;
  // The range test uses the full long, after the store. Setting a T_UBYTE member to 300 stores 44,
  // which is 300 - 256, and warns because 300 is above 255. If the warning becomes an exception,
  // the member has already changed.
  return warn_truncation(value, lo, hi, message);
}

int PyMember_SetOne(char *obj_addr, PyMemberDef *l, PyObject *v) {
  char *addr = obj_addr + l->offset;
  long value;

  // Comes first, so a READONLY member refuses deletion as well as assignment, whatever its type.
  if (l->flags & READONLY) {
    PyErr_SetString(PyExc_TypeError, "readonly attribute");
    return -1;
  }
  // A NULL v asks for deletion, which only the two object types allow. T_OBJECT_EX also insists
  // that there is something to delete. After this block v can be NULL only in the object cases, so
  // the numeric cases may use it freely.
  if (v == NULL) {
    if (l->type == T_OBJECT_EX) {
      if (*(PyObject **)addr == NULL) {
        PyErr_SetString(PyExc_AttributeError, l->name);
        return -1;
      }
    } else if (l->type != T_OBJECT) {
      PyErr_SetString(PyExc_TypeError, "can't delete numeric/char attribute");
      return -1;
    }
  }

  switch (l->type) {
    case T_BOOL:
      // Only True and False are accepted; 1 or 0 is refused rather than converted.
      if (!PyBool_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "attribute value type must be bool");
        return -1;
      }
      *(char *)addr = v == Py_True;
      break;
    case T_BYTE:
      return store_truncated<char>(addr, v, CHAR_MIN, CHAR_MAX, "Truncation of value to char");
    case T_UBYTE:
      return store_truncated<unsigned char>(addr, v, 0, UCHAR_MAX, "Truncation of value to unsigned char");
    case T_SHORT:
      return store_truncated<short>(addr, v, SHRT_MIN, SHRT_MAX, "Truncation of value to short");
    case T_USHORT:
      return store_truncated<unsigned short>(addr, v, 0, USHRT_MAX, "Truncation of value to unsigned short");
    case T_INT:
      return store_truncated<int>(addr, v, INT_MIN, INT_MAX, "Truncation of value to int");
    case T_UINT:
      return store_truncated<unsigned int>(addr, v, 0, UINT_MAX, "Truncation of value to unsigned int");
    case T_LONG:
      if (member_long(v, &value) < 0) return -1;
      *(long *)addr = value;
      break;
    case T_ULONG: {
      // A Python long is read by the unsigned conversion, which covers values above LONG_MAX.
      // Anything else goes through a signed long, so the int -1 is stored as the largest unsigned
      // long.
      unsigned long u = PyLong_Check(v) ? PyLong_AsUnsignedLong(v) : (unsigned long)PyInt_AsLong(v);
      if (u == (unsigned long)-1 && PyErr_Occurred()) return -1;
      *(unsigned long *)addr = u;
      break;
    }
    case T_PYSSIZET: {
      Py_ssize_t n = PyInt_AsSsize_t(v);
      if (n == -1 && PyErr_Occurred()) return -1;
      *(Py_ssize_t *)addr = n;
      break;
    }
    case T_FLOAT: {
      double d = PyFloat_AsDouble(v);
      if (d == -1 && PyErr_Occurred()) return -1;
      *(float *)addr = (float)d;
      break;
    }
    case T_DOUBLE: {
      double d = PyFloat_AsDouble(v);
      if (d == -1 && PyErr_Occurred()) return -1;
      *(double *)addr = d;
      break;
    }
    case T_OBJECT:
    case T_OBJECT_EX: {
      // The slot gets its new value before the old one is released. Dropping the last reference
      // can run other code, which must not find a dead pointer in the slot. On deletion v is NULL
      // and the slot is simply emptied.
      PyObject *old = *(PyObject **)addr;
      Py_XINCREF(v);
      *(PyObject **)addr = v;
      Py_XDECREF(old);
      break;
    }
    case T_CHAR:
      // Takes a str of exactly one byte; an empty or longer one is a bad argument.
      if (PyString_Check(v) && PyString_GET_SIZE(v) == 1) {
        *(char *)addr = PyString_AS_STRING(v)[0];
        break;
      }
      PyErr_BadArgument();
      return -1;
    // C string members cannot be set even when the table entry lacks READONLY.
    case T_STRING:
    case T_STRING_INPLACE:
      PyErr_SetString(PyExc_TypeError, "readonly attribute");
      return -1;
    case T_LONGLONG: {
      // An int always fits, since a long is no wider than a long long. A long may overflow, which
      // shows as -1 with an exception.
      PY_LONG_LONG n = PyInt_Check(v) ? PyInt_AsLong(v) : PyLong_AsLongLong(v);
      if (n == -1 && PyErr_Occurred()) return -1;
      *(PY_LONG_LONG *)addr = n;
      break;
    }
    case T_ULONGLONG: {
      unsigned PY_LONG_LONG n = PyInt_Check(v) ? (unsigned PY_LONG_LONG)PyInt_AsLong(v) : PyLong_AsUnsignedLongLong(v);
      if (n == (unsigned PY_LONG_LONG) - 1 && PyErr_Occurred()) return -1;
      *(unsigned PY_LONG_LONG *)addr = n;
      break;
    }
    // An unknown type code is a mistake in the member table, not in the caller's value, hence
    // SystemError.
    default:
      PyErr_Format(PyExc_SystemError, "bad memberdescr type for %s", l->name);
      return -1;
  }
  return 0;
}

/* ---- dictproxy -------------------------------------------------------- */

typedef struct {
  PyObject_HEAD
  PyObject *dict;
} proxyobject;

static Py_ssize_t proxy_len(proxyobject *pp) { return PyObject_Size(pp->dict); }

static PyObject *proxy_getitem(proxyobject *pp, PyObject *key) { return PyObject_GetItem(pp->dict, key); }

static int proxy_contains(proxyobject *pp, PyObject *key) { return PyDict_Contains(pp->dict, key); }

// The empty assignment slot is what refuses proxy[key] = value and del proxy[key].
static PyMappingMethods proxy_as_mapping = {
    /* mp_length */ (lenfunc)proxy_len,
    /* mp_subscript */ (binaryfunc)proxy_getitem,
    /* mp_ass_subscript */ 0,
};

// Only the test behind "key in proxy" is filled in; without it Python would fall back to walking
// the iterator. Length and indexing come from the mapping table.
static PySequenceMethods proxy_as_sequence = {
    /* sq_length */ 0,
    /* sq_concat */ 0,
    /* sq_repeat */ 0,
    /* sq_item */ 0,
    /* sq_slice */ 0,
    /* sq_ass_item */ 0,
    /* sq_ass_slice */ 0,
    /* sq_contains */ (objobjproc)proxy_contains,
    /* sq_inplace_concat */ 0,
    /* sq_inplace_repeat */ 0,
};

static PyObject *proxy_has_key(proxyobject *pp, PyObject *key) {
  // A negative result means the lookup itself failed, for example on an unhashable key, and must
  // not become True.
  int res = PyDict_Contains(pp->dict, key);
  if (res < 0) return NULL;
  return PyBool_FromLong(res);
}

static PyObject *proxy_get(proxyobject *pp, PyObject *args) {
  PyObject *key, *def = Py_None;
  // Without a second argument def keeps its initial None, so a missing key gives None. Both
  // pointers are borrowed from args.
  if (!PyArg_UnpackTuple(args, "get", 1, 2, &key, &def)) return NULL;
  return PyObject_CallMethod(pp->dict, (char *)"get", (char *)"(OO)", key, def);
}

// Returns a new list, as values and items do, so changing the result leaves the dict alone.
static PyObject *proxy_keys(PyObject *self, PyObject *unused) { return PyDict_Keys(((proxyobject *)self)->dict); }

static PyObject *proxy_values(PyObject *self, PyObject *unused) { return PyDict_Values(((proxyobject *)self)->dict); }

static PyObject *proxy_items(PyObject *self, PyObject *unused) { return PyDict_Items(((proxyobject *)self)->dict); }

// Gives a plain, writable dict. The copy is shallow: its values are the same objects.
static PyObject *proxy_copy(PyObject *self, PyObject *unused) { return PyDict_Copy(((proxyobject *)self)->dict); }

static PyMethodDef proxy_methods[] = {
    {"has_key", (PyCFunction)proxy_has_key, METH_O, NULL},
    {"get", (PyCFunction)proxy_get, METH_VARARGS, NULL},
    {"keys", proxy_keys, METH_NOARGS, NULL},
    {"values", proxy_values, METH_NOARGS, NULL},
    {"items", proxy_items, METH_NOARGS, NULL},
    {"copy", proxy_copy, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static void proxy_dealloc(proxyobject *pp) {
  Py_DECREF(pp->dict);
  PyObject_Free(pp);
}

// Iterates over the live dict's keys, so a dict that changes size meanwhile makes the iterator
// raise RuntimeError.
static PyObject *proxy_getiter(proxyobject *pp) { return PyObject_GetIter(pp->dict); }

static PyObject *proxy_str(proxyobject *pp) { return PyObject_Str(pp->dict); }

// Only the left operand is unwrapped; w is handed on as it came.
static PyObject *proxy_richcompare(proxyobject *v, PyObject *w, int op) { return PyObject_RichCompare(v->dict, w, op); }

// dict has to be a real dict, which is not checked here: several methods call PyDict functions on
// it directly. The caller keeps its own reference.
PyObject *PyDictProxy_New(PyObject *dict) {
  proxyobject *pp = PyObject_New(proxyobject, &PyDictProxy_Type);
  if (pp == NULL) return NULL;
  Py_INCREF(dict);
  pp->dict = dict;
  return (PyObject *)pp;
}

/* ---- Type objects ----------------------------------------------------- */

#define DESCR_TYPE(VAR, NAME, BASICSIZE, REPR, CALL, MEMBERS, GETSET, GET, SET) \
  PyTypeObject VAR = {                                                          \
      PyVarObject_HEAD_INIT(&PyType_Type, 0) /* tp_name */ NAME,                \
      /* tp_basicsize */ sizeof(BASICSIZE),                                     \
      /* tp_itemsize */ 0,                                                      \
      /* tp_dealloc */ (destructor)descr_dealloc,                               \
      /* tp_print */ 0,                                                         \
      /* tp_getattr */ 0,                                                       \
      /* tp_setattr */ 0,                                                       \
      /* tp_compare */ 0,                                                       \
      /* tp_repr */ (reprfunc)REPR,                                             \
      /* tp_as_number */ 0,                                                     \
      /* tp_as_sequence */ 0,                                                   \
      /* tp_as_mapping */ 0,                                                    \
      /* tp_hash */ 0,                                                          \
      /* tp_call */ (ternaryfunc)CALL,                                          \
      /* tp_str */ 0,                                                           \
      /* tp_getattro */ PyObject_GenericGetAttr,                                \
      /* tp_setattro */ 0,                                                      \
      /* tp_as_buffer */ 0,                                                     \
      /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,                   \
      /* tp_doc */ 0,                                                           \
      /* tp_traverse */ 0,                                                      \
      /* tp_clear */ 0,                                                         \
      /* tp_richcompare */ 0,                                                   \
      /* tp_weaklistoffset */ 0,                                                \
      /* tp_iter */ 0,                                                          \
      /* tp_iternext */ 0,                                                      \
      /* tp_methods */ 0,                                                       \
      /* tp_members */ MEMBERS,                                                 \
      /* tp_getset */ GETSET,                                                   \
      /* tp_base */ 0,                                                          \
      /* tp_dict */ 0,                                                          \
      /* tp_descr_get */ (descrgetfunc)GET,                                     \
      /* tp_descr_set */ (descrsetfunc)SET,                                     \
  };

// The two method types have no set slot, so a same-named entry in an instance's dict hides them.
// Member and getset types do have one, which puts them ahead of the instance dict in generic
// lookup, and they cannot be called. Slots after tp_descr_set are not listed in the macro and
// start as zero.
DESCR_TYPE(PyMethodDescr_Type, "method_descriptor", PyMethodDescrObject, method_repr, method_call, descr_members,
           method_getset, method_get, 0)
DESCR_TYPE(PyClassMethodDescr_Type, "classmethod_descriptor", PyMethodDescrObject, method_repr, classmethoddescr_call,
           descr_members, method_getset, classmethod_get, 0)
DESCR_TYPE(PyMemberDescr_Type, "member_descriptor", PyMemberDescrObject, member_repr, 0, descr_members, member_getset,
           member_get, member_set)
DESCR_TYPE(PyGetSetDescr_Type, "getset_descriptor", PyGetSetDescrObject, getset_repr, 0, descr_members, getset_getset,
           getset_get, getset_set)

PyTypeObject PyDictProxy_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "dictproxy",
    /* tp_basicsize */ sizeof(proxyobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ (destructor)proxy_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ 0,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ &proxy_as_sequence,
    /* tp_as_mapping */ &proxy_as_mapping,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ (reprfunc)proxy_str,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ (richcmpfunc)proxy_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ (getiterfunc)proxy_getiter,
    /* tp_iternext */ 0,
    /* tp_methods */ proxy_methods,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ 0,
    /* tp_free */ 0,
};
