// module: a namespace, its dict reached through tp_dictoffset.
#include "Python.h"

#include <string.h>
#include "structmember.h"

typedef struct {
  PyObject_HEAD
  PyObject *md_dict;
} PyModuleObject;

static PyMemberDef module_members[] = {
    {(char *)"__dict__", T_OBJECT, offsetof(PyModuleObject, md_dict), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

PyObject *PyModule_New(const char *name) {
  PyModuleObject *m;
  PyObject *nameobj = NULL;

  m = PyObject_GC_New(PyModuleObject, &PyModule_Type);
  if (m == NULL) return NULL;
  m->md_dict = NULL;
  nameobj = PyString_FromString(name);
  if (nameobj == NULL) goto error;
  m->md_dict = PyDict_New();
  if (m->md_dict == NULL) goto error;
  if (PyDict_SetItemString(m->md_dict, "__name__", nameobj) != 0 ||
      PyDict_SetItemString(m->md_dict, "__doc__", Py_None) != 0 ||
      PyDict_SetItemString(m->md_dict, "__package__", Py_None) != 0)
    goto error;
  Py_DECREF(nameobj);
  PyObject_GC_Track(m);
  return (PyObject *)m;

error:
  Py_XDECREF(nameobj);
  Py_DECREF(m);
  return NULL;
}

PyObject *PyModule_GetDict(PyObject *m) {
  PyObject *d;
  if (!PyModule_Check(m)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  d = ((PyModuleObject *)m)->md_dict;
  // A module made by module.__new__ alone has no dict yet.
  if (d == NULL) ((PyModuleObject *)m)->md_dict = d = PyDict_New();
  return d;
}

// A str entry of the module's dict, borrowed; NULL without an exception.
static PyObject *module_string_entry(PyObject *m, const char *key) {
  PyObject *d = ((PyModuleObject *)m)->md_dict;
  PyObject *v;
  if (d == NULL || (v = PyDict_GetItemString(d, key)) == NULL || !PyString_Check(v)) return NULL;
  return v;
}

char *PyModule_GetName(PyObject *m) {
  PyObject *nameobj;
  if (!PyModule_Check(m)) {
    PyErr_BadArgument();
    return NULL;
  }
  nameobj = module_string_entry(m, "__name__");
  if (nameobj == NULL) {
    PyErr_SetString(PyExc_SystemError, "nameless module");
    return NULL;
  }
  return PyString_AsString(nameobj);
}

char *PyModule_GetFilename(PyObject *m) {
  PyObject *fileobj;
  if (!PyModule_Check(m)) {
    PyErr_BadArgument();
    return NULL;
  }
  fileobj = module_string_entry(m, "__file__");
  if (fileobj == NULL) {
    PyErr_SetString(PyExc_SystemError, "module filename missing");
    return NULL;
  }
  return PyString_AsString(fileobj);
}

static int module_init(PyModuleObject *m, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"name", (char *)"doc", NULL};
  PyObject *dict, *name = Py_None, *doc = Py_None;

  if (!PyArg_ParseTupleAndKeywords(args, kwds, "S|O:module.__init__", kwlist, &name, &doc)) return -1;
  dict = m->md_dict;
  if (dict == NULL) {
    dict = PyDict_New();
    if (dict == NULL) return -1;
    m->md_dict = dict;
  }
  if (PyDict_SetItemString(dict, "__name__", name) < 0) return -1;
  if (PyDict_SetItemString(dict, "__doc__", doc) < 0) return -1;
  return 0;
}

/* Sets the values of a dying module's str keys to None, as the interpreter
 * does, so that functions that outlive their module see None for its
 * globals: first the names with one leading underscore, then the others;
 * __builtins__ stays. */
static void clear_module_dict(PyObject *dict) {
  for (int pass = 0; pass < 2; pass++) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict, &pos, &key, &value)) {
      if (value == Py_None || !PyString_Check(key)) continue;
      const char *name = PyString_AS_STRING(key);
      bool underscored = name[0] == '_' && name[1] != '_';
      if (pass == 0 ? !underscored : underscored || strcmp(name, "__builtins__") == 0) continue;
      /* Replacing the value of a present key never resizes the table. */
      if (PyDict_SetItem(dict, key, Py_None) < 0) PyErr_Clear();
    }
  }
}

static void module_dealloc(PyModuleObject *m) {
  PyObject_GC_UnTrack(m);
  if (m->md_dict != NULL) clear_module_dict(m->md_dict);
  Py_XDECREF(m->md_dict);
  Py_TYPE(m)->tp_free((PyObject *)m);
}

static PyObject *module_repr(PyModuleObject *m) {
  const char *name;
  const char *filename;

  name = PyModule_GetName((PyObject *)m);
  if (name == NULL) {
    PyErr_Clear();
    name = "?";
  }
  filename = PyModule_GetFilename((PyObject *)m);
  if (filename == NULL) {
    PyErr_Clear();
    return PyString_FromFormat("<module '%s' (built-in)>", name);
  }
  return PyString_FromFormat("<module '%s' from '%s'>", name, filename);
}

PyTypeObject PyModule_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "module",
    /* tp_basicsize */ sizeof(PyModuleObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ (destructor)module_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ (reprfunc)module_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ PyObject_GenericSetAttr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE,
    /* tp_doc */
    "module(name[, doc])\n\nCreate a module object.\nThe name must be a string; the optional doc argument can have any "
    "type.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ module_members,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ offsetof(PyModuleObject, md_dict),
    /* tp_init */ (initproc)module_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ PyType_GenericNew,
    /* tp_free */ PyObject_GC_Del,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};
