// The names, number constants and shared empty objects that the statements
// read from their slots, parts of each module's state (state/module_state.h).
// Each slot holds one reference for the life of the state; readers borrow
// it, and take a reference only to put it into a container.
#ifndef TONESPLIT_STATE_OBJECTS_H
#define TONESPLIT_STATE_OBJECTS_H

#include "Python.h"

#include "state/python_compat.h"

namespace tonesplit {

// One slot per entry, in table order. Every text that reads as an identifier
// is an interned string; image_prefix and script_file are plain strings.
struct NameTable {
  PyObject *COLOR_BGR2GRAY;
  PyObject *Example;
  PyObject *image_prefix;  // "[IMAGE] ", plain, eight characters
  PyObject *THRESH_BINARY;
  PyObject *THRESH_OTSU;
  PyObject *WINDOW_NORMAL;
  PyObject *underscore;  // "_"
  PyObject *argv;
  PyObject *cv2;
  PyObject *cvtColor;
  PyObject *destroyAllWindows;
  PyObject *h;
  PyObject *hstack;
  PyObject *im_gray;
  PyObject *im_inp;
  PyObject *im_thresh_1;
  PyObject *im_thresh_2;
  PyObject *dunder_import;  // "__import__"
  PyObject *imread;
  PyObject *imshow;
  PyObject *jpg_file;
  PyObject *k;
  PyObject *moveWindow;
  PyObject *msg;
  PyObject *namedWindow;
  PyObject *np;
  PyObject *numpy;
  PyObject *os;
  PyObject *resizeWindow;
  PyObject *shape;
  PyObject *_show_img;
  PyObject *tonesplit;
  PyObject *script_file;  // "tonesplit.py", plain
  PyObject *sys;
  PyObject *dunder_test;  // "__test__"
  PyObject *thresh_val;
  PyObject *threshold;
  PyObject *w;
  PyObject *waitKey;
};

enum NameKind { NAME_INTERNED, NAME_PLAIN };

struct NameEntry {
  PyObject *NameTable::*slot;
  const char *text;
  NameKind kind;
};

// The name table in creation order, closed by an entry whose text is null.
extern const NameEntry name_table[];

struct NumberConstants {
  PyObject *float_0_8;  // 0.8: window size factor
  PyObject *float_1_5;  // 1.5: threshold level factor
  PyObject *int_0;
  PyObject *int_2;  // stop of the prepared slice
  PyObject *int_20;
  PyObject *int_27;  // key code of Escape
  PyObject *int_255;
  PyObject *int_600;
};

// Made before anything that may need them: the helpers pass them where the
// interpreter wants an empty argument tuple or an empty code string.
struct SharedEmptyObjects {
  PyObject *tuple;  // ()
  PyObject *bytes;  // ''
};

// The empty tuple, then the empty byte string, into the current module's
// state. 0, or -1 with the exception set and line 1 recorded.
int create_shared_empty_objects(void);

// The name table then the number constants, into the current module's state;
// records line 1 on failure.
int create_names_and_constants(void);

// The references of the names, constants and shared empty objects, for the
// collector.
int traverse_objects(NameTable &names, NumberConstants &constants, SharedEmptyObjects &empty, visitproc visit,
                     void *arg);
void clear_objects(NameTable &names, NumberConstants &constants, SharedEmptyObjects &empty);

}  // namespace tonesplit

#endif  // TONESPLIT_STATE_OBJECTS_H
