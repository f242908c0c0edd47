// The module-wide state, filled by the start-up sequence of inittonesplit.
#include "state/module_state.h"

namespace tonesplit {

const char script_file_name[] = "tonesplit.py";

ModuleState module_state;

SharedEmptyObjects empty;

}  // namespace tonesplit
