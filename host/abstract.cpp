// The abstract object protocols: calls, items, instance and subclass tests,
// iteration, numbers, sequences, mappings and buffers. Each call dispatches
// through the type slots as the interpreter does, with its messages.
#include "Python.h"
#include "internal/number.h"

#include <cstddef>

// Raises TypeError with `msg` filled in from the type name of `obj`, so `msg` must hold one string
// conversion. The NULL result lets pointer-returning callers write `return type_error(...)`;
// callers that return int or Py_ssize_t ignore it and return -1 themselves.
static PyObject *type_error(const char *msg, PyObject *obj) {
  PyErr_Format(PyExc_TypeError, msg, Py_TYPE(obj)->tp_name);
  return NULL;
}

// An exception that is already pending is kept, since a null argument is often the failed result
// of an earlier call and that first error explains more than the SystemError would.
static PyObject *null_error(void) {
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "null argument to internal routine");
  return NULL;
}

/* ---------------------------------------------------------------- calls */

PyObject *PyObject_Call(PyObject *func, PyObject *args, PyObject *kw) {
  // The slot is read from the type and not from the object, so an attribute named `__call__` set
  // on a new-style instance has no effect here.
  ternaryfunc call = Py_TYPE(func)->tp_call;
  if (call == NULL) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not callable", Py_TYPE(func)->tp_name);
    return NULL;
  }
  // A nonzero result means the recursion limit was hit and the exception is already set. Once this
  // succeeds, the matching leave below must run on both success and failure, or the depth counter
  // would drift upwards.
  if (Py_EnterRecursiveCall(" while calling a Python object")) return NULL;
  PyObject *result = call(func, args, kw);
  Py_LeaveRecursiveCall();
  // Callers take NULL to mean that an exception is set. A slot that breaks this rule gets a
  // SystemError here, so the failure can't pass silently and surface at some later, unrelated
  // check.
  if (result == NULL && !PyErr_Occurred())
    PyErr_SetString(PyExc_SystemError, "NULL result without error in PyObject_Call");
  return result;
}

PyObject *PyObject_CallObject(PyObject *callable, PyObject *args) {
  // NULL `args` is allowed and stands for a call without arguments, which is why this goes through
  // the evaluator's helper and not straight to PyObject_Call.
  return PyEval_CallObjectWithKeywords(callable, args, NULL);
}

// Takes over `args`, the result of building the arguments: a single value
// that is not a tuple becomes the only argument.
static PyObject *call_function_tail(PyObject *callable, PyObject *args) {
  // A NULL here means that building the arguments failed with its exception set, so callers can
  // pass the builder's result in without a check of their own.
  if (args == NULL) return NULL;
  // The format "i" with 5 builds a bare int and calls with (5,), while "(ii)" with 1 and 2 already
  // builds the tuple (1, 2). It follows that "O" with a tuple object spreads that tuple over the
  // parameters; passing it as a single argument takes "(O)".
  if (!PyTuple_Check(args)) {
    PyObject *tuple = PyTuple_New(1);
    if (tuple == NULL) {
      Py_DECREF(args);
      return NULL;
    }
    // The macro steals the reference to the old `args`, so the DECREF at the end, now on the new
    // tuple, releases both.
    PyTuple_SET_ITEM(tuple, 0, args);
    args = tuple;
  }
  PyObject *result = PyObject_Call(callable, args, NULL);
  Py_DECREF(args);
  return result;
}

// The common signature of the two value builders, which lets the plain and the SizeT entry points
// share the code below.
typedef PyObject *(*vabuildfunc)(const char *, va_list);

static PyObject *build_args(const char *format, va_list va, vabuildfunc build) {
  // A missing or empty format has to be caught before the builder, which would answer None for it;
  // call_function_tail would then wrap None and pass one unwanted argument.
  if (format != NULL && *format) return build(format, va);
  return PyTuple_New(0);
}

static PyObject *call_method_tail(PyObject *o, const char *name, const char *format, va_list va, vabuildfunc build) {
  if (o == NULL || name == NULL) return null_error();
  // The attribute is looked up before the arguments are built, so a missing method returns before
  // `va` is read. `func` is a new reference, and from here on the exits go through `done` to
  // release it.
  PyObject *func = PyObject_GetAttrString(o, name);
  if (func == NULL) return NULL;
  PyObject *result = NULL;
  if (!PyCallable_Check(func)) {
    type_error("attribute of type '%.200s' is not callable", func);
    goto done;
  }
  result = call_function_tail(func, build_args(format, va, build));
done:
  Py_DECREF(func);
  return result;
}

PyObject *PyObject_CallFunction(PyObject *callable, char *format, ...) {
  // The check precedes va_start so that this early return has no va_end to match.
  if (callable == NULL) return null_error();
  va_list va;
  va_start(va, format);
  PyObject *args = build_args(format, va, Py_VaBuildValue);
  va_end(va);
  return call_function_tail(callable, args);
}

PyObject *_PyObject_CallFunction_SizeT(PyObject *callable, char *format, ...) {
  if (callable == NULL) return null_error();
  va_list va;
  va_start(va, format);
  // Differs from PyObject_CallFunction in the builder alone: this one reads the lengths of "#"
  // formats as Py_ssize_t, not int. The caller's argument types must agree with the variant it
  // calls, as varargs are not converted.
  PyObject *args = build_args(format, va, _Py_VaBuildValue_SizeT);
  va_end(va);
  return call_function_tail(callable, args);
}

PyObject *PyObject_CallMethod(PyObject *o, char *name, char *format, ...) {
  va_list va;
  va_start(va, format);
  // Null checks on `o` and `name` are left to call_method_tail, so va_end is reached on each path.
  PyObject *result = call_method_tail(o, name, format, va, Py_VaBuildValue);
  va_end(va);
  return result;
}

PyObject *_PyObject_CallMethod_SizeT(PyObject *o, char *name, char *format, ...) {
  va_list va;
  va_start(va, format);
  PyObject *result = call_method_tail(o, name, format, va, _Py_VaBuildValue_SizeT);
  va_end(va);
  return result;
}

// The NULL-terminated object arguments as a new tuple.
static PyObject *objargs_mktuple(va_list va) {
  // The list is walked twice, once to learn the tuple's size and once to fill it, and a va_list
  // can't be rewound; the count therefore uses up a copy. For the arguments a, b, NULL it gives n
  // = 2, and the second walk stops before the terminator. A caller that leaves out the NULL makes
  // the count run past the real arguments.
  va_list countva;
  va_copy(countva, va);
  Py_ssize_t n = 0;
  while (va_arg(countva, PyObject *) != NULL) n++;
  va_end(countva);
  PyObject *tuple = PyTuple_New(n);
  if (tuple == NULL) return NULL;
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *item = va_arg(va, PyObject *);
    // The arguments are borrowed from the caller, while PyTuple_SET_ITEM steals a reference, so
    // one is added for the tuple to own.
    Py_INCREF(item);
    PyTuple_SET_ITEM(tuple, i, item);
  }
  return tuple;
}

PyObject *PyObject_CallFunctionObjArgs(PyObject *callable, ...) {
  if (callable == NULL) return null_error();
  va_list va;
  va_start(va, callable);
  // The objects become the arguments exactly as given: a lone tuple is passed as one argument,
  // unlike in PyObject_CallFunction with the format "O".
  PyObject *args = objargs_mktuple(va);
  va_end(va);
  if (args == NULL) return NULL;
  PyObject *result = PyObject_Call(callable, args, NULL);
  Py_DECREF(args);
  return result;
}

PyObject *PyObject_CallMethodObjArgs(PyObject *o, PyObject *name, ...) {
  if (o == NULL || name == NULL) return null_error();
  PyObject *func = PyObject_GetAttr(o, name);
  if (func == NULL) return NULL;
  va_list va;
  va_start(va, name);
  PyObject *args = objargs_mktuple(va);
  va_end(va);
  // `func` must be released whether or not the tuple could be built, so a failed build skips the
  // call and falls through to the shared DECREF instead of returning at once.
  PyObject *result = NULL;
  if (args != NULL) {
    result = PyObject_Call(func, args, NULL);
    Py_DECREF(args);
  }
  Py_DECREF(func);
  return result;
}

/* ------------------------------------------------- generic object calls */

PyObject *PyObject_Type(PyObject *o) {
  if (o == NULL) return null_error();
  PyObject *type = (PyObject *)Py_TYPE(o);
  // Py_TYPE gives a borrowed pointer; the INCREF makes the result a new reference that the caller
  // must release.
  Py_INCREF(type);
  return type;
}

Py_ssize_t PyObject_Size(PyObject *o) {
  if (o == NULL) {
    null_error();
    return -1;
  }
  // The sequence length wins when a type has both slots. Without one, PyMapping_Size tries
  // mp_length and also raises the "has no len()" TypeError, so neither case needs handling here.
  PySequenceMethods *m = Py_TYPE(o)->tp_as_sequence;
  if (m != NULL && m->sq_length != NULL) return m->sq_length(o);
  return PyMapping_Size(o);
}

PyObject *PyObject_GetItem(PyObject *o, PyObject *key) {
  if (o == NULL || key == NULL) return null_error();
  // The mapping slot comes first because it takes keys of any kind, slices included. Types with
  // both tables, such as list, are served here, and the sequence path below is for types without
  // mp_subscript.
  PyMappingMethods *m = Py_TYPE(o)->tp_as_mapping;
  if (m != NULL && m->mp_subscript != NULL) return m->mp_subscript(o, key);
  if (Py_TYPE(o)->tp_as_sequence != NULL) {
    if (PyIndex_Check(key)) {
      // Passing PyExc_IndexError makes an integer too large for Py_ssize_t raise IndexError
      // instead of being clipped to the nearest limit.
      Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
      // -1 is also a valid index, the last item, so it means failure only together with a pending
      // exception.
      if (i == -1 && PyErr_Occurred()) return NULL;
      // A negative index goes on unchanged, because PySequence_GetItem adds the length itself;
      // doing it here as well would add it twice.
      return PySequence_GetItem(o, i);
    }
    // A type may have a sequence table without sq_item. It is then not indexable at all, and the
    // general message below fits better than a complaint about the key.
    if (Py_TYPE(o)->tp_as_sequence->sq_item != NULL)
      return type_error("sequence index must be integer, not '%.200s'", key);
  }
  return type_error("'%.200s' object has no attribute '__getitem__'", o);
}

static const char no_item_assignment[] = "'%.200s' object does not support item assignment";
static const char no_item_deletion[] = "'%.200s' object does not support item deletion";
// What 2.7 says when a sequence has no sq_ass_item to delete through.
static const char no_sequence_item_deletion[] = "'%.200s' object doesn't support item deletion";

// s[i] = o, or del s[i] when o is NULL; a negative i counts from the end.
// `unsupported` is the TypeError for a type without sq_ass_item.
static int sequence_ass_item(PyObject *s, Py_ssize_t i, PyObject *o, const char *unsupported) {
  PySequenceMethods *m = Py_TYPE(s)->tp_as_sequence;
  if (m != NULL && m->sq_ass_item != NULL) {
    // With a length of 5, -2 becomes 3, while -7 becomes -2 and is handed to the slot still
    // negative: no range check is made here. A type without sq_length gets the negative index as
    // it came.
    if (i < 0 && m->sq_length != NULL) {
      Py_ssize_t len = m->sq_length(s);
      if (len < 0) return -1;
      i += len;
    }
    // One slot serves both operations, with a NULL `o` meaning deletion, so a type that supports
    // assignment but not deletion has to refuse the NULL in its own slot.
    return m->sq_ass_item(s, i, o);
  }
  type_error(unsupported, s);
  return -1;
}

// o[key] = value, or del o[key] when value is NULL: the mapping slot, else
// an integer key through the sequence slots.
static int object_ass_item(PyObject *o, PyObject *key, PyObject *value) {
  // This wording is for types that have neither route. An integer key that reaches the sequence
  // path picks its message again below, because deletion is worded differently there.
  const char *unsupported = value != NULL ? no_item_assignment : no_item_deletion;
  PyMappingMethods *m = Py_TYPE(o)->tp_as_mapping;
  if (m != NULL && m->mp_ass_subscript != NULL) return m->mp_ass_subscript(o, key, value);
  if (Py_TYPE(o)->tp_as_sequence != NULL) {
    if (PyIndex_Check(key)) {
      Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
      // As in PyObject_GetItem, -1 is a valid index unless an exception is pending.
      if (i == -1 && PyErr_Occurred()) return -1;
      return sequence_ass_item(o, i, value, value != NULL ? no_item_assignment : no_sequence_item_deletion);
    }
    if (Py_TYPE(o)->tp_as_sequence->sq_ass_item != NULL) {
      type_error("sequence index must be integer, not '%.200s'", key);
      return -1;
    }
  }
  type_error(unsupported, o);
  return -1;
}

int PyObject_SetItem(PyObject *o, PyObject *key, PyObject *value) {
  // A NULL value must be refused here, since object_ass_item would read it as a request to delete
  // the item.
  if (o == NULL || key == NULL || value == NULL) {
    null_error();
    return -1;
  }
  return object_ass_item(o, key, value);
}

int PyObject_DelItem(PyObject *o, PyObject *key) {
  if (o == NULL || key == NULL) {
    null_error();
    return -1;
  }
  return object_ass_item(o, key, NULL);
}

/* ------------------------------------------ instance and subclass tests */

// The __bases__ of cls as a new reference when it is a tuple; NULL without
// an exception when it has none (or not a tuple), NULL with one on error.
static PyObject *abstract_get_bases(PyObject *cls) {
  // The interned name is created on first use and its reference is kept for good, so later lookups
  // need neither allocate nor release it. A failed creation leaves NULL behind and is tried again
  // on the next call.
  static PyObject *bases_name = NULL;
  if (bases_name == NULL) {
    bases_name = PyString_InternFromString("__bases__");
    if (bases_name == NULL) return NULL;
  }
  PyObject *bases = PyObject_GetAttr(cls, bases_name);
  if (bases == NULL) {
    // Lacking `__bases__` is an ordinary answer and is cleared; any other exception, say from a
    // property that fails, stays pending. Callers must therefore look at PyErr_Occurred to tell
    // the two kinds of NULL apart.
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();
    return NULL;
  }
  if (!PyTuple_Check(bases)) {
    Py_DECREF(bases);
    return NULL;
  }
  return bases;
}

// Walks the `__bases__` tuples upwards from `derived`, comparing by identity: 1 when `cls` is
// reached, 0 when the bases run out, -1 on error. It needs no real type objects, so it also serves
// objects that merely present a `__bases__` tuple.
static int abstract_issubclass(PyObject *derived, PyObject *cls) {
  for (;;) {
    if (derived == cls) return 1;
    PyObject *bases = abstract_get_bases(derived);
    // An object without a `__bases__` tuple is treated as a root of the hierarchy, which gives 0
    // and no error.
    if (bases == NULL) return PyErr_Occurred() ? -1 : 0;
    Py_ssize_t n = PyTuple_GET_SIZE(bases);
    if (n == 0) {
      Py_DECREF(bases);
      return 0;
    }
    // Single inheritance walks the chain without recursing.
    if (n == 1) {
      derived = PyTuple_GET_ITEM(bases, 0);
      Py_DECREF(bases);
      continue;
    }
    // With several bases the search goes depth first, left to right, and r != 0 ends it on a match
    // as well as on an error. The items are borrowed from `bases`, so the tuple is released only
    // after the loop.
    int r = 0;
    for (Py_ssize_t i = 0; i < n && r == 0; i++) r = abstract_issubclass(PyTuple_GET_ITEM(bases, i), cls);
    Py_DECREF(bases);
    return r;
  }
}

// 1 when cls has a tuple of __bases__, else 0 with `error` raised (unless
// the lookup raised an error of its own).
static int check_class(PyObject *cls, const char *error) {
  // The tuple is fetched just to prove that it exists. Both failures return 0 with an exception
  // set, which the callers turn into -1.
  PyObject *bases = abstract_get_bases(cls);
  if (bases == NULL) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, error);
    return 0;
  }
  Py_DECREF(bases);
  return 1;
}

// Returns a borrowed reference to the cached name, which callers must not release, or NULL with an
// exception when it could not be created.
static PyObject *class_name_string(void) {
  static PyObject *class_name = NULL;
  if (class_name == NULL) class_name = PyString_InternFromString("__class__");
  return class_name;
}

static int recursive_isinstance(PyObject *inst, PyObject *cls) {
  PyObject *class_name = class_name_string();
  if (class_name == NULL) return -1;
  // Old-style instances all share one type, so their class has to be read from the instance
  // itself.
  if (PyClass_Check(cls) && PyInstance_Check(inst))
    return PyClass_IsSubclass((PyObject *)((PyInstanceObject *)inst)->in_class, cls);
  if (PyType_Check(cls)) {
    // The real type decides first. Only when it says no is `__class__` consulted, which lets a
    // proxy that reports another class count as an instance of that class. An object without a
    // usable `__class__` keeps the answer 0, and the lookup error is dropped.
    int retval = PyObject_TypeCheck(inst, (PyTypeObject *)cls);
    if (retval == 0) {
      PyObject *c = PyObject_GetAttr(inst, class_name);
      if (c == NULL) {
        PyErr_Clear();
      } else {
        // A `__class__` equal to the real type was just tested and can't change the answer. One
        // that is not a type is ignored, as PyType_IsSubtype needs type objects.
        if (c != (PyObject *)Py_TYPE(inst) && PyType_Check(c))
          retval = PyType_IsSubtype((PyTypeObject *)c, (PyTypeObject *)cls);
        Py_DECREF(c);
      }
    }
    return retval;
  }
  // What remains is a `cls` that is not a type, or an old-style class tested against something
  // other than an old-style instance. It has to show a `__bases__` tuple, and the test then
  // follows the `__class__` of `inst` upwards by identity.
  if (!check_class(cls, "isinstance() arg 2 must be a class, type, or tuple of classes and types")) return -1;
  PyObject *icls = PyObject_GetAttr(inst, class_name);
  if (icls == NULL) {
    PyErr_Clear();
    return 0;
  }
  int retval = abstract_issubclass(icls, cls);
  Py_DECREF(icls);
  return retval;
}

int PyObject_IsInstance(PyObject *inst, PyObject *cls) {
  // An exact type match is answered before anything else, without looking up a single attribute.
  if (Py_TYPE(inst) == (PyTypeObject *)cls) return 1;
  if (PyTuple_Check(cls)) {
    // Tuples may be nested, and each level comes back through this function, so the guard turns
    // extreme nesting into an exception instead of a stack overflow.
    if (Py_EnterRecursiveCall(" in __instancecheck__")) return -1;
    int r = 0;
    Py_ssize_t n = PyTuple_GET_SIZE(cls);
    // The first nonzero answer ends the loop, be it a match or the -1 of an error. For 5 against
    // (str, (int,)) the first item gives 0, the nested tuple gives 1, and the result is 1. An
    // empty tuple gives 0.
    for (Py_ssize_t i = 0; i < n && r == 0; i++) r = PyObject_IsInstance(inst, PyTuple_GET_ITEM(cls, i));
    Py_LeaveRecursiveCall();
    return r;
  }
  return recursive_isinstance(inst, cls);
}

static int recursive_issubclass(PyObject *derived, PyObject *cls) {
  // Two types use the precomputed subtype test and two old-style classes their own. A mixed pair,
  // or objects that merely look like classes, goes on to the walk over `__bases__`, after both
  // have shown that they have such a tuple.
  if (PyType_Check(cls) && PyType_Check(derived)) return PyType_IsSubtype((PyTypeObject *)derived, (PyTypeObject *)cls);
  if (PyClass_Check(derived) && PyClass_Check(cls)) return derived == cls || PyClass_IsSubclass(derived, cls);
  if (!check_class(derived, "issubclass() arg 1 must be a class")) return -1;
  if (!check_class(cls, "issubclass() arg 2 must be a class or tuple of classes")) return -1;
  return abstract_issubclass(derived, cls);
}

int PyObject_IsSubclass(PyObject *derived, PyObject *cls) {
  if (PyTuple_Check(cls)) {
    if (Py_EnterRecursiveCall(" in __subclasscheck__")) return -1;
    int r = 0;
    Py_ssize_t n = PyTuple_GET_SIZE(cls);
    // Nested tuples recurse and the first nonzero result wins, as in PyObject_IsInstance.
    for (Py_ssize_t i = 0; i < n && r == 0; i++) r = PyObject_IsSubclass(derived, PyTuple_GET_ITEM(cls, i));
    Py_LeaveRecursiveCall();
    return r;
  }
  return recursive_issubclass(derived, cls);
}

/* ------------------------------------------------------------ iteration */

PyObject *PyObject_GetIter(PyObject *o) {
  PyTypeObject *t = Py_TYPE(o);
  // The feature flag says whether the type's structure has the tp_iter field at all, so it is
  // tested before the field is read.
  getiterfunc f = PyType_HasFeature(t, Py_TPFLAGS_HAVE_ITER) ? t->tp_iter : NULL;
  if (f == NULL) {
    // Objects that can only be indexed still iterate: the sequence iterator asks for items 0, 1, 2
    // and so on until an IndexError or StopIteration.
    if (PySequence_Check(o)) return PySeqIter_New(o);
    return type_error("'%.200s' object is not iterable", o);
  }
  PyObject *res = f(o);
  // The check protects PyIter_Next, which calls tp_iternext without looking whether it is there.
  if (res != NULL && !PyIter_Check(res)) {
    PyErr_Format(PyExc_TypeError, "iter() returned non-iterator of type '%.100s'", Py_TYPE(res)->tp_name);
    Py_DECREF(res);
    return NULL;
  }
  return res;
}

PyObject *PyIter_Next(PyObject *iter) {
  // `iter` must be a real iterator, as PyObject_GetIter ensures for its results. NULL covers both
  // the end and a failure: StopIteration is cleared here, so after a NULL a caller must test
  // PyErr_Occurred, and a pending exception then means a true error.
  PyObject *result = Py_TYPE(iter)->tp_iternext(iter);
  if (result == NULL && PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_StopIteration)) PyErr_Clear();
  return result;
}

/* -------------------------------------------------------------- numbers */

// Types without Py_TPFLAGS_CHECKTYPES expect operands of their own type and
// are reached through coercion.
static bool new_style_number(PyObject *o) { return PyType_HasFeature(Py_TYPE(o), Py_TPFLAGS_CHECKTYPES); }

// Reads the function pointer that lies `slot` bytes into the number table, so that one routine can
// serve all the binary operators. `nb` must not be NULL; the result may be, when the type leaves
// the slot empty.
static binaryfunc nb_binop(PyNumberMethods *nb, size_t slot) { return *(binaryfunc *)((char *)nb + slot); }

#define NB_SLOT(x) offsetof(PyNumberMethods, x)

// Old-style coercion: 0 with both operands replaced by new references of a
// common type, 1 when neither can coerce, -1 on error.
static int number_coerce(PyObject **pv, PyObject **pw) {
  PyObject *v = *pv;
  PyObject *w = *pw;
  // Two old-style operands of one type need no conversion. They still get new references, because
  // on 0 the caller releases both in every case.
  if (Py_TYPE(v) == Py_TYPE(w) && !PyType_HasFeature(Py_TYPE(v), Py_TPFLAGS_CHECKTYPES)) {
    Py_INCREF(v);
    Py_INCREF(w);
    return 0;
  }
  if (Py_TYPE(v)->tp_as_number != NULL && Py_TYPE(v)->tp_as_number->nb_coerce != NULL) {
    // The slot follows the same convention as this function: 0 when it has replaced both operands,
    // 1 when it can't coerce this pair, negative on error. Only the 1 lets the other operand have
    // a try.
    int res = Py_TYPE(v)->tp_as_number->nb_coerce(pv, pw);
    if (res <= 0) return res;
  }
  if (Py_TYPE(w)->tp_as_number != NULL && Py_TYPE(w)->tp_as_number->nb_coerce != NULL) {
    // The pointers are passed swapped because the slot expects its own object first. The results
    // still land in the right variables, so the operand order of the operation is unchanged.
    int res = Py_TYPE(w)->tp_as_number->nb_coerce(pw, pv);
    if (res <= 0) return res;
  }
  return 1;
}

// The number slot of either operand, tried in the interpreter's order: the
// right operand's first when its type is a subtype of the left's. Returns
// NotImplemented (a new reference) when no slot handles the pair.
static PyObject *binary_op1(PyObject *v, PyObject *w, size_t op_slot) {
  binaryfunc slotv = NULL;
  binaryfunc slotw = NULL;
  PyObject *x;

  // An old-style operand leaves its slot NULL here: its functions assume both arguments to be of
  // their own type and may be called only after coercion.
  if (Py_TYPE(v)->tp_as_number != NULL && new_style_number(v)) slotv = nb_binop(Py_TYPE(v)->tp_as_number, op_slot);
  if (Py_TYPE(w) != Py_TYPE(v) && Py_TYPE(w)->tp_as_number != NULL && new_style_number(w)) {
    slotw = nb_binop(Py_TYPE(w)->tp_as_number, op_slot);
    // Both types may share one function, for instance by inheritance. Dropping the second copy
    // keeps it from being asked twice about the same pair.
    if (slotw == slotv) slotw = NULL;
  }
  if (slotv != NULL) {
    if (slotw != NULL && PyType_IsSubtype(Py_TYPE(w), Py_TYPE(v))) {
      // The operands stay in source order even when the right one's slot is called, so a slot must
      // work out for itself which argument is its own. Clearing slotw afterwards stops the second
      // try further down.
      x = slotw(v, w);
      if (x != Py_NotImplemented) return x;
      Py_DECREF(x);
      slotw = NULL;
    }
    x = slotv(v, w);
    // A NULL from a slot also differs from NotImplemented and is returned at once, so an exception
    // ends the search instead of moving it on to the next slot.
    if (x != Py_NotImplemented) return x;
    Py_DECREF(x);
  }
  if (slotw != NULL) {
    x = slotw(v, w);
    if (x != Py_NotImplemented) return x;
    Py_DECREF(x);
  }
  // Coercion is the last resort, for pairs with at least one old-style operand. On 0 the local `v`
  // and `w` hold new references, released below; on 1 or an error they are still the caller's
  // borrowed ones.
  if (!new_style_number(v) || !new_style_number(w)) {
    int err = number_coerce(&v, &w);
    if (err < 0) return NULL;
    if (err == 0) {
      // The table is read again because coercion may have given `v` a different type.
      PyNumberMethods *mv = Py_TYPE(v)->tp_as_number;
      binaryfunc slot = mv != NULL ? nb_binop(mv, op_slot) : NULL;
      x = slot != NULL ? slot(v, w) : NULL;
      Py_DECREF(v);
      Py_DECREF(w);
      // A result, even NULL with its exception, is final once a slot was called. With no slot in
      // the common type, control falls through to NotImplemented and the caller chooses the
      // fallback or the error.
      if (slot != NULL) return x;
    }
  }
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

static PyObject *binop_type_error(PyObject *v, PyObject *w, const char *op_name) {
  PyErr_Format(PyExc_TypeError, "unsupported operand type(s) for %.100s: '%.100s' and '%.100s'", op_name,
               Py_TYPE(v)->tp_name, Py_TYPE(w)->tp_name);
  return NULL;
}

static PyObject *binary_op(PyObject *v, PyObject *w, size_t op_slot, const char *op_name) {
  PyObject *result = binary_op1(v, w, op_slot);
  // NotImplemented is a signal between slots and must not leak out as a value. Its reference is
  // dropped and the TypeError names both operand types.
  if (result == Py_NotImplemented) {
    Py_DECREF(result);
    return binop_type_error(v, w, op_name);
  }
  return result;
}

int PyNumber_Check(PyObject *o) {
  return o != NULL && Py_TYPE(o)->tp_as_number != NULL &&
         (Py_TYPE(o)->tp_as_number->nb_int != NULL || Py_TYPE(o)->tp_as_number->nb_float != NULL);
}

PyObject *PyNumber_Add(PyObject *v, PyObject *w) {
  PyObject *result = binary_op1(v, w, NB_SLOT(nb_add));
  if (result == Py_NotImplemented) {
    // Sequences join in after the number slots have declined: [1] + [2] gets NotImplemented, then
    // uses the sq_concat of the left operand. The right operand's sq_concat is not tried, as
    // concatenation is not symmetric.
    PySequenceMethods *m = Py_TYPE(v)->tp_as_sequence;
    Py_DECREF(result);
    if (m != NULL && m->sq_concat != NULL) return m->sq_concat(v, w);
    return binop_type_error(v, w, "+");
  }
  return result;
}

PyObject *PyNumber_Subtract(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_subtract), "-"); }

// `seq` is the sequence and `n` the count, whichever side of the operator they stood on. A count
// beyond Py_ssize_t raises OverflowError instead of being clipped; a negative one is passed on to
// the slot.
static PyObject *sequence_repeat(ssizeargfunc repeatfunc, PyObject *seq, PyObject *n) {
  if (!PyIndex_Check(n)) return type_error("can't multiply sequence by non-int of type '%.200s'", n);
  Py_ssize_t count = PyNumber_AsSsize_t(n, PyExc_OverflowError);
  if (count == -1 && PyErr_Occurred()) return NULL;
  return repeatfunc(seq, count);
}

PyObject *PyNumber_Multiply(PyObject *v, PyObject *w) {
  PyObject *result = binary_op1(v, w, NB_SLOT(nb_multiply));
  if (result == Py_NotImplemented) {
    PySequenceMethods *mv = Py_TYPE(v)->tp_as_sequence;
    PySequenceMethods *mw = Py_TYPE(w)->tp_as_sequence;
    Py_DECREF(result);
    // Repetition works from either side. For 3 * "ab" the int has no sq_repeat, so the string's is
    // used with the operands exchanged, giving "ababab". When both sides are sequences the left
    // one is taken, and sequence_repeat then rejects the right one as a count.
    if (mv != NULL && mv->sq_repeat != NULL) return sequence_repeat(mv->sq_repeat, v, w);
    if (mw != NULL && mw->sq_repeat != NULL) return sequence_repeat(mw->sq_repeat, w, v);
    return binop_type_error(v, w, "*");
  }
  return result;
}

PyObject *PyNumber_Divide(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_divide), "/"); }

PyObject *PyNumber_FloorDivide(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_floor_divide), "//"); }

PyObject *PyNumber_TrueDivide(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_true_divide), "/"); }

PyObject *PyNumber_Remainder(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_remainder), "%"); }

PyObject *PyNumber_And(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_and), "&"); }

PyObject *PyNumber_Or(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_or), "|"); }

PyObject *PyNumber_Lshift(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_lshift), "<<"); }

PyObject *PyNumber_Rshift(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_rshift), ">>"); }

PyObject *PyNumber_Xor(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_xor), "^"); }

PyObject *PyNumber_Divmod(PyObject *v, PyObject *w) { return binary_op(v, w, NB_SLOT(nb_divmod), "divmod()"); }

// The three-argument counterpart of nb_binop, with the same need for a table that is not NULL.
static ternaryfunc nb_ternop(PyNumberMethods *nb, size_t slot) { return *(ternaryfunc *)((char *)nb + slot); }

// v ** w, or pow(v, w, z) when z is not None: the slot of v, then of w
// (first when w's type is a subtype of v's), then of z.
static PyObject *ternary_op(PyObject *v, PyObject *w, PyObject *z, size_t op_slot, const char *op_name) {
  PyNumberMethods *mv = Py_TYPE(v)->tp_as_number;
  PyNumberMethods *mw = Py_TYPE(w)->tp_as_number;
  ternaryfunc slotv = mv != NULL && new_style_number(v) ? nb_ternop(mv, op_slot) : NULL;
  ternaryfunc slotw = NULL;
  if (Py_TYPE(w) != Py_TYPE(v) && mw != NULL && new_style_number(w)) {
    slotw = nb_ternop(mw, op_slot);
    // As in binary_op1, a function shared by both types is kept once.
    if (slotw == slotv) slotw = NULL;
  }
  PyObject *x;
  if (slotv != NULL) {
    if (slotw != NULL && PyType_IsSubtype(Py_TYPE(w), Py_TYPE(v))) {
      x = slotw(v, w, z);
      if (x != Py_NotImplemented) return x;
      Py_DECREF(x);
      slotw = NULL;
    }
    x = slotv(v, w, z);
    if (x != Py_NotImplemented) return x;
    Py_DECREF(x);
  }
  if (slotw != NULL) {
    x = slotw(v, w, z);
    if (x != Py_NotImplemented) return x;
    Py_DECREF(x);
  }
  PyNumberMethods *mz = Py_TYPE(z)->tp_as_number;
  // None marks a missing modulus, so it gets no say. A real third operand is asked last, and not
  // when its slot is the same function as that of `v`, which has already declined.
  if (z != Py_None && mz != NULL && new_style_number(z)) {
    ternaryfunc slotz = nb_ternop(mz, op_slot);
    if (slotz != NULL && slotz != slotv && slotz != slotw) {
      x = slotz(v, w, z);
      if (x != Py_NotImplemented) return x;
      Py_DECREF(x);
    }
  }
  // With no modulus the message names two types and uses `op_name`; the three-operand form can
  // come only from pow(), so its wording is fixed.
  if (z == Py_None)
    PyErr_Format(PyExc_TypeError, "unsupported operand type(s) for %.100s: '%.100s' and '%.100s'", op_name,
                 Py_TYPE(v)->tp_name, Py_TYPE(w)->tp_name);
  else
    PyErr_Format(PyExc_TypeError, "unsupported operand type(s) for pow(): '%.100s', '%.100s', '%.100s'",
                 Py_TYPE(v)->tp_name, Py_TYPE(w)->tp_name, Py_TYPE(z)->tp_name);
  return NULL;
}

PyObject *PyNumber_Power(PyObject *v, PyObject *w, PyObject *z) {
  return ternary_op(v, w, z, NB_SLOT(nb_power), "** or pow()");
}

PyObject *PyNumber_Invert(PyObject *o) {
  if (o == NULL) return null_error();
  PyNumberMethods *m = Py_TYPE(o)->tp_as_number;
  if (m != NULL && m->nb_invert != NULL) return m->nb_invert(o);
  return type_error("bad operand type for unary ~: '%.200s'", o);
}

PyObject *PyNumber_Positive(PyObject *o) {
  if (o == NULL) return null_error();
  PyNumberMethods *m = Py_TYPE(o)->tp_as_number;
  if (m != NULL && m->nb_positive != NULL) return m->nb_positive(o);
  return type_error("bad operand type for unary +: '%.200s'", o);
}

/* ---- in-place operators ---------------------------------------------- */

// The in-place slot of v when its type has them, else the binary
// operation; NotImplemented (a new reference) when neither handles it.
static PyObject *binary_iop1(PyObject *v, PyObject *w, size_t iop_slot, size_t op_slot) {
  PyNumberMethods *mv = Py_TYPE(v)->tp_as_number;
  // The feature flag guards the in-place fields, which a type's table need not have without it.
  if (mv != NULL && PyType_HasFeature(Py_TYPE(v), Py_TPFLAGS_HAVE_INPLACEOPS)) {
    binaryfunc slot = nb_binop(mv, iop_slot);
    if (slot != NULL) {
      PyObject *x = slot(v, w);
      // An in-place slot may decline as well, and the plain operation then builds a new object. In
      // both cases the caller must store the returned object back, since it need not be `v`.
      if (x != Py_NotImplemented) return x;
      Py_DECREF(x);
    }
  }
  return binary_op1(v, w, op_slot);
}

static PyObject *binary_iop(PyObject *v, PyObject *w, size_t iop_slot, size_t op_slot, const char *op_name) {
  PyObject *result = binary_iop1(v, w, iop_slot, op_slot);
  if (result == Py_NotImplemented) {
    Py_DECREF(result);
    return binop_type_error(v, w, op_name);
  }
  return result;
}

// Each expansion pairs an in-place slot with its plain counterpart. Add, multiply and power are
// written out below, as the first two fall back to sequence slots and the last takes three
// operands.
#define INPLACE_BINOP(func, iop, op, op_name) \
  PyObject *func(PyObject *v, PyObject *w) { return binary_iop(v, w, NB_SLOT(iop), NB_SLOT(op), op_name); }

INPLACE_BINOP(PyNumber_InPlaceSubtract, nb_inplace_subtract, nb_subtract, "-=")
INPLACE_BINOP(PyNumber_InPlaceDivide, nb_inplace_divide, nb_divide, "/=")
INPLACE_BINOP(PyNumber_InPlaceFloorDivide, nb_inplace_floor_divide, nb_floor_divide, "//=")
INPLACE_BINOP(PyNumber_InPlaceTrueDivide, nb_inplace_true_divide, nb_true_divide, "/=")
INPLACE_BINOP(PyNumber_InPlaceRemainder, nb_inplace_remainder, nb_remainder, "%=")
INPLACE_BINOP(PyNumber_InPlaceLshift, nb_inplace_lshift, nb_lshift, "<<=")
INPLACE_BINOP(PyNumber_InPlaceRshift, nb_inplace_rshift, nb_rshift, ">>=")
INPLACE_BINOP(PyNumber_InPlaceAnd, nb_inplace_and, nb_and, "&=")
INPLACE_BINOP(PyNumber_InPlaceXor, nb_inplace_xor, nb_xor, "^=")
INPLACE_BINOP(PyNumber_InPlaceOr, nb_inplace_or, nb_or, "|=")

#undef INPLACE_BINOP

PyObject *PyNumber_InPlaceAdd(PyObject *v, PyObject *w) {
  PyObject *result = binary_iop1(v, w, NB_SLOT(nb_inplace_add), NB_SLOT(nb_add));
  if (result == Py_NotImplemented) {
    PySequenceMethods *m = Py_TYPE(v)->tp_as_sequence;
    Py_DECREF(result);
    // The order runs from number slots to in-place concatenation to plain concatenation. A list is
    // thus extended in place, while a tuple, which has no in-place slot, yields a new object.
    if (m != NULL && PyType_HasFeature(Py_TYPE(v), Py_TPFLAGS_HAVE_INPLACEOPS) && m->sq_inplace_concat != NULL)
      return m->sq_inplace_concat(v, w);
    if (m != NULL && m->sq_concat != NULL) return m->sq_concat(v, w);
    return binop_type_error(v, w, "+=");
  }
  return result;
}

PyObject *PyNumber_InPlaceMultiply(PyObject *v, PyObject *w) {
  PyObject *result = binary_iop1(v, w, NB_SLOT(nb_inplace_multiply), NB_SLOT(nb_multiply));
  if (result == Py_NotImplemented) {
    PySequenceMethods *mv = Py_TYPE(v)->tp_as_sequence;
    PySequenceMethods *mw = Py_TYPE(w)->tp_as_sequence;
    Py_DECREF(result);
    if (mv != NULL) {
      // Only the left operand may be repeated in place, because it is the target of the
      // assignment. When the sequence is on the right, as in n *= [0], sq_repeat builds a new
      // object and `w` stays unchanged.
      if (PyType_HasFeature(Py_TYPE(v), Py_TPFLAGS_HAVE_INPLACEOPS) && mv->sq_inplace_repeat != NULL)
        return sequence_repeat(mv->sq_inplace_repeat, v, w);
      if (mv->sq_repeat != NULL) return sequence_repeat(mv->sq_repeat, v, w);
    }
    if (mw != NULL && mw->sq_repeat != NULL) return sequence_repeat(mw->sq_repeat, w, v);
    return binop_type_error(v, w, "*=");
  }
  return result;
}

PyObject *PyNumber_InPlacePower(PyObject *v, PyObject *w, PyObject *z) {
  PyNumberMethods *mv = Py_TYPE(v)->tp_as_number;
  // The slot is chosen by the type of `v` alone, and ternary_op then reads that same slot from the
  // other operands too.
  if (mv != NULL && PyType_HasFeature(Py_TYPE(v), Py_TPFLAGS_HAVE_INPLACEOPS) && mv->nb_inplace_power != NULL)
    return ternary_op(v, w, z, NB_SLOT(nb_inplace_power), "**=");
  return ternary_op(v, w, z, NB_SLOT(nb_power), "** or pow()");
}

PyObject *PyNumber_Negative(PyObject *o) {
  if (o == NULL) return null_error();
  PyNumberMethods *m = Py_TYPE(o)->tp_as_number;
  if (m != NULL && m->nb_negative != NULL) return m->nb_negative(o);
  return type_error("bad operand type for unary -: '%.200s'", o);
}

PyObject *PyNumber_Absolute(PyObject *o) {
  if (o == NULL) return null_error();
  PyNumberMethods *m = Py_TYPE(o)->tp_as_number;
  if (m != NULL && m->nb_absolute != NULL) return m->nb_absolute(o);
  return type_error("bad operand type for abs(): '%.200s'", o);
}

PyObject *PyNumber_Index(PyObject *item) {
  if (item == NULL) return null_error();
  // Ints and longs, subclasses included, are returned as they are with a new reference, and their
  // `__index__` is not called.
  if (PyInt_Check(item) || PyLong_Check(item)) {
    Py_INCREF(item);
    return item;
  }
  if (!PyIndex_Check(item)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an index", Py_TYPE(item)->tp_name);
    return NULL;
  }
  // PyIndex_Check has just confirmed that the number table and its nb_index exist, so neither is
  // tested again.
  PyObject *result = Py_TYPE(item)->tp_as_number->nb_index(item);
  // The result is checked because callers such as PyNumber_AsSsize_t go on to treat it as an int
  // or a long.
  if (result != NULL && !PyInt_Check(result) && !PyLong_Check(result)) {
    PyErr_Format(PyExc_TypeError, "__index__ returned non-(int,long) (type %.200s)", Py_TYPE(result)->tp_name);
    Py_DECREF(result);
    return NULL;
  }
  return result;
}

Py_ssize_t PyNumber_AsSsize_t(PyObject *item, PyObject *err) {
  PyObject *value = PyNumber_Index(item);
  if (value == NULL) return -1;
  // -1 is both a valid value and the error mark. The next test separates them: without a pending
  // exception, -1 is the number itself.
  Py_ssize_t result = PyInt_AsSsize_t(value);
  PyObject *runerr;
  if (result != -1 || (runerr = PyErr_Occurred()) == NULL) goto finish;
  // Only an overflow is handled: clipped without `err`, else replaced.
  if (!PyErr_GivenExceptionMatches(runerr, PyExc_OverflowError)) goto finish;
  // With `err` NULL a value that doesn't fit is clipped to the limit on its side: 2**100 gives
  // PY_SSIZE_T_MAX and -2**100 gives PY_SSIZE_T_MIN. The sign is read from the object's size
  // field, which is negative for a negative long. With `err` given, the result stays -1 and that
  // exception replaces the overflow.
  PyErr_Clear();
  if (err == NULL)
    result = Py_SIZE(value) < 0 ? PY_SSIZE_T_MIN : PY_SSIZE_T_MAX;
  else
    PyErr_Format(err, "cannot fit '%.200s' into an index-sized integer", Py_TYPE(item)->tp_name);
finish:
  Py_DECREF(value);
  return result;
}

// The int() or long() of a __trunc__ result, which must be integral.
static PyObject *convert_integral(PyObject *integral, const char *error_format, bool to_long) {
  // Takes over the reference to `integral` and releases it on the paths that don't return it. A
  // NULL passes straight through, so number_trunc need not check its call.
  if (integral == NULL) return NULL;
  if (PyInt_Check(integral) || PyLong_Check(integral)) {
    // long() must give a long even when `__trunc__` answers with an int. In the other direction a
    // long is accepted for int(), as the value may not fit an int.
    if (to_long && PyInt_Check(integral)) {
      PyObject *result = PyLong_FromLong(PyInt_AS_LONG(integral));
      Py_DECREF(integral);
      return result;
    }
    return integral;
  }
  PyNumberMethods *nb = Py_TYPE(integral)->tp_as_number;
  unaryfunc convert = nb == NULL ? NULL : (to_long ? nb->nb_long : nb->nb_int);
  if (convert == NULL) {
    PyErr_Format(PyExc_TypeError, error_format, Py_TYPE(integral)->tp_name);
    Py_DECREF(integral);
    return NULL;
  }
  PyObject *result = convert(integral);
  Py_DECREF(integral);
  // The converted value may be an int or a long whichever was asked for; `to_long` affects only
  // the wording of the error here.
  if (result != NULL && !PyInt_Check(result) && !PyLong_Check(result)) {
    PyErr_Format(PyExc_TypeError,
                 to_long ? "__long__ returned non-long (type %.200s)" : "__int__ returned non-int (type %.200s)",
                 Py_TYPE(result)->tp_name);
    Py_DECREF(result);
    return NULL;
  }
  return result;
}

// o.__trunc__() converted, NULL without an exception when o has none.
static PyObject *number_trunc(PyObject *o, bool to_long) {
  static PyObject *trunc_name = NULL;
  if (trunc_name == NULL) {
    trunc_name = PyString_InternFromString("__trunc__");
    if (trunc_name == NULL) return NULL;
  }
  PyObject *trunc_func = PyObject_GetAttr(o, trunc_name);
  if (trunc_func == NULL) {
    // Any failure of the lookup counts as having no `__trunc__`. The error must be cleared,
    // because callers read NULL without an exception as leave to try strings next.
    PyErr_Clear();
    return NULL;
  }
  PyObject *truncated = PyEval_CallObjectWithKeywords(trunc_func, NULL, NULL);
  Py_DECREF(trunc_func);
  return convert_integral(truncated, "__trunc__ returned non-Integral (type %.200s)", to_long);
}

typedef PyObject *(*fromstringfunc)(char *, char **, int);

// A number parsed from the whole of s[0:len]: an embedded NUL ends the
// parse early, which the interpreter reports as such.
static PyObject *number_from_string(const char *s, Py_ssize_t len, fromstringfunc parse, const char *null_message) {
  char *end;
  PyObject *x = parse((char *)s, &end, 10);
  if (x == NULL) return NULL;
  // `end` is where the parser stopped. For the four bytes "12", NUL, "3" it is s + 2 and not s +
  // 4, so the number 12 is thrown away and ValueError raised instead of ignoring the tail.
  if (end != s + len) {
    PyErr_SetString(PyExc_ValueError, null_message);
    Py_DECREF(x);
    return NULL;
  }
  return x;
}

static PyObject *number_from_unicode(PyObject *u, fromstringfunc parse, const char *null_message) {
  // The parser works on the bytes inside `text`, so `text` is released only after the parse is
  // over.
  PyObject *text = pyhost_decimal_text(u);
  if (text == NULL) return NULL;
  PyObject *result = number_from_string(PyString_AS_STRING(text), PyString_GET_SIZE(text), parse, null_message);
  Py_DECREF(text);
  return result;
}

PyObject *PyNumber_Int(PyObject *o) {
  if (o == NULL) return null_error();
  // Only an exact int is returned as it is; a subclass goes on, so that its own conversion can
  // run.
  if (PyInt_CheckExact(o)) {
    Py_INCREF(o);
    return o;
  }
  PyNumberMethods *m = Py_TYPE(o)->tp_as_number;
  if (m != NULL && m->nb_int != NULL) {
    PyObject *res = m->nb_int(o);
    // A long is accepted too, since int() of a large value yields one.
    if (res != NULL && !PyInt_Check(res) && !PyLong_Check(res)) {
      PyErr_Format(PyExc_TypeError, "__int__ returned non-int (type %.200s)", Py_TYPE(res)->tp_name);
      Py_DECREF(res);
      return NULL;
    }
    return res;
  }
  // Reached by an int subclass that has no nb_int: the value is copied into a plain int.
  if (PyInt_Check(o)) return PyInt_FromLong(PyInt_AS_LONG(o));
  PyObject *truncated = number_trunc(o, false);
  // NULL with no exception means there was no `__trunc__`, and just then are strings considered. A
  // conversion that failed has its exception pending and ends here.
  if (truncated != NULL || PyErr_Occurred()) return truncated;
  // The length is passed along with the bytes so that an embedded NUL can be told from the true
  // end of the string.
  if (PyString_Check(o))
    return number_from_string(PyString_AS_STRING(o), PyString_GET_SIZE(o), PyInt_FromString,
                              "null byte in argument for int()");
  if (PyUnicode_Check(o)) return number_from_unicode(o, PyInt_FromString, "null byte in argument for int()");
  return type_error("int() argument must be a string or a number, not '%.200s'", o);
}

PyObject *PyNumber_Long(PyObject *o) {
  if (o == NULL) return null_error();
  PyNumberMethods *m = Py_TYPE(o)->tp_as_number;
  if (m != NULL && m->nb_long != NULL) {
    PyObject *res = m->nb_long(o);
    if (res == NULL) return NULL;
    // An int from nb_long is widened so that the caller gets a long. The value is read out before
    // `res` is released, as it lives inside the object.
    if (PyInt_Check(res)) {
      long value = PyInt_AS_LONG(res);
      Py_DECREF(res);
      return PyLong_FromLong(value);
    }
    if (!PyLong_Check(res)) {
      PyErr_Format(PyExc_TypeError, "__long__ returned non-long (type %.200s)", Py_TYPE(res)->tp_name);
      Py_DECREF(res);
      return NULL;
    }
    return res;
  }
  // A long subclass without nb_long: long's own conversion makes a copy.
  if (PyLong_Check(o)) return PyLong_Type.tp_as_number->nb_long(o);
  PyObject *truncated = number_trunc(o, true);
  if (truncated != NULL || PyErr_Occurred()) return truncated;
  if (PyString_Check(o))
    return number_from_string(PyString_AS_STRING(o), PyString_GET_SIZE(o), PyLong_FromString,
                              "null byte in argument for long()");
  if (PyUnicode_Check(o)) return number_from_unicode(o, PyLong_FromString, "null byte in argument for long()");
  return type_error("long() argument must be a string or a number, not '%.200s'", o);
}

PyObject *PyNumber_Float(PyObject *o) {
  if (o == NULL) return null_error();
  PyNumberMethods *m = Py_TYPE(o)->tp_as_number;
  if (m != NULL && m->nb_float != NULL) {
    PyObject *res = m->nb_float(o);
    // A float subclass passes this check and is returned unchanged.
    if (res != NULL && !PyFloat_Check(res)) {
      PyErr_Format(PyExc_TypeError, "__float__ returned non-float (type %.200s)", Py_TYPE(res)->tp_name);
      Py_DECREF(res);
      return NULL;
    }
    return res;
  }
  // A float, or a subclass, without nb_float is copied into a plain float.
  if (PyFloat_Check(o)) return PyFloat_FromDouble(PyFloat_AS_DOUBLE(o));
  if (!PyString_Check(o) && !PyUnicode_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "float() argument must be a string or a number");
    return NULL;
  }
  return PyFloat_FromString(o, NULL);
}

/* ------------------------------------------------------------ sequences */

int PySequence_Check(PyObject *s) {
  if (s == NULL) return 0;
  // Old-style instances share one type whose slots are filled for all of them, so the slots say
  // nothing about a particular class and the attribute is looked up instead.
  if (PyInstance_Check(s)) return PyObject_HasAttrString(s, "__getitem__");
  // Dicts are ruled out by type, because a dict subclass that defines `__getitem__` gets an
  // sq_item slot and would otherwise pass for a sequence.
  if (PyDict_Check(s)) return 0;
  return Py_TYPE(s)->tp_as_sequence != NULL && Py_TYPE(s)->tp_as_sequence->sq_item != NULL;
}

Py_ssize_t PySequence_Size(PyObject *s) {
  if (s == NULL) {
    null_error();
    return -1;
  }
  PySequenceMethods *m = Py_TYPE(s)->tp_as_sequence;
  // Mappings are not tried here, so an object with mp_length alone fails with TypeError, whereas
  // PyObject_Size would accept it.
  if (m != NULL && m->sq_length != NULL) return m->sq_length(s);
  type_error("object of type '%.200s' has no len()", s);
  return -1;
}

PyObject *PySequence_Concat(PyObject *s, PyObject *o) {
  if (s == NULL || o == NULL) return null_error();
  PySequenceMethods *m = Py_TYPE(s)->tp_as_sequence;
  if (m != NULL && m->sq_concat != NULL) return m->sq_concat(s, o);
  // Classes that define only __add__ have nb_add and no sq_concat.
  if (PySequence_Check(s) && PySequence_Check(o)) {
    // Both operands must look like sequences, so that plain numbers aren't added under the name of
    // concatenation.
    PyObject *result = binary_op1(s, o, NB_SLOT(nb_add));
    if (result != Py_NotImplemented) return result;
    Py_DECREF(result);
  }
  return type_error("'%.200s' object can't be concatenated", s);
}

PyObject *PySequence_Repeat(PyObject *o, Py_ssize_t count) {
  if (o == NULL) return null_error();
  PySequenceMethods *m = Py_TYPE(o)->tp_as_sequence;
  if (m != NULL && m->sq_repeat != NULL) return m->sq_repeat(o, count);
  if (PySequence_Check(o)) {
    // The slot takes objects, so the count is boxed for the call. It is released before the result
    // is examined, which covers all the outcomes.
    PyObject *n = PyInt_FromSsize_t(count);
    if (n == NULL) return NULL;
    PyObject *result = binary_op1(o, n, NB_SLOT(nb_multiply));
    Py_DECREF(n);
    if (result != Py_NotImplemented) return result;
    Py_DECREF(result);
  }
  return type_error("'%.200s' object can't be repeated", o);
}

PyObject *PySequence_GetItem(PyObject *s, Py_ssize_t i) {
  if (s == NULL) return null_error();
  PySequenceMethods *m = Py_TYPE(s)->tp_as_sequence;
  if (m != NULL && m->sq_item != NULL) {
    // With a length of 4, -1 becomes 3. An index still negative after this goes to the slot, which
    // has to do the range check.
    if (i < 0 && m->sq_length != NULL) {
      Py_ssize_t len = m->sq_length(s);
      if (len < 0) return NULL;
      i += len;
    }
    return m->sq_item(s, i);
  }
  return type_error("'%.200s' object does not support indexing", s);
}

PyObject *PySequence_GetSlice(PyObject *s, Py_ssize_t i1, Py_ssize_t i2) {
  if (s == NULL) return null_error();
  PySequenceMethods *m = Py_TYPE(s)->tp_as_sequence;
  if (m != NULL && m->sq_slice != NULL) {
    // The length is asked for once, and only when a bound needs it. With 5 items the bounds -3 and
    // -1 become 2 and 4; a bound below -5 stays negative for the slot to deal with.
    if ((i1 < 0 || i2 < 0) && m->sq_length != NULL) {
      Py_ssize_t len = m->sq_length(s);
      if (len < 0) return NULL;
      if (i1 < 0) i1 += len;
      if (i2 < 0) i2 += len;
    }
    return m->sq_slice(s, i1, i2);
  }
  PyMappingMethods *mp = Py_TYPE(s)->tp_as_mapping;
  if (mp != NULL && mp->mp_subscript != NULL) {
    // Each step runs only if the one before it succeeded, so a failure anywhere leaves `slice`
    // NULL with the exception set, and a single cleanup covers them all. Negative bounds go into
    // the slice unadjusted, as mp_subscript interprets them.
    PyObject *start = PyInt_FromSsize_t(i1);
    PyObject *stop = start != NULL ? PyInt_FromSsize_t(i2) : NULL;
    PyObject *slice = stop != NULL ? PySlice_New(start, stop, NULL) : NULL;
    Py_XDECREF(start);
    Py_XDECREF(stop);
    if (slice == NULL) return NULL;
    PyObject *res = mp->mp_subscript(s, slice);
    Py_DECREF(slice);
    return res;
  }
  return type_error("'%.200s' object is unsliceable", s);
}

int PySequence_SetItem(PyObject *s, Py_ssize_t i, PyObject *o) {
  if (s == NULL) {
    null_error();
    return -1;
  }
  // A NULL `o` is not refused here and deletes the item, unlike in PyObject_SetItem.
  return sequence_ass_item(s, i, o, no_item_assignment);
}

int PySequence_DelItem(PyObject *s, Py_ssize_t i) {
  if (s == NULL) {
    null_error();
    return -1;
  }
  return sequence_ass_item(s, i, NULL, no_sequence_item_deletion);
}

PyObject *PySequence_List(PyObject *v) {
  if (v == NULL) return null_error();
  PyObject *it = PyObject_GetIter(v);
  if (it == NULL) return NULL;
  PyObject *result = PyList_New(0);
  // `it` and `result` are both owned from here on. The error path uses XDECREF for the list
  // because it may be the very thing that could not be created.
  if (result == NULL) goto error;
  for (;;) {
    PyObject *item = PyIter_Next(it);
    if (item == NULL) {
      if (PyErr_Occurred()) goto error;
      break;
    }
    int status = PyList_Append(result, item);
    // The list takes its own reference in PyList_Append, so ours is dropped before the status is
    // checked, on success and failure alike.
    Py_DECREF(item);
    if (status < 0) goto error;
  }
  Py_DECREF(it);
  return result;
error:
  Py_XDECREF(result);
  Py_DECREF(it);
  return NULL;
}

PyObject *PySequence_Tuple(PyObject *v) {
  if (v == NULL) return null_error();
  // Returning the same object is fine for an exact tuple, which can't change. A subclass falls
  // through and is copied by iteration, which honours an `__iter__` of its own.
  if (PyTuple_CheckExact(v)) {
    Py_INCREF(v);
    return v;
  }
  // A list, subclasses included, is copied from its storage without going through its iterator.
  if (PyList_Check(v)) return PyList_AsTuple(v);
  PyObject *list = PySequence_List(v);
  if (list == NULL) return NULL;
  PyObject *result = PyList_AsTuple(list);
  Py_DECREF(list);
  return result;
}

PyObject *PySequence_Fast(PyObject *v, const char *m) {
  if (v == NULL) return null_error();
  // The result may be the very list that was passed in, so callers must treat it as read-only and
  // release the new reference.
  if (PyList_CheckExact(v) || PyTuple_CheckExact(v)) {
    Py_INCREF(v);
    return v;
  }
  PyObject *it = PyObject_GetIter(v);
  if (it == NULL) {
    // Only the TypeError of an object that can't be iterated gets the caller's message; any other
    // exception raised while making the iterator is kept.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) PyErr_SetString(PyExc_TypeError, m);
    return NULL;
  }
  PyObject *result = PySequence_List(it);
  Py_DECREF(it);
  return result;
}

int PySequence_Contains(PyObject *seq, PyObject *ob) {
  if (PyType_HasFeature(Py_TYPE(seq), Py_TPFLAGS_HAVE_SEQUENCE_IN)) {
    PySequenceMethods *sqm = Py_TYPE(seq)->tp_as_sequence;
    // The type's own test is preferred, as it can avoid the walk: a dict looks up the key. The
    // feature flag tells whether the sq_contains field exists.
    if (sqm != NULL && sqm->sq_contains != NULL) return sqm->sq_contains(seq, ob);
  }
  PyObject *it = PyObject_GetIter(seq);
  if (it == NULL) {
    // Whatever error making the iterator raised is replaced by this TypeError.
    type_error("argument of type '%.200s' is not iterable", seq);
    return -1;
  }
  int found = 0;
  for (;;) {
    PyObject *item = PyIter_Next(it);
    if (item == NULL) {
      if (PyErr_Occurred()) found = -1;
      break;
    }
    found = PyObject_RichCompareBool(ob, item, Py_EQ);
    Py_DECREF(item);
    // A nonzero `found` is either a match or the -1 of a failed comparison, and both are the final
    // answer. The iterator is released after the loop for all the outcomes.
    if (found != 0) break;
  }
  Py_DECREF(it);
  return found;
}

// What the search of a sequence for an object answers.
enum SequenceSearch { SEARCH_COUNT, SEARCH_INDEX, SEARCH_CONTAINS };

// Walks the iteration of seq comparing each item with ob: the count of
// equal items, the index of the first, or 1 when there is one. -1 with
// ValueError for an index not found, -1 on any error.
static Py_ssize_t sequence_search(PyObject *seq, PyObject *ob, SequenceSearch operation) {
  if (seq == NULL || ob == NULL) {
    null_error();
    return -1;
  }
  PyObject *it = PyObject_GetIter(seq);
  if (it == NULL) {
    PyErr_Clear();
    type_error("argument of type '%.200s' is not iterable", seq);
    return -1;
  }
  // `i` is the position in the iteration and `n` the number of matches. Searching [4, 7, 7] for 7
  // ends with n = 2 for a count, while an index search returns i = 1 at the first match.
  Py_ssize_t n = 0, i = 0;
  for (;; i++) {
    PyObject *item = PyIter_Next(it);
    if (item == NULL) {
      if (PyErr_Occurred()) goto fail;
      break;
    }
    int equal = PyObject_RichCompareBool(ob, item, Py_EQ);
    Py_DECREF(item);
    if (equal < 0) goto fail;
    if (equal > 0) {
      if (operation == SEARCH_COUNT) {
        n++;
        // In a for loop `continue` still runs i++, so the position stays right while counting goes
        // on. The other two operations are decided by the first match and return at once.
        continue;
      }
      Py_DECREF(it);
      return operation == SEARCH_INDEX ? i : 1;
    }
  }
  Py_DECREF(it);
  if (operation == SEARCH_INDEX) {
    PyErr_SetString(PyExc_ValueError, "sequence.index(x): x not in sequence");
    return -1;
  }
  return operation == SEARCH_COUNT ? n : 0;

fail:
  Py_DECREF(it);
  return -1;
}

Py_ssize_t PySequence_Count(PyObject *s, PyObject *o) { return sequence_search(s, o, SEARCH_COUNT); }

Py_ssize_t PySequence_Index(PyObject *s, PyObject *o) { return sequence_search(s, o, SEARCH_INDEX); }

int PySequence_In(PyObject *w, PyObject *v) { return PySequence_Contains(w, v); }

/* ------------------------------------------------------------- mappings */

int PyMapping_Check(PyObject *o) {
  if (o == NULL) return 0;
  // As in PySequence_Check, the shared type of old-style instances can't answer, so the attribute
  // decides.
  if (PyInstance_Check(o)) return PyObject_HasAttrString(o, "__getitem__");
  PyTypeObject *t = Py_TYPE(o);
  // Built-in sequences such as list and str fill mp_subscript too, to accept slices. Having
  // sq_slice marks them as sequences and keeps them out.
  return t->tp_as_mapping != NULL && t->tp_as_mapping->mp_subscript != NULL &&
         !(t->tp_as_sequence != NULL && t->tp_as_sequence->sq_slice != NULL);
}

Py_ssize_t PyMapping_Size(PyObject *o) {
  if (o == NULL) {
    null_error();
    return -1;
  }
  PyMappingMethods *m = Py_TYPE(o)->tp_as_mapping;
  // Sequence lengths are not tried, which also keeps the fallback from PyObject_Size from going
  // round in a circle.
  if (m != NULL && m->mp_length != NULL) return m->mp_length(o);
  type_error("object of type '%.200s' has no len()", o);
  return -1;
}

PyObject *PyMapping_GetItemString(PyObject *o, char *key) {
  if (key == NULL) return null_error();
  // The key becomes a temporary str object, released after the lookup. A NULL `o` is left for
  // PyObject_GetItem to reject.
  PyObject *okey = PyString_FromString(key);
  if (okey == NULL) return NULL;
  PyObject *result = PyObject_GetItem(o, okey);
  Py_DECREF(okey);
  return result;
}

int PyMapping_SetItemString(PyObject *o, char *key, PyObject *value) {
  if (key == NULL) {
    null_error();
    return -1;
  }
  PyObject *okey = PyString_FromString(key);
  if (okey == NULL) return -1;
  int result = PyObject_SetItem(o, okey, value);
  Py_DECREF(okey);
  return result;
}

/* -------------------------------------------------------------- buffers */

// 1 when o[key] succeeds; any error, KeyError or other, counts as absent
// and is cleared.
int PyMapping_HasKey(PyObject *o, PyObject *key) {
  PyObject *v = PyObject_GetItem(o, key);
  if (v != NULL) {
    Py_DECREF(v);
    return 1;
  }
  PyErr_Clear();
  return 0;
}

int PyObject_DelItemString(PyObject *o, char *key) {
  if (o == NULL || key == NULL) {
    null_error();
    return -1;
  }
  PyObject *okey = PyString_FromString(key);
  if (okey == NULL) return -1;
  int result = PyObject_DelItem(o, okey);
  Py_DECREF(okey);
  return result;
}

int PyObject_CheckBuffer(PyObject *obj) {
  // The flag must be tested before bf_getbuffer is read, because a type without it may have a
  // shorter buffer table that lacks the field.
  PyTypeObject *t = Py_TYPE(obj);
  return t->tp_as_buffer != NULL && PyType_HasFeature(t, Py_TPFLAGS_HAVE_NEWBUFFER) &&
         t->tp_as_buffer->bf_getbuffer != NULL;
}

int PyObject_GetBuffer(PyObject *obj, Py_buffer *view, int flags) {
  if (!PyObject_CheckBuffer(obj)) {
    // The interpreter's format has a width but no precision, so the
    // whole name is printed.
    PyErr_Format(PyExc_TypeError, "'%s' does not have the buffer interface", Py_TYPE(obj)->tp_name);
    return -1;
  }
  // On success the exporter has filled in `view`, and the caller must hand it to PyBuffer_Release
  // when done.
  return Py_TYPE(obj)->tp_as_buffer->bf_getbuffer(obj, view, flags);
}

void PyBuffer_Release(Py_buffer *view) {
  // The exporter's hook is optional. It runs before the reference is dropped, since that reference
  // may be the last one keeping the exporter and its memory alive.
  PyObject *obj = view->obj;
  if (obj != NULL && Py_TYPE(obj)->tp_as_buffer != NULL && Py_TYPE(obj)->tp_as_buffer->bf_releasebuffer != NULL)
    Py_TYPE(obj)->tp_as_buffer->bf_releasebuffer(obj, view);
  Py_XDECREF(obj);
  // Clearing the field makes a second release of the same view do nothing, as both steps above
  // skip a NULL object.
  view->obj = NULL;
}
