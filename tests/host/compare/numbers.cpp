// Number arithmetic as the number slots dispatch it: int overflowing into
// long, longs of any size, floats with any operand, the errors, and the unary
// operations and conversions.
#include "compare.h"

#include <string>

namespace {

// A number from its repr: "12L" is a long, anything with '.', 'e', "inf" or
// "nan" a float, the rest an int (or a long when it does not fit).
PyObject *number(const std::string &text) {
  // PyLong_FromString and PyInt_FromString take a non-const char pointer, so the text is copied
  // into a string whose buffer can be passed as &t[0].
  std::string t = text;
  if (!t.empty() && t.back() == 'L') return PyLong_FromString(&t[0], NULL, 10);
  // The long test must come first; after it, the letter n alone catches "inf" and "nan", and e
  // catches "1e308". Plain digits fall through to PyInt_FromString.
  if (t.find_first_of(".en") != std::string::npos) {
    // PyFloat_FromString wants a Python object, so a temporary str carries the text and is
    // released whether or not the parse succeeds.
    PyObject *s = PyString_FromString(t.c_str());
    if (s == NULL) return NULL;
    PyObject *f = PyFloat_FromString(s, NULL);
    Py_DECREF(s);
    return f;
  }
  return PyInt_FromString(&t[0], NULL, 10);
}

// Hands out a new reference to the singleton, so callers release it as they would a computed
// result.
PyObject *not_implemented() {
  Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

// The binary dispatch over the number slots: the left operand's slot, then
// the right operand's when its type differs.
PyObject *binary(PyObject *a, PyObject *b, binaryfunc PyNumberMethods::*slot) {
  // Either type may lack a number table, in which case its slot counts as absent.
  PyNumberMethods *na = Py_TYPE(a)->tp_as_number;
  PyNumberMethods *nb = Py_TYPE(b)->tp_as_number;
  binaryfunc fa = na != NULL ? na->*slot : NULL;
  binaryfunc fb = nb != NULL && Py_TYPE(b) != Py_TYPE(a) ? nb->*slot : NULL;
  // Two different types can share one slot function; dropping the second copy keeps it from being
  // asked twice.
  if (fb == fa) fb = NULL;
  // Both slots receive (a, b) in the written order, even when the right operand's type supplies
  // the function. For 7 + 1L the int slot declines the long, then the long slot computes 8L.
  for (binaryfunc f : {fa, fb}) {
    if (f == NULL) continue;
    PyObject *r = f(a, b);
    // NULL also leaves here: a slot that raised ends the dispatch with its exception set, and only
    // NotImplemented moves on to the next slot.
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  return not_implemented();
}

// Power has its own dispatcher because nb_power takes three arguments; None as the third means no
// modulus. Both operands need a number table with nb_power, which holds for the int, long and
// float objects that number() makes.
PyObject *power(PyObject *a, PyObject *b) {
  for (PyObject *o : {a, b}) {
    PyObject *r = Py_TYPE(o)->tp_as_number->nb_power(a, b, Py_None);
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  return not_implemented();
}

struct Op {
  const char *name;
  binaryfunc PyNumberMethods::*slot;
};

// "/" is the classic division slot, which floors for ints, so -7 / 2 gives -4, while "truediv"
// turns 7 and 2 into 3.5. "**" is absent because its slot has another signature; evaluate() sends
// it to power().
const Op kOps[] = {
    {"+", &PyNumberMethods::nb_add},           {"-", &PyNumberMethods::nb_subtract},
    {"*", &PyNumberMethods::nb_multiply},      {"/", &PyNumberMethods::nb_divide},
    {"//", &PyNumberMethods::nb_floor_divide}, {"truediv", &PyNumberMethods::nb_true_divide},
    {"%", &PyNumberMethods::nb_remainder},     {"divmod", &PyNumberMethods::nb_divmod},
    {"<<", &PyNumberMethods::nb_lshift},       {">>", &PyNumberMethods::nb_rshift},
    {"&", &PyNumberMethods::nb_and},           {"|", &PyNumberMethods::nb_or},
    {"^", &PyNumberMethods::nb_xor},
};

// 10**400: too large for a double.
const std::string kHuge = "1" + std::string(400, '0') + "L";

// The right operand is a std::string because one case uses kHuge, which is built at run time.
// kHuge has to stay defined above kBinary, since the table copies it during initialisation.
struct BinaryCase {
  const char *a;
  const char *op;
  std::string b;
};

struct UnaryCase {
  const char *operand;
  const char *name;
  unaryfunc PyNumberMethods::*slot;
};

// With a 64-bit C long, many int cases sit on the overflow edge: 3037000499 squared is
// 9223372030926249001 and still fits, while -9223372036854775808 / -1 needs 2**63 and becomes a
// long. Likewise -1 << 63 fits but 1 << 63 does not. Mixed signs pin down flooring: -7 % 2 is 1
// and 7 % -2 is -1.
const BinaryCase kBinary[] = {
    {"7", "+", "5"},
    {"9223372036854775807", "+", "1"},
    {"-9223372036854775808", "-", "1"},
    {"9223372036854775807", "*", "2"},
    {"3037000499", "*", "3037000499"},
    {"-9223372036854775808", "/", "-1"},
    {"-9223372036854775808", "%", "-1"},
    {"-7", "/", "2"},
    {"-7", "//", "2"},
    {"-7", "%", "2"},
    {"7", "%", "-2"},
    {"-7", "divmod", "2"},
    {"7", "truediv", "2"},
    {"9007199254740993", "truediv", "1"},
    {"1", "<<", "62"},
    {"1", "<<", "63"},
    {"-1", "<<", "63"},
    {"3", "<<", "100"},
    {"-1", ">>", "70"},
    {"-9", ">>", "1"},
    {"5", "&", "3"},
    {"5", "|", "3"},
    {"5", "^", "3"},
    {"2", "**", "10"},
    {"2", "**", "64"},
    {"-3", "**", "3"},
    {"2", "**", "-1"},
    {"7", "+", "1L"},
    {"7", "+", "0.5"},
    {"1267650600228229401496703217721L", "+", "-1798465042647412146620280340569649349251249L"},
    {"1267650600228229401496703217721L", "*", "-1798465042647412146620280340569649349251249L"},
    {"1267650600228229401496703217721L", "//", "12157665459056928801L"},
    {"-1798465042647412146620280340569649349251249L", "//", "12157665459056928801L"},
    {"1267650600228229401496703217721L", "//", "-1798465042647412146620280340569649349251249L"},
    {"1267650600228229401496703217721L", "%", "12157665459056928801L"},
    {"-1798465042647412146620280340569649349251249L", "%", "12157665459056928801L"},
    {"1267650600228229401496703217721L", "%", "-1798465042647412146620280340569649349251249L"},
    {"-1798465042647412146620280340569649349251249L", "divmod", "12157665459056928801L"},
    {"-1798465042647412146620280340569649349251249L", ">>", "3"},
    {"-1798465042647412146620280340569649349251249L", "<<", "45"},
    {"-1798465042647412146620280340569649349251249L", "&", "1180591620717411303423L"},
    {"-1798465042647412146620280340569649349251249L", "|", "1267650600228229401496703217721L"},
    {"-1798465042647412146620280340569649349251249L", "^", "1267650600228229401496703217721L"},
    {"3", "**", "100"},
    {"1267650600228229401496703217721L", "truediv", "12157665459056928801L"},
    {"1267650600228229401496703217721L", "-", "1267650600228229401496703217721L"},
    {"1267650600228229401496703217721L", "+", "0.5"},
    {"0.1", "+", "0.2"},
    {"7.5", "//", "2"},
    {"-7.5", "%", "2"},
    {"7.5", "%", "-2"},
    {"-7.5", "divmod", "2"},
    {"1", "/", "4.0"},
    {"2.0", "**", "-1"},
    {"-8.0", "**", "3"},
    {"1e308", "*", "10"},
    {"1", "/", "0"},
    {"1", "//", "0"},
    {"1", "%", "0"},
    {"1", "divmod", "0"},
    {"1", "truediv", "0"},
    {"1L", "//", "0L"},
    {"1.0", "/", "0"},
    {"1.0", "%", "0.0"},
    {"1.0", "divmod", "0"},
    {"1.0", "//", "0"},
    {"0.0", "**", "-1"},
    {"-8.0", "**", "0.5"},
    {"1", "<<", "-1"},
    {"1L", ">>", "-1"},
    {"1.5", "+", kHuge},
};

// Negating or taking the absolute value of -2**63 gives 2**63, one past the largest 64-bit int.
// The nb_int cases go both ways: 1099511627776L (2**40) fits an int, while 1e20 has to become a
// long; inf and nan have no integer value and raise.
const UnaryCase kUnary[] = {
    {"-9223372036854775808", "nb_negative", &PyNumberMethods::nb_negative},
    {"-9223372036854775808", "nb_absolute", &PyNumberMethods::nb_absolute},
    {"5", "nb_invert", &PyNumberMethods::nb_invert},
    {"-1267650600228229401496703217721L", "nb_absolute", &PyNumberMethods::nb_absolute},
    {"1267650600228229401496703217721L", "nb_invert", &PyNumberMethods::nb_invert},
    {"0L", "nb_negative", &PyNumberMethods::nb_negative},
    {"-2.5", "nb_absolute", &PyNumberMethods::nb_absolute},
    {"0.0", "nb_negative", &PyNumberMethods::nb_negative},
    {"7.9", "nb_int", &PyNumberMethods::nb_int},
    {"-7.9", "nb_int", &PyNumberMethods::nb_int},
    {"1e20", "nb_int", &PyNumberMethods::nb_int},
    {"-9223372036854775808.0", "nb_int", &PyNumberMethods::nb_int},
    {"inf", "nb_int", &PyNumberMethods::nb_int},
    {"nan", "nb_int", &PyNumberMethods::nb_int},
    {"-inf", "nb_long", &PyNumberMethods::nb_long},
    {"2.5", "nb_long", &PyNumberMethods::nb_long},
    {"1099511627776L", "nb_int", &PyNumberMethods::nb_int},
    {"1267650600228229401496703217721L", "nb_int", &PyNumberMethods::nb_int},
    {"1267650600228229401496703217721L", "nb_float", &PyNumberMethods::nb_float},
    {"12", "nb_long", &PyNumberMethods::nb_long},
    {"12", "nb_float", &PyNumberMethods::nb_float},
};

// Returns a new reference, or NULL with the exception left set when parsing or the operation
// fails. An operator text that is neither "**" nor in kOps would give NULL with no exception, so a
// new operator needs its table entry first.
PyObject *evaluate(const BinaryCase &c) {
  PyObject *x = number(c.a);
  PyObject *y = number(c.b);
  PyObject *result = NULL;
  if (x != NULL && y != NULL) {
    if (std::string(c.op) == "**") {
      result = power(x, y);
    } else {
      for (const Op &o : kOps)
        if (std::string(c.op) == o.name) result = binary(x, y, o.slot);
    }
  }
  // Either operand may be NULL after a failed parse, hence the X forms.
  Py_XDECREF(x);
  Py_XDECREF(y);
  return result;
}

PyObject *evaluate(const UnaryCase &c) {
  PyObject *x = number(c.operand);
  if (x == NULL) return NULL;
  // The slot is called without a null check, so a case must name one that its operand's type fills
  // in. Floats have no nb_invert, for example, and the table applies it just to an int and a long.
  PyObject *result = (Py_TYPE(x)->tp_as_number->*c.slot)(x);
  Py_DECREF(x);
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  for (const BinaryCase &c : kBinary) {
    // Only kHuge, at 402 characters, passes the limit of 60; the longest other right operand has
    // 45. Its label is shortened to 10**400L.
    std::string name = std::string(c.a) + " " + c.op + " " + (c.b.size() > 60 ? "10**400L" : c.b);
    compare::begin(name.c_str());
    compare::show(evaluate(c));
  }
  for (const UnaryCase &c : kUnary) {
    std::string name = std::string(c.name) + "(" + c.operand + ")";
    compare::begin(name.c_str());
    compare::show(evaluate(c));
  }
  return 0;
}
