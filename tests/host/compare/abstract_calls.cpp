// The abstract number, sequence and mapping calls an ordinary extension
// uses beyond the operators: power and divmod, the unary and shift
// operators, the in-place forms, searching and deleting in sequences,
// HasKey, DelItemString and the long long conversion with overflow.
#include "compare.h"

namespace {

using compare::integer;
using compare::text;

// op(a, b) with both operands released.
PyObject *binary(PyObject *(*op)(PyObject *, PyObject *), PyObject *a, PyObject *b) {
  // If creating either operand failed, the operation is skipped and NULL goes back, leaving the
  // exception from that failure in place. Py_XDECREF accepts NULL, so whichever operand does exist
  // is still released.
  PyObject *result = a != NULL && b != NULL ? op(a, b) : NULL;
  Py_XDECREF(a);
  Py_XDECREF(b);
  return result;
}

// Takes over the caller's reference to the operand, as the two-operand helper does, so a case can
// pass a freshly created object inline without keeping a variable for it.
PyObject *unary(PyObject *(*op)(PyObject *), PyObject *a) {
  PyObject *result = a != NULL ? op(a) : NULL;
  Py_XDECREF(a);
  return result;
}

// Consumes all three references, the modulus included. A plain power with no modulus is requested
// by passing None, not NULL, because a NULL here counts as a failed operand and suppresses the
// call.
PyObject *power(PyObject *(*op)(PyObject *, PyObject *, PyObject *), PyObject *a, PyObject *b, PyObject *c) {
  PyObject *result = a != NULL && b != NULL && c != NULL ? op(a, b, c) : NULL;
  Py_XDECREF(a);
  Py_XDECREF(b);
  Py_XDECREF(c);
  return result;
}

PyObject *none() {
  // power() releases its third argument like any other, so None has to be handed over as an owned
  // reference. Without this increment each plain power case would drop a reference it never held.
  Py_INCREF(Py_None);
  return Py_None;
}

// The value -1 alone is not proof of failure, so the pending exception is checked too. An item
// that PySequence_Index cannot find gives -1 with ValueError set, and so becomes NULL here.
PyObject *size_result(Py_ssize_t n) { return n == -1 && PyErr_Occurred() ? NULL : PyInt_FromSsize_t(n); }

PyObject *list_of_three() { return Py_BuildValue("[iii]", 1, 2, 1); }

// The in-place operator applied to a list, and the list afterwards: the
// same object when the operation works in place.
PyObject *in_place_on_list(PyObject *(*op)(PyObject *, PyObject *), PyObject *operand) {
  // The list is kept in a variable because its address is needed after the operation. With operand
  // [4], += turns [1, 2, 1] into [1, 2, 1, 4] and returns the same list, so the outcome is ([1, 2,
  // 1, 4], True).
  PyObject *list = list_of_three();
  PyObject *result = list != NULL && operand != NULL ? op(list, operand) : NULL;
  // "O" takes a reference of its own to result, which is why result is still released below, while
  // "N" consumes the new bool. When the operation works in place, result and list are two owned
  // references to one object, and both must be dropped.
  PyObject *shown = result != NULL ? Py_BuildValue("(ON)", result, PyBool_FromLong(result == list)) : NULL;
  Py_XDECREF(result);
  Py_XDECREF(list);
  Py_XDECREF(operand);
  return shown;
}

PyObject *long_long_overflow(PyObject *v) {
  if (v == NULL) return NULL;
  // The conversion stores only 0, 1 or -1 here, so starting from 7 makes it visible in the output
  // if the call ever left the variable untouched.
  int overflow = 7;
  PY_LONG_LONG x = PyLong_AsLongLongAndOverflow(v, &overflow);
  Py_DECREF(v);
  // Out-of-range input returns -1 with no exception and reports its direction through overflow, so
  // it must pass this test. 2**63 gives (-1, 1) and -2**63-1 gives (-1, -1), whereas -2**63 still
  // fits and comes back unchanged with overflow 0.
  if (x == -1 && PyErr_Occurred()) return NULL;
  return Py_BuildValue("(Li)", x, overflow);
}

// Builds integers too large for a C literal from decimal text. The NULL end pointer makes the
// parser reject trailing characters, and the cast is there because the API takes a non-const char
// pointer.
PyObject *big(const char *digits) { return PyLong_FromString(const_cast<char *>(digits), NULL, 10); }

// Each entry pairs a label with a lambda that captures nothing, so building the table makes no
// Python calls and every run creates fresh operands. Many entries are meant to fail, such as a
// zero modulus or a string operand. Others pin down rounding toward minus infinity: divmod(7, -2)
// is (-4, -1), -9 >> 1 is -5 and -7 % 4 is 1.
const compare::Case cases[] = {
    {"2 ** 10", [] { return power(PyNumber_Power, integer(2), integer(10), none()); }},
    {"pow(3, 4, 5)", [] { return power(PyNumber_Power, integer(3), integer(4), integer(5)); }},
    {"2 ** -1", [] { return power(PyNumber_Power, integer(2), integer(-1), none()); }},
    {"2.0 ** 0.5", [] { return power(PyNumber_Power, PyFloat_FromDouble(2.0), PyFloat_FromDouble(0.5), none()); }},
    {"2 ** 100", [] { return power(PyNumber_Power, integer(2), integer(100), none()); }},
    {"'a' ** 2", [] { return power(PyNumber_Power, text("a"), integer(2), none()); }},
    {"pow('a', 2, 3)", [] { return power(PyNumber_Power, text("a"), integer(2), integer(3)); }},
    {"pow(2, 3, 0)", [] { return power(PyNumber_Power, integer(2), integer(3), integer(0)); }},
    {"pow(2.0, 3, 5)", [] { return power(PyNumber_Power, PyFloat_FromDouble(2.0), integer(3), integer(5)); }},
    {"divmod(7, -2)", [] { return binary(PyNumber_Divmod, integer(7), integer(-2)); }},
    {"divmod(7.5, 2)", [] { return binary(PyNumber_Divmod, PyFloat_FromDouble(7.5), integer(2)); }},
    {"divmod(1, 0)", [] { return binary(PyNumber_Divmod, integer(1), integer(0)); }},
    {"divmod('a', 2)", [] { return binary(PyNumber_Divmod, text("a"), integer(2)); }},
    {"~5", [] { return unary(PyNumber_Invert, integer(5)); }},
    {"~2**70", [] { return unary(PyNumber_Invert, big("1180591620717411303424")); }},
    {"~1.5", [] { return unary(PyNumber_Invert, PyFloat_FromDouble(1.5)); }},
    {"+-3", [] { return unary(PyNumber_Positive, integer(-3)); }},
    {"+'a'", [] { return unary(PyNumber_Positive, text("a")); }},
    {"6 ^ 3", [] { return binary(PyNumber_Xor, integer(6), integer(3)); }},
    {"True ^ True", [] { return binary(PyNumber_Xor, PyBool_FromLong(1), PyBool_FromLong(1)); }},
    {"'a' ^ 2", [] { return binary(PyNumber_Xor, text("a"), integer(2)); }},
    {"-9 >> 1", [] { return binary(PyNumber_Rshift, integer(-9), integer(1)); }},
    {"1 >> -1", [] { return binary(PyNumber_Rshift, integer(1), integer(-1)); }},
    {"1.0 >> 1", [] { return binary(PyNumber_Rshift, PyFloat_FromDouble(1.0), integer(1)); }},
    {"x += 2 (int)", [] { return binary(PyNumber_InPlaceAdd, integer(5), integer(2)); }},
    {"x += 2 (str)", [] { return binary(PyNumber_InPlaceAdd, text("a"), integer(2)); }},
    {"x += 'b' (str)", [] { return binary(PyNumber_InPlaceAdd, text("a"), text("b")); }},
    {"x -= 'a'", [] { return binary(PyNumber_InPlaceSubtract, integer(5), text("a")); }},
    {"x *= 3 (str)", [] { return binary(PyNumber_InPlaceMultiply, text("ab"), integer(3)); }},
    {"x *= 'a' (list)", [] { return in_place_on_list(PyNumber_InPlaceMultiply, text("a")); }},
    {"x += [4] (list)", [] { return in_place_on_list(PyNumber_InPlaceAdd, Py_BuildValue("[i]", 4)); }},
    {"x *= 2 (list)", [] { return in_place_on_list(PyNumber_InPlaceMultiply, integer(2)); }},
    {"x /= 2", [] { return binary(PyNumber_InPlaceDivide, integer(7), integer(2)); }},
    {"x /= 'a'", [] { return binary(PyNumber_InPlaceTrueDivide, integer(7), text("a")); }},
    {"x //= 2.0", [] { return binary(PyNumber_InPlaceFloorDivide, integer(7), PyFloat_FromDouble(2.0)); }},
    {"x %= 4", [] { return binary(PyNumber_InPlaceRemainder, integer(-7), integer(4)); }},
    {"x <<= 70", [] { return binary(PyNumber_InPlaceLshift, integer(1), integer(70)); }},
    {"x >>= 'a'", [] { return binary(PyNumber_InPlaceRshift, integer(1), text("a")); }},
    {"x &= 6", [] { return binary(PyNumber_InPlaceAnd, integer(3), integer(6)); }},
    {"x ^= 6", [] { return binary(PyNumber_InPlaceXor, integer(3), integer(6)); }},
    {"x |= 'a'", [] { return binary(PyNumber_InPlaceOr, integer(3), text("a")); }},
    {"x **= 3", [] { return power(PyNumber_InPlacePower, integer(2), integer(3), none()); }},
    {"x **= 'a'", [] { return power(PyNumber_InPlacePower, integer(2), text("a"), none()); }},
    {"index of 2",
     [] {
       PyObject *list = list_of_three();
       PyObject *two = integer(2);
       // Index gives the position of the first match, which for 2 in [1, 2, 1] is 1.
       PyObject *result = size_result(PySequence_Index(list, two));
       Py_XDECREF(two);
       Py_XDECREF(list);
       return result;
     }},
    {"index of 9",
     [] {
       PyObject *t = Py_BuildValue("(ii)", 1, 2);
       PyObject *nine = integer(9);
       PyObject *result = size_result(PySequence_Index(t, nine));
       Py_XDECREF(nine);
       Py_XDECREF(t);
       return result;
     }},
    {"index in an int",
     [] {
       PyObject *five = integer(5);
       // The same int serves as sequence and as item, so there is one reference to release. An int
       // cannot be iterated, so the search ends in TypeError.
       PyObject *result = size_result(PySequence_Index(five, five));
       Py_XDECREF(five);
       return result;
     }},
    {"count of 1",
     [] {
       PyObject *list = list_of_three();
       // A float is searched for among ints on purpose: matching is by equality, not type, so 1.0
       // matches both ones and the count is 2.
       PyObject *one = PyFloat_FromDouble(1.0);
       PyObject *result = size_result(PySequence_Count(list, one));
       Py_XDECREF(one);
       Py_XDECREF(list);
       return result;
     }},
    {"count in a str",
     [] {
       PyObject *s = text("abca");
       PyObject *a = text("a");
       PyObject *result = size_result(PySequence_Count(s, a));
       Py_XDECREF(a);
       Py_XDECREF(s);
       return result;
     }},
    {"in",
     [] {
       PyObject *list = list_of_three();
       PyObject *two = integer(2), *nine = integer(9);
       PyObject *result = Py_BuildValue("(ii)", PySequence_In(list, two), PySequence_In(list, nine));
       Py_XDECREF(two);
       Py_XDECREF(nine);
       Py_XDECREF(list);
       return result;
     }},
    {"in an int",
     [] {
       PyObject *five = integer(5);
       PyObject *result = compare::int_result(PySequence_In(five, five));
       Py_XDECREF(five);
       return result;
     }},
    {"del list[-1]",
     [] {
       PyObject *list = list_of_three();
       // A negative index has the length added first, so -1 becomes 2 and [1, 2] remains.
       if (PySequence_DelItem(list, -1) < 0) {
         Py_DECREF(list);
         // The cast gives both return statements the same type, which the lambda's deduced return
         // type requires.
         return (PyObject *)NULL;
       }
       return list;
     }},
    {"del list[5]",
     [] {
       PyObject *list = list_of_three();
       // The status is saved so the list can be released before the result is built. Index 5 lies
       // beyond the three items, so the deletion fails with IndexError.
       int status = PySequence_DelItem(list, 5);
       Py_DECREF(list);
       return compare::int_result(status);
     }},
    {"del tuple[0]",
     [] {
       PyObject *t = Py_BuildValue("(i)", 1);
       // Tuples are immutable, so even a valid index is refused with TypeError.
       int status = PySequence_DelItem(t, 0);
       Py_DECREF(t);
       return compare::int_result(status);
     }},
    {"del int[0]",
     [] {
       PyObject *five = integer(5);
       int status = PySequence_DelItem(five, 0);
       Py_DECREF(five);
       return compare::int_result(status);
     }},
    {"HasKey",
     [] {
       PyObject *d = Py_BuildValue("{s:i}", "a", 1);
       // The empty list is a key that cannot be hashed, so looking it up raises an error inside
       // the call rather than simply missing.
       PyObject *a = text("a"), *b = text("b"), *unhashable = PyList_New(0);
       PyObject *result =
           Py_BuildValue("(iii)", PyMapping_HasKey(d, a), PyMapping_HasKey(d, b), PyMapping_HasKey(d, unhashable));
       // HasKey answers 0 for a failed lookup as well as for an absent key, so this checks
       // separately whether an exception was left behind. It is read before the releases, so it
       // reflects the lookups alone.
       bool pending = PyErr_Occurred() != NULL;
       Py_XDECREF(a);
       Py_XDECREF(b);
       Py_XDECREF(unhashable);
       Py_XDECREF(d);
       return pending ? NULL : result;
     }},
    {"HasKey of a list",
     [] {
       PyObject *list = list_of_three();
       PyObject *one = integer(1), *nine = integer(9), *name = text("x");
       // A list answers through ordinary subscripting, so the keys act as indexes: 1 is in range,
       // 9 is not, and a string is no index at all, giving (1, 0, 0).
       PyObject *result = Py_BuildValue("(iii)", PyMapping_HasKey(list, one), PyMapping_HasKey(list, nine),
                                        PyMapping_HasKey(list, name));
       Py_XDECREF(one);
       Py_XDECREF(nine);
       Py_XDECREF(name);
       Py_XDECREF(list);
       return result;
     }},
    {"DelItemString",
     [] {
       PyObject *d = Py_BuildValue("{s:i,s:i}", "a", 1, "b", 2);
       // On success the dictionary itself is the result, showing that only "b" is left.
       if (PyObject_DelItemString(d, const_cast<char *>("a")) < 0) {
         Py_DECREF(d);
         return (PyObject *)NULL;
       }
       return d;
     }},
    {"DelItemString missing",
     [] {
       PyObject *d = PyDict_New();
       int status = PyObject_DelItemString(d, const_cast<char *>("a"));
       Py_DECREF(d);
       return compare::int_result(status);
     }},
    {"DelItemString of a list",
     [] {
       PyObject *list = list_of_three();
       // The name is turned into a string key, which a list does not accept as an index, so this
       // fails with TypeError rather than KeyError.
       int status = PyObject_DelItemString(list, const_cast<char *>("a"));
       Py_DECREF(list);
       return compare::int_result(status);
     }},
    {"AsLongLongAndOverflow 5", [] { return long_long_overflow(integer(5)); }},
    {"AsLongLongAndOverflow 2**63", [] { return long_long_overflow(big("9223372036854775808")); }},
    {"AsLongLongAndOverflow -2**63-1", [] { return long_long_overflow(big("-9223372036854775809")); }},
    {"AsLongLongAndOverflow -2**63", [] { return long_long_overflow(big("-9223372036854775808")); }},
    {"AsLongLongAndOverflow 2.5", [] { return long_long_overflow(PyFloat_FromDouble(2.5)); }},
    {"AsLongLongAndOverflow 'a'", [] { return long_long_overflow(text("a")); }},
};

}  // namespace

int main(int argc, char **argv) {
  // This has to precede run_all, since the cases call the Python API as soon as they are invoked.
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
