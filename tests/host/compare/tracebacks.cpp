// Traceback output: PyErr_Print of exceptions whose entries were added with
// PyTraceBack_Here on frames made by PyFrame_New, and PyErr_WriteUnraisable.
#include "compare.h"

#include <frameobject.h>

#include <stdio.h>

using compare::integer;
using compare::text;

namespace {

// A source file that the entries can show lines of. Written beside and
// renamed into place, so that two programs running at once read it whole.
const char *const kSource = "/tmp/tonesplit-compare-source.py";

void write_source() {
  // The 32 characters of kSource, a dot, a process id of up to ten digits and the terminator come
  // to 44 bytes, well within the buffer.
  char partial[64];
  snprintf(partial, sizeof partial, "%s.%d", kSource, (int)getpid());
  FILE *f = fopen(partial, "w");
  // Without the file the cases still run, but entries naming kSource have no lines to show unless
  // an earlier run left a copy.
  if (f == NULL) return;
  fputs(
      "import sys\n"
      "def show(image):\n"
      "    height = image.shape[0]\n"
      "\tif height > 2:\n"
      "        raise ValueError('tall')   \n"
      "\n"
      "show(None)\n",
      f);
  fclose(f);
  rename(partial, kSource);
}

// Adds entries to the pending exception, innermost first as the evaluation
// loop adds them: each is (file, function, line of the code, line reached).
struct Entry {
  const char *file;
  const char *function;
  // Becomes the first line of the code object, while `line` is stored in the frame. Some tables
  // give the two different values.
  int first_line;
  int line;
};

// Works on whatever exception is pending, so the caller must raise it first. A count of 0 leaves
// it without a traceback. `entries` must hold at least `count` elements, since nothing marks its
// end.
void add_entries(const Entry *entries, int count) {
  PyObject *globals = PyDict_New();
  PyObject *name = PyString_FromString("compared");
  PyDict_SetItemString(globals, "__name__", name);
  Py_XDECREF(name);
  // PyFrame_New looks for __builtins__ in the globals. The dict takes its own reference, so the
  // borrowed module can be passed as it is.
  PyDict_SetItemString(globals, "__builtins__", PyImport_AddModule("__builtin__"));
  for (int i = 0; i < count; i++) {
    PyObject *type, *value, *traceback;
    // The exception is set aside while the code and frame are created, so that those calls do not
    // run with an error already pending.
    PyErr_Fetch(&type, &value, &traceback);
    PyCodeObject *code = PyCode_NewEmpty(entries[i].file, entries[i].function, entries[i].first_line);
    PyFrameObject *frame = code != NULL ? PyFrame_New(PyThreadState_Get(), code, globals, NULL) : NULL;
    // Has to come before PyTraceBack_Here, which extends the traceback of the pending exception.
    // It takes back the three references, and it also replaces any error raised while making the
    // frame.
    PyErr_Restore(type, value, traceback);
    if (frame == NULL) break;
    frame->f_lineno = entries[i].line;
    // Each call puts its entry in front of the existing traceback, so the last one added is the
    // outermost. For kThree the order added is inner, middle, outer, and the printout runs outer,
    // middle, inner.
    PyTraceBack_Here(frame);
    // The traceback holds its own reference to the frame, and the frame one to the code, so both
    // outlive these releases.
    Py_DECREF(frame);
    Py_DECREF(code);
  }
  Py_DECREF(globals);
}

// Raises `type(message)` with the entries, prints it the interpreter's way and
// shows what PyErr_Print left in sys.
PyObject *print_with(PyObject *type, PyObject *value, const Entry *entries, int count) {
  // Takes over the reference to `value`, which may be NULL for an exception without one, but not
  // the one to `type`. Cases that create a class therefore release it themselves after this
  // returns.
  PyErr_SetObject(type, value);
  Py_XDECREF(value);
  add_entries(entries, count);
  // Clears the pending exception after printing it and stores it in sys.last_type, sys.last_value
  // and sys.last_traceback. A SystemExit would end the process here.
  PyErr_Print();
  // A borrowed reference. The name stays in sys between cases, so this is the latest printed
  // exception only because each print overwrites it.
  PyObject *last = PySys_GetObject(const_cast<char *>("last_value"));
  if (last == NULL) return text("no sys.last_value");
  return PyObject_Repr(last);
}

const Entry kInit[] = {{"tonesplit.py", "init tonesplit", 1, 20}};
const Entry kShown[] = {{kSource, "show", 2, 5}, {kSource, "<module>", 1, 7}};
const Entry kThree[] = {{"c.py", "inner", 30, 31}, {"b.py", "middle", 20, 22}, {"a.py", "outer", 10, 10}};
const Entry kPastTheEnd[] = {{kSource, "show", 2, 99}};
const Entry kLineZero[] = {{kSource, "show", 0, 0}};
const Entry kBlankLine[] = {{kSource, "show", 2, 6}};
const Entry kTabbed[] = {{kSource, "show", 2, 4}};
// This path exists but is a directory, so no source line can be read from it.
const Entry kDirectory[] = {{"/tmp", "show", 1, 1}};

PyObject *unicode(const char *utf8) { return PyUnicode_DecodeUTF8(utf8, (Py_ssize_t)strlen(utf8), "strict"); }

// PyErr_WriteUnraisable(object) with ValueError('gone') pending.
PyObject *unraisable(PyObject *object) {
  PyErr_SetString(PyExc_ValueError, "gone");
  PyErr_WriteUnraisable(object);
  Py_XDECREF(object);
  return PyBool_FromLong(PyErr_Occurred() != NULL);
}

// The number passed with each table has to match its length, since add_entries trusts it. Values
// are passed as new references for print_with to release.
const compare::Case cases[] = {
    {"one entry, no source", [] { return print_with(PyExc_IndexError, text("list index out of range"), kInit, 1); }},
    {"two entries with source lines", [] { return print_with(PyExc_ValueError, text("tall"), kShown, 2); }},
    {"three entries", [] { return print_with(PyExc_RuntimeError, text("deep"), kThree, 3); }},
    {"line past the end of the file", [] { return print_with(PyExc_ValueError, text("x"), kPastTheEnd, 1); }},
    {"line zero", [] { return print_with(PyExc_ValueError, text("x"), kLineZero, 1); }},
    {"a blank source line", [] { return print_with(PyExc_ValueError, text("x"), kBlankLine, 1); }},
    {"a line indented by a tab", [] { return print_with(PyExc_ValueError, text("x"), kTabbed, 1); }},
    {"a directory as the file", [] { return print_with(PyExc_ValueError, text("x"), kDirectory, 1); }},
    {"no entries", [] { return print_with(PyExc_TypeError, text("no frame"), NULL, 0); }},
    {"empty message", [] { return print_with(PyExc_ValueError, text(""), kInit, 1); }},
    {"no value",
     [] {
       // print_with releases its value, so the shared None needs an extra reference first. As an
       // exception value None counts as no value, and the exception is made without arguments.
       Py_INCREF(Py_None);
       return print_with(PyExc_ValueError, Py_None, kInit, 1);
     }},
    {"tuple value", [] { return print_with(PyExc_ValueError, Py_BuildValue("(is)", 1, "two"), kInit, 1); }},
    {"KeyError", [] { return print_with(PyExc_KeyError, text("im_inp"), kInit, 1); }},
    {"KeyError of a tuple", [] { return print_with(PyExc_KeyError, Py_BuildValue("((ii))", 1, 2), NULL, 0); }},
    {"unicode message", [] { return print_with(PyExc_ValueError, unicode("caf\xc3\xa9"), kInit, 1); }},
    {"ascii unicode message", [] { return print_with(PyExc_ValueError, unicode("plain"), kInit, 1); }},
    {"IOError with errno",
     [] { return print_with(PyExc_IOError, Py_BuildValue("(is)", 2, "No such file"), kInit, 1); }},
    {"IOError with a filename",
     [] { return print_with(PyExc_IOError, Py_BuildValue("(iss)", 2, "No such file", "x.jpg"), kInit, 1); }},
    {"class of a module",
     [] {
       PyObject *error = PyErr_NewException(const_cast<char *>("cv2.error"), NULL, NULL);
       PyObject *shown = print_with(error, text("bad image"), kInit, 1);
       Py_DECREF(error);
       return shown;
     }},
    {"class of a dotted module",
     [] {
       // The split is at the last dot, giving class Failure in module a.b. The NULL passed below
       // raises it without a value.
       PyObject *error = PyErr_NewException(const_cast<char *>("a.b.Failure"), PyExc_ValueError, NULL);
       PyObject *shown = print_with(error, NULL, kInit, 1);
       Py_DECREF(error);
       return shown;
     }},
    {"class without a dot",
     [] {
       PyObject *globals = PyDict_New();
       // PyErr_NewException needs a dotted name even when a dict is given. It puts the part before
       // the dot into that dict as __module__ if the key is absent.
       PyObject *error = PyErr_NewException(const_cast<char *>("mod.Plain"), NULL, globals);
       Py_DECREF(globals);
       PyObject *shown = print_with(error, text("m"), NULL, 0);
       Py_DECREF(error);
       return shown;
     }},
    {"exception instance as the value",
     [] {
       // The value is already an instance of the raised type, so it is kept as it is and not
       // wrapped in a second ValueError.
       PyObject *instance = PyObject_CallFunction(PyExc_ValueError, const_cast<char *>("s"), "made");
       return print_with(PyExc_ValueError, instance, kInit, 1);
     }},
    {"StopIteration", [] { return print_with(PyExc_StopIteration, NULL, NULL, 0); }},
    {"KeyboardInterrupt", [] { return print_with(PyExc_KeyboardInterrupt, NULL, kInit, 1); }},
    {"PyErr_Display",
     [] {
       PyObject *value = PyObject_CallFunction(PyExc_RuntimeError, const_cast<char *>("s"), "displayed");
       // Prints the given exception directly: nothing has to be pending, and sys.last_value is not
       // set. The reference stays with the caller.
       PyErr_Display(PyExc_RuntimeError, value, NULL);
       Py_DECREF(value);
       Py_RETURN_NONE;
     }},
    {"unraisable str", [] { return unraisable(text("a destructor")); }},
    {"unraisable None",
     [] {
       Py_INCREF(Py_None);
       return unraisable(Py_None);
     }},
    {"unraisable int", [] { return unraisable(integer(5)); }},
    {"unraisable tuple", [] { return unraisable(Py_BuildValue("(is)", 1, "a")); }},
    {"unraisable builtin", [] { return unraisable(PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "len")); }},
    {"unraisable of a normalized exception",
     [] {
       PyErr_SetString(PyExc_ValueError, "gone");
       PyObject *type, *value, *traceback;
       PyErr_Fetch(&type, &value, &traceback);
       // PyErr_SetString leaves the bare text as the value, and this turns it into a ValueError
       // instance in place. The helper `unraisable` would raise its own exception in the plain
       // form, so this case makes the call itself.
       PyErr_NormalizeException(&type, &value, &traceback);
       PyErr_Restore(type, value, traceback);
       PyObject *where = text("here");
       PyErr_WriteUnraisable(where);
       Py_DECREF(where);
       Py_RETURN_NONE;
     }},
    {"unraisable of a module class",
     [] {
       PyObject *error = PyErr_NewException(const_cast<char *>("cv2.error"), NULL, NULL);
       PyErr_SetString(error, "bad");
       // The pending exception keeps the class alive until PyErr_WriteUnraisable is done with it.
       Py_DECREF(error);
       PyObject *where = text("here");
       PyErr_WriteUnraisable(where);
       Py_DECREF(where);
       Py_RETURN_NONE;
     }},
    {"unraisable of a class with no value",
     [] {
       PyObject *error = PyErr_NewException(const_cast<char *>("cv2.error"), NULL, NULL);
       // Leaves the value NULL, so there is no message to print after the class name.
       PyErr_SetNone(error);
       Py_DECREF(error);
       PyObject *where = text("ctx");
       PyErr_WriteUnraisable(where);
       Py_DECREF(where);
       Py_RETURN_NONE;
     }},
    {"an entry of the printed source, tab-indented",
     [] { return print_with(PyExc_ValueError, text("bad"), kTabbed, 1); }},
    {"entries oldest first",
     [] {
       // add_entries treats the first element as the innermost, so imread ends up below the
       // tonesplit.py entry in the printout.
       static const Entry entries[] = {{"cv2_internal.cpp", "imread", 7, 7},
                                       {"tonesplit.py", "init tonesplit", 20, 20}};
       return print_with(PyExc_IndexError, text("list index out of range"), entries, 2);
     }},
    {"no entries, ImportError",
     [] { return print_with(PyExc_ImportError, text("No module named nosuchmod"), NULL, 0); }},
    // Last: SystemExit ends the process with its code.
    {"SystemExit",
     [] {
       PyObject *code = integer(3);
       PyErr_SetObject(PyExc_SystemExit, code);
       Py_DECREF(code);
       // Exits with status 3, taken from the integer value, so the text returned below appears
       // only if the call comes back.
       PyErr_Print();
       return text("not reached");
     }},
};

}  // namespace

int main(int argc, char **argv) {
  // The cases read the source while printing, so it has to be in place before they run.
  write_source();
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
