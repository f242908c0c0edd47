// Traceback objects: one entry per frame that an exception passed through,
// the newest at the head; printing them with their source lines.
#include "Python.h"
#include "frameobject.h"
#include "structmember.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#define TRACEBACK_LIMIT 1000

static PyTracebackObject *newtracebackobject(PyTracebackObject *next, PyFrameObject *frame) {
  if ((next != NULL && !PyTraceBack_Check(next)) || frame == NULL || !PyFrame_Check(frame)) {
    PyErr_BadInternalCall();
    return NULL;
  }
  PyTracebackObject *tb = PyObject_New(PyTracebackObject, &PyTraceBack_Type);
  if (tb == NULL) return NULL;
  Py_XINCREF(next);
  tb->tb_next = next;
  Py_INCREF(frame);
  tb->tb_frame = frame;
  tb->tb_lasti = frame->f_lasti;
  tb->tb_lineno = PyFrame_GetLineNumber(frame);
  return tb;
}

int PyTraceBack_Here(PyFrameObject *frame) {
  PyThreadState *tstate = PyThreadState_GET();
  PyTracebackObject *oldtb = (PyTracebackObject *)tstate->curexc_traceback;
  PyTracebackObject *tb = newtracebackobject(oldtb, frame);
  if (tb == NULL) return -1;
  tstate->curexc_traceback = (PyObject *)tb;
  Py_XDECREF(oldtb);
  return 0;
}

// One line of a text file, with "\r\n" and "\r" read as "\n" (universal
// newlines). False at the end of the file with nothing read.
static bool read_line(FILE *fp, std::string &line) {
  line.clear();
  int c;
  while ((c = getc(fp)) != EOF) {
    if (c == '\r') {
      int next = getc(fp);
      if (next != '\n' && next != EOF) ungetc(next, fp);
      c = '\n';
    }
    line.push_back((char)c);
    if (c == '\n') break;
  }
  return !line.empty();
}

// A regular file for reading; directories open too, but read nothing.
static FILE *open_regular(const char *path) {
  FILE *xfp = fopen(path, "r");
  struct stat st;
  if (xfp != NULL && fstat(fileno(xfp), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(xfp);
    return NULL;
  }
  return xfp;
}

// The file by its name, else its base name along sys.path.
static FILE *open_source(const char *filename) {
  FILE *xfp = open_regular(filename);
  if (xfp != NULL) return xfp;
  const char *tail = strrchr(filename, '/');
  tail = tail == NULL ? filename : tail + 1;
  PyObject *path = PySys_GetObject((char *)"path");
  if (path == NULL || !PyList_Check(path)) return NULL;
  Py_ssize_t npath = PyList_Size(path);
  for (Py_ssize_t i = 0; i < npath; i++) {
    PyObject *v = PyList_GetItem(path, i);
    if (v == NULL) {
      PyErr_Clear();
      break;
    }
    if (!PyString_Check(v)) continue;
    std::string dir(PyString_AS_STRING(v), PyString_GET_SIZE(v));
    if (dir.find('\0') != std::string::npos || dir.size() + 1 + strlen(tail) >= PATH_MAX) continue;
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    dir += tail;
    xfp = open_regular(dir.c_str());
    if (xfp != NULL) return xfp;
  }
  return NULL;
}

int _Py_DisplaySourceLine(PyObject *f, const char *filename, int lineno, int indent) {
  int err = 0;

  if (filename == NULL) return -1;
  FILE *xfp = open_source(filename);
  if (xfp == NULL) return err;
  // A line past the end shows as an empty one, as the interpreter's reader
  // leaves its buffer empty at the end of the file.
  std::string line;
  for (int i = 0; i < lineno; i++) {
    if (!read_line(xfp, line)) break;
  }
  fclose(xfp);
  if (lineno <= 0) return err;
  size_t start = line.find_first_not_of(" \t\014");
  const char *p = start == std::string::npos ? "" : line.c_str() + start;
  std::string spaces(indent > 0 ? (size_t)indent : 0, ' ');
  err = PyFile_WriteString(spaces.c_str(), f);
  if (err == 0) err = PyFile_WriteString(p, f);
  if (err == 0 && strchr(p, '\n') == NULL) err = PyFile_WriteString("\n", f);
  return err;
}

static int tb_displayline(PyObject *f, const char *filename, int lineno, const char *name) {
  char linebuf[2000];

  if (filename == NULL || name == NULL) return -1;
  PyOS_snprintf(linebuf, sizeof(linebuf), "  File \"%.500s\", line %d, in %.500s\n", filename, lineno, name);
  int err = PyFile_WriteString(linebuf, f);
  if (err != 0) return err;
  return _Py_DisplaySourceLine(f, filename, lineno, 4);
}

static int tb_printinternal(PyTracebackObject *tb, PyObject *f, long limit) {
  int err = 0;
  long depth = 0;

  for (PyTracebackObject *tb1 = tb; tb1 != NULL; tb1 = tb1->tb_next) depth++;
  // Only the innermost `limit` entries are shown.
  while (tb != NULL && err == 0) {
    if (depth <= limit) {
      PyCodeObject *code = tb->tb_frame->f_code;
      err = tb_displayline(f, PyString_AsString(code->co_filename), tb->tb_lineno, PyString_AsString(code->co_name));
    }
    depth--;
    tb = tb->tb_next;
    if (err == 0) err = PyErr_CheckSignals();
  }
  return err;
}

int PyTraceBack_Print(PyObject *v, PyObject *f) {
  long limit = TRACEBACK_LIMIT;

  if (v == NULL) return 0;
  if (!PyTraceBack_Check(v)) {
    PyErr_BadInternalCall();
    return -1;
  }
  PyObject *limitv = PySys_GetObject((char *)"tracebacklimit");
  if (limitv != NULL && PyInt_Check(limitv)) {
    limit = PyInt_AsLong(limitv);
    if (limit <= 0) return 0;
  }
  int err = PyFile_WriteString("Traceback (most recent call last):\n", f);
  if (err == 0) err = tb_printinternal((PyTracebackObject *)v, f, limit);
  return err;
}

static void tb_dealloc(PyTracebackObject *tb) {
  Py_XDECREF(tb->tb_next);
  Py_XDECREF(tb->tb_frame);
  PyObject_Free(tb);
}

#define OFF(x) offsetof(PyTracebackObject, x)

static PyMemberDef tb_memberlist[] = {
    {(char *)"tb_next", T_OBJECT, OFF(tb_next), READONLY, NULL},
    {(char *)"tb_frame", T_OBJECT, OFF(tb_frame), READONLY, NULL},
    {(char *)"tb_lasti", T_INT, OFF(tb_lasti), READONLY, NULL},
    {(char *)"tb_lineno", T_INT, OFF(tb_lineno), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

PyTypeObject PyTraceBack_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "traceback",
    /* tp_basicsize */ sizeof(PyTracebackObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ (destructor)tb_dealloc,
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
    /* tp_flags */ Py_TPFLAGS_DEFAULT,
    /* tp_doc */ 0,
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ tb_memberlist,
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
