// One scenario of tonesplit on the interpreter this program is built for (the
// host, or a real CPython 2.7), written against the interpreter's API only:
//
//   python2_runner module|script SCENARIO REPORT [SCRIPT]
//   python2_runner --list      the scenarios' names
//
// "module" imports tonesplit; "script" runs SCRIPT (script.py) as the module
// tonesplit through script_loader (a real interpreter only: the host has no
// compiler). PYTHONPATH holds tonesplit's module, cv2 and numpy (the recording
// stand-ins of tests/standins, or the project's own) and script_loader.
//
// The scenario sets the scene after cv2 and numpy are imported; the import
// follows; then, after a successful import, an optional call of _show_img.
// REPORT gets, for the import and for that call, the cv2 and numpy calls
// recorded, the outcome, the traceback entries and, for the import, the
// globals left. Console output stays on stdout and stderr.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "Python.h"
#include "standins/image.h"

namespace {

// Ends the scenario when a step of its set-up fails.
void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "runner: %s failed\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  exit(3);
}

PyObject* checked(PyObject* object, const char* what) {
  check(object != nullptr, what);
  return object;
}

FILE* report = nullptr;

std::string text_of(PyObject* object, PyObject* (*convert)(PyObject*)) {
  PyObject* text = convert(object);
  if (text == nullptr || !PyString_Check(text)) {
    Py_XDECREF(text);
    PyErr_Clear();
    return "<unprintable>";
  }
  std::string result(PyString_AS_STRING(text), PyString_GET_SIZE(text));
  Py_DECREF(text);
  return result;
}

std::string repr(PyObject* object) { return text_of(object, PyObject_Repr); }
std::string str(PyObject* object) { return text_of(object, PyObject_Str); }

// Attribute `name` as text (str), or empty when it has none.
std::string attribute_text(PyObject* object, const char* name) {
  PyObject* value = PyObject_GetAttrString(object, name);
  if (value == nullptr) {
    PyErr_Clear();
    return "";
  }
  std::string text = str(value);
  Py_DECREF(value);
  return text;
}

PyObject* builtins_dict() { return PyModule_GetDict(PyImport_AddModule("__builtin__")); }

// A global's value as the report shows it: modules and functions by name
// (their reprs hold addresses and paths), the rest by repr.
std::string describe(PyObject* value) {
  if (PyModule_Check(value)) return std::string("<module ") + PyModule_GetName(value) + ">";
  if (value == builtins_dict()) return "<dict of __builtin__>";
  if (PyObject_HasAttrString(value, "__code__"))
    return std::string("<") + Py_TYPE(value)->tp_name + " " + attribute_text(value, "__name__") + ">";
  return repr(value);
}

// ---- the recorded calls

PyObject* calls = nullptr;  // the list that cv2 and numpy record into, if they are stand-ins
Py_ssize_t calls_reported = 0;

void share_new_call_list() {
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* list = checked(PyList_New(0), "a call list");
  for (const char* name : {"cv2", "numpy"}) {
    PyObject* module = PyDict_GetItemString(modules, name);
    if (module != nullptr && PyObject_HasAttrString(module, "calls"))
      check(PyObject_SetAttrString(module, "calls", list) == 0, "sharing the call list");
  }
  Py_XDECREF(calls);
  calls = list;
  calls_reported = 0;
}

void report_calls() {
  for (; calls_reported < PyList_GET_SIZE(calls); calls_reported++) {
    PyObject* call = PyList_GET_ITEM(calls, calls_reported);
    std::string args = repr(PyTuple_GET_ITEM(call, 1));
    if (args.size() > 2 && args.compare(args.size() - 2, 2, ",)") == 0) args.erase(args.size() - 2, 1);
    fprintf(report, "call: %s%s\n", PyString_AsString(PyTuple_GET_ITEM(call, 0)), args.c_str());
  }
}

// ---- outcomes

// "ok", or the pending exception as a traceback's last line reads, with its
// entries; clears it. Returns the globals of the first entry of tonesplit.py
// (a new reference), or NULL.
PyObject* report_outcome(PyObject* result) {
  if (result != nullptr) {
    fprintf(report, "outcome: ok %s\n", describe(result).c_str());
    return nullptr;
  }
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string module = attribute_text(type, "__module__");
  std::string name = attribute_text(type, "__name__");
  if (!module.empty() && module != "exceptions") name = module + "." + name;
  std::string message = value == nullptr ? "" : str(value);
  fprintf(report, "outcome: %s%s%s\n", name.c_str(), message.empty() ? "" : ": ", message.c_str());
  PyObject* globals = nullptr;
  PyObject* entry = traceback;
  Py_XINCREF(entry);
  while (entry != nullptr && entry != Py_None) {
    PyObject* frame = checked(PyObject_GetAttrString(entry, "tb_frame"), "tb_frame");
    PyObject* code = checked(PyObject_GetAttrString(frame, "f_code"), "f_code");
    std::string file = attribute_text(code, "co_filename");
    fprintf(report, "entry: %s:%s %s\n", file.c_str(), attribute_text(entry, "tb_lineno").c_str(),
            attribute_text(code, "co_name").c_str());
    if (globals == nullptr && file == "tonesplit.py") globals = PyObject_GetAttrString(frame, "f_globals");
    Py_DECREF(code);
    Py_DECREF(frame);
    PyObject* next = checked(PyObject_GetAttrString(entry, "tb_next"), "tb_next");
    Py_DECREF(entry);
    entry = next;
  }
  Py_XDECREF(entry);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return globals;
}

void report_globals(PyObject* globals) {
  if (globals == nullptr) {
    fprintf(report, "globals: none reachable\n");
    return;
  }
  PyObject* names = checked(PyDict_Keys(globals), "the globals' names");
  check(PyList_Sort(names) == 0, "sorting the globals");
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); i++) {
    PyObject* name = PyList_GET_ITEM(names, i);
    fprintf(report, "global: %s=%s\n", str(name).c_str(), describe(PyDict_GetItem(globals, name)).c_str());
  }
  Py_DECREF(names);
}

// ---- building the scene

PyObject* sys_module() { return PyImport_AddModule("sys"); }

PyObject* imported(const char* name) { return PyDict_GetItemString(PyImport_GetModuleDict(), name); }

// Sets attribute `name` of `object`, taking over `value`.
void set(PyObject* object, const char* name, PyObject* value) {
  check(value != nullptr, name);
  check(PyObject_SetAttrString(object, name, value) == 0, name);
  Py_DECREF(value);
}

void remove(PyObject* object, const char* name) { check(PyObject_SetAttrString(object, name, nullptr) == 0, name); }

// Replaces a function of a stand-in, keeping the old one alive: a stand-in
// function owns records that it never frees.
void replace(const char* module_name, const char* name, PyObject* value) {
  static PyObject* replaced = checked(PyList_New(0), "a list");
  PyObject* module = checked(imported(module_name), module_name);
  PyObject* old = PyObject_GetAttrString(module, name);
  if (old == nullptr) PyErr_Clear();
  check(old == nullptr || PyList_Append(replaced, old) == 0, "keeping a function");
  Py_XDECREF(old);
  set(module, name, value);
}

void set_cv2(const char* name, PyObject* value) { replace("cv2", name, value); }

PyObject* shape(std::vector<long> sizes) {
  PyObject* tuple = checked(PyTuple_New(sizes.size()), "a shape");
  for (size_t i = 0; i < sizes.size(); i++) PyTuple_SET_ITEM(tuple, i, checked(PyInt_FromLong(sizes[i]), "a size"));
  return tuple;
}

// A labelled image (its repr is the label) with the shape given, taken over.
PyObject* image(const char* label, PyObject* shape) {
  check(shape != nullptr, "a shape");
  PyObject* made = checked(standin::make_image(label, shape), "an image");
  Py_DECREF(shape);
  return made;
}

PyObject* call_cv2(const char* function, PyObject* args) {
  check(args != nullptr, function);
  PyObject* callee = checked(PyObject_GetAttrString(imported("cv2"), function), function);
  PyObject* result = checked(PyObject_Call(callee, args, nullptr), function);
  Py_DECREF(callee);
  Py_DECREF(args);
  return result;
}

// What the stand-in's threshold gives for `level` on its gray image: the
// pair (level, binary@level). `level` is taken over.
PyObject* threshold_pair(PyObject* level) {
  PyObject* gray = image("gray", shape({480, 640}));
  PyObject* pair = call_cv2("threshold", Py_BuildValue("(NNii)", gray, checked(level, "a level"), 255, 0));
  return pair;
}

PyObject* binary_image(double level) {
  PyObject* pair = threshold_pair(PyFloat_FromDouble(level));
  PyObject* binary = PyTuple_GET_ITEM(pair, 1);
  Py_INCREF(binary);
  Py_DECREF(pair);
  return binary;
}

// cv2._threshold_results: what the first threshold calls give, in order.
void threshold_results(std::vector<PyObject*> results) {
  PyObject* list = checked(PyList_New(0), "a result list");
  for (PyObject* result : results) {
    check(result != nullptr && PyList_Append(list, result) == 0, "a threshold result");
    Py_DECREF(result);
  }
  set_cv2("_threshold_results", list);
}

PyObject* as_list(PyObject* tuple) {
  PyObject* list = PySequence_List(tuple);
  Py_DECREF(tuple);
  return list;
}

PyObject* as_iterator(PyObject* tuple) {
  PyObject* iterator = PyObject_GetIter(tuple);
  Py_DECREF(tuple);
  return iterator;
}

// An iterator that yields the items of a tuple and then raises RuntimeError
// instead of stopping.
struct FailingIterator {
  PyObject_HEAD
  PyObject* items;
  Py_ssize_t next;
};

PyObject* failing_next(PyObject* self) {
  FailingIterator* it = reinterpret_cast<FailingIterator*>(self);
  if (it->next < PyTuple_GET_SIZE(it->items)) {
    PyObject* item = PyTuple_GET_ITEM(it->items, it->next++);
    Py_INCREF(item);
    return item;
  }
  PyErr_SetString(PyExc_RuntimeError, "iteration failed");
  return nullptr;
}

void failing_dealloc(PyObject* self) {
  Py_XDECREF(reinterpret_cast<FailingIterator*>(self)->items);
  PyObject_Del(self);
}

PyObject* self_iter(PyObject* self) {
  Py_INCREF(self);
  return self;
}

PyTypeObject& failing_iterator_type() {
  static PyTypeObject type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
    t.tp_name = "failing_iterator";
    t.tp_basicsize = sizeof(FailingIterator);
    t.tp_dealloc = failing_dealloc;
    t.tp_getattro = PyObject_GenericGetAttr;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_iter = self_iter;
    t.tp_iternext = failing_next;
    return t;
  }();
  return type;
}

PyObject* failing_iterator(PyObject* items) {
  check(items != nullptr, "items");
  if (failing_iterator_type().tp_dict == nullptr) check(PyType_Ready(&failing_iterator_type()) == 0, "a type");
  FailingIterator* it = PyObject_New(FailingIterator, &failing_iterator_type());
  check(it != nullptr, "an iterator");
  it->items = items;
  it->next = 0;
  return reinterpret_cast<PyObject*>(it);
}

// A stdout whose write raises IOError: a module, whose attributes (write and
// the softspace flag) need no class.
PyObject* failing_write(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_IOError, "disk full");
  return nullptr;
}

PyMethodDef failing_write_def = {"write", failing_write, METH_VARARGS, nullptr};

PyObject* failing_stdout() {
  PyObject* file = checked(PyModule_New("failing_stdout"), "a file");
  set(file, "write", PyCFunction_NewEx(&failing_write_def, nullptr, nullptr));
  return file;
}

void set_argv(PyObject* argv) { set(sys_module(), "argv", argv); }

// __builtin__.__import__ replaced by one that records each call that
// tonesplit's code makes (its globals name it) in the call list, the
// arguments described (the dictionaries by what they are), and then imports
// as the original does.
PyObject* original_import = nullptr;

std::string describe_import_argument(PyObject* argument, PyObject* globals) {
  if (argument == globals) return "globals";
  if (PyDict_Check(argument)) return PyDict_GetItemString(argument, "__name__") ? "another module's globals" : repr(argument);
  return repr(argument);
}

PyObject* recording_import(PyObject*, PyObject* args, PyObject* keywords) {
  PyObject* globals = PyTuple_GET_SIZE(args) > 1 ? PyTuple_GET_ITEM(args, 1) : nullptr;
  PyObject* importer = globals != nullptr && PyDict_Check(globals) ? PyDict_GetItemString(globals, "__name__") : nullptr;
  if (importer == nullptr || str(importer) != "tonesplit") return PyObject_Call(original_import, args, keywords);
  PyObject* described = PyTuple_New(PyTuple_GET_SIZE(args));
  if (described == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); i++) {
    PyObject* item = PyTuple_GET_ITEM(args, i);
    std::string text = i == 0 ? str(item) : describe_import_argument(item, globals);
    PyTuple_SET_ITEM(described, i, PyString_FromString(text.c_str()));
  }
  PyObject* entry = Py_BuildValue("(sN)", "__import__", described);
  if (entry == nullptr || calls == nullptr || PyList_Append(calls, entry) < 0) {
    Py_XDECREF(entry);
    return nullptr;
  }
  Py_DECREF(entry);
  return PyObject_Call(original_import, args, keywords);
}

PyMethodDef recording_import_def = {"__import__", (PyCFunction)(void (*)(void))recording_import,
                                    METH_VARARGS | METH_KEYWORDS, nullptr};

void record_imports() {
  PyObject* builtins = PyImport_AddModule("__builtin__");
  original_import = checked(PyObject_GetAttrString(builtins, "__import__"), "__import__");
  set(builtins, "__import__", PyCFunction_NewEx(&recording_import_def, nullptr, nullptr));
}

// A class whose instances carry a shape and _show_img as a method: called
// through an instance, the routine gets the instance as im_inp.
PyObject* holder_with_method(PyObject* show_img) {
  PyObject* dict = Py_BuildValue("{s:O,s:s}", "_show_img", show_img, "__module__", "scene");
  PyObject* holder_class = checked(
      PyObject_CallFunction((PyObject*)&PyType_Type, const_cast<char*>("s(O)N"), "Holder", &PyBaseObject_Type, dict),
      "a class");
  PyObject* holder = checked(PyObject_CallFunction(holder_class, nullptr), "an instance");
  Py_DECREF(holder_class);
  set(holder, "shape", shape({100, 200}));
  return holder;
}



PyObject* text(const char* utf8) { return checked(PyString_FromString(utf8), "a string"); }

PyObject* big_long(const char* digits) {
  char* end = nullptr;
  return checked(PyLong_FromString(const_cast<char*>(digits), &end, 10), "a long");
}

// ---- the scenarios

// Calls _show_img (borrowed) with positional arguments and keywords, both
// taken over (keywords may be NULL).
PyObject* call(PyObject* show_img, PyObject* args, PyObject* keywords = nullptr) {
  check(args != nullptr, "arguments");
  PyObject* result = PyObject_Call(show_img, args, keywords);
  Py_DECREF(args);
  Py_XDECREF(keywords);
  return result;
}

PyObject* standard_image() { return image("a", shape({480, 640, 3})); }

// The keywords of a call, from pairs of a key (taken over) and a value (taken over).
PyObject* keywords(std::vector<std::pair<PyObject*, PyObject*>> entries) {
  PyObject* dict = checked(PyDict_New(), "keywords");
  for (auto& entry : entries) {
    check(entry.first != nullptr && entry.second != nullptr, "a keyword");
    check(PyDict_SetItem(dict, entry.first, entry.second) == 0, "a keyword");
    Py_DECREF(entry.first);
    Py_DECREF(entry.second);
  }
  return dict;
}

using Show = std::function<PyObject*(PyObject* module, PyObject* show_img)>;

struct Scenario {
  const char* name;
  std::function<void()> before;  // the scene, set after cv2 and numpy are imported
  Show show;                     // a call of _show_img after a successful import
};

// A call of _show_img with the standard image and a message.
Show show_message(std::function<PyObject*()> message, std::function<void()> first = nullptr) {
  return [message, first](PyObject*, PyObject* show_img) {
    if (first) first();
    return call(show_img, Py_BuildValue("(NN)", standard_image(), message()));
  };
}

// A call of _show_img with an image of the shape given (taken over).
Show show_shape(std::function<PyObject*()> make_shape) {
  return [make_shape](PyObject*, PyObject* show_img) {
    return call(show_img, Py_BuildValue("(N)", image("b", make_shape())));
  };
}

// cv2.waitKey's result.
std::function<void()> key(std::function<PyObject*()> code) {
  return [code] { set_cv2("_result_waitKey", code()); };
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      // The import, the whole pipeline, and what each failure leaves.
      {"success", nullptr, nullptr},
      {"argv_program_only", [] { set_argv(Py_BuildValue("[s]", "-c")); }, nullptr},
      {"argv_missing", [] { remove(sys_module(), "argv"); }, nullptr},
      {"argv_tuple", [] { set_argv(Py_BuildValue("(ss)", "-c", "photo.jpg")); }, nullptr},
      {"argv_string", [] { set_argv(text("-x")); }, nullptr},
      {"argv_dict", [] { set_argv(Py_BuildValue("{i:s}", 1, "photo.jpg")); }, nullptr},
      {"argv_number_path", [] { set_argv(Py_BuildValue("[si]", "-c", 7)); }, nullptr},
      {"imread_gives_none", [] { set_cv2("_result_imread", Py_BuildValue("")); }, nullptr},
      {"threshold_lists",
       [] { threshold_results({as_list(threshold_pair(PyFloat_FromDouble(100))), as_list(threshold_pair(PyFloat_FromDouble(150)))}); },
       nullptr},
      {"threshold_iterators",
       [] { threshold_results({as_iterator(threshold_pair(PyFloat_FromDouble(100))), as_iterator(threshold_pair(PyFloat_FromDouble(150)))}); },
       nullptr},
      {"threshold_three_items", [] { threshold_results({Py_BuildValue("(dNN)", 100.0, binary_image(100), binary_image(100))}); },
       nullptr},
      {"threshold_one_item", [] { threshold_results({Py_BuildValue("(d)", 100.0)}); }, nullptr},
      {"threshold_no_items", [] { threshold_results({PyTuple_New(0)}); }, nullptr},
      {"threshold_not_iterable", [] { threshold_results({Py_BuildValue("")}); }, nullptr},
      {"threshold_iteration_fails", [] { threshold_results({failing_iterator(Py_BuildValue("(d)", 100.0))}); }, nullptr},
      {"threshold_iteration_fails_after_two",
       [] { threshold_results({failing_iterator(Py_BuildValue("(dN)", 100.0, binary_image(100)))}); }, nullptr},
      {"second_threshold_three_items",
       [] {
         threshold_results({threshold_pair(PyFloat_FromDouble(100)),
                            Py_BuildValue("(dNN)", 150.0, binary_image(150), binary_image(150))});
       },
       nullptr},
      {"level_is_text", [] { threshold_results({Py_BuildValue("(sN)", "abc", binary_image(100))}); }, nullptr},
      {"level_is_none", [] { threshold_results({Py_BuildValue("(ON)", Py_None, binary_image(100))}); }, nullptr},
      {"level_is_int", [] { threshold_results({threshold_pair(PyInt_FromLong(100))}); }, nullptr},
      {"level_is_long", [] { threshold_results({threshold_pair(PyLong_FromLong(100))}); }, nullptr},
      {"imports_recorded", record_imports, nullptr},
      {"hstack_not_callable", [] { replace("numpy", "hstack", PyInt_FromLong(5)); }, nullptr},
      {"composite_without_shape", [] { replace("numpy", "_result_hstack", Py_BuildValue("")); },
       nullptr},
      {"namedWindow_not_callable", [] { set_cv2("namedWindow", Py_BuildValue("")); }, nullptr},
      // Key codes: only a code equal to 27 closes the windows.
      {"key_long", key([] { return PyLong_FromLong(27); }), nullptr},
      {"key_float", key([] { return PyFloat_FromDouble(27.0); }), nullptr},
      {"key_text", key([] { return text("27"); }), nullptr},
      {"key_high_bits", key([] { return PyInt_FromLong(27 | 256); }), nullptr},
      {"key_big_long", key([] { return big_long("18446744073709551643"); }), nullptr},
      {"key_negative", key([] { return PyInt_FromLong(-1); }), nullptr},
      {"key_true", key([] { return PyBool_FromLong(1); }), nullptr},
      {"key_none", key([] { return Py_BuildValue(""); }), nullptr},
      {"key_other", key([] { return PyInt_FromLong(113); }), nullptr},
      // _show_img called after the import: its console line and its output file.
      {"show_plain", nullptr,
       [](PyObject*, PyObject* show_img) { return call(show_img, Py_BuildValue("(N)", standard_image())); }},
      {"show_message", nullptr, show_message([] { return text("hello"); })},
      {"show_empty_message", nullptr, show_message([] { return text(""); })},
      {"show_unicode_message", nullptr, show_message([] { return PyUnicode_FromString("msg"); })},
      {"show_unencodable_message", nullptr, show_message([] { return PyUnicode_FromString("caf\xc3\xa9"); })},
      {"show_message_zero", nullptr, show_message([] { return PyInt_FromLong(0); })},
      {"show_message_false", nullptr, show_message([] { return PyBool_FromLong(0); })},
      {"show_after_softspace", nullptr,
       show_message([] { return text("m"); }, [] { set(PySys_GetObject(const_cast<char*>("stdout")), "softspace", PyInt_FromLong(1)); })},
      {"show_without_stdout", nullptr, show_message([] { return text("m"); }, [] { remove(sys_module(), "stdout"); })},
      {"show_without_stdout_nor_message", nullptr,
       [](PyObject*, PyObject* show_img) {
         remove(sys_module(), "stdout");
         return call(show_img, Py_BuildValue("(N)", standard_image()));
       }},
      {"show_stdout_none", nullptr,
       show_message([] { return text("m"); }, [] { set(sys_module(), "stdout", Py_BuildValue("")); })},
      {"show_failing_stdout", nullptr,
       show_message([] { return text("m"); }, [] { set(sys_module(), "stdout", failing_stdout()); })},
      {"show_without_cv2", nullptr,
       [](PyObject* module, PyObject* show_img) {
         remove(module, "cv2");
         return call(show_img, Py_BuildValue("(Ns)", standard_image(), "m"));
       }},
      {"show_as_method", nullptr,
       [](PyObject*, PyObject* show_img) {
         PyObject* holder = holder_with_method(show_img);
         PyObject* result = PyObject_CallMethod(holder, const_cast<char*>("_show_img"), const_cast<char*>("s"), "m");
         Py_DECREF(holder);
         return result;
       }},
      // Shapes.
      {"show_shape_of_one", nullptr, show_shape([] { return shape({5}); })},
      {"show_shape_of_none", nullptr, show_shape([] { return shape({}); })},
      {"show_shape_list", nullptr, show_shape([] { return Py_BuildValue("[ii]", 480, 640); })},
      {"show_shape_number", nullptr, show_shape([] { return PyInt_FromLong(5); })},
      {"show_shape_truncated", nullptr, show_shape([] { return shape({3, 641}); })},
      {"show_shape_of_ones", nullptr, show_shape([] { return shape({1, 1}); })},
      {"show_shape_floats", nullptr, show_shape([] { return Py_BuildValue("(dd)", 480.5, 640.9); })},
      {"show_image_none", nullptr,
       [](PyObject*, PyObject* show_img) { return call(show_img, Py_BuildValue("(O)", Py_None)); }},
      // Binding.
      {"bind_nothing", nullptr, [](PyObject*, PyObject* show_img) { return call(show_img, PyTuple_New(0)); }},
      {"bind_nothing_empty_keywords", nullptr,
       [](PyObject*, PyObject* show_img) { return call(show_img, PyTuple_New(0), PyDict_New()); }},
      {"bind_message_keyword_only", nullptr,
       [](PyObject*, PyObject* show_img) { return call(show_img, PyTuple_New(0), keywords({{text("msg"), text("m")}})); }},
      {"bind_three", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(Nss)", standard_image(), "m", "x"));
       }},
      {"bind_three_and_keyword", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(Nss)", standard_image(), "m", "x"), keywords({{text("msg"), text("m")}}));
       }},
      {"bind_both_keywords", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, PyTuple_New(0), keywords({{text("im_inp"), standard_image()}, {text("msg"), text("m")}}));
       }},
      {"bind_message_keyword", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{text("msg"), text("m")}}));
       }},
      {"bind_empty_keywords", nullptr,
       [](PyObject*, PyObject* show_img) { return call(show_img, Py_BuildValue("(N)", standard_image()), PyDict_New()); }},
      {"bind_image_twice", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{text("im_inp"), standard_image()}}));
       }},
      {"bind_message_twice", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(Ns)", standard_image(), "m"), keywords({{text("msg"), text("n")}}));
       }},
      {"bind_unexpected", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{text("foo"), PyInt_FromLong(1)}}));
       }},
      {"bind_unexpected_without_image", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, PyTuple_New(0), keywords({{text("msg"), text("m")}, {text("foo"), PyInt_FromLong(1)}}));
       }},
      {"bind_several_unexpected", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{text("b"), PyInt_FromLong(1)}, {text("a"), PyInt_FromLong(2)}, {text("c"), PyInt_FromLong(3)}}));
       }},
      {"bind_keyword_not_text", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{PyInt_FromLong(1), PyInt_FromLong(2)}}));
       }},
      {"bind_unicode_keywords", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, PyTuple_New(0),
                     keywords({{PyUnicode_FromString("im_inp"), standard_image()}, {PyUnicode_FromString("msg"), text("m")}}));
       }},
      {"bind_unicode_message_twice", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(Ns)", standard_image(), "m"), keywords({{PyUnicode_FromString("msg"), text("n")}}));
       }},
      {"bind_unicode_unexpected", nullptr,
       [](PyObject*, PyObject* show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{PyUnicode_FromString("foo"), PyInt_FromLong(1)}}));
       }},
  };
  return all;
}

const Scenario* find_scenario(const std::string& name) {
  for (const Scenario& scenario : scenarios())
    if (name == scenario.name) return &scenario;
  return nullptr;
}

// Only the copies of tonesplit, cv2 and numpy on PYTHONPATH may be found: the
// host also searches the folder of its runtime, where its own modules are.
void keep_only_scenario_modules() {
  const char* given = getenv("PYTHONPATH");
  std::string wanted = std::string(":") + (given ? given : "") + ":";
  PyObject* path = PySys_GetObject(const_cast<char*>("path"));
  check(path != nullptr && PyList_Check(path), "sys.path");
  for (Py_ssize_t i = PyList_GET_SIZE(path) - 1; i >= 0; i--) {
    std::string dir = str(PyList_GET_ITEM(path, i));
    if (wanted.find(":" + dir + ":") != std::string::npos) continue;
    for (const char* name : {"/tonesplit.so", "/cv2.so", "/numpy.so"}) {
      FILE* found = fopen((dir + name).c_str(), "rb");
      if (found == nullptr) continue;
      fclose(found);
      check(PyList_SetSlice(path, i, i + 1, nullptr) == 0, "sys.path");
      break;
    }
  }
}

// Imports a stand-in or the real module; a missing one stays missing.
void import_if_present(const char* name) {
  PyObject* module = PyImport_ImportModule(name);
  if (module == nullptr) PyErr_Clear();
  Py_XDECREF(module);
}

PyObject* import_tonesplit(const std::string& mode, const char* script) {
  if (mode == "module") return PyImport_ImportModule("tonesplit");
  PyObject* loader = checked(PyImport_ImportModule("script_loader"), "script_loader");
  PyObject* module = PyObject_CallMethod(loader, const_cast<char*>("load"), const_cast<char*>("s"), script);
  Py_DECREF(loader);
  return module;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const Scenario& scenario : scenarios()) printf("%s\n", scenario.name);
    return 0;
  }
  if (argc < 4 || (std::string(argv[1]) != "module" && std::string(argv[1]) != "script") ||
      (std::string(argv[1]) == "script" && argc < 5)) {
    fprintf(stderr, "usage: %s module|script SCENARIO REPORT [SCRIPT]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  const Scenario* scenario = find_scenario(argv[2]);
  if (scenario == nullptr) {
    fprintf(stderr, "%s: no scenario %s\n", argv[0], argv[2]);
    return 2;
  }
  report = fopen(argv[3], "w");
  if (report == nullptr) {
    perror(argv[3]);
    return 2;
  }

  Py_Initialize();
  char program[] = "-c";
  // sys.argv[1]: a name the stand-ins accept, or a real image for real modules.
  std::string image = getenv("TONESPLIT_RUNNER_IMAGE") ? getenv("TONESPLIT_RUNNER_IMAGE") : "photo.jpg";
  char* args[] = {program, &image[0], nullptr};
  PySys_SetArgvEx(2, args, 0);
  keep_only_scenario_modules();
  import_if_present("cv2");
  import_if_present("numpy");
  bool recording = imported("cv2") != nullptr && PyObject_HasAttrString(imported("cv2"), "calls");
  if (recording) share_new_call_list();
  if (scenario->before) scenario->before();
  if (recording) share_new_call_list();

  fprintf(report, "== import\n");
  PyObject* module = import_tonesplit(mode, mode == "script" ? argv[4] : nullptr);
  if (recording) report_calls();
  PyObject* globals = report_outcome(module);
  if (module != nullptr) {
    globals = PyModule_GetDict(module);
    Py_INCREF(globals);
  }
  report_globals(globals);
  Py_XDECREF(globals);

  if (module != nullptr && scenario->show) {
    fprintf(report, "== show\n");
    PyObject* show_img = checked(PyObject_GetAttrString(module, "_show_img"), "_show_img");
    PyObject* result = scenario->show(module, show_img);
    if (recording) report_calls();
    PyObject* unused_globals = report_outcome(result);
    Py_XDECREF(unused_globals);
    Py_XDECREF(result);
    Py_DECREF(show_img);
  }
  Py_XDECREF(module);
  fclose(report);
  fflush(stdout);
  return 0;
}
