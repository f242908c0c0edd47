// The name table and number constants, as start-up creates them.
#include "state/module_state.h"

#include <ctype.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/helpers.h"
#include "support/module_fixture.h"
#include "support/python27.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::Ref;
using testsupport::repr;

using ObjectsTest = ModuleStateTest;

bool reads_as_identifier(const char *text) {
  if (!(isalpha((unsigned char)text[0]) || text[0] == '_')) return false;
  for (const char *c = text; *c != '\0'; c++)
    if (!(isalnum((unsigned char)*c) || *c == '_')) return false;
  return true;
}

// Every slot of the name table is made, and a text is interned exactly when
// it reads as an identifier, as the compiler of a script interns its names.
TEST_F(ObjectsTest, InternedNamesAreTheInterpretersInternedStrings) {
  size_t entries = 0;
  for (const NameEntry *entry = name_table; entry->text != nullptr; ++entry, ++entries) {
    PyObject *name = names().*(entry->slot);
    ASSERT_NE(name, nullptr) << entry->text;
    ASSERT_TRUE(PyString_CheckExact(name)) << entry->text;
    EXPECT_EQ(std::string(PyString_AS_STRING(name), PyString_GET_SIZE(name)), entry->text);
    EXPECT_NE(((PyStringObject *)name)->ob_shash, -1) << entry->text << " is not hashed";
    EXPECT_EQ(entry->kind == NAME_INTERNED, reads_as_identifier(entry->text)) << entry->text;
    if (entry->kind != NAME_INTERNED) continue;
    PyObject *same = PyString_InternFromString(entry->text);
    EXPECT_EQ(same, name) << entry->text;
    Py_DECREF(same);
  }
  // No slot is left out of the table (it would stay NULL for its statement).
  EXPECT_EQ(entries, sizeof(NameTable) / sizeof(PyObject *));
  PyObject *const *slots = reinterpret_cast<PyObject *const *>(&names());
  for (size_t i = 0; i < sizeof(NameTable) / sizeof(PyObject *); i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(ObjectsTest, PlainNamesAreOrdinaryStringsOfTheirExactLength) {
  EXPECT_EQ(PyString_GET_SIZE(names().image_prefix), 8);
  EXPECT_EQ(std::string(PyString_AS_STRING(names().image_prefix)), "[IMAGE] ");
  EXPECT_EQ(repr(names().script_file), "'tonesplit.py'");
  for (PyObject *plain : {names().image_prefix, names().script_file})
    EXPECT_EQ(((PyStringObject *)plain)->ob_sstate, SSTATE_NOT_INTERNED) << repr(plain);
}

// The script's own arithmetic, asked of the real 2.7: int(w * 0.8) for the
// window's sides (LINE_RESIZE_WINDOW) and level * 1.5 for the second
// threshold (LINE_SCALE_LEVEL), against the same products of the module's constants. A constant one
// bit away from the literal's double gives another result for some operand.
TEST_F(ObjectsTest, TheFactorsMultiplyAsTheScriptsLiteralsDo) {
  SKIP_WITHOUT_PYTHON27();
  const int count = 5001;
  std::string real = testsupport::run_python27(
      "import sys\n"
      "for w in range(-20, " +
      std::to_string(count) + "): sys.stdout.write('%d %r\\n' % (int(w * 0.8), w / 7.0 * 1.5))\n");
  ASSERT_FALSE(real.empty());
  std::istringstream lines(real);
  std::vector<std::string> differences;  // the first few, enough to see the pattern
  for (long w = -20; w < count; w++) {
    long side;
    std::string level_text;
    ASSERT_TRUE(lines >> side >> level_text) << "w = " << w;
    Ref operand(PyInt_FromLong(w));
    Ref product(PyNumber_Multiply(operand.get(), constants().float_0_8));
    Ref host_side(to_int(product.get()));
    ASSERT_TRUE(host_side && PyInt_CheckExact(host_side.get()));
    if (PyInt_AS_LONG(host_side.get()) != side && differences.size() < 5)
      differences.push_back("int(" + std::to_string(w) + " * 0.8) is " + std::to_string(side));
    Ref level(PyFloat_FromDouble(w / 7.0));
    Ref scaled(PyNumber_Multiply(level.get(), constants().float_1_5));
    ASSERT_TRUE(scaled && PyFloat_CheckExact(scaled.get()));
    if (PyFloat_AS_DOUBLE(scaled.get()) != std::strtod(level_text.c_str(), nullptr) && differences.size() < 5)
      differences.push_back(std::to_string(w) + " / 7.0 * 1.5 is " + level_text);
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
}

}  // namespace
