/* MemoryError for an array that cannot be allocated, with numpy's message:
 * "Unable to allocate 858. MiB for an array with shape (15000, 60000) and
 * data type uint8". */
#include "ndarray.h"

#include <cmath>
#include <cstdio>
#include <string>

/* numpy's binary size: whole bytes, else three significant figures of the
 * largest unit that keeps the figure below 1024 once rounded. */
static std::string size_text(double bytes) {
  static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const int last_unit = (int)(sizeof units / sizeof units[0]) - 1;
  int unit = bytes >= 2 ? (int)std::floor(std::log2(bytes)) / 10 : 0;
  if (unit > last_unit) unit = last_unit;
  double figure = bytes / std::ldexp(1.0, 10 * unit);
  if (std::nearbyint(figure) == 1024 && unit < last_unit) {
    unit++;
    figure /= 1024;
  }
  char text[64];
  if (unit == 0)
    snprintf(text, sizeof text, "%.0f %s", figure, units[unit]);
  else if (std::nearbyint(figure) < 1000)
    snprintf(text, sizeof text, "%#.3g %s", figure, units[unit]);
  else
    snprintf(text, sizeof text, "%#.0f %s", figure, units[unit]);
  return text;
}

void ndarray_set_memory_error(Py_ssize_t rows, Py_ssize_t cols, int type) {
  std::string shape = "(" + std::to_string(rows) + ", " + std::to_string(cols);
  if (CV_MAT_CN(type) > 1) shape += ", " + std::to_string(CV_MAT_CN(type));
  shape += ")";
  double bytes = (double)rows * cols * CV_ELEM_SIZE(type);
  PyErr_Format(PyExc_MemoryError, "Unable to allocate %s for an array with shape %s and data type %s",
               size_text(bytes).c_str(), shape.c_str(), dtype_name(CV_MAT_DEPTH(type)));
}
