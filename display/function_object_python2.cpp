// Function objects of the module's own routines (_show_img) on 2.7. Called
// like a builtin through the method definition; shows and binds like a
// function. (The 3.x type: display/function_object_python3.cpp.)
#include "display/function_object.h"

#include <stddef.h>

#include "protocol/helpers.h"
#include "state/script_lines.h"

namespace tonesplit {

// Gives the 2.7 function type its behaviour: a builtin's method definition does the calling, and
// interpreter-style attributes do the describing. ready_function_type has to succeed before
// create_function_object is used, because objects are allocated from function_type. A call arrives
// through tp_call in function_call, which picks the calling convention from the definition's
// flags. Attribute reads go through the getset table to fields set at creation, or made on first
// read for the name and the dictionary. The object owns a reference to what its object fields
// hold, but only points at the method definition, which must outlive it.
static PyObject *function_repr(PyObject *self) {
  FunctionObject *op = (FunctionObject *)self;
  return PyString_FromFormat("<function %s at %p>", op->func.m_ml->ml_name, (void *)op);
}

static PyObject *function_call(PyObject *self, PyObject *args, PyObject *kw) {
  FunctionObject *op = (FunctionObject *)self;
  PyMethodDef *ml = op->func.m_ml;
  PyObject *bound = op->func.m_self;
  Py_ssize_t size;
  // The masked flags do not affect how arguments are passed, so METH_VARARGS | METH_STATIC selects
  // the METH_VARARGS case. A combination without a case ends in a SystemError.
  switch (ml->ml_flags & ~(METH_CLASS | METH_STATIC | METH_COEXIST)) {
    case METH_VARARGS:
      // An empty keyword dictionary counts as none, so f(**{}) is accepted; a non-empty one leaves
      // the switch for the shared TypeError at the end.
      if (kw == NULL || PyDict_Size(kw) == 0) return (*ml->ml_meth)(bound, args);
      break;
    case METH_VARARGS | METH_KEYWORDS:
      // ml_meth is declared with two parameters but this entry takes three, so the pointer is cast
      // back to its real type before the call. kw may be NULL here, and the entry has to accept
      // that.
      return (*(PyCFunctionWithKeywords)(void (*)(void))ml->ml_meth)(bound, args, kw);
    case METH_NOARGS:
      if (kw == NULL || PyDict_Size(kw) == 0) {
        size = PyTuple_GET_SIZE(args);
        if (size == 0) return (*ml->ml_meth)(bound, NULL);
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", ml->ml_name, size);
        return NULL;
      }
      break;
    case METH_O:
      if (kw == NULL || PyDict_Size(kw) == 0) {
        size = PyTuple_GET_SIZE(args);
        // The item is borrowed; the argument tuple keeps it alive during the call. For f(1, 2) the
        // size is 2 and the error below reports "2 given".
        if (size == 1) return (*ml->ml_meth)(bound, PyTuple_GET_ITEM(args, 0));
        PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", ml->ml_name, size);
        return NULL;
      }
      break;
    default:
      PyErr_BadInternalCall();
      return NULL;
  }
  // Reached only by the break of the three cases that refuse keywords.
  PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", ml->ml_name);
  return NULL;
}

// As an interpreter function binds: through an instance to a bound method,
// through a class (or with None) to an unbound one.
static PyObject *function_descr_get(PyObject *self, PyObject *instance, PyObject *owner) {
  // PyMethod_New makes an unbound method when its self is NULL; None left as it is would be bound
  // as the first argument.
  if (instance == Py_None) instance = NULL;
  return PyMethod_New(self, instance, owner);
}

static void function_dealloc(PyObject *self) {
  FunctionObject *op = (FunctionObject *)self;
  Py_XDECREF(op->func.m_self);
  Py_XDECREF(op->func.m_module);
  Py_XDECREF(op->func_dict);
  Py_XDECREF(op->func_name);
  Py_XDECREF(op->func_qualname);
  Py_XDECREF(op->func_doc);
  Py_XDECREF(op->func_globals);
  Py_XDECREF(op->func_code);
  Py_XDECREF(op->func_defaults);
  Py_XDECREF(op->func_closure);
  // Pairs with PyObject_New in create_function_object; the type has no GC flag, so there is
  // nothing to untrack first.
  PyObject_Del(self);
}

static PyObject *function_get_name(PyObject *self, void *) {
  FunctionObject *op = (FunctionObject *)self;
  // If making the string fails, the field stays NULL and the next read tries again. Once made, the
  // object keeps one reference and each caller gets another.
  if (op->func_name == NULL) {
    op->func_name = PyString_InternFromString(op->func.m_ml->ml_name);
    if (op->func_name == NULL) return NULL;
  }
  Py_INCREF(op->func_name);
  return op->func_name;
}

static PyObject *function_get_module(PyObject *self, void *) {
  return value_or_none(((FunctionObject *)self)->func.m_module);
}

static PyObject *function_get_closure(PyObject *self, void *) {
  return value_or_none(((FunctionObject *)self)->func_closure);
}

static PyObject *function_get_dict(PyObject *self, void *) {
  FunctionObject *op = (FunctionObject *)self;
  // tp_dictoffset names this same field, so an attribute set on the function appears in the
  // dictionary returned here, and a key added to that dictionary reads as an attribute.
  if (op->func_dict == NULL) {
    op->func_dict = PyDict_New();
    if (op->func_dict == NULL) return NULL;
  }
  Py_INCREF(op->func_dict);
  return op->func_dict;
}

static int function_set_dict(PyObject *self, PyObject *value, void *) {
  FunctionObject *op = (FunctionObject *)self;
  // A setter receives NULL when the attribute is deleted, as in del f.__dict__.
  if (value == NULL) {
    PyErr_SetString(PyExc_TypeError, "function's dictionary may not be deleted");
    return -1;
  }
  if (!PyDict_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "setting function's dictionary to a non-dict");
    return -1;
  }
  // The old dictionary is released last, since dropping it can run code that reads this function
  // again; by then the field already holds the new one.
  PyObject *old = op->func_dict;
  Py_INCREF(value);
  op->func_dict = value;
  Py_XDECREF(old);
  return 0;
}

// The interpreter's 2.7 headers declare the names as char *.
static PyGetSetDef function_getset[] = {
    {(char *)"__name__", function_get_name, NULL, NULL, NULL},
    {(char *)"func_name", function_get_name, NULL, NULL, NULL},
    {(char *)"__qualname__", function_get_qualname, NULL, NULL, NULL},
    {(char *)"__doc__", function_get_doc, NULL, NULL, NULL},
    {(char *)"func_doc", function_get_doc, NULL, NULL, NULL},
    {(char *)"__module__", function_get_module, NULL, NULL, NULL},
    {(char *)"__globals__", function_get_globals, NULL, NULL, NULL},
    {(char *)"func_globals", function_get_globals, NULL, NULL, NULL},
    {(char *)"__code__", function_get_code, NULL, NULL, NULL},
    {(char *)"func_code", function_get_code, NULL, NULL, NULL},
    {(char *)"__defaults__", function_get_defaults, NULL, NULL, NULL},
    {(char *)"func_defaults", function_get_defaults, NULL, NULL, NULL},
    {(char *)"__closure__", function_get_closure, NULL, NULL, NULL},
    {(char *)"func_closure", function_get_closure, NULL, NULL, NULL},
    {(char *)"__dict__", function_get_dict, function_set_dict, NULL, NULL},
    {(char *)"func_dict", function_get_dict, function_set_dict, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

PyObject *create_function_object(PyMethodDef *ml, PyObject *qualname, PyObject *module_name, PyObject *globals,
                                 PyObject *code) {
  FunctionObject *op = PyObject_New(FunctionObject, &function_type);
  if (op == NULL) return NULL;
  // PyObject_New initialises only the object head, so every later field must be set before the
  // object is handed out; otherwise function_dealloc would release garbage pointers.
  op->func.m_ml = ml;
  op->func.m_self = NULL;
  Py_XINCREF(module_name);
  op->func.m_module = module_name;
  op->func_dict = NULL;
  op->func_name = NULL;
  Py_XINCREF(qualname);
  op->func_qualname = qualname;
  op->func_doc = NULL;
  Py_XINCREF(globals);
  op->func_globals = globals;
  Py_XINCREF(code);
  op->func_code = code;
  op->func_defaults = NULL;
  op->func_closure = NULL;
  return (PyObject *)op;
}

int ready_function_type(void) {
  if (PyType_Ready(&function_type) < 0) {
    record_failure_line(LINE_START_UP);
    return -1;
  }
  // FunctionObject begins with a PyCFunctionObject: the direct calls may go
  // through its method definition.
  builtin_head_type = &function_type;
  return 0;
}

// The getset entries are data descriptors, so they win over a key of the same name in func_dict.
// Generic attribute access finds that dictionary through tp_dictoffset.
PyTypeObject function_type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "tonesplit.function",
    /* tp_basicsize */ sizeof(FunctionObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ function_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ function_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ function_call,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ PyObject_GenericSetAttr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ function_getset,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ function_descr_get,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ offsetof(FunctionObject, func_dict),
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

}  // namespace tonesplit
