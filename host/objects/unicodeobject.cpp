/* Unicode strings ('unicode'), UCS-4. Lean on purpose: what keyword names,
 * error messages and the text codecs (UTF-8, ASCII, Latin-1) need. The
 * default encoding is ASCII, as in 2.7. */

#include "Python.h"
#include "internal/number.h"
#include "internal/runtime.h"
#include "internal/sequence.h"

#include <ctype.h>
#include <stdarg.h>

#include <new>
#include <string>
#include <vector>

// Implements the unicode type: a length-counted, zero-terminated array of UCS-4 code points in its
// own heap buffer. The decoders allocate a buffer for the longest possible result and then lower
// the length, while the encoders fill an oversized str and shrink it. Operations on mixed operands
// first pass both through PyUnicode_FromObject, which decodes a str as ASCII, and then work on two
// unicode objects. The empty string is one shared object, so pyhost_init_unicode_empty has to
// succeed before shared_empty may be called. Each object also caches its hash and its default
// encoding, so its text must not change once either has been computed.
static PyUnicodeObject *unicode_alloc(Py_ssize_t length) {
  // The size_t cast turns a negative length into a huge value, so this one test refuses negative
  // lengths as well as those whose byte count, terminator included, would overflow.
  if ((size_t)length > PY_SSIZE_T_MAX / sizeof(Py_UNICODE) - 1) return (PyUnicodeObject *)PyErr_NoMemory();
  PyUnicodeObject *u = PyObject_New(PyUnicodeObject, &PyUnicode_Type);
  if (u == NULL) return NULL;
  u->length = length;
  u->hash = -1;
  u->defenc = NULL;
  // One unit more than the length, for the terminating zero. The fields above are set before this
  // can fail, because the Py_DECREF below runs unicode_dealloc, which reads str and defenc.
  u->str = (Py_UNICODE *)PyObject_Malloc(sizeof(Py_UNICODE) * (length + 1));
  if (u->str == NULL) {
    Py_DECREF(u);
    return (PyUnicodeObject *)PyErr_NoMemory();
  }
  // Zeroing everything terminates the text and gives defined contents to callers that ask for a
  // buffer first and fill it afterwards.
  memset(u->str, 0, sizeof(Py_UNICODE) * (length + 1));
  return u;
}

/* The empty unicode, made at start-up and shared, as in 2.7. */
static PyUnicodeObject *unicode_empty;

// Returns 0 on success and -1 with an exception set. A repeated call keeps the existing object, so
// references already handed out stay valid.
int pyhost_init_unicode_empty(void) {
  if (unicode_empty == NULL) unicode_empty = unicode_alloc(0); /* this reference is never released */
  return unicode_empty != NULL ? 0 : -1;
}

static PyObject *shared_empty(void) {
  Py_INCREF(unicode_empty);
  return (PyObject *)unicode_empty;
}

// A NULL u gives a zeroed object of the wanted size for the caller to fill, as PyUnicode_Concat
// and unicode_subscript do. That is allowed only while nobody else holds the object, and a size of
// 0 can return the shared empty one, which must never be written to.
PyObject *PyUnicode_FromUnicode(const Py_UNICODE *u, Py_ssize_t size) {
  if (size < 0) {
    PyErr_SetString(PyExc_SystemError, "Negative size passed to PyUnicode_FromUnicode");
    return NULL;
  }
  // Before start-up has made the shared object this test fails and a fresh empty one is allocated.
  // That also lets the rest of the code run early.
  if (size == 0 && unicode_empty != NULL) return shared_empty();
  PyUnicodeObject *v = unicode_alloc(size);
  if (v == NULL) return NULL;
  if (u != NULL) memcpy(v->str, u, size * sizeof(Py_UNICODE));
  return (PyObject *)v;
}

/* ------------------------------------------------------------ codecs */

static int is_strict(const char *errors) { return errors == NULL || strcmp(errors, "strict") == 0; }

// The result is always NULL, so that callers can return it directly after setting the LookupError.
static PyObject *unknown_error_handler(const char *errors) {
  PyErr_Format(PyExc_LookupError, "unknown error handler name '%.400s'", errors);
  return NULL;
}

/* Raises a new exception instance, or leaves the error of making it. */
static void raise_new_exception(PyObject *exc) {
  // PyErr_SetObject takes its own reference to the instance, so the one received here is released.
  // On NULL the error that creation left behind is what the caller reports.
  if (exc != NULL) {
    PyErr_SetObject((PyObject *)Py_TYPE(exc), exc);
    Py_DECREF(exc);
  }
}

// The bad bytes are s[start] up to but not including s[end]; the whole input goes into the
// exception along with that range.
static void raise_decode_error(const char *encoding, const char *s, Py_ssize_t size, Py_ssize_t start, Py_ssize_t end,
                               const char *reason) {
  raise_new_exception(PyUnicodeDecodeError_Create(encoding, s, size, start, end, reason));
}

static void raise_encode_error(const char *encoding, const Py_UNICODE *s, Py_ssize_t size, Py_ssize_t start,
                               Py_ssize_t end, const char *reason) {
  raise_new_exception(PyUnicodeEncodeError_Create(encoding, s, size, start, end, reason));
}

/* Bytes of the sequence that a UTF-8 start byte announces; 0 for a byte
 * that cannot start one. */
static int utf8_code_length(unsigned char c) {
  if (c < 0x80) return 1;
  // 80 to BF are continuation bytes. C0 and C1 could only begin an overlong form of an ASCII
  // character: the first proper two-byte sequence is C2 80, for U+0080.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  // F4 is the last start byte that can reach U+10FFFF; F5 and above would lie beyond Unicode.
  if (c < 0xF5) return 4;
  return 0;
}

PyObject *PyUnicode_DecodeUTF8(const char *string, Py_ssize_t size, const char *errors) {
  // The handler name is checked before any decoding, so an unknown one is refused even when the
  // input has no errors.
  if (!is_strict(errors) && strcmp(errors, "replace") != 0 && strcmp(errors, "ignore") != 0)
    return unknown_error_handler(errors);
  if (size == 0 && unicode_empty != NULL) return shared_empty();
  // One unit per input byte is enough: each pass of the loop consumes at least one byte and writes
  // at most one unit, U+FFFD replacements included.
  PyUnicodeObject *v = unicode_alloc(size);
  if (v == NULL) return NULL;
  const unsigned char *s = (const unsigned char *)string, *e = s + size;
  Py_UNICODE *p = v->str;
  while (s < e) {
    unsigned char c = *s;
    if (c < 0x80) {
      *p++ = c;
      s++;
      continue;
    }
    // As an example, E2 82 AC has length 3 and gives (2 << 12) + (2 << 6) + 0x2C = 0x20AC, the
    // euro sign.
    int n = utf8_code_length(c);
    const char *errmsg = NULL;
    // Offsets are kept instead of pointers because the exception wants them. The error range
    // starts as the single start byte and is widened below by the continuation bytes that belong
    // to it.
    Py_ssize_t startinpos = s - (const unsigned char *)string, endinpos = startinpos + 1;
    // This test has to come first, since the branches after it read up to s[3] without looking at
    // the end of the input.
    if (s + n > e) {
      errmsg = "unexpected end of data";
      // Takes in the continuation bytes that are there. A final F0 9F 98 is one error of three
      // bytes, while in a final E2 41 just the E2 is bad and the 41 is decoded as 'A' on the next
      // pass.
      for (Py_ssize_t k = 1; k < size - startinpos && (s[k] & 0xC0) == 0x80; k++) endinpos++;
    } else if (n == 0) {
      errmsg = "invalid start byte";
    } else if (n == 2) {
      if ((s[1] & 0xC0) != 0x80)
        errmsg = "invalid continuation byte";
      else
        *p++ = ((s[0] & 0x1F) << 6) + (s[1] & 0x3F);
    } else if (n == 3) {
      /* Surrogates (ED A0..BF) decode as code points of their own, as
       * in 2.7: its UTF-8 codec lets them through both ways. */
      if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[0] == 0xE0 && s[1] < 0xA0)) {
        // E0 followed by less than A0 would be an overlong form of a code point below U+0800, so
        // it is refused along with missing continuation bytes.
        errmsg = "invalid continuation byte";
        // A valid second byte is consumed with the start byte. E2 82 41 under "replace" therefore
        // gives one U+FFFD and then 'A'; the byte that broke the sequence is looked at again.
        if ((s[1] & 0xC0) == 0x80) endinpos++;
      } else
        *p++ = ((s[0] & 0x0F) << 12) + ((s[1] & 0x3F) << 6) + (s[2] & 0x3F);
    } else {
      // F0 needs a second byte of at least 90, or the value would fit in three bytes. F4 allows at
      // most 8F, because F4 90 80 80 would be 0x110000.
      if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80 || (s[0] == 0xF0 && s[1] < 0x90) ||
          (s[0] == 0xF4 && s[1] > 0x8F)) {
        errmsg = "invalid continuation byte";
        if ((s[1] & 0xC0) == 0x80) {
          // The third byte is counted only if the second was a continuation byte, so the error
          // range is an unbroken run from the start byte.
          endinpos++;
          if ((s[2] & 0xC0) == 0x80) endinpos++;
        }
      } else
        *p++ = ((s[0] & 0x07) << 18) + ((s[1] & 0x3F) << 12) + ((s[2] & 0x3F) << 6) + (s[3] & 0x3F);
    }
    if (errmsg == NULL) {
      s += n;
      continue;
    }
    // The exception copies what it needs from the input before the half-filled result is dropped;
    // nothing partial is returned.
    if (is_strict(errors)) {
      raise_decode_error("utf8", string, size, startinpos, endinpos, errmsg);
      Py_DECREF(v);
      return NULL;
    }
    // With "ignore" nothing is written and the bad range simply vanishes.
    if (strcmp(errors, "replace") == 0) *p++ = 0xFFFD;
    // endinpos is at least one past the start byte, so the loop moves on after every error.
    s = (const unsigned char *)string + endinpos;
  }
  // Only the length shrinks; the buffer keeps its allocated size. The zero after the last unit
  // restores the terminator at the new end.
  v->length = p - v->str;
  *p = 0;
  return (PyObject *)v;
}

PyObject *PyUnicode_FromStringAndSize(const char *u, Py_ssize_t size) {
  if (size < 0) {
    PyErr_SetString(PyExc_SystemError, "Negative size passed to PyUnicode_FromStringAndSize");
    return NULL;
  }
  // Goes to unicode_alloc directly, so even a size of 0 yields an object of the caller's own
  // rather than the shared empty one.
  if (u == NULL) return (PyObject *)unicode_alloc(size);
  return PyUnicode_DecodeUTF8(u, size, NULL);
}

PyObject *PyUnicode_FromString(const char *u) {
  size_t size = strlen(u);
  // strlen returns an unsigned size; the check keeps the cast below from turning a huge one
  // negative.
  if (size > PY_SSIZE_T_MAX) {
    PyErr_SetString(PyExc_OverflowError, "input too long");
    return NULL;
  }
  return PyUnicode_FromStringAndSize(u, (Py_ssize_t)size);
}

static PyObject *encode_utf8(const Py_UNICODE *s, Py_ssize_t size) {
  // Four bytes is the longest UTF-8 form, so this check keeps size * 4 from overflowing and the
  // buffer holds the worst case.
  if (size > PY_SSIZE_T_MAX / 4) return PyErr_NoMemory();
  PyObject *v = PyString_FromStringAndSize(NULL, size * 4);
  if (v == NULL) return NULL;
  unsigned char *p = (unsigned char *)PyString_AS_STRING(v);
  for (Py_ssize_t i = 0; i < size;) {
    Py_UCS4 ch = s[i++];
    if (ch < 0x80) {
      *p++ = (unsigned char)ch;
    } else if (ch < 0x800) {
      *p++ = (unsigned char)(0xC0 | (ch >> 6));
      *p++ = (unsigned char)(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
      /* A surrogate pair stands for one code point, as 2.7's encoder reads it. */
      if (ch >= 0xD800 && ch <= 0xDBFF && i < size && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        // D83D DE00 gives ((0x3D << 10) | 0x200) + 0x10000 = 0x1F600, which is then written as
        // four bytes. A surrogate without its partner skips this and gets the ordinary three-byte
        // form.
        ch = (((ch - 0xD800) << 10) | (s[i] - 0xDC00)) + 0x10000;
        // The low half has been used up and must not be encoded again. The jump is needed because
        // ch has outgrown the range of the branch it is in.
        i++;
        goto four;
      }
      *p++ = (unsigned char)(0xE0 | (ch >> 12));
      *p++ = (unsigned char)(0x80 | ((ch >> 6) & 0x3F));
      *p++ = (unsigned char)(0x80 | (ch & 0x3F));
    } else {
    four:
      *p++ = (unsigned char)(0xF0 | (ch >> 18));
      *p++ = (unsigned char)(0x80 | ((ch >> 12) & 0x3F));
      *p++ = (unsigned char)(0x80 | ((ch >> 6) & 0x3F));
      *p++ = (unsigned char)(0x80 | (ch & 0x3F));
    }
  }
  // _PyString_Resize releases the string and sets v to NULL when it fails, so there is nothing
  // left to release here.
  if (_PyString_Resize(&v, (char *)p - PyString_AS_STRING(v)) < 0) return NULL;
  return v;
}

/* ASCII (limit 128) and Latin-1 (limit 256). A run of characters beyond the
 * limit is reported as one error, as 2.7 does. */
static PyObject *encode_charmap(const Py_UNICODE *s, Py_ssize_t size, const char *errors, Py_UCS4 limit) {
  const char *encoding = limit == 128 ? "ascii" : "latin-1";
  const char *reason = limit == 128 ? "ordinal not in range(128)" : "ordinal not in range(256)";
  if (!is_strict(errors) && strcmp(errors, "replace") != 0 && strcmp(errors, "ignore") != 0)
    return unknown_error_handler(errors);
  // One byte per character is the upper bound: a character is copied, replaced by a single '?' or
  // dropped.
  PyObject *v = PyString_FromStringAndSize(NULL, size);
  if (v == NULL) return NULL;
  char *p = PyString_AS_STRING(v);
  for (Py_ssize_t i = 0; i < size;) {
    if (s[i] < limit) {
      *p++ = (char)s[i++];
      continue;
    }
    Py_ssize_t end = i;
    while (end < size && s[end] >= limit) end++;
    if (is_strict(errors)) {
      raise_encode_error(encoding, s, size, i, end, reason);
      Py_DECREF(v);
      return NULL;
    }
    if (strcmp(errors, "replace") == 0)
      for (Py_ssize_t k = i; k < end; k++) *p++ = '?';
    i = end;
  }
  if (_PyString_Resize(&v, p - PyString_AS_STRING(v)) < 0) return NULL;
  return v;
}

// Serves ASCII with limit 128 and Latin-1 with limit 256. Code points below 256 equal their
// Latin-1 bytes, so a plain widening copy decodes both.
static PyObject *decode_charmap(const char *s, Py_ssize_t size, const char *errors, unsigned limit) {
  if (!is_strict(errors) && strcmp(errors, "replace") != 0 && strcmp(errors, "ignore") != 0)
    return unknown_error_handler(errors);
  PyUnicodeObject *v = unicode_alloc(size);
  if (v == NULL) return NULL;
  Py_UNICODE *p = v->str;
  for (Py_ssize_t i = 0; i < size; i++) {
    unsigned char c = (unsigned char)s[i];
    if (c < limit) {
      *p++ = c;
      continue;
    }
    // A byte is never 256 or more, so this part is reached for ASCII alone; that is why the
    // encoding name and the reason can be fixed text. Unlike the encoder, it reports each bad byte
    // by itself.
    if (is_strict(errors)) {
      raise_decode_error("ascii", s, size, i, i + 1, "ordinal not in range(128)");
      Py_DECREF(v);
      return NULL;
    }
    if (strcmp(errors, "replace") == 0) *p++ = 0xFFFD;
  }
  v->length = p - v->str;
  *p = 0;
  return (PyObject *)v;
}

// CODEC_UNKNOWN makes both callers raise LookupError with the name as it was given.
enum Codec { CODEC_UNKNOWN, CODEC_UTF8, CODEC_ASCII, CODEC_LATIN1 };

/* The codec a name stands for, spelled as the codec registry accepts it
 * (any case, '-' or '_' or nothing between the words). */
static Codec lookup_codec(const char *encoding) {
  // The longest name compared below has eight letters, so cutting the input at 31 cannot turn an
  // unknown name into a known one.
  char name[32];
  size_t n = 0;
  // "ISO-8859-1" becomes "iso88591" and "UTF_8" becomes "utf8". Py_CHARMASK keeps a char with the
  // high bit set from reaching tolower as a negative value, which would be undefined.
  for (const char *c = encoding; *c && n < sizeof(name) - 1; c++)
    if (*c != '-' && *c != '_' && *c != ' ') name[n++] = (char)tolower(Py_CHARMASK(*c));
  name[n] = '\0';
  if (strcmp(name, "utf8") == 0) return CODEC_UTF8;
  if (strcmp(name, "ascii") == 0 || strcmp(name, "usascii") == 0 || strcmp(name, "646") == 0) return CODEC_ASCII;
  if (strcmp(name, "latin1") == 0 || strcmp(name, "latin") == 0 || strcmp(name, "iso88591") == 0 ||
      strcmp(name, "l1") == 0)
    return CODEC_LATIN1;
  return CODEC_UNKNOWN;
}

static PyObject *decode_bytes(const char *s, Py_ssize_t size, const char *encoding, const char *errors) {
  switch (lookup_codec(encoding ? encoding : "ascii")) {
    case CODEC_UTF8:
      return PyUnicode_DecodeUTF8(s, size, errors);
    case CODEC_ASCII:
      return decode_charmap(s, size, errors, 128);
    case CODEC_LATIN1:
      return decode_charmap(s, size, errors, 256);
    default:
      break;
  }
  // A NULL encoding was looked up as "ascii", which is known, so encoding is not NULL when it is
  // printed here.
  PyErr_Format(PyExc_LookupError, "unknown encoding: %s", encoding);
  return NULL;
}

PyObject *PyUnicode_AsEncodedString(PyObject *unicode, const char *encoding, const char *errors) {
  if (!PyUnicode_Check(unicode)) {
    PyErr_BadArgument();
    return NULL;
  }
  const Py_UNICODE *s = PyUnicode_AS_UNICODE(unicode);
  Py_ssize_t size = PyUnicode_GET_SIZE(unicode);
  switch (lookup_codec(encoding ? encoding : "ascii")) {
    case CODEC_UTF8:
      // errors plays no part here: encode_utf8 has a form for every character it meets, lone
      // surrogates included, and fails only for lack of memory.
      return encode_utf8(s, size);
    case CODEC_ASCII:
      return encode_charmap(s, size, errors, 128);
    case CODEC_LATIN1:
      return encode_charmap(s, size, errors, 256);
    default:
      break;
  }
  PyErr_Format(PyExc_LookupError, "unknown encoding: %s", encoding);
  return NULL;
}

PyObject *PyUnicode_AsUTF8String(PyObject *unicode) {
  if (!PyUnicode_Check(unicode)) {
    PyErr_BadArgument();
    return NULL;
  }
  return encode_utf8(PyUnicode_AS_UNICODE(unicode), PyUnicode_GET_SIZE(unicode));
}

PyObject *PyUnicode_AsASCIIString(PyObject *unicode) {
  if (!PyUnicode_Check(unicode)) {
    PyErr_BadArgument();
    return NULL;
  }
  return encode_charmap(PyUnicode_AS_UNICODE(unicode), PyUnicode_GET_SIZE(unicode), NULL, 128);
}

/* Borrowed, as in 2.7. The first successful encoding is cached whatever
 * its error handler (2.7 caches only the strict one and leaks the others). */
PyObject *_PyUnicode_AsDefaultEncodedString(PyObject *unicode, const char *errors) {
  PyUnicodeObject *u = (PyUnicodeObject *)unicode;
  // The object owns the cached str and unicode_dealloc releases it, so callers must not. A hit
  // returns it without looking at errors.
  if (u->defenc != NULL) return u->defenc;
  // A failed encoding stores NULL, so the next call tries again, perhaps with another handler.
  u->defenc = PyUnicode_AsEncodedString(unicode, NULL, errors);
  return u->defenc;
}

/* ------------------------------------------------------------ access */

PyObject *PyUnicode_FromObject(PyObject *obj) {
  // An exact unicode comes back as itself with a new reference. Callers release the result in
  // either case and must not assume that it is a copy.
  if (PyUnicode_CheckExact(obj)) {
    Py_INCREF(obj);
    return obj;
  }
  // An instance of a subclass is copied into a plain unicode, so the result is always of the exact
  // type.
  if (PyUnicode_Check(obj)) return PyUnicode_FromUnicode(PyUnicode_AS_UNICODE(obj), PyUnicode_GET_SIZE(obj));
  if (PyString_Check(obj)) return decode_bytes(PyString_AS_STRING(obj), PyString_GET_SIZE(obj), NULL, NULL);
  PyErr_Format(PyExc_TypeError, "coercing to Unicode: need string or buffer, %.80s found", Py_TYPE(obj)->tp_name);
  return NULL;
}

Py_UNICODE *PyUnicode_AsUnicode(PyObject *unicode) {
  if (!PyUnicode_Check(unicode)) {
    PyErr_BadArgument();
    return NULL;
  }
  return PyUnicode_AS_UNICODE(unicode);
}

Py_ssize_t PyUnicode_GetSize(PyObject *unicode) {
  if (!PyUnicode_Check(unicode)) {
    PyErr_BadArgument();
    // A real size is never negative, so -1 is unambiguous as the error value.
    return -1;
  }
  return PyUnicode_GET_SIZE(unicode);
}

/* ------------------------------------------------------------ formatting */

typedef std::vector<Py_UNICODE> Text;

/* Appends text of a str object (the result of %S or %R) byte for byte, each
 * byte one code point, or a unicode result as it is. */
static int append_object_text(Text &out, PyObject *text) {
  // Lets a caller pass the result of PyObject_Str or PyObject_Repr straight in: NULL means that
  // the error is already set. Otherwise the reference is consumed here.
  if (text == NULL) return -1;
  if (PyUnicode_Check(text))
    out.insert(out.end(), PyUnicode_AS_UNICODE(text), PyUnicode_AS_UNICODE(text) + PyUnicode_GET_SIZE(text));
  else if (PyString_Check(text))
    for (Py_ssize_t i = 0; i < PyString_GET_SIZE(text); i++)
      out.push_back((Py_UNICODE)(unsigned char)PyString_AS_STRING(text)[i]);
  Py_DECREF(text);
  return 0;
}

static int append_utf8(Text &out, const char *text) {
  // With "replace", malformed bytes in an argument become U+FFFD, so a message can still be built
  // from them.
  PyObject *u = PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), "replace");
  if (u == NULL) return -1;
  out.insert(out.end(), PyUnicode_AS_UNICODE(u), PyUnicode_AS_UNICODE(u) + PyUnicode_GET_SIZE(u));
  Py_DECREF(u);
  return 0;
}

/* As 2.7 reads the format: '%', then width digits (a leading 0 pads with
 * zeros), '.' and precision digits, 'l' or 'z', and the conversion. Width
 * and precision apply to the numbers only. Any other spelling (a '-' flag,
 * %lld, an unknown code) copies the rest of the format as it is and ends. */
static PyObject *unicode_from_format(const char *format, va_list vargs) {
  Text out;
  for (const char *f = format; *f;) {
    if (*f != '%') {
      // Bytes of the format itself are taken as one code point each, not decoded as UTF-8.
      out.push_back((Py_UNICODE)(unsigned char)*f++);
      continue;
    }
    // start remembers the '%' so that the unknown branch can copy the conversion from its
    // beginning.
    const char *start = f++;
    // The digits are gathered as text for snprintf and also as numbers, which serve only to size
    // the buffer.
    std::string spec = "%";
    long width = 0, precision = 0;
    while (isdigit(Py_CHARMASK(*f))) {
      // Stops growing once it has reached 100000, so a long row of digits can neither overflow nor
      // ask for a huge buffer; the largest possible value is 999999.
      width = width < 100000 ? width * 10 + (*f - '0') : width;
      spec += *f++;
    }
    if (*f == '.') {
      spec += *f++;
      while (isdigit(Py_CHARMASK(*f))) {
        precision = precision < 100000 ? precision * 10 + (*f - '0') : precision;
        spec += *f++;
      }
    }
    char size = 0;
    // The modifier is taken only with d, i or u right after it. In %lld the first 'l' is followed
    // by another 'l', so the whole spelling counts as unknown.
    if ((*f == 'l' || *f == 'z') && (f[1] == 'd' || f[1] == 'i' || f[1] == 'u'))
      size = *f++;
    else if (*f == 'l' || *f == 'z')
      goto unknown;
    {
      // The larger of width and precision bounds the padding, and the 32 extra bytes hold a sign,
      // the digits of a 64-bit value and the terminator. For %05d that makes 37 bytes.
      std::string number((size_t)(width > precision ? width : precision) + 32, '\0');
      char *buffer = &number[0];
      size_t room = number.size();
      switch (*f) {
        case 'c': {
          // A variadic character arrives promoted to int, which is why int is read and code points
          // above 255 are possible.
          int ch = va_arg(vargs, int);
          if (ch < 0 || ch > 0x10ffff) {
            PyErr_SetString(PyExc_OverflowError, "%c arg not in range(0x110000) (wide Python build)");
            return NULL;
          }
          out.push_back((Py_UNICODE)ch);
          break;
        }
        case 'd':
        case 'i':
          // The suffix and the type given to va_arg must agree, or the argument list goes out of
          // step. With %05zd and 42, spec is "%05zd" and the text "00042".
          spec += size == 'l' ? "ld" : size == 'z' ? "zd" : "d";
          if (size == 'l')
            snprintf(buffer, room, spec.c_str(), va_arg(vargs, long));
          else if (size == 'z')
            snprintf(buffer, room, spec.c_str(), va_arg(vargs, Py_ssize_t));
          else
            snprintf(buffer, room, spec.c_str(), va_arg(vargs, int));
          goto number;
        case 'u':
          spec += size == 'l' ? "lu" : size == 'z' ? "zu" : "u";
          if (size == 'l')
            snprintf(buffer, room, spec.c_str(), va_arg(vargs, unsigned long));
          else if (size == 'z')
            snprintf(buffer, room, spec.c_str(), va_arg(vargs, size_t));
          else
            snprintf(buffer, room, spec.c_str(), va_arg(vargs, unsigned int));
          goto number;
        case 'x':
          if (size != 0) goto unknown;
          spec += 'x';
          snprintf(buffer, room, spec.c_str(), va_arg(vargs, int));
          goto number;
        case 'p':
          /* Always with its 0x, whatever the C library prints. */
          snprintf(buffer, room, "%p", va_arg(vargs, void *));
          // The move takes the terminating zero along, and the spare 32 bytes leave room for two
          // more characters.
          if (buffer[1] != 'x' && buffer[1] != 'X') {
            memmove(buffer + 2, buffer, strlen(buffer) + 1);
            buffer[0] = '0';
            buffer[1] = 'x';
          }
          goto number;
        number:
          // snprintf never writes past room and always terminates, so the text can be copied up to
          // its zero.
          for (const char *c = buffer; *c; c++) out.push_back((Py_UNICODE)(unsigned char)*c);
          break;
        case 's':
          if (append_utf8(out, va_arg(vargs, const char *)) < 0) return NULL;
          break;
        case 'U': {
          // The reference is borrowed from the caller and stays the caller's; the text is copied
          // into out.
          PyObject *u = va_arg(vargs, PyObject *);
          out.insert(out.end(), PyUnicode_AS_UNICODE(u), PyUnicode_AS_UNICODE(u) + PyUnicode_GET_SIZE(u));
          break;
        }
        case 'V': {
          PyObject *u = va_arg(vargs, PyObject *);
          // Both arguments are fetched whichever one is used, since skipping one would shift the
          // arguments of later conversions.
          const char *text = va_arg(vargs, const char *);
          if (u != NULL) {
            out.insert(out.end(), PyUnicode_AS_UNICODE(u), PyUnicode_AS_UNICODE(u) + PyUnicode_GET_SIZE(u));
          } else if (text != NULL) {
            for (; *text; text++) out.push_back((Py_UNICODE)(unsigned char)*text);
          }
          break;
        }
        case 'S':
          if (append_object_text(out, PyObject_Str(va_arg(vargs, PyObject *))) < 0) return NULL;
          break;
        case 'R':
          if (append_object_text(out, PyObject_Repr(va_arg(vargs, PyObject *))) < 0) return NULL;
          break;
        case '%':
          out.push_back('%');
          break;
        default:
          goto unknown;
      }
    }
    f++;
    continue;
  unknown:
    // Formatting ends here because the type of the argument is not known, so later conversions
    // could not be matched with theirs. "x%-5d y" gives "x" followed by "%-5d y" unchanged.
    for (const char *rest = start; *rest; rest++) out.push_back((Py_UNICODE)(unsigned char)*rest);
    break;
  }
  return PyUnicode_FromUnicode(out.data(), (Py_ssize_t)out.size());
}

PyObject *PyUnicode_FromFormatV(const char *format, va_list vargs) {
  va_list copy;
  // Working on a copy leaves the caller's list where it was. The copy needs its va_end on the
  // normal path and in the handler alike.
  va_copy(copy, vargs);
  // The vector and strings inside can throw when memory runs out. The exception is turned into
  // MemoryError here, because C callers cannot handle a C++ one.
  try {
    PyObject *result = unicode_from_format(format, copy);
    va_end(copy);
    return result;
  } catch (const std::bad_alloc &) {
    va_end(copy);
    return PyErr_NoMemory();
  }
}

PyObject *PyUnicode_FromFormat(const char *format, ...) {
  va_list vargs;
  va_start(vargs, format);
  PyObject *result = PyUnicode_FromFormatV(format, vargs);
  va_end(vargs);
  return result;
}

/* ------------------------------------------------------------ comparison */

static int compare_code_points(PyObject *a, PyObject *b) {
  const Py_UNICODE *s1 = PyUnicode_AS_UNICODE(a), *s2 = PyUnicode_AS_UNICODE(b);
  Py_ssize_t len1 = PyUnicode_GET_SIZE(a), len2 = PyUnicode_GET_SIZE(b);
  Py_ssize_t n = len1 < len2 ? len1 : len2;
  // The first difference decides, by code point value. If there is none the shorter text comes
  // first, so u"ab" sorts before u"abc".
  for (Py_ssize_t i = 0; i < n; i++)
    if (s1[i] != s2[i]) return s1[i] < s2[i] ? -1 : 1;
  return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

// -1 means either "less" or "failed". A caller has to ask PyErr_Occurred to tell them apart, as
// PyUnicode_RichCompare does.
int PyUnicode_Compare(PyObject *left, PyObject *right) {
  PyObject *u = PyUnicode_FromObject(left);
  if (u == NULL) return -1;
  PyObject *v = PyUnicode_FromObject(right);
  if (v == NULL) {
    Py_DECREF(u);
    return -1;
  }
  // Identical objects need no scan. This is common, since PyUnicode_FromObject returns exact
  // unicode objects themselves.
  int result = u == v ? 0 : compare_code_points(u, v);
  Py_DECREF(u);
  Py_DECREF(v);
  return result;
}

PyObject *PyUnicode_RichCompare(PyObject *left, PyObject *right, int op) {
  int result = PyUnicode_Compare(left, right);
  if (result == -1 && PyErr_Occurred()) {
    /* A str that is not ASCII: unequal, with 2.7's warning (an ordering
     * raises). Anything else that cannot become unicode is not ours to
     * compare. */
    if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError) && (op == Py_EQ || op == Py_NE)) {
      // The decode error has to go before the warning is issued, or it would still be pending when
      // a result is returned.
      PyErr_Clear();
      if (PyErr_WarnEx(PyExc_UnicodeWarning,
                       op == Py_EQ ? "Unicode equal comparison failed to convert both arguments to Unicode - "
                                     "interpreting them as being unequal"
                                   : "Unicode unequal comparison failed to convert both arguments to Unicode - "
                                     "interpreting them as being unequal",
                       1) < 0)
        return NULL;
      // PyErr_WarnEx is negative when a filter turns the warning into an exception, and that is
      // passed on above. Otherwise == gives False and != gives True.
      PyObject *v = op == Py_EQ ? Py_False : Py_True;
      Py_INCREF(v);
      return v;
    }
    // The TypeError comes from PyUnicode_FromObject for an operand that is no string.
    // NotImplemented lets the interpreter try the other operand's comparison.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      Py_INCREF(Py_NotImplemented);
      return Py_NotImplemented;
    }
    return NULL;
  }
  return PyBool_FromLong(pyhost_compare_3way_holds(result, op));
}

/* ------------------------------------------------------------ sequence */

PyObject *PyUnicode_Concat(PyObject *left, PyObject *right) {
  // All three start as NULL so that every failure can jump to done, where Py_XDECREF skips what
  // was never made.
  PyObject *u = NULL, *v = NULL, *w = NULL;
  u = PyUnicode_FromObject(left);
  if (u == NULL) goto done;
  v = PyUnicode_FromObject(right);
  if (v == NULL) goto done;
  // Written as a subtraction because the sum itself could overflow.
  if (PyUnicode_GET_SIZE(u) > PY_SSIZE_T_MAX - PyUnicode_GET_SIZE(v)) {
    PyErr_NoMemory();
    goto done;
  }
  w = PyUnicode_FromUnicode(NULL, PyUnicode_GET_SIZE(u) + PyUnicode_GET_SIZE(v));
  if (w == NULL) goto done;
  memcpy(PyUnicode_AS_UNICODE(w), PyUnicode_AS_UNICODE(u), PyUnicode_GET_DATA_SIZE(u));
  // The target offset counts characters, while PyUnicode_GET_DATA_SIZE gives bytes. If both
  // operands are empty w may be the shared empty object, and the two copies then write nothing.
  memcpy(PyUnicode_AS_UNICODE(w) + PyUnicode_GET_SIZE(u), PyUnicode_AS_UNICODE(v), PyUnicode_GET_DATA_SIZE(v));
done:
  Py_XDECREF(u);
  Py_XDECREF(v);
  return w;
}

// Returns 1 when found, 0 when not and -1 with an exception set.
int PyUnicode_Contains(PyObject *container, PyObject *element) {
  PyObject *sub = PyUnicode_FromObject(element);
  if (sub == NULL) {
    // Replaces the general coercion message with one that names the operand. Other errors, such as
    // a str that is not ASCII, pass through unchanged.
    if (PyErr_ExceptionMatches(PyExc_TypeError))
      PyErr_Format(PyExc_TypeError, "'in <string>' requires string as left operand, not %.200s",
                   Py_TYPE(element)->tp_name);
    return -1;
  }
  PyObject *str = PyUnicode_FromObject(container);
  if (str == NULL) {
    Py_DECREF(sub);
    return -1;
  }
  const Py_UNICODE *s = PyUnicode_AS_UNICODE(str), *t = PyUnicode_AS_UNICODE(sub);
  Py_ssize_t n = PyUnicode_GET_SIZE(str), m = PyUnicode_GET_SIZE(sub);
  // An empty element is in any text, the empty one included.
  int found = m == 0;
  // memcmp is used for equality only; its order would depend on the byte order of the machine.
  for (Py_ssize_t i = 0; !found && i + m <= n; i++) found = memcmp(s + i, t, m * sizeof(Py_UNICODE)) == 0;
  Py_DECREF(str);
  Py_DECREF(sub);
  return found;
}

static Py_ssize_t unicode_length(PyObject *self) { return PyUnicode_GET_SIZE(self); }

static PyObject *unicode_item(PyObject *self, Py_ssize_t i) {
  // A negative index is refused here, not counted from the end.
  if (i < 0 || i >= PyUnicode_GET_SIZE(self)) {
    PyErr_SetString(PyExc_IndexError, "string index out of range");
    return NULL;
  }
  return PyUnicode_FromUnicode(PyUnicode_AS_UNICODE(self) + i, 1);
}

static PyObject *unicode_slice(PyObject *self, Py_ssize_t start, Py_ssize_t end) {
  Py_ssize_t len = PyUnicode_GET_SIZE(self);
  if (start < 0) start = 0;
  if (end < 0) end = 0;
  if (end > len) end = len;
  // A slice of the whole text is the object itself. A subclass instance falls through and gives a
  // plain unicode.
  if (start == 0 && end == len && PyUnicode_CheckExact(self)) {
    Py_INCREF(self);
    return self;
  }
  // Comes after the clamping above, so a start beyond the text or behind the end yields an empty
  // slice and not a negative size.
  if (start > end) start = end;
  return PyUnicode_FromUnicode(PyUnicode_AS_UNICODE(self) + start, end - start);
}

static PyObject *unicode_subscript(PyObject *self, PyObject *item) {
  pyhost_subscript key;
  switch (pyhost_parse_subscript(self, item, unicode_length, "string", &key)) {
    case PYHOST_SUBSCRIPT_ITEM:
      return unicode_item(self, key.index);
    case PYHOST_SUBSCRIPT_SLICE:
      break;
    default:
      return NULL;
  }
  if (key.length <= 0) return PyUnicode_FromUnicode(NULL, 0);
  if (key.step == 1) return unicode_slice(self, key.start, key.stop);
  // The length is above 0 here, so this is a new object and never the shared empty one, which
  // makes it correct to write into it.
  PyObject *result = PyUnicode_FromUnicode(NULL, key.length);
  if (result == NULL) return NULL;
  // Counts items instead of comparing cur with stop, so one loop serves both directions.
  // u"abcdef"[::-2] has start 5, step -2 and length 3 and reads 5, 3, 1: u"fdb".
  for (Py_ssize_t cur = key.start, i = 0; i < key.length; cur += key.step, i++)
    PyUnicode_AS_UNICODE(result)[i] = PyUnicode_AS_UNICODE(self)[cur];
  return result;
}

/* ------------------------------------------------------------ type */

/* The str hash over code points, so that ASCII text hashes alike in both. */
static long unicode_hash(PyObject *self) {
  PyUnicodeObject *u = (PyUnicodeObject *)self;
  // -1 marks a hash not yet computed.
  if (u->hash != -1) return u->hash;
  Py_ssize_t len = u->length;
  if (len == 0) {
    u->hash = 0;
    return 0;
  }
  const Py_UNICODE *p = u->str;
  // For u"a" with a 64-bit long, x starts as 97 << 7 = 12416, becomes (1000003 * 12416) ^ 97 =
  // 12416037345 and, with the length 1 mixed in, 12416037344. Unsigned arithmetic makes the
  // wrap-around on longer text well defined.
  unsigned long x = (unsigned long)(*p << 7);
  for (Py_ssize_t i = 0; i < len; i++) x = (1000003UL * x) ^ p[i];
  x ^= (unsigned long)len;
  long h = (long)x;
  // -1 is the error value of tp_hash as well as the mark for "not computed", so a real hash of -1
  // is moved to -2.
  if (h == -1) h = -2;
  u->hash = h;
  return h;
}

static PyObject *unicode_repr(PyObject *self) {
  const Py_UNICODE *s = PyUnicode_AS_UNICODE(self);
  Py_ssize_t size = PyUnicode_GET_SIZE(self);
  // The longest escape, \U with eight digits, takes 10 bytes, and the 'u' and two quotes take 3.
  // The check keeps 10 * size + 3 from overflowing.
  if (size > (PY_SSIZE_T_MAX - 3) / 10) return PyErr_NoMemory();
  bool has_single = false, has_double = false;
  for (Py_ssize_t i = 0; i < size; i++) {
    has_single |= s[i] == '\'';
    has_double |= s[i] == '"';
  }
  // Double quotes are used only if they avoid escaping: with a ' and no " in the text. If both
  // occur, ' is the quote and each ' inside is escaped.
  char quote = has_single && !has_double ? '"' : '\'';
  PyObject *repr = PyString_FromStringAndSize(NULL, 10 * size + 3);
  if (repr == NULL) return NULL;
  char *p = PyString_AS_STRING(repr);
  *p++ = 'u';
  *p++ = quote;
  for (Py_ssize_t i = 0; i < size; i++) {
    Py_UCS4 ch = s[i];
    if (ch == (Py_UCS4)quote || ch == '\\') {
      *p++ = '\\';
      *p++ = (char)ch;
    } else if (ch == '\t') {
      *p++ = '\\';
      *p++ = 't';
    } else if (ch == '\n') {
      *p++ = '\\';
      *p++ = 'n';
    } else if (ch == '\r') {
      *p++ = '\\';
      *p++ = 'r';
    } else if (ch >= 0x10000) {
      // snprintf also writes a zero after the 10 characters. The next character overwrites it, and
      // after the last one it falls on the byte kept for the closing quote.
      p += snprintf(p, 11, "\\U%08x", (unsigned)ch);
    } else if (ch >= 0x100) {
      p += snprintf(p, 7, "\\u%04x", (unsigned)ch);
    } else if (ch < ' ' || ch >= 0x7F) {
      // Covers control characters and 0x7F to 0xFF, so the result is pure ASCII; U+00E9 becomes
      // \xe9.
      p += snprintf(p, 5, "\\x%02x", (unsigned)ch);
    } else {
      *p++ = (char)ch;
    }
  }
  *p++ = quote;
  if (_PyString_Resize(&repr, p - PyString_AS_STRING(repr)) < 0) return NULL;
  return repr;
}

// str() of a unicode is a strict ASCII encoding, so it raises UnicodeEncodeError for anything
// beyond ASCII.
static PyObject *unicode_str(PyObject *self) { return PyUnicode_AsEncodedString(self, NULL, NULL); }

static void unicode_dealloc(PyObject *self) {
  PyUnicodeObject *u = (PyUnicodeObject *)self;
  PyObject_Free(u->str);
  Py_XDECREF(u->defenc);
  // Goes through the type's own tp_free because instances of subclasses end here too and are
  // allocated by their type's tp_alloc.
  Py_TYPE(self)->tp_free(self);
}

static PyObject *unicode_encode(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kwlist[] = {(char *)"encoding", (char *)"errors", 0};
  // Arguments left out stay NULL, which means ASCII and strict further down.
  const char *encoding = NULL, *errors = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ss:encode", kwlist, &encoding, &errors)) return NULL;
  return PyUnicode_AsEncodedString(self, encoding, errors);
}

static PyMethodDef unicode_methods[] = {
    {"encode", (PyCFunction)(void (*)(void))unicode_encode, METH_VARARGS | METH_KEYWORDS,
     "S.encode([encoding[,errors]]) -> string or unicode"},
    {NULL, NULL, 0, NULL},
};

static PyObject *unicode_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *x = NULL, *tmp = NULL, *result = NULL;
  static char *kwlist[] = {(char *)"string", (char *)"encoding", (char *)"errors", 0};
  const char *encoding = NULL, *errors = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Oss:unicode", kwlist, &x, &encoding, &errors)) return NULL;
  if (x == NULL)
    tmp = PyUnicode_FromUnicode(NULL, 0);
  else if (encoding == NULL && errors == NULL)
    tmp = PyObject_Unicode(x);
  else if (PyUnicode_Check(x)) {
    // An encoding or error handler asks for bytes to be decoded, and x is text already. x is
    // borrowed from args, so there is nothing to release.
    PyErr_SetString(PyExc_TypeError, "decoding Unicode is not supported");
    return NULL;
  } else if (PyString_Check(x))
    tmp = decode_bytes(PyString_AS_STRING(x), PyString_GET_SIZE(x), encoding, errors);
  else {
    PyErr_Format(PyExc_TypeError, "coercing to Unicode: need string or buffer, %.80s found", Py_TYPE(x)->tp_name);
    return NULL;
  }
  // For the exact type tmp is already the result, and its reference passes to the caller.
  if (tmp == NULL || type == &PyUnicode_Type) return tmp;
  /* A subtype: its own instance holding a copy of the text. */
  result = type->tp_alloc(type, 0);
  if (result != NULL) {
    PyUnicodeObject *u = (PyUnicodeObject *)result;
    u->length = PyUnicode_GET_SIZE(tmp);
    u->hash = -1;
    u->defenc = NULL;
    u->str = (Py_UNICODE *)PyObject_Malloc(sizeof(Py_UNICODE) * (u->length + 1));
    // str and defenc are both NULL at this point, so the unicode_dealloc that Py_CLEAR sets off
    // has no text or cache to release.
    if (u->str == NULL) {
      u->length = 0;
      Py_CLEAR(result);
      PyErr_NoMemory();
    } else
      memcpy(u->str, PyUnicode_AS_UNICODE(tmp), sizeof(Py_UNICODE) * (u->length + 1));
  }
  Py_DECREF(tmp);
  return result;
}

static PySequenceMethods unicode_as_sequence = {
    /* sq_length */ unicode_length,
    /* sq_concat */ PyUnicode_Concat,
    /* sq_repeat */ 0,
    /* sq_item */ unicode_item,
    /* sq_slice */ unicode_slice,
    /* sq_ass_item */ 0,
    /* sq_ass_slice */ 0,
    /* sq_contains */ PyUnicode_Contains,
    /* sq_inplace_concat */ 0,
    /* sq_inplace_repeat */ 0,
};

// Indexing with brackets comes in by unicode_subscript, which hands single items and slices of
// step 1 to the same functions the sequence table uses.
static PyMappingMethods unicode_as_mapping = {
    /* mp_length */ unicode_length,
    /* mp_subscript */ unicode_subscript,
    /* mp_ass_subscript */ 0,
};

// tp_hash and tp_richcompare belong together: an ASCII str and a unicode of the same text compare
// equal and hash alike, so either finds the other as a dictionary key. Py_TPFLAGS_BASETYPE permits
// subclasses, for which unicode_new and unicode_dealloc have their special steps.
PyTypeObject PyUnicode_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "unicode",
    /* tp_basicsize */ sizeof(PyUnicodeObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ unicode_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ unicode_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ &unicode_as_sequence,
    /* tp_as_mapping */ &unicode_as_mapping,
    /* tp_hash */ unicode_hash,
    /* tp_call */ 0,
    /* tp_str */ unicode_str,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_UNICODE_SUBCLASS,
    /* tp_doc */ "unicode(object='') -> unicode object\nunicode(string[, encoding[, errors]]) -> unicode object",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ PyUnicode_RichCompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ unicode_methods,
    /* tp_members */ 0,
    /* tp_getset */ 0,
    /* tp_base */ &PyBaseString_Type,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ 0,
    /* tp_alloc */ 0,
    /* tp_new */ unicode_new,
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

/* ------------------------------------------------------------ numbers */

/* White space as 2.7's unicode database has it. */
static bool unicode_is_space(Py_UNICODE c) {
  // 0x1C to 0x1F count as space here, which C's isspace does not say in its default locale.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

/* The digit a character stands for in 2.7's unicode database, or -1: the
 * zeros of the scripts' runs of ten decimal digits, and one digit alone. */
static int unicode_decimal_value(Py_UNICODE c) {
  static const Py_UNICODE zeros[] = {
      0x30,   0x660,  0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,  0xbe6,  0xc66,
      0xce6,  0xd66,  0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810, 0x1946, 0x19d0,
      0x1a80, 0x1a90, 0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900, 0xa9d0, 0xaa50,
      0xabf0, 0xff10, 0x104a0, 0x1d7ce, 0x1d7d8, 0x1d7e2, 0x1d7ec, 0x1d7f6,
  };
  // This digit stands outside the runs of ten, so the table cannot express it.
  if (c == 0x19da) return 1;
  // U+0665 lies in the run that starts at 0x660 and gives 5. The runs do not overlap, so the first
  // match is the only one.
  for (Py_UNICODE zero : zeros)
    if (c >= zero && c < zero + 10) return (int)(c - zero);
  return -1;
}

// Rewrites a number's text as a str of the same length, one byte per character, so a position in
// one is the same position in the other. The argument must be a unicode object; it is not checked.
PyObject *pyhost_decimal_text(PyObject *unicode) {
  Py_ssize_t n = PyUnicode_GET_SIZE(unicode);
  const Py_UNICODE *u = PyUnicode_AS_UNICODE(unicode);
  PyObject *text = PyString_FromStringAndSize(NULL, n);
  if (text == NULL) return NULL;
  char *out = PyString_AS_STRING(text);
  for (Py_ssize_t i = 0; i < n; i++) {
    Py_UNICODE c = u[i];
    int digit;
    // The order matters: U+00A0 lies below 256 too, and tested later it would be copied as a byte
    // instead of becoming a plain space.
    if (unicode_is_space(c))
      out[i] = ' ';
    else if ((digit = unicode_decimal_value(c)) >= 0)
      out[i] = (char)('0' + digit);
    else if (c > 0 && c < 256)
      out[i] = (char)c;
    else {
      // Reached for a zero character and for anything from U+0100 up that is neither space nor
      // digit. Since an embedded zero is refused, the finished text has no early end.
      Py_DECREF(text);
      raise_encode_error("decimal", u, n, i, i + 1, "invalid decimal Unicode string");
      return NULL;
    }
  }
  return text;
}

/* ------------------------------------------------------------ UCS-4 names */

/* A UCS-4 build of the interpreter renames its unicode calls
 * PyUnicodeUCS4_*; an extension built against its headers links to those
 * names. The same functions answer to both. */
#define PYHOST_UCS4_ALIAS(plain, renamed) \
  extern "C" __attribute__((visibility("default"))) decltype(plain) renamed __attribute__((alias(#plain)));

// The alias attribute takes a symbol name and needs its target defined in the same translation
// unit. The quoted function name fits because these functions have C linkage, and decltype gives
// each alias the signature of its target.
PYHOST_UCS4_ALIAS(PyUnicode_FromUnicode, PyUnicodeUCS4_FromUnicode)
PYHOST_UCS4_ALIAS(PyUnicode_FromStringAndSize, PyUnicodeUCS4_FromStringAndSize)
PYHOST_UCS4_ALIAS(PyUnicode_FromString, PyUnicodeUCS4_FromString)
PYHOST_UCS4_ALIAS(PyUnicode_FromFormat, PyUnicodeUCS4_FromFormat)
PYHOST_UCS4_ALIAS(PyUnicode_FromFormatV, PyUnicodeUCS4_FromFormatV)
PYHOST_UCS4_ALIAS(PyUnicode_FromObject, PyUnicodeUCS4_FromObject)
PYHOST_UCS4_ALIAS(PyUnicode_AsUnicode, PyUnicodeUCS4_AsUnicode)
PYHOST_UCS4_ALIAS(PyUnicode_GetSize, PyUnicodeUCS4_GetSize)
PYHOST_UCS4_ALIAS(PyUnicode_DecodeUTF8, PyUnicodeUCS4_DecodeUTF8)
PYHOST_UCS4_ALIAS(PyUnicode_AsUTF8String, PyUnicodeUCS4_AsUTF8String)
PYHOST_UCS4_ALIAS(PyUnicode_AsASCIIString, PyUnicodeUCS4_AsASCIIString)
PYHOST_UCS4_ALIAS(PyUnicode_AsEncodedString, PyUnicodeUCS4_AsEncodedString)
PYHOST_UCS4_ALIAS(_PyUnicode_AsDefaultEncodedString, _PyUnicodeUCS4_AsDefaultEncodedString)
PYHOST_UCS4_ALIAS(PyUnicode_Compare, PyUnicodeUCS4_Compare)
PYHOST_UCS4_ALIAS(PyUnicode_RichCompare, PyUnicodeUCS4_RichCompare)
PYHOST_UCS4_ALIAS(PyUnicode_Concat, PyUnicodeUCS4_Concat)
PYHOST_UCS4_ALIAS(PyUnicode_Contains, PyUnicodeUCS4_Contains)
