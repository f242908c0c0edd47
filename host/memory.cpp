/* Raw and object memory over the C library's malloc, with the allocation
 * counter and the one-shot failure injection that the testing aids arm. */

#include "Python.h"
#include "internal/runtime.h"

#include <stdlib.h>

static Py_ssize_t allocation_count;
/* Allocations still to go before the armed one fails; 0 when none is armed. */
static Py_ssize_t allocations_until_failure;
static int allocation_failed;

int
pyhost_init_memory(void)
{
    return 0;
}

int
pyhost_allocation_fails(void)
{
    allocation_count++;
    if (allocations_until_failure == 0)
        return 0;
    if (--allocations_until_failure > 0)
        return 0;
    allocation_failed = 1;
    return 1;
}

/* Called by the testing aids (host/testing.cpp). */
void
pyhost_arm_allocation_failure(Py_ssize_t n)
{
    allocations_until_failure = n > 0 ? n : 0;
    allocation_failed = 0;
}

Py_ssize_t
pyhost_allocation_count(void)
{
    return allocation_count;
}

int
pyhost_allocation_failed(void)
{
    return allocation_failed;
}

/* 2.7 turns a request of 0 bytes into 1, so that a successful call never
 * returns NULL, and refuses sizes a Py_ssize_t cannot hold. */
static void *
raw_malloc(size_t n)
{
    if (n > (size_t)PY_SSIZE_T_MAX)
        return NULL;
    if (pyhost_allocation_fails())
        return NULL;
    return malloc(n ? n : 1);
}

static void *
raw_realloc(void *p, size_t n)
{
    if (n > (size_t)PY_SSIZE_T_MAX)
        return NULL;
    if (pyhost_allocation_fails())
        return NULL;
    return realloc(p, n ? n : 1);
}

void *
PyMem_Malloc(size_t n)
{
    return raw_malloc(n);
}

void *
PyMem_Realloc(void *p, size_t n)
{
    return raw_realloc(p, n);
}

void
PyMem_Free(void *p)
{
    free(p);
}

void *
PyObject_Malloc(size_t n)
{
    return raw_malloc(n);
}

void *
PyObject_Realloc(void *p, size_t n)
{
    return raw_realloc(p, n);
}

void
PyObject_Free(void *p)
{
    free(p);
}
