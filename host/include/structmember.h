/* Members: struct fields that a type exposes as attributes. */
#ifndef Py_STRUCTMEMBER_H
#define Py_STRUCTMEMBER_H

#include <stddef.h> /* offsetof */

/* Describes one C field by name, type code and byte offset, so that generic code can get or set it
   as an attribute. The accessors receive the address of the object and add the offset. */
typedef struct PyMemberDef {
  char *name;
  int type;
  Py_ssize_t offset;
  int flags;
  char *doc;
} PyMemberDef;

/* The code must match the field's real C type, since the accessors see only an address. */
#define T_SHORT 0
#define T_INT 1
#define T_LONG 2
#define T_FLOAT 3
#define T_DOUBLE 4
#define T_STRING 5
#define T_OBJECT 6
#define T_CHAR 7
#define T_BYTE 8
#define T_UBYTE 9
#define T_USHORT 10
#define T_UINT 11
#define T_ULONG 12
#define T_STRING_INPLACE 13
#define T_BOOL 14
/* A NULL field raises AttributeError here, where T_OBJECT gives None. */
#define T_OBJECT_EX 16
#define T_LONGLONG 17
#define T_ULONGLONG 18
#define T_PYSSIZET 19

#define READONLY 1
#define RO READONLY
/* Flags are bits to be combined: RESTRICTED is 2 | 4, or 6. */
#define READ_RESTRICTED 2
#define PY_WRITE_RESTRICTED 4
#define RESTRICTED (READ_RESTRICTED | PY_WRITE_RESTRICTED)

PyAPI_FUNC(PyObject *) PyMember_GetOne(const char *, struct PyMemberDef *);
PyAPI_FUNC(int) PyMember_SetOne(char *, struct PyMemberDef *, PyObject *);

#endif /* !Py_STRUCTMEMBER_H */
