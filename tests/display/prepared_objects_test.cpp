// The prepared objects of _show_img and the pipeline, as start-up creates
// them from the shared names, constants and empty objects.
#include "display/prepared_objects.h"
#include "state/module_state.h"
#include "state/objects.h"
#include "state/script_lines.h"

#include "support/module_fixture.h"
#include "support/python27.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::repr;

using PreparedObjectsTest = ModuleStateTest;

// Where an object is meant to be shared, the pointers are compared; an equal copy would pass a
// repr check. The repr checks cover the contents.
TEST_F(PreparedObjectsTest, PreparedObjectsHoldTheSharedObjects) {
  EXPECT_EQ(repr(prepared().slice_to_2), "slice(None, 2, None)");
  EXPECT_EQ(((PySliceObject *)prepared().slice_to_2)->stop, constants().int_2);
  EXPECT_EQ(repr(prepared().move_window_args), "('Example', 600, 20)");
  EXPECT_EQ(PyTuple_GET_ITEM(prepared().move_window_args, 0), names().Example);
  EXPECT_EQ(PyTuple_GET_ITEM(prepared().move_window_args, 1), constants().int_600);
  EXPECT_EQ(PyTuple_GET_ITEM(prepared().move_window_args, 2), constants().int_20);
  EXPECT_EQ(repr(prepared().show_img_defaults), "(None,)");
  EXPECT_EQ(PyTuple_GET_SIZE(empty().tuple), 0);
  EXPECT_EQ(PyString_GET_SIZE(empty().bytes), 0);

  PyCodeObject *code = (PyCodeObject *)prepared().show_img_code;
  // The cast above reads nothing; this assertion stops the test before any code field is read from
  // an object of another type.
  ASSERT_TRUE(PyCode_Check(prepared().show_img_code));
  // The first two of the five local names, im_inp and msg, are the parameters; h, w and k follow.
  // The order in show_img_varnames therefore matters.
  EXPECT_EQ(code->co_argcount, 2);
  EXPECT_EQ(code->co_nlocals, 5);
  // No stack and an empty code string: the object describes the function and holds no instructions
  // to run.
  EXPECT_EQ(code->co_stacksize, 0);
  // CO_NOFREE is not set, although both the free and the cell variables are empty.
  EXPECT_EQ(code->co_flags, CO_OPTIMIZED | CO_NEWLOCALS);
  EXPECT_EQ(code->co_code, empty().bytes);
  EXPECT_EQ(code->co_consts, empty().tuple);
  EXPECT_EQ(code->co_names, empty().tuple);
  EXPECT_EQ(code->co_varnames, prepared().show_img_varnames);
  EXPECT_EQ(repr(code->co_varnames), "('im_inp', 'msg', 'h', 'w', 'k')");
  EXPECT_EQ(PyTuple_GET_ITEM(code->co_varnames, 0), names().im_inp);
  EXPECT_EQ(code->co_freevars, empty().tuple);
  EXPECT_EQ(code->co_cellvars, empty().tuple);
  EXPECT_EQ(code->co_filename, names().script_file);
  EXPECT_EQ(code->co_name, names()._show_img);
  EXPECT_EQ(code->co_firstlineno, LINE_DEF_SHOW_IMG);
  EXPECT_EQ(code->co_lnotab, empty().bytes);
}

}  // namespace
