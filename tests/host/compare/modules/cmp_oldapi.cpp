// An extension module built for an older C API version (1012).
#include <Python.h>

extern "C" __attribute__((visibility("default"))) void initcmp_oldapi(void) {
  Py_InitModule4("cmp_oldapi", NULL, NULL, NULL, 1012);
}
