// One _show_img(image) call with cv2 functions that do nothing, beside the
// same statements written with the generic API (PyArg_ParseTupleAndKeywords,
// PyObject_GetItem/GetAttr, PyObject_CallFunctionObjArgs, an iterator for the
// unpacking, PyObject_RichCompare). Each reports its time per call and the
// allocations it makes per call (allocs/call).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Python.h"
#include "display/show_img.h"
#include "frameobject.h"
#include "display/function_object.h"
#include "display/prepared_objects.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "pyhost_testing.h"

namespace {

using namespace tonesplit;

PyObject *nothing(PyObject *, PyObject *) { Py_RETURN_NONE; }
// 27 is the value the routine compares the key with, so both versions go on to call
// destroyAllWindows.
PyObject *escape_key(PyObject *, PyObject *) { return PyInt_FromLong(27); }

// METH_VARARGS lets these functions accept whatever arguments they are given, and they ignore
// them, so the benchmark times the calls and not window work. The null entry ends the table for
// Py_InitModule4.
PyMethodDef cv2_functions[] = {{"namedWindow", nothing, METH_VARARGS, nullptr},
                               {"resizeWindow", nothing, METH_VARARGS, nullptr},
                               {"moveWindow", nothing, METH_VARARGS, nullptr},
                               {"imshow", nothing, METH_VARARGS, nullptr},
                               {"waitKey", escape_key, METH_VARARGS, nullptr},
                               {"destroyAllWindows", nothing, METH_VARARGS, nullptr},
                               {nullptr, nullptr, 0, nullptr}};

PyObject *image = nullptr;  // an object whose shape is (480, 640, 3)
// A borrowed reference: module_dict keeps the function alive.
PyObject *show_img = nullptr;

void fail() {
  PyErr_Print();
  std::abort();
}

// The order matters: the interpreter, then the module state and prepared objects, then cv2 in the
// module's dict, then bind_show_img(), whose function is read back from that dict. The benchmarks
// use show_img and image, which are null until this has run.
void set_up() {
  Py_Initialize();
  module_state().module_dict = PyDict_New();
  module_state().builtins_module = PyImport_AddModule("__builtin__");
  Py_INCREF(module_state().builtins_module);
  // CPython frames find their builtins through this key of their globals.
  PyDict_SetItemString(module_state().module_dict, "__builtins__", module_state().builtins_module);
  module_state().frame_slot_offset = PyFrame_Type.tp_basicsize - (Py_ssize_t)sizeof(PyObject *);
  if (create_shared_empty_objects() < 0 || ready_function_type() < 0 || create_names_and_constants() < 0 ||
      create_prepared_objects() < 0)
    fail();
  PyObject *cv2 = Py_InitModule4("cv2", cv2_functions, nullptr, nullptr, PYTHON_API_VERSION);
  if (cv2 == nullptr || PyModule_AddIntConstant(cv2, "WINDOW_NORMAL", 0) < 0) fail();
  // generic_cv2_call() finds cv2 here too. Py_InitModule4 returns a borrowed reference and
  // PyDict_SetItem takes its own, so there is nothing to release.
  PyDict_SetItem(module_state().module_dict, names().cv2, cv2);
  if (bind_show_img() < 0) fail();
  show_img = PyDict_GetItem(module_state().module_dict, names()._show_img);
  // A module object accepts arbitrary attributes, which makes it enough of an image: the generic
  // routine reads its shape and hands it to an imshow that ignores it.
  image = PyModule_New("image");
  PyObject *shape = Py_BuildValue("(iii)", 480, 640, 3);
  if (image == nullptr || shape == nullptr || PyObject_SetAttrString(image, "shape", shape) < 0) fail();
  Py_DECREF(shape);
}

// The generic version of the routine, as a builtin with keywords.
PyObject *generic_cv2_call(const char *name, PyObject *a, PyObject *b, PyObject *c) {
  // The module is looked up afresh on each call, as a Python statement looks up a global name.
  PyObject *cv2 = PyObject_GetItem(module_state().module_dict, names().cv2);
  if (cv2 == nullptr) return nullptr;
  PyObject *function = PyObject_GetAttrString(cv2, name);
  Py_DECREF(cv2);
  if (function == nullptr) return nullptr;
  // The first null ends the argument list, so callers pass null for trailing arguments they do not
  // need; three nulls make a call without arguments.
  PyObject *result = PyObject_CallFunctionObjArgs(function, a, b, c, nullptr);
  Py_DECREF(function);
  return result;
}

// Computes int(size * factor) through an intermediate product. At a factor of 0.8, a width of 640
// gives 512 and a height of 480 gives 384.
PyObject *scaled(PyObject *size) {
  PyObject *product = PyNumber_Multiply(size, constants().float_0_8);
  if (product == nullptr) return nullptr;
  PyObject *result = PyNumber_Int(product);
  Py_DECREF(product);
  return result;
}

PyObject *generic_show_img(PyObject *, PyObject *args, PyObject *kwargs) {
  static char *keywords[] = {const_cast<char *>("im_inp"), const_cast<char *>("msg"), nullptr};
  PyObject *im_inp, *msg = Py_None;
  // These are declared ahead of the first goto because C++ forbids jumping past an initialised
  // variable. Starting at null lets the error label release whatever had been reached.
  PyObject *shape = nullptr, *pair = nullptr, *iterator = nullptr, *h = nullptr, *w = nullptr, *k = nullptr;
  PyObject *cv2 = nullptr, *value = nullptr, *width = nullptr, *height = nullptr, *result = nullptr, *extra;
  int closes;
  // im_inp and msg are borrowed from the arguments, so neither exit path releases them.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:_show_img", keywords, &im_inp, &msg)) return nullptr;
  if (msg != Py_None) std::abort();  // not measured
  if ((shape = PyObject_GetAttrString(im_inp, "shape")) == nullptr) goto error;
  if ((pair = PySequence_GetSlice(shape, 0, 2)) == nullptr) goto error;
  if ((iterator = PyObject_GetIter(pair)) == nullptr) goto error;
  h = PyIter_Next(iterator);
  // Each step runs only if the one before gave an item. From the slice (480, 640), h becomes 480
  // and w becomes 640.
  w = h != nullptr ? PyIter_Next(iterator) : nullptr;
  extra = w != nullptr ? PyIter_Next(iterator) : nullptr;
  if (w == nullptr || extra != nullptr || PyErr_Occurred()) goto error;

  if ((cv2 = PyObject_GetItem(module_state().module_dict, names().cv2)) == nullptr) goto error;
  value = PyObject_GetAttrString(cv2, "WINDOW_NORMAL");
  // Py_CLEAR also sets the pointer to null, so a later jump to error does not release the object a
  // second time. The same holds for value and result below.
  Py_CLEAR(cv2);
  if (value == nullptr || (result = generic_cv2_call("namedWindow", names().Example, value, nullptr)) == nullptr)
    goto error;
  Py_CLEAR(value);
  Py_CLEAR(result);
  if ((width = scaled(w)) == nullptr || (height = scaled(h)) == nullptr) goto error;
  // The shape gives height first, but resizeWindow takes width first.
  if ((result = generic_cv2_call("resizeWindow", names().Example, width, height)) == nullptr) goto error;
  Py_CLEAR(result);
  // PyTuple_GET_ITEM checks no bounds and returns borrowed references, so the prepared tuple must
  // hold at least three items and stay alive during the call.
  if ((result = generic_cv2_call("moveWindow", PyTuple_GET_ITEM(prepared().move_window_args, 0),
                                 PyTuple_GET_ITEM(prepared().move_window_args, 1),
                                 PyTuple_GET_ITEM(prepared().move_window_args, 2))) == nullptr)
    goto error;
  Py_CLEAR(result);
  if ((result = generic_cv2_call("imshow", names().Example, im_inp, nullptr)) == nullptr) goto error;
  Py_CLEAR(result);
  if ((k = generic_cv2_call("waitKey", nullptr, nullptr, nullptr)) == nullptr) goto error;
  if ((result = PyObject_RichCompare(k, constants().int_27, Py_EQ)) == nullptr) goto error;
  // Gives 1 or 0, or a negative value on an error, which is why it is tested before the branch.
  closes = PyObject_IsTrue(result);
  Py_CLEAR(result);
  if (closes < 0) goto error;
  if (closes && (result = generic_cv2_call("destroyAllWindows", nullptr, nullptr, nullptr)) == nullptr) goto error;
  // result is still null if the key did not match, and Py_CLEAR accepts that.
  Py_CLEAR(result);
  Py_DECREF(shape);
  Py_DECREF(pair);
  Py_DECREF(iterator);
  Py_DECREF(h);
  Py_DECREF(w);
  Py_DECREF(width);
  Py_DECREF(height);
  Py_DECREF(k);
  Py_RETURN_NONE;
// Which objects exist depends on the step that failed; Py_XDECREF passes over those still null or
// already cleared.
error:
  Py_XDECREF(shape);
  Py_XDECREF(pair);
  Py_XDECREF(iterator);
  Py_XDECREF(h);
  Py_XDECREF(w);
  Py_XDECREF(k);
  Py_XDECREF(cv2);
  Py_XDECREF(value);
  Py_XDECREF(width);
  Py_XDECREF(height);
  Py_XDECREF(result);
  return nullptr;
}

// METH_KEYWORDS makes the interpreter call the function with its third parameter, kwargs. The cast
// goes through a plain function pointer because the signature differs from PyCFunction.
PyMethodDef generic_def = {"_show_img", (PyCFunction)(void (*)(void))generic_show_img, METH_VARARGS | METH_KEYWORDS,
                           nullptr};

// Both versions run through this same loop with one argument tuple built beforehand, so the
// difference between their figures comes from the function called.
void measure(benchmark::State &state, PyObject *function) {
  PyObject *args = PyTuple_Pack(1, image);
  Py_ssize_t allocations = 0;
  for (auto _ : state) {
    // The count is read directly around the call, so the difference covers what the call itself
    // allocates.
    Py_ssize_t before = PyHost_AllocationCount();
    PyObject *result = PyObject_Call(function, args, nullptr);
    allocations += PyHost_AllocationCount() - before;
    if (result == nullptr) fail();
    Py_DECREF(result);
  }
  Py_DECREF(args);
  // The sum over the whole loop divided by the iterations, that is, an average per call.
  state.counters["allocs/call"] = benchmark::Counter(double(allocations) / double(state.iterations()));
}

void module_show_img(benchmark::State &state) { measure(state, show_img); }

void generic_api_show_img(benchmark::State &state) {
  PyObject *function = PyCFunction_NewEx(&generic_def, nullptr, nullptr);
  measure(state, function);
  Py_DECREF(function);
}

BENCHMARK(module_show_img)->Name("module/_show_img(image)");
BENCHMARK(generic_api_show_img)->Name("generic/_show_img(image)");

}  // namespace

// set_up() must precede the run because measure() packs image into the arguments.
int main(int argc, char **argv) {
  set_up();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
