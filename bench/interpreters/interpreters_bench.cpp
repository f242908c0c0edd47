// One embedding program, built once against the host and once against a real
// CPython 2.7, so that the two interpreters run the very same calls: the
// module's _show_img(image), the whole import of tonesplit (the script's
// statements) with stand-ins for cv2 and numpy, and the standard API calls
// behind the helpers' generic paths. Only the interpreter's public API is
// used. bench/compare_interpreters.sh runs both builds and prints host / 2.7.
//
// The stand-ins do no image work: cv2's functions return a small "image" (a
// module object with a shape attribute) or a threshold pair, the window
// functions do nothing and waitKey gives Escape.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Python.h"

namespace {

PyObject *image = nullptr;  // what the stand-ins give as an image: shape (480, 640, 3)

void fail(const char *what) {
  if (PyErr_Occurred()) PyErr_Print();
  std::fprintf(stderr, "interpreters_bench: %s failed\n", what);
  std::exit(1);
}

PyObject *check(PyObject *result) {
  if (result == nullptr) fail("a call");
  return result;
}

// Drops a call's result. 2.7's Py_DECREF names its argument more than once,
// so the call must not be written inside it.
void release(PyObject *result) {
  check(result);
  Py_DECREF(result);
}

// ------------------------------------------------------------ stand-ins

PyObject *nothing(PyObject *, PyObject *) { Py_RETURN_NONE; }
PyObject *escape_key(PyObject *, PyObject *) { return PyInt_FromLong(27); }
PyObject *an_image(PyObject *, PyObject *) {
  Py_INCREF(image);
  return image;
}
PyObject *a_threshold(PyObject *, PyObject *) { return Py_BuildValue("(dO)", 100.0, image); }

PyMethodDef cv2_functions[] = {{"imread", an_image, METH_VARARGS, nullptr},
                               {"cvtColor", an_image, METH_VARARGS, nullptr},
                               {"threshold", a_threshold, METH_VARARGS, nullptr},
                               {"namedWindow", nothing, METH_VARARGS, nullptr},
                               {"resizeWindow", nothing, METH_VARARGS, nullptr},
                               {"moveWindow", nothing, METH_VARARGS, nullptr},
                               {"imshow", nothing, METH_VARARGS, nullptr},
                               {"waitKey", escape_key, METH_VARARGS, nullptr},
                               {"destroyAllWindows", nothing, METH_VARARGS, nullptr},
                               {nullptr, nullptr, 0, nullptr}};

PyMethodDef numpy_functions[] = {{"hstack", an_image, METH_VARARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};

// Functions for the generic calls.
PyObject *identity(PyObject *, PyObject *arg) {
  PyObject *value = arg != nullptr ? arg : Py_None;
  Py_INCREF(value);
  return value;
}
PyObject *parse_two(PyObject *, PyObject *args) {
  PyObject *a, *b;
  if (!PyArg_ParseTuple(args, "OO:two", &a, &b)) return nullptr;
  Py_RETURN_NONE;
}
PyObject *parse_keywords(PyObject *, PyObject *args, PyObject *kwargs) {
  static char *keywords[] = {const_cast<char *>("im_inp"), const_cast<char *>("msg"), nullptr};
  PyObject *im_inp, *msg = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:_show_img", keywords, &im_inp, &msg)) return nullptr;
  Py_RETURN_NONE;
}
PyMethodDef one_arg_def = {"one", identity, METH_O, nullptr};
PyMethodDef no_arg_def = {"none", identity, METH_NOARGS, nullptr};
PyMethodDef two_args_def = {"two", parse_two, METH_VARARGS, nullptr};
PyMethodDef keywords_def = {"_show_img", (PyCFunction)(void (*)(void))parse_keywords, METH_VARARGS | METH_KEYWORDS,
                            nullptr};

void set_up() {
  Py_SetProgramName(const_cast<char *>("interpreters_bench"));
  Py_Initialize();
  char arg0[] = "-c", arg1[] = "sample.jpg";
  char *argv[] = {arg0, arg1, nullptr};
  PySys_SetArgvEx(2, argv, 0);
  PyObject *path = PySys_GetObject(const_cast<char *>("path"));
  PyObject *dir = PyString_FromString(MODULE_DIR);
  if (path == nullptr || dir == nullptr || PyList_Insert(path, 0, dir) < 0) fail("sys.path");
  Py_DECREF(dir);

  image = PyModule_New("image");
  PyObject *shape = Py_BuildValue("(iii)", 480, 640, 3);
  if (image == nullptr || shape == nullptr || PyObject_SetAttrString(image, "shape", shape) < 0) fail("the image");
  Py_DECREF(shape);
  // Py_InitModule puts them in sys.modules, where the module's imports find them.
  PyObject *cv2 = Py_InitModule4("cv2", cv2_functions, nullptr, nullptr, PYTHON_API_VERSION);
  if (cv2 == nullptr) fail("cv2");
  const struct {
    const char *name;
    long value;
  } constants[] = {{"COLOR_BGR2GRAY", 6}, {"THRESH_BINARY", 0}, {"THRESH_OTSU", 8}, {"WINDOW_NORMAL", 0}};
  for (const auto &c : constants)
    if (PyModule_AddIntConstant(cv2, c.name, c.value) < 0) fail("cv2's constants");
  if (Py_InitModule4("numpy", numpy_functions, nullptr, nullptr, PYTHON_API_VERSION) == nullptr) fail("numpy");
  // Loaded once here, so that an import in a child measures the module's
  // start-up rather than the dynamic loader.
  if (dlopen(MODULE_DIR "/tonesplit.so", RTLD_NOW | RTLD_GLOBAL) == nullptr) fail(dlerror());
}

// ------------------------------------------------------------ the cases

// A case makes what its call needs and gives the call, run once per iteration.
using Call = std::function<void()>;
struct Case {
  const char *name;
  std::function<Call()> prepare;
};

bool import_tonesplit() {
  PyObject *module = PyImport_ImportModule("tonesplit");
  if (module == nullptr) {
    PyErr_Print();
    return false;
  }
  Py_DECREF(module);
  return true;
}

PyObject *show_img() {
  static PyObject *function = [] {
    PyObject *module = PyImport_ImportModule("tonesplit");
    if (module == nullptr) fail("import tonesplit");
    return check(PyObject_GetAttrString(module, "_show_img"));
  }();
  return function;
}

PyObject *builtins() { return PyImport_AddModule("__builtin__"); }

Call call_of(PyMethodDef *def, PyObject *args, PyObject *kwargs = nullptr) {
  PyObject *f = PyCFunction_NewEx(def, nullptr, nullptr);
  return [=] { release(PyObject_Call(f, args, kwargs)); };
}

const Case cases[] = {
    {"_show_img(image)",
     [] {
       PyObject *function = show_img(), *args = PyTuple_Pack(1, image);
       return [=] { release(PyObject_Call(function, args, nullptr)); };
     }},
    {"_show_img(im_inp=image, msg='m')",
     [] {
       PyObject *function = show_img(), *args = PyTuple_New(0);
       PyObject *kwargs = Py_BuildValue("{sOss}", "im_inp", image, "msg", "m");
       // The message goes to sys.stdout: a file that takes it quietly.
       PyObject *devnull = PyFile_FromString(const_cast<char *>("/dev/null"), const_cast<char *>("w"));
       PySys_SetObject(const_cast<char *>("stdout"), devnull);
       return [=] { release(PyObject_Call(function, args, kwargs)); };
     }},
    {"generic: GetAttrString(module, '__import__')",
     [] {
       PyObject *module = builtins();
       return [=] { release(PyObject_GetAttrString(module, "__import__")); };
     }},
    {"generic: GetAttr(image, 'shape')",
     [] {
       PyObject *name = PyString_InternFromString("shape");
       return [=] { release(PyObject_GetAttr(image, name)); };
     }},
    {"generic: PyDict_GetItem(builtins, 'len')",
     [] {
       PyObject *globals = PyModule_GetDict(builtins()), *name = PyString_InternFromString("len");
       return [=] { benchmark::DoNotOptimize(PyDict_GetItem(globals, name)); };
     }},
    {"generic: PyDict_SetItem + DelItem",
     [] {
       PyObject *d = PyDict_New();
       for (const char *name : {"im_inp", "im_gray", "thresh_val"}) PyDict_SetItemString(d, name, Py_None);
       PyObject *key = PyString_InternFromString("im_thresh_1");
       return [=] {
         if (PyDict_SetItem(d, key, Py_True) < 0 || PyDict_DelItem(d, key) < 0) fail("dict");
       };
     }},
    {"generic: call METH_O", [] { return call_of(&one_arg_def, PyTuple_Pack(1, image)); }},
    {"generic: call METH_NOARGS", [] { return call_of(&no_arg_def, PyTuple_New(0)); }},
    {"generic: call with PyArg_ParseTuple('OO')",
     [] { return call_of(&two_args_def, PyTuple_Pack(2, image, Py_None)); }},
    {"generic: call with ParseTupleAndKeywords",
     [] { return call_of(&keywords_def, PyTuple_New(0), Py_BuildValue("{sO}", "im_inp", image)); }},
    {"generic: CallFunctionObjArgs(resizeWindow, 3)",
     [] {
       PyObject *resize = check(PyObject_GetAttrString(PyImport_AddModule("cv2"), "resizeWindow"));
       PyObject *title = PyString_FromString("Example"), *w = PyInt_FromLong(512), *h = PyInt_FromLong(384);
       return [=] { release(PyObject_CallFunctionObjArgs(resize, title, w, h, nullptr)); };
     }},
    {"generic: unpack a pair by iterator",
     [] {
       PyObject *pair = Py_BuildValue("(ii)", 480, 640);
       return [=] {
         PyObject *iterator = check(PyObject_GetIter(pair));
         PyObject *first = check(PyIter_Next(iterator));
         PyObject *second = check(PyIter_Next(iterator));
         if (PyIter_Next(iterator) != nullptr || PyErr_Occurred()) fail("unpacking");
         Py_DECREF(first);
         Py_DECREF(second);
         Py_DECREF(iterator);
       };
     }},
    {"generic: shape[:2]",
     [] {
       PyObject *shape = Py_BuildValue("(iii)", 480, 640, 3);
       return [=] { release(PySequence_GetSlice(shape, 0, 2)); };
     }},
    {"generic: sys.argv[1]",
     [] {
       PyObject *argv = PySys_GetObject(const_cast<char *>("argv")), *index = PyInt_FromLong(1);
       return [=] { release(PyObject_GetItem(argv, index)); };
     }},
    {"generic: int(w * 0.8)",
     [] {
       PyObject *w = PyInt_FromLong(640), *factor = PyFloat_FromDouble(0.8);
       return [=] {
         PyObject *product = check(PyNumber_Multiply(w, factor));
         release(PyNumber_Int(product));
         Py_DECREF(product);
       };
     }},
    {"generic: k == 27",
     [] {
       PyObject *k = PyInt_FromLong(1048603), *escape = PyInt_FromLong(27);
       return [=] {
         PyObject *equal = check(PyObject_RichCompare(k, escape, Py_EQ));
         benchmark::DoNotOptimize(PyObject_IsTrue(equal));
         Py_DECREF(equal);
       };
     }},
    {"generic: Py_BuildValue('(sii)')", [] { return [] { release(Py_BuildValue("(sii)", "Example", 600, 20)); }; }},
    {"generic: PyFloat_FromDouble", [] { return [] { release(PyFloat_FromDouble(150.0)); }; }},
};

const char *const import_name = "import tonesplit (statements 1-28)";

// The import runs once per process: each iteration is a forked child that
// imports tonesplit and sends back the time it took.
void import_in_children(benchmark::State &state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      auto start = std::chrono::steady_clock::now();
      bool ok = import_tonesplit();
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ssize_t written = write(fds[1], &seconds, sizeof seconds);
      _exit(written == sizeof seconds && ok ? 0 : 1);
    }
    close(fds[1]);
    double seconds = -1;
    ssize_t got = read(fds[0], &seconds, sizeof seconds);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof seconds || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the import failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void run_case(benchmark::State &state, const Case *c) {
  Call call = c->prepare();
  for (auto _ : state) call();
}

// --calls=N NAME: runs NAME's call N times and nothing else, for counting
// instructions (bench/compare_interpreters.sh --instructions runs it under
// callgrind for two values of N). The import can run once.
int run_counted(long calls, const std::string &name) {
  if (name == import_name) return calls == 0 || import_tonesplit() ? 0 : 1;
  for (const Case &c : cases) {
    if (name != c.name) continue;
    Call call = c.prepare();
    for (long i = 0; i < calls; i++) call();
    return 0;
  }
  std::fprintf(stderr, "interpreters_bench: no case named %s\n", name.c_str());
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  set_up();
  if (argc == 3 && std::strncmp(argv[1], "--calls=", 8) == 0) return run_counted(std::atol(argv[1] + 8), argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    std::printf("%s\n", import_name);
    for (const Case &c : cases) std::printf("%s\n", c.name);
    return 0;
  }
  // The import first: its children must not find tonesplit already imported.
  benchmark::RegisterBenchmark(import_name, import_in_children)->UseManualTime()->Iterations(300);
  for (const Case &c : cases) benchmark::RegisterBenchmark(c.name, run_case, &c);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
