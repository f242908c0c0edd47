// sys: version_info, maxint and the other constants, argv as PySys_SetArgv
// and PySys_SetArgvEx leave it, and the standard streams.
#include "compare.h"

using compare::text;

namespace {

// The module from PyImport_AddModule is borrowed, so nothing is released here. The attribute comes
// back as a new reference, or as NULL with the lookup's exception pending, and the cases pass
// either one on as their result.
PyObject *sys_attribute(const char *name) { return PyObject_GetAttrString(PyImport_AddModule("sys"), name); }

// An update_path of 0 leaves sys.path alone. The texts are copied into Python strings, so callers
// can pass arrays that live only as long as the call.
PyObject *argv_after(int argc, const char *const *argv, int update_path) {
  PySys_SetArgvEx(argc, const_cast<char **>(argv), update_path);
  return sys_attribute("argv");
}

// Consumes the reference to `object`, so it can wrap a call to sys_attribute directly. A NULL
// passes straight through and leaves the failed lookup's exception pending.
PyObject *slice_of(PyObject *object, Py_ssize_t end) {
  if (object == NULL) return NULL;
  PyObject *result = PySequence_GetSlice(object, 0, end);
  Py_DECREF(object);
  return result;
}

// sys.path[0] after PySys_SetArgvEx(argv0, 'arg') with updatepath; the
// entry it inserted is taken out again.
PyObject *path_entry_for(const char *argv0) {
  char *argv[] = {const_cast<char *>(argv0), const_cast<char *>("arg")};
  PyObject *path = PySys_GetObject(const_cast<char *>("path"));
  // The size is taken before the call so that the result can tell how many entries were added, not
  // just what stands first.
  Py_ssize_t before = PyList_GET_SIZE(path);
  PySys_SetArgvEx(2, argv, 1);
  PyObject *first = PyList_GetItem(path, 0);
  // "O" takes its own reference to the borrowed `first`. This has to happen before the entry is
  // cut from the list below, which may drop the last other reference to it.
  PyObject *result = Py_BuildValue("(On)", first, PyList_GET_SIZE(path) - before);
  // Setting the slice [0:1] to NULL deletes it. The size check keeps a genuine first entry in
  // place when nothing was inserted.
  if (PyList_GET_SIZE(path) > before) PyList_SetSlice(path, 0, 1, NULL);
  return result;
}

// Text gathered by collect_write, which is created without a self and so has no object to keep it
// on. It is an owned string while written_through_writer runs and NULL otherwise.
PyObject *collected = NULL;

PyObject *collect_write(PyObject *self, PyObject *args) {
  PyObject *text;
  if (!PyArg_ParseTuple(args, "S:write", &text)) return NULL;
  // PyString_ConcatAndDel drops a reference to its second argument, but `text` is only borrowed
  // from the argument tuple, so one is added first.
  Py_INCREF(text);
  PyString_ConcatAndDel(&collected, text);
  Py_RETURN_NONE;
}

// The function object keeps a pointer to this definition instead of copying it, so it must outlive
// every function made from it.
PyMethodDef collect_write_def = {"write", collect_write, METH_VARARGS, NULL};

// What PySys_WriteStdout hands a sys.stdout that is not a file.
PyObject *written_through_writer() {
  // Equivalent to type("Writer", (object,), {}). A plain instance of it accepts new attributes,
  // which is how it gets its write method.
  PyObject *writer =
      PyObject_CallFunction((PyObject *)&PyType_Type, const_cast<char *>("s(O){}"), "Writer", &PyBaseObject_Type);
  PyObject *instance = writer != NULL ? PyObject_CallObject(writer, NULL) : NULL;
  PyObject *write = PyCFunction_NewEx(&collect_write_def, NULL, NULL);
  // Checked before sys.stdout is touched, so a failure here leaves the real stream in place. A
  // builtin function stored on an instance is not bound, so write receives the text as its sole
  // argument.
  if (instance == NULL || write == NULL || PyObject_SetAttrString(instance, "write", write) < 0) return NULL;
  PyObject *saved = PySys_GetObject(const_cast<char *>("stdout"));
  // PySys_GetObject lends its result, and replacing the sys entry drops the reference sys held.
  // Without this one the old stream could be freed before it is put back.
  Py_INCREF(saved);
  PySys_SetObject(const_cast<char *>("stdout"), instance);
  // Must be a string before the first write, because concatenating onto NULL does nothing and the
  // text would be lost.
  collected = PyString_FromString("");
  // Room for 1500 characters and the terminator, which is already zero in static storage.
  // PySys_WriteStdout truncates its formatted output after 1000 bytes, so this text goes past the
  // limit and the short one after it does not.
  static char long_text[1501];
  memset(long_text, 'x', 1500);
  PySys_WriteStdout("%s", long_text);
  PySys_WriteStdout("short %d\n", 5);
  PySys_SetObject(const_cast<char *>("stdout"), saved);
  Py_DECREF(saved);
  Py_DECREF(write);
  Py_DECREF(instance);
  Py_DECREF(writer);
  PyObject *result = collected;
  // Ownership of the string moves to the caller through `result`, so the shared pointer is
  // cleared.
  collected = NULL;
  return result;
}

// The order matters: the first entry looks at argv before the later ones replace it, and the entry
// that removes sys.compared needs the earlier one that set it.
const compare::Case cases[] = {
    {"argv before PySys_SetArgv", [] { return sys_attribute("argv"); }},
    {"version_info", [] { return sys_attribute("version_info"); }},
    {"version_info.major", [] { return PyObject_GetAttrString(sys_attribute("version_info"), "major"); }},
    {"version_info[:3]", [] { return slice_of(sys_attribute("version_info"), 3); }},
    {"version_info type",
     [] {
       PyObject *info = sys_attribute("version_info");
       // The cast gives both returns the type PyObject *, which the lambda needs to deduce a
       // single return type.
       if (info == NULL) return (PyObject *)NULL;
       PyObject *name = PyString_FromString(Py_TYPE(info)->tp_name);
       Py_DECREF(info);
       return name;
     }},
    {"version[:6]", [] { return slice_of(sys_attribute("version"), 6); }},
    {"Py_GetVersion()[:6]", [] { return PyString_FromStringAndSize(Py_GetVersion(), 6); }},
    {"hexversion", [] { return sys_attribute("hexversion"); }},
    {"maxint", [] { return sys_attribute("maxint"); }},
    {"maxsize", [] { return sys_attribute("maxsize"); }},
    {"maxunicode", [] { return sys_attribute("maxunicode"); }},
    {"byteorder", [] { return sys_attribute("byteorder"); }},
    {"platform", [] { return sys_attribute("platform"); }},
    {"getdefaultencoding()",
     [] { return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char *>("getdefaultencoding"), NULL); }},
    {"getrecursionlimit()",
     [] { return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char *>("getrecursionlimit"), NULL); }},
    {"stdout", [] { return sys_attribute("stdout"); }},
    {"stderr", [] { return sys_attribute("stderr"); }},
    {"modules is a dict",
     [] {
       PyObject *modules = sys_attribute("modules");
       // Compares identity, not contents: sys.modules has to be the very dict the import machinery
       // uses.
       PyObject *result = modules != NULL ? PyBool_FromLong(modules == PyImport_GetModuleDict()) : NULL;
       Py_XDECREF(modules);
       return result;
     }},
    {"path is a list",
     [] {
       PyObject *path = sys_attribute("path");
       PyObject *result = path != NULL ? PyBool_FromLong(PyList_Check(path)) : NULL;
       Py_XDECREF(path);
       return result;
     }},
    {"Py_IsInitialized", [] { return PyInt_FromLong(Py_IsInitialized()); }},
    {"warnoptions", [] { return sys_attribute("warnoptions"); }},
    {"PySys_WriteStdout through a writer", [] { return written_through_writer(); }},
    {"PySys_WriteStdout while an error is pending",
     [] {
       PyErr_SetString(PyExc_ValueError, "kept");
       PySys_WriteStdout("written while an error is pending\n");
       // Read before PyErr_Clear, since the result is whether the ValueError outlived the write.
       // The clear then keeps it from leaking into the next case.
       int kept = PyErr_ExceptionMatches(PyExc_ValueError);
       PyErr_Clear();
       return PyBool_FromLong(kept);
     }},
    {"path[0] for argv[0] ''", [] { return path_entry_for(""); }},
    {"path[0] for argv[0] -c", [] { return path_entry_for("-c"); }},
    {"path[0] for a missing script", [] { return path_entry_for("no_such_script"); }},
    {"path[0] for a script in a missing directory", [] { return path_entry_for("/no/such/dir/script.py"); }},
    {"path[0] for a script at the root", [] { return path_entry_for("/script.py"); }},
    {"path[0] for a path through ..", [] { return path_entry_for("/bin/../bin/sh"); }},
    {"argv of none, path unchanged",
     [] {
       PyObject *path = PySys_GetObject(const_cast<char *>("path"));
       Py_ssize_t before = PyList_GET_SIZE(path);
       PySys_SetArgvEx(0, NULL, 0);
       // "N" takes over the new reference from sys_attribute. The second item is the growth of
       // sys.path, 0 when it was left alone.
       return Py_BuildValue("(Nn)", sys_attribute("argv"), PyList_GET_SIZE(path) - before);
     }},
    {"argv of one empty text",
     [] {
       const char *argv[] = {""};
       return argv_after(1, argv, 0);
     }},
    {"argv of -c and an image",
     [] {
       const char *argv[] = {"-c", "photo.jpg"};
       return argv_after(2, argv, 0);
     }},
    {"argv of none", [] { return argv_after(0, NULL, 0); }},
    {"argv of several",
     [] {
       // Covers a blank inside an argument, an empty argument, and the two UTF-8 bytes of one
       // accented letter, which a Python 2 str holds as two separate bytes.
       const char *argv[] = {"tonesplit", "a b", "", "\xc3\xa9"};
       return argv_after(4, argv, 0);
     }},
    {"argv by PySys_SetArgv",
     [] {
       const char *argv[] = {"-c", "x"};
       // Acts as PySys_SetArgvEx with updatepath set to 1, so this also changes sys.path, and
       // unlike path_entry_for it does not take the entry out again.
       PySys_SetArgv(2, const_cast<char **>(argv));
       return sys_attribute("argv");
     }},
    {"PySys_SetObject and PySys_GetObject",
     [] {
       PyObject *value = text("set");
       PySys_SetObject(const_cast<char *>("compared"), value);
       // The sys dict now holds its own reference, so this one can go and the value still be found
       // below.
       Py_DECREF(value);
       PyObject *found = PySys_GetObject(const_cast<char *>("compared"));
       // The lookup returns a borrowed reference, while a case's result must be owned.
       Py_XINCREF(found);
       return found;
     }},
    {"PySys_GetObject of a missing name",
     [] {
       PyObject *found = PySys_GetObject(const_cast<char *>("nosuchname"));
       // True needs both halves: a missing name yields NULL, and no exception is set for it,
       // unlike the attribute lookup in sys_attribute.
       return PyBool_FromLong(found == NULL && !PyErr_Occurred());
     }},
    {"PySys_SetObject to NULL removes",
     [] {
       PySys_SetObject(const_cast<char *>("compared"), NULL);
       // With the entry gone, this lookup fails, so the expected outcome is an AttributeError, not
       // a value.
       return sys_attribute("compared");
     }},
    {"PySys_WriteStdout",
     [] {
       PySys_WriteStdout("written %d %s\n", 5, "out");
       PySys_WriteStderr("written %d %s\n", 6, "err");
       Py_RETURN_NONE;
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
