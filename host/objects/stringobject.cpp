/* Byte strings ('str') and their abstract base 'basestring'.
 *
 * Interned strings are mortal, as in 2.7: the intern table holds no counted
 * reference, so an interned string dies when its last user lets it go and
 * leaves the table on the way out. The empty string is shared and
 * permanent; it is made together with the first string of the process, so
 * that it never appears in the middle of a leak-checked operation. */

#include "Python.h"
#include "internal/runtime.h"
#include "internal/sequence.h"
#include "internal/typecache.h"

#include <ctype.h>
#include <math.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

// Builds, compares, slices, joins, splits and %-formats immutable byte strings, and wires these
// operations into the slots of the str type. Creation funnels through PyString_FromStringAndSize,
// which hands out shared objects where it can and otherwise gets a block from string_alloc;
// subclass instances are filled by str_subtype_new instead. The shared state is this empty string,
// the one-character table, the intern table and the hash cached in each string. A text may
// therefore be written or resized only while it is fresh and has one owner. Both formatters
// collect their output in a std::string and make the Python object at the end.
static PyStringObject *nullstring;
/* The one-character strings, interned, made at start-up and shared by every
 * call that makes one from text, as in 2.7 ("a" is "a"). */
static PyStringObject *characters[UCHAR_MAX + 1];

/* ------------------------------------------------------------ hashing */

static long string_hash_bytes(const unsigned char *p, Py_ssize_t len) {
  // The empty string hashes to 0 without reading *p.
  if (len == 0) return 0;
  unsigned long x = (unsigned long)*p << 7;
  for (Py_ssize_t i = 0; i < len; i++) x = (1000003UL * x) ^ p[i];
  // With a 64-bit long, "a" (97) starts at 97 << 7 = 12416, becomes 12416 * 1000003 ^ 97 =
  // 12416037345, and after mixing in the length 1 ends as 12416037344.
  x ^= (unsigned long)len;
  long h = (long)x;
  // -1 marks a hash not yet computed in ob_shash, and is the error result of tp_hash, so a real -1
  // is moved to -2.
  return h == -1 ? -2 : h;
}

// Computes the hash on first use and caches it in the object, which is valid only as long as the
// text stays unchanged; _PyString_Resize resets the cache for that reason.
static long string_hash(PyObject *self) {
  PyStringObject *a = (PyStringObject *)self;
  if (a->ob_shash != -1) return a->ob_shash;
  a->ob_shash = string_hash_bytes((const unsigned char *)a->ob_sval, Py_SIZE(a));
  return a->ob_shash;
}

/* ------------------------------------------------------------ interning */

namespace {

// Goes through string_hash, so looking a string up in the intern table also fills its cached hash,
// and erasing it later does not need to rehash the text.
struct InternHash {
  size_t operator()(PyStringObject *s) const { return (size_t)string_hash((PyObject *)s); }
};

// Equality is by content, not by pointer, which is what lets a new string find the equal one
// already interned.
struct InternEq {
  bool operator()(PyStringObject *a, PyStringObject *b) const { return _PyString_Eq((PyObject *)a, (PyObject *)b); }
};

// Holds plain pointers without reference counts, so each entry must be erased before its string is
// freed; string_dealloc does this.
typedef std::unordered_set<PyStringObject *, InternHash, InternEq> InternTable;

}  // namespace

// The table is created on first use and never destroyed, so a string that dies during process exit
// can still erase itself from it.
static InternTable &interned(void) {
  static InternTable *table = new InternTable();
  return *table;
}

// Replaces *p by the interned string of equal text, or makes *p that string when there is none
// yet. The caller owns one reference in *p before and after, but the pointer itself may change, so
// copies of the old pointer must not be used afterwards.
void PyString_InternInPlace(PyObject **p) {
  PyStringObject *s = (PyStringObject *)(*p);
  if (s == NULL || !PyString_Check(s)) Py_FatalError("PyString_InternInPlace: strings only please!");
  /* A subclass may redefine what equality means: 2.7 interns exact strings only. */
  if (!PyString_CheckExact(s)) return;
  // An interned string is already the one the table holds, so no lookup is needed.
  if (PyString_CHECK_INTERNED(s)) return;
  try {
    // insert does the lookup and the insertion in one step; its second member is false when an
    // equal string was there before.
    auto inserted = interned().insert(s);
    if (!inserted.second) {
      PyObject *t = (PyObject *)*inserted.first;
      Py_INCREF(t);
      // The new reference to t is taken first, and then the caller's reference to the duplicate is
      // given up, which may free it.
      Py_DECREF(*p);
      *p = t;
      return;
    }
  } catch (const std::bad_alloc &) {
    /* As 2.7 does when its table cannot grow: the string stays as it is. */
    return;
  }
  // Set only once the table really holds s, because string_dealloc relies on this state to decide
  // whether there is an entry to erase.
  s->ob_sstate = SSTATE_INTERNED_MORTAL;
}

// Interns *p and then adds a reference that nobody releases, so the string's count should never
// reach zero.
void PyString_InternImmortal(PyObject **p) {
  PyString_InternInPlace(p);
  // The extra reference is taken only on the change to immortal; repeated calls on the same string
  // do not add more.
  if (PyString_CHECK_INTERNED(*p) != SSTATE_INTERNED_IMMORTAL) {
    ((PyStringObject *)(*p))->ob_sstate = SSTATE_INTERNED_IMMORTAL;
    Py_INCREF(*p);
  }
}

// Returns a new reference, which may be to an older string of the same text rather than to the one
// just built.
PyObject *PyString_InternFromString(const char *cp) {
  PyObject *s = PyString_FromString(cp);
  if (s == NULL) return NULL;
  PyString_InternInPlace(&s);
  return s;
}

/* ------------------------------------------------------------ creation */

/* A string of `size` bytes whose text the caller fills in. */
static PyStringObject *string_alloc(Py_ssize_t size) {
  // The header, the text and the final NUL together must fit in a Py_ssize_t. A negative size
  // becomes huge as a size_t and is refused here too.
  if ((size_t)size > (size_t)PY_SSIZE_T_MAX - offsetof(PyStringObject, ob_sval) - 1) {
    PyErr_SetString(PyExc_OverflowError, "string is too large");
    return NULL;
  }
  // The extra byte is for the NUL that lets the text be used as a C string; ob_size does not count
  // it.
  PyStringObject *op = (PyStringObject *)PyObject_Malloc(offsetof(PyStringObject, ob_sval) + size + 1);
  if (op == NULL) return (PyStringObject *)PyErr_NoMemory();
  PyObject_INIT_VAR(op, &PyString_Type, size);
  // The caller writes the text after this, so the hash must be left as not computed.
  op->ob_shash = -1;
  op->ob_sstate = SSTATE_NOT_INTERNED;
  op->ob_sval[size] = '\0';
  return op;
}

// Failure is swallowed and leaves nullstring NULL, so the next string creation tries again.
static void make_nullstring(void) {
  PyStringObject *op = string_alloc(0);
  if (op == NULL) {
    PyErr_Clear();
    return;
  }
  PyObject *t = (PyObject *)op;
  // Interning may swap t for an equal string already in the table, which is why nullstring is
  // taken from t and not from op.
  PyString_InternInPlace(&t);
  nullstring = (PyStringObject *)t; /* this reference is never released */
}

// Copies size bytes from str, embedded NULs included. With a NULL str the text is left
// uninitialised for the caller to fill, which is allowed because such a result is a fresh object
// whenever size is above zero.
PyObject *PyString_FromStringAndSize(const char *str, Py_ssize_t size) {
  if (size < 0) {
    PyErr_SetString(PyExc_SystemError, "Negative size passed to PyString_FromStringAndSize");
    return NULL;
  }
  // Runs for strings of every length, not just empty ones, so the permanent empty string exists
  // from the first creation on.
  if (nullstring == NULL) make_nullstring();
  if (size == 0 && nullstring != NULL) {
    Py_INCREF(nullstring);
    return (PyObject *)nullstring;
  }
  // The test for a NULL str matters beyond the dereference: a caller that asks for one byte to
  // fill in must not get a shared character and overwrite it.
  if (size == 1 && str != NULL && characters[(unsigned char)*str] != NULL) {
    PyStringObject *op = characters[(unsigned char)*str];
    Py_INCREF(op);
    return (PyObject *)op;
  }
  PyStringObject *op = string_alloc(size);
  if (op == NULL) return NULL;
  if (str != NULL) memcpy(op->ob_sval, str, size);
  return (PyObject *)op;
}

// Fills the table of one-character strings and makes sure the empty string exists. Entries already
// present are kept, so a call after a partial failure carries on where the earlier one stopped.
int pyhost_init_characters(void) {
  if (nullstring == NULL) make_nullstring();
  for (int c = 0; c <= UCHAR_MAX; c++) {
    if (characters[c] != NULL) continue;
    char byte = (char)c;
    // The table slot is still NULL here, so this call makes a new string instead of returning a
    // shared one.
    PyObject *t = PyString_FromStringAndSize(&byte, 1);
    if (t == NULL) return -1;
    // If an equal one-character string was interned earlier, the table takes that object, so the
    // interned and the shared character are the same.
    PyString_InternInPlace(&t);
    characters[c] = (PyStringObject *)t; /* this reference is never released */
  }
  return nullstring != NULL ? 0 : -1;
}

// The text ends at the first NUL of str, which must not be NULL. The length is checked as a
// size_t, before the cast to Py_ssize_t could turn it negative.
PyObject *PyString_FromString(const char *str) {
  size_t size = strlen(str);
  if (size > (size_t)PY_SSIZE_T_MAX - offsetof(PyStringObject, ob_sval) - 1) {
    PyErr_SetString(PyExc_OverflowError, "string is too long for a Python string");
    return NULL;
  }
  return PyString_FromStringAndSize(str, (Py_ssize_t)size);
}

/* Appends one %-conversion of PyString_FromFormatV, read at f (just after
 * the '%'); returns where the format goes on, or NULL once an unknown code
 * has copied the rest of the format from p (the '%') verbatim. Widths are
 * read and ignored and the precision applies to %s only, as in 2.7. */
static const char *format_one(std::string &out, const char *p, const char *f, va_list *vargs) {
  Py_ssize_t n = 0;
  while (isdigit(Py_CHARMASK(*f))) n = (n * 10) + *f++ - '0';
  if (*f == '.') {
    f++;
    n = 0;
    while (isdigit(Py_CHARMASK(*f))) n = (n * 10) + *f++ - '0';
  }
  while (*f && *f != '%' && !isalpha(Py_CHARMASK(*f))) f++;
  int longflag = 0, llflag = 0, size_tflag = 0;
  // A length modifier counts only in front of d or u. In "%lx" the 'l' itself reaches the switch
  // below and is treated as an unknown code.
  if (*f == 'l' && (f[1] == 'd' || f[1] == 'u')) {
    longflag = 1;
    ++f;
  } else if (*f == 'l' && f[1] == 'l' && (f[2] == 'd' || f[2] == 'u')) {
    llflag = 1;
    f += 2;
  } else if (*f == 'z' && (f[1] == 'd' || f[1] == 'u')) {
    size_tflag = 1;
    ++f;
  }
  char buf[64];
  switch (*f) {
    case 'c':
      // A char passed through varargs arrives as an int, so it must be read as one.
      out += (char)va_arg(*vargs, int);
      break;
    case 'd':
      if (longflag)
        snprintf(buf, sizeof(buf), "%ld", va_arg(*vargs, long));
      else if (llflag)
        snprintf(buf, sizeof(buf), "%lld", va_arg(*vargs, long long));
      else if (size_tflag)
        snprintf(buf, sizeof(buf), "%zd", va_arg(*vargs, Py_ssize_t));
      else
        snprintf(buf, sizeof(buf), "%d", va_arg(*vargs, int));
      out += buf;
      break;
    case 'u':
      if (longflag)
        snprintf(buf, sizeof(buf), "%lu", va_arg(*vargs, unsigned long));
      else if (llflag)
        snprintf(buf, sizeof(buf), "%llu", va_arg(*vargs, unsigned long long));
      else if (size_tflag)
        snprintf(buf, sizeof(buf), "%zu", va_arg(*vargs, size_t));
      else
        snprintf(buf, sizeof(buf), "%u", va_arg(*vargs, unsigned int));
      out += buf;
      break;
    case 'i':
      snprintf(buf, sizeof(buf), "%i", va_arg(*vargs, int));
      out += buf;
      break;
    case 'x':
      snprintf(buf, sizeof(buf), "%x", va_arg(*vargs, int));
      out += buf;
      break;
    case 's': {
      const char *s = va_arg(*vargs, const char *);
      // With a precision, strnlen reads no more than n bytes, so s need not be NUL-terminated
      // within them: "%.3s" with "abcdef" appends "abc". A value of 0 means no limit.
      size_t len = n > 0 ? strnlen(s, (size_t)n) : strlen(s);
      out.append(s, len);
      break;
    }
    case 'p': {
      /* %p is ill-defined: 2.7 makes sure the text starts with 0x. */
      snprintf(buf + 2, sizeof(buf) - 2, "%p", va_arg(*vargs, void *));
      char *s = buf + 2;
      if (s[1] == 'X')
        s[1] = 'x';
      else if (s[1] != 'x') {
        // The digits were written two bytes into buf, leaving room to put the prefix in front
        // without moving them: "7ffe" becomes "0x7ffe".
        s = buf;
        s[0] = '0';
        s[1] = 'x';
      }
      out += s;
      break;
    }
    case '%':
      out += '%';
      break;
    default:
      // The type of an unknown conversion's argument is not known, so later arguments could not be
      // read correctly; formatting ends here with the rest copied as text.
      out += p;
      return NULL;
  }
  // f stands on the conversion letter, so the caller resumes one past it.
  return f + 1;
}

PyObject *PyString_FromFormatV(const char *format, va_list vargs) {
  va_list count;
  // The copy is a true local va_list, whose address can be passed to format_one so that each
  // conversion advances the same list. A va_list parameter may have decayed to a pointer, which
  // makes its address the wrong type.
  va_copy(count, vargs);
  PyObject *result = NULL;
  try {
    std::string out;
    for (const char *f = format; *f;) {
      if (*f != '%') {
        out += *f++;
        continue;
      }
      f = format_one(out, f, f + 1, &count);
      // NULL means format_one has already appended the remaining format.
      if (f == NULL) break;
    }
    result = PyString_FromStringAndSize(out.data(), (Py_ssize_t)out.size());
  } catch (const std::bad_alloc &) {
    // result is still NULL here, so the failure reaches the caller with the exception set and no
    // C++ exception leaves the function.
    PyErr_NoMemory();
  }
  va_end(count);
  return result;
}

PyObject *PyString_FromFormat(const char *format, ...) {
  va_list vargs;
  va_start(vargs, format);
  PyObject *result = PyString_FromFormatV(format, vargs);
  va_end(vargs);
  return result;
}

/* ------------------------------------------------------------ access */

int PyString_AsStringAndSize(PyObject *obj, char **s, Py_ssize_t *len) {
  if (s == NULL) {
    PyErr_BadInternalCall();
    return -1;
  }
  if (!PyString_Check(obj)) {
    if (PyUnicode_Check(obj)) {
      // The encoded string is not released here, so it is used as a borrowed reference, and *s
      // points into it rather than into a buffer of the caller's own.
      obj = _PyUnicode_AsDefaultEncodedString(obj, NULL);
      if (obj == NULL) return -1;
    } else {
      PyErr_Format(PyExc_TypeError, "expected string or Unicode object, %.200s found", Py_TYPE(obj)->tp_name);
      return -1;
    }
  }
  *s = PyString_AS_STRING(obj);
  // A caller that does not ask for the length would take the first NUL as the end, so text with an
  // embedded NUL is refused: "a\0b" has size 3 but strlen 1.
  if (len != NULL)
    *len = PyString_GET_SIZE(obj);
  else if (strlen(*s) != (size_t)PyString_GET_SIZE(obj)) {
    PyErr_SetString(PyExc_TypeError, "expected string without null bytes");
    return -1;
  }
  return 0;
}

// A str answers at once; other objects go through PyString_AsStringAndSize, so a unicode object
// gives the length of its encoded bytes and other types give -1 with a TypeError.
Py_ssize_t PyString_Size(PyObject *op) {
  if (!PyString_Check(op)) {
    char *s;
    Py_ssize_t len;
    if (PyString_AsStringAndSize(op, &s, &len)) return -1;
    return len;
  }
  return Py_SIZE(op);
}

// The pointer belongs to the object and must be neither freed nor kept past it. Since a length is
// passed along on the slow path, embedded NULs are not rejected.
char *PyString_AsString(PyObject *op) {
  if (!PyString_Check(op)) {
    char *s;
    Py_ssize_t len;
    if (PyString_AsStringAndSize(op, &s, &len)) return NULL;
    return s;
  }
  return PyString_AS_STRING(op);
}

// Does no type check, so both arguments must be strings. The sizes are compared first, which also
// keeps memcmp within both texts.
int _PyString_Eq(PyObject *o1, PyObject *o2) {
  PyStringObject *a = (PyStringObject *)o1, *b = (PyStringObject *)o2;
  return Py_SIZE(a) == Py_SIZE(b) && memcmp(a->ob_sval, b->ob_sval, Py_SIZE(a)) == 0;
}

/* ------------------------------------------------------------ repr and str */

PyObject *PyString_Repr(PyObject *obj, int smartquotes) {
  PyStringObject *op = (PyStringObject *)obj;
  Py_ssize_t size = Py_SIZE(op);
  // Each byte can grow to four, as in \x00, and two quotes are added; this bound keeps the sum
  // below from overflowing.
  if (size > (PY_SSIZE_T_MAX - 3) / 4) {
    PyErr_SetString(PyExc_OverflowError, "string is too large to make repr");
    return NULL;
  }
  char quote = '\'';
  // Double quotes are chosen only if the text has a single quote and no double one: it's is shown
  // as "it's", while a text with both kinds stays in single quotes with the inner ones escaped.
  if (smartquotes && memchr(op->ob_sval, '\'', size) && !memchr(op->ob_sval, '"', size)) quote = '"';
  // Allocates for the worst case, so the loop needs no bounds checks; the surplus is given back at
  // the end.
  PyObject *v = PyString_FromStringAndSize(NULL, 4 * size + 2);
  if (v == NULL) return NULL;
  char *p = PyString_AS_STRING(v);
  *p++ = quote;
  for (Py_ssize_t i = 0; i < size; i++) {
    unsigned char c = (unsigned char)op->ob_sval[i];
    if (c == quote || c == '\\') {
      *p++ = '\\';
      *p++ = (char)c;
    } else if (c == '\t') {
      *p++ = '\\';
      *p++ = 't';
    } else if (c == '\n') {
      *p++ = '\\';
      *p++ = 'n';
    } else if (c == '\r') {
      *p++ = '\\';
      *p++ = 'r';
    } else if (c < ' ' || c >= 0x7f) {
      // snprintf writes four characters and a NUL. The NUL lands on the next free byte, which the
      // following character or the closing quote overwrites.
      snprintf(p, 5, "\\x%02x", c);
      p += 4;
    } else
      *p++ = (char)c;
  }
  *p++ = quote;
  *p = '\0';
  // Shrinking in place is allowed because v is fresh, not interned and has one owner. On failure
  // _PyString_Resize has already released v.
  if (_PyString_Resize(&v, p - PyString_AS_STRING(v)) < 0) return NULL;
  return v;
}

static PyObject *string_repr(PyObject *op) { return PyString_Repr(op, 1); }

// An exact str is its own string form; an instance of a subclass is copied into a plain str.
static PyObject *string_str(PyObject *s) {
  if (PyString_CheckExact(s)) {
    Py_INCREF(s);
    return s;
  }
  return PyString_FromStringAndSize(PyString_AS_STRING(s), Py_SIZE(s));
}

/* ------------------------------------------------------------ sequence */

static Py_ssize_t string_length(PyObject *a) { return Py_SIZE(a); }

// A unicode right operand makes the whole result unicode, while other types that are not str raise
// TypeError.
static PyObject *string_concat(PyObject *a, PyObject *bb) {
  if (!PyString_Check(bb)) {
    if (PyUnicode_Check(bb)) return PyUnicode_Concat(a, bb);
    PyErr_Format(PyExc_TypeError, "cannot concatenate 'str' and '%.200s' objects", Py_TYPE(bb)->tp_name);
    return NULL;
  }
  // With one side empty the other can be returned as it is, but only if both are exact strings, so
  // that a subclass instance is never passed off as the result.
  if ((Py_SIZE(a) == 0 || Py_SIZE(bb) == 0) && PyString_CheckExact(a) && PyString_CheckExact(bb)) {
    PyObject *keep = Py_SIZE(a) == 0 ? bb : a;
    Py_INCREF(keep);
    return keep;
  }
  // Written as a subtraction because the sum itself could overflow.
  if (Py_SIZE(a) > PY_SSIZE_T_MAX - Py_SIZE(bb)) {
    PyErr_SetString(PyExc_OverflowError, "strings are too large to concat");
    return NULL;
  }
  Py_ssize_t size = Py_SIZE(a) + Py_SIZE(bb);
  PyObject *op = PyString_FromStringAndSize(NULL, size);
  if (op == NULL) return NULL;
  memcpy(PyString_AS_STRING(op), PyString_AS_STRING(a), Py_SIZE(a));
  memcpy(PyString_AS_STRING(op) + Py_SIZE(a), PyString_AS_STRING(bb), Py_SIZE(bb));
  return op;
}

// A negative count behaves like zero and gives the empty string.
static PyObject *string_repeat(PyObject *a, Py_ssize_t n) {
  if (n < 0) n = 0;
  Py_ssize_t len = Py_SIZE(a);
  // Division tests len * n for overflow without computing it, and n > 0 keeps the divisor from
  // being zero.
  if (n > 0 && len > PY_SSIZE_T_MAX / n) {
    PyErr_SetString(PyExc_OverflowError, "repeated string is too long");
    return NULL;
  }
  if (n == 1 && PyString_CheckExact(a)) {
    Py_INCREF(a);
    return a;
  }
  Py_ssize_t size = len * n;
  // For a zero size this returns the shared empty string; the copies below then write no bytes, so
  // it stays untouched.
  PyObject *op = PyString_FromStringAndSize(NULL, size);
  if (op == NULL) return NULL;
  char *dst = PyString_AS_STRING(op);
  for (Py_ssize_t i = 0; i < n; i++) memcpy(dst + i * len, PyString_AS_STRING(a), len);
  return op;
}

// A negative index is not counted from the end here; it is an IndexError like one past the end.
// The result comes from the shared characters when they are set up.
static PyObject *string_item(PyObject *a, Py_ssize_t i) {
  if (i < 0 || i >= Py_SIZE(a)) {
    PyErr_SetString(PyExc_IndexError, "string index out of range");
    return NULL;
  }
  return PyString_FromStringAndSize(PyString_AS_STRING(a) + i, 1);
}

// Bounds are clamped and never raise. Negative values become 0 here instead of being counted from
// the end.
static PyObject *string_slice(PyObject *a, Py_ssize_t i, Py_ssize_t j) {
  if (i < 0)
    i = 0;
  else if (i > Py_SIZE(a))
    i = Py_SIZE(a); /* the copy's source must stay within the text */
  if (j < 0) j = 0;
  if (j > Py_SIZE(a)) j = Py_SIZE(a);
  // A slice over the whole text returns the same object, except for a subclass instance, which is
  // copied into a plain str.
  if (i == 0 && j == Py_SIZE(a) && PyString_CheckExact(a)) {
    Py_INCREF(a);
    return a;
  }
  // Crossed bounds give an empty slice: on "abc", i = 2 and j = 1 becomes j = 2, a length of 0
  // rather than -1.
  if (j < i) j = i;
  return PyString_FromStringAndSize(PyString_AS_STRING(a) + i, j - i);
}

// Returns the first offset at or after start where sub occurs whole, or -1. The first byte is
// compared before memcmp is called, which passes over most mismatches cheaply.
static Py_ssize_t string_find_bytes(const char *s, Py_ssize_t n, const char *sub, Py_ssize_t m, Py_ssize_t start) {
  // An empty sub is found at start itself, even at the very end of the text; it also must not
  // reach the loop, which reads sub[0].
  if (m == 0) return start <= n ? start : -1;
  for (Py_ssize_t i = start; i + m <= n; i++)
    if (s[i] == sub[0] && memcmp(s + i, sub, m) == 0) return i;
  return -1;
}

static int string_contains(PyObject *str_obj, PyObject *sub_obj) {
  // A unicode left operand is searched for by unicode rules; an instance of a str subclass passes
  // both checks and is searched for by its bytes.
  if (!PyString_CheckExact(sub_obj)) {
    if (PyUnicode_Check(sub_obj)) return PyUnicode_Contains(str_obj, sub_obj);
    if (!PyString_Check(sub_obj)) {
      PyErr_Format(PyExc_TypeError, "'in <string>' requires string as left operand, not %.200s",
                   Py_TYPE(sub_obj)->tp_name);
      return -1;
    }
  }
  return string_find_bytes(PyString_AS_STRING(str_obj), Py_SIZE(str_obj), PyString_AS_STRING(sub_obj), Py_SIZE(sub_obj),
                           0) >= 0;
}

// Handles both s[i] and extended slices, with pyhost_parse_subscript turning the key into an index
// or into start, step and length.
static PyObject *string_subscript(PyObject *self, PyObject *item) {
  pyhost_subscript key;
  switch (pyhost_parse_subscript(self, item, string_length, "string", &key)) {
    case PYHOST_SUBSCRIPT_ITEM:
      return string_item(self, key.index);
    case PYHOST_SUBSCRIPT_SLICE:
      break;
    default:
      return NULL;
  }
  if (key.length <= 0) return PyString_FromStringAndSize("", 0);
  if (key.start == 0 && key.step == 1 && key.length == Py_SIZE(self) && PyString_CheckExact(self)) {
    Py_INCREF(self);
    return self;
  }
  // Consecutive bytes can be copied in one go; other steps pick bytes one at a time below.
  if (key.step == 1) return PyString_FromStringAndSize(PyString_AS_STRING(self) + key.start, key.length);
  PyObject *result = PyString_FromStringAndSize(NULL, key.length);
  if (result == NULL) return NULL;
  const char *src = PyString_AS_STRING(self);
  char *dst = PyString_AS_STRING(result);
  // The count i ends the loop, not cur, so one loop serves both directions: start 3, step -1 and
  // length 4 turn "abcd" into "dcba".
  for (Py_ssize_t cur = key.start, i = 0; i < key.length; cur += key.step, i++) dst[i] = src[cur];
  return result;
}

/* ------------------------------------------------------------ comparison */

static PyObject *string_richcompare(PyObject *v, PyObject *w, int op) {
  // NotImplemented leaves the comparison to the other operand or to the interpreter's default
  // instead of raising.
  if (!PyString_Check(v) || !PyString_Check(w)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  PyStringObject *a = (PyStringObject *)v, *b = (PyStringObject *)w;
  PyObject *result;
  int c;
  if (v == w) {
    c = 0;
  } else if (op == Py_EQ || op == Py_NE) {
    // Equality needs no order, so a difference in size settles it without reading the text.
    c = _PyString_Eq(v, w) ? 0 : 1;
  } else {
    Py_ssize_t len_a = Py_SIZE(a), len_b = Py_SIZE(b);
    Py_ssize_t min_len = len_a < len_b ? len_a : len_b;
    // memcmp orders bytes as unsigned values. If the common part is equal, the shorter string
    // comes first, so "ab" < "abc".
    c = min_len > 0 ? memcmp(a->ob_sval, b->ob_sval, min_len) : 0;
    if (c == 0) c = len_a < len_b ? -1 : len_a > len_b ? 1 : 0;
  }
  if (op < Py_LT || op > Py_GE)
    result = Py_NotImplemented;
  else
    result = pyhost_compare_3way_holds(c, op) ? Py_True : Py_False;
  // result is one of the static singletons, which still needs a counted reference to return.
  Py_INCREF(result);
  return result;
}

/* ------------------------------------------------------------ resizing and joining */

int _PyString_Resize(PyObject **pv, Py_ssize_t newsize) {
  PyObject *v = *pv;
  /* Nothing to do, even for the shared empty string that a zero-length
   * request returns. */
  if (v != NULL && PyString_Check(v) && Py_SIZE(v) == newsize) return 0;
  // Resizing may move the object and changes its text, so nobody else may hold it, and an interned
  // string would break its table entry. On each failure the caller's reference is released and *pv
  // becomes NULL, so the old pointer must not be used again.
  if (v == NULL || !PyString_Check(v) || Py_REFCNT(v) != 1 || newsize < 0 || PyString_CHECK_INTERNED(v)) {
    *pv = NULL;
    Py_XDECREF(v);
    PyErr_BadInternalCall();
    return -1;
  }
  if ((size_t)newsize > (size_t)PY_SSIZE_T_MAX - offsetof(PyStringObject, ob_sval) - 1) {
    *pv = NULL;
    Py_DECREF(v);
    PyErr_NoMemory();
    return -1;
  }
  PyStringObject *sv = (PyStringObject *)PyObject_Realloc(v, offsetof(PyStringObject, ob_sval) + newsize + 1);
  if (sv == NULL) {
    *pv = NULL;
    // A failed realloc leaves the old block valid, so v still has to be released.
    Py_DECREF(v);
    PyErr_NoMemory();
    return -1;
  }
  Py_SIZE(sv) = newsize;
  sv->ob_sval[newsize] = '\0';
  // A hash cached for the old text would no longer match.
  sv->ob_shash = -1;
  *pv = (PyObject *)sv;
  return 0;
}

// Replaces *pv by the joined string and releases the old one. On failure *pv becomes NULL, and a
// later call on that NULL does nothing, so several appends can be chained with one check at the
// end.
void PyString_Concat(PyObject **pv, PyObject *w) {
  if (*pv == NULL) return;
  if (w == NULL || !PyString_Check(*pv)) {
    Py_CLEAR(*pv);
    return;
  }
  PyObject *v = string_concat(*pv, w);
  Py_DECREF(*pv);
  *pv = v;
}

// Takes over the reference to w and releases it even when the concatenation failed.
void PyString_ConcatAndDel(PyObject **pv, PyObject *w) {
  PyString_Concat(pv, w);
  Py_XDECREF(w);
}

/* ------------------------------------------------------------ %-formatting */

namespace {

/* One conversion's flags, as the format spelled them. */
struct Conversion {
  bool left = false, sign = false, blank = false, alt = false, zero = false;
  // -1 means not given, which must stay apart from 0: "%.0s" cuts the text to nothing, while "%s"
  // keeps it whole.
  Py_ssize_t width = -1, prec = -1;
};

/* The result being built: bytes, or once a unicode argument has met %s,
 * the UTF-8 of a unicode result (as 2.7 promotes "%s" % u'...'). */
struct Output {
  std::string text;
  // Goes from false to true at most once in a formatting run; from then on what is appended to
  // text must be valid UTF-8.
  bool unicode = false;
};

}  // namespace

/* Characters of `body` as the result counts them: code points once unicode. */
static Py_ssize_t text_length(const Output &out, const std::string &body) {
  if (!out.unicode) return (Py_ssize_t)body.size();
  Py_ssize_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
  // points: the bytes C3 A9 count as one.
  for (unsigned char c : body) n += (c & 0xC0) != 0x80;
  return n;
}

/* Pads `body` (with its sign or prefix apart, so that zeros go between) to
 * the width. */
static void append_padded(Output &out, const Conversion &conv, const std::string &prefix, const std::string &body,
                          bool numeric) {
  Py_ssize_t len = (Py_ssize_t)prefix.size() + text_length(out, body);
  Py_ssize_t fill = conv.width > len ? conv.width - len : 0;
  // Left alignment wins over zero padding, since zeros after the digits would change the number.
  if (conv.left) {
    out.text += prefix;
    out.text += body;
    out.text.append(fill, ' ');
  } else if (conv.zero && numeric) {
    // For "%05d" of -42, prefix "-" and body "42" make 3, so two zeros go between them and give
    // "-0042".
    out.text += prefix;
    out.text.append(fill, '0');
    out.text += body;
  } else {
    out.text.append(fill, ' ');
    out.text += prefix;
    out.text += body;
  }
}

/* The digits of a long's magnitude in base 8, 10 or 16 (lower case). */
static int long_magnitude_digits(PyObject *v, int base, std::string &digits) {
  PyObject *text = PyObject_Str(v);
  if (text == NULL) return -1;
  const char *d = PyString_AS_STRING(text);
  if (*d == '-') d++;
  if (base == 10) {
    digits = d;
    Py_DECREF(text);
    return 0;
  }
  /* Decimal to the base: repeated division of base-10**9 limbs. */
  std::vector<uint32_t> limbs;
  // The first limb takes the odd digits so that the others hold nine each: 20 digits are cut into
  // 2, 9 and 9, most significant first.
  size_t len = strlen(d), first = len % 9 == 0 ? 9 : len % 9;
  for (size_t i = 0; i < len; i += (i == 0 ? first : 9)) {
    size_t n = i == 0 ? first : 9;
    limbs.push_back((uint32_t)std::stoul(std::string(d + i, n)));
  }
  Py_DECREF(text);
  digits.clear();
  // Each round divides the whole number by the base and yields one digit, the lowest first.
  // 4294967296 starts as limbs 4 and 294967296; dividing by 16 leaves 0 and 268435456 with digit
  // 0, and the rounds end with 100000000 in base 16.
  while (!(limbs.size() == 1 && limbs[0] == 0)) {
    uint64_t rem = 0;
    for (uint32_t &limb : limbs) {
      // rem is below the base, so this stays far within 64 bits.
      uint64_t cur = rem * 1000000000u + limb;
      limb = (uint32_t)(cur / base);
      rem = cur % base;
    }
    digits += "0123456789abcdef"[rem];
    // Dropping a leading zero limb shortens later rounds and lets the loop reach its end state, a
    // single zero limb.
    if (limbs[0] == 0 && limbs.size() > 1) limbs.erase(limbs.begin());
  }
  // A value of zero never enters the loop and still needs one digit.
  if (digits.empty()) digits = "0";
  std::reverse(digits.begin(), digits.end());
  return 0;
}

// Splits the number into sign or base prefix and bare digits, so that precision zeros extend the
// digits and width zeros go between the two. Values that fit a C long use snprintf, larger ones
// long_magnitude_digits.
static int format_integer(Output &out, const Conversion &conv, char c, PyObject *v) {
  if (!PyNumber_Check(v)) {
    PyErr_Format(PyExc_TypeError, "%%%c format: a number is required, not %.200s", c, Py_TYPE(v)->tp_name);
    return -1;
  }
  PyObject *iobj = PyNumber_Int(v);
  if (iobj == NULL) return -1;
  int base = c == 'x' || c == 'X' ? 16 : c == 'o' ? 8 : 10;
  bool negative;
  std::string body;
  int overflow = 0;
  long x = PyInt_Check(iobj) ? PyInt_AS_LONG(iobj) : PyLong_AsLongAndOverflow(iobj, &overflow);
  if (overflow != 0) {
    /* Beyond a C long: the long's own digits. */
    negative = overflow < 0;
    int status = long_magnitude_digits(iobj, base, body);
    Py_DECREF(iobj);
    if (status < 0) return -1;
  } else {
    Py_DECREF(iobj);
    // -1 is also a legal value, so only a pending exception makes it an error.
    if (x == -1 && PyErr_Occurred()) return -1;
    negative = x < 0;
    // Negating in unsigned arithmetic is defined even for the smallest long, whose magnitude does
    // not fit a signed long.
    unsigned long mag = x < 0 ? 0UL - (unsigned long)x : (unsigned long)x;
    char buf[64];
    snprintf(buf, sizeof(buf), base == 16 ? "%lx" : base == 8 ? "%lo" : "%lu", mag);
    body = buf;
  }
  if (c == 'X')
    for (char &d : body) d = (char)toupper(Py_CHARMASK(d));
  // Precision is a minimum number of digits: "%.3d" of 5 gives "005".
  if (conv.prec >= 0 && (Py_ssize_t)body.size() < conv.prec) body.insert(0, conv.prec - body.size(), '0');
  std::string prefix = negative ? "-" : conv.sign ? "+" : conv.blank ? " " : "";
  // The base marker follows the sign, so "%#x" of -255 gives "-0xff". Octal gets its 0 only if the
  // digits do not already start with one: 8 gives "010" and 0 stays "0".
  if (conv.alt && (c == 'x' || c == 'X'))
    prefix += c == 'x' ? "0x" : "0X";
  else if (conv.alt && c == 'o' && body[0] != '0')
    prefix += "0";
  append_padded(out, conv, prefix, body, true);
  return 0;
}

static int format_float(Output &out, const Conversion &conv, char c, PyObject *v) {
  double x = PyFloat_AsDouble(v);
  if (x == -1.0 && PyErr_Occurred()) {
    // Replaces whatever exception the conversion raised by this TypeError.
    PyErr_Format(PyExc_TypeError, "float argument required, not %.200s", Py_TYPE(v)->tp_name);
    return -1;
  }
  char fmt[16], buf[512];
  // Defaults to 6 and is capped at 100. The cap also keeps the text within buf: the largest double
  // has 309 digits before the point with %f.
  int prec = conv.prec < 0 ? 6 : conv.prec > 100 ? 100 : (int)conv.prec;
  // Builds the C format, such as "%.2f" for precision 2. The width is left out because
  // append_padded does the padding.
  snprintf(fmt, sizeof(fmt), "%%%s.%d%c", conv.alt ? "#" : "", prec, c);
  snprintf(buf, sizeof(buf), fmt, x < 0 ? -x : x);
  std::string prefix = (x < 0 || (x == 0 && std::signbit(x))) ? "-" : conv.sign ? "+" : conv.blank ? " " : "";
  // Infinities and NaN count as non-numeric here, so a zero flag pads them with spaces.
  append_padded(out, conv, prefix, buf, Py_IS_FINITE(x));
  return 0;
}

/* %c: a one-character string, or an int or long that fits a byte (a code
 * point once the result is unicode). */
static int format_char(Output &out, const Conversion &conv, PyObject *v) {
  if (PyString_Check(v) && PyString_GET_SIZE(v) == 1) {
    // A byte from 0x80 up is not valid UTF-8 on its own, so it cannot be appended to a unicode
    // result unchecked.
    if (out.unicode && (unsigned char)PyString_AS_STRING(v)[0] >= 0x80) {
      PyObject *u = PyUnicode_FromObject(v); /* raises the decode error */
      Py_XDECREF(u);
      if (u == NULL) return -1;
    }
    append_padded(out, conv, "", std::string(PyString_AS_STRING(v), 1), false);
    return 0;
  }
  if (out.unicode && PyUnicode_Check(v) && PyUnicode_GET_SIZE(v) == 1) {
    PyObject *bytes = PyUnicode_AsUTF8String(v);
    if (bytes == NULL) return -1;
    append_padded(out, conv, "", std::string(PyString_AS_STRING(bytes), PyString_GET_SIZE(bytes)), false);
    Py_DECREF(bytes);
    return 0;
  }
  // Checked apart from the other types only to give floats a message of their own.
  if (PyFloat_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "integer argument expected, got float");
    return -1;
  }
  if (!PyInt_Check(v) && !PyLong_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "%c requires int or char");
    return -1;
  }
  long x = PyInt_Check(v) ? PyInt_AS_LONG(v) : PyLong_AsLong(v);
  if (x == -1 && PyErr_Occurred()) return -1;
  if (out.unicode) {
    if (x < 0 || x > 0x10ffff) {
      PyErr_SetString(PyExc_OverflowError, "%c arg not in range(0x110000) (wide Python build)");
      return -1;
    }
    // The code point takes the way through a unicode object so that its UTF-8 encoding comes from
    // the library.
    Py_UNICODE ch = (Py_UNICODE)x;
    PyObject *u = PyUnicode_FromUnicode(&ch, 1);
    PyObject *bytes = u != NULL ? PyUnicode_AsUTF8String(u) : NULL;
    Py_XDECREF(u);
    if (bytes == NULL) return -1;
    append_padded(out, conv, "", std::string(PyString_AS_STRING(bytes), PyString_GET_SIZE(bytes)), false);
    Py_DECREF(bytes);
    return 0;
  }
  // A byte result has room for 0 to 255 only; the message depends on which end was missed.
  if (x < 0 || x > 255) {
    PyErr_SetString(PyExc_OverflowError, x < 0 ? "unsigned byte integer is less than minimum"
                                               : "unsigned byte integer is greater than maximum");
    return -1;
  }
  append_padded(out, conv, "", std::string(1, (char)x), false);
  return 0;
}

/* The UTF-8 of a str (decoded as the default encoding, ASCII) or unicode
 * object; NULL with the decode error. */
static PyObject *utf8_of_text(PyObject *text) {
  PyObject *u = PyUnicode_FromObject(text);
  if (u == NULL) return NULL;
  PyObject *bytes = PyUnicode_AsUTF8String(u);
  Py_DECREF(u);
  return bytes;
}

/* %s and %r. A unicode argument of %s turns the result unicode: what is
 * made so far and the rest of the format must then decode as ASCII. */
static int format_text_of(Output &out, const Conversion &conv, char c, PyObject *v, const std::string &rest_of_format) {
  if (c == 's' && PyUnicode_Check(v) && !out.unicode) {
    // The decoded objects are only a check and are thrown away. ASCII bytes are the same in UTF-8,
    // so out.text can stay as it is when the result turns unicode.
    PyObject *done = PyString_FromStringAndSize(out.text.data(), (Py_ssize_t)out.text.size());
    PyObject *checked = done != NULL ? PyUnicode_FromObject(done) : NULL;
    Py_XDECREF(done);
    if (checked == NULL) return -1;
    Py_DECREF(checked);
    // Checking the rest of the format now means that literal text copied later needs no check of
    // its own.
    PyObject *rest = PyString_FromStringAndSize(rest_of_format.data(), (Py_ssize_t)rest_of_format.size());
    checked = rest != NULL ? PyUnicode_FromObject(rest) : NULL;
    Py_XDECREF(rest);
    if (checked == NULL) return -1;
    Py_DECREF(checked);
    out.unicode = true;
  }
  PyObject *text;
  if (c == 'r')
    text = PyObject_Repr(v);
  else if (out.unicode)
    text = PyObject_Unicode(v);
  else
    text = PyObject_Str(v);
  if (text == NULL) return -1;
  if (out.unicode) {
    // PyObject_Repr gives a str even in a unicode result, so the text is brought to UTF-8 before
    // it is measured or cut.
    PyObject *bytes = utf8_of_text(text);
    Py_DECREF(text);
    if (bytes == NULL) return -1;
    text = bytes;
  }
  std::string body(PyString_AS_STRING(text), PyString_GET_SIZE(text));
  Py_DECREF(text);
  if (conv.prec >= 0 && text_length(out, body) > conv.prec) {
    /* Cut at a character boundary: prec characters, not bytes. */
    size_t cut = 0;
    // Counts a character at its first byte and stops at the start of the one after the last
    // allowed. For the bytes C3 A9 61 and precision 1 it stops at 61, so both bytes of the first
    // character are kept.
    for (Py_ssize_t kept = 0; cut < body.size(); cut++) {
      if (!out.unicode || ((unsigned char)body[cut] & 0xC0) != 0x80) {
        if (kept == conv.prec) break;
        kept++;
      }
    }
    body.resize(cut);
  }
  append_padded(out, conv, "", body, false);
  return 0;
}

static PyObject *format_next_arg(PyObject *args, Py_ssize_t arglen, Py_ssize_t *argidx) {
  /* A single argument that is not a tuple counts from -2 to -1 against
   * an arglen of -1. */
  Py_ssize_t i = *argidx;
  // The first call for a lone argument sees -2 < -1 and returns args itself; the second sees -1 <
  // -1 and fails. The result is a borrowed reference in both cases.
  if (i < arglen) {
    (*argidx)++;
    return arglen < 0 ? args : PyTuple_GET_ITEM(args, i);
  }
  PyErr_SetString(PyExc_TypeError, "not enough arguments for format string");
  return NULL;
}

/* A '*' width or precision: the next argument, an int. */
static int star_argument(PyObject *args, Py_ssize_t arglen, Py_ssize_t *argidx, Py_ssize_t *value) {
  PyObject *w = format_next_arg(args, arglen, argidx);
  if (w == NULL) return -1;
  if (!PyInt_Check(w)) {
    PyErr_SetString(PyExc_TypeError, "* wants int");
    return -1;
  }
  *value = PyInt_AS_LONG(w);
  return 0;
}

// Walks the format once, copying literal text and reading each conversion in the order key, flags,
// width, precision, length modifier, letter. Returns -1 with an exception set on the first
// failure, and out is then of no use.
static int format_text(Output &out, const std::string &format, PyObject *args) {
  Py_ssize_t arglen = -1, argidx = -2;
  if (PyTuple_Check(args)) {
    arglen = PyTuple_GET_SIZE(args);
    argidx = 0;
  }
  PyObject *dict = NULL;
  // Tuples and strings can also be subscripted, but they count as positional arguments, so they
  // never serve as the mapping for %(key)s.
  if (Py_TYPE(args)->tp_as_mapping && Py_TYPE(args)->tp_as_mapping->mp_subscript && !PyTuple_Check(args) &&
      !PyString_Check(args) && !PyUnicode_Check(args))
    dict = args;

  size_t i = 0, n = format.size();
  while (i < n) {
    if (format[i] != '%') {
      out.text += format[i++];
      continue;
    }
    size_t conversion_start = i;
    i++;
    PyObject *v = NULL, *keyed = NULL;
    if (i < n && format[i] == '(') {
      if (dict == NULL) {
        PyErr_SetString(PyExc_TypeError, "format requires a mapping");
        return -1;
      }
      size_t close = format.find(')', i);
      if (close == std::string::npos) {
        PyErr_SetString(PyExc_ValueError, "incomplete format key");
        return -1;
      }
      PyObject *key = PyString_FromStringAndSize(format.data() + i + 1, (Py_ssize_t)(close - i - 1));
      if (key == NULL) return -1;
      // keyed is a new reference, unlike positional arguments, so each exit from here to the end
      // of the conversion has to release it.
      keyed = PyObject_GetItem(dict, key);
      Py_DECREF(key);
      if (keyed == NULL) return -1;
      v = keyed;
      // Makes the mapping itself available again as a lone argument: "%(a)s %s" with {'a': 1}
      // formats 1 and then the whole dict.
      arglen = -1;
      argidx = -2;
      i = close + 1;
    }
    Conversion conv;
    // Flags may come in any order and repeat. A leading 0 is taken here as the zero flag, so the
    // width that follows starts with a nonzero digit.
    for (; i < n; i++) {
      char f = format[i];
      if (f == '-')
        conv.left = true;
      else if (f == '+')
        conv.sign = true;
      else if (f == ' ')
        conv.blank = true;
      else if (f == '#')
        conv.alt = true;
      else if (f == '0')
        conv.zero = true;
      else
        break;
    }
    if (i < n && format[i] == '*') {
      if (star_argument(args, arglen, &argidx, &conv.width) < 0) {
        Py_XDECREF(keyed);
        return -1;
      }
      // A negative '*' width means left alignment: "%*d" with (-5, 42) gives "42" and three
      // spaces.
      if (conv.width < 0) {
        conv.left = true;
        conv.width = -conv.width;
      }
      i++;
    } else {
      // The first digit replaces the -1 that stands for no width, so "12" goes from -1 to 1 to 12.
      while (i < n && isdigit(Py_CHARMASK(format[i])))
        conv.width = (conv.width < 0 ? 0 : conv.width * 10) + (format[i++] - '0');
    }
    if (i < n && format[i] == '.') {
      i++;
      // A dot without digits means precision 0, not the default.
      conv.prec = 0;
      if (i < n && format[i] == '*') {
        if (star_argument(args, arglen, &argidx, &conv.prec) < 0) {
          Py_XDECREF(keyed);
          return -1;
        }
        if (conv.prec < 0) conv.prec = 0;
        i++;
      } else {
        while (i < n && isdigit(Py_CHARMASK(format[i]))) conv.prec = conv.prec * 10 + (format[i++] - '0');
      }
    }
    while (i < n && (format[i] == 'h' || format[i] == 'l' || format[i] == 'L')) i++;
    if (i >= n) {
      PyErr_SetString(PyExc_ValueError, "incomplete format");
      Py_XDECREF(keyed);
      return -1;
    }
    char c = format[i++];
    // A percent sign consumes no argument.
    if (c == '%') {
      out.text += '%';
      Py_XDECREF(keyed);
      continue;
    }
    // The value is fetched after any '*' arguments, so a tuple must list width, precision and
    // value in that order.
    if (v == NULL && (v = format_next_arg(args, arglen, &argidx)) == NULL) return -1;
    int status = 0;
    switch (c) {
      case 's':
      case 'r':
        // Passes the format from this conversion's '%' on, which is the part not yet copied when
        // the result turns unicode.
        status = format_text_of(out, conv, c, v, format.substr(conversion_start));
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        status = format_integer(out, conv, c == 'i' || c == 'u' ? 'd' : c, v);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        status = format_float(out, conv, c, v);
        break;
      case 'c':
        status = format_char(out, conv, v);
        break;
      default:
        // i is already past the letter, so i - 1 is its index. An unprintable letter is shown as
        // '?' next to its code.
        PyErr_Format(PyExc_ValueError, "unsupported format character '%c' (0x%x) at index %zd",
                     isprint(Py_CHARMASK(c)) ? c : '?', Py_CHARMASK(c), (Py_ssize_t)(i - 1));
        status = -1;
        break;
    }
    Py_XDECREF(keyed);
    if (status < 0) return -1;
  }
  // A lone argument never used leaves -2 < -1, so "abc" % 5 raises. A mapping is exempt, because a
  // format need not use its keys, or even refer to it.
  if (argidx < arglen && dict == NULL) {
    PyErr_SetString(PyExc_TypeError, "not all arguments converted during string formatting");
    return -1;
  }
  return 0;
}

PyObject *PyString_Format(PyObject *format, PyObject *args) {
  if (format == NULL || !PyString_Check(format) || args == NULL) {
    PyErr_BadInternalCall();
    return NULL;
  }
  try {
    Output out;
    std::string fmt(PyString_AS_STRING(format), PyString_GET_SIZE(format));
    if (format_text(out, fmt, args) < 0) return NULL;
    // The promotion is complete only here: the collected UTF-8 becomes a unicode object, and the
    // caller gets that type instead of str.
    if (out.unicode) return PyUnicode_DecodeUTF8(out.text.data(), (Py_ssize_t)out.text.size(), NULL);
    return PyString_FromStringAndSize(out.text.data(), (Py_ssize_t)out.text.size());
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
}

static PyObject *string_mod(PyObject *v, PyObject *w) {
  // With Py_TPFLAGS_CHECKTYPES the slot is also tried when the string is the right operand, as in
  // 5 % "a", which is not formatting.
  if (!PyString_Check(v)) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  return PyString_Format(v, w);
}

/* ------------------------------------------------------------ methods */

static PyObject *join_as_unicode(PyObject *self, PyObject *seq) {
  PyObject *sep = PyUnicode_FromObject(self);
  if (sep == NULL) return NULL;
  PyObject *acc = PyUnicode_FromUnicode(NULL, 0);
  // acc holds one owned reference, replaced on each step. A NULL from a failed concatenation ends
  // the loop and is returned with its exception.
  for (Py_ssize_t k = 0; acc != NULL && k < PySequence_Fast_GET_SIZE(seq); k++) {
    PyObject *t;
    if (k > 0) {
      t = PyUnicode_Concat(acc, sep);
      Py_DECREF(acc);
      if ((acc = t) == NULL) break;
    }
    // Items that are neither str nor unicode were not screened for the whole sequence;
    // PyUnicode_Concat raises for them here.
    t = PyUnicode_Concat(acc, PySequence_Fast_GET_ITEM(seq, k));
    Py_DECREF(acc);
    acc = t;
  }
  Py_DECREF(sep);
  return acc;
}

static PyObject *string_join(PyObject *self, PyObject *orig) {
  // Gives a list or tuple, so that an iterator can be walked twice: once to measure and once to
  // copy.
  PyObject *seq = PySequence_Fast(orig, "can only join an iterable");
  if (seq == NULL) return NULL;
  Py_ssize_t seqlen = PySequence_Fast_GET_SIZE(seq);
  Py_ssize_t seplen = Py_SIZE(self), sz = 0;
  PyObject *res = NULL;
  // This pass checks types and sums the sizes. "-".join(["ab", "c"]) counts 2, then 1 plus 1 for
  // the separator, so 4 bytes.
  for (Py_ssize_t i = 0; i < seqlen; i++) {
    PyObject *item = PySequence_Fast_GET_ITEM(seq, i);
    if (!PyString_Check(item)) {
      if (PyUnicode_Check(item)) {
        /* Any unicode item makes the result unicode, as in 2.7. */
        res = join_as_unicode(self, seq);
        Py_DECREF(seq);
        return res;
      }
      PyErr_Format(PyExc_TypeError, "sequence item %zd: expected string, %.80s found", i, Py_TYPE(item)->tp_name);
      goto error;
    }
    sz += PyString_GET_SIZE(item);
    if (i != 0) sz += seplen;
  }
  // A single exact string needs no separator and is returned itself, with a reference taken before
  // seq is released, as seq may be its only owner.
  if (seqlen == 1 && PyString_CheckExact(PySequence_Fast_GET_ITEM(seq, 0))) {
    res = PySequence_Fast_GET_ITEM(seq, 0);
    Py_INCREF(res);
    Py_DECREF(seq);
    return res;
  }
  res = PyString_FromStringAndSize(NULL, sz);
  if (res == NULL) goto error;
  {
    char *p = PyString_AS_STRING(res);
    for (Py_ssize_t i = 0; i < seqlen; i++) {
      PyObject *item = PySequence_Fast_GET_ITEM(seq, i);
      if (i != 0) {
        memcpy(p, PyString_AS_STRING(self), seplen);
        p += seplen;
      }
      memcpy(p, PyString_AS_STRING(item), PyString_GET_SIZE(item));
      p += PyString_GET_SIZE(item);
    }
  }
  Py_DECREF(seq);
  return res;
error:
  Py_DECREF(seq);
  return NULL;
}

static PyObject *string_split(PyObject *self, PyObject *args) {
  PyObject *subobj = Py_None;
  Py_ssize_t maxsplit = -1;
  if (!PyArg_ParseTuple(args, "|On:split", &subobj, &maxsplit)) return NULL;
  // A negative limit means no limit; the largest value stands in for it, so both loops below can
  // simply count down.
  if (maxsplit < 0) maxsplit = PY_SSIZE_T_MAX;
  const char *s = PyString_AS_STRING(self);
  Py_ssize_t len = Py_SIZE(self);
  PyObject *list = PyList_New(0);
  if (list == NULL) return NULL;
  if (subobj == Py_None) {
    Py_ssize_t i = 0;
    while (i < len) {
      while (i < len && isspace(Py_CHARMASK(s[i]))) i++;
      // Only whitespace was left, so no empty piece is added: "a b " gives two pieces.
      if (i == len) break;
      Py_ssize_t j = i;
      // With a limit of 1, "a b c" first yields "a", and the second round takes the rest, "b c".
      if (maxsplit-- <= 0)
        j = len;
      else
        while (j < len && !isspace(Py_CHARMASK(s[j]))) j++;
      // Once maxsplit is spent, the rest is one piece as it stands,
      // trailing whitespace included.
      PyObject *piece = PyString_FromStringAndSize(s + i, j - i);
      if (piece == NULL || PyList_Append(list, piece) < 0) {
        Py_XDECREF(piece);
        goto error;
      }
      // The list holds its own reference after the append.
      Py_DECREF(piece);
      i = j;
    }
    return list;
  }
  if (!PyString_Check(subobj)) {
    PyErr_SetString(PyExc_TypeError, "expected a string or other character buffer object");
    goto error;
  }
  {
    const char *sub = PyString_AS_STRING(subobj);
    Py_ssize_t m = Py_SIZE(subobj);
    // An empty separator would be found at the same place forever, without i moving on.
    if (m == 0) {
      PyErr_SetString(PyExc_ValueError, "empty separator");
      goto error;
    }
    Py_ssize_t i = 0;
    for (;;) {
      // A spent limit acts like a separator not found, so the rest becomes the last piece: "a,b,c"
      // split at "," once gives "a" and "b,c".
      Py_ssize_t j = maxsplit-- > 0 ? string_find_bytes(s, len, sub, m, i) : -1;
      PyObject *piece = PyString_FromStringAndSize(s + i, (j < 0 ? len : j) - i);
      if (piece == NULL || PyList_Append(list, piece) < 0) {
        Py_XDECREF(piece);
        goto error;
      }
      Py_DECREF(piece);
      if (j < 0) break;
      // Continues after the separator. If that is the end of the text, the next round still adds
      // an empty piece, so "a," gives "a" and "".
      i = j + m;
    }
  }
  return list;
error:
  // Releasing the list also releases the pieces already appended.
  Py_DECREF(list);
  return NULL;
}

/* An optional start or end of startswith/endswith: an integer (clipped to
 * Py_ssize_t), or None for the default. */
static int slice_index_converter(PyObject *v, void *p) {
  // *p is left alone, so the default the caller stored there stays in force. As a converter for
  // PyArg_ParseTuple, this returns 1 for success and 0 for failure.
  if (v == Py_None) return 1;
  if (!PyIndex_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
    return 0;
  }
  // The NULL argument asks for clipping instead of an OverflowError, so a huge bound acts like the
  // far end of the text.
  Py_ssize_t x = PyNumber_AsSsize_t(v, NULL);
  if (x == -1 && PyErr_Occurred()) return 0;
  *(Py_ssize_t *)p = x;
  return 1;
}

/* Whether text[start:end] starts (or ends) with sub, with start and end
 * adjusted as slice bounds are. */
template <typename Char>
static bool tail_matches(const Char *text, Py_ssize_t len, const Char *sub, Py_ssize_t slen, Py_ssize_t start,
                         Py_ssize_t end, bool at_end) {
  if (end > len)
    end = len;
  else if (end < 0 && (end += len) < 0)
    end = 0;
  // Negative bounds count from the end and stop at 0: for a length of 5, -2 becomes 3 and -9
  // becomes 0.
  if (start < 0 && (start += len) < 0) start = 0;
  if (!at_end) {
    if (start > len - slen) /* start + slen > len, without overflow */
      return false;
  } else {
    // This test comes first so that moving start below cannot hide a window that is too short or
    // begins past the text.
    if (end - start < slen || start > len) return false;
    // Turns the suffix test into a prefix test: for "hello" and "lo", end is 5 and start moves to
    // 3.
    if (end - slen > start) start = end - slen;
  }
  // Also covers a prefix that would fit the text but crosses end.
  if (end - start < slen) return false;
  for (Py_ssize_t i = 0; i < slen; i++)
    if (text[start + i] != sub[i]) return false;
  return true;
}

/* One prefix or suffix: a str, or a unicode (self then decodes as ASCII,
 * as 2.7 compares them). 1, 0, or -1 with an exception. */
static int string_tail_match(PyObject *self, PyObject *sub, Py_ssize_t start, Py_ssize_t end, bool at_end) {
  if (PyString_Check(sub))
    return tail_matches(PyString_AS_STRING(self), Py_SIZE(self), PyString_AS_STRING(sub), Py_SIZE(sub), start, end,
                        at_end);
  if (PyUnicode_Check(sub)) {
    // The positions then count the characters of the decoded text, as PyUnicode_GET_SIZE does for
    // the length.
    PyObject *u = PyUnicode_FromObject(self);
    if (u == NULL) return -1;
    bool found = tail_matches(PyUnicode_AS_UNICODE(u), PyUnicode_GET_SIZE(u), PyUnicode_AS_UNICODE(sub),
                              PyUnicode_GET_SIZE(sub), start, end, at_end);
    Py_DECREF(u);
    return found;
  }
  PyErr_SetString(PyExc_TypeError, "expected a string or other character buffer object");
  return -1;
}

/* startswith/endswith(prefix[, start[, end]]) with a string or a tuple of
 * strings. */
static PyObject *string_match(PyObject *self, PyObject *args, bool at_end) {
  PyObject *subobj;
  Py_ssize_t start = 0, end = PY_SSIZE_T_MAX;
  if (!PyArg_ParseTuple(args, at_end ? "O|O&O&:endswith" : "O|O&O&:startswith", &subobj, slice_index_converter, &start,
                        slice_index_converter, &end))
    return NULL;
  if (!PyTuple_Check(subobj) && !PyString_Check(subobj) && !PyUnicode_Check(subobj)) {
    PyErr_Format(PyExc_TypeError, "%s first arg must be str, unicode, or tuple, not %.200s",
                 at_end ? "endswith" : "startswith", Py_TYPE(subobj)->tp_name);
    return NULL;
  }
  Py_ssize_t count = PyTuple_Check(subobj) ? PyTuple_GET_SIZE(subobj) : 1;
  // Stops at the first match, so items after it are not even type-checked; an empty tuple gives
  // False.
  for (Py_ssize_t i = 0; i < count; i++) {
    PyObject *sub = PyTuple_Check(subobj) ? PyTuple_GET_ITEM(subobj, i) : subobj;
    int found = string_tail_match(self, sub, start, end, at_end);
    if (found < 0) return NULL;
    if (found) Py_RETURN_TRUE;
  }
  Py_RETURN_FALSE;
}

static PyObject *string_startswith(PyObject *self, PyObject *args) { return string_match(self, args, false); }

static PyObject *string_endswith(PyObject *self, PyObject *args) { return string_match(self, args, true); }

static PyMethodDef string_methods[] = {
    {"join", string_join, METH_O, "S.join(iterable) -> string"},
    {"split", string_split, METH_VARARGS, "S.split([sep [,maxsplit]]) -> list of strings"},
    {"startswith", string_startswith, METH_VARARGS, "S.startswith(prefix[, start[, end]]) -> bool"},
    {"endswith", string_endswith, METH_VARARGS, "S.endswith(suffix[, start[, end]]) -> bool"},
    {NULL, NULL, 0, NULL},
};

/* ------------------------------------------------------------ buffer */

static int string_getbuffer(PyObject *self, Py_buffer *view, int flags) {
  // Without a view there is nothing to fill in, so this succeeds and takes no reference.
  if (view == NULL) return 0;
  // String text is shared and its hash is cached, so writable access is refused.
  if (flags & PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "Object is not writable.");
    return -1;
  }
  // The reference in view->obj keeps the text alive for as long as the buffer is held.
  Py_INCREF(self);
  view->obj = self;
  view->buf = PyString_AS_STRING(self);
  view->len = Py_SIZE(self);
  view->readonly = 1;
  view->itemsize = 1;
  view->format = (flags & PyBUF_FORMAT) ? (char *)"B" : NULL;
  view->ndim = 1;
  // Items are one byte each, so the length in bytes is also the item count, and shape and strides
  // can point at fields of the view itself instead of separate storage.
  view->shape = (flags & PyBUF_ND) ? &view->len : NULL;
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &view->itemsize : NULL;
  view->suboffsets = NULL;
  view->internal = NULL;
  return 0;
}

static PyBufferProcs string_as_buffer = {
    /* bf_getreadbuffer */ 0,
    /* bf_getwritebuffer */ 0,
    /* bf_getsegcount */ 0,
    /* bf_getcharbuffer */ 0,
    /* bf_getbuffer */ string_getbuffer,
    /* bf_releasebuffer */ 0,
};

/* ------------------------------------------------------------ type */

static void string_dealloc(PyObject *op) {
  switch (PyString_CHECK_INTERNED(op)) {
    case SSTATE_NOT_INTERNED:
      break;
    case SSTATE_INTERNED_MORTAL:
      // Must run before the memory is freed, since the erase reads the string's hash and text. The
      // table holds no counted reference, so removing the entry does not touch the count again.
      interned().erase((PyStringObject *)op);
      pyhost_interned_deaths++;
      break;
    case SSTATE_INTERNED_IMMORTAL:
      // The extra reference of an immortal string is never given up, so arriving here means that
      // some code released a reference it did not own.
      Py_FatalError("Immortal interned string died.");
    default:
      Py_FatalError("Inconsistent interned string state.");
  }
  // Freed through the object's own type, so a subclass can bring a different tp_free.
  Py_TYPE(op)->tp_free(op);
}

static PyObject *str_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds);

static PyObject *string_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *x = NULL;
  static char *kwlist[] = {(char *)"object", 0};
  // Subclasses take the other path, which calls back here with the exact type to convert the
  // argument.
  if (type != &PyString_Type) return str_subtype_new(type, args, kwds);
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:str", kwlist, &x)) return NULL;
  if (x == NULL) return PyString_FromString("");
  // For an exact str this can be the argument itself with a new reference, not a copy.
  return PyObject_Str(x);
}

// Builds a plain str first and copies its text into an object of the subtype, because only
// tp_alloc knows how to lay out and allocate that type.
static PyObject *str_subtype_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *tmp = string_new(&PyString_Type, args, kwds);
  if (tmp == NULL) return NULL;
  Py_ssize_t n = PyString_GET_SIZE(tmp);
  PyObject *pnew = type->tp_alloc(type, n);
  if (pnew != NULL) {
    // Copies the final NUL too; it fits because tp_basicsize already includes one byte for it.
    memcpy(PyString_AS_STRING(pnew), PyString_AS_STRING(tmp), n + 1);
    ((PyStringObject *)pnew)->ob_shash = ((PyStringObject *)tmp)->ob_shash;
    ((PyStringObject *)pnew)->ob_sstate = SSTATE_NOT_INTERNED;
  }
  Py_DECREF(tmp);
  return pnew;
}

// str and unicode supply a tp_new of their own, so this is reached for basestring itself and for
// classes derived from it alone.
static PyObject *basestring_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyErr_SetString(PyExc_TypeError, "The basestring type cannot be instantiated");
  return NULL;
}

PyTypeObject PyBaseString_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "basestring",
    /* tp_basicsize */ 0,
    /* tp_itemsize */ 0,
    /* tp_dealloc */ 0,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ 0,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ 0,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    /* tp_doc */ "Type basestring cannot be instantiated; it is the base for str and unicode.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ &PyBaseObject_Type,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ basestring_new,
    /* tp_free */ 0,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};

// Only % is a number operation; + and * on strings are served by the concat and repeat slots of
// the sequence table.
static PyNumberMethods string_as_number = {
    /* nb_add */ 0,
    /* nb_subtract */ 0,
    /* nb_multiply */ 0,
    /* nb_divide */ 0,
    /* nb_remainder */ string_mod,
};

static PySequenceMethods string_as_sequence = {
    /* sq_length */ string_length,
    /* sq_concat */ string_concat,
    /* sq_repeat */ string_repeat,
    /* sq_item */ string_item,
    /* sq_slice */ string_slice,
    /* sq_ass_item */ 0,
    /* sq_ass_slice */ 0,
    /* sq_contains */ string_contains,
    /* sq_inplace_concat */ 0,
    /* sq_inplace_repeat */ 0,
};

// s[key] comes through this table, which is what gives strings extended slices with a step.
static PyMappingMethods string_as_mapping = {
    /* mp_length */ string_length,
    /* mp_subscript */ string_subscript,
    /* mp_ass_subscript */ 0,
};

// An object takes tp_basicsize plus one byte per character, and the basic size ends with the byte
// for the NUL, matching what string_alloc requests.
PyTypeObject PyString_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "str",
    /* tp_basicsize */ offsetof(PyStringObject, ob_sval) + 1,
    /* tp_itemsize */ sizeof(char),
    /* tp_dealloc */ string_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ string_repr,
    /* tp_as_number */ &string_as_number,
    /* tp_as_sequence */ &string_as_sequence,
    /* tp_as_mapping */ &string_as_mapping,
    /* tp_hash */ string_hash,
    /* tp_call */ 0,
    /* tp_str */ string_str,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ &string_as_buffer,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_STRING_SUBCLASS |
        Py_TPFLAGS_HAVE_NEWBUFFER,
    /* tp_doc */ "str(object='') -> string\n\nReturn a nice string representation of the object.",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ string_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ string_methods,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ &PyBaseString_Type,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ string_new,
    /* tp_free */ PyObject_Free,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};
