// Warnings: PyErr_WarnEx and PyErr_WarnExplicit under each -W action, with
// no frame and from a frame. Each action runs in a child process of its own,
// since the action is read when the interpreter starts.
#include "compare.h"

#include <frameobject.h>

#include <sys/wait.h>

using compare::integer;
using compare::text;

namespace {

PyObject* warn(PyObject* category, const char* message, int stacklevel) {
  return compare::int_result(PyErr_WarnEx(category, message, stacklevel));
}

// The globals of one module, kept for the whole run as a module's are, so
// that its warning registry persists from case to case.
PyObject* module_globals(const char* name, const char* file, bool with_file) {
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* module = PyDict_GetItemString(modules, name);
  if (module == NULL) {
    module = PyImport_AddModule(name);
    if (with_file) PyModule_AddStringConstant(module, "__file__", file);
  }
  PyObject* globals = PyModule_GetDict(module);
  PyDict_SetItemString(globals, "__builtins__", PyImport_AddModule("__builtin__"));
  Py_INCREF(globals);
  return globals;
}

// Runs `body` with a frame of module `name` on the stack: code of file
// `file`, reached at `line`; `with_file` also gives the module a __file__.
PyObject* from_frame(const char* name, const char* file, bool with_file, int line, PyObject* (*body)()) {
  PyObject* globals = module_globals(name, file, with_file);
  PyThreadState* thread = PyThreadState_Get();
  PyCodeObject* code = PyCode_NewEmpty(file, "init", 1);
  PyFrameObject* frame = PyFrame_New(thread, code, globals, NULL);
  frame->f_lineno = line;
  PyFrameObject* previous = thread->frame;
  thread->frame = frame;
  PyObject* result = body();
  thread->frame = previous;
  Py_DECREF(frame);
  Py_DECREF(code);
  Py_DECREF(globals);
  return result;
}

PyObject* categories() {
  PyObject* own = PyErr_NewException(const_cast<char*>("mod.OwnWarning"), PyExc_UserWarning, NULL);
  if (own == NULL) return NULL;
  PyObject* result = warn(own, "own category", 1);
  Py_DECREF(own);
  return result;
}

const compare::Case cases[] = {
    {"RuntimeWarning, no frame", [] { return warn(PyExc_RuntimeWarning, "compiletime version 2.7 of module 'x' does not match runtime version 2.6", 1); }},
    {"the same again", [] { return warn(PyExc_RuntimeWarning, "compiletime version 2.7 of module 'x' does not match runtime version 2.6", 1); }},
    {"another text, same place", [] { return warn(PyExc_RuntimeWarning, "another text", 1); }},
    {"UserWarning", [] { return warn(PyExc_UserWarning, "user", 1); }},
    {"DeprecationWarning", [] { return warn(PyExc_DeprecationWarning, "deprecated", 1); }},
    {"PendingDeprecationWarning", [] { return warn(PyExc_PendingDeprecationWarning, "pending", 1); }},
    {"ImportWarning", [] { return warn(PyExc_ImportWarning, "import", 1); }},
    {"a category of a module", [] { return categories(); }},
    {"stacklevel 2 without a frame", [] { return warn(PyExc_RuntimeWarning, "level two", 2); }},
    {"from a frame with __file__", [] {
       return from_frame("tonesplit", "tonesplit.py", true, 12, [] { return warn(PyExc_RuntimeWarning, "framed", 1); });
     }},
    {"from the same frame again", [] {
       return from_frame("tonesplit", "tonesplit.py", true, 12, [] { return warn(PyExc_RuntimeWarning, "framed", 1); });
     }},
    {"from another line", [] {
       return from_frame("tonesplit", "tonesplit.py", true, 13, [] { return warn(PyExc_RuntimeWarning, "framed", 1); });
     }},
    {"from a module without __file__", [] {
       return from_frame("nofile", "nofile.py", false, 3, [] { return warn(PyExc_RuntimeWarning, "where", 1); });
     }},
    {"from __main__ without __file__", [] {
       return from_frame("__main__", "<string>", false, 1, [] { return warn(PyExc_RuntimeWarning, "main", 1); });
     }},
    {"stacklevel 2 from one frame", [] {
       return from_frame("tonesplit", "tonesplit.py", true, 12, [] { return warn(PyExc_RuntimeWarning, "above", 2); });
     }},
    {"explicit", [] {
       return compare::int_result(PyErr_WarnExplicit(PyExc_RuntimeWarning, "explicit", "place.py", 7, "place", NULL));
     }},
    {"explicit again", [] {
       return compare::int_result(PyErr_WarnExplicit(PyExc_RuntimeWarning, "explicit", "place.py", 7, "place", NULL));
     }},
    {"explicit with a registry", [] {
       PyObject* registry = PyDict_New();
       int first = PyErr_WarnExplicit(PyExc_UserWarning, "registered", "reg.py", 3, "reg", registry);
       int second = first < 0 ? -1 : PyErr_WarnExplicit(PyExc_UserWarning, "registered", "reg.py", 3, "reg", registry);
       PyObject* result = second < 0 ? NULL : Py_BuildValue("(iin)", first, second, PyDict_Size(registry));
       Py_DECREF(registry);
       return result;
     }},
};

void run_with_option(const char* action) {
  const char* shown = action != NULL ? action : "(none)";
  pid_t child = fork();
  if (child == 0) {
    if (action != NULL) PySys_AddWarnOption(const_cast<char*>(action));
    compare::start("warnings");
    for (const compare::Case& c : cases) {
      printf("--- -W %s: %s\n", shown, c.name);
      compare::show(c.run());
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  printf("--- -W %s: exit status\n%d\n", shown, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

int main(int argc, char** argv) {
  compare::merge_output();
  const char* actions[] = {NULL, "default", "always", "ignore", "error", "once", "module"};
  for (const char* action : actions) run_with_option(action);
  return 0;
}
