// A shared object that is no module: it lacks initnoinitmod.
#include "Python.h"

extern "C" __attribute__((visibility("default"))) int noinitmod_something(void) { return 1; }
