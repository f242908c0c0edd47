// Traceback entries and the cache of their code objects, kept in the module's
// state.
#include "protocol/traceback.h"

#include <string.h>

#include "frameobject.h"

#include "state/module_state.h"

namespace tonesplit {

// Puts a script line on the pending exception's traceback: add_traceback takes the line's code
// object from the cache, or makes and stores one, and hangs a frame of it on the traceback. The
// cache is an array sorted by line with one code object per line, searched by bisection for lookup
// and insertion alike. It owns a reference to each code object, and a lookup hands out a further
// one. When the array cannot grow, only the caching is lost.
static const int32_t traceback_cache_step = 64;

int32_t bisect_traceback_codes(const TracebackCodeEntry *entries, int32_t count, int32_t line) {
  int32_t start = 0, mid = 0, end = count - 1;
  // Lines mostly arrive in ascending order: those belong at the end.
  if (end >= 0 && line > entries[end].line) return count;
  // Throughout the loop the line is at most entries[end].line, so the answer never lies beyond
  // end.
  while (start < end) {
    mid = start + (end - start) / 2;
    if (line < entries[mid].line)
      end = mid;
    else if (line > entries[mid].line)
      start = mid + 1;
    else
      return mid;
  }
  // mid is the last entry compared, not always start: for 15 in 10, 20, 30 the loop ends with
  // start 1 and mid 0, and 15 > 10 gives 1.
  return line <= entries[mid].line ? mid : mid + 1;
}

PyCodeObject *find_traceback_code(int32_t line) {
  TracebackCodeCache &cache = traceback_code_cache();
  if (line == 0 || cache.entries == NULL) return NULL;
  int32_t i = bisect_traceback_codes(cache.entries, cache.count, line);
  if (i >= cache.count || cache.entries[i].line != line) return NULL;
  Py_INCREF(cache.entries[i].code);
  return cache.entries[i].code;
}

void insert_traceback_code(int32_t line, PyCodeObject *code) {
  TracebackCodeCache &cache = traceback_code_cache();
  if (line == 0) return;
  if (cache.entries == NULL) {
    TracebackCodeEntry *entries = (TracebackCodeEntry *)PyMem_Malloc(traceback_cache_step * sizeof(TracebackCodeEntry));
    if (entries == NULL) return;
    Py_INCREF(code);
    entries[0].code = code;
    entries[0].line = line;
    cache.entries = entries;
    cache.capacity = traceback_cache_step;
    cache.count = 1;
    return;
  }
  int32_t i = bisect_traceback_codes(cache.entries, cache.count, line);
  if (i < cache.count && cache.entries[i].line == line) {
    // The old code object is released last, once the entry no longer points to it.
    PyCodeObject *old = cache.entries[i].code;
    Py_INCREF(code);
    cache.entries[i].code = code;
    Py_DECREF(old);
    return;
  }
  if (cache.count == cache.capacity) {
    int32_t capacity = cache.capacity + traceback_cache_step;
    TracebackCodeEntry *entries =
        (TracebackCodeEntry *)PyMem_Realloc(cache.entries, (size_t)capacity * sizeof(TracebackCodeEntry));
    // A failed realloc leaves the old array valid, so the cache stays as it was.
    if (entries == NULL) return;
    cache.entries = entries;
    cache.capacity = capacity;
  }
  // Moved from the end down so that no entry is overwritten before it is copied; their references
  // move with them.
  for (int32_t j = cache.count - 1; j >= i; --j) cache.entries[j + 1] = cache.entries[j];
  Py_INCREF(code);
  cache.entries[i].code = code;
  cache.entries[i].line = line;
  cache.count++;
}

// A line can be recorded by more than one function (the lines of _show_img's
// definition and of its prepared objects, by init and by _show_img itself):
// a cached code object serves only the function that made it.
static bool traceback_code_names(PyCodeObject *code, const char *traceback_name, const char *file_name) {
  return PyString_Check(code->co_name) && strcmp(PyString_AS_STRING(code->co_name), traceback_name) == 0 &&
         PyString_Check(code->co_filename) && strcmp(PyString_AS_STRING(code->co_filename), file_name) == 0;
}

void add_traceback(const char *traceback_name, int32_t line, const char *file_name) {
  PyThreadState *tstate = PyThreadState_GET();
  PyFrameObject *frame;
  PyCodeObject *code = find_traceback_code(line);
  // Another function's code object counts as a miss, and the new one then replaces it under this
  // line.
  if (code != NULL && !traceback_code_names(code, traceback_name, file_name)) {
    Py_DECREF(code);
    code = NULL;
  }
  if (code == NULL) {
    code = make_traceback_code(traceback_name, line, file_name);
    if (code == NULL) return;
    insert_traceback_code(line, code);
  }
  frame = PyFrame_New(tstate, code, module_state().module_dict, NULL);
  if (frame == NULL) {
    Py_DECREF(code);
    return;
  }
  PyTraceBack_Here(frame);
  // The cache and the frame hold references of their own; this one came from the lookup or the
  // making.
  Py_DECREF(code);
  Py_DECREF(frame);
}

}  // namespace tonesplit
