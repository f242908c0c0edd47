/* Pieces that int, long and float share. Not part of the interpreter's
 * interface: nothing outside host/ includes this. */
#ifndef PYHOST_INTERNAL_NUMBER_H
#define PYHOST_INTERNAL_NUMBER_H

#include "Python.h"

/* The white space that number literals may have around them: C's isspace
 * in the C locale, whatever the locale is. */
inline bool pyhost_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/* The text of a unicode number literal as int(), long() and float() read
 * it: white space becomes ' ', a decimal digit of any script its ASCII
 * digit, other characters below 256 their byte; anything else (NUL
 * included) raises UnicodeEncodeError of the 'decimal' codec. A new str,
 * or NULL. (host/objects/unicodeobject.cpp) */
PyObject *pyhost_decimal_text(PyObject *unicode);

/* Value of a character as a digit in bases up to 36; 37 for anything else. */
inline int pyhost_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 37;
}

/* Set ValueError "invalid literal for KIND() with base BASE: R" and return
 * NULL, R being the repr of the text (its first 200 bytes) or of the
 * object. host/objects/longobject.cpp. */
PyObject *pyhost_invalid_literal(const char *kind, int base, const char *text);
PyObject *pyhost_invalid_literal_object(const char *kind, int base, PyObject *text);

#endif /* !PYHOST_INTERNAL_NUMBER_H */
