/* Code objects: what a frame runs, and where it came from. */
#ifndef Py_CODE_H
#define Py_CODE_H

typedef struct {
  PyObject_HEAD
  int co_argcount;
  int co_nlocals;
  int co_stacksize;
  int co_flags;
  PyObject *co_code; /* the instructions (a string) */
  PyObject *co_consts;
  PyObject *co_names;
  PyObject *co_varnames;
  PyObject *co_freevars;
  PyObject *co_cellvars;
  PyObject *co_filename;
  PyObject *co_name;
  int co_firstlineno;
  PyObject *co_lnotab; /* maps instruction offsets to line numbers */
  void *co_zombieframe;
  PyObject *co_weakreflist;
} PyCodeObject;

#define CO_OPTIMIZED 0x0001
#define CO_NEWLOCALS 0x0002
#define CO_VARARGS 0x0004
#define CO_VARKEYWORDS 0x0008
#define CO_NESTED 0x0010
#define CO_GENERATOR 0x0020
#define CO_NOFREE 0x0040
/* Not a bit for co_flags: it sizes the f_blockstack array inside each frame, so changing it moves
   f_localsplus. */
#define CO_MAXBLOCKS 20

PyAPI_DATA(PyTypeObject) PyCode_Type;

#define PyCode_Check(op) (Py_TYPE(op) == &PyCode_Type)
/* Reads the tuple size without a check, so co_freevars must already be a real tuple. */
#define PyCode_GetNumFree(op) (PyTuple_GET_SIZE((op)->co_freevars))

PyAPI_FUNC(PyCodeObject *) PyCode_New(int, int, int, int, PyObject *, PyObject *, PyObject *, PyObject *, PyObject *,
                                      PyObject *, PyObject *, PyObject *, int, PyObject *);
PyAPI_FUNC(PyCodeObject *) PyCode_NewEmpty(const char *filename, const char *funcname, int firstlineno);
PyAPI_FUNC(int) PyCode_Addr2Line(PyCodeObject *, int);

#endif /* !Py_CODE_H */
