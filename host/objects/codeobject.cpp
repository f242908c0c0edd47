// Code objects: what a frame runs and where it came from. The host never
// executes co_code; tracebacks read the name, file and line table.
#include "Python.h"
#include "structmember.h"

// ceval.cpp keeps the table of native bodies keyed by code object.
void pyhost_forget_native_body(PyCodeObject *code);
// frameobject.cpp parks a released frame in co_zombieframe for reuse.
void pyhost_free_zombie_frame(PyCodeObject *code);

// Needs a real tuple, since the GET macros check nothing; PyCode_New tests that first. One NULL
// slot or one str subclass fails the whole tuple, because interning works on exact str objects
// only. An empty tuple passes.
static int all_strings(PyObject *tuple) {
  for (Py_ssize_t i = PyTuple_GET_SIZE(tuple); --i >= 0;) {
    PyObject *v = PyTuple_GET_ITEM(tuple, i);
    if (v == NULL || !PyString_CheckExact(v)) return 0;
  }
  return 1;
}

// Interning may swap a slot's string for an equal one already in the intern table, so the caller's
// own tuple is changed in place. Equal names then share one object and can be matched by pointer.
static void intern_strings(PyObject *tuple) {
  for (Py_ssize_t i = PyTuple_GET_SIZE(tuple); --i >= 0;) PyString_InternInPlace(&PyTuple_GET_ITEM(tuple, i));
}

// String constants that look like identifiers are interned too.
static int all_name_chars(const unsigned char *s) {
  // "co_name" passes, "a b" fails at the space and "a.b" at the dot. A leading digit is not ruled
  // out, so "1st" passes too.
  static const char ok_name_char[] = "0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (; *s; s++) {
    if (strchr(ok_name_char, *s) == NULL) return 0;
  }
  return 1;
}

// Any str is accepted at once. Another type must offer a read buffer that reports exactly one
// segment, so that its bytes lie in one block. The argument must not be NULL.
static int is_read_buffer(PyObject *code) {
  if (PyString_Check(code)) return 1;
  PyBufferProcs *pb = Py_TYPE(code)->tp_as_buffer;
  return pb != NULL && pb->bf_getreadbuffer != NULL && pb->bf_getsegcount != NULL &&
         pb->bf_getsegcount(code, NULL) == 1;
}

PyCodeObject *PyCode_New(int argcount, int nlocals, int stacksize, int flags, PyObject *code, PyObject *consts,
                         PyObject *names, PyObject *varnames, PyObject *freevars, PyObject *cellvars,
                         PyObject *filename, PyObject *name, int firstlineno, PyObject *lnotab) {
  // The order of these tests matters. Each NULL test guards the type check after it, and the tuple
  // checks guard all_strings, which reads its argument unchecked. consts may hold objects of any
  // type, so its items are not tested. A failure raises SystemError before any tuple has been
  // touched.
  if (argcount < 0 || nlocals < 0 || stacksize < 0 || code == NULL || consts == NULL || !PyTuple_Check(consts) ||
      names == NULL || !PyTuple_Check(names) || varnames == NULL || !PyTuple_Check(varnames) || freevars == NULL ||
      !PyTuple_Check(freevars) || cellvars == NULL || !PyTuple_Check(cellvars) || name == NULL ||
      !PyString_Check(name) || filename == NULL || !PyString_Check(filename) || lnotab == NULL ||
      !PyString_Check(lnotab) || !is_read_buffer(code) || !all_strings(names) || !all_strings(varnames) ||
      !all_strings(freevars) || !all_strings(cellvars)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  intern_strings(names);
  intern_strings(varnames);
  intern_strings(freevars);
  intern_strings(cellvars);
  // Of the constants ("size", "two words", 3) only "size" is interned; the others keep their
  // objects.
  for (Py_ssize_t i = PyTuple_GET_SIZE(consts); --i >= 0;) {
    PyObject *v = PyTuple_GET_ITEM(consts, i);
    if (!PyString_CheckExact(v) || !all_name_chars((const unsigned char *)PyString_AS_STRING(v))) continue;
    PyString_InternInPlace(&PyTuple_GET_ITEM(consts, i));
  }

  // PyObject_NEW sets up only the object header, so every field has to be assigned below. Nothing
  // after the NULL test can fail, so no half-filled object ever reaches code_dealloc.
  PyCodeObject *co = PyObject_NEW(PyCodeObject, &PyCode_Type);
  if (co == NULL) return NULL;
  co->co_argcount = argcount;
  co->co_nlocals = nlocals;
  co->co_stacksize = stacksize;
  co->co_flags = flags;
  // The code object takes its own reference to each argument and the caller keeps its own.
  // PyCode_NewEmpty relies on this when it drops its strings.
  Py_INCREF(code);
  co->co_code = code;
  Py_INCREF(consts);
  co->co_consts = consts;
  Py_INCREF(names);
  co->co_names = names;
  Py_INCREF(varnames);
  co->co_varnames = varnames;
  Py_INCREF(freevars);
  co->co_freevars = freevars;
  Py_INCREF(cellvars);
  co->co_cellvars = cellvars;
  Py_INCREF(filename);
  co->co_filename = filename;
  Py_INCREF(name);
  co->co_name = name;
  co->co_firstlineno = firstlineno;
  Py_INCREF(lnotab);
  co->co_lnotab = lnotab;
  // Must start as NULL: code_dealloc frees a parked frame whenever this is set.
  co->co_zombieframe = NULL;
  co->co_weakreflist = NULL;
  return co;
}

PyCodeObject *PyCode_NewEmpty(const char *filename, const char *funcname, int firstlineno) {
  // Shared by every empty code object, for the life of the process.
  static PyObject *emptystring = NULL;
  static PyObject *nulltuple = NULL;
  PyObject *filename_ob = NULL;
  PyObject *funcname_ob = NULL;
  PyCodeObject *result = NULL;

  // Made on first use. A failed creation leaves the pointer NULL, so the next call tries again.
  if (emptystring == NULL) {
    emptystring = PyString_FromString("");
    if (emptystring == NULL) goto done;
  }
  if (nulltuple == NULL) {
    nulltuple = PyTuple_New(0);
    if (nulltuple == NULL) goto done;
  }
  funcname_ob = PyString_FromString(funcname);
  if (funcname_ob == NULL) goto done;
  filename_ob = PyString_FromString(filename);
  if (filename_ob == NULL) goto done;
  // One zero-length tuple can stand for all five tuple arguments: it passes each check and has no
  // slot to intern.
  result = PyCode_New(0, 0, 0, 0, emptystring, nulltuple, nulltuple, nulltuple, nulltuple, nulltuple, filename_ob,
                      funcname_ob, firstlineno, emptystring);

// Success and failure both end here. On success the new object holds its own references; on an
// early failure one or both names are still NULL, hence XDECREF.
done:
  Py_XDECREF(funcname_ob);
  Py_XDECREF(filename_ob);
  return result;
}

// co_lnotab holds (address increment, line increment) byte pairs.
int PyCode_Addr2Line(PyCodeObject *co, int addrq) {
  // Counts pairs, not bytes; an odd byte at the end is ignored.
  int size = (int)(PyString_Size(co->co_lnotab) / 2);
  const unsigned char *p = (const unsigned char *)PyString_AsString(co->co_lnotab);
  int line = co->co_firstlineno;
  int addr = 0;
  while (--size >= 0) {
    addr += *p++;
    if (addr > addrq) break;
    line += *p++;
  }
  return line;
}

static void code_dealloc(PyCodeObject *co) {
  // Done while the object still exists: the table is keyed by code object, and a stale entry could
  // match a later one allocated at the same address.
  pyhost_forget_native_body(co);
  if (co->co_zombieframe != NULL) pyhost_free_zombie_frame(co);
  Py_XDECREF(co->co_code);
  Py_XDECREF(co->co_consts);
  Py_XDECREF(co->co_names);
  Py_XDECREF(co->co_varnames);
  Py_XDECREF(co->co_freevars);
  Py_XDECREF(co->co_cellvars);
  Py_XDECREF(co->co_filename);
  Py_XDECREF(co->co_name);
  Py_XDECREF(co->co_lnotab);
  PyObject_DEL(co);
}

static PyObject *code_repr(PyCodeObject *co) {
  char buf[500];
  // A first line of 0 counts as unknown and is printed as -1.
  int lineno = co->co_firstlineno != 0 ? co->co_firstlineno : -1;
  const char *filename = "???";
  const char *name = "???";

  if (co->co_filename != NULL && PyString_Check(co->co_filename)) filename = PyString_AS_STRING(co->co_filename);
  if (co->co_name != NULL && PyString_Check(co->co_name)) name = PyString_AS_STRING(co->co_name);
  // The precision limits keep the text inside buf: 100 for the name, 300 for the file, and under
  // 100 for the fixed words, pointer and line number.
  PyOS_snprintf(buf, sizeof(buf), "<code object %.100s at %p, file \"%.300s\", line %d>", name, (void *)co, filename,
                lineno);
  return PyString_FromString(buf);
}

#define OFF(x) offsetof(PyCodeObject, x)

// All entries are READONLY, so Python code can inspect a code object but not rebind its fields.
static PyMemberDef code_memberlist[] = {
    {(char *)"co_argcount", T_INT, OFF(co_argcount), READONLY, NULL},
    {(char *)"co_nlocals", T_INT, OFF(co_nlocals), READONLY, NULL},
    {(char *)"co_stacksize", T_INT, OFF(co_stacksize), READONLY, NULL},
    {(char *)"co_flags", T_INT, OFF(co_flags), READONLY, NULL},
    {(char *)"co_code", T_OBJECT, OFF(co_code), READONLY, NULL},
    {(char *)"co_consts", T_OBJECT, OFF(co_consts), READONLY, NULL},
    {(char *)"co_names", T_OBJECT, OFF(co_names), READONLY, NULL},
    {(char *)"co_varnames", T_OBJECT, OFF(co_varnames), READONLY, NULL},
    {(char *)"co_freevars", T_OBJECT, OFF(co_freevars), READONLY, NULL},
    {(char *)"co_cellvars", T_OBJECT, OFF(co_cellvars), READONLY, NULL},
    {(char *)"co_filename", T_OBJECT, OFF(co_filename), READONLY, NULL},
    {(char *)"co_name", T_OBJECT, OFF(co_name), READONLY, NULL},
    {(char *)"co_firstlineno", T_INT, OFF(co_firstlineno), READONLY, NULL},
    {(char *)"co_lnotab", T_OBJECT, OFF(co_lnotab), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

// tp_flags has no Py_TPFLAGS_HAVE_GC, which fits the plain PyObject_NEW and PyObject_DEL pair used
// above. Change the allocation and the flag together.
PyTypeObject PyCode_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "code",
    /* tp_basicsize */ sizeof(PyCodeObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ (destructor)code_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ (reprfunc)code_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */
    "code(argcount, nlocals, stacksize, flags, codestring, constants, names,\n"
    "      varnames, filename, name, firstlineno, lnotab[, freevars[, cellvars]])\n\n"
    "Create a code object.  Not for the faint of heart.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ offsetof(PyCodeObject, co_weakreflist),
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ code_memberlist,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ 0,
};
