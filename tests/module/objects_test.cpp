// The name table, number constants and prepared objects, as start-up
// creates them.
#include "state/objects.h"

#include <cstring>

#include "module_support.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::repr;

using ObjectsTest = ModuleStateTest;

// The table ends at the entry whose text is null. Each entry's slot is a pointer to a member of
// names, so one loop reaches the object made for each text. The type and hash checks cover plain
// names too; the identity check after the continue is for interned ones.
TEST_F(ObjectsTest, InternedNamesAreTheInterpretersInternedStrings) {
  int interned = 0;
  for (const NameEntry* entry = name_table; entry->text != nullptr; ++entry) {
    PyObject* name = names.*(entry->slot);
    ASSERT_NE(name, nullptr) << entry->text;
    ASSERT_TRUE(PyString_CheckExact(name)) << entry->text;
    EXPECT_EQ(std::string(PyString_AS_STRING(name), PyString_GET_SIZE(name)), entry->text);
    // Python 2 keeps -1 in ob_shash until a string's hash is first computed, so another value
    // shows that the hash is already stored.
    EXPECT_NE(((PyStringObject*)name)->ob_shash, -1) << entry->text << " is not hashed";
    if (entry->kind != NAME_INTERNED) continue;
    interned++;
    // Interning equal text gives back the one interned object, so pointer equality proves that the
    // slot holds it. The call returns a new reference, hence the release.
    PyObject* same = PyString_InternFromString(entry->text);
    EXPECT_EQ(same, name) << entry->text;
    Py_DECREF(same);
  }
  EXPECT_EQ(interned, 37);
}

TEST_F(ObjectsTest, PlainNamesAreOrdinaryStringsOfTheirExactLength) {
  // Seven visible characters and the trailing space make 8. The size is checked apart because a
  // std::string built from a char pointer stops at the first NUL.
  EXPECT_EQ(PyString_GET_SIZE(names.image_prefix), 8);
  EXPECT_EQ(std::string(PyString_AS_STRING(names.image_prefix)), "[IMAGE] ");
  EXPECT_EQ(repr(names.script_file), "'tonesplit.py'");
  for (PyObject* plain : {names.image_prefix, names.script_file})
    EXPECT_EQ(((PyStringObject*)plain)->ob_sstate, SSTATE_NOT_INTERNED) << repr(plain);
}

TEST_F(ObjectsTest, NumberConstantsArePlainIntsAndExactFloats) {
  struct IntCase {
    PyObject* object;
    long value;
  };
  for (const IntCase& c :
       {IntCase{constants.int_0, 0}, IntCase{constants.int_2, 2}, IntCase{constants.int_20, 20},
        IntCase{constants.int_27, 27}, IntCase{constants.int_255, 255}, IntCase{constants.int_600, 600}}) {
    ASSERT_TRUE(PyInt_CheckExact(c.object)) << c.value;
    EXPECT_EQ(PyInt_AS_LONG(c.object), c.value);
  }
  struct FloatCase {
    PyObject* object;
    uint64_t bits;
  };
  for (const FloatCase& c :
       {FloatCase{constants.float_0_8, 0x3FE999999999999AULL}, FloatCase{constants.float_1_5, 0x3FF8000000000000ULL}}) {
    ASSERT_TRUE(PyFloat_CheckExact(c.object));
    double value = PyFloat_AS_DOUBLE(c.object);
    uint64_t bits;
    // The bits are copied out to make the comparison exact: 0.8 must be the double ending in 9A,
    // and its neighbour ending in 99 would fail.
    std::memcpy(&bits, &value, sizeof bits);
    EXPECT_EQ(bits, c.bits);
  }
}

TEST_F(ObjectsTest, PreparedObjectsHoldTheSharedObjects) {
  EXPECT_EQ(repr(prepared.slice_to_2), "slice(None, 2, None)");
  // repr shows only equal contents; the pointer comparison shows that the slice holds the shared
  // constant itself.
  EXPECT_EQ(((PySliceObject*)prepared.slice_to_2)->stop, constants.int_2);
  EXPECT_EQ(repr(prepared.move_window_args), "('Example', 600, 20)");
  EXPECT_EQ(PyTuple_GET_ITEM(prepared.move_window_args, 0), names.Example);
  EXPECT_EQ(PyTuple_GET_ITEM(prepared.move_window_args, 1), constants.int_600);
  EXPECT_EQ(PyTuple_GET_ITEM(prepared.move_window_args, 2), constants.int_20);
  EXPECT_EQ(repr(prepared.show_img_defaults), "(None,)");
  EXPECT_EQ(PyTuple_GET_SIZE(empty.tuple), 0);
  EXPECT_EQ(PyString_GET_SIZE(empty.bytes), 0);

  PyCodeObject* code = (PyCodeObject*)prepared.show_img_code;
  ASSERT_TRUE(PyCode_Check(prepared.show_img_code));
  EXPECT_EQ(code->co_argcount, 2);
  // The five locals are the two arguments, im_inp and msg, then h, w and k, in the order of
  // co_varnames.
  EXPECT_EQ(code->co_nlocals, 5);
  EXPECT_EQ(code->co_stacksize, 0);
  EXPECT_EQ(code->co_flags, CO_OPTIMIZED | CO_NEWLOCALS);
  EXPECT_EQ(code->co_code, empty.bytes);
  EXPECT_EQ(code->co_consts, empty.tuple);
  EXPECT_EQ(code->co_names, empty.tuple);
  EXPECT_EQ(code->co_varnames, prepared.show_img_varnames);
  EXPECT_EQ(repr(code->co_varnames), "('im_inp', 'msg', 'h', 'w', 'k')");
  EXPECT_EQ(PyTuple_GET_ITEM(code->co_varnames, 0), names.im_inp);
  EXPECT_EQ(code->co_freevars, empty.tuple);
  EXPECT_EQ(code->co_cellvars, empty.tuple);
  EXPECT_EQ(code->co_filename, names.script_file);
  EXPECT_EQ(code->co_name, names._show_img);
  EXPECT_EQ(code->co_firstlineno, LINE_DEF_SHOW_IMG);
  EXPECT_EQ(code->co_lnotab, empty.bytes);
}

}  // namespace
