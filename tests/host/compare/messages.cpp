// The everyday API's error messages: each case makes the call the
// interpreter makes for an operation and shows the exception it raises.
#include "compare.h"

#include <math.h>

using compare::int_result;
using compare::integer;
using compare::text;

namespace {

// Calls op(left, right), taking both references.
PyObject *binary(PyObject *(*op)(PyObject *, PyObject *), PyObject *left, PyObject *right) {
  // A NULL operand means its constructor failed. The operation is then skipped and the
  // constructor's exception becomes the outcome.
  PyObject *result = left != NULL && right != NULL ? op(left, right) : NULL;
  // Either operand may be NULL, and the other must still be released.
  Py_XDECREF(left);
  Py_XDECREF(right);
  return result;
}

// Returns a new reference to None, so it serves both as a case's result and as an operand for
// helpers that release what they are given.
PyObject *none() { Py_RETURN_NONE; }

// The module is borrowed; callers must not release it.
PyObject *builtins() { return PyImport_AddModule("__builtin__"); }

// __builtin__.NAME(*args); takes the reference to `args`.
PyObject *call_builtin(const char *name, PyObject *args) {
  PyObject *function = PyObject_GetAttrString(builtins(), name);
  // NULL args come from a failed Py_BuildValue and skip the call. An unknown builtin leaves
  // AttributeError as the outcome.
  PyObject *result = function != NULL && args != NULL ? PyObject_Call(function, args, NULL) : NULL;
  Py_XDECREF(function);
  Py_XDECREF(args);
  return result;
}

// PyObject_GetItem has the two-operand shape binary expects, so both references are released
// there.
PyObject *get_item(PyObject *container, PyObject *key) { return binary(PyObject_GetItem, container, key); }

PyObject *set_item(PyObject *container, PyObject *key, PyObject *value) {
  // PyObject_SetItem takes its own references and steals none, so all three are released below. -1
  // stands both for a failed constructor and for a failed store.
  int status = container != NULL && key != NULL && value != NULL ? PyObject_SetItem(container, key, value) : -1;
  Py_XDECREF(container);
  Py_XDECREF(key);
  Py_XDECREF(value);
  // An assignment has no value, so success is shown as None.
  return status < 0 ? NULL : none();
}

PyObject *del_item(PyObject *container, PyObject *key) {
  // Uses the same convention as set_item: -1 for any failure, with the exception left pending.
  int status = container != NULL && key != NULL ? PyObject_DelItem(container, key) : -1;
  Py_XDECREF(container);
  Py_XDECREF(key);
  return status < 0 ? NULL : none();
}

// 10**20 needs 67 bits, so it overflows a 64-bit long or Py_ssize_t in the conversion cases.
PyObject *big_long() { return PyLong_FromString(const_cast<char *>("100000000000000000000"), NULL, 10); }

// Text must not contain NUL, since strlen sets the length. Malformed input gives NULL, which
// binary passes on.
PyObject *unicode(const char *utf8) { return PyUnicode_DecodeUTF8(utf8, (Py_ssize_t)strlen(utf8), "strict"); }

// An entry returns a new reference, or NULL with the exception set. Operands are mostly built
// inline because the helpers release them; calls that do not fit a helper release theirs by hand.
// Some entries succeed, showing where Python 2 accepts the operation.
const compare::Case cases[] = {
    {"[][1]",
     [] {
       PyObject *l = PyList_New(0);
       // Goes straight to the list function, where the next case uses the general item protocol.
       // The item would be borrowed, so it needs its own reference before the list is released.
       PyObject *r = PyList_GetItem(l, 1);
       Py_XINCREF(r);
       Py_DECREF(l);
       return r;
     }},
    {"[][1] by protocol", [] { return get_item(PyList_New(0), integer(1)); }},
    {"()[1]", [] { return get_item(PyTuple_New(0), integer(1)); }},
    {"'ab'[5]", [] { return get_item(text("ab"), integer(5)); }},
    {"[]['a']", [] { return get_item(PyList_New(0), text("a")); }},
    {"()[1.5]", [] { return get_item(PyTuple_New(0), PyFloat_FromDouble(1.5)); }},
    {"{}['a']", [] { return get_item(PyDict_New(), text("a")); }},
    {"{}[(1, 2)]", [] { return get_item(PyDict_New(), Py_BuildValue("(ii)", 1, 2)); }},
    {"{}[[]]", [] { return get_item(PyDict_New(), PyList_New(0)); }},
    {"None[0]", [] { return get_item(none(), integer(0)); }},
    {"5[0]", [] { return get_item(integer(5), integer(0)); }},
    {"[][0] = 1", [] { return set_item(PyList_New(0), integer(0), integer(1)); }},
    {"()[0] = 1", [] { return set_item(PyTuple_New(0), integer(0), integer(1)); }},
    {"'a'[0] = 1", [] { return set_item(text("a"), integer(0), integer(1)); }},
    {"{}[[]] = 1", [] { return set_item(PyDict_New(), PyList_New(0), integer(1)); }},
    {"del ()[0]", [] { return del_item(PyTuple_New(0), integer(0)); }},
    {"del {}['a']", [] { return del_item(PyDict_New(), text("a")); }},
    {"del [][0]", [] { return del_item(PyList_New(0), integer(0)); }},
    {"PyList_SetItem past the end",
     [] {
       PyObject *l = Py_BuildValue("[i]", 1);
       // PyList_SetItem steals the new item even when it fails, so the integer must not be
       // released here. The list has one item, so index 1 is just past the end.
       int s = PyList_SetItem(l, 1, integer(0));
       Py_DECREF(l);
       return s < 0 ? NULL : none();
     }},
    {"PySequence_SetItem(l, -2)",
     [] {
       PyObject *l = Py_BuildValue("[i]", 1);
       // The length is added to a negative index once: -2 + 1 is -1, still out of range. Unlike
       // PyList_SetItem, this call does not steal the item, so None can be passed without adding a
       // reference.
       int s = PySequence_SetItem(l, -2, Py_None);
       Py_DECREF(l);
       return s < 0 ? NULL : none();
     }},
    {"[1][0.0]", [] { return get_item(Py_BuildValue("[i]", 1), PyFloat_FromDouble(0)); }},
    {"PyUnicode_Concat(u, 1)", [] { return binary(PyUnicode_Concat, unicode("u"), integer(1)); }},
    {"PyUnicode_Concat(u, '!')", [] { return binary(PyUnicode_Concat, unicode("u"), text("!")); }},
    {"9[0] = 0", [] { return set_item(integer(9), integer(0), integer(0)); }},
    {"del 9[0]", [] { return del_item(integer(9), integer(0)); }},
    {"(1,)[0] = 0", [] { return set_item(Py_BuildValue("(i)", 1), integer(0), integer(0)); }},
    {"del (1,)[0]", [] { return del_item(Py_BuildValue("(i)", 1), integer(0)); }},
    {"PySequence_SetItem(9, 0)",
     [] {
       PyObject *nine = integer(9);
       // An int supports no item assignment, so the type is refused before the index matters.
       int s = PySequence_SetItem(nine, 0, Py_None);
       Py_DECREF(nine);
       return s < 0 ? NULL : none();
     }},
    {"[1][9] = 0", [] { return set_item(Py_BuildValue("[i]", 1), integer(9), integer(0)); }},
    {"PySequence_Size({'a': 1})",
     [] {
       PyObject *d = Py_BuildValue("{si}", "a", 1);
       // A dict has a length as a mapping but not as a sequence, so this raises TypeError while
       // PyMapping_Size below gives 1 for the same dict.
       Py_ssize_t n = PySequence_Size(d);
       Py_DECREF(d);
       return compare::int_result(n);
     }},
    {"PyMapping_Size({'a': 1})",
     [] {
       PyObject *d = Py_BuildValue("{si}", "a", 1);
       Py_ssize_t n = PyMapping_Size(d);
       Py_DECREF(d);
       return compare::int_result(n);
     }},
    {"PyMapping_Size(5)",
     [] {
       PyObject *five = integer(5);
       // -1 means failure here, with the exception left pending across the release.
       Py_ssize_t n = PyMapping_Size(five);
       Py_DECREF(five);
       return compare::int_result(n);
     }},
    {"PySequence_Concat([1], [1])",
     [] { return binary(PySequence_Concat, Py_BuildValue("[i]", 1), Py_BuildValue("[i]", 1)); }},
    {"PySequence_Concat(1, [1])", [] { return binary(PySequence_Concat, integer(1), Py_BuildValue("[i]", 1)); }},
    {"PySequence_Repeat([1], 3)",
     [] {
       PyObject *l = Py_BuildValue("[i]", 1);
       // Gives the new list [1, 1, 1], which does not depend on the original staying alive.
       PyObject *r = PySequence_Repeat(l, 3);
       Py_DECREF(l);
       return r;
     }},
    {"PySequence_Repeat(1, 2)",
     [] {
       PyObject *one = integer(1);
       // Repeating needs a sequence on the left; the call does not fall back to multiplying two
       // numbers.
       PyObject *r = PySequence_Repeat(one, 2);
       Py_DECREF(one);
       return r;
     }},
    {"None.shape", [] { return PyObject_GetAttrString(Py_None, "shape"); }},
    {"(1).x", [] { return binary(PyObject_GetAttr, integer(1), text("x")); }},
    {"None.x = 1",
     [] {
       PyObject *one = integer(1);
       // None has no attribute dictionary, so the store fails. The value is not stolen and is
       // released either way.
       int status = PyObject_SetAttrString(Py_None, "x", one);
       Py_DECREF(one);
       return status < 0 ? NULL : none();
     }},
    {"getattr with an int name", [] { return binary(PyObject_GetAttr, none(), integer(5)); }},
    {"sys.argv when absent", [] { return PyObject_GetAttrString(PyImport_AddModule("sys"), "argv"); }},
    {"module attribute missing", [] { return PyObject_GetAttrString(builtins(), "nosuchname"); }},
    {"'[IMAGE] ' + 0", [] { return binary(PyNumber_Add, text("[IMAGE] "), integer(0)); }},
    {"'a' + None", [] { return binary(PyNumber_Add, text("a"), none()); }},
    {"u'a' + 1", [] { return binary(PyNumber_Add, unicode("a"), integer(1)); }},
    {"[] + ()", [] { return binary(PyNumber_Add, PyList_New(0), PyTuple_New(0)); }},
    {"() + []", [] { return binary(PyNumber_Add, PyTuple_New(0), PyList_New(0)); }},
    {"0 + None", [] { return binary(PyNumber_Add, integer(0), none()); }},
    {"None * 1.5", [] { return binary(PyNumber_Multiply, none(), PyFloat_FromDouble(1.5)); }},
    {"'ab' * 0.8", [] { return binary(PyNumber_Multiply, text("ab"), PyFloat_FromDouble(0.8)); }},
    {"[] * None", [] { return binary(PyNumber_Multiply, PyList_New(0), none()); }},
    {"1 - 'a'", [] { return binary(PyNumber_Subtract, integer(1), text("a")); }},
    {"1 / 0", [] { return binary(PyNumber_Divide, integer(1), integer(0)); }},
    {"1 // 0", [] { return binary(PyNumber_FloorDivide, integer(1), integer(0)); }},
    {"1 % 0", [] { return binary(PyNumber_Remainder, integer(1), integer(0)); }},
    {"1L / 0", [] { return binary(PyNumber_Divide, PyLong_FromLong(1), integer(0)); }},
    {"1.0 / 0", [] { return binary(PyNumber_Divide, PyFloat_FromDouble(1), integer(0)); }},
    {"1 / 0.0", [] { return binary(PyNumber_TrueDivide, integer(1), PyFloat_FromDouble(0)); }},
    {"1.0 % 0.0", [] { return binary(PyNumber_Remainder, PyFloat_FromDouble(1), PyFloat_FromDouble(0)); }},
    {"'a' < 1 ordering is allowed",
     [] {
       // The lambda fixes the comparison so that PyObject_RichCompare fits binary's two-operand
       // form. Python 2 orders numbers before other unlike types, so this gives False and raises
       // nothing.
       return binary([](PyObject *a, PyObject *b) { return PyObject_RichCompare(a, b, Py_LT); }, text("a"), integer(1));
     }},
    {"-None",
     [] {
       PyObject *n = none();
       // A unary operation does not fit binary, so its operand is released by hand.
       PyObject *r = PyNumber_Negative(n);
       Py_DECREF(n);
       return r;
     }},
    {"1 & 1.5", [] { return binary(PyNumber_And, integer(1), PyFloat_FromDouble(1.5)); }},
    {"1 << -1", [] { return binary(PyNumber_Lshift, integer(1), integer(-1)); }},
    {"iter(None)", [] { return PyObject_GetIter(Py_None); }},
    {"iter(5)",
     [] {
       PyObject *five = integer(5);
       PyObject *r = PyObject_GetIter(five);
       Py_DECREF(five);
       return r;
     }},
    {"next of a list", [] { return call_builtin("next", Py_BuildValue("([])")); }},
    {"next of an empty iterator",
     [] {
       PyObject *list = PyList_New(0);
       // N gives the iterator's reference to the argument tuple, and the iterator holds the list
       // itself. The list is empty, so next raises StopIteration.
       PyObject *r = call_builtin("next", Py_BuildValue("(N)", PyObject_GetIter(list)));
       Py_DECREF(list);
       return r;
     }},
    {"5()",
     [] {
       PyObject *five = integer(5);
       // NULL arguments mean a call without any. The failure comes from the int not being
       // callable.
       PyObject *r = PyObject_CallObject(five, NULL);
       Py_DECREF(five);
       return r;
     }},
    {"None()", [] { return PyObject_CallObject(Py_None, NULL); }},
    {"int(None)", [] { return PyNumber_Int(Py_None); }},
    {"int([])",
     [] {
       PyObject *l = PyList_New(0);
       // A list is neither a number nor text, so this is a TypeError, unlike the ValueError for
       // unreadable text below.
       PyObject *r = PyNumber_Int(l);
       Py_DECREF(l);
       return r;
     }},
    {"long(None)", [] { return PyNumber_Long(Py_None); }},
    {"float(None)", [] { return PyNumber_Float(Py_None); }},
    {"int('abc')",
     [] {
       PyObject *s = text("abc");
       // PyNumber_Int parses text as base 10, and the error message quotes the text it could not
       // read.
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"int('')",
     [] {
       PyObject *s = text("");
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"int(' 12 ')",
     [] {
       PyObject *s = text(" 12 ");
       // Blanks around the digits are accepted, so this gives 12.
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"int('1e3')",
     [] {
       PyObject *s = text("1e3");
       // Exponents are not part of an integer's syntax: parsing stops at the e and the text is
       // refused, although float would accept it.
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"int('99999999999999999999')",
     [] {
       PyObject *s = text("99999999999999999999");
       // The value is too large for a 64-bit int, so the result is a long and there is no error.
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"int('1\\0')",
     [] {
       // The explicit length keeps the NUL in the string. A parser that trusted the terminator
       // would read just "1", so the conversion has to compare the end it reached with the real
       // length.
       PyObject *s = PyString_FromStringAndSize("1\0", 2);
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"int(u'x')",
     [] {
       PyObject *s = unicode("x");
       // Unicode text is first turned into plain digits and then parsed, a different route from
       // the str cases.
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"int(u'\\xe9')",
     [] {
       PyObject *s = unicode("\xc3\xa9");
       // The two UTF-8 bytes make one character that is not a decimal digit, so the failure comes
       // from converting the text and not from parsing it.
       PyObject *r = PyNumber_Int(s);
       Py_DECREF(s);
       return r;
     }},
    {"long('abc')",
     [] {
       PyObject *s = text("abc");
       // The message names long and not int, which is why the same text is tried again.
       PyObject *r = PyNumber_Long(s);
       Py_DECREF(s);
       return r;
     }},
    {"float('abc')",
     [] {
       PyObject *s = text("abc");
       // Float parsing has its own wording for text it cannot read.
       PyObject *r = PyNumber_Float(s);
       Py_DECREF(s);
       return r;
     }},
    {"float('')",
     [] {
       PyObject *s = text("");
       PyObject *r = PyNumber_Float(s);
       Py_DECREF(s);
       return r;
     }},
    {"float(u'x')",
     [] {
       PyObject *s = unicode("x");
       PyObject *r = PyNumber_Float(s);
       Py_DECREF(s);
       return r;
     }},
    {"float('1\\0')",
     [] {
       PyObject *s = PyString_FromStringAndSize("1\0", 2);
       // As with int, the embedded NUL must make the conversion fail instead of ending the text
       // early.
       PyObject *r = PyNumber_Float(s);
       Py_DECREF(s);
       return r;
     }},
    {"PyInt_FromString base 1", [] { return PyInt_FromString(const_cast<char *>("1"), NULL, 1); }},
    {"PyInt_FromString base 37", [] { return PyInt_FromString(const_cast<char *>("1"), NULL, 37); }},
    {"PyInt_FromString '12' base 2", [] { return PyInt_FromString(const_cast<char *>("12"), NULL, 2); }},
    {"PyLong_FromString 'z' base 10", [] { return PyLong_FromString(const_cast<char *>("z"), NULL, 10); }},
    {"int(float('inf'))",
     [] {
       // HUGE_VAL is infinity here, which no integer can represent, so the conversion raises
       // OverflowError.
       PyObject *f = PyFloat_FromDouble(HUGE_VAL);
       PyObject *r = PyNumber_Int(f);
       Py_DECREF(f);
       return r;
     }},
    {"int(float('nan'))",
     [] {
       PyObject *f = PyFloat_FromDouble(NAN);
       // NaN raises ValueError, where infinity raises OverflowError.
       PyObject *r = PyNumber_Int(f);
       Py_DECREF(f);
       return r;
     }},
    {"long(float('inf'))",
     [] {
       PyObject *f = PyFloat_FromDouble(HUGE_VAL);
       // Takes the route for long, which has to refuse infinity as the int route does.
       PyObject *r = PyNumber_Long(f);
       Py_DECREF(f);
       return r;
     }},
    {"PyInt_AsLong(None)", [] { return int_result(PyInt_AsLong(Py_None)); }},
    {"PyInt_AsLong('a')",
     [] {
       PyObject *s = text("a");
       // -1 is both a valid value and the failure result, so the pending exception is what tells
       // them apart. The value is read before its object is released.
       long v = PyInt_AsLong(s);
       Py_DECREF(s);
       return int_result(v);
     }},
    {"PyInt_AsLong(10**20)",
     [] {
       PyObject *b = big_long();
       // A long is accepted here, but this one does not fit, which makes it an OverflowError and
       // not a TypeError.
       long v = PyInt_AsLong(b);
       Py_DECREF(b);
       return int_result(v);
     }},
    {"PyInt_AsSsize_t(10**20)",
     [] {
       PyObject *b = big_long();
       // The same value against the Py_ssize_t range.
       Py_ssize_t v = PyInt_AsSsize_t(b);
       Py_DECREF(b);
       return int_result(v);
     }},
    {"PyLong_AsLong(10**20)",
     [] {
       PyObject *b = big_long();
       // The long object's own conversion, to set beside PyInt_AsLong on the same value.
       long v = PyLong_AsLong(b);
       Py_DECREF(b);
       return int_result(v);
     }},
    {"PyLong_AsLong(None)", [] { return int_result(PyLong_AsLong(Py_None)); }},
    {"PyLong_AsUnsignedLong(-1L)",
     [] {
       PyObject *m = PyLong_FromLong(-1);
       // A negative long has no unsigned value, so the call fails and returns all bits set. The
       // cast below turns that back into -1, the failure value of the signed calls.
       unsigned long v = PyLong_AsUnsignedLong(m);
       Py_DECREF(m);
       return int_result((long)v);
     }},
    {"PyLong_AsSsize_t(10**20)",
     [] {
       PyObject *b = big_long();
       // Py_ssize_t is signed, so -1 is the failure value without a cast.
       Py_ssize_t v = PyLong_AsSsize_t(b);
       Py_DECREF(b);
       return int_result(v);
     }},
    {"PyFloat_AsDouble(None)",
     [] {
       double v = PyFloat_AsDouble(Py_None);
       // -1.0 is also a legitimate result, so it counts as a failure only with an exception
       // pending.
       return v == -1.0 && PyErr_Occurred() ? NULL : PyFloat_FromDouble(v);
     }},
    {"PyFloat_AsDouble('1')",
     [] {
       PyObject *s = text("1");
       // PyFloat_AsDouble wants a number and does not parse text, so '1' fails here although
       // PyNumber_Float would accept it.
       double v = PyFloat_AsDouble(s);
       Py_DECREF(s);
       return v == -1.0 && PyErr_Occurred() ? NULL : PyFloat_FromDouble(v);
     }},
    {"hash([])",
     [] {
       PyObject *l = PyList_New(0);
       // Lists are mutable and refuse to be hashed, giving -1 with TypeError set.
       long h = PyObject_Hash(l);
       Py_DECREF(l);
       return int_result(h);
     }},
    {"hash({})",
     [] {
       PyObject *d = PyDict_New();
       // Dicts refuse in the same way, with their own type name in the message.
       long h = PyObject_Hash(d);
       Py_DECREF(d);
       return int_result(h);
     }},
    {"hash(([],))",
     [] {
       PyObject *t = Py_BuildValue("([])");
       // A tuple's hash is made from its items' hashes, so the inner list's TypeError comes out of
       // the tuple.
       long h = PyObject_Hash(t);
       Py_DECREF(t);
       return int_result(h);
     }},
    {"len(5)", [] { return call_builtin("len", Py_BuildValue("(i)", 5)); }},
    {"len(None) by PyObject_Size", [] { return int_result(PyObject_Size(Py_None)); }},
    {"PySequence_Size(None)", [] { return int_result(PySequence_Size(Py_None)); }},
    {"PySequence_GetItem(None, 0)", [] { return PySequence_GetItem(Py_None, 0); }},
    {"PySequence_Tuple(None)", [] { return PySequence_Tuple(Py_None); }},
    {"PySequence_Fast(5)",
     [] {
       PyObject *five = integer(5);
       // The text given here replaces the usual message when the object cannot be iterated.
       PyObject *r = PySequence_Fast(five, "need a sequence");
       Py_DECREF(five);
       return r;
     }},
    {"getattr(None, 5)", [] { return call_builtin("getattr", Py_BuildValue("(Oi)", Py_None, 5)); }},
    {"getattr(None, 'x', 1, 2)", [] { return call_builtin("getattr", Py_BuildValue("(Osii)", Py_None, "x", 1, 2)); }},
    {"getattr()", [] { return call_builtin("getattr", PyTuple_New(0)); }},
    {"getattr(None, 'x')", [] { return call_builtin("getattr", Py_BuildValue("(Os)", Py_None, "x")); }},
    {"range(1, 2, 0)", [] { return call_builtin("range", Py_BuildValue("(iii)", 1, 2, 0)); }},
    {"range(1.5)", [] { return call_builtin("range", Py_BuildValue("(d)", 1.5)); }},
    {"range()", [] { return call_builtin("range", PyTuple_New(0)); }},
    {"min([])", [] { return call_builtin("min", Py_BuildValue("([])")); }},
    {"max()", [] { return call_builtin("max", PyTuple_New(0)); }},
    {"max(5)", [] { return call_builtin("max", Py_BuildValue("(i)", 5)); }},
    {"sum(['a'], '')", [] { return call_builtin("sum", Py_BuildValue("([s]s)", "a", "")); }},
    {"sum([1, 'a'])", [] { return call_builtin("sum", Py_BuildValue("([is])", 1, "a")); }},
    {"vars(None)", [] { return call_builtin("vars", Py_BuildValue("(O)", Py_None)); }},
    {"isinstance(1, 2)", [] { return call_builtin("isinstance", Py_BuildValue("(ii)", 1, 2)); }},
    {"issubclass(1, int)", [] { return call_builtin("issubclass", Py_BuildValue("(iO)", 1, &PyInt_Type)); }},
    {"len()", [] { return call_builtin("len", PyTuple_New(0)); }},
    {"len(1, 2)", [] { return call_builtin("len", Py_BuildValue("(ii)", 1, 2)); }},
    {"abs('a')", [] { return call_builtin("abs", Py_BuildValue("(s)", "a")); }},
    {"hash([]) by builtin", [] { return call_builtin("hash", Py_BuildValue("([])")); }},
    {"sorted(5)", [] { return call_builtin("sorted", Py_BuildValue("(i)", 5)); }},
    {"setattr(None, 'x', 1)", [] { return call_builtin("setattr", Py_BuildValue("(Osi)", Py_None, "x", 1)); }},
    {"sys.setrecursionlimit(0)",
     [] {
       // The limit must be positive, so this is refused and the current limit stays in force.
       return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char *>("setrecursionlimit"),
                                  const_cast<char *>("i"), 0);
     }},
    {"sys.exit(3)",
     [] {
       // sys.exit works by raising SystemExit, so the call returns NULL with the exception pending
       // and does not end the program itself.
       return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char *>("exit"), const_cast<char *>("i"), 3);
     }},
    {"sys.exit('bye')",
     [] {
       // A text exit value is carried by SystemExit just as a number is.
       return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char *>("exit"), const_cast<char *>("s"),
                                  "bye");
     }},
    {"method missing",
     [] { return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char *>("nosuch"), NULL); }},
    {"list.append()",
     [] {
       PyObject *l = PyList_New(0);
       // A NULL format means no arguments, and append requires one, so this is a TypeError about
       // the argument count.
       PyObject *r = PyObject_CallMethod(l, const_cast<char *>("append"), NULL);
       Py_DECREF(l);
       return r;
     }},
    // The message names the interpreter's own source file: only the type is compared.
    {"PyList_Append(None, 1)",
     [] {
       PyObject *one = integer(1);
       // PyList_Append does not steal the item, so it is released below. None is not a list, which
       // the call treats as misuse of the API.
       int s = PyList_Append(Py_None, one);
       Py_DECREF(one);
       if (s == 0) return none();
       // The type has to be checked while the exception is still set. Clearing it afterwards lets
       // the case return a plain bool.
       int system_error = PyErr_ExceptionMatches(PyExc_SystemError);
       PyErr_Clear();
       return PyBool_FromLong(system_error);
     }},
    {"PyTuple_GetItem(t, 5)",
     [] {
       PyObject *t = PyTuple_New(1);
       // A new tuple's slots are NULL, so the macro can fill this one without releasing an old
       // item. It steals the integer's reference.
       PyTuple_SET_ITEM(t, 0, integer(1));
       PyObject *r = PyTuple_GetItem(t, 5);
       // PyTuple_GetItem gives a borrowed item that would die with the tuple. Index 5 is outside a
       // tuple of one, so NULL is expected here.
       Py_XINCREF(r);
       Py_DECREF(t);
       return r;
     }},
    {"PyDict_SetItem of a list key",
     [] {
       PyObject *d = PyDict_New();
       PyObject *l = PyList_New(0);
       // The key is hashed before anything is stored, so the list fails with TypeError and the
       // dict stays empty. PyDict_SetItem steals neither the key nor the value.
       int s = PyDict_SetItem(d, l, Py_None);
       Py_DECREF(l);
       Py_DECREF(d);
       return s < 0 ? NULL : none();
     }},
    {"Py_EnterRecursiveCall past the limit",
     [] {
       PyObject *sys = PyImport_AddModule("sys");
       // The old limit is kept as an object so it can be handed back unchanged below.
       PyObject *old = PyObject_CallMethod(sys, const_cast<char *>("getrecursionlimit"), NULL);
       PyObject *ignored =
           PyObject_CallMethod(sys, const_cast<char *>("setrecursionlimit"), const_cast<char *>("i"), 1);
       Py_XDECREF(ignored);
       int depth = 0;
       while (depth < 10 && Py_EnterRecursiveCall(const_cast<char *>(" in the comparison")) == 0) depth++;
       // One leave for each entry that succeeded; a refused entry has already undone its own
       // count. This must come before the limit is restored, because PyObject_CallMethod itself
       // enters a recursive call and would be refused at a limit of 1.
       for (int i = 0; i < depth; i++) Py_LeaveRecursiveCall();
       PyObject *type, *value, *tb;
       // The exception is set aside so that the call restoring the limit runs without one pending.
       PyErr_Fetch(&type, &value, &tb);
       ignored = PyObject_CallMethod(sys, const_cast<char *>("setrecursionlimit"), const_cast<char *>("O"), old);
       Py_XDECREF(ignored);
       Py_XDECREF(old);
       PyErr_Restore(type, value, tb);
       // PyErr_Restore has taken over the references, so type is only compared with NULL here. The
       // depth is shown only if no entry was refused.
       return type != NULL ? NULL : integer(depth);
     }},
    {"PyErr_Format", [] { return PyErr_Format(PyExc_ValueError, "bad %s: %d (%.3s)", "thing", 42, "truncated"); }},
    {"PyErr_SetNone",
     [] {
       // Raises the exception type with no value at all.
       PyErr_SetNone(PyExc_KeyError);
       return (PyObject *)NULL;
     }},
    {"PyErr_NoMemory", [] { return PyErr_NoMemory(); }},
    {"PyErr_BadArgument",
     [] {
       // Sets a TypeError with a fixed text. The call does not return an object, so the lambda
       // returns NULL itself.
       PyErr_BadArgument();
       return (PyObject *)NULL;
     }},
    {"PyErr_BadInternalCall",
     [] {
       PyErr_BadInternalCall();
       return (PyObject *)NULL;
     }},
    {"PyErr_SetFromErrno ENOENT",
     [] {
       // PyErr_SetFromErrno reads errno at the time of the call, so it is set immediately before.
       // ENOENT supplies both the number and the text of the IOError.
       errno = ENOENT;
       return PyErr_SetFromErrno(PyExc_IOError);
     }},
    {"PyErr_SetFromErrnoWithFilename",
     [] {
       errno = ENOENT;
       // The file name becomes a further part of the exception and appears in its message.
       return PyErr_SetFromErrnoWithFilename(PyExc_IOError, "x.jpg");
     }},
    {"KeyError of a tuple",
     [] {
       // A tuple used as an exception's value is spread into constructor arguments. The extra
       // level, ((1, 2),), keeps (1, 2) together as the single key.
       PyObject *key = Py_BuildValue("((ii))", 1, 2);
       PyErr_SetObject(PyExc_KeyError, key);
       Py_XDECREF(key);
       return (PyObject *)NULL;
     }},
    {"KeyError of a text",
     [] {
       PyObject *k = text("k");
       // A value that is not a tuple becomes the single argument as it is. The exception takes its
       // own reference, so k is released below.
       PyErr_SetObject(PyExc_KeyError, k);
       Py_DECREF(k);
       return (PyObject *)NULL;
     }},
    {"exception of a unicode value",
     [] {
       PyObject *u = unicode("caf\xc3\xa9");
       // The text is not ASCII, so turning this exception into a plain str would fail to encode
       // it.
       PyErr_SetObject(PyExc_ValueError, u);
       Py_DECREF(u);
       return (PyObject *)NULL;
     }},
    {"unicode of an exception of a unicode value",
     [] {
       PyObject *u = unicode("caf\xc3\xa9");
       // Creates the exception object without raising it. The trailing NULL ends the argument
       // list.
       PyObject *e = PyObject_CallFunctionObjArgs(PyExc_ValueError, u, NULL);
       Py_DECREF(u);
       if (e == NULL) return (PyObject *)NULL;
       // Asking for unicode keeps the accented character, which str could not encode.
       PyObject *r = PyObject_Unicode(e);
       Py_DECREF(e);
       return r;
     }},
    {"unicode decode error", [] { return PyUnicode_DecodeUTF8("a\xff", 2, "strict"); }},
    {"unicode of a lone surrogate", [] { return PyUnicode_DecodeUTF8("\xed\xa0\x80", 3, "strict"); }},
    {"ascii encode error",
     [] {
       PyObject *u = unicode("caf\xc3\xa9");
       // ASCII ends at 127 and the last character lies beyond it, so the encoder raises
       // UnicodeEncodeError.
       PyObject *r = PyUnicode_AsASCIIString(u);
       Py_DECREF(u);
       return r;
     }},
    {"str of a non-ascii unicode",
     [] {
       PyObject *u = unicode("caf\xc3\xa9");
       // PyObject_Str must return a byte string, so it encodes with the default codec, which is
       // ASCII in Python 2, and fails on the same character.
       PyObject *r = PyObject_Str(u);
       Py_DECREF(u);
       return r;
     }},
    {"str == unicode",
     [] {
       // The str is decoded as ASCII for the comparison, so the two are equal and the result is
       // True.
       return binary([](PyObject *a, PyObject *b) { return PyObject_RichCompare(a, b, Py_EQ); }, text("a"),
                     unicode("a"));
     }},
    {"longer dict < dict",
     [] {
       // Python 2 orders dicts by size first, so one entry against none gives False without
       // looking at the contents.
       return binary([](PyObject *a, PyObject *b) { return PyObject_RichCompare(a, b, Py_LT); },
                     Py_BuildValue("{i:i}", 1, 2), PyDict_New());
     }},
    {"startswith with a start", [] { return compare::call_method(text("abcd"), "startswith", "(si)", "cd", 2); }},
    {"startswith a tuple", [] { return compare::call_method(text("abcd"), "startswith", "((ss))", "x", "ab"); }},
    {"startswith 5", [] { return compare::call_method(text("abcd"), "startswith", "(i)", 5); }},
    {"join of ints", [] { return compare::call_method(text(","), "join", "([ii])", 1, 2); }},
    {"join of unicode", [] { return compare::call_method(text(","), "join", "([sN])", "a", unicode("b")); }},
    {"split with an empty separator", [] { return compare::call_method(text("a b"), "split", "(s)", ""); }},
    {"split with a maximum", [] { return compare::call_method(text(" a  b c "), "split", "(Oi)", Py_None, 1); }},
    {"split with a maximum, trailing blanks",
     [] { return compare::call_method(text("a b  "), "split", "(Oi)", Py_None, 1); }},
    {"split with a maximum, nothing after",
     [] { return compare::call_method(text("a  "), "split", "(Oi)", Py_None, 1); }},
    {"split with a maximum of 0", [] { return compare::call_method(text(" a b "), "split", "(Oi)", Py_None, 0); }},
    {"split of mixed whitespace", [] { return compare::call_method(text("a\tb\n c"), "split", "(Oi)", Py_None, 2); }},
    {"split of blanks", [] { return compare::call_method(text("   "), "split", "(Oi)", Py_None, 1); }},
    {"split of nothing", [] { return compare::call_method(text(""), "split", "()"); }},
    {"split by a separator with a maximum",
     [] { return compare::call_method(text("a,b,,c,"), "split", "(si)", ",", 2); }},
};

}  // namespace

int main(int argc, char **argv) {
  // Must precede run_all, since the lambdas create Python objects and raise exceptions in the
  // running interpreter.
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
