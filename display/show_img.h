// The display routine _show_img and its binding at script line 7.
#ifndef TONESPLIT_DISPLAY_SHOW_IMG_H
#define TONESPLIT_DISPLAY_SHOW_IMG_H

#include "Python.h"

namespace tonesplit {

// Start-up step 12: creates the function object _show_img, gives it the
// defaults (None,) and stores it in the module dictionary. 0, or -1 with the
// exception set and line 7 recorded.
int bind_show_img(void);

}  // namespace tonesplit

#endif  // TONESPLIT_DISPLAY_SHOW_IMG_H
