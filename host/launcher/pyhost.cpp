/* pyhost: the host's python. `pyhost MODULE ARG...` does what
 * `python -c "import MODULE" ARG...` does to a real interpreter. */

#include "Python.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static const char usage_line[] = "usage: pyhost [-W action]... [-p dir]... module [arg...]\n";

static int
usage(void)
{
    fputs(usage_line, stderr);
    return 2;
}

struct Options {
    std::vector<char *> warnoptions;
    std::vector<char *> path;
    std::vector<char *> argv; /* MODULE, ARG... */
};

/* Options come before the module, each as "-W ACTION" or "-WACTION". */
static bool
parse_options(int argc, char **argv, Options *options)
{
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
        }
        else {
            if (i + 1 >= argc)
                return false;
            into->push_back(argv[i + 1]);
            i += 2;
        }
    }
    if (i >= argc)
        return false;
    options->argv.assign(argv + i, argv + argc);
    return true;
}

static int
prepend_path(const std::vector<char *> &dirs)
{
    PyObject *path = PySys_GetObject((char *)"path");
    if (path == NULL || !PyList_Check(path)) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.path");
        return -1;
    }
    for (size_t i = 0; i < dirs.size(); i++) {
        PyObject *dir = PyString_FromString(dirs[i]);
        if (dir == NULL)
            return -1;
        int status = PyList_Insert(path, (Py_ssize_t)i, dir);
        Py_DECREF(dir);
        if (status < 0)
            return -1;
    }
    return 0;
}

/* The statement `import MODULE` at the top level of __main__: whatever
 * __builtin__.__import__ holds now, with the main globals as both globals
 * and locals, no from-list and the default level. */
static int
import_main_module(const char *name)
{
    PyObject *main = PyImport_AddModule("__main__");
    if (main == NULL)
        return -1;
    PyObject *globals = PyModule_GetDict(main);
    PyObject *builtins = PyImport_AddModule("__builtin__");
    if (builtins == NULL)
        return -1;
    PyObject *import = PyDict_GetItemString(PyModule_GetDict(builtins), "__import__");
    if (import == NULL) {
        PyErr_SetString(PyExc_ImportError, "__import__ not found");
        return -1;
    }
    PyObject *module = PyObject_CallFunction(import, (char *)"sOOOi", name, globals, globals, Py_None, -1);
    if (module == NULL)
        return -1;
    Py_DECREF(module);
    return 0;
}

int
main(int argc, char **argv)
{
    Options options;
    if (!parse_options(argc, argv, &options))
        return usage();

    Py_SetProgramName(argv[0]);
    Py_Initialize();
    for (char *action : options.warnoptions)
        PySys_AddWarnOption(action);
    PySys_SetArgvEx((int)options.argv.size(), options.argv.data(), 0);

    int status = 0;
    /* A Ctrl-C that no call checked for is raised after the import, where
     * the interpreter's evaluation loop would raise it. */
    if (PyErr_Occurred() || prepend_path(options.path) < 0 || import_main_module(options.argv[0]) < 0 ||
        PyErr_CheckSignals() < 0) {
        PyErr_Print();
        status = 1;
    }
    fflush(stdout);
    Py_Finalize();
    return status;
}
