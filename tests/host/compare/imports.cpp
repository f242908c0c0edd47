// Import: missing modules, extension modules (one whose init fails stays in
// sys.modules and is not initialised again), and a replaced __import__.
#include "compare.h"

#include <libgen.h>
#include <stdlib.h>

using compare::text;

namespace {

// Returns a new reference, or NULL with the exception set. In Python 2 PyImport_ImportModule goes
// through the current __import__ in __builtin__, so this helper also serves the cases that replace
// it.
PyObject *import(const char *name) { return PyImport_ImportModule(name); }

// Shows a module by its name and whether sys.modules holds it.
PyObject *describe(PyObject *module) {
  // A failed import passes straight through with its exception still pending, so callers can wrap
  // import() without checking it.
  if (module == NULL) return NULL;
  PyObject *name = PyObject_GetAttrString(module, "__name__");
  PyErr_Clear();
  // "N" hands its reference to the tuple, so the None used for a missing __name__ needs a count of
  // its own. The second item is 1 when sys.modules holds this very object: importing sys gives
  // ('sys', 1).
  PyObject *result = Py_BuildValue("(Ni)", name != NULL ? name : (Py_INCREF(Py_None), Py_None),
                                   PyDict_GetItemString(PyImport_GetModuleDict(), PyModule_GetName(module)) == module);
  // This uses up the caller's reference, and not before PyModule_GetName has read the module. A
  // caller with a borrowed reference must first take one of its own.
  Py_DECREF(module);
  return result;
}

// The dictionary entry is borrowed, so nothing is released. A missing name gives False and no
// exception.
PyObject *in_modules(const char *name) {
  PyObject *found = PyDict_GetItemString(PyImport_GetModuleDict(), name);
  return PyBool_FromLong(found != NULL);
}

PyObject *return_self(PyObject *self, PyObject *unused) {
  Py_INCREF(self);
  return self;
}

// Owned reference to the real __import__, set while with_replaced_import runs its body.
// reporting_import needs it to delegate.
PyObject *original_import = NULL;

// A replacement __import__ that reports its arguments and delegates.
PyObject *reporting_import(PyObject *self, PyObject *args, PyObject *kwargs) {
  PyObject *name, *globals = Py_None, *locals = Py_None, *fromlist = Py_None, *level = Py_None;
  if (!PyArg_UnpackTuple(args, "__import__", 1, 5, &name, &globals, &locals, &fromlist, &level)) return NULL;
  // globals appears as its type name and locals not at all. The tuple's repr brings its own
  // parentheses, so the printed line reads like a call.
  PyObject *shown = Py_BuildValue("(OsOO)", name, Py_TYPE(globals)->tp_name, fromlist, level);
  PyObject *line = shown != NULL ? PyObject_Repr(shown) : NULL;
  if (line != NULL) printf("__import__%s kwargs=%s\n", PyString_AS_STRING(line), kwargs != NULL ? "yes" : "no");
  Py_XDECREF(line);
  Py_XDECREF(shown);
  return PyObject_Call(original_import, args, kwargs);
}

// The three-argument function has to fit a PyCFunction slot; METH_KEYWORDS makes the interpreter
// call it with kwargs after all. The function object keeps a pointer to this definition, which
// must therefore outlive it.
PyMethodDef reporting_def = {"__import__", (PyCFunction)(void (*)(void))reporting_import, METH_VARARGS | METH_KEYWORDS,
                             NULL};

PyObject *with_replaced_import(PyObject *(*body)()) {
  PyObject *builtins = PyImport_AddModule("__builtin__");
  original_import = PyObject_GetAttrString(builtins, "__import__");
  PyObject *replacement = PyCFunction_NewEx(&reporting_def, NULL, NULL);
  PyObject_SetAttrString(builtins, "__import__", replacement);
  Py_DECREF(replacement);
  PyObject *result = body();
  PyObject *type, *value, *traceback;
  // The body's exception is set aside while the real __import__ goes back, then restored, so a
  // NULL result still arrives with its own error.
  PyErr_Fetch(&type, &value, &traceback);
  PyObject_SetAttrString(builtins, "__import__", original_import);
  Py_CLEAR(original_import);
  PyErr_Restore(type, value, traceback);
  return result;
}

// Order matters: several cases look at what earlier ones left in sys.modules, such as the failed
// import of cmp_failing.
const compare::Case cases[] = {
    {"missing module", [] { return import("nosuchmod"); }},
    {"missing dotted module", [] { return import("nosuch.sub"); }},
    {"missing submodule of a module", [] { return import("cmp_plain.sub"); }},
    {"missing module stays out of sys.modules", [] { return in_modules("nosuchmod"); }},
    {"sys", [] { return describe(import("sys")); }},
    {"__builtin__", [] { return describe(import("__builtin__")); }},
    {"extension", [] { return describe(import("cmp_plain")); }},
    {"extension's function",
     [] {
       PyObject *module = import("cmp_plain");
       // The cast gives both returns the type PyObject *, which the lambda's deduced return type
       // needs.
       if (module == NULL) return (PyObject *)NULL;
       // The format "i" passes one argument, as METH_O expects: twice(21) adds 21 to itself and
       // gives 42.
       PyObject *result = PyObject_CallMethod(module, const_cast<char *>("twice"), const_cast<char *>("i"), 21);
       Py_DECREF(module);
       return result;
     }},
    {"extension's constant",
     [] {
       PyObject *module = import("cmp_plain");
       if (module == NULL) return (PyObject *)NULL;
       PyObject *result = PyObject_GetAttrString(module, "ANSWER");
       Py_DECREF(module);
       return result;
     }},
    {"extension imported again is the same",
     [] {
       PyObject *first = import("cmp_plain");
       PyObject *second = import("cmp_plain");
       // Both references are still held, so equal addresses mean one and the same object.
       PyObject *result = first != NULL && second != NULL ? PyBool_FromLong(first == second) : NULL;
       Py_XDECREF(first);
       Py_XDECREF(second);
       return result;
     }},
    {"failing init", [] { return import("cmp_failing"); }},
    {"failing init leaves the module in sys.modules", [] { return in_modules("cmp_failing"); }},
    {"failing init, imported again", [] { return describe(import("cmp_failing")); }},
    {"failing init's module keeps what it made",
     [] {
       // Borrowed from sys.modules. initcmp_failing adds "made" before it raises, so the attribute
       // is 1 if the module stayed.
       PyObject *module = PyDict_GetItemString(PyImport_GetModuleDict(), "cmp_failing");
       return module != NULL ? PyObject_GetAttrString(module, "made") : text("absent");
     }},
    {"init that makes no module", [] { return import("cmp_uninitialised"); }},
    {"no init function", [] { return import("cmp_noinit"); }},
    {"no init function: not in sys.modules", [] { return in_modules("cmp_noinit"); }},
    {"an older C API version warns", [] { return describe(import("cmp_oldapi")); }},
    {"empty module name", [] { return import(""); }},
    {"__import__ with keywords",
     [] {
       PyObject *function = PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "__import__");
       PyObject *args = Py_BuildValue("(s)", "sys");
       PyObject *kwargs = Py_BuildValue("{s:O,s:i}", "fromlist", Py_None, "level", -1);
       PyObject *module = PyObject_Call(function, args, kwargs);
       Py_DECREF(function);
       Py_DECREF(args);
       Py_DECREF(kwargs);
       return describe(module);
     }},
    {"__import__ of an int",
     [] {
       PyObject *function = PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "__import__");
       PyObject *args = Py_BuildValue("(i)", 5);
       PyObject *module = PyObject_Call(function, args, NULL);
       Py_DECREF(function);
       Py_DECREF(args);
       return module;
     }},
    {"Py_InitModule4 binds self",
     [] {
       // Static, because the module's functions keep pointers into this table after the lambda has
       // returned.
       static PyMethodDef methods[] = {{"get_self", return_self, METH_NOARGS, NULL}, {NULL, NULL, 0, NULL}};
       PyObject *self = text("the self");
       PyObject *module = Py_InitModule4("init_module_probe", methods, NULL, self, PYTHON_API_VERSION);
       PyObject *got = module != NULL ? PyObject_CallMethod(module, const_cast<char *>("get_self"), NULL) : NULL;
       // No doc string was passed, so __doc__ is None and the expected value is (1, None).
       PyObject *result =
           got != NULL ? Py_BuildValue("(iN)", got == self, PyObject_GetAttrString(module, "__doc__")) : NULL;
       Py_XDECREF(got);
       Py_DECREF(self);
       return result;
     }},
    {"Py_InitModule4 refuses METH_CLASS",
     [] {
       static PyMethodDef methods[] = {{"bad", return_self, METH_NOARGS | METH_CLASS, NULL}, {NULL, NULL, 0, NULL}};
       PyObject *module = Py_InitModule4("init_module_probe", methods, NULL, NULL, PYTHON_API_VERSION);
       // Py_InitModule4 returns a borrowed reference, while a case hands over one of its own. A
       // refused table gives NULL, which Py_XINCREF lets through.
       Py_XINCREF(module);
       return module;
     }},
    {"PyImport_Import",
     [] {
       PyObject *name = text("cmp_plain");
       PyObject *module = PyImport_Import(name);
       Py_DECREF(name);
       return describe(module);
     }},
    {"PyImport_Import of a missing module",
     [] {
       PyObject *name = text("nosuchmod");
       PyObject *module = PyImport_Import(name);
       Py_DECREF(name);
       return module;
     }},
    {"PyImport_AddModule makes a module",
     [] {
       PyObject *module = PyImport_AddModule("cmp_added");
       // PyImport_AddModule lends its reference and describe() releases one; without this line the
       // count held by sys.modules would be used up.
       Py_XINCREF(module);
       return describe(module);
     }},
    {"PyImport_AddModule of an existing module",
     [] {
       PyObject *module = PyImport_AddModule("sys");
       return PyBool_FromLong(module == PySys_GetObject(const_cast<char *>("modules")) ? 0 : module != NULL);
     }},
    {"replaced __import__: an extension",
     [] { return with_replaced_import([] { return describe(import("cmp_plain")); }); }},
    {"replaced __import__: a missing module", [] { return with_replaced_import([] { return import("nosuchmod"); }); }},
    {"replaced __import__: PyImport_Import",
     [] {
       return with_replaced_import([] {
         PyObject *name = text("sys");
         PyObject *module = PyImport_Import(name);
         Py_DECREF(name);
         return describe(module);
       });
     }},
    {"replaced __import__ that refuses",
     [] {
       PyObject *builtins = PyImport_AddModule("__builtin__");
       PyObject *saved = PyObject_GetAttrString(builtins, "__import__");
       // None cannot be called, so the import ends in a TypeError even though cmp_plain is already
       // in sys.modules: __import__ is looked up first.
       PyObject_SetAttrString(builtins, "__import__", Py_None);
       PyObject *module = import("cmp_plain");
       PyObject *type, *value, *traceback;
       PyErr_Fetch(&type, &value, &traceback);
       PyObject_SetAttrString(builtins, "__import__", saved);
       Py_DECREF(saved);
       PyErr_Restore(type, value, traceback);
       return describe(module);
     }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  // The test modules are built beside the program, in modules/.
  char *program = realpath(argv[0], NULL);
  // dirname may write into its argument and return a pointer into it, so program is freed only
  // after the path has been copied into the Python string.
  PyObject *directory = PyString_FromFormat("%s/modules", dirname(program));
  free(program);
  PyList_Insert(PySys_GetObject(const_cast<char *>("path")), 0, directory);
  Py_DECREF(directory);
  compare::run_all(cases);
  return 0;
}
