// Comparison: every pair of a set of built-in values under PyObject_Compare
// and the six rich comparisons (numbers of mixed kinds compare exactly,
// None before everything, numbers before other types, other types by name),
// and sorting a mixed list.
#include "compare.h"

#include <math.h>

#include <string>
#include <vector>

namespace {

// The spelling picks the type: a trailing L makes a long, one of '.', 'e' or 'n' makes a float,
// and the rest become ints. So 1L, 1.0 and 1 give three objects of equal value.
PyObject *number(const char *text) {
  std::string t = text;
  if (!t.empty() && t.back() == 'L') return PyLong_FromString(&t[0], NULL, 10);
  // The 'n' is there for inf and -inf, which have neither a point nor an exponent and would
  // otherwise go to the int parser and fail.
  if (t.find_first_of(".en") != std::string::npos) {
    PyObject *s = PyString_FromString(t.c_str());
    PyObject *f = PyFloat_FromString(s, NULL);
    Py_DECREF(s);
    return f;
  }
  // A number too big for a C long comes back as a Python long, not as an error. With a 64-bit
  // long, both 9223372036854775807 and -9223372036854775808 still fit an int.
  return PyInt_FromString(&t[0], NULL, 10);
}

// Values whose order does not depend on where they live.
std::vector<PyObject *> values() {
  // Neighbours that a conversion to double would merge: 9007199254740993 is 2**53 + 1 and would
  // round to 9007199254740992.0, yet it must compare greater. The same holds for 2**63 - 1 against
  // 2**63, and for 2**100 + 1 against 2**100.
  const char *const numbers[] = {"1",
                                 "1L",
                                 "2",
                                 "9223372036854775807",
                                 "9223372036854775808L",
                                 "-9223372036854775808",
                                 "-9223372036854775809L",
                                 "1.5",
                                 "1.0",
                                 "-0.5",
                                 "9007199254740992.0",
                                 "9007199254740993",
                                 "9007199254740993L",
                                 "9223372036854775808.0",
                                 "1.2676506002282294e+30",
                                 "1267650600228229401496703205376L",
                                 "1267650600228229401496703205377L",
                                 "-1.2676506002282294e+30",
                                 "inf",
                                 "-inf"};
  std::vector<PyObject *> v;
  for (const char *n : numbers) v.push_back(number(n));
  // 10**400 is beyond the largest double, so comparing it with a float cannot go through a plain
  // conversion; it still sorts below inf.
  v.push_back(PyLong_FromString(const_cast<char *>(("1" + std::string(400, '0')).c_str()), NULL, 10));
  // None and True are shared objects, so the vector needs its own reference for main to release at
  // the end.
  Py_INCREF(Py_None);
  v.push_back(Py_None);
  Py_INCREF(Py_True);
  v.push_back(Py_True);
  v.push_back(PyString_FromString("a"));
  v.push_back(PyString_FromString("ab"));
  v.push_back(PyUnicode_FromString("a"));
  v.push_back(PyUnicode_FromString("b"));
  v.push_back(PyList_New(0));
  v.push_back(Py_BuildValue("[i]", 1));
  v.push_back(PyTuple_New(0));
  v.push_back(Py_BuildValue("(i)", 1));
  v.push_back(Py_BuildValue("(ii)", 1, 2));
  v.push_back(PyDict_New());
  v.push_back(Py_BuildValue("{i:i}", 1, 2));
  // Differs from the dict before it in the value alone; the two-key dict after it is greater by
  // its length.
  v.push_back(Py_BuildValue("{i:i}", 1, 3));
  v.push_back(Py_BuildValue("{i:i,i:i}", 0, 0, 5, 5));
  return v;
}

// One text per pair: PyObject_Compare, then <, <=, ==, !=, >, >= as 0/1 or E.
// The three-way comparison, then <, <=, ==, !=, >, >=. Without three_way,
// the rich comparisons alone: a float against nan has no order, and both
// interpreters' PyObject_Compare then fall back to the objects' addresses.
std::string relation(PyObject *a, PyObject *b, bool three_way = true) {
  std::string out;
  if (three_way) {
    int c = PyObject_Compare(a, b);
    // -1 means both "less" and "failed", so the pending exception decides. It must be cleared, or
    // it would leak into the comparisons that follow.
    if (PyErr_Occurred()) {
      PyErr_Clear();
      out += "E";
    } else {
      out += std::to_string(c);
    }
    out += " ";
  }
  for (int op = Py_LT; op <= Py_GE; op++) {
    // Comparing 1 with 2 gives "-1 110100" in full. For == and != this call answers by identity
    // first, so an object equals itself even when it is nan.
    int r = PyObject_RichCompareBool(a, b, op);
    if (r < 0) {
      PyErr_Clear();
      out += "E";
    } else {
      out += std::to_string(r);
    }
  }
  return out;
}

std::string repr_text(PyObject *o) {
  PyObject *r = PyObject_Repr(o);
  std::string text = r != NULL ? PyString_AS_STRING(r) : "?";
  Py_XDECREF(r);
  // Keeps names to 40 characters: 10**400 has 401 digits and an L, and is cut to 37 plus the dots.
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

bool is_text(PyObject *o) { return PyString_Check(o) || PyUnicode_Check(o); }

PyObject *sorted(const std::vector<PyObject *> &v, bool (*keep)(PyObject *)) {
  PyObject *list = PyList_New(0);
  for (PyObject *a : v)
    if (keep(a)) PyList_Append(list, a);
  // The sort is stable, so reversing first makes equal values come out backwards: True, 1.0, 1L,
  // 1. That shows whether ties keep their input order.
  PyList_Reverse(list);
  if (PyList_Sort(list) < 0) {
    Py_DECREF(list);
    return NULL;
  }
  return list;
}

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  std::vector<PyObject *> v = values();
  for (PyObject *a : v) {
    std::string name = "against " + repr_text(a);
    compare::begin(name.c_str());
    for (PyObject *b : v) printf("%s: %s\n", repr_text(b).c_str(), relation(a, b).c_str());
  }
  PyObject *nan = PyFloat_FromDouble(NAN);
  compare::begin("everything against nan, and nan against everything");
  for (PyObject *b : v)
    printf("%s: %s | %s\n", repr_text(b).c_str(), relation(b, nan, false).c_str(), relation(nan, b, false).c_str());
  // One object on both sides gives 001000: == holds by identity and the rest are 0.
  printf("nan: %s\n", relation(nan, nan, false).c_str());
  Py_DECREF(nan);
  compare::begin("sorted, without texts");
  // Without texts the order is consistent. With them it can run in a circle: 'ab' < () and () <
  // u'a' by type name, but u'a' < 'ab' by content, so the second result depends on which pairs the
  // sort compares.
  compare::show(sorted(v, [](PyObject *o) { return !is_text(o); }));
  compare::begin("sorted, with texts");
  compare::show(sorted(v, [](PyObject *) { return true; }));
  for (PyObject *a : v) Py_DECREF(a);
  return 0;
}
