/* Starting and stopping the interpreter: the start-up hooks in order, the
 * initial sys.path and __main__, and the process-level exits. */

#include "Python.h"
#include "internal/runtime.h"

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#define PYHOST_STR2(x) #x
#define PYHOST_STR(x) PYHOST_STR2(x)

const char *pyhost_version_override = NULL;

static int initialized;
/* Start-up has run once; the host keeps its objects across Py_Finalize, so a
 * later Py_Initialize only marks the interpreter running again. */
static int started;
static char *program_name = (char *)"python";

/* The directory that holds libpyhost.so: extension modules built beside it
 * are found without configuration. */
static std::string default_module_directory(void) {
  Dl_info info;
  if (dladdr((void *)&Py_Initialize, &info) == 0 || info.dli_fname == NULL) return std::string();
  std::string path = info.dli_fname;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != NULL) path = resolved;
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

static int init_path(void) {
  std::string path;
  const char *env = getenv("PYTHONPATH");
  if (env != NULL && *env != '\0') {
    path = env;
    path += ':';
  }
  path += default_module_directory();
  PySys_SetPath(const_cast<char *>(path.c_str()));
  return PyErr_Occurred() ? -1 : 0;
}

static int init_main(void) {
  PyObject *main = PyImport_AddModule("__main__");
  if (main == NULL) return -1;
  PyObject *dict = PyModule_GetDict(main);
  if (PyDict_GetItemString(dict, "__builtins__") == NULL) {
    if (PyDict_SetItemString(dict, "__builtins__", pyhost_builtins_module()) < 0) return -1;
  }
  return 0;
}

/* As with the interpreter, a handler that cannot be installed leaves the
 * signal's default action in place; start-up goes on. A write to a closed
 * pipe or past the file size limit then fails with IOError instead of
 * ending the process, as the interpreter ignores both signals too. */
static void init_signals(void) {
  PyOS_setsig(SIGPIPE, SIG_IGN);
  PyOS_setsig(SIGXFSZ, SIG_IGN);
  if (pyhost_init_signals() < 0) PyErr_Clear();
}

void Py_InitializeEx(int install_sigs) {
  if (initialized) return;
  if (started) {
    initialized = 1;
    if (install_sigs) init_signals();
    return;
  }
  struct {
    int (*hook)(void);
    const char *what;
  } steps[] = {
      {pyhost_init_memory, "can't initialize memory"},
      {pyhost_init_threadstate, "can't make first thread"},
      {pyhost_init_types, "can't initialize types"},
      {pyhost_init_exceptions, "can't initialize exceptions"},
      {pyhost_init_object_names, "can't initialize object names"},
      {pyhost_init_characters, "can't initialize one-character strings"},
      {pyhost_init_unicode_empty, "can't initialize the empty unicode"},
      {pyhost_init_import, "can't initialize import"},
      {pyhost_init_builtins, "can't initialize __builtin__"},
      {pyhost_init_sys, "can't initialize sys"},
      {pyhost_init_os, "can't initialize os"},
      {init_path, "can't initialize sys.path"},
      {init_main, "can't create __main__ module"},
      {pyhost_init_warnings, "can't initialize warnings"},
  };
  /* Set first, as 2.7 does: the built-in modules are made through
   * Py_InitModule4, which insists on a running interpreter. */
  initialized = 1;
  for (const auto &step : steps) {
    if (step.hook() < 0) {
      if (PyErr_Occurred()) PyErr_Print();
      Py_FatalError(step.what);
    }
  }
  if (install_sigs) init_signals();
  started = 1;
}

void Py_Initialize(void) { Py_InitializeEx(1); }

int Py_IsInitialized(void) { return initialized; }

void pyhost_fini(void) {
  fflush(stdout);
  fflush(stderr);
}

/* Objects are not released: nothing after this point reads them, and the
 * process is about to end. */
void Py_Finalize(void) {
  if (!initialized) return;
  pyhost_fini();
  pyhost_fini_signals();
  initialized = 0;
}

void Py_SetProgramName(char *name) {
  if (name != NULL && *name != '\0') program_name = name;
}

char *Py_GetProgramName(void) { return program_name; }

const char *Py_GetVersion(void) {
  if (pyhost_version_override != NULL) return pyhost_version_override;
  return PY_VERSION " (default, pyhost) \n[GCC " PYHOST_STR(__GNUC__) "." PYHOST_STR(__GNUC_MINOR__) "." PYHOST_STR(
      __GNUC_PATCHLEVEL__) "]";
}

const char *Py_GetPlatform(void) { return "linux2"; }

void Py_Exit(int status) {
  Py_Finalize();
  exit(status);
}

void Py_FatalError(const char *message) {
  fprintf(stderr, "Fatal Python error: %s\n", message);
  fflush(stderr);
  abort();
}
