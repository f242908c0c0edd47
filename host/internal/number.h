/* Pieces that int and long share. Not part of the interpreter's interface:
 * nothing outside host/ includes this. */
#ifndef PYHOST_INTERNAL_NUMBER_H
#define PYHOST_INTERNAL_NUMBER_H

#include "Python.h"

/* Set ValueError "invalid literal for KIND() with base BASE: R" and return
 * NULL, R being the repr of the text (its first 200 bytes) or of the
 * object. host/objects/longobject.cpp. */
PyObject *pyhost_invalid_literal(const char *kind, int base, const char *text);
PyObject *pyhost_invalid_literal_object(const char *kind, int base, PyObject *text);

#endif /* !PYHOST_INTERNAL_NUMBER_H */
