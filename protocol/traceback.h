// Traceback entries for the module's native statements: a frame of a code
// object that carries only the file, the function name and the script line.
#ifndef TONESPLIT_PROTOCOL_TRACEBACK_H
#define TONESPLIT_PROTOCOL_TRACEBACK_H

#include "Python.h"

#include <stdint.h>

#include "state/module_state.h"

namespace tonesplit {

// Adds the entry (file, line, in traceback_name) to the pending exception's
// traceback. Raises nothing of its own; when no entry can be made the pending
// exception is that of the failing interpreter call.
void add_traceback(const char *traceback_name, int32_t line, const char *file_name);

// The code objects of the entries are kept in the current module's state
// (state/module_state.h).

// New reference to the cached code object of `line`, or NULL; sets no exception.
PyCodeObject *find_traceback_code(int32_t line);

// Each generation's own file (protocol/traceback_python2.cpp, _python3.cpp)
// defines it.
// A new code object for an entry, or NULL with the interpreter's exception.
// It starts at the entry's line, which a frame made of it reads as its own.
PyCodeObject *make_traceback_code(const char *traceback_name, int32_t line, const char *file_name);

// Stores `code` under `line`, replacing what was there; silently does nothing
// when the array cannot be allocated or grown.
void insert_traceback_code(int32_t line, PyCodeObject *code);

// Index of `line` in the sorted entries, or where it would be inserted.
// count must be 1 or more.
int32_t bisect_traceback_codes(const TracebackCodeEntry *entries, int32_t count, int32_t line);

}  // namespace tonesplit

#endif  // TONESPLIT_PROTOCOL_TRACEBACK_H
