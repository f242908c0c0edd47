// Shared by the harnesses: the fuzzer's bytes read as choices, the module-wide
// state that start-up leaves for the helpers and _show_img (with the recording
// cv2 as the global cv2), objects built from the bytes, and the checks every
// input must pass. A violation prints what happened and aborts, so that
// libFuzzer keeps the input.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "Python.h"
#include "frameobject.h"
#include "pyhost_testing.h"

namespace fuzz {

// The bytes as a stream of choices; past the end every choice is 0, so that
// any input, however short, describes a complete case.
class Bytes {
 public:
  Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  unsigned pick(unsigned n) { return n == 0 ? 0 : byte() % n; }
  bool flag() { return byte() & 1; }
  uint64_t u64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; i++) value = value << 8 | byte();
    return value;
  }
  std::string text(size_t max) {
    std::string s;
    for (size_t n = pick((unsigned)max + 1); n > 0; n--) s += (char)byte();
    return s;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

[[noreturn]] void fail(const std::string &what);

// Once per process: the interpreter, the stand-ins imported, the helpers'
// state made and _show_img bound in the module dictionary.
void start();
PyObject *show_img_function();  // borrowed
PyObject *standin_cv2_dict();   // borrowed

// Replaces the stand-ins' `calls` with a new empty list, dropping what the
// last input recorded.
void reset_calls();

// An exception class of the harness, so that a callee's own error is told
// apart from the module's.
PyObject *fuzz_error();

// An object of one of many kinds, chosen and shaped by the bytes (depth
// bounds the nesting). May be NULL only under an injected allocation failure,
// with the exception set. `raisable` collects the exceptions that the
// object's own code may raise when called back.
PyObject *build_object(Bytes &in, int depth, std::vector<PyObject *> *raisable);

// Describes the pending exception as "Type: message" without clearing it.
std::string describe_pending();

// Live objects and the reference total.
struct Counts {
  Py_ssize_t objects, refs;
  bool operator==(const Counts &o) const { return objects == o.objects && refs == o.refs; }
};
Counts counts();

// Runs `one_input` and checks that it leaves no object or reference behind.
// What a first use keeps for good (an interned name, a readied type, a cached
// traceback code object) is made once: a run that moves the figures is run
// again, and only a second move is a leak.
void run_without_leaks(void (*one_input)(const uint8_t *, size_t), const uint8_t *data, size_t size);

// After a helper returned `result` (NULL for failure): success must leave no
// exception pending; failure must leave one whose class is among `allowed`
// (subclasses included). Clears the exception.
void check_outcome(bool failed, const std::vector<PyObject *> &allowed, const char *where);

}  // namespace fuzz
