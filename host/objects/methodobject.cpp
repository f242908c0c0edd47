// builtin_function_or_method: a C entry point from a PyMethodDef, with the
// self it is bound to (NULL for a module-level function) and its module.
#include "Python.h"
#include "structmember.h"

// Wraps a PyMethodDef entry as a callable Python object, calls it by the convention its flags
// name, and looks names up in method tables. Py_FindMethod scans a table and builds the bound
// object; PyCFunction_Call, reached through tp_call, later reads the function, self and flags back
// out of it and checks the arguments. The PyMethodDef is held by pointer and not copied, so a
// table must outlive the objects made from it, while self and module are owned references that
// meth_dealloc releases.
PyObject *PyCFunction_NewEx(PyMethodDef *ml, PyObject *self, PyObject *module) {
  PyCFunctionObject *op = PyObject_New(PyCFunctionObject, &PyCFunction_Type);
  if (op == NULL) return NULL;
  op->m_ml = ml;
  Py_XINCREF(self);
  op->m_self = self;
  Py_XINCREF(module);
  op->m_module = module;
  return (PyObject *)op;
}

PyCFunction PyCFunction_GetFunction(PyObject *op) {
  if (!PyCFunction_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyCFunction_GET_FUNCTION(op);
}

// The result is borrowed, so the caller must not release it. NULL is also the normal answer for a
// function with no self; only PyErr_Occurred tells that from a wrong argument.
PyObject *PyCFunction_GetSelf(PyObject *op) {
  if (!PyCFunction_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyCFunction_GET_SELF(op);
}

int PyCFunction_GetFlags(PyObject *op) {
  if (!PyCFunction_Check(op)) {
    PyErr_BadInternalCall();
    return -1;
  }
  return PyCFunction_GET_FLAGS(op);
}

// Neither func's type nor args being a tuple is checked here, so callers must get both right. A
// case that returns has made the call or set its own error; a case that breaks has met keywords it
// cannot pass on and ends at the shared TypeError below the switch.
PyObject *PyCFunction_Call(PyObject *func, PyObject *args, PyObject *kw) {
  PyCFunctionObject *f = (PyCFunctionObject *)func;
  PyCFunction meth = PyCFunction_GET_FUNCTION(func);
  PyObject *self = PyCFunction_GET_SELF(func);
  // An empty dict counts as no keywords, so f(**{}) works for functions that take none.
  bool no_keywords = kw == NULL || PyDict_Size(kw) == 0;
  Py_ssize_t size;

  // The masked bits say how an entry is placed in a type, not how arguments are passed. Left in,
  // METH_O | METH_STATIC would match no case and end in the default error.
  switch (PyCFunction_GET_FLAGS(func) & ~(METH_CLASS | METH_STATIC | METH_COEXIST)) {
    case METH_VARARGS:
      if (no_keywords) return meth(self, args);
      break;
    case METH_VARARGS | METH_KEYWORDS:
    case METH_OLDARGS | METH_KEYWORDS:
      // The cast gives meth back its three-parameter signature. kw goes through unchanged, so the
      // callee must accept NULL as well as an empty dict.
      return ((PyCFunctionWithKeywords)(void (*)(void))meth)(self, args, kw);
    case METH_NOARGS:
      if (no_keywords) {
        size = PyTuple_GET_SIZE(args);
        if (size == 0) return meth(self, NULL);
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", f->m_ml->ml_name, size);
        return NULL;
      }
      break;
    case METH_O:
      if (no_keywords) {
        size = PyTuple_GET_SIZE(args);
        // The item is borrowed; the args tuple keeps it alive during the call.
        if (size == 1) return meth(self, PyTuple_GET_ITEM(args, 0));
        PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", f->m_ml->ml_name, size);
        return NULL;
      }
      break;
    case METH_OLDARGS:
      // The oldest convention: one argument passed as is, none as NULL.
      if (no_keywords) {
        size = PyTuple_GET_SIZE(args);
        if (size == 1)
          args = PyTuple_GET_ITEM(args, 0);
        else if (size == 0)
          args = NULL;
        // With two or more arguments, args is still the whole tuple here.
        return meth(self, args);
      }
      break;
    default:
      PyErr_BadInternalCall();
      return NULL;
  }
  PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", f->m_ml->ml_name);
  return NULL;
}

// The sorted names of a method table, for __methods__.
static PyObject *list_methods(PyMethodDef *methods) {
  Py_ssize_t n = 0;
  for (PyMethodDef *ml = methods; ml->ml_name != NULL; ml++) n++;
  PyObject *names = PyList_New(n);
  if (names == NULL) return NULL;
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *name = PyString_FromString(methods[i].ml_name);
    if (name == NULL) {
      Py_DECREF(names);
      return NULL;
    }
    // SET_ITEM takes over the reference to name, so there is no DECREF on this path.
    PyList_SET_ITEM(names, i, name);
  }
  if (PyList_Sort(names) < 0) {
    Py_DECREF(names);
    return NULL;
  }
  return names;
}

// The two special names are tried before the table and so hide entries spelled the same. A type
// without tp_doc falls through to the scan, and a name found nowhere raises AttributeError. Each
// successful lookup builds a new object.
PyObject *Py_FindMethod(PyMethodDef methods[], PyObject *self, const char *name) {
  if (name[0] == '_' && name[1] == '_') {
    if (strcmp(name, "__methods__") == 0) return list_methods(methods);
    if (strcmp(name, "__doc__") == 0) {
      const char *doc = Py_TYPE(self)->tp_doc;
      if (doc != NULL) return PyString_FromString(doc);
    }
  }
  for (PyMethodDef *ml = methods; ml->ml_name != NULL; ml++) {
    if (strcmp(name, ml->ml_name) == 0) return PyCFunction_New(ml, self);
  }
  PyErr_SetString(PyExc_AttributeError, name);
  return NULL;
}

static void meth_dealloc(PyObject *op) {
  PyCFunctionObject *m = (PyCFunctionObject *)op;
  Py_XDECREF(m->m_self);
  Py_XDECREF(m->m_module);
  PyObject_Del(op);
}

static PyObject *meth_get__doc__(PyObject *op, void *closure) {
  const char *doc = ((PyCFunctionObject *)op)->m_ml->ml_doc;
  if (doc != NULL) return PyString_FromString(doc);
  Py_RETURN_NONE;
}

static PyObject *meth_get__name__(PyObject *op, void *closure) {
  return PyString_FromString(((PyCFunctionObject *)op)->m_ml->ml_name);
}

static PyObject *meth_get__self__(PyObject *op, void *closure) {
  PyObject *self = ((PyCFunctionObject *)op)->m_self;
  if (self == NULL) self = Py_None;
  Py_INCREF(self);
  return self;
}

static PyGetSetDef meth_getsets[] = {
    {(char *)"__doc__", meth_get__doc__, NULL, NULL, NULL},
    {(char *)"__name__", meth_get__name__, NULL, NULL, NULL},
    {(char *)"__self__", meth_get__self__, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// T_OBJECT reads a NULL m_module as None rather than raising AttributeError.
static PyMemberDef meth_members[] = {
    {(char *)"__module__", T_OBJECT, offsetof(PyCFunctionObject, m_module), PY_WRITE_RESTRICTED, NULL},
    {NULL, 0, 0, 0, NULL},
};

static PyObject *meth_repr(PyObject *op) {
  PyCFunctionObject *m = (PyCFunctionObject *)op;
  if (m->m_self == NULL) return PyString_FromFormat("<built-in function %s>", m->m_ml->ml_name);
  return PyString_FromFormat("<built-in method %s of %s object at %p>", m->m_ml->ml_name, Py_TYPE(m->m_self)->tp_name,
                             (void *)m->m_self);
}

static PyObject *meth_richcompare(PyObject *self, PyObject *other, int op) {
  if ((op != Py_EQ && op != Py_NE) || !PyCFunction_Check(self) || !PyCFunction_Check(other)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  PyCFunctionObject *a = (PyCFunctionObject *)self;
  PyCFunctionObject *b = (PyCFunctionObject *)other;
  // Compares the C function, not the object or its table entry, so two separate lookups of one
  // method on the same self are equal. self is compared by identity: methods of two equal but
  // distinct lists differ.
  bool eq = a->m_self == b->m_self && a->m_ml->ml_meth == b->m_ml->ml_meth;
  PyObject *res = (op == Py_EQ) == eq ? Py_True : Py_False;
  Py_INCREF(res);
  return res;
}

static long meth_hash(PyObject *op) {
  PyCFunctionObject *a = (PyCFunctionObject *)op;
  long x = 0;
  if (a->m_self != NULL) {
    // Hashing self by value still agrees with meth_richcompare, since identical selfs hash alike.
    // It also means that a method of an unhashable object, such as a list, cannot be hashed.
    x = PyObject_Hash(a->m_self);
    if (x == -1) return -1;
  }
  long y = _Py_HashPointer((void *)a->m_ml->ml_meth);
  if (y == -1) return -1;
  x ^= y;
  // -1 is reserved for errors, so a combined hash that happens to be -1 becomes -2.
  return x == -1 ? -2 : x;
}

PyTypeObject PyCFunction_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "builtin_function_or_method",
    /* tp_basicsize */ sizeof(PyCFunctionObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ meth_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ meth_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ meth_hash,
    /* tp_call */ PyCFunction_Call,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ meth_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ meth_members,
    /* tp_getset */ meth_getsets,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ 0,
    /* tp_free */ 0,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};
