// Recording stand-ins: every function appends (name, args) to the module's
// list `calls` and returns the module attribute _result_NAME when a test has
// set one, else its default.
#pragma once

#include <string>

#include "Python.h"

// Internal to each stand-in: the two modules must not share the state below.
namespace standin {
namespace {

using DefaultResult = PyObject* (*)(PyObject* args);

struct Function {
  const char* name;
  DefaultResult default_result;  // NULL: None
};

inline PyObject*& module_dict() {
  static PyObject* dict = nullptr;
  return dict;
}

inline PyObject* record_call(PyObject* self, PyObject* args) {
  // self is the capsule of the Function entry.
  const Function* function = static_cast<const Function*>(PyCapsule_GetPointer(self, "standin.function"));
  if (function == nullptr) return nullptr;
  PyObject* calls = PyDict_GetItemString(module_dict(), "calls");
  if (calls == nullptr || !PyList_Check(calls)) {
    PyErr_SetString(PyExc_RuntimeError, "stand-in has no list 'calls'");
    return nullptr;
  }
  PyObject* entry = Py_BuildValue("(sO)", function->name, args);
  if (entry == nullptr) return nullptr;
  int appended = PyList_Append(calls, entry);
  Py_DECREF(entry);
  if (appended < 0) return nullptr;
  std::string key = std::string("_result_") + function->name;
  PyObject* result = PyDict_GetItemString(module_dict(), key.c_str());
  if (result != nullptr) {
    Py_INCREF(result);
    return result;
  }
  if (function->default_result != nullptr) return function->default_result(args);
  Py_RETURN_NONE;
}

// Makes module NAME with the functions and int constants given; returns the
// module (borrowed), or NULL with an exception set.
template <size_t N, size_t M>
PyObject* make_module(const char* name, const Function (&functions)[N], const std::pair<const char*, long> (&ints)[M]) {
  static PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};
  PyObject* module = Py_InitModule4(name, no_methods, nullptr, nullptr, PYTHON_API_VERSION);
  if (module == nullptr) return nullptr;
  // A second initNAME (an import that lost its sys.modules lookup) finds
  // the same module.
  if (module_dict() == nullptr) {
    module_dict() = PyModule_GetDict(module);
    Py_INCREF(module_dict());
  }
  PyObject* calls = PyList_New(0);
  if (calls == nullptr || PyModule_AddObject(module, "calls", calls) < 0) return nullptr;
  PyObject* module_name = PyString_FromString(name);
  if (module_name == nullptr) return nullptr;
  for (const Function& function : functions) {
    PyObject* capsule = PyCapsule_New(const_cast<Function*>(&function), "standin.function", nullptr);
    if (capsule == nullptr) return nullptr;
    // Each function needs its own definition to carry its own name.
    PyMethodDef* def = new PyMethodDef{function.name, record_call, METH_VARARGS, nullptr};
    PyObject* callable = PyCFunction_NewEx(def, capsule, module_name);
    Py_DECREF(capsule);
    if (callable == nullptr || PyModule_AddObject(module, function.name, callable) < 0) return nullptr;
  }
  Py_DECREF(module_name);
  for (const auto& constant : ints)
    if (PyModule_AddIntConstant(module, constant.first, constant.second) < 0) return nullptr;
  return module;
}

}  // namespace
}  // namespace standin
