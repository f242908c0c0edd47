// Embedding: a program that starts the interpreter with the standard calls.
// Each scenario runs in a fresh child: this program never starts an
// interpreter of its own, so every child begins uninitialised.
#include "Python.h"
#include "pyhost_testing.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <string>

namespace {

using testsupport::ProcessResult;
using testsupport::run_child;

// A failed check prints its place and text to stderr and returns 1 from the enclosing function.
// Inside a child's lambda that makes the parent's status check fail, and the parent then shows the
// line through r.err. It therefore fits only where returning an int is valid.
#define CHILD_CHECK(cond)                                        \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                  \
    }                                                            \
  } while (0)

// Gives str() of the object, or "<error>" when the object is NULL or the conversion fails, so a
// failed lookup becomes a mismatch instead of a crash. The text is copied before the temporary
// string is released; the caller's reference is left alone.
std::string text(PyObject *object) {
  PyObject *s = object != NULL ? PyObject_Str(object) : NULL;
  std::string result = s != NULL && PyString_Check(s) ? PyString_AS_STRING(s) : "<error>";
  Py_XDECREF(s);
  return result;
}

// Resolves symbolic links and relative parts, and falls back to the path as given when realpath
// fails, for example because the directory does not exist.
std::string real_path(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

TEST(Embedding, ProgramImportsModuleReadsGlobalsAndPrintsFailure) {
  ProcessResult r = run_child([] {
    static char program[] = "embedder";
    static char arg[] = "photo.jpg";
    char *argv[] = {program, arg};
    // The program name has to be set before Py_Initialize. Its array is static because the API may
    // keep the pointer instead of a copy.
    Py_SetProgramName(program);
    Py_Initialize();
    // The last argument, 0, leaves sys.path unchanged, so the directory inserted at index 0 below
    // is searched first.
    PySys_SetArgvEx(2, argv, 0);
    // PySys_GetObject lends its reference, so path is not released. PyList_Insert takes a
    // reference of its own, so dir is.
    PyObject *path = PySys_GetObject((char *)"path");
    PyObject *dir = PyString_FromString(TEST_MODULE_DIR);
    PyList_Insert(path, 0, dir);
    Py_DECREF(dir);

    PyObject *m = PyImport_ImportModule("callmod");
    if (m == NULL) {
      PyErr_Print();
      return 1;
    }
    // The dictionary lookup lends its result, while PyObject_GetAttrString returns a new
    // reference. That is why name is released below and answer is not.
    PyObject *answer = PyDict_GetItemString(PyModule_GetDict(m), "ANSWER");
    PyObject *name = PyObject_GetAttrString(m, "NAME");
    printf("ANSWER=%ld NAME=%s\n", PyInt_AsLong(answer), PyString_AsString(name));
    Py_DECREF(name);
    Py_DECREF(m);

    // Here the failed import is the expected result: the child returns 0 only if it got NULL, and
    // PyErr_Print writes the traceback that the parent compares.
    PyObject *failed = PyImport_ImportModule("failmod");
    if (failed == NULL) PyErr_Print();
    Py_Finalize();
    return failed == NULL ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "callmod loaded\nANSWER=42 NAME=callmod\n");
  EXPECT_EQ(r.err,
            "Traceback (most recent call last):\n"
            "  File \"failmod.py\", line 3, in init failmod\n"
            "ValueError: boom\n");
}

TEST(Embedding, InitializeSetsUpSysBuiltinsAndMain) {
  ProcessResult r = run_child([] {
    CHILD_CHECK(!Py_IsInitialized());
    // The variable must be in place before Py_Initialize builds sys.path. Its two entries come
    // first, followed by the library directory.
    setenv("PYTHONPATH", "/first:/second", 1);
    Py_Initialize();
    CHILD_CHECK(Py_IsInitialized());
    Py_Initialize();  // a second call changes nothing

    PyObject *path = PySys_GetObject((char *)"path");
    CHILD_CHECK(text(path) == "['/first', '/second', '" + real_path(PYHOST_LIB_DIR) + "']");
    // sys.argv does not exist until PySys_SetArgv is called, and looking up a missing name returns
    // NULL without setting an exception.
    CHILD_CHECK(PySys_GetObject((char *)"argv") == NULL && !PyErr_Occurred());
    CHILD_CHECK(PySys_GetObject((char *)"modules") == PyImport_GetModuleDict());
    CHILD_CHECK(text(PySys_GetObject((char *)"version")) == Py_GetVersion());
    // Python's streams wrap the very FILE objects that C code uses, so output from both sides
    // shares one buffer and keeps its order.
    CHILD_CHECK(PyFile_AsFile(PySys_GetObject((char *)"stdout")) == stdout);
    CHILD_CHECK(PyFile_AsFile(PySys_GetObject((char *)"stderr")) == stderr);
    CHILD_CHECK(PySys_GetObject((char *)"__stdout__") == PySys_GetObject((char *)"stdout"));

    PyObject *main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
    CHILD_CHECK(PyDict_GetItemString(main_dict, "__builtins__") == PyImport_AddModule("__builtin__"));
    CHILD_CHECK(text(PyDict_GetItemString(main_dict, "__name__")) == "__main__");
    CHILD_CHECK(text(PyObject_GetAttrString(PyImport_AddModule("__builtin__"), "__name__")) == "__builtin__");

    Py_Finalize();
    CHILD_CHECK(!Py_IsInitialized());
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Embedding, VersionAndPlatform) {
  ProcessResult r = run_child([] {
    // None of these calls needs Py_Initialize. The version is copied into a std::string so that it
    // can still be compared after PyHost_SetVersion changes what Py_GetVersion returns.
    std::string version = Py_GetVersion();
    // rfind with position 0 tests for a prefix. The compiler's version after "[GCC " varies, so
    // only the closing bracket is checked after it.
    CHILD_CHECK(version.rfind("2.7.18 (default, pyhost) \n[GCC ", 0) == 0);
    CHILD_CHECK(version.back() == ']');
    CHILD_CHECK(std::string(Py_GetPlatform()) == "linux2");
    PyHost_SetVersion("2.6.9 (test)");
    CHILD_CHECK(std::string(Py_GetVersion()) == "2.6.9 (test)");
    PyHost_SetVersion(NULL);
    CHILD_CHECK(std::string(Py_GetVersion()) == version);
    static char name[] = "myprog";
    Py_SetProgramName(name);
    CHILD_CHECK(std::string(Py_GetProgramName()) == "myprog");
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Embedding, SysObjectsCanBeSetAndDeleted) {
  ProcessResult r = run_child([] {
    Py_Initialize();
    PyObject *value = PyInt_FromLong(5);
    CHILD_CHECK(PySys_SetObject((char *)"custom", value) == 0);
    Py_DECREF(value);
    // The pointer is still valid after the release above because sys holds its own reference until
    // the entry is deleted.
    CHILD_CHECK(PySys_GetObject((char *)"custom") == value);
    CHILD_CHECK(PySys_SetObject((char *)"custom", NULL) == 0);
    CHILD_CHECK(PySys_GetObject((char *)"custom") == NULL && !PyErr_Occurred());
    CHILD_CHECK(PySys_SetObject((char *)"custom", NULL) == 0);  // deleting what is absent is no error
    CHILD_CHECK(PySys_GetFile((char *)"stdout", NULL) == stdout);
    // "custom" has been deleted by now, so the call returns the fallback stream passed to it.
    CHILD_CHECK(PySys_GetFile((char *)"custom", stderr) == stderr);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

// 2.7 crashes here (it reads argv[0] of the NULL array); the host gives the
// empty script name, as for an empty argv[0].
TEST(Embedding, SetArgvWithoutArgumentsIsOneEmptyString) {
  ProcessResult r = run_child([] {
    Py_Initialize();
    PySys_SetArgv(0, NULL);
    CHILD_CHECK(text(PySys_GetObject((char *)"argv")) == "['']");
    CHILD_CHECK(text(PyList_GetItem(PySys_GetObject((char *)"path"), 0)) == "");
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Embedding, WriteStdoutAndStderrGoThroughSysStreams) {
  ProcessResult r = run_child([] {
    Py_Initialize();
    PySys_WriteStdout("out %d %s\n", 1, "one");
    // The C output sits between two Python writes; the parent's expected text fails if the two
    // sides buffer separately.
    printf("c stdout\n");
    PySys_WriteStderr("err %s\n", "two");
    // Writing to a stream must neither replace nor clear an exception that is already pending.
    PyErr_SetString(PyExc_ValueError, "kept");
    PySys_WriteStdout("while an error is pending\n");
    CHILD_CHECK(PyErr_ExceptionMatches(PyExc_ValueError));
    PyErr_Clear();
    Py_Finalize();
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "out 1 one\nc stdout\nwhile an error is pending\n");
  EXPECT_EQ(r.err, "err two\n");
}

TEST(Embedding, FinalizeFlushesBufferedOutput) {
  ProcessResult r = run_child([] {
    Py_Initialize();
    // There is no newline, so the text stays in the stdio buffer even if stdout is line buffered.
    PySys_WriteStdout("buffered");
    Py_Finalize();
    _exit(0);  // no flush of our own
    return 0;
  });
  EXPECT_EQ(r.out, "buffered");
}

TEST(Embedding, FatalErrorReportsAndAborts) {
  ProcessResult r = run_child([] {
    Py_FatalError("something broke");
    return 0;
  });
  // A child killed by a signal is reported as 128 plus the signal number, so SIGABRT, 6 on Linux,
  // gives 134.
  EXPECT_EQ(r.status, 128 + SIGABRT);
  EXPECT_EQ(r.err, "Fatal Python error: something broke\n");
}

TEST(Embedding, ExitFinalizesAndExits) {
  ProcessResult r = run_child([] {
    Py_Initialize();
    PySys_WriteStdout("before exit");
    Py_Exit(4);
    // Reached only if Py_Exit returns; the status would then be 0 and not the expected 4.
    return 0;
  });
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "before exit");
}

TEST(Embedding, InitModuleBeforeInitializeIsFatal) {
  ProcessResult r = run_child([] {
    Py_InitModule("too_early", NULL);
    return 0;
  });
  EXPECT_EQ(r.status, 128 + SIGABRT);
  EXPECT_EQ(r.err, "Fatal Python error: Interpreter not initialized (version mismatch?)\n");
}

}  // namespace
