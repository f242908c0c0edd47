// File objects over C streams, and the calls that write to any object:
// opening, writing str or repr, reading lines, softspace on files and on
// other objects, closed files, and file descriptors.
#include "compare.h"

#include <stdlib.h>

#include <string>

using compare::integer;
using compare::text;

namespace {

// A scratch file of this process; `tag` keeps one case's file apart.
std::string scratch_path(const char *tag = "") {
  // The process id keeps runs at the same time from sharing a file. Cases that use the default tag
  // share one path within a run, and rely on mode "w" emptying it.
  return "/tmp/tonesplit-compare-file-" + std::to_string((long)getpid()) + tag + ".txt";
}

// PyFile_FromString takes plain char pointers, hence &path[0] and the cast. Returns NULL with the
// exception set when the mode or the path is refused.
PyObject *open_scratch(const char *mode, const char *tag = "") {
  std::string path = scratch_path(tag);
  return PyFile_FromString(&path[0], const_cast<char *>(mode));
}

// Without a format the method is called with no arguments. Otherwise `argument` is the single
// value, so the format must consume exactly one C string, as "(s)" does; cases passing an int or
// an object call PyObject_CallMethod themselves.
PyObject *call(PyObject *object, const char *name, const char *format = NULL, const char *argument = NULL) {
  return format == NULL ? PyObject_CallMethod(object, const_cast<char *>(name), NULL)
                        : PyObject_CallMethod(object, const_cast<char *>(name), const_cast<char *>(format), argument);
}

// Drops a call's result. (Py_XDECREF is a macro that may evaluate its
// argument more than once: never give it a call.)
void discard(PyObject *result) { Py_XDECREF(result); }

PyObject *status(int value) { return compare::int_result(value); }

// The file's text, read back with the C library.
PyObject *scratch_contents(const char *tag = "") {
  // Opens the file separately from any Python file object, so text still in a writer's buffer
  // isn't seen: writers have to be closed first.
  FILE *f = fopen(scratch_path(tag).c_str(), "rb");
  if (f == NULL) return text("<unreadable>");
  // At most 256 bytes are shown, which is more than the cases that use this helper write.
  char buffer[256];
  size_t n = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  return PyString_FromStringAndSize(buffer, (Py_ssize_t)n);
}

// The NULL close function means the stream stays open when the Python object dies. That matters
// because callers pass stdout and stderr, which later output still needs.
PyObject *file_of(FILE *stream, const char *name) {
  return PyFile_FromFile(stream, const_cast<char *>(name), const_cast<char *>("w"), NULL);
}

// Here `self` is not an instance but the list given to PyCFunction_NewEx, so calling the function
// records its argument there. Returning None makes it behave like an ordinary write method.
PyObject *append_to_self(PyObject *self, PyObject *arg) {
  if (PyList_Append(self, arg) < 0) return NULL;
  Py_RETURN_NONE;
}

// Kept at namespace scope because a function object stores a pointer to its definition rather than
// a copy.
PyMethodDef write_def = {"write", (PyCFunction)append_to_self, METH_O, NULL};

const compare::Case cases[] = {
    {"open a missing file",
     [] { return PyFile_FromString(const_cast<char *>("/nonexistent/dir/x"), const_cast<char *>("r")); }},
    {"open a directory", [] { return PyFile_FromString(const_cast<char *>("/tmp"), const_cast<char *>("r")); }},
    {"open with mode x", [] { return open_scratch("x"); }},
    {"open with an empty mode", [] { return open_scratch(""); }},
    {"WriteObject raw, repr, and WriteString",
     [] {
       PyObject *f = open_scratch("w");
       if (f == NULL) return (PyObject *)NULL;
       // The apostrophe makes the raw and repr forms easy to tell apart, because repr switches to
       // double quotes for it.
       PyObject *t = text("it's");
       PyObject *n = integer(27);
       PyObject *u = PyUnicode_FromString("u");
       // Elements of a braced list are evaluated from left to right, which function arguments are
       // not, so the writes happen in this order. The file then holds: it's "it's" 27u'u'u
       int results[] = {PyFile_WriteObject(t, f, Py_PRINT_RAW),
                        PyFile_WriteString(" ", f),
                        PyFile_WriteObject(t, f, 0),
                        PyFile_WriteString(" ", f),
                        PyFile_WriteObject(n, f, Py_PRINT_RAW),
                        PyFile_WriteObject(u, f, 0),
                        PyFile_WriteObject(u, f, Py_PRINT_RAW)};
       // Closing flushes the buffered text, which scratch_contents() then reads through a stream
       // of its own.
       PyObject *closed = call(f, "close");
       Py_XDECREF(closed);
       PyObject *result = Py_BuildValue("(iiiiiiiN)", results[0], results[1], results[2], results[3], results[4],
                                        results[5], results[6], scratch_contents());
       Py_DECREF(u);
       Py_DECREF(n);
       Py_DECREF(t);
       Py_DECREF(f);
       return result;
     }},
    {"a closed file refuses writes",
     [] {
       PyObject *f = open_scratch("w");
       if (f == NULL) return (PyObject *)NULL;
       discard(call(f, "close"));
       PyObject *shown = PyList_New(0);
       int s = PyFile_WriteString("more", f);
       PyObject *e1 = PyErr_Occurred() ? PyObject_Str(PyErr_Occurred()) : NULL;
       // Cleared after each attempt, so that the next check sees the error of its own call and not
       // one left over.
       PyErr_Clear();
       PyObject *t = text("x");
       int s2 = PyFile_WriteObject(t, f, 0);
       PyErr_Clear();
       PyObject *w = call(f, "write", "(s)", "x");
       PyObject *e3 = w == NULL ? PyObject_Str(PyErr_Occurred()) : NULL;
       PyErr_Clear();
       Py_XDECREF(w);
       // The empty strings stand in for a missing error, because a NULL under an N code would turn
       // the whole tuple into a failure.
       PyObject *result = Py_BuildValue("(iNiNN)", s, e1 != NULL ? e1 : PyString_FromString(""), s2,
                                        e3 != NULL ? e3 : PyString_FromString(""), PyObject_GetAttrString(f, "closed"));
       Py_DECREF(t);
       Py_DECREF(shown);
       Py_DECREF(f);
       return result;
     }},
    {"write on a closed file",
     [] {
       PyObject *f = open_scratch("w");
       if (f == NULL) return (PyObject *)NULL;
       discard(call(f, "close"));
       // Unlike the case before, the exception isn't caught: the NULL result and the pending error
       // are the outcome.
       PyObject *w = call(f, "write", "(s)", "x");
       Py_DECREF(f);
       return w;
     }},
    {"write of an int",
     [] {
       PyObject *f = open_scratch("w");
       if (f == NULL) return (PyObject *)NULL;
       // The int has to reach write() unconverted to provoke its type error, and call() can pass
       // nothing but C strings.
       PyObject *w = PyObject_CallMethod(f, const_cast<char *>("write"), const_cast<char *>("(i)"), 5);
       Py_DECREF(f);
       return w;
     }},
    {"read of a file open for writing",
     [] {
       PyObject *f = open_scratch("w");
       if (f == NULL) return (PyObject *)NULL;
       // The stream is open but in the wrong direction, so the refusal comes from the file's mode
       // and not from its being closed.
       PyObject *r = call(f, "read");
       Py_DECREF(f);
       return r;
     }},
    {"write, writelines, then read lines back",
     [] {
       // Uses a tag of its own, so the shared scratch file is left alone; main removes this path
       // separately.
       PyObject *f = open_scratch("w", "-lines");
       if (f == NULL) return (PyObject *)NULL;
       discard(call(f, "write", "(s)", "one\n"));
       PyObject *lines = Py_BuildValue("[ss]", "two\n", "three");
       // Neither write nor writelines adds line ends, so the file holds "one\n", "two\n" and
       // "three", the last without a newline.
       discard(PyObject_CallMethod(f, const_cast<char *>("writelines"), const_cast<char *>("(O)"), lines));
       Py_DECREF(lines);
       discard(call(f, "close"));
       Py_DECREF(f);
       PyObject *contents = scratch_contents("-lines");
       PyObject *r = open_scratch("r", "-lines");
       if (r == NULL) return (PyObject *)NULL;
       // Each read continues where the one before stopped, so these statements can't be reordered.
       // Limit 0 means a whole line with its newline: "one\n". Limit 2 stops early with "tw". A
       // negative limit reads to the end of that line and strips the newline, giving "o". The
       // final read returns "three".
       PyObject *first = PyFile_GetLine(r, 0);
       PyObject *part = PyFile_GetLine(r, 2);
       PyObject *stripped = PyFile_GetLine(r, -1);
       PyObject *rest = call(r, "read");
       PyObject *result =
           Py_BuildValue("(NNNNNN)", contents, first, part, stripped, rest, PyObject_GetAttrString(r, "mode"));
       Py_DECREF(r);
       return result;
     }},
    {"GetLine at the end, stripped",
     [] {
       PyObject *f = open_scratch("w");
       if (f == NULL) return (PyObject *)NULL;
       // Dropping the last reference closes the file, and mode "w" has already emptied it, so the
       // reader below starts at the end.
       Py_DECREF(f);
       PyObject *r = open_scratch("r");
       // With a negative limit, end of file raises EOFError, because an empty str would look like
       // a blank line that had been stripped.
       PyObject *line = r != NULL ? PyFile_GetLine(r, -1) : NULL;
       Py_XDECREF(r);
       return line;
     }},
    {"GetLine at the end",
     [] {
       PyObject *f = open_scratch("w");
       if (f == NULL) return (PyObject *)NULL;
       Py_DECREF(f);
       PyObject *r = open_scratch("r");
       // With limit 0 the newline is kept, so an empty str can only mean end of file, and it is
       // returned without an exception.
       PyObject *line = r != NULL ? PyFile_GetLine(r, 0) : NULL;
       Py_XDECREF(r);
       return line;
     }},
    {"repr of a file over stdout",
     [] {
       PyObject *f = file_of(stdout, "<stdout>");
       PyObject *r = PyObject_Repr(f);
       Py_DECREF(f);
       return r;
     }},
    {"PyFile_AsFile of None", [] { return PyBool_FromLong(PyFile_AsFile(Py_None) == NULL); }},
    {"softspace of a file",
     [] {
       PyObject *f = file_of(stdout, "<stdout>");
       // PyFile_SoftSpace stores the new flag and returns the old one: `a` is 0, `b` is 1, and the
       // attribute then reads 1.
       int a = PyFile_SoftSpace(f, 1);
       int b = PyFile_SoftSpace(f, 1);
       PyObject *flag = PyObject_GetAttrString(f, "softspace");
       PyObject *zero = integer(0);
       PyObject_SetAttrString(f, "softspace", zero);
       Py_DECREF(zero);
       // The attribute was reset to 0, so the old value returned is 0 while the flag becomes 1
       // again.
       int c = PyFile_SoftSpace(f, 1);
       // Writing through the method clears the flag, so `d` is 0 even though the call before had
       // set it to 1.
       discard(call(f, "write", "(s)", "x"));
       fflush(stdout);
       int d = PyFile_SoftSpace(f, 0);
       // Ends the line the "x" was written on, so that later output starts on a fresh one.
       puts("");
       Py_DECREF(f);
       return Py_BuildValue("(iiNii)", a, b, flag, c, d);
     }},
    {"softspace of NULL", [] { return PyInt_FromLong(PyFile_SoftSpace(NULL, 1)); }},
    {"writing through a write attribute",
     [] {
       // A module serves as a plain object that accepts new attributes and isn't a file, which
       // sends the calls below through its `write` attribute.
       PyObject *sink = PyModule_New("sink");
       PyObject *written = PyList_New(0);
       PyObject *write = PyCFunction_NewEx(&write_def, written, NULL);
       PyObject_SetAttrString(sink, "write", write);
       PyObject *t = text("msg");
       PyObject *u = PyUnicode_FromString("u");
       // The list records what each call passed on, in order: 'msg', "'msg'", then the unicode
       // object itself for the raw form, its repr as a str, and "\n".
       int results[] = {PyFile_WriteObject(t, sink, Py_PRINT_RAW), PyFile_WriteObject(t, sink, 0),
                        PyFile_WriteObject(u, sink, Py_PRINT_RAW), PyFile_WriteObject(u, sink, 0),
                        PyFile_WriteString("\n", sink)};
       // The O code gives the tuple its own reference to the list, since the local one is dropped
       // below.
       PyObject *result =
           Py_BuildValue("(iiiiiO)", results[0], results[1], results[2], results[3], results[4], written);
       Py_DECREF(u);
       Py_DECREF(t);
       Py_DECREF(write);
       Py_DECREF(written);
       Py_DECREF(sink);
       return result;
     }},
    {"WriteString to an object without write",
     [] {
       PyObject *plain = PyModule_New("plain");
       // The module has no `write`, so the lookup fails and the status is -1.
       int s = PyFile_WriteString("x", plain);
       Py_DECREF(plain);
       return status(s);
     }},
    {"WriteObject to NULL",
     [] {
       PyObject *t = text("msg");
       int s = PyFile_WriteObject(t, NULL, 0);
       Py_DECREF(t);
       return status(s);
     }},
    {"softspace through the attribute",
     [] {
       PyObject *sink = PyModule_New("sink");
       // On other objects the flag lives in an attribute. A missing one counts as 0 and its
       // AttributeError is swallowed, so `a` and `pending` are 0, and the call leaves softspace
       // set to 1.
       int a = PyFile_SoftSpace(sink, 1);
       int pending = PyErr_Occurred() != NULL;
       PyObject *flag = PyObject_GetAttrString(sink, "softspace");
       int b = PyFile_SoftSpace(sink, 0);
       PyObject *yes = text("yes");
       PyObject_SetAttrString(sink, "softspace", yes);
       Py_DECREF(yes);
       // A value that isn't an int also counts as 0. None can't take the attribute at all, and
       // that failure is cleared as well, so `still` is 0.
       int c = PyFile_SoftSpace(sink, 0);
       int d = PyFile_SoftSpace(Py_None, 1);
       int still = PyErr_Occurred() != NULL;
       Py_DECREF(sink);
       return Py_BuildValue("(iiNiiii)", a, pending, flag, b, c, d, still);
     }},
    {"descriptor of a file over stderr",
     [] {
       PyObject *f = file_of(stderr, "<stderr>");
       // For an object that isn't an integer the descriptor comes from its fileno() method, so
       // stderr gives 2.
       int fd = PyObject_AsFileDescriptor(f);
       PyObject *tty = call(f, "isatty");
       Py_DECREF(f);
       return Py_BuildValue("(iN)", fd, tty);
     }},
    {"descriptor of 3",
     [] {
       PyObject *three = integer(3);
       // An integer is taken as the descriptor itself, without checking that it is open.
       int fd = PyObject_AsFileDescriptor(three);
       Py_DECREF(three);
       return status(fd);
     }},
    {"descriptor of -1",
     [] {
       PyObject *m = integer(-1);
       // A negative number is refused with ValueError, so this -1 is the error return and not the
       // value passed in.
       int fd = PyObject_AsFileDescriptor(m);
       Py_DECREF(m);
       return status(fd);
     }},
    {"descriptor of None", [] { return status(PyObject_AsFileDescriptor(Py_None)); }},
    {"descriptor of a long",
     [] {
       PyObject *l = PyLong_FromLong(4);
       int fd = PyObject_AsFileDescriptor(l);
       Py_DECREF(l);
       return status(fd);
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  // Runs after the cases because they share and reopen these files. A case with a new tag needs an
  // unlink of its own here.
  unlink(scratch_path().c_str());
  unlink(scratch_path("-lines").c_str());
  return 0;
}
