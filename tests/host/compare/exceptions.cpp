// The built-in exceptions: their hierarchy and names, str() and repr() of
// instances, the unicode errors' descriptions, the writable args and message,
// SystemExit's code, and classes made by PyErr_NewException(WithDoc).
#include "compare.h"

using compare::integer;
using compare::text;

namespace {

// Builds the call arguments from `format` and calls `type` with them. PyObject_Call needs a tuple,
// so `format` must be parenthesised: "(s)" gives a 1-tuple and "()" an empty one, while a bare "s"
// would give a plain str. Returns a new reference, or NULL with the exception still set when
// either step fails.
PyObject *make(PyObject *type, const char *format, ...) {
  va_list values;
  va_start(values, format);
  PyObject *args = Py_VaBuildValue(format, values);
  va_end(values);
  PyObject *instance = args != NULL ? PyObject_Call(type, args, NULL) : NULL;
  Py_XDECREF(args);
  return instance;
}

// Consumes the reference to `object`, so that it can wrap a make() call directly without a leak. A
// NULL from the inner call passes straight through with its exception still pending. A caller
// holding a borrowed object must take a reference first.
PyObject *attribute(PyObject *object, const char *name) {
  if (object == NULL) return NULL;
  PyObject *result = PyObject_GetAttrString(object, name);
  Py_DECREF(object);
  return result;
}

// (__bases__, __module__, whether the base-exception flag is set) of `type`.
PyObject *lineage(PyObject *type) {
  // The N codes hand the two new attribute references to the tuple. If a lookup fails, its NULL
  // makes Py_BuildValue return NULL too, and the lookup's exception stays set.
  return Py_BuildValue("(NNi)", PyObject_GetAttrString(type, "__bases__"), PyObject_GetAttrString(type, "__module__"),
                       PyType_HasFeature((PyTypeObject *)type, Py_TPFLAGS_BASE_EXC_SUBCLASS) ? 1 : 0);
}

// Builds one table entry from a bare name: #name is stringised and joined to the label, and ##
// pastes the same name onto PyExc_. LINEAGE(KeyError) thus becomes the label "lineage of KeyError"
// with a lambda calling lineage(PyExc_KeyError). The global is read when the lambda runs, not when
// the table is built.
#define LINEAGE(name)                                         \
  {                                                           \
    "lineage of " #name, [] { return lineage(PyExc_##name); } \
  }

// Each entry pairs a label with a lambda that captures nothing and returns a new reference, or
// NULL with an exception pending. Where an exception is the expected outcome, the lambda leaves it
// set instead of turning it into a value.
const compare::Case cases[] = {
    LINEAGE(BaseException),
    LINEAGE(Exception),
    LINEAGE(SystemExit),
    LINEAGE(KeyboardInterrupt),
    LINEAGE(GeneratorExit),
    LINEAGE(StopIteration),
    LINEAGE(StandardError),
    LINEAGE(Warning),
    LINEAGE(ArithmeticError),
    LINEAGE(ZeroDivisionError),
    LINEAGE(OverflowError),
    LINEAGE(FloatingPointError),
    LINEAGE(EnvironmentError),
    LINEAGE(IOError),
    LINEAGE(OSError),
    LINEAGE(LookupError),
    LINEAGE(IndexError),
    LINEAGE(KeyError),
    LINEAGE(NameError),
    LINEAGE(UnboundLocalError),
    LINEAGE(RuntimeError),
    LINEAGE(NotImplementedError),
    LINEAGE(SyntaxError),
    LINEAGE(IndentationError),
    LINEAGE(TabError),
    LINEAGE(ValueError),
    LINEAGE(UnicodeError),
    LINEAGE(UnicodeEncodeError),
    LINEAGE(UnicodeDecodeError),
    LINEAGE(UnicodeTranslateError),
    LINEAGE(BufferError),
    LINEAGE(MemoryError),
    LINEAGE(ImportError),
    LINEAGE(TypeError),
    LINEAGE(AttributeError),
    LINEAGE(AssertionError),
    LINEAGE(EOFError),
    LINEAGE(ReferenceError),
    LINEAGE(SystemError),
    LINEAGE(DeprecationWarning),
    LINEAGE(PendingDeprecationWarning),
    LINEAGE(RuntimeWarning),
    LINEAGE(SyntaxWarning),
    LINEAGE(UserWarning),
    LINEAGE(FutureWarning),
    LINEAGE(ImportWarning),
    LINEAGE(UnicodeWarning),
    LINEAGE(BytesWarning),
    {"UnicodeDecodeError.__name__",
     [] {
       // PyExc_UnicodeDecodeError is a borrowed global and attribute() drops a reference, so one
       // is taken here to keep the count of the type balanced.
       Py_INCREF(PyExc_UnicodeDecodeError);
       return attribute(PyExc_UnicodeDecodeError, "__name__");
     }},
    {"ValueError()", [] { return make(PyExc_ValueError, "()"); }},
    {"ValueError('x')", [] { return make(PyExc_ValueError, "(s)", "x"); }},
    {"ValueError('x', 1)", [] { return make(PyExc_ValueError, "(si)", "x", 1); }},
    {"KeyError('k')", [] { return make(PyExc_KeyError, "(s)", "k"); }},
    {"KeyError('a', 'b')", [] { return make(PyExc_KeyError, "(ss)", "a", "b"); }},
    {"KeyError()", [] { return make(PyExc_KeyError, "()"); }},
    {"IOError('x')", [] { return make(PyExc_IOError, "(s)", "x"); }},
    {"IOError(2, text)", [] { return make(PyExc_IOError, "(is)", 2, "No such file or directory"); }},
    {"IOError(2, text, name)", [] { return make(PyExc_IOError, "(iss)", 2, "No such file or directory", "x"); }},
    {"IOError(2, text, name, extra)",
     [] { return make(PyExc_IOError, "(issi)", 2, "No such file or directory", "x", 4); }},
    {"IOError errno, strerror, filename",
     [] {
       // With three arguments the last one is the file name, which the exception keeps apart from
       // `args`; reading the three attributes shows where each argument landed.
       PyObject *e = make(PyExc_IOError, "(iss)", 2, "No such file or directory", "x");
       // The conditional keeps the attribute lookups away from a NULL `e`. When make() failed, its
       // exception remains the outcome of the case.
       PyObject *result =
           e != NULL ? Py_BuildValue("(NNN)", PyObject_GetAttrString(e, "errno"), PyObject_GetAttrString(e, "strerror"),
                                     PyObject_GetAttrString(e, "filename"))
                     : NULL;
       Py_XDECREF(e);
       return result;
     }},
    {"SystemExit(3)", [] { return make(PyExc_SystemExit, "(i)", 3); }},
    {"SystemExit().code", [] { return attribute(make(PyExc_SystemExit, "()"), "code"); }},
    {"SystemExit('a', 'b').code", [] { return attribute(make(PyExc_SystemExit, "(ss)", "a", "b"), "code"); }},
    {"SyntaxError with a location",
     [] { return make(PyExc_SyntaxError, "(s(siis))", "bad", "/d/f.py", 3, 4, "x = ("); }},
    {"SyntaxError attributes",
     [] {
       // The format nests a tuple: ("bad", ("/d/f.py", 3, 4, "x = (")). SyntaxError takes the
       // first item as msg and unpacks the inner four into filename, lineno, offset and text, in
       // that order.
       PyObject *e = make(PyExc_SyntaxError, "(s(siis))", "bad", "/d/f.py", 3, 4, "x = (");
       PyObject *result =
           e != NULL ? Py_BuildValue("(NNNNN)", PyObject_GetAttrString(e, "msg"), PyObject_GetAttrString(e, "filename"),
                                     PyObject_GetAttrString(e, "lineno"), PyObject_GetAttrString(e, "offset"),
                                     PyObject_GetAttrString(e, "text"))
                     : NULL;
       Py_XDECREF(e);
       return result;
     }},
    {"UnicodeEncodeError of one character",
     [] {
       // Three code units, of which the range 0 to 1 selects the first, since the end is
       // exclusive. A range of one character makes str() name the character itself, here 0xe9 as
       // \xe9. The local array hides compare::text within this lambda.
       Py_UNICODE text[] = {0xe9, 'a', 0x20ac};
       return PyUnicodeEncodeError_Create("ascii", text, 3, 0, 1, "ordinal not in range(128)");
     }},
    {"UnicodeEncodeError of a wide character",
     [] {
       Py_UNICODE text[] = {0xe9, 'a', 0x20ac};
       return PyUnicodeEncodeError_Create("ascii", text, 3, 2, 3, "ordinal not in range(128)");
     }},
    {"UnicodeEncodeError of a range",
     [] {
       // The range covers more than one character, so str() gives positions instead of a
       // character. The end is exclusive but the printed range is inclusive: start 0 and end 3 are
       // described as 0-2.
       Py_UNICODE text[] = {0xe9, 'a', 0x20ac};
       PyObject *e = PyUnicodeEncodeError_Create("latin-1", text, 3, 0, 3, "nope");
       // `start` and `end` are read beside str() so that the stored, exclusive end can be compared
       // with the printed one.
       PyObject *result = e != NULL ? Py_BuildValue("(NNN)", PyObject_Str(e), PyObject_GetAttrString(e, "start"),
                                                    PyObject_GetAttrString(e, "end"))
                                    : NULL;
       Py_XDECREF(e);
       return result;
     }},
    {"UnicodeDecodeError", [] { return PyUnicodeDecodeError_Create("utf8", "\xff", 1, 0, 1, "invalid start byte"); }},
    {"UnicodeDecodeError of a range", [] { return PyUnicodeDecodeError_Create("utf8", "\xff\xfe", 2, 0, 2, "bad"); }},
    {"message of ValueError('first')", [] { return attribute(make(PyExc_ValueError, "(s)", "first"), "message"); }},
    {"args, message and __dict__ written",
     [] {
       PyObject *e = make(PyExc_ValueError, "(s)", "first");
       // The cast gives this return the same type as the later `return result`; a lambda without a
       // declared return type needs its returns to agree.
       if (e == NULL) return (PyObject *)NULL;
       // Assigning a list to `args` stores a tuple made from it, so [1, 2] reads back as (1, 2).
       // Setting an attribute doesn't take over the caller's reference, hence the Py_DECREF after
       // each assignment.
       PyObject *list = Py_BuildValue("[ii]", 1, 2);
       PyObject_SetAttrString(e, "args", list);
       Py_DECREF(list);
       PyObject *second = text("second");
       PyObject_SetAttrString(e, "message", second);
       Py_DECREF(second);
       // An attribute the type doesn't define goes into the instance's __dict__, which is read
       // back below.
       PyObject *seven = integer(7);
       PyObject_SetAttrString(e, "extra", seven);
       Py_DECREF(seven);
       // str() is built from `args`, not from `message`, so after these writes it shows (1, 2)
       // while `message` reads "second".
       PyObject *result = Py_BuildValue("(NNNN)", PyObject_GetAttrString(e, "args"), PyObject_Str(e),
                                        PyObject_GetAttrString(e, "message"), PyObject_GetAttrString(e, "__dict__"));
       Py_DECREF(e);
       return result;
     }},
    {"del args",
     [] {
       PyObject *e = make(PyExc_ValueError, "(s)", "first");
       // Setting an attribute to NULL through this call means deleting it. A refusal gives -1 and
       // leaves its exception pending when int_result is called.
       int status = e != NULL ? PyObject_SetAttrString(e, "args", NULL) : -1;
       Py_XDECREF(e);
       return compare::int_result(status);
     }},
    {"keyword arguments refused",
     [] {
       // PyObject_Call requires a tuple even when there are no positional arguments, so an empty
       // one goes with the keyword dict {"x": 1}. ValueError accepts no keywords, and the
       // TypeError is left set with a NULL result.
       PyObject *args = PyTuple_New(0);
       PyObject *kwargs = Py_BuildValue("{s:i}", "x", 1);
       PyObject *result = PyObject_Call(PyExc_ValueError, args, kwargs);
       Py_DECREF(kwargs);
       Py_DECREF(args);
       return result;
     }},
    {"PyErr_NewException('cv2.error')",
     [] {
       // The name must contain a dot: the part before the last one becomes __module__ ("cv2") and
       // the rest the class name ("error"). A NULL base means Exception. The const_cast is there
       // because the function takes a plain char pointer.
       PyObject *error = PyErr_NewException(const_cast<char *>("cv2.error"), NULL, NULL);
       if (error == NULL) return (PyObject *)NULL;
       PyObject *e = make(error, "(s)", "boom");
       // The s code copies tp_name into a new str, so the result stays valid after `error` is
       // released below. A NULL `e` puts NULL under the last two N codes, which makes the whole
       // tuple NULL.
       PyObject *result =
           Py_BuildValue("(sNNiNN)", ((PyTypeObject *)error)->tp_name, PyObject_GetAttrString(error, "__module__"),
                         PyObject_GetAttrString(error, "__bases__"),
                         PyType_IsSubtype((PyTypeObject *)error, (PyTypeObject *)PyExc_Exception),
                         e != NULL ? PyObject_Str(e) : NULL, e != NULL ? PyObject_Repr(e) : NULL);
       Py_XDECREF(e);
       Py_DECREF(error);
       return result;
     }},
    {"PyErr_NewExceptionWithDoc",
     [] {
       // Deriving from IOError also brings its handling of (errno, text, filename), so str() of
       // the instance should include the number, the text and 'f' rather than a plain tuple.
       PyObject *documented = PyErr_NewExceptionWithDoc(const_cast<char *>("m.Documented"),
                                                        const_cast<char *>("Its doc."), PyExc_IOError, NULL);
       if (documented == NULL) return (PyObject *)NULL;
       PyObject *io = make(documented, "(iss)", 2, "No such file or directory", "f");
       PyObject *result =
           Py_BuildValue("(NN)", PyObject_GetAttrString(documented, "__doc__"), io != NULL ? PyObject_Str(io) : NULL);
       Py_XDECREF(io);
       Py_DECREF(documented);
       return result;
     }},
    {"PyErr_NewException with a tuple of bases",
     [] {
       // The O codes take new references because the PyExc_ globals are borrowed. The new class
       // doesn't take over the tuple, so it is released here after the call.
       PyObject *bases = Py_BuildValue("(OO)", PyExc_ValueError, PyExc_KeyError);
       PyObject *error = PyErr_NewException(const_cast<char *>("m.Both"), bases, NULL);
       Py_DECREF(bases);
       // Shown while the class lives: its __mro__ holds it borrowed on the host.
       PyObject *mro = error != NULL ? PyObject_GetAttrString(error, "__mro__") : NULL;
       // The two bases meet at StandardError, so the order is Both, ValueError, KeyError,
       // LookupError, StandardError, Exception, BaseException, object.
       PyObject *result = mro != NULL ? PyObject_Repr(mro) : NULL;
       Py_XDECREF(mro);
       Py_XDECREF(error);
       return result;
     }},
    {"PyErr_NewException with a dict",
     [] {
       // The dict supplies the class namespace. The new type works on its own copy, so this one
       // can be released before "extra" is read back as a class attribute with the value 5.
       PyObject *dict = Py_BuildValue("{s:i}", "extra", 5);
       PyObject *error = PyErr_NewException(const_cast<char *>("m.WithDict"), NULL, dict);
       Py_DECREF(dict);
       PyObject *result = error != NULL ? PyObject_GetAttrString(error, "extra") : NULL;
       Py_XDECREF(error);
       return result;
     }},
    {"str of an exception holding a unicode message",
     [] { return make(PyExc_ValueError, "(N)", PyUnicode_FromString("plain")); }},
    {"BaseException of two arguments", [] { return make(PyExc_BaseException, "(ii)", 1, 2); }},
    {"Warning('w')", [] { return make(PyExc_UserWarning, "(s)", "w"); }},
};

}  // namespace

int main(int argc, char **argv) {
  compare::start(argv[0]);
  // The exit status stays 0 whatever the cases return, so their outcome has to be read from the
  // output.
  compare::run_all(cases);
  return 0;
}
