/* pyhost: the host's python. `pyhost MODULE ARG...` does what
 * `python -c "import MODULE" ARG...` does to a real interpreter. */

#include "Python.h"
#include "frameobject.h"
#include "pyhost_testing.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static const char usage_line[] = "usage: pyhost [-W action]... [-p dir]... module [arg...]\n";

static int usage(void) {
  fputs(usage_line, stderr);
  return 2;
}

/* -h and --help, as the interpreter's: the usage on stdout, status 0. */
static int help(void) {
  fputs(usage_line, stdout);
  fputs(
      "Imports MODULE as `python -c \"import MODULE\" ARG...` would, with sys.argv ['-c', ARG...].\n"
      "-W action : warning control, as python's -W (default, always, ignore, error, ...)\n"
      "-p dir    : put dir on sys.path, before PYTHONPATH and the default module directory\n"
      "Status: 0 when the import completes, 1 after an uncaught exception, 2 for a usage error.\n",
      stdout);
  return 0;
}

struct Options {
  std::vector<char *> warnoptions;
  std::vector<char *> path;
  std::vector<char *> argv; /* MODULE, ARG... */
};

/* Options come before the module, each as "-W ACTION" or "-WACTION". */
static bool parse_options(int argc, char **argv, Options *options) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    const char *arg = argv[i];
    if (strcmp(arg, "--") == 0) {
      i++;
      break;
    }
    std::vector<char *> *into;
    if (arg[1] == 'W')
      into = &options->warnoptions;
    else if (arg[1] == 'p')
      into = &options->path;
    else
      return false;
    if (arg[2] != '\0') {
      into->push_back(argv[i] + 2);
      i++;
    } else {
      if (i + 1 >= argc) return false;
      into->push_back(argv[i + 1]);
      i += 2;
    }
  }
  if (i >= argc) return false;
  options->argv.assign(argv + i, argv + argc);
  return true;
}

static int prepend_path(const std::vector<char *> &dirs) {
  PyObject *path = PySys_GetObject((char *)"path");
  if (path == NULL || !PyList_Check(path)) {
    PyErr_SetString(PyExc_RuntimeError, "lost sys.path");
    return -1;
  }
  for (size_t i = 0; i < dirs.size(); i++) {
    PyObject *dir = PyString_FromString(dirs[i]);
    if (dir == NULL) return -1;
    int status = PyList_Insert(path, (Py_ssize_t)i, dir);
    Py_DECREF(dir);
    if (status < 0) return -1;
  }
  return 0;
}

/* The statement `import MODULE`, as `python -c "import MODULE"` runs it:
 * the module-level code of __main__ (file "<string>", line 1), so that a
 * traceback starts at that frame and a warning is located there. It calls
 * whatever __builtin__.__import__ holds now, with the main globals as both
 * globals and locals, no from-list and the default level, and binds the
 * top-level name in __main__. */
static const char *main_module_name;

static PyObject *import_statement(PyFrameObject *frame) {
  PyObject *import = PyDict_GetItemString(frame->f_builtins, "__import__");
  if (import == NULL) {
    PyErr_SetString(PyExc_ImportError, "__import__ not found");
    return NULL;
  }
  PyObject *module =
      PyObject_CallFunction(import, (char *)"sOOOi", main_module_name, frame->f_globals, frame->f_locals, Py_None, -1);
  if (module == NULL) return NULL;
  std::string bound(main_module_name, strcspn(main_module_name, "."));
  int status = PyDict_SetItemString(frame->f_locals, bound.c_str(), module);
  Py_DECREF(module);
  if (status < 0) return NULL;
  /* A Ctrl-C that no call checked for is raised here, at the statement's
   * end, where the interpreter's evaluation loop would raise it. */
  if (PyErr_CheckSignals() < 0) return NULL;
  Py_RETURN_NONE;
}

static int import_main_module(const char *name) {
  PyObject *main = PyImport_AddModule("__main__");
  if (main == NULL) return -1;
  PyObject *globals = PyModule_GetDict(main);
  PyCodeObject *code = PyHost_NewNativeCode("<string>", "<module>", 1, import_statement);
  if (code == NULL) return -1;
  main_module_name = name;
  PyObject *result = PyEval_EvalCode(code, globals, globals);
  Py_DECREF(code);
  if (result == NULL) return -1;
  Py_DECREF(result);
  return 0;
}

int main(int argc, char **argv) {
  if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) return help();
  Options options;
  if (!parse_options(argc, argv, &options)) return usage();

  /* Given before start-up, as the interpreter's main gives them, so that a
   * bad one is reported as the interpreter starts. */
  for (char *action : options.warnoptions) PySys_AddWarnOption(action);
  Py_SetProgramName(argv[0]);
  Py_Initialize();
  // As the interpreter's -c does: argv[0] is "-c", then the arguments.
  static char dash_c[] = "-c";
  std::vector<char *> sys_argv = options.argv;
  sys_argv[0] = dash_c;
  PySys_SetArgvEx((int)sys_argv.size(), sys_argv.data(), 0);

  int status = 0;
  if (PyErr_Occurred() || prepend_path(options.path) < 0 || import_main_module(options.argv[0]) < 0) {
    PyErr_Print();
    status = 1;
  }
  fflush(stdout);
  Py_Finalize();
  return status;
}
