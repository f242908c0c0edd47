// The runner's scenarios: a scene set before the import, and an optional
// call of _show_img after a successful import.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Python.h"

namespace runner {

// A call of _show_img (borrowed) of the imported module (borrowed): its
// result, or NULL with an exception set.
using Show = std::function<PyObject *(PyObject *module, PyObject *show_img)>;

struct Scenario {
  const char *name;
  std::function<void()> before;  // the scene, set after cv2 and numpy are imported
  Show show;                     // a call of _show_img after a successful import
};

const std::vector<Scenario> &scenarios();
const Scenario *find_scenario(const std::string &name);  // NULL when none is so named

}  // namespace runner
