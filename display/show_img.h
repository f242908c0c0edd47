// The display routine _show_img (script lines 7 to 17): its binding, its
// argument wrapper and its body.
#ifndef TONESPLIT_DISPLAY_SHOW_IMG_H
#define TONESPLIT_DISPLAY_SHOW_IMG_H

#include "Python.h"

#include "state/python_compat.h"

namespace tonesplit {

// Start-up step 12: creates the function object _show_img, gives it the
// defaults (None,) and stores it in the module dictionary. 0, or -1 with the
// exception set and line 7 recorded.
int bind_show_img(void);

// The call entry of _show_img (METH_VARARGS | METH_KEYWORDS): binds the
// arguments to im_inp and msg, then runs the body. kwargs may be NULL.
#if TONESPLIT_PY3
// On 3.x a vectorcall entry, binding as the interpreter binds a Python
// function's arguments.
PyObject *call_show_img(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);
#else
PyObject *call_show_img(PyObject *self, PyObject *args, PyObject *kwargs);
#endif

// The body, script lines 8 to 17, with both parameters borrowed. A new
// reference to None, or NULL with the traceback entry added.
PyObject *show_image(PyObject *im_inp, PyObject *msg);

}  // namespace tonesplit

#endif  // TONESPLIT_DISPLAY_SHOW_IMG_H
