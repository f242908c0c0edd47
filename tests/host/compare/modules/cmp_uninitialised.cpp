// An extension module whose init function makes no module.
#include <Python.h>

extern "C" __attribute__((visibility("default"))) void initcmp_uninitialised(void) {}
