// PyCapsule: a named C pointer that one extension module hands another,
// with an optional destructor that runs when the capsule goes away.
#include "Python.h"

// Both PyCapsule_New and PyCapsule_SetPointer refuse a NULL pointer, so a NULL from
// PyCapsule_GetPointer means an error. The name and context are kept as plain pointers, neither
// copied nor freed here: the text behind name has to stay alive as long as the capsule uses it.
typedef struct {
  PyObject_HEAD
  void *pointer;
  const char *name;
  void *context;
  PyCapsule_Destructor destructor;
} PyCapsule;

// A capsule whose pointer has been set; `invalid_message` otherwise.
static bool is_legal_capsule(PyObject *o, const char *invalid_message) {
  // The tests run left to right: the cast to PyCapsule is valid only once the exact type is known.
  if (o == NULL || !PyCapsule_CheckExact(o) || ((PyCapsule *)o)->pointer == NULL) {
    PyErr_SetString(PyExc_ValueError, invalid_message);
    return false;
  }
  return true;
}

// Two names match when both are NULL or both hold the same text.
static bool name_matches(const char *name1, const char *name2) {
  // With at least one name NULL, comparing the pointers gives true just when both are NULL, and
  // strcmp is never handed a NULL.
  if (name1 == NULL || name2 == NULL) return name1 == name2;
  return strcmp(name1, name2) == 0;
}

PyObject *PyCapsule_New(void *pointer, const char *name, PyCapsule_Destructor on_destroy) {
  if (pointer == NULL) {
    PyErr_SetString(PyExc_ValueError, "PyCapsule_New called with null pointer");
    return NULL;
  }
  PyCapsule *capsule = PyObject_New(PyCapsule, &PyCapsule_Type);
  if (capsule == NULL) return NULL;
  // PyObject_New sets up only the object header, so each remaining field has to be assigned before
  // the capsule is handed out.
  capsule->pointer = pointer;
  capsule->name = name;
  capsule->context = NULL;
  capsule->destructor = on_destroy;
  return (PyObject *)capsule;
}

// Answers 0 or 1 and sets no exception, unlike the getters, which lets PyCapsule_Import raise an
// error of its own.
int PyCapsule_IsValid(PyObject *o, const char *name) {
  return o != NULL && PyCapsule_CheckExact(o) && ((PyCapsule *)o)->pointer != NULL &&
         name_matches(((PyCapsule *)o)->name, name);
}

void *PyCapsule_GetPointer(PyObject *o, const char *name) {
  if (!is_legal_capsule(o, "PyCapsule_GetPointer called with invalid PyCapsule object")) return NULL;
  PyCapsule *capsule = (PyCapsule *)o;
  if (!name_matches(name, capsule->name)) {
    PyErr_SetString(PyExc_ValueError, "PyCapsule_GetPointer called with incorrect name");
    return NULL;
  }
  return capsule->pointer;
}

// NULL is also the legal answer for a capsule without a name, so a caller tells the two cases
// apart with PyErr_Occurred. The same holds for the destructor and context getters.
const char *PyCapsule_GetName(PyObject *o) {
  if (!is_legal_capsule(o, "PyCapsule_GetName called with invalid PyCapsule object")) return NULL;
  return ((PyCapsule *)o)->name;
}

PyCapsule_Destructor PyCapsule_GetDestructor(PyObject *o) {
  if (!is_legal_capsule(o, "PyCapsule_GetDestructor called with invalid PyCapsule object")) return NULL;
  return ((PyCapsule *)o)->destructor;
}

void *PyCapsule_GetContext(PyObject *o) {
  if (!is_legal_capsule(o, "PyCapsule_GetContext called with invalid PyCapsule object")) return NULL;
  return ((PyCapsule *)o)->context;
}

int PyCapsule_SetPointer(PyObject *o, void *pointer) {
  if (pointer == NULL) {
    PyErr_SetString(PyExc_ValueError, "PyCapsule_SetPointer called with null pointer");
    return -1;
  }
  if (!is_legal_capsule(o, "PyCapsule_SetPointer called with invalid PyCapsule object")) return -1;
  ((PyCapsule *)o)->pointer = pointer;
  return 0;
}

int PyCapsule_SetName(PyObject *o, const char *name) {
  if (!is_legal_capsule(o, "PyCapsule_SetName called with invalid PyCapsule object")) return -1;
  ((PyCapsule *)o)->name = name;
  return 0;
}

int PyCapsule_SetDestructor(PyObject *o, PyCapsule_Destructor on_destroy) {
  if (!is_legal_capsule(o, "PyCapsule_SetDestructor called with invalid PyCapsule object")) return -1;
  ((PyCapsule *)o)->destructor = on_destroy;
  return 0;
}

int PyCapsule_SetContext(PyObject *o, void *context) {
  if (!is_legal_capsule(o, "PyCapsule_SetContext called with invalid PyCapsule object")) return -1;
  ((PyCapsule *)o)->context = context;
  return 0;
}

// "pkg.attr.capsule": the first part is imported as a module and the rest
// are attributes; the capsule found must carry the whole dotted name.
void *PyCapsule_Import(const char *name, int no_block) {
  PyObject *object = NULL;
  void *result = NULL;
  // The extra byte holds the terminator. The loop below cuts this copy into pieces, while the
  // caller's name stays whole for the final check.
  size_t length = strlen(name) + 1;
  char *name_dup = (char *)PyMem_Malloc(length);
  if (name_dup == NULL) {
    PyErr_NoMemory();
    return NULL;
  }
  memcpy(name_dup, name, length);

  // For "pkg.attr.capsule" the passes see "pkg", which is imported, then "attr" and "capsule",
  // which are fetched as attributes. After the last piece dot is NULL, so trace becomes NULL and
  // the loop ends.
  for (char *trace = name_dup; trace != NULL;) {
    char *dot = strchr(trace, '.');
    // The dot itself is overwritten to end the current piece, and dot then moves on to the start
    // of the next one.
    if (dot != NULL) *dot++ = '\0';
    if (object == NULL) {
      if (no_block) {
        object = PyImport_ImportModuleNoBlock(trace);
      } else {
        object = PyImport_ImportModule(trace);
        // This replaces whatever exception the import raised; the non-blocking branch leaves the
        // import's own exception in place.
        if (object == NULL) PyErr_Format(PyExc_ImportError, "PyCapsule_Import could not import module \"%s\"", trace);
      }
    } else {
      PyObject *attribute = PyObject_GetAttrString(object, trace);
      // The parent is released only after the attribute lookup, which returns a reference of its
      // own. A failed lookup leaves object NULL, and the exit path copes with that.
      Py_DECREF(object);
      object = attribute;
    }
    if (object == NULL) goto done;
    trace = dot;
  }

  if (PyCapsule_IsValid(object, name))
    result = ((PyCapsule *)object)->pointer;
  else
    PyErr_Format(PyExc_AttributeError, "PyCapsule_Import \"%s\" is not valid", name);
done:
  // Success and failure both leave through here. The pointer returned is not kept alive by this
  // function, since its reference to the capsule is dropped.
  Py_XDECREF(object);
  PyMem_Free(name_dup);
  return result;
}

static void capsule_dealloc(PyObject *o) {
  PyCapsule *capsule = (PyCapsule *)o;
  // The destructor gets the capsule itself and runs before the memory is freed, so it can still
  // read the pointer, name and context.
  if (capsule->destructor != NULL) capsule->destructor(o);
  PyObject_Del(o);
}

static PyObject *capsule_repr(PyObject *o) {
  PyCapsule *capsule = (PyCapsule *)o;
  // Quotes surround a real name only, so a nameless capsule prints NULL bare and differs from one
  // named "NULL".
  const char *quote = capsule->name != NULL ? "\"" : "";
  const char *name = capsule->name != NULL ? capsule->name : "NULL";
  return PyString_FromFormat("<capsule object %s%s%s at %p>", quote, name, quote, (void *)capsule);
}

PyTypeObject PyCapsule_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "PyCapsule",
    /* tp_basicsize */ sizeof(PyCapsule),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ capsule_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ capsule_repr,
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
