/* Free lists for the small objects made most often (tuples, floats, ints),
 * as 2.7 keeps them: a freed object's memory waits for the next object of
 * its kind. Taking from a list still passes the allocation counter, so the
 * failure injection reaches it as it reaches PyObject_Malloc. Under
 * AddressSanitizer the lists, like the allocator's pools, are not used:
 * every object is then the C library's, freed when it dies. */
#ifndef PYHOST_INTERNAL_FREELIST_H
#define PYHOST_INTERNAL_FREELIST_H

#include "Python.h"
#include "internal/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#define PYHOST_NO_POOLS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PYHOST_NO_POOLS 1
#endif
#endif

/* pyhost_allocation_fails, inline: the counter, and the armed failure. */
extern Py_ssize_t pyhost_allocation_counter;
extern Py_ssize_t pyhost_allocations_until_failure;
int pyhost_armed_allocation_fails(void); /* host/memory.cpp */

static inline int pyhost_allocation_fails_inline(void) {
  pyhost_allocation_counter++;
  return pyhost_allocations_until_failure != 0 && pyhost_armed_allocation_fails();
}

/* Up to `limit` freed blocks of `size` bytes, linked through their first word. */
struct PyHostFreeList {
  void *head;
  size_t count;
};

/* A block of `size` bytes: the newest freed one, or a new one. NULL when the
 * failure injection fails this allocation or memory is out (no exception). */
static inline void *pyhost_freelist_take(PyHostFreeList *list, size_t size) {
#ifndef PYHOST_NO_POOLS
  if (list->head != NULL) {
    if (pyhost_allocation_fails_inline()) return NULL;
    void *p = list->head;
    list->head = *(void **)p;
    list->count--;
    return p;
  }
#endif
  return PyObject_Malloc(size);
}

static inline void pyhost_freelist_give(PyHostFreeList *list, void *p, size_t limit) {
#ifndef PYHOST_NO_POOLS
  if (list->count < limit) {
    *(void **)p = list->head;
    list->head = p;
    list->count++;
    return;
  }
#endif
  PyObject_Free(p);
}

#endif /* !PYHOST_INTERNAL_FREELIST_H */
