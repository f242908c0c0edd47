// The objects _show_img reads from its slots rather than making at each
// call: its slice and argument tuple, and what describes the function (its
// local names, code object and defaults), slots of the module's state
// (state/module_state.h).
#ifndef TONESPLIT_DISPLAY_PREPARED_OBJECTS_H
#define TONESPLIT_DISPLAY_PREPARED_OBJECTS_H

#include "Python.h"

namespace tonesplit {

// The five prepared objects, after the names and constants they are made
// of; records the line of the statement that uses the failing one (10, 13 or
// 7).
int create_prepared_objects(void);

// A code object that runs nothing and describes a function: its arguments,
// its locals (varnames), its file, name and first line; the fields that stay
// empty get the shared empty objects. Defined by
// display/code_object_python2.cpp and display/code_object_python3.cpp. New
// reference, or NULL with an exception set.
PyCodeObject *create_code_object(int argcount, int nlocals, int flags, PyObject *varnames, PyObject *filename,
                                 PyObject *name, int firstlineno);

}  // namespace tonesplit

#endif  // TONESPLIT_DISPLAY_PREPARED_OBJECTS_H
