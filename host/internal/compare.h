/* Rich comparison outcomes that the built-in types share. Not part of the
 * interpreter's interface: nothing outside host/ includes this. */
#ifndef PYHOST_INTERNAL_COMPARE_H
#define PYHOST_INTERNAL_COMPARE_H

#include "Python.h"

/* Whether `a op b` holds for one of the six rich comparison operators;
 * PyObject_RichCompare has already turned any other op away. */
template <typename T>
inline bool pyhost_compare_holds(const T &a, int op, const T &b) {
  switch (op) {
    case Py_LT:
      return a < b;
    case Py_LE:
      return a <= b;
    case Py_EQ:
      return a == b;
    case Py_NE:
      return a != b;
    case Py_GT:
      return a > b;
    case Py_GE:
      return a >= b;
  }
  return false;
}

/* The same for the outcome of a three-way comparison (<0, 0, >0). */
inline bool pyhost_compare_3way_holds(int c, int op) { return pyhost_compare_holds(c, op, 0); }

#endif /* !PYHOST_INTERNAL_COMPARE_H */
