// The operations whose form differs between CPython 2.7 (and the host) and
// CPython 3.8 and later, one name for both (declared in state/python_compat.h).
#include "state/python_compat.h"

#include <stddef.h>

#include "frameobject.h"
#if !TONESPLIT_PY3
#include "longintrepr.h"
#endif

namespace tonesplit {

// Module entry and start-up.

#if TONESPLIT_PY3
// Single-phase, and with no state of its own (size 0, not -1): an import
// after the module has left sys.modules runs the start-up again, as a
// script's body runs again.
static PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "tonesplit", NULL, 0, NULL, NULL, NULL, NULL, NULL};
const char builtins_module_name[] = "builtins";
#else
const char builtins_module_name[] = "__builtin__";
#endif

PyObject *create_module(PyMethodDef *methods) {
#if TONESPLIT_PY3
  module_definition.m_methods = methods;
  return PyModule_Create(&module_definition);
#else
  PyObject *module = Py_InitModule4_64("tonesplit", methods, NULL, NULL, PYTHON_API_VERSION);
  Py_XINCREF(module);  // the interpreter's table of modules holds the other
  return module;
#endif
}

Py_ssize_t frame_slot_offset(void) {
#if TONESPLIT_PY3
  return 0;  // 3.x calls functions through vectorcall instead
#else
  return (Py_ssize_t)offsetof(PyFrameObject, f_localsplus);
#endif
}

PyObject *default_from_list(void) {
#if TONESPLIT_PY3
  Py_INCREF(Py_None);
  return Py_None;
#else
  return PyList_New(0);
#endif
}

PyObject *import_locals(PyObject *globals) {
#if TONESPLIT_PY3
  Py_INCREF(globals);
  return globals;
#else
  (void)globals;
  return PyDict_New();
#endif
}

// Names and attributes.

void raise_name_error(PyObject *name) {
#if PY_VERSION_HEX >= 0x030A0000
  PyErr_Clear();
  PyObject *message = PyUnicode_FromFormat("name '%.200s' is not defined", name_text(name));
  if (message == NULL) return;
  PyObject *error = PyObject_CallOneArg(PyExc_NameError, message);
  Py_DECREF(message);
  if (error == NULL) return;
  if (PyObject_SetAttrString(error, "name", name) == 0) PyErr_SetObject(PyExc_NameError, error);
  Py_DECREF(error);
#else
  PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", name_text(name));
#endif
}

PyObject *find_attr_generic(PyObject *object, PyObject *name) {
#if TONESPLIT_PY3
  return PyObject_GetAttr(object, name);
#else
  PyTypeObject *type = Py_TYPE(object);
  if (type->tp_getattro != NULL) return type->tp_getattro(object, name);
  if (type->tp_getattr != NULL) return type->tp_getattr(object, PyString_AS_STRING(name));
  return PyObject_GetAttr(object, name);
#endif
}

// Numbers.

#if !TONESPLIT_PY3
// The long's digits (count > 0) against a magnitude, 30 bits at a time.
static bool long_digits_equal(const digit *digits, Py_ssize_t count, unsigned long magnitude) {
  if (magnitude < ((unsigned long)1 << PyLong_SHIFT)) return count == 1 && digits[0] == magnitude;
  Py_ssize_t needed = 0;
  for (unsigned long rest = magnitude; rest != 0; rest >>= PyLong_SHIFT) needed++;
  if (count != needed) return false;
  for (Py_ssize_t k = 0; k < count; k++, magnitude >>= PyLong_SHIFT)
    if (digits[k] != (digit)(magnitude & PyLong_MASK)) return false;
  return true;
}

static bool long_equals(PyObject *object, long value) {
  Py_ssize_t size = Py_SIZE(object);
  const digit *digits = ((PyLongObject *)object)->ob_digit;
  if (value == 0) return size == 0;
  if (value < 0) {
    if (size >= 0) return false;
    return long_digits_equal(digits, -size, 0UL - (unsigned long)value);
  }
  if (size <= 0) return false;
  return long_digits_equal(digits, size, (unsigned long)value);
}
#endif

int exact_integer_equals(PyObject *object, long value) {
#if TONESPLIT_PY3
  // One integer type of any size, compared by value: its digits are the
  // interpreter's business.
  if (!PyLong_CheckExact(object)) return -2;
  int overflow;
  long own = PyLong_AsLongAndOverflow(object, &overflow);
  if (own == -1 && PyErr_Occurred()) return -1;
  return !overflow && own == value;
#else
  if (PyInt_CheckExact(object)) return PyInt_AS_LONG(object) == value;
  if (PyLong_CheckExact(object)) return long_equals(object, value);
  return -2;
#endif
}

// Printing, unpacking, tracebacks.

int prepare_print(PyObject *file) {
#if TONESPLIT_PY3
  // print() prints nothing when sys.stdout is None; there is no softspace.
  return file == Py_None;
#else
  if (PyFile_SoftSpace(file, 0) && PyFile_WriteString(" ", file) < 0) return -1;
  return 0;
#endif
}

void raise_need_more_values(Py_ssize_t got) {
#if TONESPLIT_PY3
  PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", (Py_ssize_t)2, got);
#else
  PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
#endif
}

void explain_not_iterable(PyObject *object) {
#if TONESPLIT_PY3
  if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(object)->tp_iter == NULL && !PySequence_Check(object))
    PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(object)->tp_name);
#else
  (void)object;
#endif
}

PyCodeObject *made_traceback_code(const char *traceback_name, int line, const char *file_name, PyObject *empty_tuple,
                                  PyObject *empty_bytes) {
#if TONESPLIT_PY3
  // Its line table maps every position to the first line, whatever the
  // release's table format: the entry shows the line without the frame's
  // internals.
  (void)empty_tuple;
  (void)empty_bytes;
  return PyCode_NewEmpty(file_name, traceback_name, line);
#else
  PyObject *file = NULL;
  PyObject *name = NULL;
  PyCodeObject *code = NULL;
  file = PyString_FromString(file_name);
  if (file == NULL) goto done;
  name = PyString_FromString(traceback_name);
  if (name == NULL) goto done;
  code = PyCode_New(/* argcount */ 0, /* nlocals */ 0, /* stacksize */ 0, /* flags */ 0,
                    /* code */ empty_bytes, /* consts */ empty_tuple, /* names */ empty_tuple,
                    /* varnames */ empty_tuple, /* freevars */ empty_tuple, /* cellvars */ empty_tuple,
                    /* filename */ file, /* name */ name, /* firstlineno */ line, /* lnotab */ empty_bytes);
done:
  Py_XDECREF(file);
  Py_XDECREF(name);
  return code;
#endif
}

void set_frame_line(PyFrameObject *frame, int line) {
#if TONESPLIT_PY3
  (void)frame;  // the code object's line table gives it
  (void)line;
#else
  frame->f_lineno = line;
#endif
}

}  // namespace tonesplit
