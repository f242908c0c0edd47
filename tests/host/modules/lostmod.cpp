// An init that neither makes its module nor raises.
#include "Python.h"

PyMODINIT_FUNC initlostmod(void) {}
