// Support for the module's tests: running start-up in-process and undoing
// it, reading traceback entries, and a fixture with the state the helpers read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Python.h"
#include "frameobject.h"
#include "state/script_lines.h"
#include "support/interpreter.h"
#include "support/script_entries.h"

namespace moduletest {

// Releases everything that start-up made and holds (module state, names,
// constants, shared and prepared objects, the traceback cache), clears the
// module dictionary and removes tonesplit from sys.modules, so that
// inittonesplit can run again in the same process.
void release_module_state();

// Empties the traceback code-object cache and frees its array.
void clear_traceback_cache();

struct TracebackEntry {
  std::string file;
  int line;
  std::string name;
  bool operator==(const TracebackEntry &other) const {
    return file == other.file && line == other.line && name == other.name;
  }
};
std::ostream &operator<<(std::ostream &out, const TracebackEntry &entry);

// The entries of the pending exception's traceback, oldest first (as printed).
std::vector<TracebackEntry> traceback_entries();

// sys.path = dirs; sys.argv = argv.
void set_sys_path(const std::vector<std::string> &dirs);
void set_sys_argv(const std::vector<std::string> &argv);

// Gives the imported stand-ins (cv2, numpy) a new empty `calls` list each and
// removes every _result_NAME and _threshold_results a test set, so that they
// start afresh.
void reset_standins();

// A new directory holding links to the stand-ins asked for.
std::string make_standin_dir(bool cv2, bool numpy);

// A test with the module-wide state that the helpers read: an empty module
// dictionary, the builtins module, the frame slot offset, the function-object
// type, the names, constants and prepared objects. All released at the end,
// so the leak check covers only the test's own work.
class ModuleStateTest : public testsupport::InterpreterTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A table case's description as a test name: "2**40 against -27" becomes
// "2pow40_against_minus27".
std::string case_name(const std::string &description);

// Names each case of a table by what its PrintTo says of it.
struct NamedByDescription {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
    return case_name(::testing::PrintToString(info.param));
  }
};

}  // namespace moduletest
