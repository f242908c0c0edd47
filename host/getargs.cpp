/* Parsing argument tuples and keyword dictionaries into C variables
 * (PyArg_Parse*), with the interpreter's format codes and messages. */

#include "Python.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

#include <vector>

// Each public entry point wraps its variable arguments in a va_list and passes them, with these
// flags, to vgetargs1 or, through parse_keywords, to vgetargskeywords. Both walk the format and
// hand each argument to convertitem, which recurses through converttuple for a parenthesised group
// and otherwise calls convertsimple to store one value. The format position and the va_list
// advance together, so each code must consume exactly its own pointers. A converter returns NULL
// for success or an error text, which seterror turns into an exception; cleanreturn then settles
// who owns the allocated buffers.
#define FLAG_COMPAT 1
#define FLAG_SIZE_T 2

// What follows ':' is a function name and what follows ';' is a whole error message, so neither
// may be read as format codes.
#define IS_END_OF_FORMAT(c) ((c) == '\0' || (c) == ';' || (c) == ':')

/* Buffers that 'es'/'et' allocated; freed when the parse fails, the
 * caller's when it succeeds. */
typedef std::vector<void *> freelist_t;

// Passes retval through, so that a parser can settle the buffers and return in one statement.
// After a result of 0 the pointers already stored in the caller's variables refer to freed memory,
// so the caller must neither use nor free them.
static int cleanreturn(int retval, freelist_t *freelist) {
  if (retval == 0) {
    for (void *p : *freelist) PyMem_Free(p);
  }
  freelist->clear();
  return retval;
}

static const char *convertitem(PyObject *, const char **, va_list *, int, int *, char *, size_t, freelist_t *);
static const char *converttuple(PyObject *, const char **, va_list *, int, int *, char *, size_t, int, freelist_t *);
static const char *convertsimple(PyObject *, const char **, va_list *, int, char *, size_t, freelist_t *);
static const char *skipitem(const char **, va_list *, int);

// Builds the TypeError from the place and the converter's text. levels lists positions counted
// from 1 and ended by 0, but they are printed from 0: argument 2 with levels {3, 0} in a function
// f gives "f() argument 2, item 2 must be ...".
static void seterror(int iarg, const char *msg, int *levels, const char *fname, const char *message) {
  char buf[512];
  char *p = buf;

  // A converter may already have raised something more exact, such as an OverflowError, and that
  // one is kept.
  if (PyErr_Occurred()) return;
  // The text after ';' in the format replaces the generated message entirely.
  if (message == NULL) {
    if (fname != NULL) {
      PyOS_snprintf(p, sizeof(buf), "%.200s() ", fname);
      p += strlen(p);
    }
    if (iarg != 0) {
      PyOS_snprintf(p, sizeof(buf) - (p - buf), "argument %d", iarg);
      p += strlen(p);
      // Stopping near 220 characters leaves room in buf for the 256 that msg may take.
      for (int i = 0; i < 32 && levels[i] > 0 && (int)(p - buf) < 220; i++) {
        PyOS_snprintf(p, sizeof(buf) - (p - buf), ", item %d", levels[i] - 1);
        p += strlen(p);
      }
    } else {
      PyOS_snprintf(p, sizeof(buf) - (p - buf), "argument");
      p += strlen(p);
    }
    PyOS_snprintf(p, sizeof(buf) - (p - buf), " %.256s", msg);
    message = buf;
  }
  PyErr_SetString(PyExc_TypeError, message);
}

// Works in two passes. The first only counts the items and finds the name or message; the second
// starts again at the front of the format and converts. The number of arguments is thus checked
// before any variable is written.
static int vgetargs1(PyObject *args, const char *format, va_list *p_va, int flags) {
  char msgbuf[256];
  int levels[32];
  const char *fname = NULL;
  const char *message = NULL;
  // -1 means that no '|' has been seen.
  int min = -1;
  int max = 0;
  int level = 0;
  int endfmt = 0;
  const char *formatsave = format;
  Py_ssize_t i, len;
  const char *msg;
  freelist_t freelist;
  // Set for the old calling style, in which args is the object itself and not a tuple of
  // arguments. The bit is then taken out of flags, as the converters look at FLAG_SIZE_T alone.
  int compat = flags & FLAG_COMPAT;

  flags = flags & ~FLAG_COMPAT;

  while (endfmt == 0) {
    int c = *format++;
    switch (c) {
      case '(':
        // A group counts as one argument however much it holds, so only codes at level 0 are
        // counted. "s#|O!(ii)es" gives min 1 and max 4: modifiers are not letters, and "es" counts
        // once.
        if (level == 0) max++;
        level++;
        if (level >= 30) Py_FatalError("too many tuple nesting levels in argument format string");
        break;
      case ')':
        if (level == 0)
          Py_FatalError("excess ')' in getargs format");
        else
          level--;
        break;
      case '\0':
        endfmt = 1;
        break;
      case ':':
        fname = format;
        endfmt = 1;
        break;
      case ';':
        message = format;
        endfmt = 1;
        break;
      default:
        if (level == 0) {
          if (c == 'O')
            max++;
          else if (isalpha(Py_CHARMASK(c))) {
            if (c != 'e') /* 'e' and its 's'/'t' make one item */
              max++;
          } else if (c == '|')
            min = max;
        }
        break;
    }
  }

  if (level != 0) Py_FatalError("missing ')' in getargs format");
  // Without a '|' each item is required.
  if (min < 0) min = max;
  format = formatsave;

  if (compat) {
    if (max == 0) {
      // A format without items accepts only a NULL object.
      if (args == NULL) return 1;
      PyOS_snprintf(msgbuf, sizeof(msgbuf), "%.200s%s takes no arguments", fname == NULL ? "function" : fname,
                    fname == NULL ? "" : "()");
      PyErr_SetString(PyExc_TypeError, msgbuf);
      return 0;
    } else if (min == 1 && max == 1) {
      if (args == NULL) {
        PyOS_snprintf(msgbuf, sizeof(msgbuf), "%.200s%s takes at least one argument",
                      fname == NULL ? "function" : fname, fname == NULL ? "" : "()");
        PyErr_SetString(PyExc_TypeError, msgbuf);
        return 0;
      }
      msg = convertitem(args, &format, p_va, flags, levels, msgbuf, sizeof(msgbuf), &freelist);
      if (msg == NULL) return cleanreturn(1, &freelist);
      // In this style a position inside a group takes the place of the argument number, so the
      // list is shifted by one. For "(ii)" with a bad second element, levels[0] is 2 and the
      // message says "argument 2". A simple code leaves levels[0] at 0, and no number is printed.
      seterror(levels[0], msg, levels + 1, fname, message);
      return cleanreturn(0, &freelist);
    } else {
      PyErr_SetString(PyExc_SystemError, "old style getargs format uses new features");
      return 0;
    }
  }

  if (args == NULL || !PyTuple_Check(args)) {
    PyErr_SetString(PyExc_SystemError, "new style getargs format but argument is not a tuple");
    return 0;
  }

  len = PyTuple_GET_SIZE(args);

  // The wording follows from the side that failed: "O|O" with three arguments reports "at most 2
  // arguments (3 given)". A custom message replaces it.
  if (len < min || max < len) {
    if (message == NULL) {
      PyOS_snprintf(msgbuf, sizeof(msgbuf), "%.150s%s takes %s %d argument%s (%ld given)",
                    fname == NULL ? "function" : fname, fname == NULL ? "" : "()",
                    min == max  ? "exactly"
                    : len < min ? "at least"
                                : "at most",
                    len < min ? min : max, (len < min ? min : max) == 1 ? "" : "s", (long)len);
      message = msgbuf;
    }
    PyErr_SetString(PyExc_TypeError, message);
    return 0;
  }

  // Only the arguments given are converted. The variables of omitted optional ones are left
  // untouched, so the caller must set their defaults beforehand.
  for (i = 0; i < len; i++) {
    if (*format == '|') format++;
    msg = convertitem(PyTuple_GET_ITEM(args, i), &format, p_va, flags, levels, msgbuf, sizeof(msgbuf), &freelist);
    if (msg) {
      seterror((int)i + 1, msg, levels, fname, message);
      return cleanreturn(0, &freelist);
    }
  }

  // The format may go on with items that were not supplied, but not with a stray modifier: in "i#"
  // the 'i' is consumed and the '#' left over is reported.
  if (*format != '\0' && !isalpha(Py_CHARMASK(*format)) && *format != '(' && *format != '|' && *format != ':' &&
      *format != ';') {
    PyErr_Format(PyExc_SystemError, "bad format string: %.200s", formatsave);
    return cleanreturn(0, &freelist);
  }

  return cleanreturn(1, &freelist);
}

/* Convert a tuple argument. On entry *p_format points to the character
 * after the opening '('; toplevel is never set here but kept for the
 * top-level message wording. */
static const char *converttuple(PyObject *arg, const char **p_format, va_list *p_va, int flags, int *levels,
                                char *msgbuf, size_t bufsize, int toplevel, freelist_t *freelist) {
  // First counts the items up to the matching ')', with a nested group as one, since the length
  // has to be compared before any element is converted.
  int level = 0;
  int n = 0;
  const char *format = *p_format;
  Py_ssize_t i;

  for (;;) {
    int c = *format++;
    if (c == '(') {
      if (level == 0) n++;
      level++;
    } else if (c == ')') {
      if (level == 0) break;
      level--;
    } else if (c == ':' || c == ';' || c == '\0')
      break;
    else if (level == 0 && isalpha(Py_CHARMASK(c)))
      n++;
  }

  // A str is a sequence too, but it is refused here so that "ab" is not taken apart into two
  // items.
  if (!PySequence_Check(arg) || PyString_Check(arg)) {
    levels[0] = 0;
    PyOS_snprintf(msgbuf, bufsize,
                  toplevel ? "expected %d arguments, not %.50s" : "must be %d-item sequence, not %.50s", n,
                  arg == Py_None ? "None" : Py_TYPE(arg)->tp_name);
    return msgbuf;
  }

  if ((i = PySequence_Size(arg)) != n) {
    levels[0] = 0;
    // A failing size query is reported as a wrong length, so its own exception has to go; seterror
    // would otherwise keep that one.
    if (i < 0) PyErr_Clear();
    PyOS_snprintf(msgbuf, bufsize, toplevel ? "expected %d arguments, not %d" : "must be sequence of length %d, not %d",
                  n, (int)i);
    return msgbuf;
  }

  format = *p_format;
  for (i = 0; i < n; i++) {
    const char *msg;
    PyObject *item = PySequence_GetItem(arg, i);
    if (item == NULL) {
      PyErr_Clear();
      levels[0] = (int)i + 1;
      // Ends the list of positions for seterror.
      levels[1] = 0;
      strncpy(msgbuf, "is not retrievable", bufsize);
      return msgbuf;
    }
    // The inner call fills the positions from levels + 1, and this level puts its own in front on
    // failure. For "((ii)i)" with a bad second int, levels becomes {1, 2, 0}, printed as "item 0,
    // item 1".
    msg = convertitem(item, &format, p_va, flags, levels + 1, msgbuf, bufsize, freelist);
    /* the argument tuple keeps the item alive; the caller borrows it */
    Py_XDECREF(item);
    if (msg != NULL) {
      levels[0] = (int)i + 1;
      return msg;
    }
  }

  *p_format = format;
  return NULL;
}

// Converts one item of the format, group or simple code. *p_format moves on only after success, so
// after a failure it still points at the item that was refused.
static const char *convertitem(PyObject *arg, const char **p_format, va_list *p_va, int flags, int *levels,
                               char *msgbuf, size_t bufsize, freelist_t *freelist) {
  const char *msg;
  const char *format = *p_format;

  if (*format == '(') {
    format++;
    msg = converttuple(arg, &format, p_va, flags, levels, msgbuf, bufsize, 0, freelist);
    // converttuple stops at the closing ')', which is stepped over here.
    if (msg == NULL) format++;
  } else {
    msg = convertsimple(arg, &format, p_va, flags, msgbuf, bufsize, freelist);
    // A simple code has no position inside it, so the list ends here.
    if (msg != NULL) levels[0] = 0;
  }
  if (msg == NULL) *p_format = format;
  return msg;
}

// Writes into the caller's buffer and returns it, so the text lasts only as long as msgbuf. It has
// no effect on the final exception if one is already pending, because seterror then returns early.
static const char *converterr(const char *expected, PyObject *arg, char *msgbuf, size_t bufsize) {
  PyOS_snprintf(msgbuf, bufsize, "must be %.50s, not %.50s", expected, arg == Py_None ? "None" : Py_TYPE(arg)->tp_name);
  return msgbuf;
}

#define CONV_UNICODE "(unicode conversion error)"

/* 2.7 refuses a float where an integer is wanted, instead of truncating */
static int float_argument_error(PyObject *arg) {
  if (PyFloat_Check(arg)) {
    PyErr_SetString(PyExc_TypeError, "integer argument expected, got float");
    return 1;
  }
  return 0;
}

/* An integer argument for a C type that holds [min, max]; 0 with an
 * exception when it is a float, no integer, or out of range. */
static int convert_bounded(PyObject *arg, long min, long max, const char *below_min, const char *above_max, long *out) {
  if (float_argument_error(arg)) return 0;
  long ival = PyInt_AsLong(arg);
  // -1 is a valid value as well as the error result, so only a pending exception tells them apart.
  if (ival == -1 && PyErr_Occurred()) return 0;
  // The messages may be NULL when the range is that of long itself, because neither branch can
  // then be taken.
  if (ival < min) {
    PyErr_SetString(PyExc_OverflowError, below_min);
    return 0;
  }
  if (ival > max) {
    PyErr_SetString(PyExc_OverflowError, above_max);
    return 0;
  }
  *out = ival;
  return 1;
}

/* An integer argument for a bitfield: any value, its bits masked to the
 * width; 0 with an exception when it is a float or no integer. */
static int convert_bitfield(PyObject *arg, unsigned long *out) {
  if (float_argument_error(arg)) return 0;
  unsigned long ival = PyInt_AsUnsignedLongMask(arg);
  // An argument of -1 also gives all bits set, and is accepted because no exception is pending.
  if (ival == (unsigned long)-1 && PyErr_Occurred()) return 0;
  *out = ival;
  return 1;
}

/* An int or long argument's bits, masked to unsigned long; 0 for any other
 * object. Only these two are taken: no __int__, no float. */
static int convert_int_or_long_mask(PyObject *arg, unsigned long *out) {
  if (PyInt_Check(arg))
    *out = PyInt_AsUnsignedLongMask(arg);
  else if (PyLong_Check(arg))
    *out = PyLong_AsUnsignedLongMask(arg);
  else
    return 0;
  return 1;
}

/* A new buffer for an "es"/"et" result, which the caller frees with
 * PyMem_Free; freelist frees it instead if the parse fails later. NULL with
 * MemoryError. */
static char *new_buffer(Py_ssize_t size, freelist_t *freelist) {
  char *buffer = PyMem_NEW(char, size);
  if (buffer == NULL) {
    PyErr_NoMemory();
    return NULL;
  }
  // Recorded before the caller's variable is filled in, so a later argument that fails still gets
  // this buffer freed by cleanreturn.
  freelist->push_back(buffer);
  return buffer;
}

/* The read-only single-segment buffer of an object that is not a string. */
static Py_ssize_t convertbuffer(PyObject *arg, void **p, const char **errmsg) {
  PyBufferProcs *pb = Py_TYPE(arg)->tp_as_buffer;
  Py_ssize_t count;
  // An object with bf_releasebuffer is refused: its buffer has to be released after use, and a
  // caller that gets a bare pointer has no step for that.
  if (pb == NULL || pb->bf_getreadbuffer == NULL || pb->bf_getsegcount == NULL || pb->bf_releasebuffer != NULL) {
    *errmsg = "string or read-only buffer";
    return -1;
  }
  // The caller receives one pointer and one length, which cannot describe several segments.
  if ((*pb->bf_getsegcount)(arg, NULL) != 1) {
    *errmsg = "string or single-segment read-only buffer";
    return -1;
  }
  if ((count = (*pb->bf_getreadbuffer)(arg, 0, p)) < 0) *errmsg = "(unspecified)";
  return count;
}

/* The length slot after '#': an int, or a Py_ssize_t under PY_SSIZE_T_CLEAN. */
struct SizeSlot {
  // fetch_size sets just one of the two, according to the flag. The other stays NULL, and
  // store_size chooses by that.
  int *q = NULL;
  Py_ssize_t *q2 = NULL;
};

static SizeSlot fetch_size(va_list *p_va, int flags) {
  SizeSlot slot;
  // The caller must have passed a pointer of the type the flag says, because va_arg cannot check
  // it. The slot follows the data pointer in the argument list, so it is fetched after it.
  if (flags & FLAG_SIZE_T)
    slot.q2 = va_arg(*p_va, Py_ssize_t *);
  else
    slot.q = va_arg(*p_va, int *);
  return slot;
}

/* 0, or -1 with OverflowError when the size does not fit an int slot. */
static int store_size(const SizeSlot &slot, Py_ssize_t s) {
  if (slot.q2 != NULL) {
    *slot.q2 = s;
    return 0;
  }
  // 2147483647 still fits an int slot; one more raises instead of being cut short.
  if (s > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "size does not fit in an int");
    return -1;
  }
  *slot.q = (int)s;
  return 0;
}

// Returns from the function that uses it, and needs arg, msgbuf and bufsize in scope there. The
// expected type can be empty because the pending OverflowError is what the user gets to see.
#define STORE_SIZE(slot, s)                                                       \
  do {                                                                            \
    if (store_size((slot), (s)) < 0) return converterr("", arg, msgbuf, bufsize); \
  } while (0)

/* The default-encoded string of a unicode object: a reference that the
 * unicode object keeps, as 2.7's defenc is. */
static PyObject *unicode_default_encoding(PyObject *arg) { return _PyUnicode_AsDefaultEncodedString(arg, NULL); }

/* The bytes of a str, or of a unicode in the default encoding, for "s", "z"
 * and "t#": 1 with *p and *size set, 0 for any other object, -1 when the
 * encoding fails. */
static int text_bytes(PyObject *arg, char **p, Py_ssize_t *size) {
  // The pointer handed out lies inside a string object and is not a copy, so it is valid only
  // while the argument lives, and the caller must not write through it or free it.
  PyObject *s = arg;
  if (PyUnicode_Check(arg)) {
    s = unicode_default_encoding(arg);
    if (s == NULL) return -1;
  } else if (!PyString_Check(arg))
    return 0;
  *p = PyString_AS_STRING(s);
  *size = PyString_GET_SIZE(s);
  return 1;
}

// Converts one code with its modifiers, taking its pointers from the va_list in the order the
// caller passed them. Returns NULL after moving *p_format past the code, or an error text with
// *p_format unchanged. After an error the va_list position no longer matters, because the parse is
// given up.
static const char *convertsimple(PyObject *arg, const char **p_format, va_list *p_va, int flags, char *msgbuf,
                                 size_t bufsize, freelist_t *freelist) {
  const char *format = *p_format;
  char c = *format++;

  switch (c) {
    case 'b': { /* unsigned byte -- very short int */
      char *p = va_arg(*p_va, char *);
      long ival;
      // Checked against 0 to 255, so 256 and -1 raise an OverflowError, which seterror keeps in
      // place of the text returned below.
      if (!convert_bounded(arg, 0, UCHAR_MAX, "unsigned byte integer is less than minimum",
                           "unsigned byte integer is greater than maximum", &ival))
        return converterr("integer<b>", arg, msgbuf, bufsize);
      *p = (unsigned char)ival;
      break;
    }

    case 'B': { /* byte sized bitfield - both signed and unsigned values allowed */
      char *p = va_arg(*p_va, char *);
      unsigned long ival;
      // No range check: the cast keeps the low 8 bits, so 300 is stored as 44 and -1 as 255.
      if (!convert_bitfield(arg, &ival)) return converterr("integer<B>", arg, msgbuf, bufsize);
      *p = (unsigned char)ival;
      break;
    }

    case 'h': { /* signed short int */
      short *p = va_arg(*p_va, short *);
      long ival;
      // 40000 is out of range here, while 'H' stores it as it is.
      if (!convert_bounded(arg, SHRT_MIN, SHRT_MAX, "signed short integer is less than minimum",
                           "signed short integer is greater than maximum", &ival))
        return converterr("integer<h>", arg, msgbuf, bufsize);
      *p = (short)ival;
      break;
    }

    case 'H': { /* short int sized bitfield, both signed and unsigned allowed */
      unsigned short *p = va_arg(*p_va, unsigned short *);
      unsigned long ival;
      // The low 16 bits are kept, so -1 becomes 65535.
      if (!convert_bitfield(arg, &ival)) return converterr("integer<H>", arg, msgbuf, bufsize);
      *p = (unsigned short)ival;
      break;
    }

    case 'i': { /* signed int */
      int *p = va_arg(*p_va, int *);
      long ival;
      if (!convert_bounded(arg, INT_MIN, INT_MAX, "signed integer is less than minimum",
                           "signed integer is greater than maximum", &ival))
        return converterr("integer<i>", arg, msgbuf, bufsize);
      *p = (int)ival;
      break;
    }

    case 'I': { /* int sized bitfield, both signed and unsigned allowed */
      unsigned int *p = va_arg(*p_va, unsigned int *);
      unsigned long ival;
      if (!convert_bitfield(arg, &ival)) return converterr("integer<I>", arg, msgbuf, bufsize);
      *p = (unsigned int)ival;
      break;
    }

    case 'n':   /* Py_ssize_t: on a 64-bit build the same conversion as 'l' */
    case 'l': { /* long int: every value is in range */
      // Both codes write through a long pointer, which is right only while the two types have the
      // same size.
      static_assert(sizeof(Py_ssize_t) == sizeof(long), "'n' converts as 'l'");
      long *p = va_arg(*p_va, long *);
      if (!convert_bounded(arg, LONG_MIN, LONG_MAX, NULL, NULL, p))
        return converterr(c == 'n' ? "integer<n>" : "integer<l>", arg, msgbuf, bufsize);
      break;
    }

    case 'k': { /* long sized bitfield */
      unsigned long *p = va_arg(*p_va, unsigned long *);
      // No exception is set for another type, so the text returned here becomes the TypeError.
      if (!convert_int_or_long_mask(arg, p)) return converterr("an integer", arg, msgbuf, bufsize);
      break;
    }

    case 'L': { /* PY_LONG_LONG */
      PY_LONG_LONG *p = va_arg(*p_va, PY_LONG_LONG *);
      PY_LONG_LONG ival;
      /* Unlike the other integer codes, 2.7 truncates a float here. */
      ival = PyLong_AsLongLong(arg);
      // As with the other integers, -1 counts as a failure only when an exception is pending.
      if (ival == (PY_LONG_LONG)-1 && PyErr_Occurred())
        return converterr("long<L>", arg, msgbuf, bufsize);
      else
        *p = ival;
      break;
    }

    case 'K': { /* long long sized bitfield; the same width as long here */
      unsigned PY_LONG_LONG *p = va_arg(*p_va, unsigned PY_LONG_LONG *);
      unsigned long ival;
      if (!convert_int_or_long_mask(arg, &ival)) return converterr("an integer", arg, msgbuf, bufsize);
      *p = ival;
      break;
    }

    case 'f': { /* float */
      float *p = va_arg(*p_va, float *);
      double dval = PyFloat_AsDouble(arg);
      // A double has no value to spare for signalling an error, so the exception state decides. It
      // must therefore be clear when the parse begins, or a good number would be refused.
      if (PyErr_Occurred())
        return converterr("float<f>", arg, msgbuf, bufsize);
      else
        *p = (float)dval;
      break;
    }

    case 'd': { /* double */
      double *p = va_arg(*p_va, double *);
      double dval = PyFloat_AsDouble(arg);
      if (PyErr_Occurred())
        return converterr("float<d>", arg, msgbuf, bufsize);
      else
        *p = dval;
      break;
    }

    case 'c': { /* char */
      char *p = va_arg(*p_va, char *);
      // Takes a str of exactly one byte; a unicode character is refused.
      if (PyString_Check(arg) && PyString_Size(arg) == 1)
        *p = PyString_AS_STRING(arg)[0];
      else
        return converterr("char", arg, msgbuf, bufsize);
      break;
    }

    case 's':   /* string */
    case 'z': { /* string, may be NULL (None) */
      int none_ok = c == 'z';
      // With '#' the length is handed over too, so the data may hold NUL bytes and may come from
      // any buffer object, not just from text.
      if (*format == '#') {
        char **p = va_arg(*p_va, char **);
        SizeSlot slot = fetch_size(p_va, flags);
        Py_ssize_t size;
        int is_text;
        if (none_ok && arg == Py_None) {
          *p = NULL;
          STORE_SIZE(slot, 0);
        } else if ((is_text = text_bytes(arg, p, &size)) < 0)
          return converterr(CONV_UNICODE, arg, msgbuf, bufsize);
        else if (is_text)
          STORE_SIZE(slot, size);
        else { /* any buffer-like object */
          const char *buf;
          // Here buf receives an error text, not data; the data pointer goes straight to *p.
          Py_ssize_t count = convertbuffer(arg, (void **)p, &buf);
          if (count < 0) return converterr(buf, arg, msgbuf, bufsize);
          STORE_SIZE(slot, count);
        }
        format++;
      } else {
        char **p = va_arg(*p_va, char **);
        Py_ssize_t size;
        if (none_ok && arg == Py_None) {
          *p = NULL;
          break;
        }
        int is_text = text_bytes(arg, p, &size);
        if (is_text < 0) return converterr(CONV_UNICODE, arg, msgbuf, bufsize);
        if (!is_text) return converterr(none_ok ? "string or None" : "string", arg, msgbuf, bufsize);
        // The caller will find the end by the NUL, so a string with one inside would be cut short.
        // "a\0b" has size 3 but strlen 1 and is refused.
        if ((Py_ssize_t)strlen(*p) != size)
          return converterr(none_ok ? "string without null bytes or None" : "string without null bytes", arg, msgbuf,
                            bufsize);
      }
      break;
    }

    case 'e': { /* encoded string */
      char **buffer;
      const char *encoding;
      PyObject *s;
      Py_ssize_t size;
      int recode_strings;

      // The order of the pointers is encoding, buffer and, with '#', the length slot.
      encoding = (const char *)va_arg(*p_va, const char *);
      if (encoding == NULL) encoding = "ascii";

      /* 's' recodes every object through unicode; 't' passes strings */
      if (*format == 's')
        recode_strings = 1;
      else if (*format == 't')
        recode_strings = 0;
      else
        return converterr("(unknown parser marker combination)", arg, msgbuf, bufsize);
      buffer = (char **)va_arg(*p_va, char **);
      format++;
      if (buffer == NULL) return converterr("(buffer is NULL)", arg, msgbuf, bufsize);

      if (!recode_strings && PyString_Check(arg)) {
        s = arg;
        // Takes a reference of its own, so that s is released in the same way on each path below,
        // whether it is the argument or a newly encoded string.
        Py_INCREF(s);
      } else {
        // A str is decoded here first, so bytes that do not decode are refused before the encoding
        // is tried.
        PyObject *u = PyUnicode_FromObject(arg);
        if (u == NULL) return converterr("string or unicode or text buffer", arg, msgbuf, bufsize);
        s = PyUnicode_AsEncodedString(u, encoding, NULL);
        Py_DECREF(u);
        if (s == NULL) return converterr("(encoding failed)", arg, msgbuf, bufsize);
        // A codec may return some other object, while the code below reads the bytes with macros
        // that do no checking.
        if (!PyString_Check(s)) {
          Py_DECREF(s);
          return converterr("(encoder failed to return a string)", arg, msgbuf, bufsize);
        }
      }
      size = PyString_GET_SIZE(s);

      if (*format == '#') {
        /* With a length: a NULL *buffer gets a new buffer that the
         * caller frees with PyMem_Free; otherwise *buffer has room for
         * the length slot's bytes. Either way the slot ends up with the
         * size without the trailing NUL. */
        SizeSlot slot = fetch_size(p_va, flags);
        format++;
        if (slot.q == NULL && slot.q2 == NULL) {
          Py_DECREF(s);
          return converterr("(buffer_len is NULL)", arg, msgbuf, bufsize);
        }
        // *buffer is read as well as written in this form, so the caller must set it to NULL or to
        // its own memory before the call.
        if (*buffer == NULL) {
          *buffer = new_buffer(size + 1, freelist);
          if (*buffer == NULL) {
            Py_DECREF(s);
            return converterr("(memory error)", arg, msgbuf, bufsize);
          }
        } else {
          // The slot holds the capacity on entry, and the trailing NUL needs a place too. "abc"
          // takes 4 bytes: a capacity of 3 is refused, while with 4 it is copied and the slot
          // becomes 3.
          Py_ssize_t buffer_len = slot.q2 != NULL ? *slot.q2 : *slot.q;
          if (size + 1 > buffer_len) {
            Py_DECREF(s);
            return converterr("(buffer overflow)", arg, msgbuf, bufsize);
          }
        }
        memcpy(*buffer, PyString_AS_STRING(s), size + 1);
        // The slot is written last, as its old value was needed for the capacity check. If the
        // size does not fit, a buffer allocated above is freed through the freelist.
        if (store_size(slot, size) < 0) {
          Py_DECREF(s);
          return converterr("", arg, msgbuf, bufsize);
        }
      } else {
        /* Without a length: a new NUL-terminated buffer, so the text
         * must hold no NUL of its own. */
        if ((Py_ssize_t)strlen(PyString_AS_STRING(s)) != size) {
          Py_DECREF(s);
          return converterr("encoded string without NULL bytes", arg, msgbuf, bufsize);
        }
        *buffer = new_buffer(size + 1, freelist);
        if (*buffer == NULL) {
          Py_DECREF(s);
          return converterr("(memory error)", arg, msgbuf, bufsize);
        }
        // size + 1 includes the NUL that ends each string object's data.
        memcpy(*buffer, PyString_AS_STRING(s), size + 1);
      }
      Py_DECREF(s);
      break;
    }

    case 'u': { /* raw unicode buffer (Py_UNICODE *) */
      if (*format == '#') {
        void **p = (void **)va_arg(*p_va, char **);
        SizeSlot slot = fetch_size(p_va, flags);
        if (PyUnicode_Check(arg)) {
          *p = PyUnicode_AS_UNICODE(arg);
          STORE_SIZE(slot, PyUnicode_GET_SIZE(arg));
        } else
          return converterr("cannot convert raw buffers", arg, msgbuf, bufsize);
        format++;
      } else {
        Py_UNICODE **p = va_arg(*p_va, Py_UNICODE **);
        if (PyUnicode_Check(arg))
          *p = PyUnicode_AS_UNICODE(arg);
        else
          return converterr("unicode", arg, msgbuf, bufsize);
      }
      break;
    }

    case 'S': { /* string object */
      // Stores the argument itself as a borrowed reference; a caller that keeps it beyond the call
      // must take its own. The same holds for 'U' and the 'O' forms that store the object.
      PyObject **p = va_arg(*p_va, PyObject **);
      if (PyString_Check(arg))
        *p = arg;
      else
        return converterr("string", arg, msgbuf, bufsize);
      break;
    }

    case 'U': { /* Unicode object */
      PyObject **p = va_arg(*p_va, PyObject **);
      if (PyUnicode_Check(arg))
        *p = arg;
      else
        return converterr("unicode", arg, msgbuf, bufsize);
      break;
    }

    case 'O': { /* object */
      PyTypeObject *type;
      PyObject **p;
      if (*format == '!') {
        // The type comes before the target. Instances of subclasses are accepted, and the type's
        // name goes into the message otherwise.
        type = va_arg(*p_va, PyTypeObject *);
        p = va_arg(*p_va, PyObject **);
        format++;
        if (PyType_IsSubtype(Py_TYPE(arg), type))
          *p = arg;
        else
          return converterr(type->tp_name, arg, msgbuf, bufsize);
      } else if (*format == '?') {
        // The caller's predicate decides, and a zero result refuses the object.
        inquiry pred = va_arg(*p_va, inquiry);
        p = va_arg(*p_va, PyObject **);
        format++;
        if ((*pred)(arg))
          *p = arg;
        else
          return converterr("(unspecified)", arg, msgbuf, bufsize);
      } else if (*format == '&') {
        typedef int (*converter)(PyObject *, void *);
        converter convert = va_arg(*p_va, converter);
        void *addr = va_arg(*p_va, void *);
        format++;
        // The converter stores its result through addr itself and returns 0 on failure. An
        // exception it raised is kept; without one the message merely says "(unspecified)".
        if (!(*convert)(arg, addr)) return "(unspecified)"; /* 2.7 names neither wanted nor given type */
      } else {
        p = va_arg(*p_va, PyObject **);
        *p = arg;
      }
      break;
    }

    case 't': { /* 8-bit character buffer, read-only access */
      char **p = va_arg(*p_va, char **);
      // The '#' is obligatory and is consumed by this test.
      if (*format++ != '#') return converterr("invalid use of 't' format character", arg, msgbuf, bufsize);
      SizeSlot slot = fetch_size(p_va, flags);
      Py_ssize_t size;
      int is_text = text_bytes(arg, p, &size);
      if (is_text < 0) return converterr(CONV_UNICODE, arg, msgbuf, bufsize);
      if (is_text)
        STORE_SIZE(slot, size);
      else {
        PyBufferProcs *pb = Py_TYPE(arg)->tp_as_buffer;
        // Unlike "s#", this asks for the character buffer, so an object that offers only a plain
        // read buffer is refused.
        if (pb == NULL || pb->bf_getcharbuffer == NULL || pb->bf_getsegcount == NULL)
          return converterr("string or read-only character buffer", arg, msgbuf, bufsize);
        if ((*pb->bf_getsegcount)(arg, NULL) != 1)
          return converterr("string or single-segment read-only buffer", arg, msgbuf, bufsize);
        Py_ssize_t count = (*pb->bf_getcharbuffer)(arg, 0, p);
        if (count < 0) return converterr("(unspecified)", arg, msgbuf, bufsize);
        STORE_SIZE(slot, count);
      }
      break;
    }

    default:
      return converterr("impossible<bad format char>", arg, msgbuf, bufsize);
  }

  *p_format = format;
  return NULL;
}

// The old style: args is the single object to convert, or NULL for a format without items. A tuple
// passed here is itself matched against the format, for example against "(ii)".
int PyArg_Parse(PyObject *args, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int retval = vgetargs1(args, format, &va, FLAG_COMPAT);
  va_end(va);
  return retval;
}

// As PyArg_Parse, except that each '#' length is stored through a Py_ssize_t pointer instead of an
// int pointer.
int _PyArg_Parse_SizeT(PyObject *args, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int retval = vgetargs1(args, format, &va, FLAG_COMPAT | FLAG_SIZE_T);
  va_end(va);
  return retval;
}

// args must be a tuple, or a SystemError is raised. Returns 1 on success and 0 with an exception
// set.
int PyArg_ParseTuple(PyObject *args, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int retval = vgetargs1(args, format, &va, 0);
  va_end(va);
  return retval;
}

// The tuple form for callers whose length variables are Py_ssize_t.
int _PyArg_ParseTuple_SizeT(PyObject *args, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int retval = vgetargs1(args, format, &va, FLAG_SIZE_T);
  va_end(va);
  return retval;
}

// Parses from a copy, so the va_list of the caller is not advanced and remains the caller's to
// end. The copy is also a true local variable, whose address can be passed on even on platforms
// where va_list is an array type.
int PyArg_VaParse(PyObject *args, const char *format, va_list va) {
  va_list lva;
  va_copy(lva, va);
  int retval = vgetargs1(args, format, &lva, 0);
  va_end(lva);
  return retval;
}

int _PyArg_VaParse_SizeT(PyObject *args, const char *format, va_list va) {
  va_list lva;
  va_copy(lva, va);
  int retval = vgetargs1(args, format, &lva, FLAG_SIZE_T);
  va_end(lva);
  return retval;
}

// Converts in a single pass over kwlist, whose order must match the format. For each name it takes
// the keyword value, else the positional argument, else treats the item as missing. The types of
// args and keywords must have been checked already, as parse_keywords does.
static int vgetargskeywords(PyObject *args, PyObject *keywords, const char *format, char **kwlist, va_list *p_va,
                            int flags) {
  char msgbuf[512];
  int levels[32];
  const char *fname, *msg, *custom_msg, *keyword;
  // Until a '|' is met, each position is below min and therefore required.
  int min = INT_MAX;
  int i, len, nargs, nkeywords;
  freelist_t freelist;
  PyObject *current_arg;

  /* the function name or the custom message, whichever comes first */
  fname = strchr(format, ':');
  if (fname) {
    fname++;
    custom_msg = NULL;
  } else {
    // A ';' message is looked for only when the format has no ':' at all.
    custom_msg = strchr(format, ';');
    if (custom_msg) custom_msg++;
  }

  for (len = 0; kwlist[len]; len++) continue;

  nargs = (int)PyTuple_GET_SIZE(args);
  nkeywords = (keywords == NULL) ? 0 : (int)PyDict_Size(keywords);
  // Checked before any conversion. A total within the limit can still include a wrong or doubled
  // name, which is found later.
  if (nargs + nkeywords > len) {
    PyErr_Format(PyExc_TypeError, "%s%s takes at most %d argument%s (%d given)", (fname == NULL) ? "function" : fname,
                 (fname == NULL) ? "" : "()", len, (len == 1) ? "" : "s", nargs + nkeywords);
    return 0;
  }

  /* positional and keyword arguments in one pass, in kwlist order */
  for (i = 0; i < len; i++) {
    keyword = kwlist[i];
    if (*format == '|') {
      // The items from here on are optional: for "O|O", min becomes 1 at the second name.
      min = i;
      format++;
    }
    // Caught at the first name that has no code left; i is then the number of codes used.
    if (IS_END_OF_FORMAT(*format)) {
      PyErr_Format(PyExc_RuntimeError, "More keyword list entries (%d) than format specifiers (%d)", len, i);
      return cleanreturn(0, &freelist);
    }
    current_arg = NULL;
    // Gives a borrowed reference. No lookup is made once each keyword has been matched.
    if (nkeywords) current_arg = PyDict_GetItemString(keywords, keyword);
    if (current_arg) {
      // nkeywords counts the keywords not matched yet. Reaching 0 allows the early return below,
      // and a remainder after the loop means an unknown name.
      --nkeywords;
      if (i < nargs) {
        PyErr_Format(PyExc_TypeError, "Argument given by name ('%s') and position (%d)", keyword, i + 1);
        return cleanreturn(0, &freelist);
      }
    } else if (nkeywords && PyErr_Occurred())
      return cleanreturn(0, &freelist);
    else if (i < nargs)
      current_arg = PyTuple_GET_ITEM(args, i);

    if (current_arg) {
      msg = convertitem(current_arg, &format, p_va, flags, levels, msgbuf, sizeof(msgbuf), &freelist);
      if (msg) {
        seterror(i + 1, msg, levels, fname, custom_msg);
        return cleanreturn(0, &freelist);
      }
      continue;
    }

    // For "O|O" with only the second name given, the first is reported here as missing at position
    // 1.
    if (i < min) {
      PyErr_Format(PyExc_TypeError, "Required argument '%s' (pos %d) not found", keyword, i + 1);
      return cleanreturn(0, &freelist);
    }
    /* as 2.7: done once the required ones are in and no keyword is left */
    if (!nkeywords) return cleanreturn(1, &freelist);

    // Some keyword is still waiting for a later name, so the pointers of this one must be taken
    // off the va_list. With "|ii", names a and b and only b=5 given, skipping the int pointer of a
    // makes the next one fetched that of b.
    msg = skipitem(&format, p_va, flags);
    if (msg) {
      // skipitem leaves format alone when it fails, so the text shown begins with the faulty item.
      PyErr_Format(PyExc_RuntimeError, "%s: '%s'", msg, format);
      return cleanreturn(0, &freelist);
    }
  }

  // A '|' with nothing converted after it is accepted, as in "O|" with one name.
  if (!IS_END_OF_FORMAT(*format) && *format != '|') {
    PyErr_Format(PyExc_RuntimeError, "more argument specifiers than keyword list entries (remaining format:'%s')",
                 format);
    return cleanreturn(0, &freelist);
  }

  /* any keyword left over names no parameter */
  if (nkeywords > 0) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // Each name in kwlist has been looked up by now, so the keys are compared the other way round
    // to find the one to report.
    while (PyDict_Next(keywords, &pos, &key, &value)) {
      int match = 0;
      if (!PyString_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "keywords must be strings");
        return cleanreturn(0, &freelist);
      }
      const char *ks = PyString_AS_STRING(key);
      for (i = 0; i < len; i++) {
        if (!strcmp(ks, kwlist[i])) {
          match = 1;
          break;
        }
      }
      if (!match) {
        PyErr_Format(PyExc_TypeError, "'%s' is an invalid keyword argument for this function", ks);
        return cleanreturn(0, &freelist);
      }
    }
  }

  // The buffers now belong to the caller.
  return cleanreturn(1, &freelist);
}

// Steps over one item that got no argument, taking its pointers without storing anything, which
// leaves the caller's defaults in place. A change to the pointers that a code takes in
// convertsimple needs the same change here, or the items that follow would write through the wrong
// ones.
static const char *skipitem(const char **p_format, va_list *p_va, int flags) {
  const char *format = *p_format;
  char c = *format++;

  switch (c) {
    /* the types behind the pointers do not matter here */
    case 'b':
    case 'B':
    case 'h':
    case 'H':
    case 'i':
    case 'I':
    case 'l':
    case 'k':
    case 'L':
    case 'K':
    case 'n':
    case 'f':
    case 'd':
    case 'D':
    case 'c':
      (void)va_arg(*p_va, void *);
      break;

    case 'e':
      (void)va_arg(*p_va, const char *);
      // The encoding name has been taken; the buffer pointer and an optional length slot are then
      // taken as for a plain string code.
      if (!(*format == 's' || *format == 't')) return "impossible<bad format char>";
      format++;
      /* fall through */
    case 's':
    case 'z':
    case 'u':
    case 't':
    case 'w':
    case 'S':
    case 'U':
      (void)va_arg(*p_va, char **);
      if (*format == '#') {
        // The pointer type follows the flag, just as in fetch_size.
        if (flags & FLAG_SIZE_T)
          (void)va_arg(*p_va, Py_ssize_t *);
        else
          (void)va_arg(*p_va, int *);
        format++;
      } else if ((c == 's' || c == 'z') && *format == '*') {
        format++;
      }
      break;

    case 'O':
      // "O!" and "O&" have two pointers each, a plain 'O' one.
      if (*format == '!') {
        format++;
        (void)va_arg(*p_va, PyTypeObject *);
        (void)va_arg(*p_va, PyObject **);
      } else if (*format == '&') {
        typedef int (*converter)(PyObject *, void *);
        (void)va_arg(*p_va, converter);
        (void)va_arg(*p_va, void *);
        format++;
      } else {
        (void)va_arg(*p_va, PyObject **);
      }
      break;

    case '(':
      for (;;) {
        if (*format == ')') break;
        if (IS_END_OF_FORMAT(*format)) return "Unmatched left paren in format string";
        // Each call consumes one inner item and advances format, so the loop reaches the ')' or
        // the end of the format. Nested groups are handled by the recursion.
        const char *msg = skipitem(&format, p_va, flags);
        if (msg) return msg;
      }
      format++;
      break;

    case ')':
      return "Unmatched right paren in format string";

    default:
      return "impossible<bad format char>";
  }

  *p_format = format;
  return NULL;
}

static int parse_keywords(PyObject *args, PyObject *keywords, const char *format, char **kwlist, va_list *p_va,
                          int flags) {
  // vgetargskeywords reads the tuple with unchecked macros, so a wrong type has to be stopped
  // here, with a SystemError. keywords may be NULL, which means that none were passed.
  if ((args == NULL || !PyTuple_Check(args)) || (keywords != NULL && !PyDict_Check(keywords)) || format == NULL ||
      kwlist == NULL) {
    PyErr_BadInternalCall();
    return 0;
  }
  return vgetargskeywords(args, keywords, format, kwlist, p_va, flags);
}

// The targets follow kwlist in the order of the format codes. kwlist must end with NULL, as its
// length is found by counting up to that.
int PyArg_ParseTupleAndKeywords(PyObject *args, PyObject *keywords, const char *format, char **kwlist, ...) {
  va_list va;
  va_start(va, kwlist);
  int retval = parse_keywords(args, keywords, format, kwlist, &va, 0);
  va_end(va);
  return retval;
}

// The keyword form in which '#' lengths are stored as Py_ssize_t.
int _PyArg_ParseTupleAndKeywords_SizeT(PyObject *args, PyObject *keywords, const char *format, char **kwlist, ...) {
  va_list va;
  va_start(va, kwlist);
  int retval = parse_keywords(args, keywords, format, kwlist, &va, FLAG_SIZE_T);
  va_end(va);
  return retval;
}

// Works on a copy of the va_list for the same reasons as PyArg_VaParse.
int PyArg_VaParseTupleAndKeywords(PyObject *args, PyObject *keywords, const char *format, char **kwlist, va_list va) {
  va_list lva;
  va_copy(lva, va);
  int retval = parse_keywords(args, keywords, format, kwlist, &lva, 0);
  va_end(lva);
  return retval;
}

// Combines the copied va_list with Py_ssize_t lengths.
int _PyArg_VaParseTupleAndKeywords_SizeT(PyObject *args, PyObject *keywords, const char *format, char **kwlist,
                                         va_list va) {
  va_list lva;
  va_copy(lva, va);
  int retval = parse_keywords(args, keywords, format, kwlist, &lva, FLAG_SIZE_T);
  va_end(lva);
  return retval;
}

// Unpacks without a format: each target is a PyObject pointer that receives a borrowed reference.
// The caller must pass max targets and preset those beyond min, because targets without an
// argument are not touched.
int PyArg_UnpackTuple(PyObject *args, const char *name, Py_ssize_t min, Py_ssize_t max, ...) {
  Py_ssize_t i, l;
  PyObject **o;
  va_list vargs;

  if (!PyTuple_Check(args)) {
    PyErr_SetString(PyExc_SystemError, "PyArg_UnpackTuple() argument list is not a tuple");
    return 0;
  }
  l = PyTuple_GET_SIZE(args);
  if (l < min || l > max) {
    // With min 1, max 2 and three arguments given to f, the message is "f expected at most 2
    // arguments, got 3". When min equals max the bound is left out.
    const char *bound = min == max ? "" : l < min ? "at least " : "at most ";
    Py_ssize_t want = l < min ? min : max;
    if (name != NULL)
      PyErr_Format(PyExc_TypeError, "%s expected %s%zd arguments, got %zd", name, bound, want, l);
    else
      PyErr_Format(PyExc_TypeError, "unpacked tuple should have %s%zd elements, but has %zd", bound, want, l);
    return 0;
  }
  // Started only after the checks, so the early returns above have no va_end to call.
  va_start(vargs, max);
  for (i = 0; i < l; i++) {
    o = va_arg(vargs, PyObject **);
    *o = PyTuple_GET_ITEM(args, i);
  }
  va_end(vargs);
  return 1;
}
