/* Byte strings. The text is NUL-terminated in ob_sval; ob_shash caches the
 * hash (-1 until computed); ob_sstate tells whether the string is interned. */
#ifndef Py_STRINGOBJECT_H
#define Py_STRINGOBJECT_H

#include <stdarg.h>

/* Lays out the byte string object and declares the calls that build, join, resize and intern it.
   The text lies inside the object, so a call that has to grow it may need a new object and takes a
   PyObject ** to hand that back. The macros at the end read the fields directly, without a type
   check. */
typedef struct {
  PyObject_VAR_HEAD
  long ob_shash;
  int ob_sstate;
  /* Runs on past its declared length: a text of 5 bytes takes 6 here, the last for the NUL. */
  char ob_sval[1];
} PyStringObject;

#define SSTATE_NOT_INTERNED 0
#define SSTATE_INTERNED_MORTAL 1
#define SSTATE_INTERNED_IMMORTAL 2

PyAPI_DATA(PyTypeObject) PyBaseString_Type;
PyAPI_DATA(PyTypeObject) PyString_Type;

/* Tests a flag bit of the type, so subclasses pass too; the exact form below turns them away. */
#define PyString_Check(op) PyType_FastSubclass(Py_TYPE(op), Py_TPFLAGS_STRING_SUBCLASS)
#define PyString_CheckExact(op) (Py_TYPE(op) == &PyString_Type)

PyAPI_FUNC(PyObject *) PyString_FromStringAndSize(const char *, Py_ssize_t);
PyAPI_FUNC(PyObject *) PyString_FromString(const char *);
PyAPI_FUNC(PyObject *) PyString_FromFormatV(const char *, va_list) __attribute__((format(printf, 1, 0)));
PyAPI_FUNC(PyObject *) PyString_FromFormat(const char *, ...) __attribute__((format(printf, 1, 2)));
PyAPI_FUNC(Py_ssize_t) PyString_Size(PyObject *);
PyAPI_FUNC(char *) PyString_AsString(PyObject *);
PyAPI_FUNC(int) PyString_AsStringAndSize(PyObject *obj, char **s, Py_ssize_t *len);
PyAPI_FUNC(PyObject *) PyString_Repr(PyObject *, int);
PyAPI_FUNC(void) PyString_Concat(PyObject **, PyObject *);
/* Also releases the second string, so a new one can be passed straight in; the first becomes NULL
   on failure. */
PyAPI_FUNC(void) PyString_ConcatAndDel(PyObject **, PyObject *);
PyAPI_FUNC(int) _PyString_Resize(PyObject **, Py_ssize_t);
PyAPI_FUNC(PyObject *) PyString_Format(PyObject *, PyObject *);
PyAPI_FUNC(void) PyString_InternInPlace(PyObject **);
PyAPI_FUNC(void) PyString_InternImmortal(PyObject **);
PyAPI_FUNC(PyObject *) PyString_InternFromString(const char *);
PyAPI_FUNC(int) _PyString_Eq(PyObject *, PyObject *);

/* Gives the state itself: 0, hence false, when not interned. */
#define PyString_CHECK_INTERNED(op) (((PyStringObject *)(op))->ob_sstate)
#define PyString_AS_STRING(op) (((PyStringObject *)(op))->ob_sval)
#define PyString_GET_SIZE(op) Py_SIZE(op)

#endif /* !Py_STRINGOBJECT_H */
