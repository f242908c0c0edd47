// Recording stand-ins: every function appends (name, args) to the module's
// list `calls` and returns the module attribute _result_NAME when a test has
// set one, else its default. A launcher run, where no test code runs first,
// sets _result_NAME from the environment variable STANDIN_RESULT_NAME (the
// text, as a string).
#pragma once

#include <stdlib.h>

#include <string>

#include "Python.h"

// Internal to each stand-in: the two modules must not share the state below.
namespace standin {
namespace {

using DefaultResult = PyObject *(*)(PyObject *args);

struct Function {
  const char *name;
  DefaultResult default_result;  // NULL: None
};

// What a recording callable carries: its entry and the key of its override,
// made once so that a call looks up without allocating (a lookup by C string
// would make a key, and lose a failed allocation instead of reporting it).
struct Recorder {
  const Function *function;
  PyObject *result_key;
};

inline PyObject *&module_dict() {
  static PyObject *dict = nullptr;
  return dict;
}

inline PyObject *&calls_key() {
  static PyObject *key = nullptr;
  return key;
}

// The module attribute `key` (borrowed), or NULL when unset; no exception.
inline PyObject *attribute(PyObject *key) { return PyDict_GetItem(module_dict(), key); }

inline PyObject *record_call(PyObject *self, PyObject *args) {
  const Recorder *recorder = static_cast<const Recorder *>(PyCapsule_GetPointer(self, "standin.function"));
  if (recorder == nullptr) return nullptr;
  PyObject *calls = attribute(calls_key());
  if (calls == nullptr || !PyList_Check(calls)) {
    PyErr_SetString(PyExc_RuntimeError, "stand-in has no list 'calls'");
    return nullptr;
  }
  PyObject *entry = Py_BuildValue("(sO)", recorder->function->name, args);
  if (entry == nullptr) return nullptr;
  int appended = PyList_Append(calls, entry);
  Py_DECREF(entry);
  if (appended < 0) return nullptr;
  PyObject *result = attribute(recorder->result_key);
  if (result != nullptr) {
    Py_INCREF(result);
    return result;
  }
  if (recorder->function->default_result != nullptr) return recorder->function->default_result(args);
  Py_RETURN_NONE;
}

// Makes module NAME with the functions and int constants given; returns the
// module (borrowed), or NULL with an exception set.
template <size_t N, size_t M>
PyObject *make_module(const char *name, const Function (&functions)[N],
                      const std::pair<const char *, long> (&ints)[M]) {
  static PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};
  PyObject *module = Py_InitModule4(name, no_methods, nullptr, nullptr, PYTHON_API_VERSION);
  if (module == nullptr) return nullptr;
  // A second initNAME (an import that lost its sys.modules lookup) finds
  // the same module.
  if (module_dict() == nullptr) {
    module_dict() = PyModule_GetDict(module);
    Py_INCREF(module_dict());
  }
  if (calls_key() == nullptr && (calls_key() = PyString_InternFromString("calls")) == nullptr) return nullptr;
  PyObject *calls = PyList_New(0);
  if (calls == nullptr || PyDict_SetItem(module_dict(), calls_key(), calls) < 0) {
    Py_XDECREF(calls);
    return nullptr;
  }
  Py_DECREF(calls);
  PyObject *module_name = PyString_FromString(name);
  if (module_name == nullptr) return nullptr;
  for (const Function &function : functions) {
    std::string key = std::string("_result_") + function.name;
    // Made once and kept with the callable for the life of the process.
    Recorder *recorder = new Recorder{&function, PyString_InternFromString(key.c_str())};
    if (recorder->result_key == nullptr) return nullptr;
    PyObject *capsule = PyCapsule_New(recorder, "standin.function", nullptr);
    if (capsule == nullptr) return nullptr;
    // Each function needs its own definition to carry its own name.
    PyMethodDef *def = new PyMethodDef{function.name, record_call, METH_VARARGS, nullptr};
    PyObject *callable = PyCFunction_NewEx(def, capsule, module_name);
    Py_DECREF(capsule);
    if (callable == nullptr || PyModule_AddObject(module, function.name, callable) < 0) return nullptr;
    const char *given = getenv(("STANDIN_RESULT_" + std::string(function.name)).c_str());
    if (given != nullptr) {
      PyObject *result = PyString_FromString(given);
      if (result == nullptr || PyDict_SetItem(module_dict(), recorder->result_key, result) < 0) {
        Py_XDECREF(result);
        return nullptr;
      }
      Py_DECREF(result);
    }
  }
  Py_DECREF(module_name);
  for (const auto &constant : ints)
    if (PyModule_AddIntConstant(module, constant.first, constant.second) < 0) return nullptr;
  return module;
}

}  // namespace
}  // namespace standin
