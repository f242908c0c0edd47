// Old-style classes (classobj) and their instances, as far as type checks,
// subclass tests and attribute lookup need them; and instancemethod, the
// bound or unbound method that a function becomes when fetched from a class.
#include "Python.h"
#include "structmember.h"

// A type without Py_TPFLAGS_HAVE_CLASS may have been built with a shorter type structure that
// lacks tp_descr_get, so the flag is tested before the field is read.
#define TP_DESCR_GET(t) (PyType_HasFeature(t, Py_TPFLAGS_HAVE_CLASS) ? (t)->tp_descr_get : NULL)

/* ------------------------------------------------------------- classobj */

// The attribute names that classes look up, interned on first use.
static PyObject *doc_str, *module_str, *name_str, *getattr_str, *setattr_str, *delattr_str;

// Slots already filled are skipped, so a call after a partial failure carries on with the names
// still missing. PyClass_New runs this first, because set_attr_slots depends on the interned
// names.
static int intern_names(void) {
  struct {
    PyObject **slot;
    const char *text;
  } names[] = {
      {&doc_str, "__doc__"},         {&module_str, "__module__"},   {&name_str, "__name__"},
      {&getattr_str, "__getattr__"}, {&setattr_str, "__setattr__"}, {&delattr_str, "__delattr__"},
  };
  for (auto &n : names) {
    if (*n.slot == NULL && (*n.slot = PyString_InternFromString(n.text)) == NULL) return -1;
  }
  return 0;
}

// A borrowed value found in the class's dictionary or, depth first, in its
// bases'; *pclass is the class that holds it.
static PyObject *class_lookup(PyClassObject *cp, PyObject *name, PyClassObject **pclass) {
  // PyDict_GetItem gives a borrowed reference and sets no exception for a missing key. The result
  // stays valid only while the dictionary keeps the entry, so callers that hold on to it must take
  // a reference.
  PyObject *value = PyDict_GetItem(cp->cl_dict, name);
  if (value != NULL) {
    *pclass = cp;
    return value;
  }
  Py_ssize_t n = PyTuple_Size(cp->cl_bases);
  // Bases are searched left to right, each to its full depth. With D(B, C), where B and C both
  // derive from A, the order is D, B, A, C, A, so a name in A hides the same name in C. When
  // nothing is found, *pclass is left untouched.
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *base = PyTuple_GET_ITEM(cp->cl_bases, i);
    if (!PyClass_Check(base)) continue;
    PyObject *v = class_lookup((PyClassObject *)base, name, pclass);
    if (v != NULL) return v;
  }
  return NULL;
}

// Caches the class's __getattr__, __setattr__ and __delattr__, inherited ones included, so that
// instance access can read a field instead of searching the bases. A hook that is not found is
// stored as NULL, which also clears an earlier one. It has to run again whenever the dictionary,
// the bases or one of these names changes.
static void set_attr_slots(PyClassObject *c) {
  PyClassObject *dummy;
  PyObject *slots[3] = {getattr_str, setattr_str, delattr_str};
  PyObject **fields[3] = {&c->cl_getattr, &c->cl_setattr, &c->cl_delattr};
  for (int i = 0; i < 3; i++) {
    PyObject *value = class_lookup(c, slots[i], &dummy);
    Py_XINCREF(value);
    // The new value is in place before the old one is released, because releasing it can run code
    // that reads this field.
    PyObject *old = *fields[i];
    *fields[i] = value;
    Py_XDECREF(old);
  }
}

// Returns a new reference. The dictionary is shared with the caller rather than copied, so the
// defaults added below show up in the caller's dictionary too. With a new-style base the result is
// whatever that base's metatype returns, not necessarily a classobj.
PyObject *PyClass_New(PyObject *bases, PyObject *dict, PyObject *name) {
  if (intern_names() < 0) return NULL;
  if (name == NULL || !PyString_Check(name)) {
    PyErr_SetString(PyExc_TypeError, "PyClass_New: name must be a string");
    return NULL;
  }
  if (dict == NULL || !PyDict_Check(dict)) {
    PyErr_SetString(PyExc_TypeError, "PyClass_New: dict must be a dictionary");
    return NULL;
  }
  // Storing None stops class_lookup at this class, so a class without a docstring does not show
  // the one of its base.
  if (PyDict_GetItem(dict, doc_str) == NULL && PyDict_SetItem(dict, doc_str, Py_None) < 0) return NULL;
  if (PyDict_GetItem(dict, module_str) == NULL) {
    // The module name comes from the __name__ of the globals of the code now running. With no
    // globals, or no such entry, __module__ is simply left out.
    PyObject *globals = PyEval_GetGlobals();
    PyObject *modname = globals != NULL ? PyDict_GetItem(globals, name_str) : NULL;
    if (modname != NULL && PyDict_SetItem(dict, module_str, modname) < 0) return NULL;
  }
  // Both branches end with one owned reference to bases: a fresh empty tuple here, or the caller's
  // tuple with its count raised below. The new class takes that reference over, and the failure
  // path after the allocation gives it back.
  if (bases == NULL) {
    bases = PyTuple_New(0);
    if (bases == NULL) return NULL;
  } else {
    if (!PyTuple_Check(bases)) {
      PyErr_SetString(PyExc_TypeError, "PyClass_New: bases must be a tuple");
      return NULL;
    }
    Py_ssize_t n = PyTuple_GET_SIZE(bases);
    for (Py_ssize_t i = 0; i < n; i++) {
      PyObject *base = PyTuple_GET_ITEM(bases, i);
      if (PyClass_Check(base)) continue;
      // A new-style base makes the class with the base's metatype.
      if (PyCallable_Check((PyObject *)Py_TYPE(base)))
        return PyObject_CallFunctionObjArgs((PyObject *)Py_TYPE(base), name, bases, dict, NULL);
      PyErr_SetString(PyExc_TypeError, "PyClass_New: base must be a class");
      return NULL;
    }
    Py_INCREF(bases);
  }

  PyClassObject *op = PyObject_New(PyClassObject, &PyClass_Type);
  if (op == NULL) {
    Py_DECREF(bases);
    return NULL;
  }
  op->cl_bases = bases;
  Py_INCREF(dict);
  op->cl_dict = dict;
  Py_INCREF(name);
  op->cl_name = name;
  // These must be NULL before set_attr_slots runs, since it releases the old value of each field
  // and PyObject_New leaves them uninitialised.
  op->cl_getattr = op->cl_setattr = op->cl_delattr = NULL;
  op->cl_weakreflist = NULL;
  set_attr_slots(op);
  return (PyObject *)op;
}

// Walks up the bases recursively and returns 1 or 0. A tuple as base matches when any item in it
// matches, nested tuples included.
int PyClass_IsSubclass(PyObject *klass, PyObject *base) {
  // Identity is tested before any type check, so a class counts as its own subclass; set_bases
  // relies on this to refuse a class as its own base.
  if (klass == base) return 1;
  if (PyTuple_Check(base)) {
    Py_ssize_t n = PyTuple_GET_SIZE(base);
    for (Py_ssize_t i = 0; i < n; i++) {
      if (PyClass_IsSubclass(klass, PyTuple_GET_ITEM(base, i))) return 1;
    }
    return 0;
  }
  if (klass == NULL || !PyClass_Check(klass)) return 0;
  PyClassObject *cp = (PyClassObject *)klass;
  Py_ssize_t n = PyTuple_Size(cp->cl_bases);
  for (Py_ssize_t i = 0; i < n; i++) {
    if (PyClass_IsSubclass(PyTuple_GET_ITEM(cp->cl_bases, i), base)) return 1;
  }
  return 0;
}

// The arguments arrive as name, bases, dict and are passed on in the order PyClass_New expects.
// The parsed objects are borrowed; PyClass_New takes the references it needs.
static PyObject *class_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"name", (char *)"bases", (char *)"dict", NULL};
  PyObject *name, *bases, *dict;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "SOO", kwlist, &name, &bases, &dict)) return NULL;
  return PyClass_New(bases, dict, name);
}

static void class_dealloc(PyObject *self) {
  PyClassObject *op = (PyClassObject *)self;
  // PyClass_New always fills the bases and the dictionary, and their setters refuse NULL, so these
  // two need no NULL test. The cached hooks are often NULL.
  Py_DECREF(op->cl_bases);
  Py_DECREF(op->cl_dict);
  Py_XDECREF(op->cl_name);
  Py_XDECREF(op->cl_getattr);
  Py_XDECREF(op->cl_setattr);
  Py_XDECREF(op->cl_delattr);
  PyObject_Del(self);
}

// Three special names are answered from the structure's fields, ahead of any dictionary entry with
// the same name. Everything else goes through class_lookup and then, where the value's type has
// one, through its descriptor getter.
static PyObject *class_getattr(PyObject *self, PyObject *name) {
  PyClassObject *op = (PyClassObject *)self;
  if (!PyString_Check(name)) {
    PyErr_SetString(PyExc_TypeError, "attribute name must be a string");
    return NULL;
  }
  const char *sname = PyString_AS_STRING(name);
  // The second character is read only if the first is an underscore, so an empty name is handled
  // too. Other names with this prefix, such as __doc__, fall through to the normal lookup.
  if (sname[0] == '_' && sname[1] == '_') {
    PyObject *v = NULL;
    if (strcmp(sname, "__dict__") == 0)
      v = op->cl_dict;
    else if (strcmp(sname, "__bases__") == 0)
      v = op->cl_bases;
    else if (strcmp(sname, "__name__") == 0)
      v = op->cl_name != NULL ? op->cl_name : Py_None;
    if (v != NULL) {
      Py_INCREF(v);
      return v;
    }
  }
  PyClassObject *klass;
  PyObject *v = class_lookup(op, name, &klass);
  if (v == NULL) {
    PyErr_Format(PyExc_AttributeError, "class %.50s has no attribute '%.400s'", PyString_AS_STRING(op->cl_name), sname);
    return NULL;
  }
  descrgetfunc f = TP_DESCR_GET(Py_TYPE(v));
  if (f == NULL) {
    Py_INCREF(v);
    return v;
  }
  // A NULL object tells the getter that the access is on the class, so a plain function comes back
  // as an unbound method. The class passed is the one asked, not the base that holds the value:
  // with B(A), fetching B.f gives a method of B.
  return f(v, NULL, self);
}

// Takes a reference to v before dropping the old one, so storing the same object again is
// harmless: a count of 1 goes to 2 and back to 1. The field already holds the new value when the
// old one is released. v may be NULL.
static void set_slot(PyObject **slot, PyObject *v) {
  PyObject *old = *slot;
  Py_XINCREF(v);
  *slot = v;
  Py_XDECREF(old);
}

// The special attributes' setters: an error message, or "" when done.
static const char *set_dict(PyClassObject *c, PyObject *v) {
  // A NULL value is a request to delete the attribute, which all three setters refuse.
  if (v == NULL || !PyDict_Check(v)) return "__dict__ must be a dictionary object";
  set_slot(&c->cl_dict, v);
  // The new dictionary may add, change or lack the hook methods, so the cached copies are looked
  // up again.
  set_attr_slots(c);
  return "";
}

// Every item is checked before anything is stored, so a refused tuple leaves the class as it was.
static const char *set_bases(PyClassObject *c, PyObject *v) {
  if (v == NULL || !PyTuple_Check(v)) return "__bases__ must be a tuple object";
  Py_ssize_t n = PyTuple_GET_SIZE(v);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *x = PyTuple_GET_ITEM(v, i);
    if (!PyClass_Check(x)) return "__bases__ items must be classes";
    // If B derives from A, setting A's bases to (B,) finds B to be a subclass of A and is refused.
    // Otherwise class_lookup and PyClass_IsSubclass would recurse without end.
    if (PyClass_IsSubclass(x, (PyObject *)c)) return "a __bases__ item causes an inheritance cycle";
  }
  set_slot(&c->cl_bases, v);
  set_attr_slots(c);
  return "";
}

static const char *set_name(PyClassObject *c, PyObject *v) {
  if (v == NULL || !PyString_Check(v)) return "__name__ must be a string object";
  // The name is printed elsewhere as a C string and would be cut at a null byte. A name of three
  // bytes with a null in the middle has strlen 1 against size 3 and is refused.
  if (strlen(PyString_AS_STRING(v)) != (size_t)PyString_GET_SIZE(v)) return "__name__ must not contain null bytes";
  set_slot(&c->cl_name, v);
  return "";
}

// Serves both assignment and deletion; a NULL v means delete. Returns 0 on success and -1 with an
// exception set.
static int class_setattr(PyObject *self, PyObject *name, PyObject *v) {
  PyClassObject *op = (PyClassObject *)self;
  if (!PyString_Check(name)) {
    PyErr_SetString(PyExc_TypeError, "attribute name must be a string");
    return -1;
  }
  const char *sname = PyString_AS_STRING(name);
  Py_ssize_t n = PyString_GET_SIZE(name);
  bool refresh_slots = false;
  // A length of at least four keeps the leading and trailing pairs from overlapping: "___" has
  // length 3 and goes straight to the dictionary.
  if (n >= 4 && sname[0] == '_' && sname[1] == '_' && sname[n - 1] == '_' && sname[n - 2] == '_') {
    const char *err = NULL;
    if (strcmp(sname, "__dict__") == 0)
      err = set_dict(op, v);
    else if (strcmp(sname, "__bases__") == 0)
      err = set_bases(op, v);
    else if (strcmp(sname, "__name__") == 0)
      err = set_name(op, v);
    else if (strcmp(sname, "__getattr__") == 0 || strcmp(sname, "__setattr__") == 0 ||
             strcmp(sname, "__delattr__") == 0)
      refresh_slots = true;
    // err stays NULL unless one of the three setters ran. Those names are finished here, while the
    // hook names go on to the dictionary like ordinary attributes.
    if (err != NULL) {
      if (*err == '\0') return 0;
      PyErr_SetString(PyExc_TypeError, err);
      return -1;
    }
  }
  int rv;
  if (v == NULL) {
    rv = PyDict_DelItem(op->cl_dict, name);
    // The dictionary reports a missing key as KeyError, but deleting an attribute has to fail with
    // AttributeError.
    if (rv < 0) {
      PyErr_Clear();
      PyErr_Format(PyExc_AttributeError, "class %.50s has no attribute '%.400s'", PyString_AS_STRING(op->cl_name),
                   sname);
    }
  } else {
    rv = PyDict_SetItem(op->cl_dict, name, v);
  }
  // The refresh has to follow the dictionary change, because set_attr_slots reads the dictionary.
  // After a deletion it may pick up a hook inherited from a base.
  if (rv == 0 && refresh_slots) set_attr_slots(op);
  return rv;
}

// Gives, for example, "<class m.C at 0x...>", with "?" in place of a module or class name that is
// not a string. Only the class's own dictionary is searched for __module__.
static PyObject *class_repr(PyObject *self) {
  PyClassObject *op = (PyClassObject *)self;
  PyObject *mod = PyDict_GetItemString(op->cl_dict, "__module__");
  const char *name = op->cl_name != NULL && PyString_Check(op->cl_name) ? PyString_AS_STRING(op->cl_name) : "?";
  if (mod == NULL || !PyString_Check(mod)) return PyString_FromFormat("<class ?.%s at %p>", name, (void *)op);
  return PyString_FromFormat("<class %s.%s at %p>", PyString_AS_STRING(mod), name, (void *)op);
}

// Gives "m.C", or just the name when there is no module string; without a usable name it falls
// back on class_repr.
static PyObject *class_str(PyObject *self) {
  PyClassObject *op = (PyClassObject *)self;
  PyObject *mod = PyDict_GetItemString(op->cl_dict, "__module__");
  PyObject *name = op->cl_name;
  if (name == NULL || !PyString_Check(name)) return class_repr(self);
  if (mod == NULL || !PyString_Check(mod)) {
    Py_INCREF(name);
    return name;
  }
  return PyString_FromFormat("%s.%s", PyString_AS_STRING(mod), PyString_AS_STRING(name));
}

// Declared early because class_call needs it to find __init__, while its definition sits with the
// other instance functions.
static PyObject *instance_getattr2(PyInstanceObject *inst, PyObject *name);

// Calling a class makes an instance and runs its __init__, if any.
static PyObject *class_call(PyObject *klass, PyObject *args, PyObject *kw) {
  static PyObject *init_str;
  if (init_str == NULL) {
    init_str = PyString_InternFromString("__init__");
    if (init_str == NULL) return NULL;
  }
  // The dictionary is made before the instance, so a failure up to this point has no half-built
  // instance to clean up.
  PyObject *dict = PyDict_New();
  if (dict == NULL) return NULL;
  PyInstanceObject *inst = PyObject_New(PyInstanceObject, &PyInstance_Type);
  if (inst == NULL) {
    Py_DECREF(dict);
    return NULL;
  }
  Py_INCREF(klass);
  inst->in_class = (PyClassObject *)klass;
  inst->in_dict = dict;
  // All fields are set before the first jump to error, since dropping the instance there runs
  // instance_dealloc, which reads them.
  inst->in_weakreflist = NULL;

  // This lookup does not use the class's __getattr__ hook, so a class that has the hook but no
  // __init__ is not mistaken for one with a constructor.
  PyObject *init = instance_getattr2(inst, init_str);
  if (init == NULL) {
    // NULL alone means there is no __init__; NULL with an exception means that fetching it failed.
    if (PyErr_Occurred()) goto error;
    // With no __init__ to receive them, arguments are an error. NULL, an empty tuple and an empty
    // dictionary all count as none.
    if ((args != NULL && (!PyTuple_Check(args) || PyTuple_Size(args) != 0)) ||
        (kw != NULL && (!PyDict_Check(kw) || PyDict_Size(kw) != 0))) {
      PyErr_SetString(PyExc_TypeError, "this constructor takes no arguments");
      goto error;
    }
    return (PyObject *)inst;
  }
  {
    // A function found in the class is already bound to the new instance, so the caller's
    // arguments are passed on unchanged.
    PyObject *res = PyObject_Call(init, args, kw);
    Py_DECREF(init);
    if (res == NULL) goto error;
    bool returned_none = res == Py_None;
    Py_DECREF(res);
    if (!returned_none) {
      PyErr_SetString(PyExc_TypeError, "__init__() should return None");
      goto error;
    }
  }
  return (PyObject *)inst;
// Releasing the instance also releases its dictionary and its reference to the class.
error:
  Py_DECREF(inst);
  return NULL;
}

// Calling classobj itself reaches class_new and makes a class, while calling a class made that way
// reaches class_call and makes an instance.
PyTypeObject PyClass_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "classobj",
    /* tp_basicsize */ sizeof(PyClassObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ class_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ class_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ class_call,
    /* tp_str */ class_str,
    /* tp_getattro */ class_getattr,
    /* tp_setattro */ class_setattr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ offsetof(PyClassObject, cl_weakreflist),
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ class_new,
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

/* ------------------------------------------------------------- instance */

static void instance_dealloc(PyObject *self) {
  PyInstanceObject *inst = (PyInstanceObject *)self;
  // class_call sets in_class, and assigning __class__ accepts nothing but a class, so it needs no
  // NULL test.
  Py_DECREF(inst->in_class);
  Py_XDECREF(inst->in_dict);
  PyObject_Del(self);
}

// The attribute from the instance's dictionary, else from its class with
// functions bound to the instance; NULL without an exception when absent.
static PyObject *instance_getattr2(PyInstanceObject *inst, PyObject *name) {
  // The instance's dictionary is asked first and its values are returned as they are: a function
  // stored on the instance is not bound to it.
  PyObject *v = PyDict_GetItem(inst->in_dict, name);
  if (v != NULL) {
    Py_INCREF(v);
    return v;
  }
  PyClassObject *klass;
  v = class_lookup(inst->in_class, name, &klass);
  if (v == NULL) return NULL;
  descrgetfunc f = TP_DESCR_GET(Py_TYPE(v));
  if (f == NULL) {
    Py_INCREF(v);
    return v;
  }
  // The value is only borrowed from a class dictionary, and the getter may run code that removes
  // it there, so a reference is held across the call.
  Py_INCREF(v);
  PyObject *w = f(v, (PyObject *)inst, (PyObject *)inst->in_class);
  Py_DECREF(v);
  return w;
}

// Adds to instance_getattr2 the names __dict__ and __class__, which live in fields, and the
// AttributeError for a missing attribute. It does not call the __getattr__ hook; instance_getattr
// does that.
static PyObject *instance_getattr1(PyInstanceObject *inst, PyObject *name) {
  if (!PyString_Check(name)) {
    PyErr_SetString(PyExc_TypeError, "attribute name must be a string");
    return NULL;
  }
  const char *sname = PyString_AS_STRING(name);
  if (sname[0] == '_' && sname[1] == '_') {
    if (strcmp(sname, "__dict__") == 0) {
      Py_INCREF(inst->in_dict);
      return inst->in_dict;
    }
    if (strcmp(sname, "__class__") == 0) {
      Py_INCREF(inst->in_class);
      return (PyObject *)inst->in_class;
    }
  }
  PyObject *v = instance_getattr2(inst, name);
  // An exception already set, such as one from a descriptor getter, is kept rather than replaced.
  if (v == NULL && !PyErr_Occurred())
    PyErr_Format(PyExc_AttributeError, "%.50s instance has no attribute '%.400s'",
                 PyString_AS_STRING(inst->in_class->cl_name), sname);
  return v;
}

// The __getattr__ hook is a fallback: it is called only when the normal lookup has failed with
// AttributeError. Any other exception goes to the caller unchanged.
static PyObject *instance_getattr(PyObject *self, PyObject *name) {
  PyInstanceObject *inst = (PyInstanceObject *)self;
  PyObject *res = instance_getattr1(inst, name);
  PyObject *func = inst->in_class->cl_getattr;
  if (res != NULL || func == NULL) return res;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return NULL;
  PyErr_Clear();
  // The cached hook is the raw value from the class dictionary, not a bound method, so the
  // instance is passed explicitly as the first argument.
  PyObject *args = PyTuple_Pack(2, self, name);
  if (args == NULL) return NULL;
  res = PyObject_Call(func, args, NULL);
  Py_DECREF(args);
  return res;
}

// Assigns or, with a NULL v, deletes an attribute. __dict__ and __class__ are dealt with first and
// do not reach the class's hooks.
static int instance_setattr(PyObject *self, PyObject *name, PyObject *v) {
  PyInstanceObject *inst = (PyInstanceObject *)self;
  if (!PyString_Check(name)) {
    PyErr_SetString(PyExc_TypeError, "attribute name must be a string");
    return -1;
  }
  const char *sname = PyString_AS_STRING(name);
  if (strcmp(sname, "__dict__") == 0) {
    if (v == NULL || !PyDict_Check(v)) {
      PyErr_SetString(PyExc_TypeError, "__dict__ must be set to a dictionary");
      return -1;
    }
    set_slot(&inst->in_dict, v);
    return 0;
  }
  if (strcmp(sname, "__class__") == 0) {
    if (v == NULL || !PyClass_Check(v)) {
      PyErr_SetString(PyExc_TypeError, "__class__ must be set to a class");
      return -1;
    }
    // The cast lets set_slot treat the typed class field as an ordinary object field. Later
    // lookups go through the new class and its hooks, while the instance's dictionary is kept.
    set_slot((PyObject **)&inst->in_class, v);
    return 0;
  }
  // Deletion and assignment have separate hooks. A class that defines only __setattr__ still has
  // its deletions handled directly on the instance's dictionary.
  PyObject *func = v == NULL ? inst->in_class->cl_delattr : inst->in_class->cl_setattr;
  if (func == NULL) {
    if (v != NULL) return PyDict_SetItem(inst->in_dict, name, v);
    int rv = PyDict_DelItem(inst->in_dict, name);
    if (rv < 0) {
      PyErr_Clear();
      PyErr_Format(PyExc_AttributeError, "%.50s instance has no attribute '%.400s'",
                   PyString_AS_STRING(inst->in_class->cl_name), sname);
    }
    return rv;
  }
  // The hook receives (self, name) for a deletion and (self, name, value) for an assignment.
  PyObject *args = v == NULL ? PyTuple_Pack(2, self, name) : PyTuple_Pack(3, self, name, v);
  if (args == NULL) return -1;
  PyObject *res = PyObject_Call(func, args, NULL);
  Py_DECREF(args);
  // The hook's return value is discarded; only an exception makes the operation fail.
  if (res == NULL) return -1;
  Py_DECREF(res);
  return 0;
}

static PyObject *instance_repr(PyObject *self) {
  static PyObject *repr_str;
  if (repr_str == NULL) {
    repr_str = PyString_InternFromString("__repr__");
    if (repr_str == NULL) return NULL;
  }
  PyInstanceObject *inst = (PyInstanceObject *)self;
  // Going through instance_getattr means that a __getattr__ hook can also supply the __repr__.
  // Only an AttributeError leads to the default text, such as "<m.C instance at 0x...>".
  PyObject *func = instance_getattr(self, repr_str);
  if (func != NULL) {
    PyObject *res = PyObject_CallObject(func, NULL);
    Py_DECREF(func);
    return res;
  }
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return NULL;
  PyErr_Clear();
  PyObject *classname = inst->in_class->cl_name;
  PyObject *mod = PyDict_GetItemString(inst->in_class->cl_dict, "__module__");
  const char *cname = classname != NULL && PyString_Check(classname) ? PyString_AS_STRING(classname) : "?";
  if (mod == NULL || !PyString_Check(mod)) return PyString_FromFormat("<?.%s instance at %p>", cname, (void *)inst);
  return PyString_FromFormat("<%s.%s instance at %p>", PyString_AS_STRING(mod), cname, (void *)inst);
}

static PyObject *instance_str(PyObject *self) {
  static PyObject *str_str;
  if (str_str == NULL) {
    str_str = PyString_InternFromString("__str__");
    if (str_str == NULL) return NULL;
  }
  PyObject *func = instance_getattr(self, str_str);
  if (func == NULL) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return NULL;
    PyErr_Clear();
    // A class with __repr__ but no __str__ thus has its own __repr__ used for str() as well.
    return instance_repr(self);
  }
  PyObject *res = PyObject_CallObject(func, NULL);
  Py_DECREF(func);
  return res;
}

static PyObject *instance_call(PyObject *self, PyObject *args, PyObject *kw) {
  // The lookup comes back through instance_getattr, so __call__ may sit on the instance, in its
  // class or behind a __getattr__ hook.
  PyObject *call = PyObject_GetAttrString(self, "__call__");
  if (call == NULL) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return NULL;
    PyErr_Clear();
    PyErr_Format(PyExc_AttributeError, "%.200s instance has no __call__ method",
                 PyString_AS_STRING(((PyInstanceObject *)self)->in_class->cl_name));
    return NULL;
  }
  PyObject *res = NULL;
  // If a class's __call__ is itself an instance of that class, each call finds another instance to
  // call and never reaches a Python function. The depth check turns that into an exception instead
  // of exhausting the C stack; res then stays NULL.
  if (!Py_EnterRecursiveCall(" in __call__")) {
    res = PyObject_Call(call, args, kw);
    Py_LeaveRecursiveCall();
  }
  Py_DECREF(call);
  return res;
}

// All old-style instances share this one C type, whatever their class; in_class tells them apart.
// They are created by class_call, and tp_new is left empty.
PyTypeObject PyInstance_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "instance",
    /* tp_basicsize */ sizeof(PyInstanceObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ instance_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ instance_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ instance_call,
    /* tp_str */ instance_str,
    /* tp_getattro */ instance_getattr,
    /* tp_setattro */ instance_setattr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_CHECKTYPES,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ offsetof(PyInstanceObject, in_weakreflist),
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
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
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};

/* ------------------------------------------------------- instancemethod */

PyObject *PyMethod_New(PyObject *func, PyObject *self, PyObject *klass) {
  if (func == NULL) {
    PyErr_BadInternalCall();
    return NULL;
  }
  PyMethodObject *im = PyObject_New(PyMethodObject, &PyMethod_Type);
  if (im == NULL) return NULL;
  im->im_weakreflist = NULL;
  Py_INCREF(func);
  im->im_func = func;
  // A NULL self makes the method unbound. The class may be NULL as well, but such an unbound
  // method cannot be called.
  Py_XINCREF(self);
  im->im_self = self;
  Py_XINCREF(klass);
  im->im_class = klass;
  return (PyObject *)im;
}

// Returns a borrowed reference, as do the two accessors that follow.
PyObject *PyMethod_Function(PyObject *im) {
  if (!PyMethod_Check(im)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyMethod_GET_FUNCTION(im);
}

// NULL without an exception means the method is unbound; NULL with one means the argument was not
// a method. PyMethod_Class is ambiguous in the same way for a method without a class.
PyObject *PyMethod_Self(PyObject *im) {
  if (!PyMethod_Check(im)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyMethod_GET_SELF(im);
}

PyObject *PyMethod_Class(PyObject *im) {
  if (!PyMethod_Check(im)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyMethod_GET_CLASS(im);
}

#define MO_OFF(x) offsetof(PyMethodObject, x)

// These are read straight from the structure by offset. T_OBJECT shows a NULL field as None, so
// im_self of an unbound method reads as None. __func__ and __self__ are second names for the same
// fields.
static PyMemberDef instancemethod_memberlist[] = {
    {(char *)"im_class", T_OBJECT, MO_OFF(im_class), READONLY | RESTRICTED, NULL},
    {(char *)"im_func", T_OBJECT, MO_OFF(im_func), READONLY | RESTRICTED, NULL},
    {(char *)"__func__", T_OBJECT, MO_OFF(im_func), READONLY | RESTRICTED, NULL},
    {(char *)"im_self", T_OBJECT, MO_OFF(im_self), READONLY | RESTRICTED, NULL},
    {(char *)"__self__", T_OBJECT, MO_OFF(im_self), READONLY | RESTRICTED, NULL},
    {NULL, 0, 0, 0, NULL},
};

// The method's own attributes win over the function's, except __doc__.
static PyObject *instancemethod_get_doc(PyObject *self, void *context) {
  static PyObject *doc_name;
  if (doc_name == NULL) {
    doc_name = PyString_InternFromString("__doc__");
    if (doc_name == NULL) return NULL;
  }
  // The getter is needed because instancemethod_getattro searches the type first and would
  // otherwise not get as far as the function's docstring.
  return PyObject_GetAttr(((PyMethodObject *)self)->im_func, doc_name);
}

static PyGetSetDef instancemethod_getset[] = {
    {(char *)"__doc__", instancemethod_get_doc, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// Looks in the method type first, which finds im_self, im_func and the like, and then asks the
// wrapped function. That is how __name__ and attributes set on the function can be read through
// the method.
static PyObject *instancemethod_getattro(PyObject *obj, PyObject *name) {
  PyTypeObject *tp = Py_TYPE(obj);
  PyObject *descr = NULL;
  if (PyType_HasFeature(tp, Py_TPFLAGS_HAVE_CLASS)) {
    // The lookup needs the type's dictionary, which PyType_Ready fills in.
    if (tp->tp_dict == NULL && PyType_Ready(tp) < 0) return NULL;
    descr = _PyType_Lookup(tp, name);
  }
  if (descr != NULL) {
    descrgetfunc f = TP_DESCR_GET(Py_TYPE(descr));
    if (f != NULL) return f(descr, obj, (PyObject *)Py_TYPE(obj));
    Py_INCREF(descr);
    return descr;
  }
  return PyObject_GetAttr(((PyMethodObject *)obj)->im_func, name);
}

static void instancemethod_dealloc(PyObject *self) {
  PyMethodObject *im = (PyMethodObject *)self;
  Py_DECREF(im->im_func);
  Py_XDECREF(im->im_self);
  Py_XDECREF(im->im_class);
  PyObject_Del(self);
}

// Two methods are equal when their functions are equal and their instances are equal; im_class
// plays no part. Other operators and other types get NotImplemented, which leaves the decision to
// the interpreter.
static PyObject *instancemethod_richcompare(PyObject *self, PyObject *other, int op) {
  if ((op != Py_EQ && op != Py_NE) || !PyMethod_Check(self) || !PyMethod_Check(other)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  PyMethodObject *a = (PyMethodObject *)self;
  PyMethodObject *b = (PyMethodObject *)other;
  int eq = PyObject_RichCompareBool(a->im_func, b->im_func, Py_EQ);
  if (eq == 1) {
    // With either side unbound, comparing the pointers gives equal only if both are unbound, and
    // no NULL reaches the object comparison.
    if (a->im_self == NULL || b->im_self == NULL)
      eq = a->im_self == b->im_self;
    else
      eq = PyObject_RichCompareBool(a->im_self, b->im_self, Py_EQ);
  }
  if (eq < 0) return NULL;
  // One expression serves both operators: for Py_NE with eq 0 both sides are false, so they match
  // and the result is True; for Py_EQ with eq 0 they differ and the result is False.
  PyObject *res = (op == Py_EQ) == (eq != 0) ? Py_True : Py_False;
  Py_INCREF(res);
  return res;
}

// The object's __name__ when it is a string, else NULL with no exception.
static PyObject *name_of(PyObject *obj) {
  if (obj == NULL) return NULL;
  PyObject *name = PyObject_GetAttrString(obj, "__name__");
  if (name == NULL) {
    // Any exception but AttributeError stays set, which is why instancemethod_repr checks
    // PyErr_Occurred after a NULL.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return NULL;
    PyErr_Clear();
    return NULL;
  }
  if (!PyString_Check(name)) {
    Py_DECREF(name);
    return NULL;
  }
  return name;
}

// Gives "<unbound method C.f>" or "<bound method C.f of ...>", the latter ending in the instance's
// own repr. A missing function or class name prints as "?".
static PyObject *instancemethod_repr(PyObject *self) {
  PyMethodObject *a = (PyMethodObject *)self;
  PyObject *result = NULL;
  PyObject *klassname = NULL;
  PyObject *funcname = name_of(a->im_func);
  if (funcname == NULL && PyErr_Occurred()) return NULL;
  klassname = name_of(a->im_class);
  if (klassname == NULL && PyErr_Occurred()) goto done;
  {
    // These pointers refer to text inside the two name objects, so the names are not released
    // until done.
    const char *sfuncname = funcname != NULL ? PyString_AS_STRING(funcname) : "?";
    const char *sklassname = klassname != NULL ? PyString_AS_STRING(klassname) : "?";
    if (a->im_self == NULL) {
      result = PyString_FromFormat("<unbound method %s.%s>", sklassname, sfuncname);
    } else {
      PyObject *selfrepr = PyObject_Repr(a->im_self);
      if (selfrepr == NULL) goto done;
      if (PyString_Check(selfrepr))
        result = PyString_FromFormat("<bound method %s.%s of %s>", sklassname, sfuncname, PyString_AS_STRING(selfrepr));
      Py_DECREF(selfrepr);
    }
  }
done:
  Py_XDECREF(funcname);
  Py_XDECREF(klassname);
  return result;
}

// Built from the same two parts that instancemethod_richcompare looks at, so equal methods hash
// alike. im_class is left out for that reason.
static long instancemethod_hash(PyObject *self) {
  PyMethodObject *a = (PyMethodObject *)self;
  long x = PyObject_Hash(a->im_self != NULL ? a->im_self : Py_None);
  if (x == -1) return -1;
  long y = PyObject_Hash(a->im_func);
  if (y == -1) return -1;
  x ^= y;
  // -1 is reserved for errors. If the two hashes are 5 and -6, their exclusive or is -1, and -2 is
  // returned instead.
  return x == -1 ? -2 : x;
}

// The class's __name__ for a message, "?" when it has none; never raises.
static void getclassname(PyObject *klass, char *buf, size_t bufsize) {
  // The fallback is written first, so each early return leaves a terminated string in the buffer.
  // Longer names are cut to fit.
  snprintf(buf, bufsize, "?");
  if (klass == NULL) return;
  PyObject *name = PyObject_GetAttrString(klass, "__name__");
  if (name == NULL) {
    PyErr_Clear();
    return;
  }
  if (PyString_Check(name)) snprintf(buf, bufsize, "%s", PyString_AS_STRING(name));
  Py_DECREF(name);
}

// Describes the argument in the error of instancemethod_call: "nothing" when there was none, else
// its class name. __class__ is asked first because old-style instances all have the same C type.
static void getinstclassname(PyObject *inst, char *buf, size_t bufsize) {
  if (inst == NULL) {
    snprintf(buf, bufsize, "nothing");
    return;
  }
  PyObject *klass = PyObject_GetAttrString(inst, "__class__");
  if (klass == NULL) {
    PyErr_Clear();
    klass = (PyObject *)Py_TYPE(inst);
    // Taking a reference here matches the one that the attribute lookup returns, so a single
    // release serves both cases.
    Py_INCREF(klass);
  }
  getclassname(klass, buf, bufsize);
  Py_DECREF(klass);
}

// A bound method calls its function with the instance put in front of the arguments. An unbound
// one passes the arguments on as they are, once the first has been checked.
static PyObject *instancemethod_call(PyObject *meth, PyObject *args, PyObject *kw) {
  PyObject *self = PyMethod_GET_SELF(meth);
  PyObject *klass = PyMethod_GET_CLASS(meth);
  PyObject *func = PyMethod_GET_FUNCTION(meth);
  if (self == NULL) {
    // An unbound method checks that its first argument is an instance
    // of its class; one made without a class accepts none.
    int ok = 0;
    // This reference is borrowed from args and is used just for the check and the error message.
    if (PyTuple_Size(args) >= 1) self = PyTuple_GET_ITEM(args, 0);
    if (self != NULL && klass != NULL) {
      ok = PyObject_IsInstance(self, klass);
      if (ok < 0) return NULL;
    }
    if (!ok) {
      char clsbuf[256];
      char instbuf[256];
      getclassname(klass, clsbuf, sizeof(clsbuf));
      getinstclassname(self, instbuf, sizeof(instbuf));
      // For a function f of class C this reads "unbound method f() must be called with C instance
      // as first argument", followed by "(got int instance instead)" or "(got nothing instead)".
      PyErr_Format(
          PyExc_TypeError, "unbound method %s%s must be called with %s instance as first argument (got %s%s instead)",
          PyEval_GetFuncName(func), PyEval_GetFuncDesc(func), clsbuf, instbuf, self == NULL ? "" : " instance");
      return NULL;
    }
    return PyObject_Call(func, args, kw);
  }
  Py_ssize_t argcount = PyTuple_Size(args);
  // One slot more than the caller passed: (1, 2) becomes (self, 1, 2).
  PyObject *newargs = PyTuple_New(argcount + 1);
  if (newargs == NULL) return NULL;
  // PyTuple_SET_ITEM takes over the reference it is given, so self and each argument need one of
  // their own. Releasing newargs later drops them all.
  Py_INCREF(self);
  PyTuple_SET_ITEM(newargs, 0, self);
  for (Py_ssize_t i = 0; i < argcount; i++) {
    PyObject *v = PyTuple_GET_ITEM(args, i);
    Py_XINCREF(v);
    PyTuple_SET_ITEM(newargs, i + 1, v);
  }
  PyObject *result = PyObject_Call(func, newargs, kw);
  Py_DECREF(newargs);
  return result;
}

// A bound method stays bound; an unbound one binds only to instances of a
// subclass of its class.
static PyObject *instancemethod_descr_get(PyObject *meth, PyObject *obj, PyObject *cls) {
  if (PyMethod_GET_SELF(meth) != NULL) {
    Py_INCREF(meth);
    return meth;
  }
  // The check is made only when both classes are known. If the class asked is unrelated to the
  // method's class, the method is returned as it is, still unbound.
  if (PyMethod_GET_CLASS(meth) != NULL && cls != NULL) {
    int ok = PyObject_IsSubclass(cls, PyMethod_GET_CLASS(meth));
    if (ok < 0) return NULL;
    if (!ok) {
      Py_INCREF(meth);
      return meth;
    }
  }
  // The new method records the class it was fetched through, not the earlier one. With a NULL obj,
  // as in access on a class, it is again unbound.
  return PyMethod_New(PyMethod_GET_FUNCTION(meth), obj, cls);
}

// The type has a descriptor getter of its own, so a method stored in a class goes through binding
// again when fetched. Reading an unknown attribute falls through to the function, but setting one
// does not: the generic setter finds no instance dictionary and fails.
PyTypeObject PyMethod_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "instancemethod",
    /* tp_basicsize */ sizeof(PyMethodObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ instancemethod_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ instancemethod_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ instancemethod_hash,
    /* tp_call */ instancemethod_call,
    /* tp_str */ 0,
    /* tp_getattro */ instancemethod_getattro,
    /* tp_setattro */ PyObject_GenericSetAttr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_WEAKREFS,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ instancemethod_richcompare,
    /* tp_weaklistoffset */ offsetof(PyMethodObject, im_weakreflist),
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ instancemethod_memberlist,
    /* tp_getset */ instancemethod_getset,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ instancemethod_descr_get,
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
