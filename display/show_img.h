// The display routine _show_img (script lines 7 to 17): its binding, its
// argument wrapper and its body.
#ifndef TONESPLIT_DISPLAY_SHOW_IMG_H
#define TONESPLIT_DISPLAY_SHOW_IMG_H

#include "Python.h"

#include "state/module_state.h"

namespace tonesplit {

// The def statement: creates the function object _show_img, gives it the
// defaults (None,) and stores it in the module dictionary. 0, or -1 with the
// exception set and line 7 recorded.
int bind_show_img(void);

// The function object _show_img with its argument wrapper as the call
// entry (display/show_img_arguments_python2.cpp or _python3.cpp). New
// reference, or NULL with an exception set.
PyObject *create_show_img(void);

// The parameters in slot order, closed by NULL, as the wrappers bind them:
// the names of the current module's state.
struct ShowImgParameters {
  PyObject **names[3];
};

inline ShowImgParameters show_img_parameters(void) {
  ShowImgParameters parameters = {{&names().im_inp, &names().msg, NULL}};
  return parameters;
}

// The error exit of the wrappers: records line 7, adds the traceback entry
// and gives NULL.
PyObject *fail_show_img_arguments(void);

// The body, script lines 8 to 17, with both parameters borrowed. A new
// reference to None, or NULL with the traceback entry added.
PyObject *show_image(PyObject *im_inp, PyObject *msg);

}  // namespace tonesplit

#endif  // TONESPLIT_DISPLAY_SHOW_IMG_H
