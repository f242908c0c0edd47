/* PyOS_snprintf: the C library's vsnprintf with the interpreter's guarantee
 * that the buffer is always NUL-terminated, even when the C library
 * reports an error. */

#include "Python.h"

#include <stdio.h>

int PyOS_snprintf(char *str, size_t size, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int rc = PyOS_vsnprintf(str, size, format, va);
  va_end(va);
  return rc;
}

int PyOS_vsnprintf(char *str, size_t size, const char *format, va_list va) {
  int len = vsnprintf(str, size, format, va);
  if (size > 0) str[size - 1] = '\0';
  return len;
}
