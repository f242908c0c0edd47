// The built-in exception classes: BaseException and its hierarchy, as static
// types named "exceptions.NAME".
#include "Python.h"
#include "structmember.h"
#include "frameobject.h"
#include "internal/runtime.h"

#include <stdio.h>
#include <string.h>

// Layouts of the classes that keep fields beyond BaseException's.
struct PySystemExitObject {
  // The members up to message repeat the layout of PyBaseExceptionObject, because the
  // BaseException_* functions receive this object through a cast and reach dict, args and message
  // that way. A new field must therefore go after message.
  PyObject_HEAD
  PyObject *dict;
  PyObject *args;
  PyObject *message;
  // NULL until SystemExit_init gets at least one argument. It then holds that single argument, or
  // the whole tuple when there are several.
  PyObject *code;
};

// Shared by EnvironmentError, IOError and OSError. It starts with the same members as
// PyBaseExceptionObject, and each added field is either NULL or an owned reference.
struct PyEnvironmentErrorObject {
  PyObject_HEAD
  PyObject *dict;
  PyObject *args;
  PyObject *message;
  // Python code sees this as errno. Any object is accepted, not just an int, since
  // EnvironmentError_init stores the first argument unchecked.
  PyObject *myerrno;
  PyObject *strerror;
  // NULL when the constructor got no filename, and EnvironmentError_str picks its format by that.
  PyObject *filename;
};

// Shared by SyntaxError, IndentationError and TabError, again with the BaseException members first
// so that the casts hold.
struct PySyntaxErrorObject {
  PyObject_HEAD
  PyObject *dict;
  PyObject *args;
  PyObject *message;
  // Separate from the inherited message: BaseException_init fills message only for a single
  // argument, whereas SyntaxError_init fills msg whenever there is at least one.
  PyObject *msg;
  PyObject *filename;
  PyObject *lineno;
  PyObject *offset;
  PyObject *text;
  // SyntaxError_init leaves this NULL. Python code can assign it through the member table, so the
  // dealloc has to release it too.
  PyObject *print_file_and_line;
};

// Shared by the encode, decode and translate errors. UnicodeTranslateError_init takes no encoding,
// so that field stays NULL after its construction.
struct PyUnicodeErrorObject {
  PyObject_HEAD
  PyObject *dict;
  PyObject *args;
  PyObject *message;
  PyObject *encoding;
  // The text being converted: the constructors require a unicode object for encode and translate
  // errors, and a str object for decode errors.
  PyObject *object;
  Py_ssize_t start;
  // Exclusive end of the bad range, so start 2 and end 5 mean positions 2, 3 and 4.
  Py_ssize_t end;
  PyObject *reason;
};

// Filled by pyhost_init_exceptions and NULL before that. Start-up fails if the instance cannot be
// made.
PyObject *PyExc_RecursionErrorInst = NULL;

/* ---- BaseException ---------------------------------------------------- */

static int no_keywords(PyObject *self, PyObject *kwds) {
  // The result is a truth value: 1 means the call may go on, 0 means TypeError is set. An empty
  // dict counts as no keywords, so a call with an empty **kwargs still works.
  if (kwds == NULL || !PyDict_Check(kwds) || PyDict_Size(kwds) == 0) return 1;
  PyErr_Format(PyExc_TypeError, "%s does not take keyword arguments", Py_TYPE(self)->tp_name);
  return 0;
}

// Allocates the instance and leaves args a tuple even if __init__ is never run. BaseException_str
// reads the tuple size without a check, so that has to hold from here on.
static PyObject *BaseException_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyBaseExceptionObject *self = (PyBaseExceptionObject *)type->tp_alloc(type, 0);
  if (self == NULL) return NULL;
  // The dict is made on first use.
  self->dict = NULL;
  // Cleared before the first jump to error, because releasing self there runs the dealloc, which
  // looks at dict, args and message.
  self->message = NULL;
  if (args != NULL && PyTuple_Check(args)) {
    Py_INCREF(args);
    self->args = args;
  } else {
    // Taken when the caller passes NULL or something that is not a tuple. An empty tuple keeps the
    // rule that args is a tuple.
    self->args = PyTuple_New(0);
    if (self->args == NULL) goto error;
  }
  // An empty string rather than NULL, since NULL marks a message that was deleted and makes the
  // getter raise AttributeError.
  self->message = PyString_FromString("");
  if (self->message == NULL) goto error;
  return (PyObject *)self;

error:
  Py_DECREF(self);
  return NULL;
}

static int BaseException_init(PyBaseExceptionObject *self, PyObject *args, PyObject *kwds) {
  if (!no_keywords((PyObject *)self, kwds)) return -1;
  // The new reference is taken before the old one is dropped, because BaseException_new has
  // normally stored this very tuple already.
  Py_INCREF(args);
  Py_XDECREF(self->args);
  self->args = args;
  // Only a single argument becomes the message. Exception("x") gets message "x", while
  // Exception("x", "y") keeps the empty string from BaseException_new.
  if (PyTuple_GET_SIZE(self->args) == 1) {
    Py_CLEAR(self->message);
    self->message = PyTuple_GET_ITEM(self->args, 0);
    Py_INCREF(self->message);
  }
  return 0;
}

static void BaseException_clear(PyBaseExceptionObject *self) {
  Py_CLEAR(self->dict);
  Py_CLEAR(self->args);
  Py_CLEAR(self->message);
}

// Frees the memory of the object itself, so the deallocs of the larger classes release their own
// fields first and call this as their last step.
static void BaseException_dealloc(PyBaseExceptionObject *self) {
  BaseException_clear(self);
  Py_TYPE(self)->tp_free((PyObject *)self);
}

// With no argument the text is empty, one argument gives its own str(), and several give the str()
// of the tuple: Exception(5) shows "5", Exception(1, 2) shows "(1, 2)".
static PyObject *BaseException_str(PyBaseExceptionObject *self) {
  switch (PyTuple_GET_SIZE(self->args)) {
    case 0:
      return PyString_FromString("");
    case 1:
      return PyObject_Str(PyTuple_GET_ITEM(self->args, 0));
    default:
      return PyObject_Str(self->args);
  }
}

static PyObject *BaseException_repr(PyBaseExceptionObject *self) {
  PyObject *repr_suffix = PyObject_Repr(self->args);
  if (repr_suffix == NULL) return NULL;
  const char *name = Py_TYPE(self)->tp_name;
  // Keeps what follows the last dot of the type name: "exceptions.ValueError" with args (1, 2)
  // gives "ValueError(1, 2)". A name without a dot is used whole.
  const char *dot = strrchr(name, '.');
  if (dot != NULL) name = dot + 1;
  PyObject *repr = PyString_FromString(name);
  if (repr == NULL) {
    Py_DECREF(repr_suffix);
    return NULL;
  }
  // Consumes repr_suffix and sets repr to NULL if the concatenation fails, so the return below
  // serves both outcomes and nothing is left to release.
  PyString_ConcatAndDel(&repr, repr_suffix);
  return repr;
}

// Gives the copy and pickle protocol the class and the arguments to call it with. The instance
// dict is added as third item once it has been created, so that attributes set by the user come
// back as well.
static PyObject *BaseException_reduce(PyBaseExceptionObject *self, PyObject *unused) {
  if (self->args != NULL && self->dict != NULL) return PyTuple_Pack(3, Py_TYPE(self), self->args, self->dict);
  return PyTuple_Pack(2, Py_TYPE(self), self->args);
}

// unicode(e): the unicode of its one argument, or of the arguments, as
// str(e) is made; a class with its own __str__ gets that, decoded.
static PyObject *BaseException_unicode(PyBaseExceptionObject *self, PyObject *unused) {
  // A slot other than BaseException_str means the class formats itself, as KeyError does here:
  // unicode(KeyError("a")) must show the quotes that its str() shows. Without this test the switch
  // below would return the bare argument.
  if (Py_TYPE(self)->tp_str != (reprfunc)BaseException_str) {
    PyObject *text = Py_TYPE(self)->tp_str((PyObject *)self);
    if (text == NULL) return NULL;
    // text is an owned reference that must be dropped whether or not the conversion succeeds, so
    // the result is kept and returned after the release.
    PyObject *result = PyObject_Unicode(text);
    Py_DECREF(text);
    return result;
  }
  switch (PyTuple_GET_SIZE(self->args)) {
    case 0:
      return PyUnicode_FromUnicode(NULL, 0);
    case 1:
      return PyObject_Unicode(PyTuple_GET_ITEM(self->args, 0));
    default:
      return PyObject_Unicode(self->args);
  }
}

// Of the types in this table-driven hierarchy, only BaseException is given these methods. The
// others pass 0 for their method table and find them through their base.
static PyMethodDef BaseException_methods[] = {
    {"__reduce__", (PyCFunction)BaseException_reduce, METH_NOARGS, NULL},
    {"__unicode__", (PyCFunction)BaseException_unicode, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

// Creates the dict on first access and stores it in the instance, so that later changes through
// the returned object are seen. The caller gets a reference of its own.
static PyObject *BaseException_get_dict(PyBaseExceptionObject *self, void *) {
  if (self->dict == NULL) {
    self->dict = PyDict_New();
    if (self->dict == NULL) return NULL;
  }
  Py_INCREF(self->dict);
  return self->dict;
}

static int BaseException_set_dict(PyBaseExceptionObject *self, PyObject *val, void *) {
  // A setter is called with NULL for a del statement, so this case has to come before the type
  // check, which would read through val.
  if (val == NULL) {
    PyErr_SetString(PyExc_TypeError, "__dict__ may not be deleted");
    return -1;
  }
  if (!PyDict_Check(val)) {
    PyErr_SetString(PyExc_TypeError, "__dict__ must be a dictionary");
    return -1;
  }
  // The reference to val is taken before the old dict goes, so assigning the dict the instance
  // already has does not destroy it.
  Py_INCREF(val);
  Py_CLEAR(self->dict);
  self->dict = val;
  return 0;
}

static PyObject *BaseException_get_args(PyBaseExceptionObject *self, void *) {
  if (self->args == NULL) Py_RETURN_NONE;
  Py_INCREF(self->args);
  return self->args;
}

static int BaseException_set_args(PyBaseExceptionObject *self, PyObject *val, void *) {
  if (val == NULL) {
    PyErr_SetString(PyExc_TypeError, "args may not be deleted");
    return -1;
  }
  // Any iterable is accepted and turned into a tuple: assigning [1, 2] stores (1, 2), and "ab"
  // stores ("a", "b"). The conversion comes first, so when it fails the old args are still in
  // place. The message field is not updated.
  PyObject *seq = PySequence_Tuple(val);
  if (seq == NULL) return -1;
  Py_CLEAR(self->args);
  self->args = seq;
  return 0;
}

// Looks in two places: a value assigned by the user, in the instance dict, wins and is returned
// without a warning. Only the value kept from construction goes through the deprecation warning.
static PyObject *BaseException_get_message(PyBaseExceptionObject *self, void *) {
  PyObject *msg;

  // A message set by the user lives in the instance dict.
  if (self->dict != NULL && (msg = PyDict_GetItemString(self->dict, "message")) != NULL) {
    // PyDict_GetItemString returns a borrowed reference, so one is added for the caller.
    Py_INCREF(msg);
    return msg;
  }
  if (self->message == NULL) {
    PyErr_SetString(PyExc_AttributeError, "message attribute was deleted");
    return NULL;
  }
  // A negative result means the warnings filter turned the warning into an exception. That
  // exception is already set, so the getter just returns NULL.
  if (PyErr_WarnEx(PyExc_DeprecationWarning, "BaseException.message has been deprecated as of Python 2.6", 1) < 0)
    return NULL;
  Py_INCREF(self->message);
  return self->message;
}

// An assigned message goes into the dict and leaves the struct field alone, which is how the
// getter tells it from the constructor's value.
static int BaseException_set_message(PyBaseExceptionObject *self, PyObject *val, void *) {
  if (val == NULL) {
    // Deleting must empty both places. If only the dict entry went, the getter would fall back to
    // the constructor's message instead of raising AttributeError.
    if (self->dict != NULL && PyDict_GetItemString(self->dict, "message") != NULL) {
      if (PyDict_DelItemString(self->dict, "message") < 0) return -1;
    }
    Py_CLEAR(self->message);
    return 0;
  }
  if (self->dict == NULL) {
    self->dict = PyDict_New();
    if (self->dict == NULL) return -1;
  }
  return PyDict_SetItemString(self->dict, "message", val);
}

// Handed only to BaseException; the subclasses reach these accessors through their base. The args
// and __dict__ setters refuse deletion, while message may be deleted.
static PyGetSetDef BaseException_getset[] = {
    {(char *)"__dict__", (getter)BaseException_get_dict, (setter)BaseException_set_dict, NULL, NULL},
    {(char *)"args", (getter)BaseException_get_args, (setter)BaseException_set_args, NULL, NULL},
    {(char *)"message", (getter)BaseException_get_message, (setter)BaseException_set_message, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// The subclass flag lets the interpreter recognise exception classes by a flag test instead of a
// walk through the bases, and BASETYPE allows Python code to derive from them.
#define EXC_FLAGS (Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_BASE_EXC_SUBCLASS)

// Every exception class is a static type of this shape; the simple ones
// differ from their base only in name and doc.
#define EXCEPTION_TYPE(NAME, BASE, OBJECT, DEALLOC, REPR, STR, METHODS, MEMBERS, GETSET, INIT, NEW, DOC) \
  static PyTypeObject _PyExc_##NAME = {                                                                  \
      PyVarObject_HEAD_INIT(&PyType_Type, 0) /* tp_name */ "exceptions." #NAME,                          \
      /* tp_basicsize */ sizeof(OBJECT),                                                                 \
      /* tp_itemsize */ 0,                                                                               \
      /* tp_dealloc */ (destructor)DEALLOC,                                                              \
      /* tp_print */ 0,                                                                                  \
      /* tp_getattr */ 0,                                                                                \
      /* tp_setattr */ 0,                                                                                \
      /* tp_compare */ 0,                                                                                \
      /* tp_repr */ (reprfunc)REPR,                                                                      \
      /* tp_as_number */ 0,                                                                              \
      /* tp_as_sequence */ 0,                                                                            \
      /* tp_as_mapping */ 0,                                                                             \
      /* tp_hash */ 0,                                                                                   \
      /* tp_call */ 0,                                                                                   \
      /* tp_str */ (reprfunc)STR,                                                                        \
      /* tp_getattro */ PyObject_GenericGetAttr,                                                         \
      /* tp_setattro */ PyObject_GenericSetAttr,                                                         \
      /* tp_as_buffer */ 0,                                                                              \
      /* tp_flags */ EXC_FLAGS,                                                                          \
      /* tp_doc */ DOC,                                                                                  \
      /* tp_traverse */ 0,                                                                               \
      /* tp_clear */ 0,                                                                                  \
      /* tp_richcompare */ 0,                                                                            \
      /* tp_weaklistoffset */ 0,                                                                         \
      /* tp_iter */ 0,                                                                                   \
      /* tp_iternext */ 0,                                                                               \
      /* tp_methods */ METHODS,                                                                          \
      /* tp_members */ MEMBERS,                                                                          \
      /* tp_getset */ GETSET,                                                                            \
      /* tp_base */ BASE,                                                                                \
      /* tp_dict */ 0,                                                                                   \
      /* tp_descr_get */ 0,                                                                              \
      /* tp_descr_set */ 0,                                                                              \
      /* tp_dictoffset */ offsetof(OBJECT, dict),                                                        \
      /* tp_init */ (initproc)INIT,                                                                      \
      /* tp_alloc */ PyType_GenericAlloc,                                                                \
      /* tp_new */ NEW,                                                                                  \
      /* tp_free */ PyObject_Free,                                                                       \
  };                                                                                                     \
  PyObject *PyExc_##NAME = (PyObject *)&_PyExc_##NAME;

// The arguments here are base first, then name, the reverse of EXCEPTION_TYPE. The base is given
// without its prefix and must already be defined above, since its address is taken. It suits only
// bases with the plain BaseException layout, because the instance size is fixed to
// PyBaseExceptionObject.
#define SIMPLE_EXCEPTION(BASE, NAME, DOC)                                                                \
  EXCEPTION_TYPE(NAME, &_PyExc_##BASE, PyBaseExceptionObject, BaseException_dealloc, BaseException_repr, \
                 BaseException_str, 0, 0, 0, BaseException_init, BaseException_new, DOC)

// The root of the hierarchy: it names no base of its own and is the one class that supplies the
// method and getset tables. The macro ends in a semicolon, so its uses need none.
EXCEPTION_TYPE(BaseException, 0, PyBaseExceptionObject, BaseException_dealloc, BaseException_repr, BaseException_str,
               BaseException_methods, 0, BaseException_getset, BaseException_init, BaseException_new,
               "Common base class for all exceptions")

SIMPLE_EXCEPTION(BaseException, Exception, "Common base class for all non-exit exceptions.")
SIMPLE_EXCEPTION(Exception, StandardError,
                 "Base class for all standard Python exceptions that do not represent\ninterpreter exiting.")
SIMPLE_EXCEPTION(StandardError, TypeError, "Inappropriate argument type.")
SIMPLE_EXCEPTION(Exception, StopIteration, "Signal the end from iterator.next().")
SIMPLE_EXCEPTION(BaseException, GeneratorExit, "Request that a generator exit.")

/* ---- SystemExit ------------------------------------------------------- */

static int SystemExit_init(PySystemExitObject *self, PyObject *args, PyObject *kwds) {
  Py_ssize_t size = PyTuple_GET_SIZE(args);

  // The base init runs first: it rejects keywords before any field of this class changes, and it
  // sets args and message.
  if (BaseException_init((PyBaseExceptionObject *)self, args, kwds) == -1) return -1;
  // Without arguments code is left alone, so after SystemExit() it is still NULL and reads as
  // None.
  if (size == 0) return 0;
  Py_CLEAR(self->code);
  // SystemExit(3) gives code 3, while SystemExit(1, 2) gives the tuple (1, 2). Either way the
  // reference is borrowed from the caller, hence the increment that follows.
  self->code = size == 1 ? PyTuple_GET_ITEM(args, 0) : args;
  Py_INCREF(self->code);
  return 0;
}

// code goes first because BaseException_dealloc frees the whole object.
static void SystemExit_dealloc(PySystemExitObject *self) {
  Py_CLEAR(self->code);
  BaseException_dealloc((PyBaseExceptionObject *)self);
}

// T_OBJECT shows a NULL field as None instead of raising AttributeError, and the flags value 0
// leaves the attribute writable from Python.
static PyMemberDef SystemExit_members[] = {
    {(char *)"code", T_OBJECT, offsetof(PySystemExitObject, code), 0, (char *)"exception code"},
    {NULL, 0, 0, 0, NULL},
};

// Uses BaseException_new although the layout is larger: PyType_GenericAlloc returns zeroed memory,
// so code starts as NULL without a constructor of its own.
EXCEPTION_TYPE(SystemExit, &_PyExc_BaseException, PySystemExitObject, SystemExit_dealloc, BaseException_repr,
               BaseException_str, 0, SystemExit_members, 0, SystemExit_init, BaseException_new,
               "Request to exit from the interpreter.")

SIMPLE_EXCEPTION(BaseException, KeyboardInterrupt, "Program interrupted by user.")
SIMPLE_EXCEPTION(StandardError, ImportError, "Import can't find module, or can't find name in module.")

/* ---- EnvironmentError ------------------------------------------------- */

static PyObject *EnvironmentError_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  // BaseException_new allocates by the size recorded in type, so the object returned already has
  // room for the added fields and the cast is valid.
  PyEnvironmentErrorObject *self = (PyEnvironmentErrorObject *)BaseException_new(type, args, kwds);
  if (self == NULL) return NULL;
  self->myerrno = NULL;
  self->strerror = NULL;
  self->filename = NULL;
  return (PyObject *)self;
}

// (errno, strerror[, filename]) fill the fields; with a filename, args keeps
// only the first two.
static int EnvironmentError_init(PyEnvironmentErrorObject *self, PyObject *args, PyObject *kwds) {
  Py_ssize_t size = PyTuple_GET_SIZE(args);

  if (BaseException_init((PyBaseExceptionObject *)self, args, kwds) == -1) return -1;
  // With no argument, one, or more than three, this behaves as a plain exception and the three
  // fields are not touched.
  if (size <= 1 || size > 3) return 0;
  PyObject *myerrno = PyTuple_GET_ITEM(args, 0);
  PyObject *strerror = PyTuple_GET_ITEM(args, 1);
  // Each field follows the same order: take the new reference, drop the old value, then store.
  // That also covers __init__ being called again on an instance with filled fields.
  Py_INCREF(myerrno);
  Py_CLEAR(self->myerrno);
  self->myerrno = myerrno;
  Py_INCREF(strerror);
  Py_CLEAR(self->strerror);
  self->strerror = strerror;
  if (size == 3) {
    PyObject *filename = PyTuple_GET_ITEM(args, 2);
    Py_INCREF(filename);
    Py_CLEAR(self->filename);
    self->filename = filename;
    // IOError(2, "No such file", "x") ends with args (2, "No such file") and filename "x". Code
    // that unpacks args into two values thus works with or without a filename.
    PyObject *subslice = PyTuple_GetSlice(args, 0, 2);
    if (subslice == NULL) return -1;
    // A plain decrement is enough, because BaseException_init has just stored a non-NULL tuple
    // there.
    Py_DECREF(self->args);
    self->args = subslice;
  }
  return 0;
}

// Releases the three added fields, then lets the base release the shared ones and free the memory.
static void EnvironmentError_dealloc(PyEnvironmentErrorObject *self) {
  Py_CLEAR(self->myerrno);
  Py_CLEAR(self->strerror);
  Py_CLEAR(self->filename);
  BaseException_dealloc((PyBaseExceptionObject *)self);
}

static PyObject *EnvironmentError_str(PyEnvironmentErrorObject *self) {
  PyObject *result = NULL;
  // All three are declared and set to NULL before the first goto, because C++ forbids a jump past
  // an initialisation and the cleanup releases whatever they hold.
  PyObject *errno_str = NULL, *strerror_str = NULL, *filename_repr = NULL;

  // IOError("x") ends up here and shows just "x". A filename alone is enough for the bracketed
  // form, with None in place of a missing errno or strerror.
  if (self->filename == NULL && (self->myerrno == NULL || self->strerror == NULL))
    return BaseException_str((PyBaseExceptionObject *)self);
  errno_str = PyObject_Str(self->myerrno ? self->myerrno : Py_None);
  if (errno_str == NULL) goto done;
  strerror_str = PyObject_Str(self->strerror ? self->strerror : Py_None);
  if (strerror_str == NULL) goto done;
  if (self->filename != NULL) {
    // The repr puts quotes round the name: errno 2, strerror "No such file" and filename "x" give
    // "[Errno 2] No such file: 'x'".
    filename_repr = PyObject_Repr(self->filename);
    if (filename_repr == NULL) goto done;
    result = PyString_FromFormat("[Errno %s] %s: %s", PyString_AS_STRING(errno_str), PyString_AS_STRING(strerror_str),
                                 PyString_AS_STRING(filename_repr));
  } else
    result = PyString_FromFormat("[Errno %s] %s", PyString_AS_STRING(errno_str), PyString_AS_STRING(strerror_str));

// Success and failure both arrive here. After a failed conversion result is still NULL and the
// exception of that conversion is pending.
done:
  Py_XDECREF(errno_str);
  Py_XDECREF(strerror_str);
  Py_XDECREF(filename_repr);
  return result;
}

static PyMemberDef EnvironmentError_members[] = {
    {(char *)"errno", T_OBJECT, offsetof(PyEnvironmentErrorObject, myerrno), 0, (char *)"exception errno"},
    {(char *)"strerror", T_OBJECT, offsetof(PyEnvironmentErrorObject, strerror), 0, (char *)"exception strerror"},
    {(char *)"filename", T_OBJECT, offsetof(PyEnvironmentErrorObject, filename), 0, (char *)"exception filename"},
    {NULL, 0, 0, 0, NULL},
};

// Unlike SIMPLE_EXCEPTION, this takes the base as a complete address expression. The classes made
// with it share layout, fields and formatting, and differ in name, base and doc.
#define ENVIRONMENT_ERROR(BASE, NAME, DOC)                                                                          \
  EXCEPTION_TYPE(NAME, BASE, PyEnvironmentErrorObject, EnvironmentError_dealloc, BaseException_repr,                \
                 EnvironmentError_str, 0, EnvironmentError_members, 0, EnvironmentError_init, EnvironmentError_new, \
                 DOC)

ENVIRONMENT_ERROR(&_PyExc_StandardError, EnvironmentError, "Base class for I/O related errors.")
ENVIRONMENT_ERROR(&_PyExc_EnvironmentError, IOError, "I/O operation failed.")
ENVIRONMENT_ERROR(&_PyExc_EnvironmentError, OSError, "OS system call failed.")

SIMPLE_EXCEPTION(StandardError, EOFError, "Read beyond end of file.")
SIMPLE_EXCEPTION(StandardError, RuntimeError, "Unspecified run-time error.")
SIMPLE_EXCEPTION(RuntimeError, NotImplementedError, "Method or function hasn't been implemented yet.")
SIMPLE_EXCEPTION(StandardError, NameError, "Name not found globally.")
SIMPLE_EXCEPTION(NameError, UnboundLocalError, "Local name referenced but not bound to a value.")
SIMPLE_EXCEPTION(StandardError, AttributeError, "Attribute not found.")

/* ---- SyntaxError ------------------------------------------------------ */

static int SyntaxError_init(PySyntaxErrorObject *self, PyObject *args, PyObject *kwds) {
  Py_ssize_t lenargs = PyTuple_GET_SIZE(args);

  if (BaseException_init((PyBaseExceptionObject *)self, args, kwds) == -1) return -1;
  // msg is set for any number of arguments from one up, but the location is unpacked only when
  // there are exactly two. With three or more, just msg is filled.
  if (lenargs >= 1) {
    Py_CLEAR(self->msg);
    self->msg = PyTuple_GET_ITEM(args, 0);
    Py_INCREF(self->msg);
  }
  if (lenargs == 2) {
    // The second argument may be any iterable of four items, such as a list. The tuple made from
    // it is owned here and must be released on both ways out.
    PyObject *info = PySequence_Tuple(PyTuple_GET_ITEM(args, 1));
    if (info == NULL) return -1;
    if (PyTuple_GET_SIZE(info) != 4) {
      // The message of older interpreters, kept by 2.7.
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      Py_DECREF(info);
      return -1;
    }
    // The order of these addresses is the order expected in the argument: filename, lineno,
    // offset, text. Changing it would put values into the wrong attributes.
    PyObject **fields[] = {&self->filename, &self->lineno, &self->offset, &self->text};
    for (int i = 0; i < 4; i++) {
      Py_CLEAR(*fields[i]);
      *fields[i] = PyTuple_GET_ITEM(info, i);
      // The items are borrowed from info, which is released after the loop, so each field needs a
      // reference of its own.
      Py_INCREF(*fields[i]);
    }
    Py_DECREF(info);
  }
  return 0;
}

static void SyntaxError_dealloc(PySyntaxErrorObject *self) {
  Py_CLEAR(self->msg);
  Py_CLEAR(self->filename);
  Py_CLEAR(self->lineno);
  Py_CLEAR(self->offset);
  Py_CLEAR(self->text);
  Py_CLEAR(self->print_file_and_line);
  BaseException_dealloc((PyBaseExceptionObject *)self);
}

// "msg (file.py, line 3)", the file by its base name.
static PyObject *SyntaxError_str(PySyntaxErrorObject *self) {
  PyObject *str = PyObject_Str(self->msg ? self->msg : Py_None);
  // A failed conversion returns NULL here with its exception pending. The macros below need a real
  // str object, so anything else is handed back as it is.
  if (str == NULL || !PyString_Check(str)) return str;
  // A location part counts only if it has the expected type. A filename that is None, or a lineno
  // that is not an int, is left out of the text instead of causing an error.
  int have_filename = self->filename != NULL && PyString_Check(self->filename);
  int have_lineno = self->lineno != NULL && PyInt_Check(self->lineno);
  if (!have_filename && !have_lineno) return str;

  PyObject *result;
  if (have_filename) {
    const char *name = PyString_AS_STRING(self->filename);
    const char *slash = strrchr(name, '/');
    if (slash != NULL) name = slash + 1;
    if (have_lineno)
      result = PyString_FromFormat("%s (%s, line %ld)", PyString_AS_STRING(str), name, PyInt_AsLong(self->lineno));
    else
      result = PyString_FromFormat("%s (%s)", PyString_AS_STRING(str), name);
  } else
    result = PyString_FromFormat("%s (line %ld)", PyString_AS_STRING(str), PyInt_AsLong(self->lineno));
  Py_DECREF(str);
  return result;
}

static PyMemberDef SyntaxError_members[] = {
    {(char *)"msg", T_OBJECT, offsetof(PySyntaxErrorObject, msg), 0, (char *)"exception msg"},
    {(char *)"filename", T_OBJECT, offsetof(PySyntaxErrorObject, filename), 0, (char *)"exception filename"},
    {(char *)"lineno", T_OBJECT, offsetof(PySyntaxErrorObject, lineno), 0, (char *)"exception lineno"},
    {(char *)"offset", T_OBJECT, offsetof(PySyntaxErrorObject, offset), 0, (char *)"exception offset"},
    {(char *)"text", T_OBJECT, offsetof(PySyntaxErrorObject, text), 0, (char *)"exception text"},
    {(char *)"print_file_and_line", T_OBJECT, offsetof(PySyntaxErrorObject, print_file_and_line), 0,
     (char *)"exception print_file_and_line"},
    {NULL, 0, 0, 0, NULL},
};

// Instances come from BaseException_new and rely on the allocator's zeroed memory for the added
// fields, which SyntaxError_init may leave unset.
#define SYNTAX_ERROR(BASE, NAME, DOC)                                                                          \
  EXCEPTION_TYPE(NAME, BASE, PySyntaxErrorObject, SyntaxError_dealloc, BaseException_repr, SyntaxError_str, 0, \
                 SyntaxError_members, 0, SyntaxError_init, BaseException_new, DOC)

SYNTAX_ERROR(&_PyExc_StandardError, SyntaxError, "Invalid syntax.")
SYNTAX_ERROR(&_PyExc_SyntaxError, IndentationError, "Improper indentation.")
SYNTAX_ERROR(&_PyExc_IndentationError, TabError, "Improper mixture of spaces and tabs.")

SIMPLE_EXCEPTION(StandardError, LookupError, "Base class for lookup errors.")
SIMPLE_EXCEPTION(LookupError, IndexError, "Sequence index out of range.")

/* ---- KeyError --------------------------------------------------------- */

// A single key is shown by its repr, so that an empty string key is visible.
static PyObject *KeyError_str(PyBaseExceptionObject *self) {
  // KeyError("") therefore shows '' where BaseException_str would show nothing. With no key or
  // several, the usual rules apply.
  if (PyTuple_GET_SIZE(self->args) == 1) return PyObject_Repr(PyTuple_GET_ITEM(self->args, 0));
  return BaseException_str(self);
}

EXCEPTION_TYPE(KeyError, &_PyExc_LookupError, PyBaseExceptionObject, BaseException_dealloc, BaseException_repr,
               KeyError_str, 0, 0, 0, BaseException_init, BaseException_new, "Mapping key not found.")

SIMPLE_EXCEPTION(StandardError, ValueError, "Inappropriate argument value (of correct type).")
SIMPLE_EXCEPTION(ValueError, UnicodeError, "Unicode related error.")

/* ---- UnicodeEncodeError, UnicodeDecodeError, UnicodeTranslateError ----- */

static int UnicodeError_init(PyUnicodeErrorObject *self, PyObject *args, PyTypeObject *objecttype) {
  // Old values are released before parsing, because PyArg_ParseTuple writes straight into these
  // fields and would overwrite owned references from an earlier __init__.
  Py_CLEAR(self->encoding);
  Py_CLEAR(self->object);
  Py_CLEAR(self->reason);
  if (!PyArg_ParseTuple(args, "O!O!nnO!", &PyString_Type, &self->encoding, objecttype, &self->object, &self->start,
                        &self->end, &PyString_Type, &self->reason)) {
    // The O! format stores borrowed references, and a failure part way may already have stored
    // some. They are reset to NULL, or the dealloc would release references the object does not
    // own.
    self->encoding = self->object = self->reason = NULL;
    return -1;
  }
  // Only now, with all arguments accepted, do the borrowed pointers become owned ones.
  Py_INCREF(self->encoding);
  Py_INCREF(self->object);
  Py_INCREF(self->reason);
  return 0;
}

// Takes exactly (encoding, object, start, end, reason). The base init comes first, so args is
// already replaced even if the parsing then fails.
static int UnicodeEncodeError_init(PyUnicodeErrorObject *self, PyObject *args, PyObject *kwds) {
  if (BaseException_init((PyBaseExceptionObject *)self, args, kwds) == -1) return -1;
  return UnicodeError_init(self, args, &PyUnicode_Type);
}

// Differs from the encode version in the type required of object: bytes were being decoded, so it
// must be a str.
static int UnicodeDecodeError_init(PyUnicodeErrorObject *self, PyObject *args, PyObject *kwds) {
  if (BaseException_init((PyBaseExceptionObject *)self, args, kwds) == -1) return -1;
  return UnicodeError_init(self, args, &PyString_Type);
}

// Translation involves no codec, so there are four arguments, without an encoding, and the parsing
// is done here instead of in UnicodeError_init. The handling of borrowed references is the same.
static int UnicodeTranslateError_init(PyUnicodeErrorObject *self, PyObject *args, PyObject *kwds) {
  if (BaseException_init((PyBaseExceptionObject *)self, args, kwds) == -1) return -1;
  Py_CLEAR(self->object);
  Py_CLEAR(self->reason);
  if (!PyArg_ParseTuple(args, "O!nnO!", &PyUnicode_Type, &self->object, &self->start, &self->end, &PyString_Type,
                        &self->reason)) {
    self->object = self->reason = NULL;
    return -1;
  }
  Py_INCREF(self->object);
  Py_INCREF(self->reason);
  return 0;
}

static void UnicodeError_dealloc(PyUnicodeErrorObject *self) {
  Py_CLEAR(self->encoding);
  Py_CLEAR(self->object);
  Py_CLEAR(self->reason);
  BaseException_dealloc((PyBaseExceptionObject *)self);
}

// The bad character as the escape a unicode repr shows: x%02x, u%04x or U%08x.
static void format_badchar(char *buf, size_t size, Py_UNICODE c) {
  // The width follows the size of the character: 0xe9 gives xe9, 0x263a gives u263a, and 0x1f600
  // gives U0001f600 where Py_UNICODE is wide enough. The backslash comes from the caller's format.
  // The longest form needs 10 bytes with its terminator, and callers pass 20.
  if (c <= 0xff)
    snprintf(buf, size, "x%02x", (unsigned)c);
  else if (c <= 0xffff)
    snprintf(buf, size, "u%04x", (unsigned)c);
  else
    snprintf(buf, size, "U%08x", (unsigned)c);
}

// The str() of an encode (a unicode object) or decode (a str object) error.
// The reason and encoding may have been replaced by non-strings since
// construction: they are shown through str().
static PyObject *UnicodeError_codec_str(PyUnicodeErrorObject *self, bool decoding) {
  PyObject *result = NULL, *reason_str = NULL, *encoding_str = NULL;

  // object is NULL when the instance was made by __new__ without __init__, or when __init__
  // refused its arguments. There is then nothing to describe, so the text is empty.
  if (self->object == NULL) return PyString_FromString("");
  reason_str = PyObject_Str(self->reason ? self->reason : Py_None);
  if (reason_str == NULL) goto done;
  encoding_str = PyObject_Str(self->encoding ? self->encoding : Py_None);
  if (encoding_str == NULL) goto done;
  if (self->start < (decoding ? PyString_GET_SIZE(self->object) : PyUnicode_GET_SIZE(self->object)) &&
      self->end == self->start + 1) {
    char bad[20];
    // The mask matters where char is signed: byte 0xe9 is then -23 and would print as ffffffe9
    // instead of e9.
    if (decoding)
      snprintf(bad, sizeof(bad), "%02x", ((int)PyString_AS_STRING(self->object)[self->start]) & 0xff);
    else
      format_badchar(bad, sizeof(bad), PyUnicode_AS_UNICODE(self->object)[self->start]);
    // The form for a single bad position, such as "'ascii' codec can't decode byte 0xe9 in
    // position 3: ..." for a byte. The encode form shows the escape as in a unicode literal,
    // u'\xe9'. Encoding and reason are cut at 400 bytes each.
    const char *format = decoding ? "'%.400s' codec can't decode byte 0x%s in position %zd: %.400s"
                                  : "'%.400s' codec can't encode character u'\\%s' in position %zd: %.400s";
    result =
        PyString_FromFormat(format, PyString_AS_STRING(encoding_str), bad, self->start, PyString_AS_STRING(reason_str));
  } else {
    const char *format = decoding ? "'%.400s' codec can't decode bytes in position %zd-%zd: %.400s"
                                  : "'%.400s' codec can't encode characters in position %zd-%zd: %.400s";
    // end is exclusive but the text names the last bad position, so start 2 and end 5 print as
    // 2-4.
    result = PyString_FromFormat(format, PyString_AS_STRING(encoding_str), self->start, self->end - 1,
                                 PyString_AS_STRING(reason_str));
  }

done:
  Py_XDECREF(reason_str);
  Py_XDECREF(encoding_str);
  return result;
}

// This name and the next two matter: UNICODE_ERROR builds them by pasting _str to the class name.
static PyObject *UnicodeEncodeError_str(PyUnicodeErrorObject *self) { return UnicodeError_codec_str(self, false); }

static PyObject *UnicodeDecodeError_str(PyUnicodeErrorObject *self) { return UnicodeError_codec_str(self, true); }

// Same two forms as the codec errors but without an encoding. With just one temporary string to
// release, it needs no shared cleanup label.
static PyObject *UnicodeTranslateError_str(PyUnicodeErrorObject *self) {
  if (self->object == NULL) return PyString_FromString("");
  PyObject *reason_str = PyObject_Str(self->reason ? self->reason : Py_None);
  if (reason_str == NULL) return NULL;
  PyObject *result;
  if (self->start < PyUnicode_GET_SIZE(self->object) && self->end == self->start + 1) {
    char badchar[20];
    format_badchar(badchar, sizeof(badchar), PyUnicode_AS_UNICODE(self->object)[self->start]);
    result = PyString_FromFormat("can't translate character u'\\%s' in position %zd: %.400s", badchar, self->start,
                                 PyString_AS_STRING(reason_str));
  } else {
    result = PyString_FromFormat("can't translate characters in position %zd-%zd: %.400s", self->start, self->end - 1,
                                 PyString_AS_STRING(reason_str));
  }
  Py_DECREF(reason_str);
  return result;
}

// start and end are plain Py_ssize_t values, so they need T_PYSSIZET; the others are object
// pointers. One table serves all three classes, so a translate error also has an encoding
// attribute, which reads None unless it is assigned.
static PyMemberDef UnicodeError_members[] = {
    {(char *)"encoding", T_OBJECT, offsetof(PyUnicodeErrorObject, encoding), 0, (char *)"exception encoding"},
    {(char *)"object", T_OBJECT, offsetof(PyUnicodeErrorObject, object), 0, (char *)"exception object"},
    {(char *)"start", T_PYSSIZET, offsetof(PyUnicodeErrorObject, start), 0, (char *)"exception start"},
    {(char *)"end", T_PYSSIZET, offsetof(PyUnicodeErrorObject, end), 0, (char *)"exception end"},
    {(char *)"reason", T_OBJECT, offsetof(PyUnicodeErrorObject, reason), 0, (char *)"exception reason"},
    {NULL, 0, 0, 0, NULL},
};

// Expects functions called NAME_init and NAME_str to exist for the class. The base, UnicodeError,
// has the plain layout, and the added fields begin with these subclasses.
#define UNICODE_ERROR(NAME, DOC)                                                                             \
  EXCEPTION_TYPE(NAME, &_PyExc_UnicodeError, PyUnicodeErrorObject, UnicodeError_dealloc, BaseException_repr, \
                 NAME##_str, 0, UnicodeError_members, 0, NAME##_init, BaseException_new, DOC)

UNICODE_ERROR(UnicodeEncodeError, "Unicode encoding error.")
UNICODE_ERROR(UnicodeDecodeError, "Unicode decoding error.")
UNICODE_ERROR(UnicodeTranslateError, "Unicode translation error.")

PyObject *PyUnicodeEncodeError_Create(const char *encoding, const Py_UNICODE *object, Py_ssize_t length,
                                      Py_ssize_t start, Py_ssize_t end, const char *reason) {
  // The length is passed explicitly, so the text may contain NUL characters.
  PyObject *text = PyUnicode_FromUnicode(object, length);
  if (text == NULL) return NULL;
  // The instance is made by calling the class, so it passes through UnicodeEncodeError_init and
  // its checks. The argument order must match the format parsed there. The call takes its own
  // reference to text, so the local one is dropped whatever the outcome.
  PyObject *result =
      PyObject_CallFunction(PyExc_UnicodeEncodeError, (char *)"sOnns", encoding, text, start, end, reason);
  Py_DECREF(text);
  return result;
}

// Returns a new reference, or NULL with an exception set if the bytes object or the instance
// cannot be made.
PyObject *PyUnicodeDecodeError_Create(const char *encoding, const char *object, Py_ssize_t length, Py_ssize_t start,
                                      Py_ssize_t end, const char *reason) {
  PyObject *bytes = PyString_FromStringAndSize(object, length);
  if (bytes == NULL) return NULL;
  PyObject *result =
      PyObject_CallFunction(PyExc_UnicodeDecodeError, (char *)"sOnns", encoding, bytes, start, end, reason);
  Py_DECREF(bytes);
  return result;
}

SIMPLE_EXCEPTION(StandardError, AssertionError, "Assertion failed.")
SIMPLE_EXCEPTION(StandardError, ArithmeticError, "Base class for arithmetic errors.")
SIMPLE_EXCEPTION(ArithmeticError, FloatingPointError, "Floating point operation failed.")
SIMPLE_EXCEPTION(ArithmeticError, OverflowError, "Result too large to be represented.")
SIMPLE_EXCEPTION(ArithmeticError, ZeroDivisionError, "Second argument to a division or modulo operation was zero.")
SIMPLE_EXCEPTION(StandardError, SystemError,
                 "Internal error in the Python interpreter.\n\n"
                 "Please report this to the Python maintainer, along with the traceback,\n"
                 "the Python version, and the hardware/OS platform and version.")
SIMPLE_EXCEPTION(StandardError, ReferenceError, "Weak ref proxy used after referent went away.")
SIMPLE_EXCEPTION(StandardError, MemoryError, "Out of memory.")
SIMPLE_EXCEPTION(StandardError, BufferError, "Buffer error.")

/* ---- Warning categories ----------------------------------------------- */

SIMPLE_EXCEPTION(Exception, Warning, "Base class for warning categories.")
SIMPLE_EXCEPTION(Warning, UserWarning, "Base class for warnings generated by user code.")
SIMPLE_EXCEPTION(Warning, DeprecationWarning, "Base class for warnings about deprecated features.")
SIMPLE_EXCEPTION(Warning, PendingDeprecationWarning,
                 "Base class for warnings about features which will be deprecated\nin the future.")
SIMPLE_EXCEPTION(Warning, SyntaxWarning, "Base class for warnings about dubious syntax.")
SIMPLE_EXCEPTION(Warning, RuntimeWarning, "Base class for warnings about dubious runtime behavior.")
SIMPLE_EXCEPTION(Warning, FutureWarning,
                 "Base class for warnings about constructs that will change semantically\nin the future.")
SIMPLE_EXCEPTION(Warning, ImportWarning, "Base class for warnings about probable mistakes in module imports")
SIMPLE_EXCEPTION(Warning, UnicodeWarning,
                 "Base class for warnings about Unicode related problems, mostly\nrelated to conversion problems.")
SIMPLE_EXCEPTION(Warning, BytesWarning,
                 "Base class for warnings about bytes and buffer related problems, mostly\n"
                 "related to conversion from str or comparing to str.")

/* ---- start-up --------------------------------------------------------- */

// Bases before subclasses, so that each inherits from a ready type.
static PyTypeObject *const exception_types[] = {
    &_PyExc_BaseException,
    &_PyExc_Exception,
    &_PyExc_StandardError,
    &_PyExc_TypeError,
    &_PyExc_StopIteration,
    &_PyExc_GeneratorExit,
    &_PyExc_SystemExit,
    &_PyExc_KeyboardInterrupt,
    &_PyExc_ImportError,
    &_PyExc_EnvironmentError,
    &_PyExc_IOError,
    &_PyExc_OSError,
    &_PyExc_EOFError,
    &_PyExc_RuntimeError,
    &_PyExc_NotImplementedError,
    &_PyExc_NameError,
    &_PyExc_UnboundLocalError,
    &_PyExc_AttributeError,
    &_PyExc_SyntaxError,
    &_PyExc_IndentationError,
    &_PyExc_TabError,
    &_PyExc_LookupError,
    &_PyExc_IndexError,
    &_PyExc_KeyError,
    &_PyExc_ValueError,
    &_PyExc_UnicodeError,
    &_PyExc_UnicodeEncodeError,
    &_PyExc_UnicodeDecodeError,
    &_PyExc_UnicodeTranslateError,
    &_PyExc_AssertionError,
    &_PyExc_ArithmeticError,
    &_PyExc_FloatingPointError,
    &_PyExc_OverflowError,
    &_PyExc_ZeroDivisionError,
    &_PyExc_SystemError,
    &_PyExc_ReferenceError,
    &_PyExc_MemoryError,
    &_PyExc_BufferError,
    &_PyExc_Warning,
    &_PyExc_UserWarning,
    &_PyExc_DeprecationWarning,
    &_PyExc_PendingDeprecationWarning,
    &_PyExc_SyntaxWarning,
    &_PyExc_RuntimeWarning,
    &_PyExc_FutureWarning,
    &_PyExc_ImportWarning,
    &_PyExc_UnicodeWarning,
    &_PyExc_BytesWarning,
};

// Start-up step that returns 0 on success and -1 after printing the cause to stderr. The order is
// fixed: the types must be ready before an instance is made from one of them.
int pyhost_init_exceptions(void) {
  for (PyTypeObject *type : exception_types) {
    // PyType_Ready links each static type to its base and fills in what it inherits. A class added
    // above with one of the macros also needs its entry in the table, after its base.
    if (PyType_Ready(type) < 0) {
      fprintf(stderr, "pyhost: cannot ready the exception class %s\n", type->tp_name);
      return -1;
    }
  }

  // Made in advance: when the recursion limit is hit, making an instance
  // could recurse again.
  PyObject *args = NULL;
  PyObject *message = PyString_FromString("maximum recursion depth exceeded");
  // The tuple holds its own reference to message, so the local one can go at once. If the string
  // could not be made, args stays NULL and the next block is skipped.
  if (message != NULL) args = PyTuple_Pack(1, message);
  Py_XDECREF(message);
  if (args != NULL) {
    // Construction is done by hand in the two steps a class call would take. BaseException_new
    // alone would leave message empty; the init with its single argument sets it to the text.
    PyExc_RecursionErrorInst = BaseException_new(&_PyExc_RuntimeError, args, NULL);
    if (PyExc_RecursionErrorInst != NULL &&
        BaseException_init((PyBaseExceptionObject *)PyExc_RecursionErrorInst, args, NULL) < 0)
      Py_CLEAR(PyExc_RecursionErrorInst);
  }
  Py_XDECREF(args);
  // One test covers every failure above, from the string to the init, since each of them leaves
  // the pointer NULL.
  if (PyExc_RecursionErrorInst == NULL) {
    fprintf(stderr, "pyhost: cannot pre-allocate the RuntimeError instance for the recursion limit\n");
    return -1;
  }
  // The frames' start-up rides on this step, the last of the host's own
  // that runs once the types are ready.
  if (!_PyFrame_Init()) {
    fprintf(stderr, "pyhost: cannot initialise frames\n");
    return -1;
  }
  return 0;
}
