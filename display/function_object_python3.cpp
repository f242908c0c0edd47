// Function objects of the module's own routines (_show_img) on 3.x: called
// through vectorcall; inspected, pickled, weakly referenced and bound as a
// Python function is.
#include "display/function_object.h"

#include <stddef.h>

#include "structmember.h"

#include "state/script_lines.h"

namespace tonesplit {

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
  PyObject_GC_UnTrack(self);
  if (op->func_weakreflist != NULL) PyObject_ClearWeakRefs(self);
  function_clear(self);
  PyObject_GC_Del(self);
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
// The builtins the function runs with: those of its globals.
static PyObject *function_get_builtins(PyObject *, void *) {
  PyObject *builtins = PyModule_GetDict(module_state.builtins_module);
  Py_XINCREF(builtins);
  return builtins;
}
#endif

#if PY_VERSION_HEX >= 0x030C0000
static PyObject *function_get_type_params(PyObject *, void *) { return PyTuple_New(0); }
#endif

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

static PyMemberDef function_members[] = {
    {(char *)"__module__", T_OBJECT, offsetof(FunctionObject, func_module), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

static PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

PyTypeObject function_type = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};

PyObject *create_function_object(vectorcallfunc entry, PyObject *name, PyObject *qualname, PyObject *module_name,
                                 PyObject *globals, PyObject *code) {
  FunctionObject *op = PyObject_GC_New(FunctionObject, &function_type);
  if (op == NULL) return NULL;
  op->vectorcall = entry;
  Py_XINCREF(name);
  op->func_name = name;
  Py_XINCREF(qualname);
  op->func_qualname = qualname;
  Py_XINCREF(module_name);
  op->func_module = module_name;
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

// The fields are set by name here: their order in PyTypeObject differs
// between releases.
int ready_function_type(void) {
  PyTypeObject *type = &function_type;
  if (type->tp_name == NULL) {
    type->tp_name = "tonesplit.function";
    type->tp_basicsize = sizeof(FunctionObject);
    type->tp_dealloc = function_dealloc;
    type->tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
    type->tp_repr = function_repr;
    type->tp_call = PyVectorcall_Call;
    type->tp_getattro = PyObject_GenericGetAttr;
    type->tp_setattro = PyObject_GenericSetAttr;
    // Bound through an instance as a method: a call instance.f(...) needs
    // no bound-method object.
    type->tp_flags =
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | TONESPLIT_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
    type->tp_traverse = function_traverse;
    type->tp_clear = function_clear;
    type->tp_weaklistoffset = offsetof(FunctionObject, func_weakreflist);
    type->tp_methods = function_methods;
    type->tp_members = function_members;
    type->tp_getset = function_getset;
    type->tp_descr_get = function_descr_get;
    type->tp_dictoffset = offsetof(FunctionObject, func_dict);
  }
  return finish_function_type(type);
}

}  // namespace tonesplit
