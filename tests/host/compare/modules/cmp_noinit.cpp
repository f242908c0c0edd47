// A shared object without the init function an extension module needs.
extern "C" __attribute__((visibility("default"))) int cmp_noinit_something(void) { return 1; }
