// Evaluation: the thread state, the recursion guard, argument binding into
// frames, and frames run by native bodies (the host has no bytecode loop).
#include "Python.h"
#include "frameobject.h"
#include "pyhost_testing.h"
#include "internal/runtime.h"

#include <pthread.h>
#include <stdint.h>

#include <string>
#include <unordered_map>

/* ---- thread state ----------------------------------------------------- */

static PyInterpreterState the_interpreter;
// The one thread state of the host. PyGILState_Ensure and PyGILState_Release compare the current
// pointer with its address to learn whether the lock counts as held.
static PyThreadState the_thread;

// NULL means that no thread state is attached, as between PyEval_SaveThread and
// PyEval_RestoreThread.
PyThreadState *_PyThreadState_Current = NULL;

// Both structures are reset before they are linked to each other; the other order would wipe the
// links. The reset also leaves the current frame, the recursion depth and the pending exception at
// NULL or zero.
int pyhost_init_threadstate(void) {
  the_interpreter = PyInterpreterState();
  the_thread = PyThreadState();
  the_interpreter.tstate_head = &the_thread;
  the_thread.interp = &the_interpreter;
  // Counts the host's own hold, so a balanced PyGILState_Ensure and PyGILState_Release pair goes
  // 1, 2, 1 and does not reach zero.
  the_thread.gilstate_counter = 1;
  the_thread.thread_id = (long)pthread_self();
  _PyThreadState_Current = &the_thread;
  return 0;
}

// A detached state is fatal here, so callers need not test the result. PyThreadState_GetDict
// instead answers NULL in that case.
PyThreadState *PyThreadState_Get(void) {
  if (_PyThreadState_Current == NULL) Py_FatalError("PyThreadState_Get: no current thread");
  return _PyThreadState_Current;
}

// A plain exchange that accepts NULL, which detaches. The checks for NULL belong to
// PyEval_SaveThread and PyEval_RestoreThread.
PyThreadState *PyThreadState_Swap(PyThreadState *newts) {
  PyThreadState *oldts = _PyThreadState_Current;
  _PyThreadState_Current = newts;
  return oldts;
}

// Returns a borrowed reference; the dictionary is made on the first call and then belongs to the
// thread state. NULL comes back without an exception set, both when detached and when the
// dictionary cannot be made.
PyObject *PyThreadState_GetDict(void) {
  PyThreadState *tstate = _PyThreadState_Current;
  if (tstate == NULL) return NULL;
  if (tstate->dict == NULL) {
    tstate->dict = PyDict_New();
    if (tstate->dict == NULL) PyErr_Clear();
  }
  return tstate->dict;
}

// One thread: releasing the lock only detaches the thread state, as the
// interpreter does, so that code run without the lock cannot touch objects
// unnoticed.
PyThreadState *PyEval_SaveThread(void) {
  // The swap comes before the check, so a second save with no restore in between finds NULL and
  // ends the process.
  PyThreadState *tstate = PyThreadState_Swap(NULL);
  if (tstate == NULL) Py_FatalError("PyEval_SaveThread: NULL tstate");
  return tstate;
}

void PyEval_RestoreThread(PyThreadState *tstate) {
  if (tstate == NULL) Py_FatalError("PyEval_RestoreThread: NULL tstate");
  PyThreadState_Swap(tstate);
}

// There is no lock object to create: the current pointer alone says whether the lock is held.
void PyEval_InitThreads(void) {}

// The result records what was found on entry and must go to the matching PyGILState_Release.
// Starting detached, an outer call returns PyGILState_UNLOCKED and a nested one PyGILState_LOCKED,
// so the inner release leaves the state attached and the outer one detaches it.
PyGILState_STATE PyGILState_Ensure(void) {
  int current = &the_thread == _PyThreadState_Current;
  if (!current) PyEval_RestoreThread(&the_thread);
  ++the_thread.gilstate_counter;
  return current ? PyGILState_LOCKED : PyGILState_UNLOCKED;
}

void PyGILState_Release(PyGILState_STATE oldstate) {
  if (&the_thread != _PyThreadState_Current) Py_FatalError("This thread state must be current when releasing");
  --the_thread.gilstate_counter;
  if (oldstate == PyGILState_UNLOCKED) PyEval_SaveThread();
}

/* ---- recursion guard -------------------------------------------------- */

static int recursion_limit = 1000;
// Copy of recursion_limit with external linkage; the two must stay equal, so a new limit is set
// through Py_SetRecursionLimit.
int _Py_CheckRecursionLimit = 1000;

int Py_GetRecursionLimit(void) { return recursion_limit; }

void Py_SetRecursionLimit(int new_limit) {
  recursion_limit = new_limit;
  _Py_CheckRecursionLimit = recursion_limit;
}

// The caller has already counted itself in recursion_depth. On failure that count is taken back
// here, so a failed enter must not be followed by a leave. With a limit of 1000, depth 1000
// passes, while 1001 raises and drops back to 1000. The text in where is appended directly, so it
// has to bring its own leading space.
int _Py_CheckRecursiveCall(const char *where) {
  PyThreadState *tstate = PyThreadState_GET();
  if (tstate->recursion_depth > recursion_limit) {
    --tstate->recursion_depth;
    PyErr_Format(PyExc_RuntimeError, "maximum recursion depth exceeded%s", where);
    return -1;
  }
  _Py_CheckRecursionLimit = recursion_limit;
  return 0;
}

/* ---- native bodies ---------------------------------------------------- */

// Code objects whose frames a native body runs; an entry goes when its code
// object dies (pyhost_forget_native_body, called by the code dealloc).
static std::unordered_map<PyCodeObject *, PyHost_NativeBody> &native_bodies() {
  // Built on the first call, so a registration made while other statics are still being
  // constructed finds a usable table.
  static std::unordered_map<PyCodeObject *, PyHost_NativeBody> table;
  return table;
}

// Every evaluation looks its body up: a small direct-mapped cache in front of
// the table makes that one comparison for the functions in use.
enum { body_cache_size = 64 };
// Static storage starts zeroed, so an unused slot has a NULL code and matches no real code object.
// A slot is a copy of a table entry and has to be dropped together with it.
static struct {
  PyCodeObject *code;
  PyHost_NativeBody body;
} body_cache[body_cache_size];

// Drops the four low address bits, which alignment makes nearly useless for spreading, and keeps
// the next six. Address 0x12340 becomes 0x1234, and masking with 63 gives slot 52. Code objects a
// multiple of 1024 bytes apart share a slot and evict each other.
static size_t body_cache_slot(PyCodeObject *code) { return ((uintptr_t)code >> 4) & (body_cache_size - 1); }

// A miss goes to the table and overwrites whatever held the slot. A code object without a body is
// not cached, so its NULL answer costs a table lookup each time.
static PyHost_NativeBody find_native_body(PyCodeObject *code) {
  size_t slot = body_cache_slot(code);
  if (body_cache[slot].code == code) return body_cache[slot].body;
  auto &table = native_bodies();
  auto entry = table.find(code);
  if (entry == table.end()) return NULL;
  body_cache[slot].code = code;
  body_cache[slot].body = entry->second;
  return entry->second;
}

// Both the slot and the table entry must go: a later code object may be allocated at the same
// address and would otherwise run the dead one's body. Code that never had a body is accepted,
// since erasing an absent key does nothing.
void pyhost_forget_native_body(PyCodeObject *code) {
  size_t slot = body_cache_slot(code);
  if (body_cache[slot].code == code) body_cache[slot].code = NULL;
  auto &table = native_bodies();
  if (!table.empty()) table.erase(code);
}

// Generates positional names: a count of 3 gives a0, a1 and a2. PyEval_EvalCodeEx matches keyword
// arguments against these names. Returns a new tuple, or NULL with an exception set.
static PyObject *make_varnames(int count) {
  PyObject *names = PyTuple_New(count);
  if (names == NULL) return NULL;
  for (int i = 0; i < count; i++) {
    std::string name = "a" + std::to_string(i);
    PyObject *item = PyString_FromString(name.c_str());
    if (item == NULL) {
      Py_DECREF(names);
      return NULL;
    }
    // The tuple takes over the reference to the item, which is why releasing the tuple is enough
    // when a later name fails.
    PyTuple_SET_ITEM(names, i, item);
  }
  return names;
}

// Returns a new reference to a code object that takes no arguments. The body is registered after
// creation has succeeded, keyed by the object's address.
PyCodeObject *PyHost_NewNativeCode(const char *filename, const char *name, int firstlineno, PyHost_NativeBody body) {
  if (filename == NULL || name == NULL || body == NULL) {
    PyErr_BadInternalCall();
    return NULL;
  }
  PyCodeObject *code = PyCode_NewEmpty(filename, name, firstlineno);
  if (code != NULL) native_bodies()[code] = body;
  return code;
}

// Builds a code object with empty bytecode, registers the body under it and wraps it in a function
// over the given globals. Returns a new reference, or NULL with an exception set.
PyObject *PyHost_NewNativeFunction(const char *name, int argcount, PyObject *varnames, int co_flags,
                                   PyHost_NativeBody body, PyObject *globals) {
  PyObject *empty_string = NULL, *empty_tuple = NULL, *names = NULL;
  PyObject *filename = NULL, *funcname = NULL;
  PyCodeObject *code = NULL;
  PyObject *function = NULL;

  // The *args and **kwargs slots follow the named parameters.
  int nlocals = argcount + ((co_flags & CO_VARARGS) ? 1 : 0) + ((co_flags & CO_VARKEYWORDS) ? 1 : 0);
  // A supplied tuple must name at least each parameter and star slot. With argcount 2 and
  // CO_VARARGS that is three names.
  if (name == NULL || argcount < 0 || body == NULL || globals == NULL || !PyDict_Check(globals) ||
      (varnames != NULL && (!PyTuple_Check(varnames) || PyTuple_GET_SIZE(varnames) < nlocals))) {
    PyErr_BadInternalCall();
    return NULL;
  }
  // A supplied tuple also sets the number of locals. With argcount 2, CO_VARARGS and five names,
  // slots 0 to 2 are bound from the call, and slots 3 and 4 are further locals for the body to
  // use.
  if (varnames != NULL) {
    names = varnames;
    Py_INCREF(names);
    nlocals = (int)PyTuple_GET_SIZE(varnames);
  } else {
    names = make_varnames(nlocals);
    if (names == NULL) goto done;
  }
  empty_string = PyString_FromString("");
  if (empty_string == NULL) goto done;
  empty_tuple = PyTuple_New(0);
  if (empty_tuple == NULL) goto done;
  filename = PyString_FromString("<native>");
  if (filename == NULL) goto done;
  funcname = PyString_FromString(name);
  if (funcname == NULL) goto done;
  // The one empty string serves as both bytecode and line table. The empty tuples stand for
  // constants, names, free variables and cell variables, so PyEval_EvalCodeEx asks for no closure
  // here.
  code = PyCode_New(argcount, nlocals, 0, co_flags, empty_string, empty_tuple, empty_tuple, names, empty_tuple,
                    empty_tuple, filename, funcname, 1, empty_string);
  if (code == NULL) goto done;
  // Registered before the function exists. If making the function fails, the release of the code
  // below frees it, and its dealloc removes this entry again.
  native_bodies()[code] = body;
  function = PyFunction_New((PyObject *)code, globals);

// Success and failure both come through here. The pointers start as NULL, so a jump from any step
// releases just what was made; after success the function holds its own reference to the code.
done:
  Py_XDECREF(code);
  Py_XDECREF(funcname);
  Py_XDECREF(filename);
  Py_XDECREF(empty_tuple);
  Py_XDECREF(empty_string);
  Py_XDECREF(names);
  return function;
}

/* ---- frames ----------------------------------------------------------- */

PyObject *PyEval_EvalFrameEx(PyFrameObject *f, int throwflag) {
  // Looked up before the recursion guard and the frame switch, so a missing body returns with
  // neither of them to undo.
  PyHost_NativeBody body = find_native_body(f->f_code);
  if (body == NULL) {
    PyErr_Format(PyExc_SystemError, "pyhost runs no bytecode (code object %.200s has no native body)",
                 PyString_Check(f->f_code->co_name) ? PyString_AS_STRING(f->f_code->co_name) : "?");
    return NULL;
  }
  PyThreadState *tstate = PyThreadState_GET();

  // A refused call returns before tstate->frame changes, so the caller's frame stays current.
  if (Py_EnterRecursiveCall("")) return NULL;
  tstate->frame = f;
  PyObject *result = body(f);
  // A NULL result must travel with an exception, so a body that set none is given a SystemError.
  // That has to happen before the traceback entry is added, because the entry is attached to the
  // pending exception.
  if (result == NULL) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    // As the bytecode loop does when an exception leaves a frame.
    PyTraceBack_Here(f);
  }
  Py_LeaveRecursiveCall();
  // Makes the calling frame current again, on success and failure alike.
  tstate->frame = f->f_back;
  return result;
}

PyObject *PyEval_EvalFrame(PyFrameObject *f) { return PyEval_EvalFrameEx(f, 0); }

// Gives the caller a reference to release in both cases. The encoded form of a unicode object is
// borrowed from that object, hence the extra increment. NULL means the encoding failed and its
// exception is pending.
static PyObject *keyword_as_string(PyObject *keyword) {
  if (PyString_Check(keyword)) {
    Py_INCREF(keyword);
    return keyword;
  }
  PyObject *s = _PyUnicode_AsDefaultEncodedString(keyword, "replace");
  Py_XINCREF(s);
  return s;
}

// For messages only: fetched when one is raised, not on every call.
static const char *code_name(PyCodeObject *co) { return PyString_AsString(co->co_name); }

// Both macros work on a local variable called fastlocals, so they fit PyEval_EvalCodeEx alone and
// are undefined after it.
#define GETLOCAL(i) (fastlocals[i])
// Takes over the caller's reference to value. The old item is released after the store, so a
// destructor that inspects the frame does not meet a dead pointer.
#define SETLOCAL(i, value)       \
  do {                           \
    PyObject *tmp = GETLOCAL(i); \
    GETLOCAL(i) = value;         \
    Py_XDECREF(tmp);             \
  } while (0)

// Binds in a fixed order: keyword dictionary, positional arguments, surplus tuple, keywords,
// defaults, closure; then the frame runs. With two named parameters and both star flags, slots 0
// and 1 are the parameters, 2 the surplus tuple and 3 the keyword dictionary. The argument arrays
// are borrowed, and what goes into the frame gets its own reference.
PyObject *PyEval_EvalCodeEx(PyCodeObject *co, PyObject *globals, PyObject *locals, PyObject **args, int argcount,
                            PyObject **kws, int kwcount, PyObject **defs, int defcount, PyObject *closure) {
  PyThreadState *tstate = PyThreadState_GET();
  PyObject *retval = NULL;
  PyObject **fastlocals, **freevars;
  PyFrameObject *f;

  if (globals == NULL) {
    PyErr_SetString(PyExc_SystemError, "PyEval_EvalCodeEx: NULL globals");
    return NULL;
  }
  f = PyFrame_New(tstate, co, globals, locals);
  if (f == NULL) return NULL;
  fastlocals = f->f_localsplus;
  // The slots for cell and free variables lie directly behind the locals.
  freevars = f->f_localsplus + co->co_nlocals;

  if (co->co_argcount > 0 || (co->co_flags & (CO_VARARGS | CO_VARKEYWORDS))) {
    int i;
    int n = argcount;
    PyObject *kwdict = NULL;

    if (co->co_flags & CO_VARKEYWORDS) {
      kwdict = PyDict_New();
      if (kwdict == NULL) goto fail;
      i = co->co_argcount;
      if (co->co_flags & CO_VARARGS) i++;
      // The frame now owns the dictionary. kwdict stays a borrowed pointer to it, and a NULL
      // kwdict later means that unknown keywords are an error.
      SETLOCAL(i, kwdict);
    }
    if (argcount > co->co_argcount) {
      if (!(co->co_flags & CO_VARARGS)) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes %s %d argument%s (%d given)", code_name(co),
                     defcount ? "at most" : "exactly", co->co_argcount, co->co_argcount == 1 ? "" : "s",
                     argcount + kwcount);
        goto fail;
      }
      // n is the number of arguments bound to named parameters. Five arguments for two parameters
      // give n = 2 and leave three for the surplus tuple.
      n = co->co_argcount;
    }
    for (i = 0; i < n; i++) {
      PyObject *x = args[i];
      Py_INCREF(x);
      SETLOCAL(i, x);
    }
    if (co->co_flags & CO_VARARGS) {
      // Made even when nothing is left over, so the body finds an empty tuple in this slot and not
      // NULL.
      PyObject *u = PyTuple_New(argcount - n);
      if (u == NULL) goto fail;
      SETLOCAL(co->co_argcount, u);
      for (i = n; i < argcount; i++) {
        PyObject *x = args[i];
        Py_INCREF(x);
        PyTuple_SET_ITEM(u, i - n, x);
      }
    }
    for (i = 0; i < kwcount; i++) {
      // Keywords arrive as a flat array of pairs: name at 2 * i, its value right after it.
      PyObject *keyword = kws[2 * i];
      PyObject *value = kws[2 * i + 1];
      PyObject **co_varnames;
      int j;

      if (keyword == NULL || !(PyString_Check(keyword) || PyUnicode_Check(keyword))) {
        PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", code_name(co));
        goto fail;
      }
      // Names are interned, so identity almost always finds them.
      co_varnames = ((PyTupleObject *)co->co_varnames)->ob_item;
      for (j = 0; j < co->co_argcount; j++) {
        if (co_varnames[j] == keyword) goto kw_found;
      }
      // Second pass by equality, for names that are equal but not the same object, such as a
      // unicode keyword. The comparison itself can raise, which ends the call.
      for (j = 0; j < co->co_argcount; j++) {
        int cmp = PyObject_RichCompareBool(keyword, co_varnames[j], Py_EQ);
        if (cmp > 0)
          goto kw_found;
        else if (cmp < 0)
          goto fail;
      }
      if (kwdict == NULL) {
        PyObject *kwd_str = keyword_as_string(keyword);
        if (kwd_str != NULL) {
          PyErr_Format(PyExc_TypeError, "%.200s() got an unexpected keyword argument '%.400s'", code_name(co),
                       PyString_AsString(kwd_str));
          Py_DECREF(kwd_str);
        }
        goto fail;
      }
      if (PyDict_SetItem(kwdict, keyword, value) < 0) goto fail;
      continue;
    kw_found:
      // The slot was already filled by position or by an earlier equal keyword, as when a call
      // passes a0 both ways.
      if (GETLOCAL(j) != NULL) {
        PyObject *kwd_str = keyword_as_string(keyword);
        if (kwd_str != NULL) {
          PyErr_Format(PyExc_TypeError, "%.200s() got multiple values for keyword argument '%.400s'", code_name(co),
                       PyString_AsString(kwd_str));
          Py_DECREF(kwd_str);
        }
        goto fail;
      }
      Py_INCREF(value);
      SETLOCAL(j, value);
    }
    if (argcount < co->co_argcount) {
      // Defaults belong to the last parameters, so m is the first parameter that has one. Four
      // parameters with two defaults give m = 2, and parameters 0 and 1 must be supplied.
      int m = co->co_argcount - defcount;
      for (i = argcount; i < m; i++) {
        if (GETLOCAL(i) == NULL) {
          int given = 0;
          // Counts parameters bound either by position or by keyword, for the message.
          for (int j = 0; j < co->co_argcount; j++)
            if (GETLOCAL(j) != NULL) given++;
          PyErr_Format(PyExc_TypeError, "%.200s() takes %s %d argument%s (%d given)", code_name(co),
                       ((co->co_flags & CO_VARARGS) || defcount) ? "at least" : "exactly", m, m == 1 ? "" : "s", given);
          goto fail;
        }
      }
      // Skips defaults whose parameters were filled by position. With m = 2 and three positional
      // arguments, i starts at 1, so the second default goes to slot 3 unless a keyword has filled
      // it.
      i = n > m ? n - m : 0;
      for (; i < defcount; i++) {
        if (GETLOCAL(m + i) == NULL) {
          PyObject *def = defs[i];
          Py_INCREF(def);
          SETLOCAL(m + i, def);
        }
      }
    }
  } else if (argcount > 0 || kwcount > 0) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%d given)", code_name(co), argcount + kwcount);
    goto fail;
  }

  // No cell type: the closure's items themselves fill the free-variable
  // slots, and cell-variable slots stay empty.
  if (PyTuple_GET_SIZE(co->co_freevars) > 0) {
    Py_ssize_t ncells = PyTuple_GET_SIZE(co->co_cellvars);
    Py_ssize_t nfrees = PyTuple_GET_SIZE(co->co_freevars);
    // A closure longer than needed is accepted; a shorter one is refused before any item is read.
    if (closure == NULL || !PyTuple_Check(closure) || PyTuple_GET_SIZE(closure) < nfrees) {
      PyErr_BadInternalCall();
      goto fail;
    }
    for (Py_ssize_t i = 0; i < nfrees; ++i) {
      PyObject *o = PyTuple_GET_ITEM(closure, i);
      Py_INCREF(o);
      // A plain store is enough, because these slots of a new frame are still empty.
      freevars[ncells + i] = o;
    }
  }

  retval = PyEval_EvalFrameEx(f, 0);

// Success falls through to here too. Dropping the frame releases whatever was bound so far, so the
// failure paths need no cleanup of their own.
fail:
  // Releasing the frame may run destructors that call back in; they run
  // one level deeper than this call.
  ++tstate->recursion_depth;
  Py_DECREF(f);
  --tstate->recursion_depth;
  return retval;
}

#undef GETLOCAL
#undef SETLOCAL

PyObject *PyEval_EvalCode(PyCodeObject *co, PyObject *globals, PyObject *locals) {
  return PyEval_EvalCodeEx(co, globals, locals, NULL, 0, NULL, 0, NULL, 0, NULL);
}

/* ---- calls ------------------------------------------------------------ */

PyObject *PyEval_CallObjectWithKeywords(PyObject *func, PyObject *arg, PyObject *kw) {
  // Each way past this test holds one reference to arg, whether to a new empty tuple or to the
  // caller's, so a single release fits both.
  if (arg == NULL) {
    arg = PyTuple_New(0);
    if (arg == NULL) return NULL;
  } else if (!PyTuple_Check(arg)) {
    PyErr_SetString(PyExc_TypeError, "argument list must be a tuple");
    return NULL;
  } else
    Py_INCREF(arg);

  if (kw != NULL && !PyDict_Check(kw)) {
    PyErr_SetString(PyExc_TypeError, "keyword list must be a dictionary");
    Py_DECREF(arg);
    return NULL;
  }
  PyObject *result = PyObject_Call(func, arg, kw);
  Py_DECREF(arg);
  return result;
}

// The format has to build a tuple: "(i)" works, while "i" builds a bare integer, which the call
// refuses with a TypeError.
PyObject *PyEval_CallFunction(PyObject *obj, const char *format, ...) {
  va_list vargs;
  va_start(vargs, format);
  PyObject *args = Py_VaBuildValue(format, vargs);
  va_end(vargs);
  if (args == NULL) return NULL;
  PyObject *res = PyEval_CallObject(obj, args);
  Py_DECREF(args);
  return res;
}

// The method is looked up first, so a missing attribute fails before the arguments are built.
PyObject *PyEval_CallMethod(PyObject *obj, const char *methodname, const char *format, ...) {
  PyObject *meth = PyObject_GetAttrString(obj, methodname);
  if (meth == NULL) return NULL;
  va_list vargs;
  va_start(vargs, format);
  PyObject *args = Py_VaBuildValue(format, vargs);
  va_end(vargs);
  if (args == NULL) {
    Py_DECREF(meth);
    return NULL;
  }
  PyObject *res = PyEval_CallObject(meth, args);
  Py_DECREF(meth);
  Py_DECREF(args);
  return res;
}

/* ---- the current frame ------------------------------------------------ */

PyFrameObject *PyEval_GetFrame(void) { return PyThreadState_GET()->frame; }

// Returns a borrowed reference. The running frame's builtins win, then the interpreter's, then the
// dictionary of the builtins module.
PyObject *PyEval_GetBuiltins(void) {
  PyFrameObject *current_frame = PyEval_GetFrame();
  if (current_frame != NULL) return current_frame->f_builtins;
  PyThreadState *tstate = PyThreadState_GET();
  if (tstate->interp->builtins != NULL) return tstate->interp->builtins;
  PyObject *builtins = pyhost_builtins_module();
  return builtins != NULL ? PyModule_GetDict(builtins) : NULL;
}

// Borrowed; NULL without an exception when no frame is running.
PyObject *PyEval_GetGlobals(void) {
  PyFrameObject *current_frame = PyEval_GetFrame();
  return current_frame != NULL ? current_frame->f_globals : NULL;
}

// The fast slots are copied into the dictionary first, as f_locals would otherwise lack recent
// assignments. The result is borrowed.
PyObject *PyEval_GetLocals(void) {
  PyFrameObject *current_frame = PyEval_GetFrame();
  if (current_frame == NULL) return NULL;
  PyFrame_FastToLocals(current_frame);
  return current_frame->f_locals;
}

// The text belongs to the object or its type and must not be freed. A method is unwrapped to its
// function; anything unrecognised gives the name of its type.
const char *PyEval_GetFuncName(PyObject *func) {
  if (PyMethod_Check(func))
    return PyEval_GetFuncName(PyMethod_GET_FUNCTION(func));
  else if (PyFunction_Check(func))
    return PyString_AsString(((PyFunctionObject *)func)->func_name);
  else if (PyCFunction_Check(func))
    return ((PyCFunctionObject *)func)->m_ml->ml_name;
  else if (PyClass_Check(func))
    return PyString_AsString(((PyClassObject *)func)->cl_name);
  else if (PyInstance_Check(func))
    return PyString_AsString(((PyInstanceObject *)func)->in_class->cl_name);
  return Py_TYPE(func)->tp_name;
}

// Meant to be appended to PyEval_GetFuncName, which is why the words begin with a space: "run" and
// "()" give "run()".
const char *PyEval_GetFuncDesc(PyObject *func) {
  if (PyMethod_Check(func) || PyFunction_Check(func) || PyCFunction_Check(func))
    return "()";
  else if (PyClass_Check(func))
    return " constructor";
  else if (PyInstance_Check(func))
    return " instance";
  return " object";
}
