// Integer comparison on 3.x: one integer type of any size, compared by
// value; its digits are the interpreter's business.
#include "protocol/helpers.h"

namespace tonesplit {

int exact_integer_equals(PyObject *object, long value) {
  if (!PyLong_CheckExact(object)) return -2;
  int overflow;
  long own = PyLong_AsLongAndOverflow(object, &overflow);
  if (own == -1 && PyErr_Occurred()) return -1;
  return !overflow && own == value;
}

}  // namespace tonesplit
