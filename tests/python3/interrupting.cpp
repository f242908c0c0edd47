// A stand-in of C for the Python 3 checks (refcounts.py), built beside the
// module: a callee that a read cut short by Ctrl-C stands for, which no
// callee of Python code can be (it would run the signal's handler at its own
// next check).
//
//     interrupting.failing_as_interrupted(make_locals)
//
// gives a callable that, whatever its arguments, raises SIGINT and fails with
// an IOError whose traceback entry's frame has make_locals() as its locals
// (tests/support/interrupted_call.h).
#include "support/interrupted_call.h"

namespace {

PyObject *interrupted_call(PyObject *make_locals, PyObject *, PyObject *) {
  PyObject *locals = PyObject_CallObject(make_locals, nullptr);
  if (locals == nullptr) return nullptr;
  standin::fail_as_interrupted(locals);
  Py_DECREF(locals);
  return nullptr;
}

PyMethodDef interrupted_call_def = {"interrupted_call", (PyCFunction)(void (*)(void))interrupted_call,
                                    METH_VARARGS | METH_KEYWORDS, nullptr};

PyObject *failing_as_interrupted(PyObject *, PyObject *make_locals) {
  return PyCFunction_New(&interrupted_call_def, make_locals);
}

PyMethodDef methods[] = {
    {"failing_as_interrupted", failing_as_interrupted, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "interrupting", nullptr, -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_interrupting(void) { return PyModule_Create(&definition); }
