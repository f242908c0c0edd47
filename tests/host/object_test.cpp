// The generic object protocol: object headers and accounting, attribute
// access and its messages, repr/str, hashing, rich and three-way
// comparison, truth, and module objects.

#include "support/interpreter.h"

#include <math.h>
#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::str;
using testsupport::take_exception;

/* ---- Test types ------------------------------------------------------- */

// Each test type is a Puppet: its slots answer from `result` and `number`.
struct Puppet {
  // The header has to come first: the object pointer and the Puppet pointer are then the same
  // address, which is what the casts between them rely on.
  PyObject_HEAD
  PyObject *result;
  // Its meaning depends on the slot that reads it: a hash value, a length, a truth value, a sort
  // key, or the switch that makes a rich comparison decline. The hash slot fails on -1, the length
  // and truth slots on negative numbers.
  long number;
};

// Releases the reference that make() took on the result, which may be null, and then frees the
// memory. The order matters, since the field can't be read once the object is gone.
void puppet_dealloc(PyObject *self) {
  Py_XDECREF(reinterpret_cast<Puppet *>(self)->result);
  PyObject_Del(self);
}

Puppet *puppet(PyObject *o) { return reinterpret_cast<Puppet *>(o); }

// Serves as both tp_repr and tp_str. The caller gets a new reference while the puppet keeps its
// own; a null result becomes a ValueError, which gives tests a repr that fails on demand.
PyObject *puppet_result(PyObject *self) {
  PyObject *r = puppet(self)->result;
  if (r == nullptr) {
    PyErr_SetString(PyExc_ValueError, "no result");
    return nullptr;
  }
  Py_INCREF(r);
  return r;
}

// A hash slot signals failure by returning -1 with an exception set, so the number -1 sets the
// error and is then returned as it stands. Other numbers are the hash itself, 12345 for instance.
long puppet_hash(PyObject *self) {
  if (puppet(self)->number == -1) PyErr_SetString(PyExc_ValueError, "no hash");
  return puppet(self)->number;
}

// Negative numbers are passed through with an exception set, so -1 is the failing length that the
// truth tests use. Zero is a valid length and means empty.
Py_ssize_t puppet_length(PyObject *self) {
  if (puppet(self)->number < 0) PyErr_SetString(PyExc_ValueError, "no length");
  return puppet(self)->number;
}

// Goes through the length function, so a failing truth test also reports "no length". The cast
// keeps the small numbers used here, including -1.
int puppet_nonzero(PyObject *self) { return (int)puppet_length(self); }

// Both operands must be puppets, as the casts are unchecked. Comparing instead of subtracting
// keeps the result to -1, 0 or 1 and can't overflow for distant values.
int puppet_compare(PyObject *a, PyObject *b) {
  long x = puppet(a)->number, y = puppet(b)->number;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Comparisons record who was asked and with which operator; a number of 0
// declines with NotImplemented, anything else answers True.
std::vector<std::string> compare_log;
// Indexed directly by the operator code, so the order must follow Py_LT (0) to Py_GE (5).
const char *const op_names[] = {"LT", "LE", "EQ", "NE", "GT", "GE"};

// Logs before deciding, so an operand that declines still shows up in the log. The other operand
// is never looked at, and the True answer doesn't depend on the operator either.
PyObject *puppet_richcompare(PyObject *self, PyObject *other, int op) {
  compare_log.push_back(std::string(Py_TYPE(self)->tp_name) + " " + op_names[op]);
  if (puppet(self)->number == 0) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  Py_RETURN_TRUE;
}

// Asks the same question again with the same operands, so nothing in here ends the descent; it
// stops when the nested PyObject_RichCompare call fails and the null travels back up.
PyObject *recursive_richcompare(PyObject *self, PyObject *other, int op) {
  return PyObject_RichCompare(self, other, op);
}

// The method tables have static storage because the types keep pointers to them. Starting from an
// empty table leaves the other slots null, so truth testing is the one number operation on offer.
PyNumberMethods nonzero_number = [] {
  PyNumberMethods m = {};
  m.nb_nonzero = puppet_nonzero;
  return m;
}();

PyMappingMethods length_mapping = [] {
  PyMappingMethods m = {};
  m.mp_length = puppet_length;
  return m;
}();

// The same length function as in the mapping table, placed in the sequence slot, so the two routes
// from length to truth can be tested apart.
PySequenceMethods length_sequence = [] {
  PySequenceMethods m = {};
  m.sq_length = puppet_length;
  return m;
}();

// Builds the type by value, before it is readied. PyType_Ready must run on the final static
// object, because other objects and types then refer to it by address. The name isn't copied, so
// it must outlive the type; the callers pass literals.
PyTypeObject puppet_type(const char *name) {
  PyTypeObject t = {PyVarObject_HEAD_INIT(&PyType_Type, 0)};
  t.tp_name = name;
  t.tp_basicsize = sizeof(Puppet);
  t.tp_dealloc = puppet_dealloc;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  return t;
}

// Runs the setup on the local copy, so the slots are filled before PyType_Ready sees the type and
// works out what it inherits.
template <typename Setup>
PyTypeObject puppet_type(const char *name, Setup setup) {
  PyTypeObject t = puppet_type(name);
  setup(t);
  return t;
}

// Has no slots beyond deallocation, so tests with it exercise the defaults: repr with the address,
// hash by pointer, equality by identity, and truth.
PyTypeObject PlainType = puppet_type("Plain");
PyTypeObject TextType = puppet_type("Text", [](PyTypeObject &t) {
  t.tp_repr = puppet_result;
  t.tp_str = puppet_result;
});
// Without a tp_str of its own, str() has to fall back to repr, which the repr and str table
// checks.
PyTypeObject ReprOnlyType = puppet_type("ReprOnly", [](PyTypeObject &t) { t.tp_repr = puppet_result; });
PyTypeObject HashType = puppet_type("Hash", [](PyTypeObject &t) { t.tp_hash = puppet_hash; });
// Defines comparison but no hash, which must make its instances unhashable. The Cmp type below
// does the same through the three-way slot.
PyTypeObject RichOnlyType = puppet_type("RichOnly", [](PyTypeObject &t) { t.tp_richcompare = puppet_richcompare; });
PyTypeObject CmpType = puppet_type("Cmp", [](PyTypeObject &t) { t.tp_compare = puppet_compare; });
PyTypeObject NonzeroType = puppet_type("Nonzero", [](PyTypeObject &t) { t.tp_as_number = &nonzero_number; });
PyTypeObject MappingType = puppet_type("Mapping", [](PyTypeObject &t) { t.tp_as_mapping = &length_mapping; });
PyTypeObject SequenceType = puppet_type("Sequence", [](PyTypeObject &t) { t.tp_as_sequence = &length_sequence; });
PyTypeObject LeftType = puppet_type("Left", [](PyTypeObject &t) { t.tp_richcompare = puppet_richcompare; });
// Being a subtype of Left is what gives its reflected comparison priority when it stands on the
// right. It sets the slot itself, and its own type name is what appears in the log.
PyTypeObject RightSubType = puppet_type("RightSub", [](PyTypeObject &t) {
  t.tp_richcompare = puppet_richcompare;
  t.tp_base = &LeftType;
});
// Uses the same comparison function as Left but has no inheritance link to it, so it gets no
// priority as a right operand.
PyTypeObject OtherType = puppet_type("Other", [](PyTypeObject &t) { t.tp_richcompare = puppet_richcompare; });
PyTypeObject RecursiveType =
    puppet_type("Recursive", [](PyTypeObject &t) { t.tp_richcompare = recursive_richcompare; });

// Never readied, and with no attribute slots at all: what PyObject_GetAttr
// and PyObject_SetAttr do when a type offers nothing.
PyTypeObject BareType = puppet_type("Bare");

// SetUp readies what is listed here, so a new test type must be added unless, like Bare, it is
// meant to stay unreadied.
PyTypeObject *const ready_types[] = {&PlainType,    &TextType,    &ReprOnlyType, &HashType,     &RichOnlyType,
                                     &CmpType,      &NonzeroType, &MappingType,  &SequenceType, &LeftType,
                                     &RightSubType, &OtherType,   &RecursiveType};

// Returns a new reference, or null with the exception set when allocation fails. The puppet takes
// its own reference to the result, so callers keep theirs. PyObject_New doesn't clear the fields,
// so both must be set before the object can be deallocated.
PyObject *make(PyTypeObject *type, long number = 1, PyObject *result = nullptr) {
  Puppet *p = PyObject_New(Puppet, type);
  if (p == nullptr) return nullptr;
  p->number = number;
  Py_XINCREF(result);
  p->result = result;
  return reinterpret_cast<PyObject *>(p);
}

class ObjectTest : public InterpreterTest {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    // This runs before each test; PyType_Ready simply returns 0 for a type that is already ready.
    for (PyTypeObject *t : ready_types) ASSERT_EQ(PyType_Ready(t), 0) << t->tp_name;
    // Warm the readiness of the built-in types whose dicts tests look into.
    ASSERT_EQ(PyType_Ready(&PyList_Type), 0);
    // The log is a global shared by the tests, so entries from an earlier one have to go.
    compare_log.clear();
    InterpreterTest::SetUp();
  }
};

/* ---- Object headers and accounting ------------------------------------ */

TEST_F(ObjectTest, NewObjectsAreCountedInAndDeallocationCountsThemOut) {
  // Counts are compared with these starting values, since the interpreter already holds objects
  // and references of its own.
  Py_ssize_t live = PyHost_LiveObjects();
  Py_ssize_t refs = PyHost_TotalRefs();
  PyObject *o = make(&PlainType);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Py_REFCNT(o), 1);
  EXPECT_EQ(Py_TYPE(o), &PlainType);
  EXPECT_EQ(PyHost_LiveObjects(), live + 1);
  EXPECT_EQ(PyHost_TotalRefs(), refs + 1);
  Py_INCREF(o);
  Py_DecRef(o);
  // The function forms must accept null, and the totals checked below show that these calls leave
  // the accounting unchanged.
  Py_IncRef(nullptr);
  Py_DecRef(nullptr);
  Py_DECREF(o);
  EXPECT_EQ(PyHost_LiveObjects(), live);
  EXPECT_EQ(PyHost_TotalRefs(), refs);
}

TEST_F(ObjectTest, HeaderCallsReportMissingMemory) {
  // A null pointer stands for an allocation that failed, so the result of an allocator can be
  // handed straight to the init calls and the error is still reported.
  EXPECT_EQ(PyObject_Init(nullptr, &PlainType), nullptr);
  EXPECT_EQ(take_exception(), "MemoryError");
  EXPECT_EQ(PyObject_InitVar(nullptr, &PyTuple_Type, 3), nullptr);
  EXPECT_EQ(take_exception(), "MemoryError");
  // Arms the failure of the next allocation. It is armed again before the second call because the
  // first one has used it up; passing 0 at the end disarms it for later tests.
  PyHost_FailAllocation(1);
  EXPECT_EQ(make(&PlainType), nullptr);
  EXPECT_EQ(take_exception(), "MemoryError");
  PyHost_FailAllocation(1);
  EXPECT_EQ(PyType_GenericAlloc(&PlainType, 0), nullptr);
  EXPECT_EQ(take_exception(), "MemoryError");
  PyHost_FailAllocation(0);
}

TEST_F(ObjectTest, VariableSizeObjectsKeepTheirSize) {
  // With size 0 there are no item slots, so the tuple can be released without having been filled
  // in.
  PyVarObject *v = _PyObject_NewVar(&PyTuple_Type, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Py_SIZE(v), 0);
  EXPECT_EQ(Py_TYPE(v), &PyTuple_Type);
  Py_DECREF(v);
  // GenericAlloc zeroes the object and takes a reference to a heap type.
  PyObject *o = PyType_GenericAlloc(&PlainType, 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(puppet(o)->result, nullptr);
  EXPECT_EQ(puppet(o)->number, 0);
  Py_DECREF(o);
}

/* ---- Attributes ------------------------------------------------------- */

/* ---- repr and str ----------------------------------------------------- */

TEST_F(ObjectTest, ReprAndStrRules) {
  Ref text(PyString_FromString("text"));
  Ref utext(PyUnicode_FromString("utext"));
  Ref five(PyInt_FromLong(5));
  Ref by_text(make(&TextType, 1, text.get()));
  // A unicode result is accepted from the slots and converted to a str, whereas the int in the
  // next puppet is rejected with a message naming the call that went wrong.
  Ref by_unicode(make(&TextType, 1, utext.get()));
  Ref by_int(make(&TextType, 1, five.get()));
  Ref failing(make(&TextType, 1, nullptr));
  Ref repr_only(make(&ReprOnlyType, 1, text.get()));
  struct Case {
    PyObject *object;
    const char *repr;
    const char *str;
  } cases[] = {
      {Py_None, "None", "None"},
      {Py_NotImplemented, "NotImplemented", "NotImplemented"},
      {by_text.get(), "text", "text"},
      {by_unicode.get(), "utext", "utext"},
      {by_int.get(), "<TypeError: __repr__ returned non-string (type int)>",
       "<TypeError: __str__ returned non-string (type int)>"},
      {failing.get(), "<ValueError: no result>", "<ValueError: no result>"},
      {repr_only.get(), "text", "text"},
      {utext.get(), "u'utext'", "utext"},
      {nullptr, "<NULL>", "<NULL>"},
  };
  // A failed call comes back from the helpers as the exception text in angle brackets, so good and
  // failing rows can share one string comparison.
  for (const Case &c : cases) {
    EXPECT_EQ(repr(c.object), c.repr);
    EXPECT_EQ(str(c.object), c.str);
  }
}

TEST_F(ObjectTest, DefaultReprNamesTypeAndAddress) {
  Ref plain(make(&PlainType));
  char expected[64];
  snprintf(expected, sizeof expected, "<Plain object at %p>", (void *)plain.get());
  EXPECT_EQ(repr(plain.get()), expected);
  EXPECT_EQ(str(plain.get()), expected);
  // This type was never readied and inherited nothing, so the default repr has to work with an
  // empty tp_repr slot.
  Ref bare(make(&BareType));
  snprintf(expected, sizeof expected, "<Bare object at %p>", (void *)bare.get());
  EXPECT_EQ(repr(bare.get()), expected);
}

TEST_F(ObjectTest, StrOfAStrIsItselfAndUnicodeIsEncoded) {
  Ref text(PyString_FromString("abc"));
  Ref s(PyObject_Str(text.get()));
  EXPECT_EQ(s.get(), text.get());
  // The bytes C3 A9 decode to the single character U+00E9. It lies outside ASCII, so the default
  // encoding that str() uses must fail on it.
  Ref wide(PyUnicode_DecodeUTF8("\xc3\xa9", 2, nullptr));
  ASSERT_TRUE(wide) << take_exception();
  EXPECT_EQ(PyObject_Str(wide.get()), nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the message is left open.
  EXPECT_EQ(take_exception().rfind("UnicodeEncodeError: 'ascii' codec can't encode character", 0), 0u);
  Ref five(PyInt_FromLong(5));
  // An int reaches unicode by way of its str, "5", whereas an object that is already unicode comes
  // back as itself.
  Ref u(PyObject_Unicode(five.get()));
  EXPECT_EQ(repr(u.get()), "u'5'");
  Ref u2(PyObject_Unicode(wide.get()));
  EXPECT_EQ(u2.get(), wide.get());
}

TEST_F(ObjectTest, PrintWritesReprOrStr) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  Ref text(PyString_FromString("a'b"));
  EXPECT_EQ(PyObject_Print(text.get(), f, 0), 0);
  EXPECT_EQ(PyObject_Print(text.get(), f, Py_PRINT_RAW), 0);
  // Printing null writes a marker and counts as success. The failing puppet below returns -1 and
  // adds nothing to the file.
  EXPECT_EQ(PyObject_Print(nullptr, f, 0), 0);
  Ref failing(make(&TextType, 1, nullptr));
  EXPECT_EQ(PyObject_Print(failing.get(), f, 0), -1);
  EXPECT_EQ(take_exception(), "ValueError: no result");
  // A stream must be repositioned between writing and reading; this also takes the reader back to
  // the start.
  rewind(f);
  char buffer[64] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  // Three outputs run together: the repr, in double quotes because the text holds an apostrophe,
  // then the raw text, then the null marker.
  EXPECT_EQ(std::string(buffer, n), "\"a'b\"a'b<nil>");
}

TEST_F(ObjectTest, ReprEnterDetectsRecursion) {
  Ref list(PyList_New(0));
  EXPECT_EQ(Py_ReprEnter(list.get()), 0);
  // The second entry returns 1 because the list is already being shown. It adds no second record,
  // so the single leave below is enough to let the list be entered afresh.
  EXPECT_EQ(Py_ReprEnter(list.get()), 1);
  Ref other(PyList_New(0));
  EXPECT_EQ(Py_ReprEnter(other.get()), 0);
  Py_ReprLeave(other.get());
  Py_ReprLeave(list.get());
  EXPECT_EQ(Py_ReprEnter(list.get()), 0);
  Py_ReprLeave(list.get());
}

/* ---- Hashing ---------------------------------------------------------- */

TEST_F(ObjectTest, HashRules) {
  Ref list(PyList_New(0));
  Ref dict(PyDict_New());
  Ref plain(make(&PlainType));
  Ref rich_only(make(&RichOnlyType));
  Ref cmp(make(&CmpType));
  Ref hashed(make(&HashType, 12345));
  Ref broken(make(&HashType, -1));
  struct Case {
    PyObject *object;
    long expected;
    const char *error;
  } cases[] = {
      {list.get(), -1, "TypeError: unhashable type: 'list'"},
      {dict.get(), -1, "TypeError: unhashable type: 'dict'"},
      {plain.get(), _Py_HashPointer(plain.get()), ""},
      {Py_None, _Py_HashPointer(Py_None), ""},
      {(PyObject *)&PyInt_Type, _Py_HashPointer(&PyInt_Type), ""},
      {rich_only.get(), -1, "TypeError: unhashable type: 'RichOnly'"},
      {cmp.get(), -1, "TypeError: unhashable type: 'Cmp'"},
      {hashed.get(), 12345, ""},
      {broken.get(), -1, "ValueError: no hash"},
  };
  // Taking the exception also clears it, so one row can't leak into the next; an empty string
  // means that none was set.
  for (const Case &c : cases) {
    EXPECT_EQ(PyObject_Hash(c.object), c.expected) << repr(c.object);
    EXPECT_EQ(take_exception(), c.error);
  }
}

TEST_F(ObjectTest, PointerHashNeverGivesMinusOne) {
  // All one bits stay all ones when rotated, which would give -1, the error value of a hash. It is
  // replaced by -2.
  EXPECT_EQ(_Py_HashPointer((void *)~(uintptr_t)0), -2);
  // Alignment zeros are rotated away: neighbouring objects hash apart.
  EXPECT_EQ(_Py_HashPointer((void *)0x1230), 0x123);
}

/* ---- Comparison ------------------------------------------------------- */

TEST_F(ObjectTest, ReflectedComparisonOfASubtypeGoesFirst) {
  // Left < RightSub is put to the right operand as GT. In the last row both decline: the subtype
  // is asked first, then the left operand, then the right one again in the ordinary reflected
  // step, which explains the repeated entry.
  struct Case {
    long left, right;
    std::vector<std::string> log;
  } cases[] = {
      {1, 1, {"RightSub GT"}},
      {1, 0, {"RightSub GT", "Left LT"}},
      // Neither decides: the fallback ordering answers.
      {0, 0, {"RightSub GT", "Left LT", "RightSub GT"}},
  };
  for (const Case &c : cases) {
    compare_log.clear();
    Ref a(make(&LeftType, c.left));
    Ref b(make(&RightSubType, c.right));
    Ref r(PyObject_RichCompare(a.get(), b.get(), Py_LT));
    ASSERT_TRUE(r) << take_exception();
    EXPECT_EQ(compare_log, c.log);
  }
  // An unrelated right operand is asked only after the left one.
  compare_log.clear();
  Ref a(make(&LeftType, 0));
  Ref o(make(&OtherType, 1));
  // Left declines because its number is 0, so Other gets the mirrored operator, LE for GE, and
  // answers True.
  Ref r(PyObject_RichCompare(a.get(), o.get(), Py_GE));
  EXPECT_EQ(r.get(), Py_True);
  EXPECT_EQ(compare_log, (std::vector<std::string>{"Left GE", "Other LE"}));
}

TEST_F(ObjectTest, EqualityFallsBackToIdentity) {
  Ref a(make(&PlainType));
  Ref b(make(&PlainType));
  struct Case {
    PyObject *x;
    PyObject *y;
    int op;
    int expected;
  } cases[] = {
      {a.get(), a.get(), Py_EQ, 1}, {a.get(), b.get(), Py_EQ, 0}, {a.get(), b.get(), Py_NE, 1},
      {a.get(), a.get(), Py_NE, 0}, {a.get(), Py_None, Py_EQ, 0}, {Py_None, Py_None, Py_EQ, 1},
  };
  // Each row runs through both entry points: one returns a new reference to True or False, the
  // other a plain 1 or 0.
  for (const Case &c : cases) {
    Ref r(PyObject_RichCompare(c.x, c.y, c.op));
    ASSERT_TRUE(r) << take_exception();
    EXPECT_EQ(r.get(), c.expected ? Py_True : Py_False) << op_names[c.op];
    EXPECT_EQ(PyObject_RichCompareBool(c.x, c.y, c.op), c.expected);
  }
}

TEST_F(ObjectTest, DefaultOrderingOfUnrelatedTypes) {
  Ref zero(PyInt_FromLong(0));
  Ref list(PyList_New(0));
  Ref tuple(PyTuple_New(0));
  Ref plain(make(&PlainType));
  struct Case {
    PyObject *x;
    PyObject *y;
    const char *why;
  } smaller_first[] = {
      {Py_None, zero.get(), "None is smallest"},
      {Py_None, plain.get(), "None is smallest"},
      {zero.get(), list.get(), "numbers before other types"},
      {zero.get(), plain.get(), "numbers before other types"},
      {plain.get(), list.get(), "by type name: Plain < list"},
      {list.get(), tuple.get(), "by type name: list < tuple"},
  };
  // Each pair is tried in both directions, so the order must be consistent: the reversed LT is
  // false, the reversed GE is true, and the three-way results are -1 and 1.
  for (const Case &c : smaller_first) {
    EXPECT_EQ(PyObject_RichCompareBool(c.x, c.y, Py_LT), 1) << c.why;
    EXPECT_EQ(PyObject_RichCompareBool(c.y, c.x, Py_LT), 0) << c.why;
    EXPECT_EQ(PyObject_RichCompareBool(c.y, c.x, Py_GE), 1) << c.why;
    EXPECT_EQ(PyObject_Compare(c.x, c.y), -1) << c.why;
    EXPECT_EQ(PyObject_Compare(c.y, c.x), 1) << c.why;
  }
  // Objects of one type without comparison order by address.
  Ref p1(make(&PlainType)), p2(make(&PlainType));
  int expected = p1.get() < p2.get() ? -1 : 1;
  EXPECT_EQ(PyObject_Compare(p1.get(), p2.get()), expected);
  EXPECT_EQ(PyObject_Compare(p1.get(), p1.get()), 0);
}

TEST_F(ObjectTest, ThreeWayCompareSlot) {
  // The two puppets with number 2 are separate objects, so their equality has to come from the
  // slot and not from identity.
  Ref one(make(&CmpType, 1)), two(make(&CmpType, 2)), other_two(make(&CmpType, 2));
  EXPECT_EQ(PyObject_Compare(one.get(), two.get()), -1);
  EXPECT_EQ(PyObject_Compare(two.get(), other_two.get()), 0);
  struct Case {
    int op;
    int one_two;
    int two_two;
  } cases[] = {
      {Py_LT, 1, 0}, {Py_LE, 1, 1}, {Py_EQ, 0, 1}, {Py_NE, 1, 0}, {Py_GT, 0, 0}, {Py_GE, 0, 1},
  };
  // The slot's result is compared with zero under each operator: -1 for one and two satisfies LT,
  // LE and NE, while 0 for the equal pair satisfies LE, EQ and GE.
  for (const Case &c : cases) {
    EXPECT_EQ(PyObject_RichCompareBool(one.get(), two.get(), c.op), c.one_two) << op_names[c.op];
    EXPECT_EQ(PyObject_RichCompareBool(two.get(), other_two.get(), c.op), c.two_two) << op_names[c.op];
  }
}

TEST_F(ObjectTest, RichCompareBoolTakesIdentityForEquality) {
  // A NaN isn't equal to itself, so it separates the two calls: the plain comparison asks the
  // float, while the Bool form answers EQ and NE from identity. LE has no such shortcut and stays
  // false.
  Ref nan(PyFloat_FromDouble(NAN));
  Ref r(PyObject_RichCompare(nan.get(), nan.get(), Py_EQ));
  EXPECT_EQ(r.get(), Py_False);
  EXPECT_EQ(PyObject_RichCompareBool(nan.get(), nan.get(), Py_EQ), 1);
  EXPECT_EQ(PyObject_RichCompareBool(nan.get(), nan.get(), Py_NE), 0);
  EXPECT_EQ(PyObject_RichCompareBool(nan.get(), nan.get(), Py_LE), 0);
}

TEST_F(ObjectTest, RunawayComparisonHitsTheRecursionLimit) {
  Ref a(make(&RecursiveType)), b(make(&RecursiveType));
  EXPECT_EQ(PyObject_RichCompare(a.get(), b.get(), Py_EQ), nullptr);
  EXPECT_EQ(take_exception(), "RuntimeError: maximum recursion depth exceeded in cmp");
  EXPECT_EQ(PyObject_RichCompareBool(a.get(), b.get(), Py_EQ), -1);
  EXPECT_EQ(take_exception(), "RuntimeError: maximum recursion depth exceeded in cmp");
  // The same object on both sides is settled by identity, so the endless slot is never entered.
  EXPECT_EQ(PyObject_RichCompareBool(a.get(), a.get(), Py_EQ), 1);
  // Each level must give back its depth as the error unwinds; a leftover count would make later
  // calls reach the limit too early.
  EXPECT_EQ(PyThreadState_GET()->recursion_depth, 0);
}

/* ---- Truth and calls -------------------------------------------------- */

TEST_F(ObjectTest, TruthRules) {
  Ref zero(PyInt_FromLong(0)), five(PyInt_FromLong(5));
  Ref empty_str(PyString_FromString("")), text(PyString_FromString("a"));
  Ref empty_list(PyList_New(0)), empty_dict(PyDict_New()), empty_tuple(PyTuple_New(0));
  Ref plain(make(&PlainType));
  Ref nonzero_no(make(&NonzeroType, 0)), nonzero_yes(make(&NonzeroType, 3)), nonzero_err(make(&NonzeroType, -1));
  // A length of 2 still gives a truth value of 1, because positive lengths are reduced to 1.
  Ref mapping_yes(make(&MappingType, 2)), mapping_no(make(&MappingType, 0));
  Ref sequence_no(make(&SequenceType, 0)), sequence_err(make(&SequenceType, -1));
  struct Case {
    PyObject *object;
    int expected;
    const char *error;
  } cases[] = {
      {Py_True, 1, ""},
      {Py_False, 0, ""},
      {Py_None, 0, ""},
      {zero.get(), 0, ""},
      {five.get(), 1, ""},
      {empty_str.get(), 0, ""},
      {text.get(), 1, ""},
      {empty_list.get(), 0, ""},
      {empty_dict.get(), 0, ""},
      {empty_tuple.get(), 0, ""},
      {plain.get(), 1, ""},
      {(PyObject *)&PyInt_Type, 1, ""},
      {nonzero_no.get(), 0, ""},
      {nonzero_yes.get(), 1, ""},
      {nonzero_err.get(), -1, "ValueError: no length"},
      {mapping_yes.get(), 1, ""},
      {mapping_no.get(), 0, ""},
      {sequence_no.get(), 0, ""},
      {sequence_err.get(), -1, "ValueError: no length"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PyObject_IsTrue(c.object), c.expected) << repr(c.object);
    EXPECT_EQ(take_exception(), c.error);
    // Negation must pass an error on as -1 instead of turning it into false. The slot runs again
    // here and raises anew, so the exception is checked a second time.
    EXPECT_EQ(PyObject_Not(c.object), c.expected < 0 ? -1 : !c.expected) << repr(c.object);
    EXPECT_EQ(take_exception(), c.error);
  }
}

TEST_F(ObjectTest, SelfIterAndNextNotImplemented) {
  Ref plain(make(&PlainType));
  // Returns the object itself with a new reference, which the wrapper releases separately from the
  // first.
  Ref it(PyObject_SelfIter(plain.get()));
  EXPECT_EQ(it.get(), plain.get());
  EXPECT_EQ(_PyObject_NextNotImplemented(plain.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: 'Plain' object is not iterable");
}

/* ---- Modules: their dict, name, file, repr and the module type's call are
   compared with the real interpreter's by tests/host/compare/objects.cpp,
   with truth, callability and dir() of built-in objects ------------------ */

TEST_F(ObjectTest, ModuleWithoutANameAndNonModules) {
  Ref module(PyModule_New("spam"));
  // Removing the name from the module's dict shows that the name is looked up there: asking for it
  // fails, but repr still succeeds with a question mark.
  ASSERT_EQ(PyDict_DelItemString(PyModule_GetDict(module.get()), "__name__"), 0);
  EXPECT_EQ(PyModule_GetName(module.get()), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: nameless module");
  EXPECT_EQ(repr(module.get()), "<module '?' (built-in)>");
  Ref five(PyInt_FromLong(5));
  EXPECT_EQ(PyModule_GetDict(five.get()), nullptr);
  EXPECT_NE(take_exception().find("SystemError"), std::string::npos);
  EXPECT_EQ(PyModule_GetName(five.get()), nullptr);
  // Here it is enough that some exception was set; its type and text are left open.
  EXPECT_NE(take_exception(), "");
}

TEST_F(ObjectTest, ModuleCreationSurvivesEveryFailedAllocation) {
  // A first, undisturbed run measures how many allocations creating a module takes. The loop then
  // repeats the creation with allocation 1, 2 and so on up to that count failing.
  Py_ssize_t start = PyHost_AllocationCount();
  {
    Ref m(PyModule_New("fragile"));
    ASSERT_TRUE(m);
  }
  Py_ssize_t count = PyHost_AllocationCount() - start;
  ASSERT_GT(count, 0);
  for (Py_ssize_t n = 1; n <= count; n++) {
    PyHost_FailAllocation(n);
    Ref m(PyModule_New("fragile"));
    // Disarmed before anything else, so that a failure not yet triggered can't strike the checks
    // below.
    PyHost_FailAllocation(0);
    // Creation may still succeed, and that is accepted; when it fails, the error must be a clean
    // MemoryError.
    if (!m) {
      EXPECT_EQ(take_exception(), "MemoryError") << "allocation " << n;
    }
  }
}

}  // namespace
