/* Platform types, export macros and the interpreter's version numbers. */
#ifndef Py_PYPORT_H
#define Py_PYPORT_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* Fixes the version numbers, integer types and sizes that the other headers build on, and defines
   how functions and data are exported. The sizes are literals for a 64-bit platform with 8-byte
   long and pointers. */
#define PY_MAJOR_VERSION 2
#define PY_MINOR_VERSION 7
#define PY_MICRO_VERSION 18
#define PY_RELEASE_LEVEL_FINAL 0xF
#define PY_RELEASE_LEVEL PY_RELEASE_LEVEL_FINAL
#define PY_RELEASE_SERIAL 0
#define PY_VERSION "2.7.18"
/* One byte each for major, minor and micro (18 is 0x12), then a digit for the level and one for
   the serial. It is not derived from the macros above, so change them together. */
#define PY_VERSION_HEX 0x020712F0

typedef ssize_t Py_ssize_t;
typedef uintptr_t Py_uintptr_t;
typedef intptr_t Py_intptr_t;
/* All one bits shifted right once, which is 2^63 - 1 with an 8-byte size_t. */
#define PY_SSIZE_T_MAX ((Py_ssize_t)(((size_t)-1) >> 1))
#define PY_SSIZE_T_MIN (-PY_SSIZE_T_MAX - 1)
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_LONG 8
#define SIZEOF_INT 4
#define PY_LONG_LONG long long
#define PY_LLONG_MAX LLONG_MAX
#define PY_LLONG_MIN LLONG_MIN
#define PY_ULLONG_MAX ULLONG_MAX
#define HAVE_LONG_LONG 1

#ifdef __cplusplus
/* Turns off C++ name mangling, so that C and C++ modules link to the same symbols. */
#define PyAPI_EXTERN extern "C"
#else
#define PyAPI_EXTERN extern
#endif
/* Default visibility keeps the symbol exported even when the build hides symbols by default. */
#define PyAPI_FUNC(RTYPE) PyAPI_EXTERN __attribute__((visibility("default"))) RTYPE
#define PyAPI_DATA(RTYPE) PyAPI_EXTERN __attribute__((visibility("default"))) RTYPE

#ifndef PyMODINIT_FUNC
#ifdef __cplusplus
#define PyMODINIT_FUNC extern "C" void
#else
#define PyMODINIT_FUNC void
#endif
#endif

#define Py_LOCAL(type) static type
#define Py_LOCAL_INLINE(type) static inline type
/* A plain cast: WIDE is ignored and the range is not checked. */
#define Py_SAFE_DOWNCAST(VALUE, WIDE, NARROW) ((NARROW)(VALUE))
#define Py_ARITHMETIC_RIGHT_SHIFT(TYPE, I, J) ((I) >> (J))
#define Py_IS_NAN(X) __builtin_isnan(X)
#define Py_IS_INFINITY(X) __builtin_isinf(X)
#define Py_IS_FINITE(X) __builtin_isfinite(X)
#define Py_HUGE_VAL HUGE_VAL
#define Py_MEMCPY memcpy
/* Maps a possibly negative char to 0..255, so -1 becomes 255 and can index a table. */
#define Py_CHARMASK(c) ((unsigned char)((c)&0xff))

#endif /* !Py_PYPORT_H */
