// Reporting an uncaught exception: the traceback and last line on
// sys.stderr, and SystemExit turned into the process's exit status.
#include "Python.h"

#include <stdio.h>
#include <string.h>

// Ends a line that the print statement left open on sys.stdout.
static int flush_line(void) {
  // PySys_GetObject lends its reference, so nothing is released here. Setting the soft space to 0
  // returns the old value, which is nonzero just when a print ended with a comma. A nonzero result
  // means the newline could not be written and an exception is pending, which the callers clear.
  PyObject *f = PySys_GetObject((char *)"stdout");
  if (f == NULL || f == Py_None) return 0;
  if (!PyFile_SoftSpace(f, 0)) return 0;
  return PyFile_WriteString("\n", f);
}

// Expects a SystemExit to be pending and takes it over. Each path ends in Py_Exit, so control does
// not come back to PyErr_PrintEx, which goes on as though the exception were some other kind.
static void handle_system_exit(void) {
  PyObject *exception, *value, *tb;
  int exitcode = 0;

  PyErr_Fetch(&exception, &value, &tb);
  if (flush_line()) PyErr_Clear();
  fflush(stdout);
  // An exit without a value keeps status 0 and prints nothing.
  if (value == NULL || value == Py_None) goto done;
  // The fetched exception has not been normalized, so value may be the bare argument instead of an
  // instance. An int 3 raised that way skips this block and is used as the status directly.
  if (PyExceptionInstance_Check(value)) {
    // The status is the instance's `code`; without one, the instance
    // itself is printed below.
    PyObject *code = PyObject_GetAttrString(value, "code");
    if (code != NULL) {
      // The new reference to `code` replaces the one to the instance, so that value still owns
      // exactly one reference when it reaches PyErr_Restore.
      Py_DECREF(value);
      value = code;
      if (value == Py_None) goto done;
    } else
      PyErr_Clear();
  }
  if (PyInt_Check(value))
    exitcode = (int)PyInt_AsLong(value);
  else if (PyLong_Check(value)) {
    /* As 2.7: a long too big for a C long gives -1. */
    exitcode = (int)PyLong_AsLong(value);
    // Drops the OverflowError of a long that is too big, leaving the -1 as the status.
    PyErr_Clear();
  } else {
    // Any other object is a message: it is printed and the status becomes 1, so an exit with "bad
    // input" writes that text and reports failure.
    PyObject *sys_stderr = PySys_GetObject((char *)"stderr");
    if (sys_stderr != NULL && sys_stderr != Py_None) {
      if (PyFile_WriteObject(value, sys_stderr, Py_PRINT_RAW) < 0) PyErr_Clear();
      PyFile_WriteString("\n", sys_stderr);
    } else {
      // Without a usable sys.stderr the text goes to the C stream instead.
      PyObject *s = PyObject_Str(value);
      if (s != NULL && PyString_Check(s))
        fputs(PyString_AS_STRING(s), stderr);
      else
        PyErr_Clear();
      Py_XDECREF(s);
      fputc('\n', stderr);
    }
    fflush(stderr);
    exitcode = 1;
  }

done:
  // Released before exiting, so that their destructors run.
  PyErr_Restore(exception, value, tb);
  // PyErr_Restore took over the three references, and clearing the error indicator drops them.
  PyErr_Clear();
  Py_Exit(exitcode);
}

// Returns 1 with a new reference in *message that the caller must release, while *filename and
// *text are borrowed pointers into strings of err. Returns 0 with an exception pending and
// *message NULL if an attribute is missing or of the wrong type.
static int parse_syntax_error(PyObject *err, PyObject **message, const char **filename, int *lineno, int *offset,
                              const char **text) {
  PyObject *v;
  long hold;

  *message = NULL;
  *filename = NULL;
  *text = NULL;
  // Released at once: the exception instance keeps them alive.
  if ((*message = PyObject_GetAttrString(err, "msg")) == NULL) goto error;
  if ((v = PyObject_GetAttrString(err, "filename")) == NULL) goto error;
  *filename = v == Py_None ? NULL : PyString_AsString(v);
  Py_DECREF(v);
  // v has been released by now and is only compared as a pointer. A NULL filename is an error
  // unless the attribute was None.
  if (v != Py_None && *filename == NULL) goto error;
  if ((v = PyObject_GetAttrString(err, "lineno")) == NULL) goto error;
  hold = PyInt_AsLong(v);
  Py_DECREF(v);
  // A negative number is legitimate by itself, so only a pending exception marks a failed
  // conversion.
  if (hold < 0 && PyErr_Occurred()) goto error;
  *lineno = (int)hold;
  if ((v = PyObject_GetAttrString(err, "offset")) == NULL) goto error;
  // None means that no column is known, and -1 tells print_error_text to leave the caret out.
  if (v == Py_None) {
    *offset = -1;
    Py_DECREF(v);
  } else {
    hold = PyInt_AsLong(v);
    Py_DECREF(v);
    if (hold < 0 && PyErr_Occurred()) goto error;
    *offset = (int)hold;
  }
  if ((v = PyObject_GetAttrString(err, "text")) == NULL) goto error;
  *text = v == Py_None ? NULL : PyString_AsString(v);
  Py_DECREF(v);
  if (v != Py_None && *text == NULL) goto error;
  return 1;

error:
  Py_XDECREF(*message);
  *message = NULL;
  return 0;
}

// The offending line and a caret under the column.
static void print_error_text(PyObject *f, int offset, const char *text) {
  if (offset >= 0) {
    // offset counts from 1. One that points at the final newline is moved back, or the loop below
    // would step past that newline to an empty line: "a b\n" with offset 4 becomes 3, under the b.
    if (offset > 0 && (size_t)offset == strlen(text) && text[offset - 1] == '\n') offset--;
    // Moves to the line of a multi-line text that holds the offset. For "ab\ncd" and offset 4, the
    // first newline is at index 2, so offset drops by 3 to 1 and text becomes "cd".
    for (;;) {
      const char *nl = strchr(text, '\n');
      if (nl == NULL || nl - text >= offset) break;
      offset -= (int)(nl + 1 - text);
      text = nl + 1;
    }
    // The indentation is replaced by four fixed spaces, so offset shrinks with each character
    // dropped and the caret stays under the same one.
    while (*text == ' ' || *text == '\t') {
      text++;
      offset--;
    }
  }
  PyFile_WriteString("    ", f);
  PyFile_WriteString(text, f);
  // The test for an empty text comes first because the index would otherwise be -1.
  if (*text == '\0' || text[strlen(text) - 1] != '\n') PyFile_WriteString("\n", f);
  if (offset == -1) return;
  PyFile_WriteString("    ", f);
  // A column counted from 1 needs one space fewer: offset 3 writes two spaces and then the caret.
  for (offset--; offset > 0; offset--) PyFile_WriteString(" ", f);
  PyFile_WriteString("^\n", f);
}

// Prints the traceback, then the source location of a syntax error, then the "Type: text" line.
// The arguments stay the caller's, and err carries the first failure onward so that later parts
// are skipped.
void PyErr_Display(PyObject *exception, PyObject *value, PyObject *tb) {
  int err = 0;
  PyObject *f = PySys_GetObject((char *)"stderr");

  if (value == NULL) value = Py_None;
  // Holds its own reference because value may be exchanged for the message of a syntax error
  // below.
  Py_INCREF(value);
  if (f == NULL || f == Py_None) {
    fprintf(stderr, "lost sys.stderr\n");
    Py_DECREF(value);
    return;
  }
  if (flush_line()) PyErr_Clear();
  fflush(stdout);
  if (tb != NULL && tb != Py_None) err = PyTraceBack_Print(tb, f);
  // This attribute is how a syntax error is recognized. If its details cannot be read, the error
  // is cleared and value is shown like any other exception.
  if (err == 0 && value != Py_None && PyObject_HasAttrString(value, "print_file_and_line")) {
    PyObject *message;
    const char *filename, *text;
    int lineno, offset;
    if (!parse_syntax_error(value, &message, &filename, &lineno, &offset, &text))
      PyErr_Clear();
    else {
      char buf[16];
      PyFile_WriteString("  File \"", f);
      PyFile_WriteString(filename == NULL ? "<string>" : filename, f);
      PyFile_WriteString("\", line ", f);
      PyOS_snprintf(buf, sizeof(buf), "%d", lineno);
      PyFile_WriteString(buf, f);
      PyFile_WriteString("\n", f);
      if (text != NULL) print_error_text(f, offset, text);
      // Only now may the instance go, since filename and text point into strings it holds. With
      // message in its place, the last line shows the bare message without repeating the file and
      // line.
      Py_DECREF(value);
      value = message;
      // The results of the writes above were not collected, so a pending exception stands for a
      // failure among them.
      if (PyErr_Occurred()) err = -1;
    }
  }
  if (err) {
    // Nothing more once writing has failed.
  } else if (PyExceptionClass_Check(exception)) {
    const char *className = PyExceptionClass_Name(exception);
    if (className != NULL) {
      const char *dot = strrchr(className, '.');
      if (dot != NULL) className = dot + 1;
    }
    PyObject *moduleName = PyObject_GetAttrString(exception, "__module__");
    if (moduleName == NULL) {
      PyErr_Clear();
      err = PyFile_WriteString("<unknown>", f);
    } else {
      const char *modstr = PyString_Check(moduleName) ? PyString_AS_STRING(moduleName) : NULL;
      // Built-in exceptions live in the module "exceptions" and appear as plain "ValueError",
      // while one from another module appears as "mod.Error".
      if (modstr != NULL && strcmp(modstr, "exceptions") != 0) {
        err = PyFile_WriteString(modstr, f);
        err += PyFile_WriteString(".", f);
      }
      Py_DECREF(moduleName);
    }
    if (err == 0) err = PyFile_WriteString(className == NULL ? "<unknown>" : className, f);
  } else
    err = PyFile_WriteObject(exception, f, Py_PRINT_RAW);
  if (err == 0 && value != Py_None) {
    PyObject *s = PyObject_Str(value);
    // No colon when str() is empty: the name stands alone.
    if (s == NULL) {
      PyErr_Clear();
      // Also keeps the NULL s away from PyFile_WriteObject below.
      err = -1;
      PyFile_WriteString(": <exception str() failed>", f);
    } else if (!PyString_Check(s) || PyString_GET_SIZE(s) != 0)
      err = PyFile_WriteString(": ", f);
    if (err == 0) err = PyFile_WriteObject(s, f, Py_PRINT_RAW);
    Py_XDECREF(s);
  }
  err += PyFile_WriteString("\n", f);
  // A sys.stderr replaced by an object that is no real file has no FILE, and then there is nothing
  // to flush.
  FILE *fp = PyFile_AsFile(f);
  if (fp != NULL) fflush(fp);
  Py_XDECREF(value);
  // Failures while reporting are not reported.
  if (err != 0) PyErr_Clear();
}

// Takes the pending exception and leaves none of it set. A SystemExit ends the process here;
// anything else goes to sys.excepthook, or to PyErr_Display when there is no hook.
void PyErr_PrintEx(int set_sys_last_vars) {
  PyObject *exception, *v, *tb;

  if (PyErr_ExceptionMatches(PyExc_SystemExit)) handle_system_exit();
  PyErr_Fetch(&exception, &v, &tb);
  if (exception == NULL) return;
  PyErr_NormalizeException(&exception, &v, &tb);
  if (exception == NULL) return;
  if (set_sys_last_vars) {
    // Keeps the exception reachable after the report, which is what a post-mortem debugger such as
    // pdb.pm() reads.
    if (PySys_SetObject((char *)"last_type", exception) < 0 || PySys_SetObject((char *)"last_value", v) < 0 ||
        PySys_SetObject((char *)"last_traceback", tb) < 0)
      PyErr_Clear();
  }
  // The host's sys has no excepthook of its own: a missing one means the
  // built-in display.
  PyObject *hook = PySys_GetObject((char *)"excepthook");
  if (hook != NULL && hook != Py_None) {
    PyObject *args = PyTuple_Pack(3, exception, v ? v : Py_None, tb ? tb : Py_None);
    PyObject *result = args != NULL ? PyEval_CallObject(hook, args) : NULL;
    // The hook itself raised. A SystemExit from it ends the process, and any other exception is
    // displayed before the original one, so neither is lost.
    if (result == NULL) {
      PyObject *exception2, *v2, *tb2;
      if (PyErr_ExceptionMatches(PyExc_SystemExit)) handle_system_exit();
      PyErr_Fetch(&exception2, &v2, &tb2);
      PyErr_NormalizeException(&exception2, &v2, &tb2);
      if (exception2 == NULL) {
        // PyErr_Display gets a real object in place of NULL, and the new reference balances the
        // release after the two reports.
        exception2 = Py_None;
        Py_INCREF(exception2);
      }
      if (v2 == NULL) {
        v2 = Py_None;
        Py_INCREF(v2);
      }
      if (flush_line()) PyErr_Clear();
      fflush(stdout);
      PySys_WriteStderr("Error in sys.excepthook:\n");
      PyErr_Display(exception2, v2, tb2);
      PySys_WriteStderr("\nOriginal exception was:\n");
      PyErr_Display(exception, v, tb);
      Py_DECREF(exception2);
      Py_DECREF(v2);
      Py_XDECREF(tb2);
    }
    Py_XDECREF(result);
    Py_XDECREF(args);
  } else {
    if (hook == NULL) PyErr_Clear();
    PyErr_Display(exception, v, tb);
  }
  Py_XDECREF(exception);
  Py_XDECREF(v);
  Py_XDECREF(tb);
}

void PyErr_Print(void) { PyErr_PrintEx(1); }
