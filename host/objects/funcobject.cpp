// function: a code object with its globals, defaults and closure; and the
// classmethod and staticmethod wrappers that change how a callable binds.
#include "Python.h"
#include "structmember.h"

// Builds function objects from a code object and a globals dict, and defines how they are
// inspected, changed, called and bound to instances. The C accessors and the Python-level
// attributes work on the same fields, where NULL stands for no defaults, closure or dict. Calling
// a function goes through function_call, which flattens its arguments for PyEval_EvalCodeEx;
// looking one up on a class or instance goes through func_descr_get, which wraps it in a method.
// The classmethod and staticmethod types share one struct and its helpers and replace that binding
// step with their own. A closure and the code's free variables must agree in number, which
// func_set_code checks when the code is swapped.
PyObject *PyFunction_New(PyObject *code, PyObject *globals) {
  static PyObject *name_str = NULL;
  // Interned once and kept for later calls. This comes before the allocation, so a failure here
  // has nothing to release.
  if (name_str == NULL) {
    name_str = PyString_InternFromString("__name__");
    if (name_str == NULL) return NULL;
  }
  PyFunctionObject *op = PyObject_New(PyFunctionObject, &PyFunction_Type);
  if (op == NULL) return NULL;
  PyCodeObject *co = (PyCodeObject *)code;
  Py_INCREF(code);
  op->func_code = code;
  Py_INCREF(globals);
  op->func_globals = globals;
  Py_INCREF(co->co_name);
  op->func_name = co->co_name;
  // PyObject_New does not zero the fields after the header, so the optional ones are set to NULL
  // by hand; func_dealloc would otherwise release garbage pointers.
  op->func_defaults = NULL;
  op->func_closure = NULL;
  op->func_dict = NULL;
  op->func_weakreflist = NULL;
  op->func_module = NULL;

  // The compiler puts a docstring in the first constant. Any other kind of first constant, such as
  // a number, is not a docstring, and func_doc then holds None.
  PyObject *doc = Py_None;
  if (co->co_consts != NULL && PyTuple_Check(co->co_consts) && PyTuple_GET_SIZE(co->co_consts) >= 1) {
    doc = PyTuple_GET_ITEM(co->co_consts, 0);
    if (!PyString_Check(doc) && !PyUnicode_Check(doc)) doc = Py_None;
  }
  Py_INCREF(doc);
  op->func_doc = doc;

  // The lookup gives a borrowed reference, hence the incref. Globals without a __name__ leave
  // func_module NULL, which reads as None from Python.
  PyObject *module = PyDict_GetItem(globals, name_str);
  if (module != NULL) {
    Py_INCREF(module);
    op->func_module = module;
  }
  return (PyObject *)op;
}

// Returns a borrowed reference, as do the other C getters below: the caller must not release it,
// and needs its own reference if the function may go away or have its code replaced.
PyObject *PyFunction_GetCode(PyObject *op) {
  if (!PyFunction_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyFunction_GET_CODE(op);
}

PyObject *PyFunction_GetGlobals(PyObject *op) {
  if (!PyFunction_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyFunction_GET_GLOBALS(op);
}

// NULL has two meanings here: a wrong argument type, with an exception set, or a function whose
// globals had no __name__, with none set.
PyObject *PyFunction_GetModule(PyObject *op) {
  if (!PyFunction_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyFunction_GET_MODULE(op);
}

// A function without defaults also gives NULL, but with no exception set, so callers tell that
// from a failure with PyErr_Occurred.
PyObject *PyFunction_GetDefaults(PyObject *op) {
  if (!PyFunction_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyFunction_GET_DEFAULTS(op);
}

// Takes a tuple, or None to remove the defaults. A NULL is refused with SystemError, unlike in
// func_set_defaults, where NULL means that the attribute is being deleted.
int PyFunction_SetDefaults(PyObject *op, PyObject *defaults) {
  if (!PyFunction_Check(op)) {
    PyErr_BadInternalCall();
    return -1;
  }
  if (defaults == Py_None) {
    defaults = NULL;
  } else if (defaults != NULL && PyTuple_Check(defaults)) {
    Py_INCREF(defaults);
  } else {
    PyErr_SetString(PyExc_SystemError, "non-tuple default args");
    return -1;
  }
  // The new value is in place before the old one is released, since dropping the last reference
  // can run other code that looks at this function. The setters below keep the same order.
  PyObject *old = PyFunction_GET_DEFAULTS(op);
  ((PyFunctionObject *)op)->func_defaults = defaults;
  Py_XDECREF(old);
  return 0;
}

PyObject *PyFunction_GetClosure(PyObject *op) {
  if (!PyFunction_Check(op)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  return PyFunction_GET_CLOSURE(op);
}

// Takes a tuple, or None for no closure. Its length is not compared with the code's free variables
// here, so the caller has to pass a tuple that fits.
int PyFunction_SetClosure(PyObject *op, PyObject *closure) {
  if (!PyFunction_Check(op)) {
    PyErr_BadInternalCall();
    return -1;
  }
  if (closure == Py_None) {
    closure = NULL;
  } else if (PyTuple_Check(closure)) {
    Py_INCREF(closure);
  } else {
    PyErr_Format(PyExc_SystemError, "expected tuple for closure, got '%.100s'", Py_TYPE(closure)->tp_name);
    return -1;
  }
  PyObject *old = PyFunction_GET_CLOSURE(op);
  ((PyFunctionObject *)op)->func_closure = closure;
  Py_XDECREF(old);
  return 0;
}

#define OFF(x) offsetof(PyFunctionObject, x)

// Fields that can be read straight from the struct; T_OBJECT shows a NULL as None. Deleting the
// doc or the module stores NULL, so func_dealloc has to allow for that in both. The closure and
// globals are read-only.
static PyMemberDef func_memberlist[] = {
    {(char *)"func_closure", T_OBJECT, OFF(func_closure), RESTRICTED | READONLY, NULL},
    {(char *)"__closure__", T_OBJECT, OFF(func_closure), RESTRICTED | READONLY, NULL},
    {(char *)"func_doc", T_OBJECT, OFF(func_doc), PY_WRITE_RESTRICTED, NULL},
    {(char *)"__doc__", T_OBJECT, OFF(func_doc), PY_WRITE_RESTRICTED, NULL},
    {(char *)"func_globals", T_OBJECT, OFF(func_globals), RESTRICTED | READONLY, NULL},
    {(char *)"__globals__", T_OBJECT, OFF(func_globals), RESTRICTED | READONLY, NULL},
    {(char *)"__module__", T_OBJECT, OFF(func_module), PY_WRITE_RESTRICTED, NULL},
    {NULL, 0, 0, 0, NULL},
};

// The dict is made on first request, so a function that has no attributes carries none. The caller
// gets a new reference.
static PyObject *func_get_dict(PyObject *self, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  if (op->func_dict == NULL) {
    op->func_dict = PyDict_New();
    if (op->func_dict == NULL) return NULL;
  }
  Py_INCREF(op->func_dict);
  return op->func_dict;
}

// Only a real dict is accepted, and it cannot be deleted. The dict given is itself stored, not a
// copy, so later changes to it show up as function attributes.
static int func_set_dict(PyObject *self, PyObject *value, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  if (value == NULL) {
    PyErr_SetString(PyExc_TypeError, "function's dictionary may not be deleted");
    return -1;
  }
  if (!PyDict_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "setting function's dictionary to a non-dict");
    return -1;
  }
  PyObject *old = op->func_dict;
  Py_INCREF(value);
  op->func_dict = value;
  Py_XDECREF(old);
  return 0;
}

static PyObject *func_get_code(PyObject *self, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  Py_INCREF(op->func_code);
  return op->func_code;
}

static int func_set_code(PyObject *self, PyObject *value, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  if (value == NULL || !PyCode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__code__ must be set to a code object");
    return -1;
  }
  // The closure supplies the code's free variables, so their numbers
  // must agree.
  Py_ssize_t nfree = PyCode_GetNumFree((PyCodeObject *)value);
  // No closure counts as zero cells. With a closure of two cells, a code object with one free
  // variable is refused with "requires a code object with 2 free vars, not 1".
  Py_ssize_t nclosure = op->func_closure == NULL ? 0 : PyTuple_GET_SIZE(op->func_closure);
  if (nclosure != nfree) {
    PyErr_Format(PyExc_ValueError, "%s() requires a code object with %zd free vars, not %zd",
                 PyString_AsString(op->func_name), nclosure, nfree);
    return -1;
  }
  PyObject *old = op->func_code;
  Py_INCREF(value);
  op->func_code = value;
  Py_DECREF(old);
  return 0;
}

static PyObject *func_get_name(PyObject *self, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  Py_INCREF(op->func_name);
  return op->func_name;
}

// Deletion arrives as a NULL value and is refused along with non-strings, so func_name stays a
// string; func_repr, func_get_name and func_dealloc use it without a NULL check.
static int func_set_name(PyObject *self, PyObject *value, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  if (value == NULL || !PyString_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__name__ must be set to a string object");
    return -1;
  }
  PyObject *old = op->func_name;
  Py_INCREF(value);
  op->func_name = value;
  Py_DECREF(old);
  return 0;
}

static PyObject *func_get_defaults(PyObject *self, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  // None stands in for the NULL field, the reverse of the mapping that the setter does.
  if (op->func_defaults == NULL) Py_RETURN_NONE;
  Py_INCREF(op->func_defaults);
  return op->func_defaults;
}

static int func_set_defaults(PyObject *self, PyObject *value, void *closure) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  // Deleting the defaults, or setting None, leaves none.
  if (value == Py_None) value = NULL;
  if (value != NULL && !PyTuple_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
    return -1;
  }
  PyObject *old = op->func_defaults;
  Py_XINCREF(value);
  op->func_defaults = value;
  Py_XDECREF(old);
  return 0;
}

// Attributes that need a check, a NULL turned into None or a dict made on demand, which a plain
// member entry cannot do. Both spellings of an attribute share one getter and setter, so they
// cannot drift apart.
static PyGetSetDef func_getsetlist[] = {
    {(char *)"func_code", func_get_code, func_set_code, NULL, NULL},
    {(char *)"__code__", func_get_code, func_set_code, NULL, NULL},
    {(char *)"func_defaults", func_get_defaults, func_set_defaults, NULL, NULL},
    {(char *)"__defaults__", func_get_defaults, func_set_defaults, NULL, NULL},
    {(char *)"func_dict", func_get_dict, func_set_dict, NULL, NULL},
    {(char *)"__dict__", func_get_dict, func_set_dict, NULL, NULL},
    {(char *)"func_name", func_get_name, func_set_name, NULL, NULL},
    {(char *)"__name__", func_get_name, func_set_name, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// Code, globals and name are set at creation and their setters refuse NULL, so they are released
// unconditionally. The other fields may be NULL.
static void func_dealloc(PyObject *self) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  Py_DECREF(op->func_code);
  Py_DECREF(op->func_globals);
  Py_XDECREF(op->func_module);
  Py_DECREF(op->func_name);
  Py_XDECREF(op->func_defaults);
  Py_XDECREF(op->func_doc);
  Py_XDECREF(op->func_dict);
  Py_XDECREF(op->func_closure);
  PyObject_Del(self);
}

static PyObject *func_repr(PyObject *self) {
  PyFunctionObject *op = (PyFunctionObject *)self;
  return PyString_FromFormat("<function %s at %p>", PyString_AsString(op->func_name), (void *)op);
}

// The evaluator takes the keywords as a flat key, value, key, value array:
// a tuple holds them (and their references) for the call.
static PyObject *function_call(PyObject *func, PyObject *args, PyObject *kw) {
  // Points into the defaults tuple itself without copying. With no defaults the evaluator gets
  // NULL and a count of 0.
  PyObject **defaults = NULL;
  Py_ssize_t ndefaults = 0;
  PyObject *argdefs = PyFunction_GET_DEFAULTS(func);
  if (argdefs != NULL && PyTuple_Check(argdefs)) {
    defaults = &PyTuple_GET_ITEM(argdefs, 0);
    ndefaults = PyTuple_GET_SIZE(argdefs);
  }

  PyObject *kwtuple = NULL;
  PyObject **keywords = NULL;
  Py_ssize_t nkeywords = 0;
  if (kw != NULL && PyDict_Check(kw)) {
    // Two slots for each entry: for f(a=1, b=2) the tuple has 4 slots, i ends at 4 and nkeywords
    // is 2.
    kwtuple = PyTuple_New(2 * PyDict_Size(kw));
    if (kwtuple == NULL) return NULL;
    keywords = &PyTuple_GET_ITEM(kwtuple, 0);
    Py_ssize_t pos = 0, i = 0;
    // PyDict_Next writes borrowed references right into the tuple's slots. The increfs make them
    // the tuple's own, which its deallocation will give back; without them the dict's references
    // would be dropped too early.
    while (PyDict_Next(kw, &pos, &keywords[i], &keywords[i + 1])) {
      Py_INCREF(keywords[i]);
      Py_INCREF(keywords[i + 1]);
      i += 2;
    }
    nkeywords = i / 2;
  }

  // Counts are of pairs for the keywords and of single items for the others. The NULL is the
  // locals argument: a function's code makes its own.
  PyObject *result = PyEval_EvalCodeEx((PyCodeObject *)PyFunction_GET_CODE(func), PyFunction_GET_GLOBALS(func), NULL,
                                       &PyTuple_GET_ITEM(args, 0), (int)PyTuple_GET_SIZE(args), keywords,
                                       (int)nkeywords, defaults, (int)ndefaults, PyFunction_GET_CLOSURE(func));
  // Released whether the call succeeded or not; a NULL result passes through with its exception
  // still set.
  Py_XDECREF(kwtuple);
  return result;
}

// Makes a function found on a class into a method. With c an instance of C, c.f gives a method
// bound to c, while C.f passes no instance and gives an unbound method of C. None counts as no
// instance.
static PyObject *func_descr_get(PyObject *func, PyObject *obj, PyObject *type) {
  if (obj == Py_None) obj = NULL;
  return PyMethod_New(func, obj, type);
}

// The dict offset points at func_dict, so an assignment such as f.x = 1 lands in the same dict
// that __dict__ returns. There is no tp_descr_set, so an entry in an instance's own dict hides a
// function of the same name on its class.
PyTypeObject PyFunction_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "function",
    /* tp_basicsize */ sizeof(PyFunctionObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ func_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ func_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ function_call,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ PyObject_GenericSetAttr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ offsetof(PyFunctionObject, func_weakreflist),
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ func_memberlist,
    /* tp_getset */ func_getsetlist,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ func_descr_get,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ offsetof(PyFunctionObject, func_dict),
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

/* ---------------------------------------------- classmethod, staticmethod */

// Both wrappers hold one callable; they differ only in how they bind.
typedef struct {
  PyObject_HEAD
  PyObject *callable;
} wrapperobject;

// The callable may still be NULL if initialization failed or never ran. Freeing goes through the
// object's own type because both wrapper types can be subclassed.
static void wrapper_dealloc(PyObject *self) {
  Py_XDECREF(((wrapperobject *)self)->callable);
  Py_TYPE(self)->tp_free(self);
}

static PyMemberDef wrapper_memberlist[] = {
    {(char *)"__func__", T_OBJECT, offsetof(wrapperobject, callable), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

// Takes exactly one positional argument and no keywords; an empty keyword dict is let through. The
// name is used only in error messages. With check_callable set, classmethod(5) fails with "'int'
// object is not callable", while staticmethod(5) is accepted.
static int wrapper_init(PyObject *self, PyObject *args, PyObject *kwds, const char *name, bool check_callable) {
  PyObject *callable;
  if (!PyArg_UnpackTuple(args, name, 1, 1, &callable)) return -1;
  if (kwds != NULL && PyDict_Check(kwds) && PyDict_Size(kwds) != 0) {
    PyErr_Format(PyExc_TypeError, "%s does not take keyword arguments", name);
    return -1;
  }
  if (check_callable && !PyCallable_Check(callable)) {
    PyErr_Format(PyExc_TypeError, "'%s' object is not callable", Py_TYPE(callable)->tp_name);
    return -1;
  }
  Py_INCREF(callable);
  Py_XDECREF(((wrapperobject *)self)->callable);
  ((wrapperobject *)self)->callable = callable;
  return 0;
}

// The path for C callers, which skips tp_init and so its checks: callable must not be NULL, and it
// is not tested for being callable. The wrapper takes its own reference.
static PyObject *wrapper_new(PyTypeObject *type, PyObject *callable) {
  wrapperobject *w = (wrapperobject *)PyType_GenericAlloc(type, 0);
  if (w != NULL) {
    Py_INCREF(callable);
    w->callable = callable;
  }
  return (PyObject *)w;
}

// Binds the class where a function would bind the instance. For an instance c of C, both c.f and
// C.f give a method whose first argument is C, with the type of C as the method's class.
static PyObject *cm_descr_get(PyObject *self, PyObject *obj, PyObject *type) {
  PyObject *callable = ((wrapperobject *)self)->callable;
  if (callable == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "uninitialized classmethod object");
    return NULL;
  }
  // Without a type the class comes from the instance, so at least one of obj and type must be
  // given.
  if (type == NULL) type = (PyObject *)Py_TYPE(obj);
  return PyMethod_New(callable, type, (PyObject *)Py_TYPE(type));
}

static int cm_init(PyObject *self, PyObject *args, PyObject *kwds) {
  return wrapper_init(self, args, kwds, "classmethod", true);
}

PyObject *PyClassMethod_New(PyObject *callable) { return wrapper_new(&PyClassMethod_Type, callable); }

// Python-level creation runs in two steps: PyType_GenericNew allocates a zeroed object, then
// cm_init fills in the callable.
PyTypeObject PyClassMethod_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "classmethod",
    /* tp_basicsize */ sizeof(wrapperobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ wrapper_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ 0,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ wrapper_memberlist,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ cm_descr_get,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ cm_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ PyType_GenericNew,
    /* tp_free */ PyObject_Free,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};

// Ignores both obj and type and hands back the stored object with a new reference, so a call
// through an instance or a class gets no extra first argument.
static PyObject *sm_descr_get(PyObject *self, PyObject *obj, PyObject *type) {
  PyObject *callable = ((wrapperobject *)self)->callable;
  if (callable == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "uninitialized staticmethod object");
    return NULL;
  }
  Py_INCREF(callable);
  return callable;
}

// No callable check here: the object is returned as it is on lookup, and a non-callable one fails
// only when someone calls it.
static int sm_init(PyObject *self, PyObject *args, PyObject *kwds) {
  return wrapper_init(self, args, kwds, "staticmethod", false);
}

PyObject *PyStaticMethod_New(PyObject *callable) { return wrapper_new(&PyStaticMethod_Type, callable); }

// Differs from PyClassMethod_Type only in its name, its tp_init and its tp_descr_get; layout,
// deallocation and the __func__ member are shared, so a change to wrapperobject affects both.
PyTypeObject PyStaticMethod_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "staticmethod",
    /* tp_basicsize */ sizeof(wrapperobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ wrapper_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ 0,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ wrapper_memberlist,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ sm_descr_get,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ sm_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ PyType_GenericNew,
    /* tp_free */ PyObject_Free,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};
