/*
 * Stages what the scenarios need: swaps attributes of cv2, numpy, sys and __builtin__, and builds
 * objects in C whose iteration, writing, hashing, comparison or multiplication departs from the
 * usual in one chosen way. A maker such as threshold_pair or failing_iterator hands its new
 * reference on to a setter such as threshold_results. The custom types are function-local statics,
 * filled in on first use and readied before their first instance is made. Statics also hold what
 * outlasts a scene: the replaced attributes, the original __import__, the StopIteration subclass
 * and the witness counts.
 */
#include "runner/scene.h"

#include <signal.h>
#include <string.h>

#include <string>

#include "runner/objects.h"
#include "runner/report.h"
#include "support/interrupted_call.h"

namespace runner {

// The old value goes into a list that is never emptied, so each replacement holds one more object
// for the life of the process. A scenario that runs repeatedly can avoid that by reusing one
// callee, as show_many_times does.
void replace(const char *module_name, const char *name, PyObject *value) {
  static PyObject *replaced = checked(PyList_New(0), "a list");
  PyObject *module = checked(imported(module_name), module_name);
  PyObject *old = PyObject_GetAttrString(module, name);
  // A name that did not exist before is allowed; its AttributeError must not stay pending into the
  // next call.
  if (old == nullptr) PyErr_Clear();
  check(old == nullptr || PyList_Append(replaced, old) == 0, "keeping a function");
  Py_XDECREF(old);
  set(module, name, value);
}

void set_cv2(const char *name, PyObject *value) { replace("cv2", name, value); }

// Takes over args and calls whatever cv2 holds under that name at this moment, so an earlier
// set_cv2 of the same function takes effect here too.
static PyObject *call_cv2(const char *function, PyObject *args) {
  check(args != nullptr, function);
  PyObject *callee = checked(PyObject_GetAttrString(imported("cv2"), function), function);
  PyObject *result = checked(PyObject_Call(callee, args, nullptr), function);
  Py_DECREF(callee);
  Py_DECREF(args);
  return result;
}

// What the stand-in's threshold gives for `level` on its gray image: the
// pair (level, binary@level). `level` is taken over.
PyObject *threshold_pair(PyObject *level) {
  PyObject *gray = image("gray", shape({480, 640}));
  // "N" hands both gray and level to the argument tuple, so neither is released here.
  PyObject *pair = call_cv2("threshold", Py_BuildValue("(NNii)", gray, checked(level, "a level"), 255, 0));
  return pair;
}

PyObject *binary_image(double level) {
  PyObject *pair = threshold_pair(PyFloat_FromDouble(level));
  // The item is borrowed from the pair and needs a reference of its own before the pair goes. The
  // macro checks nothing, so threshold must give a real tuple here.
  PyObject *binary = PyTuple_GET_ITEM(pair, 1);
  Py_INCREF(binary);
  Py_DECREF(pair);
  return binary;
}

// cv2._threshold_results: what the first threshold calls give, in order.
void threshold_results(std::vector<PyObject *> results) {
  PyObject *list = checked(PyList_New(0), "a result list");
  for (PyObject *result : results) {
    // Makers such as as_list return NULL on failure without checking; that is caught here. The
    // list adds its own reference, so the one taken over is dropped.
    check(result != nullptr && PyList_Append(list, result) == 0, "a threshold result");
    Py_DECREF(result);
  }
  set_cv2("_threshold_results", list);
}

PyObject *as_list(PyObject *tuple) {
  PyObject *list = PySequence_List(tuple);
  Py_DECREF(tuple);
  return list;
}

// Takes over the tuple; the iterator holds its own reference to it, so the items outlive the
// release here.
PyObject *as_iterator(PyObject *tuple) {
  PyObject *iterator = PyObject_GetIter(tuple);
  Py_DECREF(tuple);
  return iterator;
}

// An iterator that yields the items of a tuple and then raises RuntimeError
// instead of stopping.
struct FailingIterator {
  PyObject_HEAD
  PyObject *items;
  // Index of the item to yield next; it stops at the tuple's size, so a further call after the end
  // raises again.
  Py_ssize_t next;
  // Chooses how the iteration ends: with the StopIteration subclass if true, with RuntimeError if
  // false.
  bool ends_early;
};

static PyObject *ends_early = nullptr;  // a StopIteration subclass, once made

// For items (100.0,) the first call yields 100.0 and moves next to 1; the second finds 1 equal to
// the size and raises. A NULL without an exception would mean an ordinary end, so one is set in
// both cases.
static PyObject *failing_next(PyObject *self) {
  FailingIterator *it = reinterpret_cast<FailingIterator *>(self);
  if (it->next < PyTuple_GET_SIZE(it->items)) {
    PyObject *item = PyTuple_GET_ITEM(it->items, it->next++);
    Py_INCREF(item);
    return item;
  }
  if (it->ends_early)
    PyErr_SetNone(ends_early);
  else
    PyErr_SetString(PyExc_RuntimeError, "iteration failed");
  return nullptr;
}

static void failing_dealloc(PyObject *self) {
  Py_XDECREF(reinterpret_cast<FailingIterator *>(self)->items);
  PyObject_Del(self);
}

static PyObject *self_iter(PyObject *self) {
  Py_INCREF(self);
  return self;
}

static PyTypeObject &failing_iterator_type() {
  static PyTypeObject type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
    t.tp_name = "failing_iterator";
    t.tp_basicsize = sizeof(FailingIterator);
    t.tp_dealloc = failing_dealloc;
    t.tp_getattro = PyObject_GenericGetAttr;
    // In 2.7 the default flags include the one that announces the iterator slots; without it
    // tp_iter and tp_iternext would be ignored.
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_iter = self_iter;
    t.tp_iternext = failing_next;
    return t;
  }();
  return type;
}

// Takes over items, which must be a tuple: failing_next reads it with unchecked tuple macros.
PyObject *failing_iterator(PyObject *items) {
  check(items != nullptr, "items");
  // tp_dict stays NULL until PyType_Ready fills it, so it tells whether the type still has to be
  // readied.
  if (failing_iterator_type().tp_dict == nullptr) check(PyType_Ready(&failing_iterator_type()) == 0, "a type");
  FailingIterator *it = PyObject_New(FailingIterator, &failing_iterator_type());
  check(it != nullptr, "an iterator");
  it->items = items;
  it->next = 0;
  it->ends_early = false;
  return reinterpret_cast<PyObject *>(it);
}

// The class is made before the flag is set, because failing_next raises whatever ends_early holds.
// Being a subclass, it matches a test for StopIteration but not a test for that exact type.
PyObject *iterator_ending_with_subclass(PyObject *items) {
  if (ends_early == nullptr)
    ends_early = checked(PyErr_NewException(const_cast<char *>("scene.EndsEarly"), PyExc_StopIteration, nullptr),
                         "a StopIteration subclass");
  PyObject *iterator = failing_iterator(items);
  reinterpret_cast<FailingIterator *>(iterator)->ends_early = true;
  return iterator;
}

// A stdout whose write raises IOError: a module, whose attributes (write and
// the softspace flag) need no class.
static PyObject *failing_write(PyObject *, PyObject *) {
  PyErr_SetString(PyExc_IOError, "disk full");
  return nullptr;
}

// The function object keeps a pointer to this definition, so it has to be static.
static PyMethodDef failing_write_def = {"write", failing_write, METH_VARARGS, nullptr};

PyObject *failing_stdout() {
  PyObject *file = checked(PyModule_New("failing_stdout"), "a file");
  set(file, "write", PyCFunction_NewEx(&failing_write_def, nullptr, nullptr));
  return file;
}

// Refuses exactly one space and passes any other text to C's stdout. With softspace at 1, print
// writes a separating blank before its item, so the failure comes before the message is written.
static PyObject *write_unless_blank(PyObject *, PyObject *args) {
  const char *written;
  if (!PyArg_ParseTuple(args, "s", &written)) return nullptr;
  if (std::string(written) == " ") {
    PyErr_SetString(PyExc_IOError, "no room for the blank");
    return nullptr;
  }
  fputs(written, stdout);
  Py_RETURN_NONE;
}

static PyMethodDef write_unless_blank_def = {"write", write_unless_blank, METH_VARARGS, nullptr};

PyObject *stdout_failing_at_blank() {
  PyObject *file = checked(PyModule_New("stdout_failing_at_blank"), "a file");
  set(file, "write", PyCFunction_NewEx(&write_unless_blank_def, nullptr, nullptr));
  set(file, "softspace", PyInt_FromLong(1));
  return file;
}

void set_argv(PyObject *argv) { set(sys_module(), "argv", argv); }

// __builtin__.__import__ replaced by one that records each call that
// tonesplit's code makes (its globals name it) in the call list, the
// arguments described (the dictionaries by what they are), and then imports
// as the original does.
static PyObject *original_import = nullptr;

// Describes dictionaries by their role, the importer's own by identity. For a module-level import
// the arguments ("cv2", g, g, None) are recorded as "cv2", "globals", "globals", "None".
static std::string describe_import_argument(PyObject *argument, PyObject *globals) {
  if (argument == globals) return "globals";
  if (PyDict_Check(argument))
    return PyDict_GetItemString(argument, "__name__") ? "another module's globals" : repr(argument);
  return repr(argument);
}

static PyObject *recording_import(PyObject *, PyObject *args, PyObject *keywords) {
  // Only positional globals are looked at; a call that gives them by keyword goes straight to the
  // original, unrecorded.
  PyObject *globals = PyTuple_GET_SIZE(args) > 1 ? PyTuple_GET_ITEM(args, 1) : nullptr;
  PyObject *importer =
      globals != nullptr && PyDict_Check(globals) ? PyDict_GetItemString(globals, "__name__") : nullptr;
  if (importer == nullptr || str(importer) != "tonesplit") return PyObject_Call(original_import, args, keywords);
  // The record holds texts only, so the call list keeps no reference to the importer's globals.
  PyObject *described = PyTuple_New(PyTuple_GET_SIZE(args));
  if (described == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); i++) {
    PyObject *item = PyTuple_GET_ITEM(args, i);
    std::string text = i == 0 ? str(item) : describe_import_argument(item, globals);
    PyTuple_SET_ITEM(described, i, PyString_FromString(text.c_str()));
  }
  // The entry is appended before the import runs, so it comes ahead of any calls recorded during
  // the import and remains if the import fails.
  PyObject *entry = Py_BuildValue("(sN)", "__import__", described);
  if (entry == nullptr || call_list() == nullptr || PyList_Append(call_list(), entry) < 0) {
    Py_XDECREF(entry);
    return nullptr;
  }
  Py_DECREF(entry);
  return PyObject_Call(original_import, args, keywords);
}

// The flags make the interpreter pass three arguments, which matches the function's real signature
// behind the cast.
static PyMethodDef recording_import_def = {"__import__", (PyCFunction)(void (*)(void))recording_import,
                                           METH_VARARGS | METH_KEYWORDS, nullptr};

void record_imports() {
  PyObject *builtins = PyImport_AddModule("__builtin__");
  // Fetched before the replacement below; taken afterwards, it would be recording_import itself,
  // which would then call itself without end.
  original_import = checked(PyObject_GetAttrString(builtins, "__import__"), "__import__");
  set(builtins, "__import__", PyCFunction_NewEx(&recording_import_def, nullptr, nullptr));
}

// A class whose instances carry a shape and _show_img as a method: called
// through an instance, the routine gets the instance as im_inp.
PyObject *holder_with_method(PyObject *show_img) {
  // __module__ is given outright because type() otherwise takes it from the running frame's
  // globals, and a call from C may have no frame.
  PyObject *dict = Py_BuildValue("{s:O,s:s}", "_show_img", show_img, "__module__", "scene");
  PyObject *holder_class = checked(
      PyObject_CallFunction((PyObject *)&PyType_Type, const_cast<char *>("s(O)N"), "Holder", &PyBaseObject_Type, dict),
      "a class");
  PyObject *holder = checked(PyObject_CallFunction(holder_class, nullptr), "an instance");
  // The instance keeps its class alive from here on.
  Py_DECREF(holder_class);
  set(holder, "shape", shape({100, 200}));
  return holder;
}

// A dict compares hashes before keys, so a key hashed to 1 is missed by a lookup of the plain
// text, whose hash differs. It can also sit in one dict beside a plain key that equals it.
static long constant_hash(PyObject *) { return 1; }

// With a hash of its own, a static type inherits no comparison either: it
// then compares by identity, unless given `compare`.
static PyTypeObject own_hash_type(PyTypeObject *base, const char *name, richcmpfunc compare = nullptr) {
  // Returned by value and not yet readied: the caller stores it in a static first, since a readied
  // type must stay at its address.
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = name;
  t.tp_basicsize = base->tp_basicsize;
  t.tp_itemsize = base->tp_itemsize;
  // PyType_Ready adds the str or unicode subclass flag from the base, so PyString_Check or
  // PyUnicode_Check accepts the instances while the exact checks refuse them.
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_base = base;
  t.tp_hash = (hashfunc)constant_hash;
  t.tp_richcompare = compare;
  return t;
}

// Neither type has a comparison of its own. The str one still equals a plain str of the same text,
// because the interpreter then asks the other operand, whose comparison accepts str subclasses;
// the unicode one does not equal a plain str.
PyObject *text_with_own_hash(const char *text, bool unicode) {
  static PyTypeObject str_type = own_hash_type(&PyString_Type, "scene.str_with_own_hash");
  static PyTypeObject unicode_type = own_hash_type(&PyUnicode_Type, "scene.unicode_with_own_hash");
  PyTypeObject *type = unicode ? &unicode_type : &str_type;
  if (type->tp_dict == nullptr) check(PyType_Ready(type) == 0, "a text type");
  return checked(PyObject_CallFunction((PyObject *)type, const_cast<char *>("s"), text), "a text");
}

PyObject *text_subclass(const char *text) {
  static PyTypeObject type = [] {
    PyTypeObject t = own_hash_type(&PyString_Type, "scene.text_subclass", PyString_Type.tp_richcompare);
    // Puts back str's hash over the constant one, so that the key differs from a plain str in
    // nothing but its type.
    t.tp_hash = PyString_Type.tp_hash;
    return t;
  }();
  if (type.tp_dict == nullptr) check(PyType_Ready(&type) == 0, "a text type");
  return checked(PyObject_CallFunction((PyObject *)&type, const_cast<char *>("s"), text), "a text");
}

// Raises for every operator when the other side is a str "im_inp"; a unicode "im_inp" is compared
// as usual.
static PyObject *compare_failing_with_im_inp(PyObject *self, PyObject *other, int op) {
  if (PyString_Check(other) && strcmp(PyString_AS_STRING(other), "im_inp") == 0) {
    PyErr_SetString(PyExc_RuntimeError, "no comparison with im_inp");
    return nullptr;
  }
  return PyUnicode_Type.tp_richcompare(self, other, op);
}

PyObject *unicode_failing_comparison_with_im_inp(const char *text) {
  static PyTypeObject type =
      own_hash_type(&PyUnicode_Type, "scene.unicode_failing_comparison_with_im_inp", compare_failing_with_im_inp);
  if (type.tp_dict == nullptr) check(PyType_Ready(&type) == 0, "a text type");
  return checked(PyObject_CallFunction((PyObject *)&type, const_cast<char *>("s"), text), "a text");
}

PyObject *unicode_hashed_as_text_failing_comparison_with_im_inp(const char *text) {
  static PyTypeObject type = [] {
    PyTypeObject t = own_hash_type(&PyUnicode_Type, "scene.unicode_hashed_as_text_failing_comparison_with_im_inp",
                                   compare_failing_with_im_inp);
    // For ASCII text unicode and str hash alike, so a lookup of "msg" in the keywords reaches this
    // key, unlike one with the constant hash.
    t.tp_hash = PyUnicode_Type.tp_hash;
    return t;
  }();
  if (type.tp_dict == nullptr) check(PyType_Ready(&type) == 0, "a text type");
  return checked(PyObject_CallFunction((PyObject *)&type, const_cast<char *>("s"), text), "a text");
}

// Only equality is refused. Inequality still goes to str's comparison, so for a key "msg" both ==
// "msg" and != "msg" are false.
static PyObject *compare_refusing_msg(PyObject *self, PyObject *other, int op) {
  if (op == Py_EQ && PyString_Check(other) && strcmp(PyString_AS_STRING(other), "msg") == 0) Py_RETURN_FALSE;
  return PyString_Type.tp_richcompare(self, other, op);
}

PyObject *text_refusing_msg(const char *text) {
  static PyTypeObject type = [] {
    PyTypeObject t = own_hash_type(&PyString_Type, "scene.str_refusing_msg", compare_refusing_msg);
    t.tp_hash = PyString_Type.tp_hash;
    return t;
  }();
  if (type.tp_dict == nullptr) check(PyType_Ready(&type) == 0, "a text type");
  return checked(PyObject_CallFunction((PyObject *)&type, const_cast<char *>("s"), text), "a text");
}

// Equal to a str of the same ASCII text by comparison, yet missed by a dict lookup because of the
// constant hash.
PyObject *unicode_with_own_hash_comparing_as_text(const char *text) {
  static PyTypeObject type =
      own_hash_type(&PyUnicode_Type, "scene.unicode_with_own_hash_comparing_as_text", PyUnicode_Type.tp_richcompare);
  if (type.tp_dict == nullptr) check(PyType_Ready(&type) == 0, "a text type");
  return checked(PyObject_CallFunction((PyObject *)&type, const_cast<char *>("s"), text), "a text");
}

// An object that counts itself while it lives.
static long made_witnesses = 0, live_witnesses = 0;

static PyTypeObject &witness_type() {
  static PyTypeObject type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
    t.tp_name = "scene.witness";
    t.tp_basicsize = sizeof(PyObject);
    // Lowers the live count that interrupted_read raised, so each witness is counted down when its
    // last reference goes.
    t.tp_dealloc = [](PyObject *self) {
      live_witnesses--;
      PyObject_Del(self);
    };
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    return t;
  }();
  return type;
}

// Zero witnesses alive tells something only if this count shows that one was made.
long witnesses_made() { return made_witnesses; }
long witnesses_alive() { return live_witnesses; }

// read is the imread that was replaced, bound as the builtin's self in interrupted_imread. It runs
// first and its result is dropped; if it fails, its own exception is passed on.
static PyObject *interrupted_read(PyObject *read, PyObject *args) {
  PyObject *result = PyObject_Call(read, args, nullptr);
  if (result == nullptr) return nullptr;
  Py_DECREF(result);
  if (witness_type().tp_dict == nullptr && PyType_Ready(&witness_type()) < 0) return nullptr;
  PyObject *witness = PyObject_New(PyObject, &witness_type());
  if (witness == nullptr) return nullptr;
  made_witnesses++;
  live_witnesses++;
  // The dictionary takes over the witness and is its one owner, so the witness lives exactly as
  // long as something holds these locals.
  PyObject *locals = Py_BuildValue("{s:N}", "witness", witness);
  if (locals == nullptr) return nullptr;
  standin::fail_as_interrupted(locals);
  Py_DECREF(locals);
  // NULL without an exception would be an error of its own, so fail_as_interrupted has to leave
  // one set.
  return nullptr;
}

static PyMethodDef interrupted_read_def = {"imread", interrupted_read, METH_VARARGS, nullptr};

void interrupted_imread() {
  // A background job of a shell starts with SIGINT ignored, and the
  // interpreter then installs no handler: the signal would not come.
  PyOS_sighandler_t handler = PyOS_getsig(SIGINT);
  check(handler != SIG_IGN && handler != SIG_DFL, "a handler of SIGINT");
  PyObject *read = checked(PyObject_GetAttrString(imported("cv2"), "imread"), "imread");
  // Set once: the leak check sets the scene again.
  if (!PyCFunction_Check(read) || PyCFunction_GET_FUNCTION(read) != interrupted_read)
    set_cv2("imread", checked(PyCFunction_NewEx(&interrupted_read_def, read, nullptr), "an interrupted imread"));
  // The new builtin holds its own reference to read as its self.
  Py_DECREF(read);
}

// The slot gets the operands in their written order, whichever of them supplied it. With d a sided
// dimension, d * 2 gives 101 and 2 * d gives 202; d * d calls it once and gives 101.
static PyObject *sided_multiply(PyObject *left, PyObject *) {
  PyNumberMethods *number = Py_TYPE(left)->tp_as_number;
  return PyInt_FromLong(number != nullptr && number->nb_multiply == sided_multiply ? 101 : 202);
}

PyObject *sided_dimension() {
  static PyNumberMethods number = [] {
    PyNumberMethods n = {};
    n.nb_multiply = sided_multiply;
    return n;
  }();
  static PyTypeObject type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
    t.tp_name = "scene.sided_dimension";
    t.tp_basicsize = sizeof(PyObject);
    // Without CHECKTYPES, 2.7 would try to coerce mixed operands first and would not call the slot
    // with an int on one side.
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_CHECKTYPES;
    t.tp_as_number = &number;
    return t;
  }();
  static PyObject *dimension = nullptr;
  // One instance serves all callers: the static keeps a reference and each call adds one for its
  // caller.
  if (dimension == nullptr) {
    check(PyType_Ready(&type) == 0, "a dimension type");
    dimension = checked(PyObject_New(PyObject, &type), "a dimension");
  }
  Py_INCREF(dimension);
  return dimension;
}

// Any status but 0 needs a pending exception, which is taken and cleared here. A TypeError with
// the message "x" reads "TypeError: x"; without a value the text ends after the colon and blank.
std::string status_text(int status) {
  if (status == 0) return "ok";
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text = attribute_text(type, "__name__") + ": " + (value ? str(value) : "");
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

static PyObject *take_two(PyObject *, PyObject *args) {
  PyObject *first, *second;
  if (!PyArg_UnpackTuple(args, "take_two", 2, 2, &first, &second)) return nullptr;
  Py_RETURN_NONE;
}

// Refuses any count but one as the lambda it stands in for does.
static PyObject *take_one(PyObject *, PyObject *args) {
  // Two arguments give "<lambda>() takes exactly 1 argument (2 given)". PyErr_Format returns NULL,
  // which is passed on as the failure.
  if (PyTuple_GET_SIZE(args) == 1) Py_RETURN_NONE;
  return PyErr_Format(PyExc_TypeError, "<lambda>() takes exactly 1 argument (%zd given)", PyTuple_GET_SIZE(args));
}

static PyMethodDef take_two_def = {"take_two", take_two, METH_VARARGS, nullptr};
static PyMethodDef take_one_def = {"take_one", take_one, METH_VARARGS, nullptr};

// Prefers a real lambda, which runs as Python code in a frame of its own; the builtin steps in
// when the builtins hold no eval.
static PyObject *lambda_or_builtin(const char *lambda, PyMethodDef *builtin) {
  PyObject *eval = PyDict_GetItemString(builtins_dict(), "eval");
  if (eval != nullptr) {
    // With globals of its own: the runner calls from C, with no frame whose globals eval could take.
    PyObject *globals = checked(Py_BuildValue("{s:O}", "__builtins__", builtins_dict()), "globals");
    return checked(PyObject_CallFunction(eval, const_cast<char *>("sN"), lambda, globals), "a lambda");
  }
  return checked(PyCFunction_NewEx(builtin, nullptr, nullptr), "a function");
}

PyObject *two_argument_function() { return lambda_or_builtin("lambda name, flags: None", &take_two_def); }

PyObject *one_argument_function() { return lambda_or_builtin("lambda name: None", &take_one_def); }

}  // namespace runner
