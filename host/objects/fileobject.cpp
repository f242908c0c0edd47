// File objects over the C library's streams, with the print statement's
// softspace flag; and the calls that write to any object with a write().
#include "Python.h"
#include "structmember.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

struct _fileobject {
  PyObject_HEAD
  FILE *f_fp;
  PyObject *f_name;
  PyObject *f_mode;
  // Called with the stream to close it. NULL means the stream belongs to someone else, and closing
  // the object only lets go of the pointer.
  int (*f_close)(FILE *);
  int f_softspace; /* the print statement's flag: a space is due */
  int f_binary;    /* 'b' in the mode */
  // This flag and the next are worked out from the mode by fill_file_fields, so that a wrong-way
  // call is refused before it reaches the stream.
  int readable;
  int writable;
};

static PyObject *err_closed(void) {
  PyErr_SetString(PyExc_ValueError, "I/O operation on closed file");
  return NULL;
}

static PyObject *err_mode(const char *action) {
  PyErr_Format(PyExc_IOError, "File not open for %s", action);
  return NULL;
}

// The exception is built from errno first, since clearerr comes after it. Clearing matters because
// get_line and file_read test ferror: a stale flag would make later good reads fail too. The NULL
// result lets callers return it directly.
static PyObject *err_errno(PyFileObject *f) {
  PyErr_SetFromErrno(PyExc_IOError);
  if (f->f_fp != NULL) clearerr(f->f_fp);
  return NULL;
}

// Sets everything but opens nothing. The mode string is created before any field changes, so a
// failure leaves the object as it was. The caller keeps its own reference to name, and the return
// value is f itself, not a new reference.
static PyFileObject *fill_file_fields(PyFileObject *f, FILE *fp, PyObject *name, const char *mode,
                                      int (*close)(FILE *)) {
  PyObject *o_mode = PyString_FromString(mode);
  if (o_mode == NULL) return NULL;
  // The new reference is taken before the old name is dropped, in case both are the same object.
  Py_INCREF(name);
  Py_CLEAR(f->f_name);
  f->f_name = name;
  Py_CLEAR(f->f_mode);
  f->f_mode = o_mode;
  f->f_close = close;
  f->f_softspace = 0;
  f->f_binary = strchr(mode, 'b') != NULL;
  f->readable = f->writable = 0;
  // The letters are looked for anywhere in the mode, and '+' turns on both directions. For
  // example, "rb" gives readable 1, writable 0 and binary 1, while "r+b" gives 1 for all three.
  if (strchr(mode, 'r') != NULL || strchr(mode, 'U') != NULL) f->readable = 1;
  if (strchr(mode, 'w') != NULL || strchr(mode, 'a') != NULL) f->writable = 1;
  if (strchr(mode, '+') != NULL) f->readable = f->writable = 1;
  f->f_fp = fp;
  return f;
}

// A directory opens for reading on Linux; the interpreter refuses it.
static int dircheck(PyFileObject *f) {
  struct stat buf;
  if (f->f_fp == NULL) return 0;
  if (fstat(fileno(f->f_fp), &buf) == 0 && S_ISDIR(buf.st_mode)) {
    // The three-item tuple gives the IOError its errno, strerror and filename attributes.
    PyObject *exc = Py_BuildValue("(isO)", EISDIR, strerror(EISDIR), f->f_name);
    if (exc != NULL) {
      PyErr_SetObject(PyExc_IOError, exc);
      Py_DECREF(exc);
    }
    // The stream stays in f_fp here, so the object's dealloc closes it through f_close.
    return -1;
  }
  return 0;
}

// Needs fill_file_fields to have run, because the error paths use f_name, and needs f_fp to be
// NULL, because fopen's result overwrites it. Returns f itself, or NULL with an exception set.
static PyFileObject *open_the_file(PyFileObject *f, const char *name, const char *mode) {
  // Must come before the strchr test below: strchr also matches the terminating NUL, so an empty
  // mode would pass as a valid first letter.
  if (mode[0] == '\0') {
    PyErr_SetString(PyExc_ValueError, "empty mode string");
    return NULL;
  }
  if (strchr("rwaU", mode[0]) == NULL) {
    PyErr_Format(PyExc_ValueError, "mode string must begin with one of 'r', 'w', 'a' or 'U', not '%.200s'", mode);
    return NULL;
  }
  // 'U' is universal newlines: a read mode for the C library.
  std::string cmode(mode);
  // A leading 'U' becomes 'r', and the loop below drops any other 'U': "Ub" is opened as "rb", and
  // "rU" as "r". The object's own mode string keeps the caller's spelling.
  if (cmode[0] == 'U') {
    cmode.erase(0, 1);
    cmode.insert(0, "r");
  }
  for (size_t i = cmode.find('U'); i != std::string::npos; i = cmode.find('U')) cmode.erase(i, 1);
  errno = 0;
  f->f_fp = fopen(name, cmode.c_str());
  if (f->f_fp == NULL) {
    if (errno == EINVAL) {
      PyObject *v = PyString_FromFormat("invalid mode ('%.50s') or filename", mode);
      // If building either object fails, the exception from that failure is the one left set.
      PyObject *exc = v != NULL ? Py_BuildValue("(iOO)", errno, v, f->f_name) : NULL;
      if (exc != NULL) {
        PyErr_SetObject(PyExc_IOError, exc);
        Py_DECREF(exc);
      }
      Py_XDECREF(v);
    } else
      PyErr_SetFromErrnoWithFilename(PyExc_IOError, name);
    return NULL;
  }
  if (dircheck(f) < 0) return NULL;
  return f;
}

// Returns None on success or when already closed, NULL with IOError when the close function gives
// EOF, and any other nonzero status as an int. With pclose as f_close, a command that exits with
// code 1 would thus typically give 256.
static PyObject *close_the_file(PyFileObject *f) {
  FILE *fp = f->f_fp;
  if (fp == NULL) Py_RETURN_NONE;
  // Cleared before the close call, so the object counts as closed even if that call fails, and the
  // same stream cannot be closed twice.
  f->f_fp = NULL;
  if (f->f_close == NULL) Py_RETURN_NONE;
  errno = 0;
  int sts = f->f_close(fp);
  if (sts == EOF) return PyErr_SetFromErrno(PyExc_IOError);
  if (sts != 0) return PyInt_FromLong((long)sts);
  Py_RETURN_NONE;
}

// Builds a valid closed object without looking at args or kwds, which is why PyFile_FromFile can
// pass NULL for both. The placeholder name and mode let file_repr work on an object whose __init__
// has not run.
static PyObject *file_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyFileObject *f = (PyFileObject *)type->tp_alloc(type, 0);
  if (f == NULL) return NULL;
  f->f_fp = NULL;
  f->f_close = NULL;
  f->f_softspace = 0;
  f->f_binary = 0;
  f->readable = f->writable = 0;
  Py_INCREF(Py_None);
  f->f_name = Py_None;
  f->f_mode = PyString_FromString("(null)");
  if (f->f_mode == NULL) {
    // Dealloc copes with the missing f_mode, as it releases both strings with Py_XDECREF.
    Py_DECREF(f);
    return NULL;
  }
  return (PyObject *)f;
}

static int file_init(PyFileObject *f, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"name", (char *)"mode", (char *)"buffering", NULL};
  char *name = NULL;
  const char *mode = "r";
  int bufsize = -1;

  if (!PyArg_ParseTupleAndKeywords(args, kwds, "s|si:file", kwlist, &name, &mode, &bufsize)) return -1;
  // __init__ can be called again on an open file. The old stream is closed first, since the refill
  // below would overwrite the only pointer to it; if that close fails, the new file is not opened.
  if (f->f_fp != NULL) {
    PyObject *closeresult = close_the_file(f);
    if (closeresult == NULL) return -1;
    Py_DECREF(closeresult);
  }
  PyObject *o_name = PyString_FromString(name);
  if (o_name == NULL) return -1;
  // Filled with a NULL stream before opening, so that f_name is there for error messages and
  // fclose is in place as soon as fopen succeeds.
  PyFileObject *filled = fill_file_fields(f, NULL, o_name, mode, fclose);
  Py_DECREF(o_name);
  if (filled == NULL || open_the_file(f, name, mode) == NULL) return -1;
  return 0;
}

// Wraps a stream that is already open, bypassing file_init. A NULL fp is allowed and gives a
// closed object, which PyFile_FromString then opens.
PyObject *PyFile_FromFile(FILE *fp, char *name, char *mode, int (*close)(FILE *)) {
  PyFileObject *f = (PyFileObject *)file_new(&PyFile_Type, NULL, NULL);
  if (f == NULL) return NULL;
  PyObject *o_name = PyString_FromString(name);
  if (o_name == NULL) {
    if (close != NULL && fp != NULL) close(fp);
    Py_DECREF(f);
    return NULL;
  }
  if (fill_file_fields(f, fp, o_name, mode, close) == NULL) {
    Py_DECREF(f);
    Py_DECREF(o_name);
    return NULL;
  }
  Py_DECREF(o_name);
  return (PyObject *)f;
}

PyObject *PyFile_FromString(char *name, char *mode) {
  PyFileObject *f = (PyFileObject *)PyFile_FromFile(NULL, name, mode, fclose);
  if (f != NULL && open_the_file(f, name, mode) == NULL) {
    // Dropping the only reference runs dealloc, which also closes a stream left behind by the
    // directory check.
    Py_DECREF(f);
    f = NULL;
  }
  return (PyObject *)f;
}

// Returns NULL both for a closed file and for an object that is not a file, and sets no exception.
// The stream still belongs to the file object, so the caller must not close it.
FILE *PyFile_AsFile(PyObject *f) {
  if (f == NULL || !PyFile_Check(f)) return NULL;
  return ((PyFileObject *)f)->f_fp;
}

// The name is a borrowed reference, good only while the file object holds it.
PyObject *PyFile_Name(PyObject *f) {
  if (f == NULL || !PyFile_Check(f)) return NULL;
  return ((PyFileObject *)f)->f_name;
}

// n <= 0: a whole line, newline included; n > 0: at most n bytes of it.
static PyObject *get_line(PyFileObject *f, int n) {
  std::string line;
  int c;
  errno = 0;
  // The limit is tested before getc, so no byte beyond it is taken from the stream. With n = 3,
  // "abcdef\n" comes back as "abc", "def" and "\n" over three calls.
  while ((n <= 0 || (int)line.size() < n) && (c = getc(f->f_fp)) != EOF) {
    line.push_back((char)c);
    if (c == '\n') break;
  }
  // EOF and a read error both end the loop; ferror tells them apart. On an error the bytes
  // gathered so far are dropped, while at EOF they are returned, possibly as an empty string.
  if (ferror(f->f_fp)) return err_errno(f);
  return PyString_FromStringAndSize(line.data(), (Py_ssize_t)line.size());
}

PyObject *PyFile_GetLine(PyObject *f, int n) {
  PyObject *result;

  if (f == NULL) {
    PyErr_BadInternalCall();
    return NULL;
  }
  if (PyFile_Check(f)) {
    PyFileObject *fo = (PyFileObject *)f;
    if (fo->f_fp == NULL) return err_closed();
    if (!fo->readable) return err_mode("reading");
    result = get_line(fo, n);
  } else {
    PyObject *reader = PyObject_GetAttrString(f, "readline");
    if (reader == NULL) return NULL;
    // Without a positive limit, readline is called with no argument at all, so objects whose
    // readline takes no size work too.
    PyObject *args = n <= 0 ? PyTuple_New(0) : Py_BuildValue("(i)", n);
    if (args == NULL) {
      Py_DECREF(reader);
      return NULL;
    }
    result = PyEval_CallObject(reader, args);
    Py_DECREF(reader);
    Py_DECREF(args);
    if (result != NULL && !PyString_Check(result) && !PyUnicode_Check(result)) {
      Py_DECREF(result);
      PyErr_SetString(PyExc_TypeError, "object.readline() returned non-string");
      return NULL;
    }
  }
  // n < 0: raw_input's way, the newline dropped and EOF an error.
  if (n < 0 && result != NULL && PyString_Check(result)) {
    const char *s = PyString_AS_STRING(result);
    Py_ssize_t len = PyString_GET_SIZE(result);
    // Zero length can only mean end of file, because a blank line arrives as "\n" with length 1.
    if (len == 0) {
      Py_DECREF(result);
      PyErr_SetString(PyExc_EOFError, "EOF when reading a line");
      return NULL;
    }
    if (s[len - 1] == '\n') {
      // The copy is made before result is released, since s points into it. If the copy fails, v
      // is NULL and is returned with its exception.
      PyObject *v = PyString_FromStringAndSize(s, len - 1);
      Py_DECREF(result);
      result = v;
    }
  }
  return result;
}

// Anything short of n bytes counts as a failure; n = 0 succeeds. Success means that stdio took the
// bytes, so a device error may only show up at a later flush or close.
static int write_bytes(PyFileObject *f, const char *s, size_t n) {
  errno = 0;
  size_t written = fwrite(s, 1, n, f->f_fp);
  if (written != n) {
    err_errno(f);
    return -1;
  }
  return 0;
}

// Py_PRINT_RAW selects str(v), otherwise repr(v) is written. Returns 0, or -1 with an exception
// set.
int PyFile_WriteObject(PyObject *v, PyObject *f, int flags) {
  if (f == NULL) {
    PyErr_SetString(PyExc_TypeError, "writeobject with NULL file");
    return -1;
  }
  if (PyFile_Check(f)) {
    PyFileObject *fobj = (PyFileObject *)f;
    if (fobj->f_fp == NULL) {
      err_closed();
      return -1;
    }
    PyObject *s = (flags & Py_PRINT_RAW) ? PyObject_Str(v) : PyObject_Repr(v);
    if (s == NULL) return -1;
    int err = -1;
    if (PyString_Check(s))
      err = write_bytes(fobj, PyString_AS_STRING(s), (size_t)PyString_GET_SIZE(s));
    else
      PyErr_SetString(PyExc_TypeError, "str() or repr() returned non-string");
    Py_DECREF(s);
    return err;
  }

  PyObject *writer = PyObject_GetAttrString(f, "write");
  if (writer == NULL) return -1;
  PyObject *value;
  if (flags & Py_PRINT_RAW) {
    // A unicode object is handed over unconverted, leaving any encoding to the receiving object's
    // write method.
    if (PyUnicode_Check(v)) {
      value = v;
      Py_INCREF(value);
    } else
      value = PyObject_Str(v);
  } else
    value = PyObject_Repr(v);
  if (value == NULL) {
    Py_DECREF(writer);
    return -1;
  }
  PyObject *args = PyTuple_Pack(1, value);
  if (args == NULL) {
    Py_DECREF(value);
    Py_DECREF(writer);
    return -1;
  }
  PyObject *result = PyEval_CallObject(writer, args);
  // The tuple holds its own reference to value, so both are released here.
  Py_DECREF(args);
  Py_DECREF(value);
  Py_DECREF(writer);
  if (result == NULL) return -1;
  Py_DECREF(result);
  return 0;
}

int PyFile_WriteString(const char *s, PyObject *f) {
  if (f == NULL) {
    // An exception that is already pending is kept, as it probably explains the NULL file.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "null file for PyFile_WriteString");
    return -1;
  }
  if (PyFile_Check(f)) {
    FILE *fp = PyFile_AsFile(f);
    if (fp == NULL) {
      err_closed();
      return -1;
    }
    fputs(s, fp);
    return 0;
  }
  // Python code should not be called with an exception pending, and write may be Python code.
  if (PyErr_Occurred()) return -1;
  PyObject *v = PyString_FromString(s);
  if (v == NULL) return -1;
  int err = PyFile_WriteObject(v, f, Py_PRINT_RAW);
  Py_DECREF(v);
  return err;
}

// Stores the new flag and returns the old one in a single call, so the caller can decide whether a
// space is due. An object with no softspace attribute, or one that is not an int, reports 0.
int PyFile_SoftSpace(PyObject *f, int newflag) {
  long oldflag = 0;

  if (f == NULL) return 0;
  if (PyFile_Check(f)) {
    oldflag = ((PyFileObject *)f)->f_softspace;
    ((PyFileObject *)f)->f_softspace = newflag;
    return (int)oldflag;
  }
  // Any object: through its softspace attribute, errors ignored.
  PyObject *v = PyObject_GetAttrString(f, "softspace");
  if (v == NULL)
    PyErr_Clear();
  else {
    if (PyInt_Check(v)) oldflag = PyInt_AsLong(v);
    Py_DECREF(v);
  }
  v = PyInt_FromLong((long)newflag);
  if (v == NULL)
    PyErr_Clear();
  else {
    if (PyObject_SetAttrString(f, "softspace", v) != 0) PyErr_Clear();
    Py_DECREF(v);
  }
  return (int)oldflag;
}

static int as_int(PyObject *o, int *out) {
  long value = PyInt_Check(o) ? PyInt_AsLong(o) : PyLong_AsLong(o);
  // -1 is also a legitimate value, so only a pending exception marks a failed conversion.
  if (value == -1 && PyErr_Occurred()) return -1;
  // Where long is 64 bits, a value such as 2147483648 fits it but not an int; this test stops it
  // from being cut down to a different number.
  if (value > INT_MAX || value < INT_MIN) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return -1;
  }
  *out = (int)value;
  return 0;
}

// Accepts an int, a long, or an object whose fileno() returns one. Negative descriptors are
// refused at the end, so a result of -1 can only mean an error.
int PyObject_AsFileDescriptor(PyObject *o) {
  int fd;

  if (PyInt_Check(o) || PyLong_Check(o)) {
    if (as_int(o, &fd) < 0) return -1;
  } else {
    PyObject *meth = PyObject_GetAttrString(o, "fileno");
    if (meth == NULL) {
      // Replaces whatever the attribute lookup raised, so the caller sees a TypeError about the
      // argument.
      PyErr_SetString(PyExc_TypeError, "argument must be an int, or have a fileno() method");
      return -1;
    }
    PyObject *fno = PyEval_CallObject(meth, NULL);
    Py_DECREF(meth);
    if (fno == NULL) return -1;
    if (!PyInt_Check(fno) && !PyLong_Check(fno)) {
      PyErr_SetString(PyExc_TypeError, "fileno() returned a non-integer");
      Py_DECREF(fno);
      return -1;
    }
    int status = as_int(fno, &fd);
    Py_DECREF(fno);
    if (status < 0) return -1;
  }
  if (fd < 0) {
    PyErr_Format(PyExc_ValueError, "file descriptor cannot be a negative integer (%i)", fd);
    return -1;
  }
  return fd;
}

/* ---- methods ---------------------------------------------------------- */

static PyObject *file_write(PyFileObject *f, PyObject *arg) {
  PyObject *encoded = NULL;
  const char *s;
  Py_ssize_t n;

  if (f->f_fp == NULL) return err_closed();
  if (!f->writable) return err_mode("writing");
  if (PyString_Check(arg)) {
    s = PyString_AS_STRING(arg);
    n = PyString_GET_SIZE(arg);
  } else if (PyUnicode_Check(arg)) {
    // This is a borrowed reference, cached on the unicode object itself, so it is not released
    // here. Text that the default encoding cannot express fails at this point, before anything is
    // written.
    encoded = _PyUnicode_AsDefaultEncodedString(arg, NULL);
    if (encoded == NULL) return NULL;
    s = PyString_AS_STRING(encoded);
    n = PyString_GET_SIZE(encoded);
  } else {
    /* 2.7's words for a binary file's "s*" and a text file's "t#". */
    if (f->f_binary)
      PyErr_Format(PyExc_TypeError, "argument 1 must be string or buffer, not %.50s",
                   arg == Py_None ? "None" : Py_TYPE(arg)->tp_name);
    else
      PyErr_SetString(PyExc_TypeError, "expected a string or other character buffer object");
    return NULL;
  }
  // An explicit write cancels the space that print still owed, even if the write then fails.
  f->f_softspace = 0;
  if (write_bytes(f, s, (size_t)n) < 0) return NULL;
  Py_RETURN_NONE;
}

// Items are written as they are drawn from the iterator, with no newlines added. Lines before a
// bad item or a failed write have therefore already gone to the stream.
static PyObject *file_writelines(PyFileObject *f, PyObject *seq) {
  if (f->f_fp == NULL) return err_closed();
  PyObject *it = PyObject_GetIter(seq);
  if (it == NULL) {
    PyErr_SetString(PyExc_TypeError, "writelines() requires an iterable argument");
    return NULL;
  }
  PyObject *line;
  while ((line = PyIter_Next(it)) != NULL) {
    if (!PyString_Check(line)) {
      Py_DECREF(line);
      Py_DECREF(it);
      PyErr_SetString(PyExc_TypeError, "writelines() argument must be a sequence of strings");
      return NULL;
    }
    // file_write checks the stream again for each line, which matters because the iterator may run
    // code that closes this file.
    PyObject *result = file_write(f, line);
    Py_DECREF(line);
    if (result == NULL) {
      Py_DECREF(it);
      return NULL;
    }
    Py_DECREF(result);
  }
  Py_DECREF(it);
  // PyIter_Next returns NULL both at the end and on an error; only the pending exception tells
  // which it was.
  if (PyErr_Occurred()) return NULL;
  Py_RETURN_NONE;
}

static PyObject *file_flush(PyFileObject *f, PyObject *) {
  if (f->f_fp == NULL) return err_closed();
  errno = 0;
  if (fflush(f->f_fp) != 0) return err_errno(f);
  Py_RETURN_NONE;
}

static PyObject *file_close(PyFileObject *f, PyObject *) { return close_the_file(f); }

static PyObject *file_readline(PyFileObject *f, PyObject *args) {
  int n = -1;
  if (f->f_fp == NULL) return err_closed();
  if (!f->readable) return err_mode("reading");
  if (!PyArg_ParseTuple(args, "|i:readline", &n)) return NULL;
  // Answered here because get_line takes 0 to mean a whole line. Negative or absent sizes are
  // turned into that 0 below.
  if (n == 0) return PyString_FromString("");
  return get_line(f, n < 0 ? 0 : n);
}

// Collects blocks until the request is met or the stream runs out; a negative or absent size reads
// to the end. A request for 10000 bytes asks fread for 8192 and then for 1808.
static PyObject *file_read(PyFileObject *f, PyObject *args) {
  long bytesrequested = -1;
  if (f->f_fp == NULL) return err_closed();
  if (!f->readable) return err_mode("reading");
  if (!PyArg_ParseTuple(args, "|l:read", &bytesrequested)) return NULL;
  std::string data;
  char buffer[8192];
  errno = 0;
  while (bytesrequested < 0 || (long)data.size() < bytesrequested) {
    size_t want = sizeof(buffer);
    if (bytesrequested >= 0 && (size_t)(bytesrequested - (long)data.size()) < want)
      want = (size_t)(bytesrequested - (long)data.size());
    size_t got = fread(buffer, 1, want, f->f_fp);
    data.append(buffer, got);
    // fread comes up short only at end of file or on an error, and the ferror test after the loop
    // separates the two.
    if (got < want) break;
  }
  if (ferror(f->f_fp)) return err_errno(f);
  return PyString_FromStringAndSize(data.data(), (Py_ssize_t)data.size());
}

static PyObject *file_fileno(PyFileObject *f, PyObject *) {
  if (f->f_fp == NULL) return err_closed();
  return PyInt_FromLong((long)fileno(f->f_fp));
}

static PyObject *file_isatty(PyFileObject *f, PyObject *) {
  if (f->f_fp == NULL) return err_closed();
  return PyBool_FromLong(isatty(fileno(f->f_fp)));
}

// Each flag must match its function's signature: METH_O passes the bare argument, METH_VARARGS a
// tuple, and METH_NOARGS a NULL that the function ignores.
static PyMethodDef file_methods[] = {
    {"write", (PyCFunction)file_write, METH_O, NULL},
    {"writelines", (PyCFunction)file_writelines, METH_O, NULL},
    {"flush", (PyCFunction)file_flush, METH_NOARGS, NULL},
    {"close", (PyCFunction)file_close, METH_NOARGS, NULL},
    {"readline", (PyCFunction)file_readline, METH_VARARGS, NULL},
    {"read", (PyCFunction)file_read, METH_VARARGS, NULL},
    {"fileno", (PyCFunction)file_fileno, METH_NOARGS, NULL},
    {"isatty", (PyCFunction)file_isatty, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static PyObject *get_closed(PyFileObject *f, void *) { return PyBool_FromLong((long)(f->f_fp == NULL)); }

static PyGetSetDef file_getsetlist[] = {
    {(char *)"closed", (getter)get_closed, NULL, (char *)"True if the file is closed", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// softspace is the only one Python code can assign, having no RO flag. T_INT requires f_softspace
// to remain a plain int.
static PyMemberDef file_memberlist[] = {
    {(char *)"softspace", T_INT, offsetof(PyFileObject, f_softspace), 0,
     (char *)"flag indicating that a space needs to be printed; used by print"},
    {(char *)"mode", T_OBJECT, offsetof(PyFileObject, f_mode), RO,
     (char *)"file mode ('r', 'U', 'w', 'a', possibly with 'b' or '+' added)"},
    {(char *)"name", T_OBJECT, offsetof(PyFileObject, f_name), RO, (char *)"file name"},
    {NULL, 0, 0, 0, NULL},
};

// The quotes around the name come from its own repr. A file made by __new__ alone shows as <closed
// file None, mode '(null)' at ...>.
static PyObject *file_repr(PyFileObject *f) {
  PyObject *name = PyObject_Repr(f->f_name);
  if (name == NULL) return NULL;
  PyObject *ret = PyString_FromFormat("<%s file %s, mode '%s' at %p>", f->f_fp == NULL ? "closed" : "open",
                                      PyString_AsString(name), PyString_AsString(f->f_mode), (void *)f);
  Py_DECREF(name);
  return ret;
}

// A destructor has no caller to raise to, so a failed close is printed to stderr, which also
// clears the exception. A stream without a close function is left open for its owner.
static void file_dealloc(PyFileObject *f) {
  if (f->f_fp != NULL && f->f_close != NULL) {
    PyObject *ret = close_the_file(f);
    if (ret == NULL) {
      PySys_WriteStderr("close failed in file object destructor:\n");
      PyErr_Print();
    } else
      Py_DECREF(ret);
  }
  Py_XDECREF(f->f_name);
  Py_XDECREF(f->f_mode);
  Py_TYPE(f)->tp_free((PyObject *)f);
}

// Creation is split between file_new, which makes a closed object, and file_init, which opens it.
// Subclassing is allowed, which is why dealloc frees through the object's own type.
PyTypeObject PyFile_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "file",
    /* tp_basicsize */ sizeof(PyFileObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ (destructor)file_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ (reprfunc)file_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ PyObject_GenericSetAttr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    /* tp_doc */
    "file(name[, mode[, buffering]]) -> file object\n\n"
    "Open a file.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ file_methods,
    /* tp_members */ file_memberlist,
    /* tp_getset */ file_getsetlist,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ (initproc)file_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ file_new,
    /* tp_free */ PyObject_Free,
};
