// The prepared objects of _show_img, made at start-up into the module's
// state.
#include "display/prepared_objects.h"

#include "state/module_state.h"
#include "state/script_lines.h"

namespace tonesplit {

// Fills the prepared slots of the module's state, the variable names before the code object that
// takes them. `line` moves ahead of each group, so the shared error exit records the right script
// line; slots already filled stay filled.
int create_prepared_objects(void) {
  ScriptLine line = LINE_SHAPE;
  prepared().slice_to_2 = PySlice_New(Py_None, constants().int_2, Py_None);
  if (prepared().slice_to_2 == NULL) goto error;

  line = LINE_MOVE_WINDOW;
  prepared().move_window_args = PyTuple_Pack(3, names().Example, constants().int_600, constants().int_20);
  if (prepared().move_window_args == NULL) goto error;

  line = LINE_DEF_SHOW_IMG;
  prepared().show_img_varnames = PyTuple_Pack(5, names().im_inp, names().msg, names().h, names().w, names().k);
  if (prepared().show_img_varnames == NULL) goto error;
  // The first two of the five varnames, im_inp and msg, are the arguments; h, w and k are the
  // remaining locals.
  prepared().show_img_code = (PyObject *)create_code_object(
      /* argcount */ 2, /* nlocals */ 5, /* flags */ CO_OPTIMIZED | CO_NEWLOCALS,
      /* varnames */ prepared().show_img_varnames, /* filename */ names().script_file, /* name */ names()._show_img,
      /* firstlineno */ LINE_DEF_SHOW_IMG);
  if (prepared().show_img_code == NULL) goto error;
  // Defaults align with the last parameters, so this single None belongs to msg.
  prepared().show_img_defaults = PyTuple_Pack(1, Py_None);
  if (prepared().show_img_defaults == NULL) goto error;
  return 0;
error:
  record_failure_line(line);
  return -1;
}

}  // namespace tonesplit
