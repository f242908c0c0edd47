// The lowest-level differences between the interpreters the module builds
// for, CPython 2.7 (and the host) and CPython 3.8 and later: what every layer
// above needs. The sources use 2.7's names; on 3.x this header maps those
// whose meaning carries over (text is str, an integer is int). A layer's own
// differences are in its *_python2.cpp and *_python3.cpp files, of which the
// build takes those of the interpreter it builds for.
#ifndef TONESPLIT_STATE_PYTHON_COMPAT_H
#define TONESPLIT_STATE_PYTHON_COMPAT_H

#include "Python.h"

#if PY_MAJOR_VERSION >= 3
#define TONESPLIT_PY3 1

// Names and messages are str; the code string of a code object is bytes
// (create_bytes below).
#define PyString_InternFromString PyUnicode_InternFromString
#define PyString_FromStringAndSize PyUnicode_FromStringAndSize
#define PyString_FromString PyUnicode_FromString
#define PyString_FromFormat PyUnicode_FromFormat
#define PyString_AS_STRING PyUnicode_AsUTF8
#define PyString_Check PyUnicode_Check
#define PyInt_FromLong PyLong_FromLong
#define PyInt_FromSsize_t PyLong_FromSsize_t
#define PyInt_CheckExact PyLong_CheckExact
#define PyNumber_Int PyNumber_Long
// 2.7 has old-style classes beside types; 3.x has types only.
#define PyClass_Check(object) 0

// The call protocol without an argument tuple: public from 3.9, under its
// provisional name in 3.8.
#if PY_VERSION_HEX >= 0x03090000
#define tonesplit_vectorcall PyObject_Vectorcall
#define TONESPLIT_TPFLAGS_HAVE_VECTORCALL Py_TPFLAGS_HAVE_VECTORCALL
#else
#define tonesplit_vectorcall _PyObject_Vectorcall
#define TONESPLIT_TPFLAGS_HAVE_VECTORCALL _Py_TPFLAGS_HAVE_VECTORCALL
#endif

#else
#define TONESPLIT_PY3 0
#endif

namespace tonesplit {

// A byte string: the empty code string and line table of code objects.
inline PyObject *create_bytes(const char *text, Py_ssize_t size) {
#if TONESPLIT_PY3
  return PyBytes_FromStringAndSize(text, size);
#else
  return PyString_FromStringAndSize(text, size);
#endif
}

}  // namespace tonesplit

#endif  // TONESPLIT_STATE_PYTHON_COMPAT_H
