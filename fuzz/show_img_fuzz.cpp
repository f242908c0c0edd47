// _show_img called as users call it, with positional and keyword arguments
// built from the fuzzer's bytes, against the recording cv2 (whose window
// functions only record): images with odd shapes, messages of every kind,
// key codes of every kind, sys.stdout a file, a writer, a failing writer or
// absent, the global cv2 present or not, an allocation failing now and then.
// Every call returns None or raises an exception of the routine's set with
// its traceback entry, and leaves nothing behind.
#include <stdio.h>

#include <string>

#include "fuzz_support.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "state/script_lines.h"
#include "standins/image.h"

namespace {

using namespace tonesplit;
using fuzz::Bytes;
using fuzz::fail;

PyObject *discard_write(PyObject *, PyObject *) { Py_RETURN_NONE; }
PyObject *failing_write(PyObject *, PyObject *) {
  PyErr_SetString(PyExc_IOError, "disk full");
  return nullptr;
}
PyMethodDef discard_def = {"write", discard_write, METH_VARARGS, nullptr};
PyMethodDef failing_def = {"write", failing_write, METH_VARARGS, nullptr};

// Writers that are not files: print goes through their write and their
// softspace attribute.
PyObject *make_writer(PyMethodDef *def) {
  PyObject *writer = PyModule_New("writer");
  PyObject *write = PyCFunction_NewEx(def, nullptr, nullptr);
  if (writer == nullptr || write == nullptr || PyObject_SetAttrString(writer, "write", write) < 0) fail("writer");
  Py_DECREF(write);
  return writer;
}

struct Outputs {
  PyObject *saved_stdout = nullptr;
  PyObject *dev_null = nullptr;
  PyObject *writer = nullptr;
  PyObject *failing = nullptr;
};
Outputs outputs;

void start() {
  fuzz::start();
  if (outputs.dev_null != nullptr) return;
  outputs.saved_stdout = PySys_GetObject((char *)"stdout");
  Py_XINCREF(outputs.saved_stdout);
  outputs.dev_null = PyFile_FromString((char *)"/dev/null", (char *)"w");
  if (outputs.dev_null == nullptr) fail("cannot open /dev/null");
  outputs.writer = make_writer(&discard_def);
  outputs.failing = make_writer(&failing_def);
  // Readies the stand-in image type, which keeps what readying made.
  Py_XDECREF(standin::make_image("warm-up", Py_None));
}

PyObject *build_shape(Bytes &in, std::vector<PyObject *> *raisable) {
  switch (in.pick(6)) {
    case 0:
    case 1: {
      // A tuple of 0 to 4 sizes, mostly numbers.
      Py_ssize_t n = in.pick(5);
      PyObject *shape = PyTuple_New(n);
      for (Py_ssize_t i = 0; shape != nullptr && i < n; i++) {
        PyObject *item = in.pick(3) != 0 ? PyInt_FromLong(in.flag() ? in.pick(2000) : (long)in.u64())
                                         : fuzz::build_object(in, 1, raisable);
        if (item == nullptr) fail("shape item");
        PyTuple_SET_ITEM(shape, i, item);
      }
      return shape;
    }
    case 2:
      return Py_BuildValue("[ii]", (int)in.pick(5000), (int)in.pick(5000));
    case 3:
      return PyInt_FromLong(in.pick(100));
    case 4:
      Py_RETURN_NONE;
    default:
      return fuzz::build_object(in, 2, raisable);
  }
}

// An image argument: a stand-in image with some shape, an object without
// shape, or any object at all.
PyObject *build_image(Bytes &in, std::vector<PyObject *> *raisable) {
  switch (in.pick(4)) {
    case 0:
    case 1: {
      PyObject *shape = build_shape(in, raisable);
      if (shape == nullptr) fail("shape");
      PyObject *image = standin::make_image("image", shape);
      Py_DECREF(shape);
      return image;
    }
    case 2:
      return PyObject_CallObject((PyObject *)&PyBaseObject_Type, nullptr);
    default:
      return fuzz::build_object(in, 2, raisable);
  }
}

PyObject *build_argument(Bytes &in, std::vector<PyObject *> *raisable) {
  return in.flag() ? build_image(in, raisable) : fuzz::build_object(in, 2, raisable);
}

// A keyword: the parameter names as byte strings (interned or not) and as
// unicode, other names, non-ASCII and NUL text, and keys that are no strings.
PyObject *build_key(Bytes &in) {
  static const char *const texts[] = {"im_inp", "msg", "foo", "im_inpx", "ms", ""};
  switch (in.pick(6)) {
    case 0:
      return PyString_InternFromString(texts[in.pick(2)]);
    case 1: {
      const char *text = texts[in.pick(6)];
      return PyString_FromStringAndSize(text, (Py_ssize_t)strlen(text));
    }
    case 2:
      return PyUnicode_FromString(texts[in.pick(6)]);
    case 3: {
      std::string text = in.text(8);
      return PyString_FromStringAndSize(text.data(), (Py_ssize_t)text.size());
    }
    case 4: {
      static const Py_UNICODE odd[][4] = {
          {'m', 's', 'g', 0}, {0xe9, 't', 0xe9, 0}, {'m', 0, 's', 'g'}, {0x263a, 0, 0, 0}};
      unsigned which = in.pick(4);
      return PyUnicode_FromUnicode(odd[which], which == 3 ? 1 : which == 0 ? 3 : 4);
    }
    default:
      return PyInt_FromLong(in.pick(3));
  }
}

const char *traceback_problem(bool injected) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  const char *problem = nullptr;
  // The oldest entry is the routine's own; a callee's entries follow it.
  PyTracebackObject *last = reinterpret_cast<PyTracebackObject *>(traceback);
  if (last == nullptr) {
    if (!injected) problem = "a failure without a traceback entry";
  } else {
    PyCodeObject *code = last->tb_frame->f_code;
    if (std::string(PyString_AsString(code->co_name)) != "tonesplit._show_img" ||
        std::string(PyString_AsString(code->co_filename)) != "tonesplit.py")
      problem = "the first traceback entry is not tonesplit._show_img in tonesplit.py";
    else if (last->tb_lineno < LINE_DEF_SHOW_IMG || last->tb_lineno > LINE_DESTROY_WINDOWS)
      problem = "a traceback line outside the routine's lines";
  }
  PyErr_Restore(type, value, traceback);
  return problem;
}

// The names of the recorded calls, in order.
std::string recorded_names() {
  PyObject *calls = PyDict_GetItemString(fuzz::standin_cv2_dict(), "calls");
  std::string names;
  for (Py_ssize_t i = 0; calls != nullptr && i < PyList_GET_SIZE(calls); i++)
    names += std::string(PyString_AsString(PyTuple_GET_ITEM(PyList_GET_ITEM(calls, i), 0))) + " ";
  return names;
}

void one_input(const uint8_t *data, size_t size) {
  Bytes in(data, size);
  std::vector<PyObject *> raisable;

  Py_ssize_t given = in.pick(8) == 0 ? 3 : in.pick(3);
  PyObject *args = PyTuple_New(given);
  for (Py_ssize_t i = 0; args != nullptr && i < given; i++) {
    PyObject *value = i == 0 ? build_image(in, &raisable) : build_argument(in, &raisable);
    if (value == nullptr) fail("argument");
    PyTuple_SET_ITEM(args, i, value);
  }
  if (args == nullptr) fail("argument tuple");

  PyObject *kwargs = nullptr;
  if (in.flag()) {
    kwargs = PyDict_New();
    for (size_t n = in.pick(4); kwargs != nullptr && n > 0; n--) {
      PyObject *key = build_key(in);
      PyObject *value = build_argument(in, &raisable);
      if (key == nullptr || value == nullptr || PyDict_SetItem(kwargs, key, value) < 0) fail("keyword");
      Py_DECREF(key);
      Py_DECREF(value);
    }
  }

  // The scene: sys.stdout, its softspace flag, the key waitKey gives, cv2.
  unsigned out = in.pick(4);
  PyObject *stdout_object = out == 0   ? outputs.dev_null
                            : out == 1 ? outputs.writer
                            : out == 2 ? outputs.failing
                                       : nullptr;
  PySys_SetObject((char *)"stdout", stdout_object);
  if (stdout_object != nullptr) PyFile_SoftSpace(stdout_object, in.flag());
  PyObject *key = in.flag() ? fuzz::build_object(in, 1, &raisable) : nullptr;
  if (key != nullptr && PyDict_SetItemString(fuzz::standin_cv2_dict(), "_result_waitKey", key) < 0) fail("key");
  bool without_cv2 = in.pick(8) == 0;
  PyObject *cv2 = PyDict_GetItem(module_state().module_dict, names().cv2);
  Py_INCREF(cv2);
  if (without_cv2) PyDict_DelItem(module_state().module_dict, names().cv2);
  Py_ssize_t fail_at = in.pick(4) == 0 ? 1 + in.pick(40) : 0;

  PyHost_FailAllocation(fail_at);
  PyObject *result = PyObject_Call(fuzz::show_img_function(), args, kwargs);
  bool injected = fail_at != 0 && PyHost_AllocationFailed();
  PyHost_FailAllocation(0);

  if (result != nullptr) {
    if (result != Py_None) fail("_show_img returned something other than None");
    std::string calls = recorded_names();
    if (calls.rfind("namedWindow resizeWindow moveWindow imshow waitKey ", 0) != 0)
      fail("_show_img succeeded with the calls " + calls);
    bool closed = calls.find("destroyAllWindows") != std::string::npos;
    if (key == nullptr && !closed) fail("the default key 27 did not close the windows");
    if (key != nullptr && PyString_Check(key) && closed) fail("a string key closed the windows");
  } else if (PyErr_Occurred() != nullptr) {
    const char *problem = traceback_problem(injected);
    if (problem != nullptr) fail(std::string(problem) + ": " + fuzz::describe_pending());
    if (given > 2 && !injected) {
      std::string text = fuzz::describe_pending();
      if (text != "exceptions.TypeError: _show_img() takes at most 2 positional arguments (" + std::to_string(given) +
                      " given)")
        fail("three positional arguments gave " + text);
    }
  }
  std::vector<PyObject *> allowed = {PyExc_TypeError,    PyExc_ValueError,    PyExc_AttributeError, PyExc_NameError,
                                     PyExc_RuntimeError, PyExc_OverflowError, PyExc_MemoryError};
  if (out == 2) allowed.push_back(PyExc_IOError);
  allowed.insert(allowed.end(), raisable.begin(), raisable.end());
  fuzz::check_outcome(result == nullptr, allowed, "_show_img");
  Py_XDECREF(result);

  // Undo the scene, so that the leak check sees the input's work alone.
  if (without_cv2) PyDict_SetItem(module_state().module_dict, names().cv2, cv2);
  Py_DECREF(cv2);
  if (key != nullptr) {
    PyDict_DelItemString(fuzz::standin_cv2_dict(), "_result_waitKey");
    Py_DECREF(key);
  }
  PySys_SetObject((char *)"stdout", outputs.saved_stdout);
  Py_DECREF(args);
  Py_XDECREF(kwargs);
  fuzz::reset_calls();
  if (PyErr_Occurred()) fail("an exception left pending: " + fuzz::describe_pending());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  start();
  fuzz::run_without_leaks(one_input, data, size);
  return 0;
}
