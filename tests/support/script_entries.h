// The module's traceback entries as the interpreter prints them, made from
// the table of script lines. Header-only: the tests of cv2 that run the
// module through the launcher use it without linking the module.
#pragma once

#include <string>

#include "state/script_lines.h"

namespace moduletest {

// File "tonesplit.py", line N, in FUNCTION (no indentation, no newline).
inline std::string printed_entry(tonesplit::ScriptLine line, const char *function) {
  return "File \"tonesplit.py\", line " + std::to_string(int(line)) + ", in " + function;
}

inline std::string init_entry(tonesplit::ScriptLine line) { return printed_entry(line, "init tonesplit"); }

inline std::string show_img_entry(tonesplit::ScriptLine line) { return printed_entry(line, "tonesplit._show_img"); }

}  // namespace moduletest
