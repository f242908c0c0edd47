/* The interpreter and thread states. The host runs one thread. */
#ifndef Py_PYSTATE_H
#define Py_PYSTATE_H

/* Describes the interpreter state and the thread state, which refer to each other through
   tstate_head and interp. The current thread state is held in one global, and from it code reaches
   the running frame and the exception fields. */
struct _ts;
struct _is;
struct _frame;

typedef struct _is {
  struct _is *next;
  struct _ts *tstate_head;
  PyObject *modules;
  PyObject *sysdict;
  PyObject *builtins;
  PyObject *modules_reloading;
  PyObject *codec_search_path;
  PyObject *codec_search_cache;
  PyObject *codec_error_registry;
  int dlopenflags;
} PyInterpreterState;

typedef int (*Py_tracefunc)(PyObject *, struct _frame *, int, PyObject *);

/* Compiled modules reach these fields by offset, so reordering or resizing them breaks modules
   that are not rebuilt. */
typedef struct _ts {
  struct _ts *next;
  PyInterpreterState *interp;

  struct _frame *frame;
  int recursion_depth;
  char overflowed;
  char recursion_critical;
  int tracing;
  int use_tracing;

  Py_tracefunc c_profilefunc;
  Py_tracefunc c_tracefunc;
  PyObject *c_profileobj;
  PyObject *c_traceobj;

  /* The pending exception, which the PyErr calls set and clear. */
  PyObject *curexc_type;
  PyObject *curexc_value;
  PyObject *curexc_traceback;

  /* The exception being handled by an except clause, as sys.exc_info reports it; separate from the
     pending one. */
  PyObject *exc_type;
  PyObject *exc_value;
  PyObject *exc_traceback;

  PyObject *dict;
  int tick_counter;
  int gilstate_counter;
  PyObject *async_exc;
  long thread_id;
  int trash_delete_nesting;
  PyObject *trash_delete_later;
} PyThreadState;

PyAPI_DATA(PyThreadState *) _PyThreadState_Current;
PyAPI_FUNC(PyThreadState *) PyThreadState_Get(void);
PyAPI_FUNC(PyThreadState *) PyThreadState_Swap(PyThreadState *);
PyAPI_FUNC(PyObject *) PyThreadState_GetDict(void);
/* Reads the global directly, without a call or a NULL check. */
#define PyThreadState_GET() (_PyThreadState_Current)

/* Keep the value that PyGILState_Ensure returns and give it to the matching PyGILState_Release. */
typedef enum { PyGILState_LOCKED, PyGILState_UNLOCKED } PyGILState_STATE;
PyAPI_FUNC(PyGILState_STATE) PyGILState_Ensure(void);
PyAPI_FUNC(void) PyGILState_Release(PyGILState_STATE);

#endif /* !Py_PYSTATE_H */
