// The number protocol's operators and conversions on the built-in types,
// and their messages: PyNumber_Add and the others, PyNumber_Int/Long/Float/Index.
#include "compare.h"

#include <math.h>

using compare::integer;
using compare::text;

namespace {

// Py_RETURN_NONE adds a reference before it returns, so binary and unary can release None exactly
// like a newly built operand. Handing out the bare Py_None pointer would take one reference too
// many from the shared object in each case that uses it.
PyObject *none() { Py_RETURN_NONE; }

// op(left, right); takes both references.
PyObject *binary(PyObject *(*op)(PyObject *, PyObject *), PyObject *left, PyObject *right) {
  // A failed constructor such as Py_BuildValue passes NULL in here. Then op is skipped and the
  // result is NULL, with the constructor's own exception still pending, so the outcome shows the
  // first thing that went wrong. The number functions themselves must not be handed NULL operands
  // in its place.
  PyObject *result = left != NULL && right != NULL ? op(left, right) : NULL;
  // op borrows its operands, so they are released here, after the call and on the skipped path
  // too. The X forms are needed because one operand can be NULL while the other is a live object
  // that would otherwise leak.
  Py_XDECREF(left);
  Py_XDECREF(right);
  // The result carries its own reference and outlives the operands, even where op hands back one
  // of them. It is NULL with an exception set when op refuses the types, as for 0 + None.
  return result;
}

// The one-operand counterpart of binary, with the same ownership: the caller gives the operand
// away and gets a new reference or NULL.
PyObject *unary(PyObject *(*op)(PyObject *), PyObject *operand) {
  PyObject *result = operand != NULL ? op(operand) : NULL;
  // PyNumber_Index(5) returns the very int it was given with one more reference, so this release
  // leaves the result alive.
  Py_XDECREF(operand);
  return result;
}

// Each entry pairs a label with a lambda that captures nothing and builds its operands anew, so no
// case depends on another. Many entries are expected to raise, because the message is part of what
// is checked: 'ab' * 0.8 is a TypeError, 1 / 0 a ZeroDivisionError, int('4x') a ValueError, and
// int(inf) an OverflowError. Among the others, Divide(7, 2) on ints floors to 3 while TrueDivide
// gives 3.5, FloorDivide(7.5, 2) gives 3.0, Int(-7.9) truncates toward zero to -7, and 'ab' * -1
// is the empty string.
const compare::Case cases[] = {
    {"PyNumber_Add(2, 3)", [] { return binary(PyNumber_Add, integer(2), integer(3)); }},
    {"PyNumber_Add(2, 1.5)", [] { return binary(PyNumber_Add, integer(2), PyFloat_FromDouble(1.5)); }},
    {"PyNumber_Add([1], [2])", [] { return binary(PyNumber_Add, Py_BuildValue("[i]", 1), Py_BuildValue("[i]", 2)); }},
    {"PyNumber_Add((1,), (2,))", [] { return binary(PyNumber_Add, Py_BuildValue("(i)", 1), Py_BuildValue("(i)", 2)); }},
    {"PyNumber_Add('ab', 'cd')", [] { return binary(PyNumber_Add, text("ab"), text("cd")); }},
    {"PyNumber_Multiply('ab', 2)", [] { return binary(PyNumber_Multiply, text("ab"), integer(2)); }},
    {"PyNumber_Multiply(2, 'ab')", [] { return binary(PyNumber_Multiply, integer(2), text("ab")); }},
    {"PyNumber_Multiply([0], 3)", [] { return binary(PyNumber_Multiply, Py_BuildValue("[i]", 0), integer(3)); }},
    {"PyNumber_Multiply(True, [1])",
     [] { return binary(PyNumber_Multiply, PyBool_FromLong(1), Py_BuildValue("[i]", 1)); }},
    {"PyNumber_Subtract(7, 2)", [] { return binary(PyNumber_Subtract, integer(7), integer(2)); }},
    {"PyNumber_Divide(7, 2)", [] { return binary(PyNumber_Divide, integer(7), integer(2)); }},
    {"PyNumber_TrueDivide(7, 2)", [] { return binary(PyNumber_TrueDivide, integer(7), integer(2)); }},
    {"PyNumber_FloorDivide(7.5, 2)", [] { return binary(PyNumber_FloorDivide, PyFloat_FromDouble(7.5), integer(2)); }},
    {"PyNumber_Remainder(7, 2)", [] { return binary(PyNumber_Remainder, integer(7), integer(2)); }},
    {"PyNumber_And(6, 3)", [] { return binary(PyNumber_And, integer(6), integer(3)); }},
    {"PyNumber_Or(6, 3)", [] { return binary(PyNumber_Or, integer(6), integer(3)); }},
    {"PyNumber_Lshift(1, 4)", [] { return binary(PyNumber_Lshift, integer(1), integer(4)); }},
    {"PyNumber_Add(0, None)", [] { return binary(PyNumber_Add, integer(0), none()); }},
    {"PyNumber_Multiply(None, 1.5)", [] { return binary(PyNumber_Multiply, none(), PyFloat_FromDouble(1.5)); }},
    {"PyNumber_Multiply('ab', 0.8)", [] { return binary(PyNumber_Multiply, text("ab"), PyFloat_FromDouble(0.8)); }},
    {"PyNumber_Multiply(None, [1])", [] { return binary(PyNumber_Multiply, none(), Py_BuildValue("[i]", 1)); }},
    {"PyNumber_Add('[IMAGE] ', 0)", [] { return binary(PyNumber_Add, text("[IMAGE] "), integer(0)); }},
    {"PyNumber_Subtract(None, 1)", [] { return binary(PyNumber_Subtract, none(), integer(1)); }},
    {"PyNumber_Divide([1], 1)", [] { return binary(PyNumber_Divide, Py_BuildValue("[i]", 1), integer(1)); }},
    {"PyNumber_TrueDivide(1, None)", [] { return binary(PyNumber_TrueDivide, integer(1), none()); }},
    {"PyNumber_FloorDivide(None, None)", [] { return binary(PyNumber_FloorDivide, none(), none()); }},
    {"PyNumber_Remainder(None, 1)", [] { return binary(PyNumber_Remainder, none(), integer(1)); }},
    {"PyNumber_And(1.5, 1)", [] { return binary(PyNumber_And, PyFloat_FromDouble(1.5), integer(1)); }},
    {"PyNumber_Or(1, 'a')", [] { return binary(PyNumber_Or, integer(1), text("a")); }},
    {"PyNumber_Lshift(1, 1.5)", [] { return binary(PyNumber_Lshift, integer(1), PyFloat_FromDouble(1.5)); }},
    {"PyNumber_Divide(1, 0)", [] { return binary(PyNumber_Divide, integer(1), integer(0)); }},
    {"PyNumber_Negative(5)", [] { return unary(PyNumber_Negative, integer(5)); }},
    {"PyNumber_Negative(2.5)", [] { return unary(PyNumber_Negative, PyFloat_FromDouble(2.5)); }},
    {"PyNumber_Negative(None)", [] { return unary(PyNumber_Negative, none()); }},
    {"PyNumber_Absolute(-2.5)", [] { return unary(PyNumber_Absolute, PyFloat_FromDouble(-2.5)); }},
    {"PyNumber_Absolute('x')", [] { return unary(PyNumber_Absolute, text("x")); }},
    {"PyNumber_Int(7.9)", [] { return unary(PyNumber_Int, PyFloat_FromDouble(7.9)); }},
    {"PyNumber_Int(-7.9)", [] { return unary(PyNumber_Int, PyFloat_FromDouble(-7.9)); }},
    {"PyNumber_Int(True)", [] { return unary(PyNumber_Int, PyBool_FromLong(1)); }},
    {"PyNumber_Int('42')", [] { return unary(PyNumber_Int, text("42")); }},
    {"PyNumber_Int(u'42')", [] { return unary(PyNumber_Int, PyUnicode_FromString("42")); }},
    {"PyNumber_Int(12L)", [] { return unary(PyNumber_Int, PyLong_FromLong(12)); }},
    {"PyNumber_Int(None)", [] { return unary(PyNumber_Int, none()); }},
    {"PyNumber_Int([])", [] { return unary(PyNumber_Int, PyList_New(0)); }},
    {"PyNumber_Int('4x')", [] { return unary(PyNumber_Int, text("4x")); }},
    {"PyNumber_Int(inf)", [] { return unary(PyNumber_Int, PyFloat_FromDouble(HUGE_VAL)); }},
    {"PyNumber_Long(5)", [] { return unary(PyNumber_Long, integer(5)); }},
    {"PyNumber_Long('12')", [] { return unary(PyNumber_Long, text("12")); }},
    {"PyNumber_Long(2.5)", [] { return unary(PyNumber_Long, PyFloat_FromDouble(2.5)); }},
    {"PyNumber_Long(None)", [] { return unary(PyNumber_Long, none()); }},
    {"PyNumber_Float(3)", [] { return unary(PyNumber_Float, integer(3)); }},
    {"PyNumber_Float('2.5')", [] { return unary(PyNumber_Float, text("2.5")); }},
    {"PyNumber_Float(7L)", [] { return unary(PyNumber_Float, PyLong_FromLong(7)); }},
    {"PyNumber_Float(None)", [] { return unary(PyNumber_Float, none()); }},
    {"PyNumber_Float([])", [] { return unary(PyNumber_Float, PyList_New(0)); }},
    {"PyNumber_Index(5)", [] { return unary(PyNumber_Index, integer(5)); }},
    {"PyNumber_Index(1.5)", [] { return unary(PyNumber_Index, PyFloat_FromDouble(1.5)); }},
    {"PyNumber_Index(True)", [] { return unary(PyNumber_Index, PyBool_FromLong(1)); }},
    {"PyNumber_Index(12L)", [] { return unary(PyNumber_Index, PyLong_FromLong(12)); }},
    {"PyNumber_Index(None)", [] { return unary(PyNumber_Index, none()); }},
    {"PyNumber_Multiply([1], 2L)",
     [] { return binary(PyNumber_Multiply, Py_BuildValue("[i]", 1), PyLong_FromLong(2)); }},
    {"PyNumber_Multiply('ab', -1)", [] { return binary(PyNumber_Multiply, text("ab"), integer(-1)); }},
    {"PyNumber_Add(u'a', 'b')", [] { return binary(PyNumber_Add, PyUnicode_FromString("a"), text("b")); }},
    {"PyNumber_Add('a', u'b')", [] { return binary(PyNumber_Add, text("a"), PyUnicode_FromString("b")); }},
};

}  // namespace

int main(int argc, char **argv) {
  // start goes ahead of the first Python call. The table can be initialized earlier because it
  // holds just labels and function pointers; Python objects appear when a lambda runs.
  compare::start(argv[0]);
  // The array is passed without a count, so a new case needs nothing but its entry in the table. A
  // case that raises is an ordinary outcome and does not change the return value below.
  compare::run_all(cases);
  return 0;
}
