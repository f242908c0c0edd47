// None and NotImplemented: the two static singletons and their types.
#include "Python.h"

static PyObject *none_repr(PyObject *op) { return PyString_FromString("None"); }

// The singletons are never counted out; reaching zero is a refcount bug.
static void none_dealloc(PyObject *op) { Py_FatalError("deallocating None"); }

static PyTypeObject PyNone_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "NoneType",
    /* tp_basicsize */ 0,
    /* tp_itemsize */ 0,
    /* tp_dealloc */ none_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ none_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ (hashfunc)_Py_HashPointer,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ 0,
    /* tp_setattro */ 0,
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

PyObject _Py_NoneStruct = {1, &PyNone_Type};

static PyObject *NotImplemented_repr(PyObject *op) { return PyString_FromString("NotImplemented"); }

static void NotImplemented_dealloc(PyObject *op) { Py_FatalError("deallocating NotImplemented"); }

static PyTypeObject PyNotImplemented_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "NotImplementedType",
    /* tp_basicsize */ 0,
    /* tp_itemsize */ 0,
    /* tp_dealloc */ NotImplemented_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ NotImplemented_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ 0,
    /* tp_setattro */ 0,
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

PyObject _Py_NotImplementedStruct = {1, &PyNotImplemented_Type};
