// How PyErr_Print ends the process for SystemExit, and with what status and
// output, by the exit code's kind. Each case runs in a child of its own.
#include "compare.h"

#include <sys/wait.h>

namespace {

PyObject *system_exit(const char *format, ...) {
  va_list values;
  va_start(values, format);
  PyObject *args = Py_VaBuildValue(format, values);
  va_end(values);
  PyObject *instance = args != NULL ? PyObject_Call(PyExc_SystemExit, args, NULL) : NULL;
  Py_XDECREF(args);
  return instance;
}

// Each makes the value given to PyErr_SetObject(SystemExit, value).
const compare::Case cases[] = {
    {"no code", [] { return system_exit("()"); }},
    {"an int", [] { return system_exit("(i)", 3); }},
    {"zero", [] { return system_exit("(i)", 0); }},
    {"a large int", [] { return system_exit("(i)", 300); }},
    {"a negative int", [] { return system_exit("(i)", -1); }},
    {"None", [] { return system_exit("(O)", Py_None); }},
    {"a str", [] { return system_exit("(s)", "bye"); }},
    {"two arguments", [] { return system_exit("(is)", 2, "x"); }},
    {"a raw int value", [] { return PyInt_FromLong(4); }},
    {"a raw str value", [] { return PyString_FromString("raw"); }},
    {"a long", [] { return system_exit("(N)", PyLong_FromLong(5)); }},
};

void run_in_child(const compare::Case &c) {
  compare::begin(c.name);
  pid_t child = fork();
  if (child == 0) {
    compare::start("exits");
    PyObject *value = c.run();
    if (value == NULL) {
      compare::print_exception();
      _exit(99);
    }
    PyErr_SetObject(PyExc_SystemExit, value);
    Py_DECREF(value);
    PyErr_Print();
    puts("PyErr_Print returned");
    _exit(98);
  }
  int status = 0;
  waitpid(child, &status, 0);
  printf("status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

int main(int argc, char **argv) {
  compare::merge_output();
  for (const compare::Case &c : cases) run_in_child(c);
  return 0;
}
