// Each fast path of the object-protocol helpers beside the generic API call
// it replaces. Pairs are named fast/NAME and generic/NAME; the program ends
// with the ratio generic CPU time / fast CPU time of each pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "Python.h"
#include "frameobject.h"
#include "display/function_object.h"
#include "display/prepared_objects.h"
#include "state/objects.h"
#include "state/module_state.h"
#include "pyhost_testing.h"
#include "protocol/helpers.h"

namespace {

using namespace tonesplit;

// Py_Initialize() has to come first, since each later step creates or looks up Python objects. The
// benchmarks read the state, names and prepared objects filled in here, so main() calls this
// before any of them runs.
void set_up_module_state() {
  Py_Initialize();
  module_state().module_dict = PyDict_New();
  module_state().builtins_module = PyImport_AddModule("__builtin__");
  // PyImport_AddModule returns a borrowed reference; the state keeps the module, so it takes one
  // of its own.
  Py_INCREF(module_state().builtins_module);
  // As the start-up binds it: frames take their builtins from here.
  PyDict_SetItemString(module_state().module_dict, "__builtins__", module_state().builtins_module);
  // In CPython 2.7 a frame ends in f_localsplus, declared with one element, so the type's basic
  // size less one pointer is the offset of slot 0, the slot first_parameter() reads.
  module_state().frame_slot_offset = PyFrame_Type.tp_basicsize - (Py_ssize_t)sizeof(PyObject *);
  // The chain runs left to right and stops at the first negative result, whose Python error is
  // then printed before the program exits with 1.
  if (create_shared_empty_objects() < 0 || ready_function_type() < 0 || create_names_and_constants() < 0 ||
      create_prepared_objects() < 0) {
    PyErr_Print();
    std::exit(1);
  }
}

// Body of the native functions timed below. It returns what the frame holds in slot 0, whether the
// caller passed it or a default filled it. The added reference is the one check() drops.
PyObject *first_parameter(PyFrameObject *frame) {
  PyObject *value = frame->f_localsplus[0];
  Py_INCREF(value);
  return value;
}

// Serves both calling conventions: a METH_O call passes its argument, while a METH_NOARGS call
// passes null, which becomes None here. Either way the caller gets a new reference.
PyObject *identity(PyObject *, PyObject *arg) {
  PyObject *value = arg != nullptr ? arg : Py_None;
  Py_INCREF(value);
  return value;
}
// Both entries share one C function and differ in the flag, so the call benchmarks compare
// conventions and not bodies. A builtin made by PyCFunction_NewEx keeps a pointer to its entry, so
// the entries must outlive it.
PyMethodDef one_arg_def = {"one", identity, METH_O, nullptr};
PyMethodDef no_arg_def = {"none", identity, METH_NOARGS, nullptr};

// Takes over the result's reference, so pass it new references and not borrowed ones. A null
// result prints the Python error and aborts, so a failing call cannot be reported as a fast one.
void check(PyObject *result) {
  if (result == nullptr) {
    PyErr_Print();
    std::abort();
  }
  Py_DECREF(result);
}

// --- attribute lookup ------------------------------------------------------

void fast_get_attr(benchmark::State &state) {
  for (auto _ : state) check(get_attr(module_state().builtins_module, names().dunder_import));
}
void generic_get_attr(benchmark::State &state) {
  // This call starts from a C string where the fast side hands over an existing name object, so
  // the ratio includes the cost of turning the text into a name.
  for (auto _ : state) check(PyObject_GetAttrString(module_state().builtins_module, "__import__"));
}

// --- calls -------------------------------------------------------------------

void fast_call_function_one_arg(benchmark::State &state) {
  // The function is made once, outside the loop, so creating it is not timed.
  PyObject *f = PyHost_NewNativeFunction("f", 1, nullptr, 0x43, first_parameter, module_state().module_dict);
  for (auto _ : state) check(call_one_arg(f, Py_None));
  Py_DECREF(f);
}
void generic_call_function_one_arg(benchmark::State &state) {
  PyObject *f = PyHost_NewNativeFunction("f", 1, nullptr, 0x43, first_parameter, module_state().module_dict);
  for (auto _ : state) {
    // A caller of PyObject_Call must supply an argument tuple, so building and dropping it belongs
    // to the timed work. The call does not take over the tuple's reference, hence the Py_DECREF
    // after it.
    PyObject *args = PyTuple_Pack(1, Py_None);
    check(PyObject_Call(f, args, nullptr));
    Py_DECREF(args);
  }
  Py_DECREF(f);
}

void fast_call_function_defaults(benchmark::State &state) {
  PyObject *f = PyHost_NewNativeFunction("f", 1, nullptr, 0x43, first_parameter, module_state().module_dict);
  // The loop passes no argument, so the function's one parameter has to come from these defaults.
  PyFunction_SetDefaults(f, prepared().show_img_defaults);
  for (auto _ : state) check(call_no_arg(f));
  Py_DECREF(f);
}
void generic_call_function_defaults(benchmark::State &state) {
  PyObject *f = PyHost_NewNativeFunction("f", 1, nullptr, 0x43, first_parameter, module_state().module_dict);
  PyFunction_SetDefaults(f, prepared().show_img_defaults);
  for (auto _ : state) {
    PyObject *args = PyTuple_New(0);
    check(PyObject_Call(f, args, nullptr));
    Py_DECREF(args);
  }
  Py_DECREF(f);
}

void fast_call_meth_o(benchmark::State &state) {
  PyObject *f = PyCFunction_NewEx(&one_arg_def, nullptr, nullptr);
  for (auto _ : state) check(call_one_arg(f, Py_None));
  Py_DECREF(f);
}
void generic_call_meth_o(benchmark::State &state) {
  PyObject *f = PyCFunction_NewEx(&one_arg_def, nullptr, nullptr);
  for (auto _ : state) {
    PyObject *args = PyTuple_Pack(1, Py_None);
    check(PyObject_Call(f, args, nullptr));
    Py_DECREF(args);
  }
  Py_DECREF(f);
}

void fast_call_meth_noargs(benchmark::State &state) {
  PyObject *f = PyCFunction_NewEx(&no_arg_def, nullptr, nullptr);
  for (auto _ : state) check(call_no_arg(f));
  Py_DECREF(f);
}
void generic_call_meth_noargs(benchmark::State &state) {
  PyObject *f = PyCFunction_NewEx(&no_arg_def, nullptr, nullptr);
  for (auto _ : state) {
    PyObject *args = PyTuple_New(0);
    check(PyObject_Call(f, args, nullptr));
    Py_DECREF(args);
  }
  Py_DECREF(f);
}

// --- unpacking, slicing, indexing ------------------------------------------

void fast_unpack_pair(benchmark::State &state) {
  // Made once and unpacked again in each iteration as 117.0 and 1.
  PyObject *pair = Py_BuildValue("(di)", 117.0, 1);
  for (auto _ : state) {
    PyObject *first, *second;
    // This reference is for unpack_pair to consume: the loop does not drop it itself. The
    // Py_DECREF after the loop belongs to the reference from Py_BuildValue.
    Py_INCREF(pair);
    if (unpack_pair(pair, &first, &second) < 0) std::abort();
    Py_DECREF(first);
    Py_DECREF(second);
  }
  Py_DECREF(pair);
}
void generic_unpack_pair(benchmark::State &state) {
  PyObject *pair = Py_BuildValue("(di)", 117.0, 1);
  for (auto _ : state) {
    PyObject *iterator = PyObject_GetIter(pair);
    PyObject *first = PyIter_Next(iterator);
    PyObject *second = PyIter_Next(iterator);
    // A third step is needed to show that the pair has no more than two items. PyIter_Next gives
    // null both at the end and on an error, so PyErr_Occurred() must tell them apart.
    PyObject *third = PyIter_Next(iterator);
    if (first == nullptr || second == nullptr || third != nullptr || PyErr_Occurred()) std::abort();
    Py_DECREF(first);
    Py_DECREF(second);
    Py_DECREF(iterator);
  }
  Py_DECREF(pair);
}

void fast_get_slice(benchmark::State &state) {
  PyObject *shape = Py_BuildValue("(iii)", 480, 1920, 3);
  Py_ssize_t stop = 2;
  // A null start and a stop of 2 ask for shape[:2], here (480, 1920). The slice object is passed
  // ready made, so the loop does not build one.
  for (auto _ : state) check(get_slice(shape, nullptr, &stop, prepared().slice_to_2));
  Py_DECREF(shape);
}
void generic_get_slice(benchmark::State &state) {
  PyObject *shape = Py_BuildValue("(iii)", 480, 1920, 3);
  for (auto _ : state) check(PySequence_GetSlice(shape, 0, 2));
  Py_DECREF(shape);
}

void fast_get_item_int(benchmark::State &state) {
  PyObject *argv = Py_BuildValue("[ss]", "tonesplit", "photo.jpg");
  for (auto _ : state) check(get_item_int(argv, 1));
  Py_DECREF(argv);
}
void generic_get_item_int(benchmark::State &state) {
  PyObject *argv = Py_BuildValue("[ss]", "tonesplit", "photo.jpg");
  for (auto _ : state) {
    // PyObject_GetItem takes its index as an object, so getting and releasing that object is timed
    // too; the fast call takes a plain C integer.
    PyObject *index = PyInt_FromSsize_t(1);
    check(PyObject_GetItem(argv, index));
    Py_DECREF(index);
  }
  Py_DECREF(argv);
}

// --- comparison, truth, int() ----------------------------------------------

template <PyObject *(*make)()>
void fast_equals(benchmark::State &state) {
  PyObject *key = make();
  for (auto _ : state) {
    // The constant is given twice, as an object and as the C value 27; the two must agree.
    PyObject *equal = equals_int_constant(key, constants().int_27, 27);
    // Only an error, a negative result, aborts. A false answer is expected for key_int.
    if (is_true(equal) < 0) std::abort();
    Py_DECREF(equal);
  }
  Py_DECREF(key);
}
template <PyObject *(*make)()>
void generic_equals(benchmark::State &state) {
  PyObject *key = make();
  for (auto _ : state) {
    PyObject *equal = PyObject_RichCompare(key, constants().int_27, Py_EQ);
    if (equal == nullptr || PyObject_IsTrue(equal) < 0) std::abort();
    Py_DECREF(equal);
  }
  Py_DECREF(key);
}
// 1048603 is 0x100000 + 27, so this key differs from 27 and its pair times an unequal comparison.
// The long and float keys below equal 27 by value.
PyObject *key_int() { return PyInt_FromLong(1048603); }  // 27 with bits above the low byte
PyObject *key_long() { return PyLong_FromLong(27); }
PyObject *key_float() { return PyFloat_FromDouble(27.0); }

void fast_is_true(benchmark::State &state) {
  // The answer is a C int with nothing to release; DoNotOptimize keeps the compiler from
  // discarding the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(is_true(Py_None));
}
void generic_is_true(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(PyObject_IsTrue(Py_None));
}

void fast_to_int(benchmark::State &state) {
  // The value is already an int, so the pair times the path where no number needs converting.
  PyObject *width = PyInt_FromLong(1536);
  for (auto _ : state) check(to_int(width));
  Py_DECREF(width);
}
void generic_to_int(benchmark::State &state) {
  PyObject *width = PyInt_FromLong(1536);
  for (auto _ : state) check(PyNumber_Int(width));
  Py_DECREF(width);
}

// Prints the table of ratios after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Aggregates such as mean or median are skipped. The map is keyed by name, so with repetitions
    // the last run's time is kept.
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
  }
  // Runs after the last report, when both halves of a pair are known whatever their order. For
  // example, "fast/get_attr" is cut to "get_attr" and looked up as "generic/get_attr".
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %12s %12s %8s\n", "fast path", "fast", "generic", "ratio");
    for (const auto &entry : times_) {
      if (entry.first.rfind("fast/", 0) != 0) continue;
      std::string name = entry.first.substr(5);
      auto generic = times_.find("generic/" + name);
      // A benchmark filter can leave out one half of a pair; such a row is dropped.
      if (generic == times_.end()) continue;
      std::printf("%-28s %12.1f %12.1f %7.1fx\n", name.c_str(), entry.second, generic->second,
                  generic->second / entry.second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

#define PAIR(name)                             \
  BENCHMARK(fast_##name)->Name("fast/" #name); \
  BENCHMARK(generic_##name)->Name("generic/" #name)

PAIR(get_attr);
PAIR(call_function_one_arg);
PAIR(call_function_defaults);
PAIR(call_meth_o);
PAIR(call_meth_noargs);
PAIR(unpack_pair);
PAIR(get_slice);
PAIR(get_item_int);
PAIR(is_true);
PAIR(to_int);
// Registered by hand because the template argument would otherwise end up in the name. The part
// after the slash must match within a pair, or Finalize() finds no partner.
BENCHMARK(fast_equals<key_int>)->Name("fast/equals_int");
BENCHMARK(generic_equals<key_int>)->Name("generic/equals_int");
BENCHMARK(fast_equals<key_long>)->Name("fast/equals_long");
BENCHMARK(generic_equals<key_long>)->Name("generic/equals_long");
BENCHMARK(fast_equals<key_float>)->Name("fast/equals_float");
BENCHMARK(generic_equals<key_float>)->Name("generic/equals_float");

int main(int argc, char **argv) {
  set_up_module_state();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
