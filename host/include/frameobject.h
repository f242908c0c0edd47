/* Frames: one activation of a code object. The local-variable slots follow
 * the fixed part, starting at f_localsplus. */
#ifndef Py_FRAMEOBJECT_H
#define Py_FRAMEOBJECT_H

typedef struct {
  int b_type;    /* what kind of block this is */
  int b_handler; /* where to jump to find handler */
  int b_level;   /* value stack level to pop to */
} PyTryBlock;

typedef struct _frame {
  PyObject_VAR_HEAD
  struct _frame *f_back; /* previous frame, or NULL */
  PyCodeObject *f_code;  /* code segment */
  PyObject *f_builtins;  /* builtin symbol table (PyDictObject) */
  PyObject *f_globals;   /* global symbol table (PyDictObject) */
  PyObject *f_locals;    /* local symbol table (any mapping) */
  PyObject **f_valuestack;
  PyObject **f_stacktop;
  PyObject *f_trace;
  PyObject *f_exc_type, *f_exc_value, *f_exc_traceback;
  PyThreadState *f_tstate;
  int f_lasti;  /* last instruction if called */
  int f_lineno; /* current line number */
  int f_iblock; /* index in f_blockstack */
  PyTryBlock f_blockstack[CO_MAXBLOCKS];
  PyObject *f_localsplus[1]; /* locals+stack, dynamically sized */
} PyFrameObject;

PyAPI_DATA(PyTypeObject) PyFrame_Type;

#define PyFrame_Check(op) (Py_TYPE(op) == &PyFrame_Type)

PyAPI_FUNC(PyFrameObject *) PyFrame_New(PyThreadState *, PyCodeObject *, PyObject *, PyObject *);
PyAPI_FUNC(int) PyFrame_GetLineNumber(PyFrameObject *);
PyAPI_FUNC(void) PyFrame_FastToLocals(PyFrameObject *);
PyAPI_FUNC(void) PyFrame_LocalsToFast(PyFrameObject *, int);
PyAPI_FUNC(int) _PyFrame_Init(void);

#endif /* !Py_FRAMEOBJECT_H */
