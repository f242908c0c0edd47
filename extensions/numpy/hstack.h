/* numpy.hstack, for the module's method table. */
#ifndef PYHOST_NUMPY_HSTACK_H
#define PYHOST_NUMPY_HSTACK_H

#include "Python.h"

PyObject *numpy_hstack(PyObject *module, PyObject *args, PyObject *kwds);

#endif /* !PYHOST_NUMPY_HSTACK_H */
