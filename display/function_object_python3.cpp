// Function objects of the module's own routines (_show_img) on 3.x: called
// through vectorcall; inspected, pickled, weakly referenced and bound as a
// Python function is. Their type is made for each module's state: with a GIL
// of its own, an interpreter may share no object with another.
#include "display/function_object.h"

#include <stddef.h>

#include "structmember.h"

#include "state/script_lines.h"

namespace tonesplit {

// Defines a garbage-collected callable whose calls go straight to the C entry stored in its
// vectorcall field; calls made with a tuple and dictionary reach the same entry through
// PyVectorcall_Call. function_type starts nearly empty, and ready_function_type must fill it in
// before new_function_object allocates from it. Each object owns its PyObject fields except the
// weak reference list, and function_traverse, function_clear and the constructor have to agree on
// that set.
static PyObject *function_repr(PyObject *self) {
  return PyUnicode_FromFormat("<function %U at %p>", ((FunctionObject *)self)->func_qualname, self);
}

// As a Python function binds: through an instance to a bound method, and
// through the class (or with None) to itself.
static PyObject *function_descr_get(PyObject *self, PyObject *instance, PyObject *) {
  if (instance == NULL || instance == Py_None) {
    Py_INCREF(self);
    return self;
  }
  return PyMethod_New(self, instance);
}

static int function_traverse(PyObject *self, visitproc visit, void *arg) {
  FunctionObject *op = (FunctionObject *)self;
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(op->func_owner);
  Py_VISIT(op->func_name);
  Py_VISIT(op->func_qualname);
  Py_VISIT(op->func_module);
  Py_VISIT(op->func_doc);
  Py_VISIT(op->func_globals);
  Py_VISIT(op->func_code);
  Py_VISIT(op->func_defaults);
  Py_VISIT(op->func_annotations);
  Py_VISIT(op->func_dict);
  return 0;
}

static int function_clear(PyObject *self) {
  FunctionObject *op = (FunctionObject *)self;
  Py_CLEAR(op->func_owner);
  Py_CLEAR(op->func_name);
  Py_CLEAR(op->func_qualname);
  Py_CLEAR(op->func_module);
  Py_CLEAR(op->func_doc);
  Py_CLEAR(op->func_globals);
  Py_CLEAR(op->func_code);
  Py_CLEAR(op->func_defaults);
  Py_CLEAR(op->func_annotations);
  Py_CLEAR(op->func_dict);
  return 0;
}

static void function_dealloc(PyObject *self) {
  FunctionObject *op = (FunctionObject *)self;
  PyTypeObject *type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  if (op->func_weakreflist != NULL) PyObject_ClearWeakRefs(self);
  function_clear(self);
  PyObject_GC_Del(self);
  Py_DECREF(type);  // each object of a heap type holds its type
}

// Pickled by reference, as a Python function is: the module and the
// qualified name.
static PyObject *function_reduce(PyObject *self, PyObject *) {
  return value_or_none(((FunctionObject *)self)->func_qualname);
}

static PyObject *function_get_name(PyObject *self, void *) {
  return value_or_none(((FunctionObject *)self)->func_name);
}

static PyObject *function_get_none(PyObject *, void *) { Py_RETURN_NONE; }

static PyObject *function_get_annotations(PyObject *self, void *) {
  FunctionObject *op = (FunctionObject *)self;
  if (op->func_annotations == NULL && (op->func_annotations = PyDict_New()) == NULL) return NULL;
  Py_INCREF(op->func_annotations);
  return op->func_annotations;
}

#if PY_VERSION_HEX >= 0x030A0000
// The builtins the function runs with: those of its module.
static PyObject *function_get_builtins(PyObject *self, void *) {
  PyObject *builtins = PyModule_GetDict(((FunctionObject *)self)->func_state->builtins_module);
  Py_XINCREF(builtins);
  return builtins;
}
#endif

#if PY_VERSION_HEX >= 0x030C0000
static PyObject *function_get_type_params(PyObject *, void *) { return PyTuple_New(0); }
#endif

// Entries without a setter are read-only. The generic __dict__ functions find func_dict through
// tp_dictoffset and create it when needed.
static PyGetSetDef function_getset[] = {
    {"__name__", function_get_name, NULL, NULL, NULL},
    {"__qualname__", function_get_qualname, NULL, NULL, NULL},
    {"__doc__", function_get_doc, NULL, NULL, NULL},
    {"__globals__", function_get_globals, NULL, NULL, NULL},
    {"__code__", function_get_code, NULL, NULL, NULL},
    {"__defaults__", function_get_defaults, NULL, NULL, NULL},
    {"__kwdefaults__", function_get_none, NULL, NULL, NULL},
    {"__closure__", function_get_none, NULL, NULL, NULL},
    {"__annotations__", function_get_annotations, NULL, NULL, NULL},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, NULL, NULL},
#if PY_VERSION_HEX >= 0x030A0000
    {"__builtins__", function_get_builtins, NULL, NULL, NULL},
#endif
#if PY_VERSION_HEX >= 0x030C0000
    {"__type_params__", function_get_type_params, NULL, NULL, NULL},
#endif
    {NULL, NULL, NULL, NULL, NULL},
};

static PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

PyObject *create_function_object(vectorcallfunc entry, PyObject *name, PyObject *qualname, PyObject *globals,
                                 PyObject *code) {
  FunctionObject *op = PyObject_GC_New(FunctionObject, module_state().function_type);
  if (op == NULL) return NULL;
  op->vectorcall = entry;
  Py_INCREF(module_state().module);
  op->func_owner = module_state().module;
  op->func_state = &module_state();
  Py_XINCREF(name);
  op->func_name = name;
  Py_XINCREF(qualname);
  op->func_qualname = qualname;
  op->func_module = PyDict_GetItemString(module_state().function_type->tp_dict, "__module__");
  Py_XINCREF(op->func_module);
  op->func_doc = NULL;
  Py_XINCREF(globals);
  op->func_globals = globals;
  Py_XINCREF(code);
  op->func_code = code;
  op->func_defaults = NULL;
  op->func_annotations = NULL;
  op->func_dict = NULL;
  op->func_weakreflist = NULL;
  PyObject_GC_Track((PyObject *)op);
  return (PyObject *)op;
}

// Bound through an instance as a method: a call instance.f(...) needs no
// bound-method object. Made as Python's own function type is: not to be
// made from Python, nor changed.
static const unsigned long function_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR
#if PY_VERSION_HEX >= 0x030A0000
                                            | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE
#endif
    ;

static PyType_Slot function_slots[] = {
    {Py_tp_dealloc, (void *)function_dealloc},
    {Py_tp_repr, (void *)function_repr},
    {Py_tp_call, (void *)PyVectorcall_Call},
    {Py_tp_getattro, (void *)PyObject_GenericGetAttr},
    {Py_tp_setattro, (void *)PyObject_GenericSetAttr},
    {Py_tp_traverse, (void *)function_traverse},
    {Py_tp_clear, (void *)function_clear},
    {Py_tp_methods, function_methods},
    {Py_tp_getset, function_getset},
    {Py_tp_descr_get, (void *)function_descr_get},
    {0, NULL},
};

static PyType_Spec function_spec = {"tonesplit.function", sizeof(FunctionObject), 0, (unsigned int)function_flags,
                                    function_slots};

int ready_function_type(void) {
  PyTypeObject *type = (PyTypeObject *)PyType_FromSpec(&function_spec);
  if (type == NULL) {
    // 3.11 and 3.12 lose the MemoryError of an allocation that fails while
    // the type is readied (a slot's wrapper): nothing else fails so.
    if (!PyErr_Occurred()) PyErr_NoMemory();
    record_failure_line(LINE_START_UP);
    return -1;
  }
  // The offsets are set here rather than by members in the PyType_Spec:
  // a member would show as an attribute of every function (from 3.9), or
  // be ignored (3.8).
  type->tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
  type->tp_flags |= TONESPLIT_TPFLAGS_HAVE_VECTORCALL;
  type->tp_weaklistoffset = offsetof(FunctionObject, func_weakreflist);
  type->tp_dictoffset = offsetof(FunctionObject, func_dict);
  // __module__, of the type and of its functions (the type has no member of
  // that name: one would stand in the type's dictionary for its own): the
  // module's name, interned as the script's functions have it.
  PyObject *module_name = PyUnicode_InternFromString("tonesplit");
  if (module_name == NULL || PyDict_SetItemString(type->tp_dict, "__module__", module_name) < 0) {
    Py_XDECREF(module_name);
    Py_DECREF(type);
    record_failure_line(LINE_START_UP);
    return -1;
  }
  Py_DECREF(module_name);
#if PY_VERSION_HEX < 0x030A0000
  type->tp_new = NULL;  // inherited from object otherwise: an object with no entry
#endif
  module_state().function_type = type;
  return 0;
}

}  // namespace tonesplit
