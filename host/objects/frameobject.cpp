// Frames: one activation of a code object, with its globals, builtins and
// local slots (locals, cells, free variables, then the value stack).
#include "Python.h"
#include "frameobject.h"
#include "structmember.h"

static PyObject *builtin_object = NULL; /* the interned "__builtins__" */

// Made at start-up, so that the first frame of a program takes nothing for
// good.
int _PyFrame_Init(void) {
  builtin_object = PyString_InternFromString("__builtins__");
  return builtin_object == NULL ? 0 : 1;
}

// The builtins a frame runs with: its globals' __builtins__ (a module gives
// its dict), shared with the back frame when the globals are the same.
static PyObject *frame_builtins(PyFrameObject *back, PyObject *globals) {
  PyObject *builtins;

  if (back != NULL && back->f_globals == globals) {
    Py_INCREF(back->f_builtins);
    return back->f_builtins;
  }
  if (builtin_object == NULL) {
    builtin_object = PyString_InternFromString("__builtins__");
    if (builtin_object == NULL) return NULL;
  }
  builtins = PyDict_GetItem(globals, builtin_object);
  if (builtins != NULL) {
    if (PyModule_Check(builtins))
      builtins = PyModule_GetDict(builtins);
    else if (!PyDict_Check(builtins))
      builtins = NULL;
  }
  if (builtins != NULL) {
    Py_INCREF(builtins);
    return builtins;
  }
  // No builtins: make up a minimal one with None at least.
  builtins = PyDict_New();
  if (builtins == NULL) return NULL;
  if (PyDict_SetItemString(builtins, "None", Py_None) < 0) {
    Py_DECREF(builtins);
    return NULL;
  }
  return builtins;
}

// Released frames are kept for reuse, as 2.7 keeps them: each code object
// parks one (co_zombieframe, sized for that code and still pointing at it),
// and a short free list holds the rest. A parked frame has been counted out
// by _Py_Dealloc; reuse counts it in again with _Py_NewReference.
enum { max_free_frames = 200 };
static PyFrameObject *free_frames = NULL; /* linked through f_back */
static int free_frame_count = 0;

// A frame from the free list when one is parked (resized when too small),
// else a new one. Only the header and the size are set.
static PyFrameObject *frame_alloc(Py_ssize_t extras) {
  PyFrameObject *f = free_frames;
  if (f == NULL) return PyObject_NewVar(PyFrameObject, &PyFrame_Type, extras);
  free_frames = f->f_back;
  --free_frame_count;
  if (Py_SIZE(f) < extras) {
    PyFrameObject *grown = (PyFrameObject *)PyObject_Realloc(f, _PyObject_VAR_SIZE(&PyFrame_Type, extras));
    if (grown == NULL) {
      PyObject_Free(f);
      PyErr_NoMemory();
      return NULL;
    }
    f = grown;
    Py_SIZE(f) = extras;
  }
  _Py_NewReference((PyObject *)f);
  return f;
}

PyFrameObject *PyFrame_New(PyThreadState *tstate, PyCodeObject *code, PyObject *globals, PyObject *locals) {
  if (tstate == NULL || code == NULL || !PyCode_Check(code) || globals == NULL || !PyDict_Check(globals) ||
      (locals != NULL && !PyMapping_Check(locals))) {
    PyErr_BadInternalCall();
    return NULL;
  }
  PyFrameObject *back = tstate->frame;
  PyObject *builtins = frame_builtins(back, globals);
  if (builtins == NULL) return NULL;

  PyFrameObject *f = (PyFrameObject *)code->co_zombieframe;
  if (f != NULL) {
    // Released with its slots cleared and its value stack in place.
    code->co_zombieframe = NULL;
    _Py_NewReference((PyObject *)f);
  } else {
    Py_ssize_t ncells = PyTuple_GET_SIZE(code->co_cellvars);
    Py_ssize_t nfrees = PyTuple_GET_SIZE(code->co_freevars);
    Py_ssize_t extras = code->co_stacksize + code->co_nlocals + ncells + nfrees;
    f = frame_alloc(extras);
    if (f == NULL) {
      Py_DECREF(builtins);
      return NULL;
    }
    extras = code->co_nlocals + ncells + nfrees;
    f->f_code = code;
    f->f_valuestack = f->f_localsplus + extras;
    for (Py_ssize_t i = 0; i < extras; i++) f->f_localsplus[i] = NULL;
    f->f_locals = NULL;
    f->f_trace = NULL;
    f->f_exc_type = f->f_exc_value = f->f_exc_traceback = NULL;
  }
  f->f_stacktop = f->f_valuestack;
  Py_INCREF(code);
  f->f_builtins = builtins;
  Py_XINCREF(back);
  f->f_back = back;
  Py_INCREF(globals);
  f->f_globals = globals;
  f->f_tstate = tstate;
  f->f_lasti = -1;
  f->f_lineno = code->co_firstlineno;
  f->f_iblock = 0;

  // Optimized functions get f_locals only when asked (PyFrame_FastToLocals).
  if ((code->co_flags & (CO_NEWLOCALS | CO_OPTIMIZED)) == (CO_NEWLOCALS | CO_OPTIMIZED))
    ;
  else if (code->co_flags & CO_NEWLOCALS) {
    f->f_locals = PyDict_New();
    if (f->f_locals == NULL) {
      Py_DECREF(f);
      return NULL;
    }
  } else {
    if (locals == NULL) locals = globals;
    Py_INCREF(locals);
    f->f_locals = locals;
  }
  return f;
}

// Frees the frame a dying code object kept parked (codeobject.cpp).
void pyhost_free_zombie_frame(PyCodeObject *code) {
  PyFrameObject *f = (PyFrameObject *)code->co_zombieframe;
  code->co_zombieframe = NULL;
  PyObject_Free(f);
}

int PyFrame_GetLineNumber(PyFrameObject *f) {
  if (f->f_trace != NULL) return f->f_lineno;
  return PyCode_Addr2Line(f->f_code, f->f_lasti);
}

// The named slots: locals by co_varnames, then cells and free variables.
static PyObject *slot_name(PyCodeObject *co, Py_ssize_t i) {
  Py_ssize_t nvars = PyTuple_GET_SIZE(co->co_varnames);
  if (i < co->co_nlocals) return i < nvars ? PyTuple_GET_ITEM(co->co_varnames, i) : NULL;
  i -= co->co_nlocals;
  if (i < PyTuple_GET_SIZE(co->co_cellvars)) return PyTuple_GET_ITEM(co->co_cellvars, i);
  i -= PyTuple_GET_SIZE(co->co_cellvars);
  return PyTuple_GET_ITEM(co->co_freevars, i);
}

static Py_ssize_t named_slots(PyCodeObject *co) {
  return co->co_nlocals + PyTuple_GET_SIZE(co->co_cellvars) + PyTuple_GET_SIZE(co->co_freevars);
}

void PyFrame_FastToLocals(PyFrameObject *f) {
  PyObject *error_type, *error_value, *error_traceback;

  if (f == NULL) return;
  if (f->f_locals == NULL) {
    f->f_locals = PyDict_New();
    if (f->f_locals == NULL) {
      PyErr_Clear();
      return;
    }
  }
  PyErr_Fetch(&error_type, &error_value, &error_traceback);
  Py_ssize_t n = named_slots(f->f_code);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *key = slot_name(f->f_code, i);
    PyObject *value = f->f_localsplus[i];
    if (key == NULL) continue;
    if (value == NULL) {
      if (PyObject_DelItem(f->f_locals, key) != 0) PyErr_Clear();
    } else if (PyObject_SetItem(f->f_locals, key, value) != 0)
      PyErr_Clear();
  }
  PyErr_Restore(error_type, error_value, error_traceback);
}

void PyFrame_LocalsToFast(PyFrameObject *f, int clear) {
  PyObject *error_type, *error_value, *error_traceback;

  if (f == NULL || f->f_locals == NULL) return;
  PyErr_Fetch(&error_type, &error_value, &error_traceback);
  Py_ssize_t n = named_slots(f->f_code);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *key = slot_name(f->f_code, i);
    if (key == NULL) continue;
    PyObject *value = PyObject_GetItem(f->f_locals, key);
    if (value == NULL) {
      PyErr_Clear();
      if (!clear) continue;
    }
    PyObject *old = f->f_localsplus[i];
    f->f_localsplus[i] = value;
    Py_XDECREF(old);
  }
  PyErr_Restore(error_type, error_value, error_traceback);
}

static void frame_dealloc(PyFrameObject *f) {
  PyObject **p;
  PyObject **valuestack = f->f_valuestack;

  for (p = f->f_localsplus; p < valuestack; p++) Py_CLEAR(*p);
  if (f->f_stacktop != NULL) {
    for (p = valuestack; p < f->f_stacktop; p++) Py_XDECREF(*p);
  }
  Py_XDECREF(f->f_back);
  Py_DECREF(f->f_builtins);
  Py_DECREF(f->f_globals);
  Py_CLEAR(f->f_locals);
  Py_CLEAR(f->f_trace);
  Py_CLEAR(f->f_exc_type);
  Py_CLEAR(f->f_exc_value);
  Py_CLEAR(f->f_exc_traceback);

  // Parked before the code goes: a dying code object frees its own.
  PyCodeObject *co = f->f_code;
  if (co->co_zombieframe == NULL)
    co->co_zombieframe = f;
  else if (free_frame_count < max_free_frames) {
    ++free_frame_count;
    f->f_back = free_frames;
    free_frames = f;
  } else
    PyObject_Free(f);
  Py_DECREF(co);
}

static PyObject *frame_getlocals(PyFrameObject *f, void *) {
  PyFrame_FastToLocals(f);
  if (f->f_locals == NULL) return PyErr_NoMemory();
  Py_INCREF(f->f_locals);
  return f->f_locals;
}

static PyObject *frame_getlineno(PyFrameObject *f, void *) { return PyInt_FromLong(PyFrame_GetLineNumber(f)); }

static PyGetSetDef frame_getsetlist[] = {
    {(char *)"f_locals", (getter)frame_getlocals, NULL, NULL, NULL},
    {(char *)"f_lineno", (getter)frame_getlineno, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

#define OFF(x) offsetof(PyFrameObject, x)

static PyMemberDef frame_memberlist[] = {
    {(char *)"f_back", T_OBJECT, OFF(f_back), READONLY, NULL},
    {(char *)"f_code", T_OBJECT, OFF(f_code), READONLY, NULL},
    {(char *)"f_builtins", T_OBJECT, OFF(f_builtins), READONLY, NULL},
    {(char *)"f_globals", T_OBJECT, OFF(f_globals), READONLY, NULL},
    {(char *)"f_lasti", T_INT, OFF(f_lasti), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

PyTypeObject PyFrame_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "frame",
    /* tp_basicsize */ sizeof(PyFrameObject),
    /* tp_itemsize */ sizeof(PyObject *),
    /* tp_dealloc */ (destructor)frame_dealloc,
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
    /* tp_members */ frame_memberlist,
    /* tp_getset */ frame_getsetlist,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ 0,
};
