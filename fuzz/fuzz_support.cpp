/*
 * Brings up an embedded Python interpreter once, turns fuzzer bytes into Python objects, and
 * judges what a harness run leaves behind. start() must come first: it fills the file-level
 * pointers that the accessors, the object builder and the class bodies read. build_object() draws
 * bytes in order and recurses through build_items(), noting in raisable which errors its own
 * iterators and classes can throw. A harness then passes on that list, possibly filtered, to
 * check_outcome(), while run_without_leaks() compares object and reference counts around the whole
 * input. A violation found by either ends in fail().
 */
#include "fuzz_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "display/show_img.h"
#include "display/function_object.h"
#include "display/prepared_objects.h"
#include "state/objects.h"
#include "state/module_state.h"

namespace fuzz {

using namespace tonesplit;

// The message is flushed before abort(), which runs no destructors or exit handlers.
void fail(const std::string &what) {
  fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  fflush(stderr);
  abort();
}

// These stay set until the process ends. show_img and cv2_dict are borrowed from a dictionary and
// a module that stay alive; the others are owned here.
static PyObject *show_img = nullptr;
static PyObject *cv2_dict = nullptr;
static PyObject *error_class = nullptr;
static PyObject *stop_subclass = nullptr;
static PyObject *getitem_classes[4];

PyObject *show_img_function() { return show_img; }
PyObject *standin_cv2_dict() { return cv2_dict; }
PyObject *fuzz_error() { return error_class; }

// Both modules get the same list object, not one each. PyDict_SetItemString takes its own
// reference, so the local one has to be dropped at the end.
void reset_calls() {
  PyObject *calls = PyList_New(0);
  if (calls == nullptr) fail("cannot make a calls list");
  for (const char *name : {"cv2", "numpy"}) {
    PyObject *module = PyDict_GetItemString(PyImport_GetModuleDict(), name);
    if (module != nullptr) PyDict_SetItemString(PyModule_GetDict(module), "calls", calls);
  }
  Py_DECREF(calls);
}

// An iterator that yields its items, then ends in one of several ways.
struct IteratorObject {
  PyObject_HEAD
  PyObject *items;  // tuple
  Py_ssize_t position;
  int ending;  // 0 NULL alone, 1 StopIteration, 2 a subclass of it, 3 the harness's error, 4 KeyError
};

static void iterator_dealloc(PyObject *self) {
  Py_XDECREF(reinterpret_cast<IteratorObject *>(self)->items);
  PyObject_Del(self);
}

static PyObject *iterator_self(PyObject *self) {
  Py_INCREF(self);
  return self;
}

// Yields items until position reaches the tuple's size, then returns NULL with the exception that
// ending selects. NULL with nothing set is also a legal end in the C iterator protocol, hence the
// empty default. Position does not move at the end, so a further call repeats the same ending.
static PyObject *iterator_next(PyObject *self) {
  IteratorObject *it = reinterpret_cast<IteratorObject *>(self);
  if (it->position < PyTuple_GET_SIZE(it->items)) {
    PyObject *item = PyTuple_GET_ITEM(it->items, it->position++);
    Py_INCREF(item);
    return item;
  }
  switch (it->ending) {
    case 1:
      PyErr_SetNone(PyExc_StopIteration);
      break;
    case 2:
      PyErr_SetString(stop_subclass, "done");
      break;
    case 3:
      PyErr_SetString(error_class, "iterator broke");
      break;
    case 4:
      PyErr_SetString(PyExc_KeyError, "gone");
      break;
    default:
      break;
  }
  return nullptr;
}

// The slots not named here are zero. start() must ready the type before build_object() makes an
// instance, since PyType_Ready fills in the base, the type dictionary and the inherited slots.
static PyTypeObject iterator_type = [] {
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = "fuzz.iterator";
  t.tp_basicsize = sizeof(IteratorObject);
  t.tp_dealloc = iterator_dealloc;
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_iter = iterator_self;
  t.tp_iternext = iterator_next;
  return t;
}();

// __getitem__(self, key) bodies of the classes that only subscript: the
// local slots of the frame hold self and key.
static PyObject *frame_key(PyFrameObject *frame) {
  // The slots begin frame_slot_offset bytes into the frame, so index 0 is self and index 1 is key.
  // The reference belongs to the frame, which is why the bodies take their own before returning
  // it.
  return reinterpret_cast<PyObject **>(reinterpret_cast<char *>(frame) + module_state().frame_slot_offset)[1];
}
// Accepts any key, so iterating an instance by the old sequence protocol gives 0, 1, 2 and so on
// without end; an unpacking into two has to stop by itself.
static PyObject *getitem_echo(PyFrameObject *frame) {
  PyObject *key = frame_key(frame);
  Py_INCREF(key);
  return key;
}
// A sequence of two: 0 and 1 give the key, any other int IndexError.
static PyObject *getitem_pair(PyFrameObject *frame) {
  // Iterating an instance asks for 0, 1 and 2, and the IndexError at 2 ends the iteration, so it
  // unpacks to (0, 1). A slice or a negative int gets IndexError too.
  PyObject *key = frame_key(frame);
  if (PyInt_Check(key) && (PyInt_AS_LONG(key) == 0 || PyInt_AS_LONG(key) == 1)) {
    Py_INCREF(key);
    return key;
  }
  PyErr_SetString(PyExc_IndexError, "pair index out of range");
  return nullptr;
}
static PyObject *getitem_broken(PyFrameObject *) {
  PyErr_SetString(error_class, "getitem broke");
  return nullptr;
}
// Ends an iteration with StopIteration after one value.
static PyObject *getitem_stop_after_one(PyFrameObject *frame) {
  // Key 0 comes back and key 1 raises, so an unpacking into two sees a single value. In a direct
  // subscript the same StopIteration is an ordinary error.
  PyObject *key = frame_key(frame);
  if (PyInt_Check(key) && PyInt_AS_LONG(key) == 0) {
    Py_INCREF(key);
    return key;
  }
  PyErr_SetNone(PyExc_StopIteration);
  return nullptr;
}

// Prints the pending Python error first, because fail() shows only the text it is given.
static void check(bool ok, const char *what) {
  if (!ok) {
    if (PyErr_Occurred()) PyErr_Print();
    fail(what);
  }
}

// Wraps the native body as a two-argument function and calls type() with the name, object as the
// base and a dictionary holding __getitem__. module_dict is handed to the function, so it must
// exist already. The class keeps the function alive after the local reference goes.
static PyObject *make_getitem_class(const char *name, PyHost_NativeBody body) {
  PyObject *varnames = Py_BuildValue("(ss)", "self", "key");
  PyObject *function = PyHost_NewNativeFunction("__getitem__", 2, varnames, 0x43, body, module_state().module_dict);
  Py_XDECREF(varnames);
  check(function != nullptr, "cannot make __getitem__");
  PyObject *cls = PyObject_CallFunction((PyObject *)&PyType_Type, (char *)"s(O){sO}", name, &PyBaseObject_Type,
                                        "__getitem__", function);
  Py_DECREF(function);
  check(cls != nullptr, "cannot make a class with type()");
  return cls;
}

void start() {
  if (show_img != nullptr) return;
  // The stand-ins' window functions only record; nothing may open a window.
  unsetenv("DISPLAY");
  Py_Initialize();
  PyObject *path = Py_BuildValue("[s]", STANDIN_DIR);
  PySys_SetObject((char *)"path", path);
  Py_XDECREF(path);
  for (const char *name : {"cv2", "numpy"}) {
    PyObject *module = PyImport_ImportModule(name);
    check(module != nullptr, "cannot import a stand-in");
    // Borrowed from the module, which sys.modules keeps alive after the release below.
    if (std::string(name) == "cv2") cv2_dict = PyModule_GetDict(module);
    Py_DECREF(module);
  }

  // What the start-up leaves up to the def of _show_img, without a module object.
  module_state().module_dict = PyDict_New();
  module_state().builtins_module = PyImport_AddModule("__builtin__");
  // PyImport_AddModule returns a borrowed reference, and the module state keeps one of its own.
  Py_XINCREF(module_state().builtins_module);
  PyDict_SetItemString(module_state().module_dict, "__builtins__", module_state().builtins_module);
  // The frame type's basic size ends with the first local slot, so stepping back one pointer gives
  // the start of the slots that frame_key() reads.
  module_state().frame_slot_offset = PyFrame_Type.tp_basicsize - (Py_ssize_t)sizeof(PyObject *);
  check(create_shared_empty_objects() == 0, "create_shared_empty_objects");
  check(ready_function_type() == 0, "ready_function_type");
  check(create_names_and_constants() == 0, "create_names_and_constants");
  check(create_prepared_objects() == 0, "create_prepared_objects");
  PyObject *cv2 = PyDict_GetItemString(PyImport_GetModuleDict(), "cv2");
  check(PyDict_SetItem(module_state().module_dict, names().cv2, cv2) == 0, "global cv2");
  check(bind_show_img() == 0, "bind_show_img");
  show_img = PyDict_GetItem(module_state().module_dict, names()._show_img);

  error_class = PyErr_NewException((char *)"fuzz.FuzzError", nullptr, nullptr);
  stop_subclass = PyErr_NewException((char *)"fuzz.Stop", PyExc_StopIteration, nullptr);
  check(error_class != nullptr && stop_subclass != nullptr, "exception classes");
  check(PyType_Ready(&iterator_type) == 0, "iterator type");
  getitem_classes[0] = make_getitem_class("Echo", getitem_echo);
  getitem_classes[1] = make_getitem_class("Pair", getitem_pair);
  getitem_classes[2] = make_getitem_class("Broken", getitem_broken);
  getitem_classes[3] = make_getitem_class("StopAfterOne", getitem_stop_after_one);
  reset_calls();
}

static PyObject *build_long(Bytes &in) {
  // Up to 80 decimal digits: several 30-bit digits, both signs.
  std::string digits = in.flag() ? "-" : "";
  // pick(80) gives 0 to 79, so there is at least one digit to parse. Leading zeros are possible,
  // so a long text can still make a small value.
  size_t count = 1 + in.pick(80);
  for (size_t i = 0; i < count; i++) digits += (char)('0' + in.pick(10));
  return PyLong_FromString(&digits[0], nullptr, 10);
}

static PyObject *build_float(Bytes &in) {
  static const double specials[] = {NAN, INFINITY, -INFINITY, 0.0, -0.0, 27.0, 27.5, 1e308, 4.9e-324, 2.5};
  // An odd byte takes a listed value; an even one reinterprets eight raw bytes as a double, which
  // also reaches NaN payloads and subnormals.
  if (in.flag()) return PyFloat_FromDouble(specials[in.pick(10)]);
  uint64_t bits = in.u64();
  double value;
  memcpy(&value, &bits, sizeof value);
  return PyFloat_FromDouble(value);
}

static PyObject *build_unicode(Bytes &in) {
  static const Py_UNICODE samples[] = {'m', 's', 'g', 0, 0xe9, 0x263a, 0x1f600, '\\', 0x7f, 0xfffe};
  std::vector<Py_UNICODE> chars;
  // At most 11 characters, each costing a flag byte and then one more: a sample index, or the
  // character itself from 0 to 255.
  for (size_t n = in.pick(12); n > 0; n--) chars.push_back(in.flag() ? samples[in.pick(10)] : (Py_UNICODE)in.byte());
  return PyUnicode_FromUnicode(chars.empty() ? nullptr : chars.data(), (Py_ssize_t)chars.size());
}

// Draws zero to four items, each built one level shallower. The SET_ITEM macros take over the
// item's reference, so a failure midway only has to release the container, whose unfilled slots
// are still NULL.
static PyObject *build_items(Bytes &in, int depth, std::vector<PyObject *> *raisable, bool as_list) {
  Py_ssize_t n = in.pick(5);
  PyObject *container = as_list ? PyList_New(n) : PyTuple_New(n);
  if (container == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *item = build_object(in, depth - 1, raisable);
    if (item == nullptr) {
      Py_DECREF(container);
      return nullptr;
    }
    if (as_list)
      PyList_SET_ITEM(container, i, item);
    else
      PyTuple_SET_ITEM(container, i, item);
  }
  return container;
}

PyObject *build_object(Bytes &in, int depth, std::vector<PyObject *> *raisable) {
  // At depth 0 only kinds 0 to 7 remain, which hold no other object; that ends the recursion. A
  // depth of 3 allows at most three nested containers.
  unsigned kind = in.pick(depth > 0 ? 16 : 8);
  switch (kind) {
    case 0:
      Py_RETURN_NONE;
    case 1:
      return PyBool_FromLong(in.flag());
    case 2: {
      // 27 + 256 is 283, which shares its low byte with 27, so a comparison of that byte alone
      // would give itself away.
      static const long small[] = {27, 0, 1, 2, -1, -27, 28, 27 + 256, LONG_MAX, LONG_MIN};
      return PyInt_FromLong(in.flag() ? small[in.pick(10)] : (long)in.u64());
    }
    case 3:
      return build_long(in);
    case 4:
      return build_float(in);
    case 5: {
      std::string text = in.text(12);
      return PyString_FromStringAndSize(text.data(), (Py_ssize_t)text.size());
    }
    case 6:
      return build_unicode(in);
    case 7:
      return PyLong_FromLong(in.flag() ? 27 : (long)in.u64());
    case 8:
      return build_items(in, depth, raisable, false);
    case 9:
      return build_items(in, depth, raisable, true);
    case 10: {
      PyObject *dict = PyDict_New();
      // Keys run from 0 to 3, so a repeated key replaces the earlier value. Py_CLEAR on failure
      // frees the dict and, by setting it to NULL, ends the loop.
      for (size_t n = in.pick(4); dict != nullptr && n > 0; n--) {
        PyObject *key = PyInt_FromLong(in.pick(4));
        PyObject *value = build_object(in, depth - 1, raisable);
        if (key == nullptr || value == nullptr || PyDict_SetItem(dict, key, value) < 0) Py_CLEAR(dict);
        Py_XDECREF(key);
        Py_XDECREF(value);
      }
      return dict;
    }
    case 11:
    case 12: {
      PyObject *items = build_items(in, depth, raisable, false);
      if (items == nullptr) return nullptr;
      if (kind == 12) {
        // The interpreter's own iterator over a sequence.
        PyObject *iterator = PyObject_GetIter(items);
        Py_DECREF(items);
        return iterator;
      }
      IteratorObject *it = PyObject_New(IteratorObject, &iterator_type);
      if (it == nullptr) {
        Py_DECREF(items);
        return nullptr;
      }
      // The iterator takes over the tuple's reference; iterator_dealloc() releases it.
      it->items = items;
      it->position = 0;
      it->ending = in.pick(5);
      // Endings 0 to 2 are normal ends of an iteration, so only 3 and 4 add an error.
      if (it->ending == 3) raisable->push_back(error_class);
      if (it->ending == 4) raisable->push_back(PyExc_KeyError);
      return reinterpret_cast<PyObject *>(it);
    }
    case 13:
    case 14: {
      // The number follows the order of getitem_classes. Echo, at 0, raises nothing and so adds
      // nothing.
      unsigned which = in.pick(4);
      if (which == 1) raisable->push_back(PyExc_IndexError);
      if (which == 2) raisable->push_back(error_class);
      if (which == 3) raisable->push_back(PyExc_StopIteration);
      return PyObject_CallObject(getitem_classes[which], nullptr);
    }
    default:
      // An object of a type without sequence, mapping or iteration.
      return PyObject_CallObject((PyObject *)&PyBaseObject_Type, nullptr);
  }
}

std::string describe_pending() {
  PyObject *type, *value, *traceback;
  // Fetching empties the error indicator so that PyObject_Str runs with none set. What str()
  // itself raises is cleared before the original goes back.
  PyErr_Fetch(&type, &value, &traceback);
  std::string text = type != nullptr && PyType_Check(type) ? ((PyTypeObject *)type)->tp_name : "?";
  if (value != nullptr) {
    PyObject *s = PyObject_Str(value);
    if (s != nullptr && PyString_Check(s)) text += std::string(": ") + PyString_AS_STRING(s);
    Py_XDECREF(s);
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
  return text;
}

Counts counts() { return {PyHost_LiveObjects(), PyHost_TotalRefs()}; }

// Live objects going from 100 to 103 and staying at 103 in the second run pass; going on to 106
// fails. This relies on one_input doing the same work for the same bytes.
void run_without_leaks(void (*one_input)(const uint8_t *, size_t), const uint8_t *data, size_t size) {
  Counts before = counts();
  one_input(data, size);
  Counts after = counts();
  if (after == before) return;
  before = after;
  one_input(data, size);
  after = counts();
  if (!(after == before))
    fail("leak: live objects " + std::to_string(before.objects) + " -> " + std::to_string(after.objects) +
         ", reference total " + std::to_string(before.refs) + " -> " + std::to_string(after.refs));
}

void check_outcome(bool failed, const std::vector<PyObject *> &allowed, const char *where) {
  PyObject *pending = PyErr_Occurred();
  if (!failed) {
    if (pending != nullptr) fail(std::string(where) + " succeeded with an exception pending: " + describe_pending());
    return;
  }
  if (pending == nullptr) fail(std::string(where) + " failed without an exception");
  bool known = false;
  for (PyObject *cls : allowed)
    if (PyErr_GivenExceptionMatches(pending, cls)) known = true;
  // The clear comes last, since describe_pending() still needs the exception for its message.
  if (!known) fail(std::string(where) + " raised an exception outside its set: " + describe_pending());
  PyErr_Clear();
}

}  // namespace fuzz
