// Helpers over interpreter objects for the runner's scenes and reports.
#pragma once

#include <string>
#include <vector>

#include "Python.h"

namespace runner {

// Ends the scenario (status 3) when a step of its set-up fails.
void check(bool ok, const char *what);
PyObject *checked(PyObject *object, const char *what);

// repr() and str() as text ("<unprintable>" when they fail, with no
// exception left).
std::string repr(PyObject *object);
std::string str(PyObject *object);

// Attribute `name` as text (str), or empty when it has none.
std::string attribute_text(PyObject *object, const char *name);

PyObject *builtins_dict();             // borrowed
PyObject *sys_module();                // borrowed
PyObject *imported(const char *name);  // borrowed from sys.modules, or NULL
// Imports by the import machinery itself, as a C program may, without the
// builtins' __import__, which a scenario may remove. A new reference or NULL.
PyObject *import_directly(const char *name);

// Sets attribute `name` of `object`, taking over `value`; removes it.
void set(PyObject *object, const char *name, PyObject *value);
void remove(PyObject *object, const char *name);

PyObject *shape(std::vector<long> sizes);             // a tuple of ints
PyObject *image(const char *label, PyObject *shape);  // a labelled image (its repr is the label), shape taken over
PyObject *text(const char *utf8);                     // a str
PyObject *big_long(const char *digits);               // a long from its decimal digits

}  // namespace runner
