// Every difference between the module and the statements it carries out
// (script.py on the real 2.7) that the comparison takes out, each with its
// reason: first those the module makes on purpose, then the host's defects
// that wait for a fix (each naming its entry in the findings), a list that
// must end empty.
#include <regex>
#include <string>
#include <vector>

#include "python2_support.h"

namespace python2test {
namespace {

enum SideMask { SCRIPT = 1, REAL_MODULE = 2, HOST_MODULE = 4, MODULES = REAL_MODULE | HOST_MODULE, ALL = 7 };

struct Difference {
  const char *reason;
  int sides;             // the reports it applies to
  const char *scenario;  // nullptr: every scenario
  const char *line;      // a regular expression matching a whole report line there
  const char *becomes;   // what the line reads as for the comparison; nullptr drops it
};

const std::vector<Difference> deliberate_differences = {
    {"The script runs through a loader written in Python; the module is entered from C, with no frame above it", SCRIPT,
     nullptr, R"(entry: (?!tonesplit\.py:).*)", nullptr},
    {"The module reports a binding error at the line of the def (7); the interpreter binds before the function's "
     "frame exists",
     MODULES, nullptr, R"(entry: tonesplit\.py:7 .*)", nullptr},
    {"The module names its entries after itself: \"init tonesplit\" for the module body", MODULES, nullptr,
     R"(entry: (tonesplit\.py:\d+) init tonesplit)", "entry: $1 <module>"},
    {"The module names its entries after itself: \"tonesplit._show_img\" for the routine", MODULES, nullptr,
     R"(entry: (tonesplit\.py:\d+) tonesplit\._show_img)", "entry: $1 _show_img"},
    {"exec gives a script the builtins' dictionary as __builtins__; the module binds the __builtin__ module itself",
     SCRIPT, nullptr, R"(global: __builtins__=<dict of __builtin__>)", "global: __builtins__=<module __builtin__>"},
    {"Object addresses differ between any two processes", ALL, nullptr, R"((.*) at 0x[0-9a-f]+(.*))", "$1 at 0x...$2"},
    {"The module calls __import__ with five arguments, a new empty dictionary as locals, an empty list as the "
     "from-list and the level -1; an import statement at module level passes the globals as locals and None, and "
     "leaves out a level of -1",
     MODULES, nullptr, R"(call: __import__\(('\w+'), 'globals', '\{\}', '\[\]', '-1'\))",
     "call: __import__($1, 'globals', 'globals', 'None')"},
    {"The module binds __test__ (an empty dictionary) last, as compiled modules of its kind do; the script has none",
     MODULES, nullptr, R"(global: __test__=\{\})", nullptr},
    {"The interpreter sets __file__ before a script runs, but on an extension module only once its init has "
     "returned (and to another file)",
     ALL, nullptr, R"(global: __file__=.*)", nullptr},
    {"_show_img is an instance of the module's own function type", MODULES, nullptr,
     R"(global: _show_img=<tonesplit\.function _show_img>)", "global: _show_img=<function _show_img>"},
    {"The module's argument-count messages say \"positional argument\"", MODULES, nullptr,
     R"((outcome: TypeError: _show_img\(\) takes at (least|most) \d) positional (argument.*))", "$1 $3"},
    {"The module counts only positional arguments as given; the interpreter counts the keywords too", MODULES,
     "bind_message_keyword_only", R"(outcome: TypeError: _show_img\(\) takes at least 1 argument \(0 given\))",
     "outcome: TypeError: _show_img() takes at least 1 argument (1 given)"},
    {"The module counts only positional arguments as given; the interpreter counts the keywords too", MODULES,
     "bind_three_and_keyword", R"(outcome: TypeError: _show_img\(\) takes at most 2 arguments \(3 given\))",
     "outcome: TypeError: _show_img() takes at most 2 arguments (4 given)"},
    {"The module reports a missing im_inp before looking at any other keyword; the interpreter reports an "
     "unexpected keyword first",
     MODULES, "bind_unexpected_without_image",
     R"(outcome: TypeError: _show_img\(\) takes at least 1 argument \(0 given\))",
     "outcome: TypeError: _show_img() got an unexpected keyword argument 'foo'"},
    {"The module's unpacking message names the count it expected", MODULES, nullptr,
     R"(outcome: ValueError: too many values to unpack \(expected 2\))",
     "outcome: ValueError: too many values to unpack"},
    {"The module's slice of an object that can be neither sliced nor subscripted says so; the interpreter reports "
     "the missing __getitem__",
     MODULES, nullptr, R"(outcome: TypeError: '(\w+)' object is unsliceable)",
     "outcome: TypeError: '$1' object has no attribute '__getitem__'"},
    {"A call that fails while a signal is pending gives way to the signal in the module, which checks after each "
     "call; the interpreter reports the call's own failure, and the signal at its next check",
     MODULES, "imread_cut_short_with_its_own_traceback", R"(outcome: KeyboardInterrupt)",
     "outcome: IOError: [Errno 4] Interrupted system call"},
    {"A call that fails while a signal is pending gives way to the signal in the module, which checks after each "
     "call; the interpreter reports the call's own failure, and the signal at its next check",
     SCRIPT, "imread_cut_short_with_its_own_traceback", R"(then a pending signal: KeyboardInterrupt)", nullptr},
    {"The module words a missing name as a module-level statement does; inside a function the interpreter says "
     "\"global name\"",
     MODULES, "show_without_cv2", R"(outcome: NameError: name '(\w+)' is not defined)",
     "outcome: NameError: global name '$1' is not defined"},
};

// Empty since the host's dicts iterate in 2.7's order (the matcher met 'b'
// first where 2.7 meets 'a' in bind_several_unexpected).
const std::vector<Difference> host_defects_awaiting_a_fix = {};

// The launcher's consoles: `pyhost tonesplit ARG...` against
// `python2.7 -c "import tonesplit" ARG...` (the real side is real_module).
// Empty since pyhost prints the entry of the -c statement that imports
// (`File "<string>", line 1, in <module>`).
const std::vector<Difference> launcher_defects_awaiting_a_fix = {};

int mask_of(Side side) {
  switch (side) {
    case Side::script:
      return SCRIPT;
    case Side::real_module:
      return REAL_MODULE;
    case Side::host_module:
      return HOST_MODULE;
  }
  return 0;
}

// Applies the first difference that matches; false when the line is dropped.
bool apply(const std::vector<Difference> &differences, int side, const std::string &scenario, std::string *line) {
  for (const Difference &difference : differences) {
    if (!(difference.sides & side)) continue;
    if (difference.scenario != nullptr && scenario != difference.scenario) continue;
    std::regex pattern(difference.line);
    if (!std::regex_match(*line, pattern)) continue;
    if (difference.becomes == nullptr) return false;
    *line = std::regex_replace(*line, pattern, difference.becomes);
  }
  return true;
}

}  // namespace

std::string comparable_console(const std::string &text, Side side) {
  std::string result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    bool last_complete = end != std::string::npos;
    if (!last_complete) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!apply(launcher_defects_awaiting_a_fix, mask_of(side), "", &line)) continue;
    result += line + (last_complete ? "\n" : "");
  }
  return result;
}

std::string comparable_report(const std::string &report, Side side, const std::string &scenario) {
  std::string result;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    start = end + 1;
    if (!apply(deliberate_differences, mask_of(side), scenario, &line)) continue;
    if (!apply(host_defects_awaiting_a_fix, mask_of(side), scenario, &line)) continue;
    result += line + "\n";
  }
  return result;
}

}  // namespace python2test
