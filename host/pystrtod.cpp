/* Text to double and back, independent of the C locale (a window toolkit
 * may set one with a decimal comma). Digits come from std::to_chars, which
 * rounds correctly and gives the shortest round-trip form; the layout is
 * the interpreter's. */

#include "Python.h"

#include <charconv>
#include <math.h>
#include <new>
#include <string>
#include <system_error>

static int lower_equal(const char *s, const char *word) {
  for (; *word; s++, word++) {
    char c = *s;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != *word) return 0;
  }
  return 1;
}

/* After an out-of-range parse of [s, end): whether the value was too large
 * (rather than too small) for a double. */
static int decimal_too_large(const char *s, const char *end) {
  long position = 0; /* decimal exponent of the first significant digit */
  int seen_point = 0, seen_digit = 0;
  long exponent = 0;
  const char *p = s;
  for (; p < end && *p != 'e' && *p != 'E'; p++) {
    if (*p == '.') {
      seen_point = 1;
      continue;
    }
    if (!seen_digit) {
      if (*p == '0') {
        if (seen_point) position--;
        continue;
      }
      seen_digit = 1;
      if (seen_point) position--;
    } else if (!seen_point)
      position++;
  }
  if (p < end) {
    p++;
    int negative = 0;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p < end && exponent < 100000; p++) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return position + exponent >= 0;
}

double PyOS_string_to_double(const char *s, char **endptr, PyObject *overflow_exception) {
  const char *p = s;
  int negative = 0;
  double x = 0.0;
  int overflow = 0;
  const char *fail_pos = s;

  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (lower_equal(p, "infinity")) {
    x = Py_HUGE_VAL;
    fail_pos = p + 8;
  } else if (lower_equal(p, "inf")) {
    x = Py_HUGE_VAL;
    fail_pos = p + 3;
  } else if (lower_equal(p, "nan")) {
    x = NAN;
    fail_pos = p + 3;
  } else if ((*p >= '0' && *p <= '9') || *p == '.') {
    const char *end = p + strlen(p);
    auto r = std::from_chars(p, end, x, std::chars_format::general);
    if (r.ec == std::errc()) {
      fail_pos = r.ptr;
    } else if (r.ec == std::errc::result_out_of_range) {
      fail_pos = r.ptr;
      if (decimal_too_large(p, r.ptr)) {
        x = Py_HUGE_VAL;
        overflow = 1;
      } else
        x = 0.0;
    }
  }
  if (negative) x = -x;

  double result = -1.0;
  if (endptr != NULL) *endptr = (char *)fail_pos;
  if (fail_pos == s || (endptr == NULL && *fail_pos != '\0'))
    PyErr_Format(PyExc_ValueError, "could not convert string to float: %.200s", s);
  else if (overflow && overflow_exception != NULL)
    PyErr_Format(overflow_exception, "value too large to convert to float: %.200s", s);
  else
    result = x;
  return result;
}

/* Shortest ('r', precision 0) or correctly rounded (precision significant
 * digits) decimal digits of a finite x >= 0, without trailing zeros unless
 * keep_zeros; *decpt is where the decimal point goes relative to the
 * first digit (0.DIGITS * 10**decpt). */
static std::string decimal_digits(double x, int precision, int keep_zeros, int *decpt) {
  char buf[64];
  std::to_chars_result r = precision == 0
                               ? std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::scientific)
                               : std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::scientific, precision - 1);
  std::string digits;
  const char *p = buf;
  for (; p < r.ptr && *p != 'e'; p++)
    if (*p != '.') digits += *p;
  int exponent = 0;
  std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, r.ptr, exponent);
  if (!keep_zeros) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  }
  *decpt = x == 0.0 ? 1 : exponent + 1;
  return digits;
}

static char *double_to_string(double val, char format_code, int precision, int flags, int *type);

char *PyOS_double_to_string(double val, char format_code, int precision, int flags, int *type) {
  try {
    return double_to_string(val, format_code, precision, flags, type);
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
    return NULL;
  }
}

static char *double_to_string(double val, char format_code, int precision, int flags, int *type) {
  int upper = 0;
  std::string text;
  int kind = Py_DTST_FINITE;

  switch (format_code) {
    case 'E':
    case 'F':
    case 'G':
      upper = 1;
      format_code = (char)(format_code - 'A' + 'a');
      break;
    case 'e':
    case 'f':
    case 'g':
      break;
    case 'r':
      if (precision != 0) {
        PyErr_BadInternalCall();
        return NULL;
      }
      break;
    default:
      PyErr_BadInternalCall();
      return NULL;
  }

  if (signbit(val) && !Py_IS_NAN(val))
    text += '-';
  else if (flags & Py_DTSF_SIGN)
    text += '+';

  if (Py_IS_NAN(val)) {
    kind = Py_DTST_NAN;
    text += "nan";
  } else if (Py_IS_INFINITY(val)) {
    kind = Py_DTST_INFINITE;
    text += "inf";
  } else if (format_code == 'e' || format_code == 'f') {
    /* Room for the 309 integral digits of the largest double. */
    std::string buf(330 + (size_t)(precision > 0 ? precision : 0), '\0');
    std::chars_format fmt = format_code == 'e' ? std::chars_format::scientific : std::chars_format::fixed;
    std::to_chars_result r = std::to_chars(&buf[0], &buf[0] + buf.size(), fabs(val), fmt, precision);
    std::string body(&buf[0], r.ptr);
    if ((flags & Py_DTSF_ALT) && precision == 0) {
      std::string::size_type e = body.find('e');
      body.insert(e == std::string::npos ? body.size() : e, ".");
    }
    text += body;
  } else {
    /* 'r': shortest round trip, exponent form below 1e-4 or from 1e16.
     * 'g': precision significant digits, exponent form below 1e-4 or
     * from 10**precision. */
    int decpt;
    if (format_code == 'g' && precision == 0) precision = 1;
    int keep_zeros = format_code == 'g' && (flags & Py_DTSF_ALT);
    std::string digits = decimal_digits(fabs(val), format_code == 'r' ? 0 : precision, keep_zeros, &decpt);
    int limit = format_code == 'r' ? 16 : precision;
    /* 'g' that must show a ".0" has no digit left for it when every
     * significant digit is integral: it takes the exponent form
     * (str(1e11) is "1e+11"). */
    if (format_code == 'g' && (flags & Py_DTSF_ADD_DOT_0)) limit--;
    int use_exp = decpt <= -4 || decpt > limit;
    int exponent = 0;
    if (use_exp) {
      exponent = decpt - 1;
      decpt = 1;
    }
    int ndigits = (int)digits.size();
    std::string body;
    if (decpt <= 0)
      body = "0." + std::string(-decpt, '0') + digits;
    else if (decpt >= ndigits) {
      body = digits + std::string(decpt - ndigits, '0');
      if (flags & Py_DTSF_ALT) body += '.';
      /* An integral value keeps a visible fraction: "1.0", not "1". */
      else if ((flags & Py_DTSF_ADD_DOT_0) && !use_exp)
        body += ".0";
    } else
      body = digits.substr(0, decpt) + "." + digits.substr(decpt);
    if (use_exp) {
      char expbuf[16];
      snprintf(expbuf, sizeof(expbuf), "e%+.02d", exponent);
      body += expbuf;
    }
    text += body;
  }

  if (upper) {
    for (char &c : text)
      if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  }
  char *result = (char *)PyMem_Malloc(text.size() + 1);
  if (result == NULL) {
    PyErr_NoMemory();
    return NULL;
  }
  memcpy(result, text.c_str(), text.size() + 1);
  if (type != NULL) *type = kind;
  return result;
}
