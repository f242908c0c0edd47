/* Raw and object memory over the C library's malloc, with the allocation
 * counter and the one-shot failure injection that the testing aids arm, and
 * a small-object allocator for object memory, as 2.7's: most objects are a
 * few dozen bytes, made and freed by the million.
 *
 * Every request, pooled or not, passes the counter first, so the failure
 * injection reaches each one. Under AddressSanitizer there are no pools:
 * every block is the C library's, so that the sanitizer sees each misuse. */

#include "Python.h"
#include "internal/freelist.h"
#include "internal/runtime.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Read inline by the free lists (internal/freelist.h). */
Py_ssize_t pyhost_allocation_counter;
Py_ssize_t pyhost_allocations_until_failure; /* 0 when no failure is armed */
static int allocation_failed;

int pyhost_init_memory(void) { return 0; }

int pyhost_armed_allocation_fails(void) {
  if (--pyhost_allocations_until_failure > 0) return 0;
  allocation_failed = 1;
  return 1;
}

int pyhost_allocation_fails(void) {
  pyhost_allocation_counter++;
  if (pyhost_allocations_until_failure == 0) return 0;
  return pyhost_armed_allocation_fails();
}

/* Called by the testing aids (host/testing.cpp). */
void pyhost_arm_allocation_failure(Py_ssize_t n) {
  pyhost_allocations_until_failure = n > 0 ? n : 0;
  allocation_failed = 0;
}

Py_ssize_t pyhost_allocation_count(void) { return pyhost_allocation_counter; }

int pyhost_allocation_failed(void) { return allocation_failed; }

/* 2.7 turns a request of 0 bytes into 1, so that a successful call never
 * returns NULL, and refuses sizes a Py_ssize_t cannot hold. */
static void *raw_malloc(size_t n) {
  if (n > (size_t)PY_SSIZE_T_MAX) return NULL;
  if (pyhost_allocation_fails()) return NULL;
  return malloc(n ? n : 1);
}

static void *raw_realloc(void *p, size_t n) {
  if (n > (size_t)PY_SSIZE_T_MAX) return NULL;
  if (pyhost_allocation_fails()) return NULL;
  return realloc(p, n ? n : 1);
}

/* ---- Pools ------------------------------------------------------------
 *
 * Requests of up to 512 bytes are served in size classes 16 bytes apart.
 * A class takes its blocks from pools, pages of 4 KiB carved out of arenas
 * of 256 KiB; a freed block goes on its class's free list, for the next
 * request of that class. Memory stays with the pools for the life of the
 * process, as blocks of the same sizes are soon wanted again.
 *
 * A pool begins with a header naming its arena. Whether a block is pooled
 * is read from the header at the start of its page, which is mapped
 * whatever the block is, and believed only if the arena it names holds that
 * page: a block of the C library's never lies inside an arena. */

#ifndef PYHOST_NO_POOLS

namespace {

const size_t block_step = 16;
const size_t largest_pooled = 512;
const size_t class_count = largest_pooled / block_step;
const size_t pool_size = 4096;
const size_t arena_size = 256 * 1024;

struct PoolHeader {
  uint32_t arena_index;
  uint32_t size_class; /* blocks of (size_class + 1) * block_step bytes */
  uint64_t padding;    /* keeps the blocks 16-byte aligned */
};

struct FreeBlock {
  FreeBlock *next;
};

FreeBlock *free_blocks[class_count];
char *unused_start[class_count]; /* the current pool's never-used blocks */
char *unused_end[class_count];

char **arenas; /* every arena's start, by index */
uint32_t arena_count;
uint32_t arena_room;
char *next_pool; /* pools of the newest arena not yet given out */
char *arenas_end;

/* A fresh pool for class c, or NULL when no memory is left. */
char *new_pool(size_t c) {
  if (next_pool == arenas_end) {
    if (arena_count == arena_room) {
      uint32_t room = arena_room ? arena_room * 2 : 16;
      char **grown = (char **)realloc(arenas, room * sizeof(char *));
      if (grown == NULL) return NULL;
      arenas = grown;
      arena_room = room;
    }
    char *arena = (char *)aligned_alloc(pool_size, arena_size);
    if (arena == NULL) return NULL;
    arenas[arena_count++] = arena;
    next_pool = arena;
    arenas_end = arena + arena_size;
  }
  char *pool = next_pool;
  next_pool += pool_size;
  PoolHeader *header = (PoolHeader *)pool;
  header->arena_index = arena_count - 1;
  header->size_class = (uint32_t)c;
  return pool;
}

inline PoolHeader *pool_of(void *p) {
  PoolHeader *header = (PoolHeader *)((uintptr_t)p & ~(uintptr_t)(pool_size - 1));
  uint32_t index = header->arena_index;
  if (index < arena_count && (uintptr_t)header - (uintptr_t)arenas[index] < arena_size) return header;
  return NULL;
}

/* A block of at least n bytes (n at most largest_pooled), or NULL. */
inline void *pool_malloc(size_t n) {
  size_t c = n == 0 ? 0 : (n - 1) / block_step;
  FreeBlock *block = free_blocks[c];
  if (block != NULL) {
    free_blocks[c] = block->next;
    return block;
  }
  size_t size = (c + 1) * block_step;
  if (unused_start[c] == NULL || (size_t)(unused_end[c] - unused_start[c]) < size) {
    char *pool = new_pool(c);
    if (pool == NULL) return NULL;
    unused_start[c] = pool + sizeof(PoolHeader);
    unused_end[c] = pool + pool_size;
  }
  void *p = unused_start[c];
  unused_start[c] += size;
  return p;
}

inline void pool_free(PoolHeader *pool, void *p) {
  FreeBlock *block = (FreeBlock *)p;
  block->next = free_blocks[pool->size_class];
  free_blocks[pool->size_class] = block;
}

}  // namespace

/* Object memory: small requests from the pools, the rest from malloc. */
static void *object_malloc(size_t n) {
  if (n > (size_t)PY_SSIZE_T_MAX) return NULL;
  if (pyhost_allocation_fails()) return NULL;
  if (n <= largest_pooled) return pool_malloc(n);
  return malloc(n);
}

/* Frees a block of either kind: PyMem_Free and PyObject_Free take both,
 * so memory passed between the two families is still freed rightly. */
static void any_free(void *p) {
  if (p == NULL) return;
  PoolHeader *pool = pool_of(p);
  if (pool != NULL)
    pool_free(pool, p);
  else
    free(p);
}

static void *any_realloc(void *p, size_t n) {
  if (p == NULL) return object_malloc(n);
  PoolHeader *pool = p != NULL ? pool_of(p) : NULL;
  if (pool == NULL) return raw_realloc(p, n);
  if (n > (size_t)PY_SSIZE_T_MAX) return NULL;
  if (pyhost_allocation_fails()) return NULL;
  size_t size = (pool->size_class + 1) * block_step;
  /* Within its class the block stays where it is. */
  if (n <= size && n > size - block_step) return p;
  void *moved = n <= largest_pooled ? pool_malloc(n) : malloc(n);
  if (moved == NULL) return NULL;
  memcpy(moved, p, n < size ? n : size);
  pool_free(pool, p);
  return moved;
}

#else /* PYHOST_NO_POOLS */

static void *object_malloc(size_t n) { return raw_malloc(n); }

static void any_free(void *p) { free(p); }

static void *any_realloc(void *p, size_t n) { return raw_realloc(p, n); }

#endif /* PYHOST_NO_POOLS */

void *PyMem_Malloc(size_t n) { return raw_malloc(n); }

void *PyMem_Realloc(void *p, size_t n) { return any_realloc(p, n); }

void PyMem_Free(void *p) { any_free(p); }

void *PyObject_Malloc(size_t n) { return object_malloc(n); }

void *PyObject_Realloc(void *p, size_t n) { return any_realloc(p, n); }

void PyObject_Free(void *p) { any_free(p); }
