/* Evaluation: calls into frames, the recursion guard and the thread lock. */
#ifndef Py_CEVAL_H
#define Py_CEVAL_H

struct _frame;

PyAPI_FUNC(PyObject *) PyEval_CallObjectWithKeywords(PyObject *, PyObject *, PyObject *);
#define PyEval_CallObject(func, arg) PyEval_CallObjectWithKeywords(func, arg, (PyObject *)NULL)
PyAPI_FUNC(PyObject *) PyEval_CallFunction(PyObject *obj, const char *format, ...);
PyAPI_FUNC(PyObject *) PyEval_CallMethod(PyObject *obj, const char *methodname, const char *format, ...);

PyAPI_FUNC(PyObject *) PyEval_GetBuiltins(void);
/* Borrowed, and NULL when no frame is running, the case in which PyImport_Import falls back to
   __builtin__. */
PyAPI_FUNC(PyObject *) PyEval_GetGlobals(void);
PyAPI_FUNC(PyObject *) PyEval_GetLocals(void);
PyAPI_FUNC(struct _frame *) PyEval_GetFrame(void);

PyAPI_FUNC(PyObject *) PyEval_EvalCode(PyCodeObject *, PyObject *, PyObject *);
PyAPI_FUNC(PyObject *)
    PyEval_EvalCodeEx(PyCodeObject *co, PyObject *globals, PyObject *locals, PyObject **args, int argc, PyObject **kwds,
                      int kwdc, PyObject **defs, int defc, PyObject *closure);
PyAPI_FUNC(PyObject *) PyEval_EvalFrameEx(struct _frame *f, int exc);
PyAPI_FUNC(PyObject *) PyEval_EvalFrame(struct _frame *);

PyAPI_FUNC(int) Py_AddPendingCall(int (*func)(void *), void *arg);
PyAPI_FUNC(int) Py_MakePendingCalls(void);

PyAPI_FUNC(int) Py_GetRecursionLimit(void);
PyAPI_FUNC(void) Py_SetRecursionLimit(int);

/* Nonzero means failure with an exception set. The depth is raised first, and the function is
   called only above the limit: at a limit of 1000, entry 1001 is the first to reach it. Pair each
   success, and no failure, with one Py_LeaveRecursiveCall. */
#define Py_EnterRecursiveCall(where) \
  (_Py_MakeRecCheck(PyThreadState_GET()->recursion_depth) && _Py_CheckRecursiveCall(where))
#define Py_LeaveRecursiveCall() (--PyThreadState_GET()->recursion_depth)
PyAPI_FUNC(int) _Py_CheckRecursiveCall(const char *where);
PyAPI_DATA(int) _Py_CheckRecursionLimit;
#define _Py_MakeRecCheck(x) (++(x) > _Py_CheckRecursionLimit)

PyAPI_FUNC(const char *) PyEval_GetFuncName(PyObject *);
PyAPI_FUNC(const char *) PyEval_GetFuncDesc(PyObject *);

PyAPI_FUNC(PyThreadState *) PyEval_SaveThread(void);
PyAPI_FUNC(void) PyEval_RestoreThread(PyThreadState *);
PyAPI_FUNC(void) PyEval_InitThreads(void);
/* Opens a block that Py_END_ALLOW_THREADS closes, so both must stand in the same scope. Between
   them the thread lock is released: touch no Python objects, and do not return or jump out, or the
   lock stays released. */
#define Py_BEGIN_ALLOW_THREADS \
  {                            \
    PyThreadState *_save;      \
    _save = PyEval_SaveThread();
/* Takes the lock back inside the block, for a brief use of the API or before an early return;
   Py_UNBLOCK_THREADS releases it again. */
#define Py_BLOCK_THREADS PyEval_RestoreThread(_save);
#define Py_UNBLOCK_THREADS _save = PyEval_SaveThread();
#define Py_END_ALLOW_THREADS   \
  PyEval_RestoreThread(_save); \
  }

#endif /* !Py_CEVAL_H */
