// Warnings: PyErr_WarnEx and PyErr_WarnExplicit under each -W action, with
// no frame and from a frame. Each action runs in a child process of its own,
// since the action is read when the interpreter starts.
#include "compare.h"

#include <frameobject.h>

#include <sys/wait.h>

#include <string>

using compare::integer;
using compare::text;

namespace {

// PyErr_WarnEx gives 0 when the warning was shown or suppressed, and -1 with the exception pending
// when the filters turn it into an error.
PyObject *warn(PyObject *category, const char *message, int stacklevel) {
  return compare::int_result(PyErr_WarnEx(category, message, stacklevel));
}

// The globals of one module, kept for the whole run as a module's are, so
// that its warning registry persists from case to case.
PyObject *module_globals(const char *name, const char *file, bool with_file) {
  PyObject *modules = PyImport_GetModuleDict();
  // A borrowed lookup in sys.modules, where PyImport_AddModule registers what it creates, so the
  // second call for a name finds the same module and the same globals.
  PyObject *module = PyDict_GetItemString(modules, name);
  if (module == NULL) {
    module = PyImport_AddModule(name);
    // Set only when the module is first created, so `file` and `with_file` have no effect on later
    // calls for that name. __main__ normally exists from the start and never gets here.
    if (with_file) PyModule_AddStringConstant(module, "__file__", file);
  }
  PyObject *globals = PyModule_GetDict(module);
  PyDict_SetItemString(globals, "__builtins__", PyImport_AddModule("__builtin__"));
  // PyModule_GetDict lends its result. The added reference is the one from_frame releases at its
  // end.
  Py_INCREF(globals);
  return globals;
}

// Runs `body` with a frame of module `name` on the stack: code of file
// `file`, reached at `line`; `with_file` also gives the module a __file__.
PyObject *from_frame(const char *name, const char *file, bool with_file, int line, PyObject *(*body)()) {
  PyObject *globals = module_globals(name, file, with_file);
  PyThreadState *thread = PyThreadState_Get();
  PyCodeObject *code = PyCode_NewEmpty(file, "init", 1);
  // Creating a frame links it to the current one but does not make it current, so it is put on the
  // thread by hand below.
  PyFrameObject *frame = PyFrame_New(thread, code, globals, NULL);
  frame->f_lineno = line;
  PyFrameObject *previous = thread->frame;
  thread->frame = frame;
  PyObject *result = body();
  // Has to come before the frame is released, or the thread would be left pointing at freed
  // memory. The result, even a NULL with a pending exception, is passed on unchanged.
  thread->frame = previous;
  Py_DECREF(frame);
  Py_DECREF(code);
  Py_DECREF(globals);
  return result;
}

// A module source that a warning's location can show a line of. Written
// beside and renamed into place, so that programs running at once read it whole.
const char *const kWarnedSource = "/tmp/tonesplit-compare-warned.py";

void write_source() {
  char partial[64];
  snprintf(partial, sizeof partial, "%s.%d", kWarnedSource, (int)getpid());
  FILE *f = fopen(partial, "w");
  if (f == NULL) return;
  fputs("import os\n    x = warn()  \n", f);
  fclose(f);
  rename(partial, kWarnedSource);
}

// For code in __main__ without a __file__, the warning's location is taken from sys.argv[0], or is
// "__main__" when that is empty or absent. The change to argv is not undone. `body` is a plain
// function pointer, so only lambdas without captures fit.
PyObject *with_argv0(const char *argv0, PyObject *(*body)()) {
  if (argv0 != NULL) {
    char *argv[] = {const_cast<char *>(argv0)};
    PySys_SetArgvEx(1, argv, 0);
  } else if (PySys_GetObject(const_cast<char *>("argv")) != NULL) {
    // The check above matters because deleting a missing key would raise KeyError. After this, sys
    // has no argv at all, which differs from an empty list.
    PyDict_DelItemString(PyModule_GetDict(PyImport_AddModule("sys")), "argv");
  }
  return body();
}

PyObject *categories() {
  // Derived from UserWarning, so a filter such as error::UserWarning applies to it as well.
  PyObject *own = PyErr_NewException(const_cast<char *>("mod.OwnWarning"), PyExc_UserWarning, NULL);
  if (own == NULL) return NULL;
  PyObject *result = warn(own, "own category", 1);
  Py_DECREF(own);
  return result;
}

// Many cases build on earlier ones: a repeat shows something only because the registry of its
// module already holds the first warning. Every child runs the whole table in this order.
const compare::Case cases[] = {
    {"RuntimeWarning, no frame",
     [] {
       return warn(PyExc_RuntimeWarning, "compiletime version 2.7 of module 'x' does not match runtime version 2.6", 1);
     }},
    {"the same again",
     [] {
       return warn(PyExc_RuntimeWarning, "compiletime version 2.7 of module 'x' does not match runtime version 2.6", 1);
     }},
    {"another text, same place", [] { return warn(PyExc_RuntimeWarning, "another text", 1); }},
    {"UserWarning", [] { return warn(PyExc_UserWarning, "user", 1); }},
    {"DeprecationWarning", [] { return warn(PyExc_DeprecationWarning, "deprecated", 1); }},
    {"PendingDeprecationWarning", [] { return warn(PyExc_PendingDeprecationWarning, "pending", 1); }},
    {"ImportWarning", [] { return warn(PyExc_ImportWarning, "import", 1); }},
    {"a category of a module", [] { return categories(); }},
    {"stacklevel 2 without a frame", [] { return warn(PyExc_RuntimeWarning, "level two", 2); }},
    {"from a frame with __file__",
     [] {
       return from_frame("tonesplit", "tonesplit.py", true, 12, [] { return warn(PyExc_RuntimeWarning, "framed", 1); });
     }},
    {"from the same frame again",
     [] {
       return from_frame("tonesplit", "tonesplit.py", true, 12, [] { return warn(PyExc_RuntimeWarning, "framed", 1); });
     }},
    {"from another line",
     [] {
       return from_frame("tonesplit", "tonesplit.py", true, 13, [] { return warn(PyExc_RuntimeWarning, "framed", 1); });
     }},
    {"from a module without __file__",
     [] { return from_frame("nofile", "nofile.py", false, 3, [] { return warn(PyExc_RuntimeWarning, "where", 1); }); }},
    {"from __main__ without __file__",
     [] { return from_frame("__main__", "<string>", false, 1, [] { return warn(PyExc_RuntimeWarning, "main", 1); }); }},
    {"stacklevel 2 from one frame",
     [] {
       // The single frame is level 1, so level 2 steps past it and lands where a warning without a
       // frame does.
       return from_frame("tonesplit", "tonesplit.py", true, 12, [] { return warn(PyExc_RuntimeWarning, "above", 2); });
     }},
    {"explicit",
     [] {
       return compare::int_result(PyErr_WarnExplicit(PyExc_RuntimeWarning, "explicit", "place.py", 7, "place", NULL));
     }},
    {"explicit again",
     [] {
       // No registry is passed, so under the default action there is no record of the first call
       // and the text is shown again.
       return compare::int_result(PyErr_WarnExplicit(PyExc_RuntimeWarning, "explicit", "place.py", 7, "place", NULL));
     }},
    {"explicit with a registry",
     [] {
       PyObject *registry = PyDict_New();
       int first = PyErr_WarnExplicit(PyExc_UserWarning, "registered", "reg.py", 3, "reg", registry);
       // Skipped if the first call already raised, so that it does not run with an exception
       // pending.
       int second = first < 0 ? -1 : PyErr_WarnExplicit(PyExc_UserWarning, "registered", "reg.py", 3, "reg", registry);
       // The size shows what was recorded. Under default the first call stores one key and the
       // second finds it, giving (0, 0, 1), while always stores nothing and gives (0, 0, 0).
       PyObject *result = second < 0 ? NULL : Py_BuildValue("(iin)", first, second, PyDict_Size(registry));
       Py_DECREF(registry);
       return result;
     }},
    {"a module whose __file__ has a source line",
     [] {
       return from_frame("warned", "/tmp/tonesplit-compare-warned.pyc", true, 2,
                         [] { return warn(PyExc_UserWarning, "careful", 1); });
     }},
    {"the same line again",
     [] {
       return from_frame("warned", "/tmp/tonesplit-compare-warned.pyc", true, 2,
                         [] { return warn(PyExc_UserWarning, "careful", 1); });
     }},
    {"explicit with a list for a registry",
     [] {
       PyObject *list = PyList_New(0);
       // A registry is expected to be a dict, and this passes a list. The NULL category stands for
       // RuntimeWarning, and the NULL module is derived from the file name.
       int status = PyErr_WarnExplicit(NULL, "odd", "f", 1, NULL, list);
       Py_DECREF(list);
       return compare::int_result(status);
     }},
    {"explicit of no category",
     [] { return compare::int_result(PyErr_WarnExplicit(NULL, "odd", "/no/such/m.py", 5, "m", NULL)); }},
    {"explicit SyntaxWarning twice with a registry",
     [] {
       PyObject *registry = PyDict_New();
       int status = PyErr_WarnExplicit(PyExc_SyntaxWarning, "odd", "/no/such/m.py", 4, NULL, registry);
       // Repeats the call only if the first one succeeded, so a raised warning is reported once
       // and its exception kept.
       if (status == 0) status = PyErr_WarnExplicit(PyExc_SyntaxWarning, "odd", "/no/such/m.py", 4, NULL, registry);
       Py_DECREF(registry);
       return compare::int_result(status);
     }},
    {"warnoptions",
     [] {
       PyObject *o = PySys_GetObject(const_cast<char *>("warnoptions"));
       // The list is borrowed from sys, so a reference is added for the caller. The X form allows
       // for the name being absent.
       Py_XINCREF(o);
       return o;
     }},
    // These change sys.argv, so they come last.
    {"__main__ without __file__, argv[0] script.py",
     [] {
       return with_argv0("script.py", [] {
         return from_frame("__main__", "/no/such/code.py", false, 3, [] { return warn(PyExc_UserWarning, "w", 1); });
       });
     }},
    {"__main__ without __file__, argv[0] -c",
     [] {
       return with_argv0("-c", [] {
         return from_frame("__main__", "/no/such/code.py", false, 3, [] { return warn(PyExc_UserWarning, "w2", 1); });
       });
     }},
    {"__main__ without __file__, argv[0] empty",
     [] {
       return with_argv0("", [] {
         return from_frame("__main__", "/no/such/code.py", false, 3, [] { return warn(PyExc_UserWarning, "w3", 1); });
       });
     }},
    {"__main__ without __file__, no argv",
     [] {
       return with_argv0(NULL, [] {
         return from_frame("__main__", "/no/such/code.py", false, 3, [] { return warn(PyExc_UserWarning, "w4", 1); });
       });
     }},
    {"a frame whose globals have no __name__",
     [] {
       // Built by hand because module_globals always gives a module with a __name__. The dict is
       // fresh, so no earlier warning is on record in it.
       PyObject *globals = PyDict_New();
       PyDict_SetItemString(globals, "__builtins__", PyImport_AddModule("__builtin__"));
       PyThreadState *thread = PyThreadState_Get();
       PyCodeObject *code = PyCode_NewEmpty("/no/such/anon.py", "f", 3);
       PyFrameObject *frame = PyFrame_New(thread, code, globals, NULL);
       PyFrameObject *previous = thread->frame;
       thread->frame = frame;
       PyObject *result = warn(PyExc_UserWarning, "anonymous", 1);
       // Restored before the frame is released, as in from_frame.
       thread->frame = previous;
       Py_DECREF(frame);
       Py_DECREF(code);
       Py_DECREF(globals);
       return result;
     }},
};

// Runs every case in a child started with the -W options `options`
// (NULL-terminated), the way `python -W A -W B` would.
void run_with_options(const char *const *options) {
  // Label for the headings: {"ignore", "always"} becomes "ignore -W always", which the " -W " in
  // the printf formats turns into a full command line, and an empty list becomes "(none)".
  std::string shown;
  for (const char *const *option = options; *option != NULL; option++)
    shown += (shown.empty() ? "" : " -W ") + std::string(*option);
  if (shown.empty()) shown = "(none)";
  // A rejected option is reported while the interpreter starts.
  printf("--- -W %s: start\n", shown.c_str());
  // The parent never starts the interpreter, so each child begins without filters or registries
  // from the runs before it.
  pid_t child = fork();
  if (child == 0) {
    for (const char *const *option = options; *option != NULL; option++)
      PySys_AddWarnOption(const_cast<char *>(*option));
    // Comes after the loop that adds the options, because they have to be known when the
    // interpreter starts.
    compare::start("warnings");
    // Loops here instead of calling run_all so that each heading can carry the options along with
    // the case name.
    for (const compare::Case &c : cases) {
      printf("--- -W %s: %s\n", shown.c_str(), c.name);
      compare::show(c.run());
    }
    // Leaves without running exit handlers or flushing stdio, and keeps the child from going on
    // into the parent's loop over the option sets.
    _exit(0);
  }
  int status = 0;
  // Waiting here keeps the runs one after another, so the output of two children never mixes.
  waitpid(child, &status, 0);
  // A normal exit prints its own code. Death by a signal prints 128 plus its number, as a shell
  // would, so signal 6 gives 134.
  printf("--- -W %s: exit status\n%d\n", shown.c_str(),
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

int main(int argc, char **argv) {
  compare::merge_output();
  write_source();
  // Three slots allow two options and the NULL that run_with_options stops at. When several
  // options match, the last one wins, so ignore and always are tried in both orders. A text after
  // the first colon must match the start of the message: "comp" matches "compiletime version...",
  // while "x" does not, although that message contains an x.
  const char *const option_sets[][3] = {
      {NULL},
      {"default", NULL},
      {"always", NULL},
      {"ignore", NULL},
      {"error", NULL},
      {"once", NULL},
      {"module", NULL},
      {"ignore", "always", NULL},
      {"always", "ignore", NULL},
      {"always::RuntimeWarning", NULL},
      {"ignore:comp", NULL},
      {"ignore:x", NULL},
      {"error::UserWarning", NULL},
      {"bogus", NULL},
  };
  for (const auto &options : option_sets) run_with_options(options);
  return 0;
}
