// What start-up does to signals: which ones Py_InitializeEx ignores, with
// and without its handlers, and what a write to a closed pipe or past the
// file size limit then gives. Each case starts an interpreter in a child
// of its own, with every signal's default action to begin with.
#include "compare.h"

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

namespace {

const char *disposition(int signum) {
  struct sigaction action;
  sigaction(signum, NULL, &action);
  if (action.sa_handler == SIG_IGN) return "ignored";
  if (action.sa_handler == SIG_DFL) return "default";
  return "a handler";
}

void show_dispositions() {
  printf("SIGPIPE %s, SIGXFSZ %s, SIGINT %s\n", disposition(SIGPIPE), disposition(SIGXFSZ), disposition(SIGINT));
}

// file.write then file.flush on a file object over `stream`.
PyObject *write_and_flush(FILE *stream, const char *name) {
  PyObject *file = PyFile_FromFile(stream, const_cast<char *>(name), const_cast<char *>("w"), fclose);
  if (file == NULL) return NULL;
  PyObject *result = PyObject_CallMethod(file, const_cast<char *>("write"), const_cast<char *>("(s)"), "data");
  if (result != NULL) {
    Py_DECREF(result);
    result = PyObject_CallMethod(file, const_cast<char *>("flush"), NULL);
  }
  Py_DECREF(file);
  return result;
}

const compare::Case cases[] = {
    {"after Py_Initialize",
     [] {
       Py_Initialize();
       show_dispositions();
       return compare::integer(0);
     }},
    {"after Py_InitializeEx(0)",
     [] {
       Py_InitializeEx(0);
       show_dispositions();
       return compare::integer(0);
     }},
    {"a write to a pipe nobody reads",
     [] {
       Py_Initialize();
       int ends[2];
       if (pipe(ends) < 0) return (PyObject *)NULL;
       close(ends[0]);
       return write_and_flush(fdopen(ends[1], "w"), "<pipe>");
     }},
    {"a write past the file size limit",
     [] {
       Py_Initialize();
       // Only for the write: the transcript may be going to a file too.
       struct rlimit before, none;
       getrlimit(RLIMIT_FSIZE, &before);
       none = before;
       none.rlim_cur = 0;
       setrlimit(RLIMIT_FSIZE, &none);
       PyObject *result = write_and_flush(tmpfile(), "<tmpfile>");
       setrlimit(RLIMIT_FSIZE, &before);
       return result;
     }},
};

void run_in_child(const compare::Case &c) {
  compare::begin(c.name);
  pid_t child = fork();
  if (child == 0) {
    for (int signum : {SIGPIPE, SIGXFSZ, SIGINT}) signal(signum, SIG_DFL);
    Py_SetProgramName(const_cast<char *>("startup_signals"));
    compare::show(c.run());
    _exit(0);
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
