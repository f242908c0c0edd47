/* The type attribute cache's invalidation (host/objects/typeobject.cpp keeps
 * the cache). Every dict that _PyType_Lookup has read (the dicts of the
 * types and classes along an MRO) is watched: a change to a watched dict,
 * or to a type's MRO, moves the epoch on, and every cached answer from an
 * earlier epoch is void. So code that writes a type's dict directly, without
 * PyType_Modified, still never sees a stale answer. */
#ifndef PYHOST_INTERNAL_TYPECACHE_H
#define PYHOST_INTERNAL_TYPECACHE_H

#include "Python.h"

#include <stdint.h>

extern uint64_t pyhost_type_cache_epoch;

/* Interned strings freed so far (host/objects/stringobject.cpp counts them):
 * the cache trusts a name's address only while this stands still. */
extern uint64_t pyhost_interned_deaths;

/* Marks a dict as read by a type lookup (host/objects/dictobject.cpp). */
void pyhost_watch_dict(PyObject *dict);

#endif /* !PYHOST_INTERNAL_TYPECACHE_H */
