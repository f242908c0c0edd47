// The abstract object protocol: numbers (dispatch and messages), items and
// slices, iteration, instance and subclass tests, sequences, mappings,
// buffers and capsules.
#include "support/interpreter.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <string>

using testsupport::InterpreterTest;
using testsupport::LeakCheck;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;

namespace {

// Takes over the caller's reference to result, so a call can be passed straight in. A null result
// turns into the text of the pending exception, or "" when none is pending, so one string
// comparison covers both success and failure.
std::string outcome(PyObject *result) {
  if (result == nullptr) return take_exception();
  std::string text = repr(result);
  Py_DECREF(result);
  return text;
}

// A tiny reader of literals for test tables: None, True, False, ints,
// floats (with a '.', or inf), longs (with an L), 'str', u'unicode', {},
// and [lists] and (tuples) of those.
class Literal {
 public:
  // Returns a new reference to the first value in the text; anything after that value is not
  // looked at.
  static PyObject *read(const std::string &text) {
    Literal reader(text);
    return reader.value();
  }

 private:
  explicit Literal(const std::string &text) : s_(text) {}

  void skip_space() {
    while (pos_ < s_.size() && s_[pos_] == ' ') pos_++;
  }

  // Moves past word only when it stands exactly at pos_. On a mismatch pos_ is left alone, so
  // value() can try one prefix after another.
  bool take(const std::string &word) {
    if (s_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }

  // The fixed words and opening marks are tried first, and whatever is left goes to number(). Each
  // branch hands back a new reference, which is why the singletons are increfed before they are
  // returned.
  PyObject *value() {
    skip_space();
    if (take("None")) return Py_INCREF(Py_None), Py_None;
    if (take("True")) return Py_INCREF(Py_True), Py_True;
    if (take("False")) return Py_INCREF(Py_False), Py_False;
    if (take("inf")) return PyFloat_FromDouble(INFINITY);
    if (take("{}")) return PyDict_New();
    if (take("u'")) return text(true);
    if (take("'")) return text(false);
    if (take("[")) return items(']', false);
    if (take("(")) return items(')', true);
    return number();
  }

  // The opening quote is already consumed. The body runs to the next quote with no escapes, so a
  // literal must be closed and cannot hold a quote itself. For 'abc', pos_ is 1 and end is 4,
  // which gives a body of 3 characters and leaves pos_ at 5.
  PyObject *text(bool unicode) {
    size_t end = s_.find('\'', pos_);
    std::string body = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (unicode) return PyUnicode_FromStringAndSize(body.data(), (Py_ssize_t)body.size());
    return PyString_FromStringAndSize(body.data(), (Py_ssize_t)body.size());
  }

  // Gathers the items in a list, since their number is unknown until the closing mark, and copies
  // it to a tuple if one is wanted. The comma is optional after an item, so (1,) reads 1, skips
  // the comma, then meets the closing mark on the next round.
  PyObject *items(char close, bool tuple) {
    PyObject *list = PyList_New(0);
    for (;;) {
      skip_space();
      if (take(std::string(1, close))) break;
      PyObject *item = value();
      PyList_Append(list, item);
      // The list holds its own reference after the append, so the one from value() is given up
      // here.
      Py_DECREF(item);
      skip_space();
      take(",");
    }
    if (!tuple) return list;
    PyObject *result = PyList_AsTuple(list);
    Py_DECREF(list);
    return result;
  }

  // Takes the whole run of letters, digits, dots and minus signs as one token, then picks the type
  // by its spelling: 1.5 is a float, 2L a long, -3 an int. A token without the L must fit a C
  // long, because std::stol throws otherwise.
  PyObject *number() {
    size_t start = pos_;
    while (pos_ < s_.size() && (isalnum((unsigned char)s_[pos_]) || s_[pos_] == '.' || s_[pos_] == '-')) pos_++;
    std::string token = s_.substr(start, pos_ - start);
    if (token.find('.') != std::string::npos) return PyFloat_FromDouble(std::stod(token));
    if (!token.empty() && token.back() == 'L') {
      token.pop_back();
      return PyLong_FromString((char *)token.c_str(), nullptr, 10);
    }
    return PyInt_FromLong(std::stol(token));
  }

  std::string s_;
  size_t pos_ = 0;
};

// Hands the new reference to a Ref, so the object is released at the end of the test's scope or,
// for a temporary, of the full expression.
Ref lit(const std::string &text) { return Ref(Literal::read(text)); }

// A type object built field by field, for the test types below.
PyTypeObject make_type(const char *name, Py_ssize_t size) {
  // The zeroed struct leaves each slot empty until ready_test_types() fills it. The result is
  // copied into a static object before the interpreter exists, so nothing here may call into it.
  PyTypeObject t{};
  // A static type starts with one reference of its own, so balanced increfs and decrefs never
  // bring it to zero.
  Py_REFCNT(&t) = 1;
  Py_TYPE(&t) = &PyType_Type;
  t.tp_name = name;
  t.tp_basicsize = size;
  // Frees the memory and nothing else, which suffices because instances of the test types hold no
  // references. A type with a PyObject field would have to release it in its own tp_dealloc.
  t.tp_dealloc = [](PyObject *o) { PyObject_Del(o); };
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  return t;
}

/* ---- test types ------------------------------------------------------- */

// Numbers whose nb_add names the slot that ran, or declines.
struct NumberObject {
  // The header has to come first, since the code casts between PyObject pointers and this struct.
  PyObject_HEAD
  bool declines;
};

// owner names the type whose slot is running, which need not be the type of v. The slot declines
// when an operand of exactly that type has declines set; a declining operand of another type is
// ignored. The name is compared before the cast, so declines is only read from an object with this
// layout.
PyObject *number_add(const char *owner, PyObject *v, PyObject *w) {
  for (PyObject *o : {v, w}) {
    if (strcmp(Py_TYPE(o)->tp_name, owner) == 0 && ((NumberObject *)o)->declines) {
      // A slot's result is an owned reference, even when it is the NotImplemented singleton.
      Py_INCREF(Py_NotImplemented);
      return Py_NotImplemented;
    }
  }
  // The text records the slot and the operand order, so Right(Left, Right) also shows that the
  // operands are not swapped when the right operand's slot runs.
  return PyString_FromFormat("%s(%s, %s)", owner, Py_TYPE(v)->tp_name, Py_TYPE(w)->tp_name);
}

// The method tables are static because the types keep pointers to them. They stay empty until
// ready_test_types() runs.
PyNumberMethods left_number = {};
PyNumberMethods sub_number = {};
PyNumberMethods right_number = {};
PyTypeObject LeftType = make_type("Left", sizeof(NumberObject));
PyTypeObject SubType = make_type("Sub", sizeof(NumberObject));
PyTypeObject RightType = make_type("Right", sizeof(NumberObject));

// A sequence with only sq_length and sq_item: items 0..length-1 are their
// own index; the item at fail_at raises ValueError.
struct SeqObject {
  PyObject_HEAD
  Py_ssize_t length;
  // An index here raises ValueError even if it lies within length, since sq_item tests it before
  // the range.
  Py_ssize_t fail_at;
  // The index most recently passed to sq_item, after any adjustment by the caller. Tests use it to
  // see what reached the slot, or, by setting it to -1 first, that the slot was not called.
  Py_ssize_t last_index;
};

PySequenceMethods seq_sequence = {};
PyTypeObject SeqType = make_type("Seq", sizeof(SeqObject));

// A mapping whose subscript returns the repr of its key.
PyMappingMethods keyrepr_mapping = {};
PyTypeObject KeyReprType = make_type("KeyRepr", sizeof(PyObject));

// An object whose __iter__ returns an int.
PyTypeObject BadIterType = make_type("BadIter", sizeof(PyObject));

// An object exporting a buffer over a static array, counting releases.
char buffer_bytes[4] = {1, 2, 3, 4};
// Grows over the whole run, so a test compares it with the value it read beforehand.
int buffer_releases = 0;
PyBufferProcs buffer_procs = {};
PyTypeObject BufferType = make_type("Buffer", sizeof(PyObject));

// Fills the slots, then readies the types. The order matters, because PyType_Ready builds a type's
// dictionary and inherits slots from what is set at that moment. The static flag makes later
// suites return at once.
void ready_test_types() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  left_number.nb_add = [](PyObject *v, PyObject *w) { return number_add("Left", v, w); };
  sub_number.nb_add = [](PyObject *v, PyObject *w) { return number_add("Sub", v, w); };
  right_number.nb_add = [](PyObject *v, PyObject *w) { return number_add("Right", v, w); };
  // Without CHECKTYPES, Python 2 treats a type's number slots as old style and coerces the
  // operands instead of passing mixed types to nb_add. BASETYPE marks the types as open to
  // subclassing.
  for (PyTypeObject *t : {&LeftType, &SubType, &RightType}) t->tp_flags |= Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_BASETYPE;
  LeftType.tp_as_number = &left_number;
  SubType.tp_as_number = &sub_number;
  // Has to be set before PyType_Ready, which would otherwise make object the base, and Sub would
  // no longer count as a subtype of Left.
  SubType.tp_base = &LeftType;
  RightType.tp_as_number = &right_number;

  seq_sequence.sq_length = [](PyObject *o) { return ((SeqObject *)o)->length; };
  seq_sequence.sq_item = [](PyObject *o, Py_ssize_t i) -> PyObject * {
    SeqObject *s = (SeqObject *)o;
    // Recorded before the checks, so a failing or out-of-range index is seen by the tests as well.
    s->last_index = i;
    if (i == s->fail_at) {
      PyErr_SetString(PyExc_ValueError, "bad item");
      return nullptr;
    }
    // The IndexError is also what ends an iteration over this type, as it has no __iter__: a
    // sequence iterator counts up from 0 until sq_item raises it.
    if (i < 0 || i >= s->length) {
      PyErr_SetString(PyExc_IndexError, "Seq index out of range");
      return nullptr;
    }
    return PyInt_FromSsize_t(i);
  };
  SeqType.tp_as_sequence = &seq_sequence;

  // The subscript returns a str holding the key's repr, and outcome() takes the repr of that
  // again. The key 'a' therefore shows up in the expected texts with a second pair of quotes
  // around it.
  keyrepr_mapping.mp_subscript = [](PyObject *, PyObject *key) { return PyObject_Repr(key); };
  KeyReprType.tp_as_mapping = &keyrepr_mapping;

  // An int has no tp_iternext, so PyObject_GetIter has to refuse this result.
  BadIterType.tp_iter = [](PyObject *) { return PyInt_FromLong(1); };

  buffer_procs.bf_getbuffer = [](PyObject *o, Py_buffer *view, int) {
    view->buf = buffer_bytes;
    view->len = sizeof(buffer_bytes);
    // The view owns a reference to its exporter, which keeps the object alive until
    // PyBuffer_Release drops it. The fields not set here keep what the caller put in them, so the
    // tests pass a zeroed view.
    view->obj = o;
    Py_INCREF(o);
    return 0;
  };
  buffer_procs.bf_releasebuffer = [](PyObject *, Py_buffer *) { buffer_releases++; };
  BufferType.tp_as_buffer = &buffer_procs;
  // Python 2 looks at bf_getbuffer only on types with this flag; without it PyObject_CheckBuffer
  // would be false.
  BufferType.tp_flags |= Py_TPFLAGS_HAVE_NEWBUFFER;

  // A failure is reported and the loop goes on. Since ready is already set, a later suite does not
  // try again.
  for (PyTypeObject *t : {&LeftType, &SubType, &RightType, &SeqType, &KeyReprType, &BadIterType, &BufferType})
    if (PyType_Ready(t) < 0) ADD_FAILURE() << take_exception();
}

// PyObject_New initializes the header alone, so declines must be set here before a slot can read
// it.
PyObject *new_number(PyTypeObject *type, bool declines) {
  NumberObject *o = PyObject_New(NumberObject, type);
  if (o != nullptr) o->declines = declines;
  return (PyObject *)o;
}

// The default fail_at of -100 is an index that none of the tests asks for, so such a sequence
// never raises the ValueError.
PyObject *new_seq(Py_ssize_t length, Py_ssize_t fail_at = -100) {
  SeqObject *s = PyObject_New(SeqObject, &SeqType);
  if (s == nullptr) return nullptr;
  s->length = length;
  s->fail_at = fail_at;
  s->last_index = -1;
  return (PyObject *)s;
}

// Fits the types that have no fields beyond the header. A NumberObject or SeqObject made this way
// would carry unset fields.
PyObject *new_plain(PyTypeObject *type) { return _PyObject_New(type); }

// An object of a test type named by its type, or a literal.
PyObject *make(const std::string &text) {
  // The two names are matched whole before the literal reader sees the text, since it has no
  // syntax for them. Seq yields the items 0, 1 and 2.
  if (text == "Seq") return new_seq(3);
  if (text == "KeyRepr") return new_plain(&KeyReprType);
  return Literal::read(text);
}

// A text shorter than the prefix compares unequal and gives false.
bool starts_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Fixture whose suite readies the test types and fills the caches that
// the first conversions and class tests make.
class AbstractTest : public InterpreterTest {
 protected:
  // Objects that are made once and then kept would look like leaks to a LeakCheck, so they are
  // made here before any test counts. The results themselves do not matter, and several calls are
  // expected to fail.
  static void SetUpTestSuite() {
    // The interpreter must be running before PyType_Ready is called on the test types.
    testsupport::ensure_interpreter();
    ready_test_types();
    Py_XDECREF(PyNumber_Int(Py_None));
    Py_XDECREF(PyNumber_Long(Py_None));
    PyObject_IsInstance(Py_None, Py_None);
    PyObject_IsSubclass(Py_None, Py_None);
    Py_XDECREF(PyTuple_New(0));
    // The first old-style class and instance intern their attribute names.
    Ref name(PyString_FromString("Warm"));
    Ref dict(PyDict_New());
    Ref cls(PyClass_New(nullptr, dict.get(), name.get()));
    Ref inst(cls ? PyObject_CallObject(cls.get(), nullptr) : nullptr);
    // And so does the first function.
    Ref func(PyHost_NewNativeFunction(
        "warm", 0, nullptr, 0, [](PyFrameObject *) { Py_RETURN_NONE; }, dict.get()));
    Ref result(func ? PyObject_CallObject(func.get(), nullptr) : nullptr);
    // Drops the errors left by the conversions and class tests on None, so the first test starts
    // with no exception pending.
    PyErr_Clear();
  }
};

/* ---- numbers ---------------------------------------------------------- */

// The operators and conversions on the built-in types, and their messages,
// are compared with the real interpreter's by tests/host/compare/operators.cpp.

struct DispatchCase {
  // Pointers to the static types, because the cases are created when the tests are registered,
  // before the types are ready. Only the addresses are needed until a test runs.
  PyTypeObject *left;
  bool left_declines;
  PyTypeObject *right;
  bool right_declines;
  const char *expected;
};

// googletest finds this overload by argument-dependent lookup and uses it to describe the case in
// its output; without it the struct's raw bytes would be shown.
void PrintTo(const DispatchCase &c, std::ostream *os) {
  *os << c.left->tp_name << (c.left_declines ? " (declines)" : "") << " + " << c.right->tp_name
      << (c.right_declines ? " (declines)" : "");
}

class BinaryDispatchTest : public AbstractTest, public ::testing::WithParamInterface<DispatchCase> {};

// The expected text carries quotes because outcome() gives the repr of the str that number_add
// returns. With Left declining and Right willing, Left's slot returns NotImplemented, then Right's
// runs and yields 'Right(Left, Right)'.
TEST_P(BinaryDispatchTest, TriesTheSlotsInTheInterpretersOrder) {
  const DispatchCase &c = GetParam();
  Ref left(new_number(c.left, c.left_declines));
  Ref right(new_number(c.right, c.right_declines));
  EXPECT_EQ(outcome(PyNumber_Add(left.get(), right.get())), c.expected);
}

// In the case where Sub declines, Sub's slot runs first and returns NotImplemented. Left's slot
// then looks only at operands named Left, finds a willing one, and answers 'Left(Left, Sub)'. The
// TypeError appears only once both slots have declined.
INSTANTIATE_TEST_SUITE_P(Order, BinaryDispatchTest,
                         ::testing::Values(DispatchCase{&LeftType, false, &LeftType, false, "'Left(Left, Left)'"},
                                           DispatchCase{&LeftType, false, &RightType, false, "'Left(Left, Right)'"},
                                           DispatchCase{&LeftType, true, &RightType, false, "'Right(Left, Right)'"},
                                           // A right operand of a subtype goes first...
                                           DispatchCase{&LeftType, false, &SubType, false, "'Sub(Left, Sub)'"},
                                           // ...and the left's slot still runs when it declines.
                                           DispatchCase{&LeftType, false, &SubType, true, "'Left(Left, Sub)'"},
                                           DispatchCase{&SubType, false, &LeftType, false, "'Sub(Sub, Left)'"},
                                           DispatchCase{
                                               &LeftType, true, &RightType, true,
                                               "TypeError: unsupported operand type(s) for +: 'Left' and 'Right'"}));

using NumberTest = AbstractTest;

// Compares addresses, not values: an equal but separate int would fail.
TEST_F(NumberTest, ConversionOfTheExactTypeReturnsTheSameObject) {
  Ref seven = lit("7");
  Ref as_int(PyNumber_Int(seven.get()));
  EXPECT_EQ(as_int.get(), seven.get());
  Ref index(PyNumber_Index(seven.get()));
  EXPECT_EQ(index.get(), seven.get());
}

TEST_F(NumberTest, NulByteEndsTheTextOfAConversion) {
  // The explicit length of 3 makes the zero byte part of the str. A conversion that stopped at the
  // C terminator would wrongly accept the text as 12.
  Ref text(PyString_FromStringAndSize("12\0", 3));
  EXPECT_EQ(outcome(PyNumber_Int(text.get())), "ValueError: null byte in argument for int()");
  EXPECT_EQ(outcome(PyNumber_Long(text.get())), "ValueError: null byte in argument for long()");
}

TEST_F(NumberTest, AsSsize_tClipsOrRaisesOnOverflow) {
  Ref huge = lit("100000000000000000000000000000L");
  Ref negative = lit("-100000000000000000000000000000L");
  // With no error type given, a value that does not fit is clipped to the end of the range on its
  // own side. With one given, the call returns -1 and raises it. As -1 can also be a real result,
  // the exception has to be checked too.
  EXPECT_EQ(PyNumber_AsSsize_t(huge.get(), nullptr), PY_SSIZE_T_MAX);
  EXPECT_EQ(PyNumber_AsSsize_t(negative.get(), nullptr), PY_SSIZE_T_MIN);
  EXPECT_EQ(PyNumber_AsSsize_t(huge.get(), PyExc_IndexError), -1);
  EXPECT_EQ(take_exception(), "IndexError: cannot fit 'long' into an index-sized integer");
  Ref small = lit("-3");
  EXPECT_EQ(PyNumber_AsSsize_t(small.get(), PyExc_IndexError), -3);
  Ref text = lit("'a'");
  // The null error type silences overflow alone; an object that is no index still raises
  // TypeError.
  EXPECT_EQ(PyNumber_AsSsize_t(text.get(), nullptr), -1);
  EXPECT_EQ(take_exception(), "TypeError: 'str' object cannot be interpreted as an index");
}

// A str counts as no number here, even when its text could be parsed as one.
TEST_F(NumberTest, CheckAcceptsObjectsWithIntOrFloatConversions) {
  for (const char *yes : {"1", "1.5", "1L", "True"}) EXPECT_TRUE(PyNumber_Check(lit(yes).get())) << yes;
  for (const char *no : {"None", "'1'", "[1]"}) EXPECT_FALSE(PyNumber_Check(lit(no).get())) << no;
}

/* ---- items and slices ------------------------------------------------- */

using ItemTest = AbstractTest;

// The int has neither slot, which gives the message about __getitem__. The KeyRepr object accepts
// a str key because a mapping's subscript receives the key as it is, with no conversion to an
// index.
TEST_F(ItemTest, GetItemUsesTheMappingThenTheSequenceSlot) {
  Ref tuple = lit("(1, 2, 3)");
  Ref list = lit("[1, 2, 3]");
  Ref one = lit("1");
  Ref minus_one = lit("-1");
  Ref five = lit("5");
  Ref text = lit("'a'");
  EXPECT_EQ(outcome(PyObject_GetItem(tuple.get(), one.get())), "2");
  EXPECT_EQ(outcome(PyObject_GetItem(list.get(), minus_one.get())), "3");
  EXPECT_EQ(outcome(PyObject_GetItem(list.get(), five.get())), "IndexError: list index out of range");
  EXPECT_EQ(outcome(PyObject_GetItem(five.get(), one.get())), "TypeError: 'int' object has no attribute '__getitem__'");

  Ref mapping(new_plain(&KeyReprType));
  EXPECT_EQ(outcome(PyObject_GetItem(mapping.get(), text.get())), "\"'a'\"");
}

// With no mapping slot the key is turned into an index, and a negative one has the length added
// once: -1 becomes -1 + 4 = 3. An index of 4 is passed on unchanged, so the IndexError is the
// type's own message.
TEST_F(ItemTest, SequenceOnlyIndexIsAdjustedByTheLength) {
  Ref seq(new_seq(4));
  Ref minus_one = lit("-1");
  Ref big_long = lit("2L");
  Ref text = lit("'a'");
  EXPECT_EQ(outcome(PyObject_GetItem(seq.get(), minus_one.get())), "3");
  EXPECT_EQ(((SeqObject *)seq.get())->last_index, 3);
  EXPECT_EQ(outcome(PyObject_GetItem(seq.get(), big_long.get())), "2");
  EXPECT_EQ(outcome(PyObject_GetItem(seq.get(), text.get())), "TypeError: sequence index must be integer, not 'str'");
  EXPECT_EQ(outcome(PySequence_GetItem(seq.get(), -4)), "0");
  EXPECT_EQ(outcome(PySequence_GetItem(seq.get(), 4)), "IndexError: Seq index out of range");
  Ref none = lit("None");
  EXPECT_EQ(outcome(PySequence_GetItem(none.get(), 0)), "TypeError: 'NoneType' object does not support indexing");
}

TEST_F(ItemTest, SetAndDeleteItemGoThroughTheAssignmentSlots) {
  Ref list = lit("[1, 2, 3]");
  Ref dict(PyDict_New());
  Ref tuple = lit("(1,)");
  Ref zero = lit("0");
  Ref minus_one = lit("-1");
  Ref nine = lit("9");
  // The list goes from [1, 2, 3] to [1, 2, 9], and to [2, 9] after the deletion. The index -2
  // below then becomes 0 and replaces the 2.
  ASSERT_EQ(PyObject_SetItem(list.get(), minus_one.get(), nine.get()), 0);
  ASSERT_EQ(PyObject_DelItem(list.get(), zero.get()), 0);
  EXPECT_EQ(repr(list.get()), "[2, 9]");
  ASSERT_EQ(PySequence_SetItem(list.get(), -2, zero.get()), 0);
  EXPECT_EQ(repr(list.get()), "[0, 9]");
  ASSERT_EQ(PyObject_SetItem(dict.get(), zero.get(), nine.get()), 0);
  ASSERT_EQ(PyMapping_SetItemString(dict.get(), (char *)"k", nine.get()), 0);
  EXPECT_EQ(outcome(PyMapping_GetItemString(dict.get(), (char *)"k")), "9");
  EXPECT_EQ(outcome(PyMapping_GetItemString(dict.get(), (char *)"nope")), "KeyError: 'nope'");
  ASSERT_EQ(PyObject_DelItem(dict.get(), zero.get()), 0);
  // The first deletion removed the key, so a second one has to fail with the key itself in the
  // message.
  EXPECT_EQ(PyObject_DelItem(dict.get(), zero.get()), -1);
  EXPECT_EQ(take_exception(), "KeyError: 0");
}

struct SliceCase {
  const char *object;  // a literal, or "KeyRepr" for the subscript-only type
  Py_ssize_t start;
  Py_ssize_t stop;
  const char *expected;
};

void PrintTo(const SliceCase &c, std::ostream *os) { *os << c.object << "[" << c.start << ":" << c.stop << "]"; }

class GetSliceTest : public AbstractTest, public ::testing::WithParamInterface<SliceCase> {};

// KeyRepr has no sq_slice, so its bounds arrive in a slice object exactly as given, and its text
// shows them.
TEST_P(GetSliceTest, UsesSqSliceThenTheSubscriptWithASlice) {
  const SliceCase &c = GetParam();
  Ref object(make(c.object));
  EXPECT_EQ(outcome(PySequence_GetSlice(object.get(), c.start, c.stop)), c.expected);
}

// For [1, 2, 3] a start of -2 becomes -2 + 3 = 1 and gives [2, 3]. For (1, 2, 3) a start of -10
// becomes -7, which is still negative and is clipped to 0. PY_SSIZE_T_MAX as the stop is clipped
// to the length.
INSTANTIATE_TEST_SUITE_P(
    Paths, GetSliceTest,
    ::testing::Values(SliceCase{"(1, 2, 3)", 0, 2, "(1, 2)"}, SliceCase{"[1, 2, 3]", 1, PY_SSIZE_T_MAX, "[2, 3]"},
                      SliceCase{"'abcdef'", 1, 3, "'bc'"},
                      // Negative bounds count from the end before sq_slice clips them.
                      SliceCase{"[1, 2, 3]", -2, PY_SSIZE_T_MAX, "[2, 3]"}, SliceCase{"'abcdef'", 0, -2, "'abcd'"},
                      SliceCase{"(1, 2, 3)", -10, 2, "(1, 2)"}, SliceCase{"KeyRepr", 0, 2, "'slice(0, 2, None)'"},
                      SliceCase{"KeyRepr", -1, 5, "'slice(-1, 5, None)'"},
                      SliceCase{"5", 0, 2, "TypeError: 'int' object is unsliceable"},
                      SliceCase{"None", 0, 2, "TypeError: 'NoneType' object is unsliceable"}));

/* ---- iteration -------------------------------------------------------- */

using IterationTest = AbstractTest;

// The items of an iterator until its end, then what ended it.
std::string drain(PyObject *it) {
  // Borrows the iterator, so a test can drain it a second time. The iterator must come to an end,
  // as nothing bounds the loop.
  std::string items;
  for (;;) {
    PyObject *item = PyIter_Next(it);
    if (item == nullptr) break;
    items += repr(item) + " ";
    Py_DECREF(item);
  }
  // PyIter_Next returns null for the end and for an error alike; only the pending exception tells
  // them apart.
  return items + (PyErr_Occurred() ? take_exception() : "end");
}

TEST_F(IterationTest, IteratesWithTheTypesIterator) {
  Ref list = lit("[1, 'a', None]");
  Ref it(PyObject_GetIter(list.get()));
  ASSERT_TRUE(it) << take_exception();
  EXPECT_EQ(drain(it.get()), "1 'a' None end");
  // An exhausted iterator gives null with no StopIteration left pending, which outcome() shows as
  // the empty text.
  EXPECT_EQ(outcome(PyIter_Next(it.get())), "");
}

TEST_F(IterationTest, SequenceWithoutIterGetsASequenceIterator) {
  Ref seq(new_seq(3));
  Ref it(PyObject_GetIter(seq.get()));
  ASSERT_TRUE(it) << take_exception();
  EXPECT_TRUE(PySeqIter_Check(it.get()));
  EXPECT_EQ(std::string(Py_TYPE(it.get())->tp_name), "iterator");
  // The hint is what remains, so it is read before drain() moves the iterator on.
  Ref hint(PyObject_CallMethod(it.get(), (char *)"__length_hint__", nullptr));
  EXPECT_EQ(repr(hint.get()), "3");
  EXPECT_EQ(drain(it.get()), "0 1 2 end");
  // Exhausted for good: the sequence is not asked again.
  ((SeqObject *)seq.get())->last_index = -1;
  EXPECT_EQ(drain(it.get()), "end");
  EXPECT_EQ(((SeqObject *)seq.get())->last_index, -1);
  // The iterator is still alive here, so a count of 1 shows that it let go of the sequence when it
  // reached the end.
  EXPECT_EQ(Py_REFCNT(seq.get()), 1);
}

// Items 0 and 1 come out before index 2 fails. Unlike IndexError, the ValueError is not taken as
// the end of the sequence.
TEST_F(IterationTest, ErrorOfAnItemEndsTheIterationWithThatError) {
  Ref seq(new_seq(5, 2));
  Ref it(PyObject_GetIter(seq.get()));
  EXPECT_EQ(drain(it.get()), "0 1 ValueError: bad item");
}

// A type without __iter__ or sequence items and an __iter__ with a wrong result are refused by
// PyObject_GetIter itself, before a first item is asked for.
TEST_F(IterationTest, NonIterablesAndBadIteratorsAreTypeErrors) {
  Ref none = lit("None");
  Ref five = lit("5");
  Ref bad(new_plain(&BadIterType));
  EXPECT_EQ(outcome(PyObject_GetIter(none.get())), "TypeError: 'NoneType' object is not iterable");
  EXPECT_EQ(outcome(PyObject_GetIter(five.get())), "TypeError: 'int' object is not iterable");
  EXPECT_EQ(outcome(PyObject_GetIter(bad.get())), "TypeError: iter() returned non-iterator of type 'int'");
  EXPECT_EQ(outcome(_PyObject_NextNotImplemented(five.get())), "TypeError: 'int' object is not iterable");
}

// Pops and returns the first item of its list self.
PyObject *pop_first(PyObject *self, PyObject *) {
  // The new reference keeps the item alive while the slice assignment removes it from the list. On
  // an empty list the IndexError is passed on and the list is not touched.
  PyObject *item = PySequence_GetItem(self, 0);
  if (item != nullptr) PyList_SetSlice(self, 0, 1, nullptr);
  return item;
}

// Static because a function made by PyCFunction_New keeps a pointer to its definition.
PyMethodDef pop_first_def = {"pop_first", pop_first, METH_NOARGS, nullptr};

// The list is bound as the function's self, so what is left in it shows how many calls were made.
// The 0 is popped and compared but not yielded, and the second drain makes no call, which leaves
// the 5.
TEST_F(IterationTest, CallableIteratorStopsAtTheSentinel) {
  Ref values = lit("[3, 2, 1, 0, 5]");
  Ref func(PyCFunction_New(&pop_first_def, values.get()));
  Ref sentinel = lit("0");
  Ref it(PyCallIter_New(func.get(), sentinel.get()));
  ASSERT_TRUE(it);
  EXPECT_EQ(std::string(Py_TYPE(it.get())->tp_name), "callable-iterator");
  EXPECT_EQ(drain(it.get()), "3 2 1 end");
  EXPECT_EQ(drain(it.get()), "end");
  EXPECT_EQ(repr(values.get()), "[5]");

  // An error of the callable other than StopIteration passes through.
  Ref empty = lit("[]");
  Ref failing(PyCFunction_New(&pop_first_def, empty.get()));
  Ref it2(PyCallIter_New(failing.get(), sentinel.get()));
  // IndexError would end a sequence iterator quietly, but for a callable it is an error like any
  // other.
  EXPECT_EQ(drain(it2.get()), "IndexError: list index out of range");
}

// An exact tuple is returned as it is, with a new reference, by both PySequence_Tuple and
// PySequence_Fast. Anything else is iterated into a new object. The message given to
// PySequence_Fast is used only when the object cannot be iterated.
TEST_F(IterationTest, SequenceConversionsIterate) {
  Ref seq(new_seq(3));
  Ref tuple = lit("(1, 2)");
  Ref none = lit("None");
  EXPECT_EQ(outcome(PySequence_List(seq.get())), "[0, 1, 2]");
  EXPECT_EQ(outcome(PySequence_Tuple(seq.get())), "(0, 1, 2)");
  Ref same(PySequence_Tuple(tuple.get()));
  EXPECT_EQ(same.get(), tuple.get());
  Ref fast(PySequence_Fast(tuple.get(), "unused"));
  EXPECT_EQ(fast.get(), tuple.get());
  EXPECT_EQ(outcome(PySequence_Fast(seq.get(), "unused")), "[0, 1, 2]");
  EXPECT_EQ(outcome(PySequence_Fast(none.get(), "expected a sequence")), "TypeError: expected a sequence");
  EXPECT_EQ(outcome(PySequence_List(none.get())), "TypeError: 'NoneType' object is not iterable");
  Ref failing(new_seq(5, 1));
  EXPECT_EQ(outcome(PySequence_Tuple(failing.get())), "ValueError: bad item");
}

TEST_F(IterationTest, ContainsUsesSqContainsOrIterates) {
  Ref list = lit("[1, 2]");
  Ref seq(new_seq(3));
  Ref two = lit("2");
  Ref seven = lit("7");
  // The result has three values: 1 for found, 0 for not found and -1 for an error, so it must not
  // be read as a plain truth value.
  EXPECT_EQ(PySequence_Contains(list.get(), two.get()), 1);
  EXPECT_EQ(PySequence_Contains(list.get(), seven.get()), 0);
  EXPECT_EQ(PySequence_Contains(seq.get(), two.get()), 1);
  EXPECT_EQ(PySequence_Contains(seq.get(), seven.get()), 0);
  EXPECT_EQ(PySequence_Contains(seven.get(), two.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: argument of type 'int' is not iterable");
}

/* ---- sequences and mappings ------------------------------------------- */

using ProtocolTest = AbstractTest;

// Each object is put through both checks. Seq, with nothing but a length and items, is a sequence;
// KeyRepr, with nothing but a subscript, is a mapping; an int is neither.
TEST_F(ProtocolTest, ChecksTellSequencesFromMappings) {
  struct {
    const char *object;
    int sequence;
    int mapping;
  } cases[] = {
      {"[1]", 1, 0}, {"(1,)", 1, 0}, {"'a'", 1, 0}, {"1", 0, 0}, {"{}", 0, 1}, {"Seq", 1, 0}, {"KeyRepr", 0, 1},
  };
  for (const auto &c : cases) {
    Ref object(make(c.object));
    EXPECT_EQ(PySequence_Check(object.get()), c.sequence) << c.object;
    EXPECT_EQ(PyMapping_Check(object.get()), c.mapping) << c.object;
  }
}

TEST_F(ProtocolTest, TypeOfAnObjectIsANewReference) {
  Ref five = lit("5");
  // Read after the int exists, so that the difference of 1 comes from PyObject_Type alone.
  Py_ssize_t before = Py_REFCNT(&PyInt_Type);
  Ref type(PyObject_Type(five.get()));
  EXPECT_EQ(type.get(), (PyObject *)&PyInt_Type);
  EXPECT_EQ(Py_REFCNT(&PyInt_Type), before + 1);
}

/* ---- instance and subclass tests -------------------------------------- */

using InstanceTest = AbstractTest;

// isinstance and issubclass on the built-in types, tuples, old-style classes
// and deep nesting, with their messages, and the capsule calls' misuse are
// compared with the real interpreter's by tests/host/compare/instances.cpp.
TEST_F(InstanceTest, IsSubclassOfTypesAndTuples) {
  // A tuple matches when one of its members does: bool is no str but derives from int. Sub matches
  // Left through the tp_base set in ready_test_types().
  Ref int_or_str(PyTuple_Pack(2, (PyObject *)&PyString_Type, (PyObject *)&PyInt_Type));
  EXPECT_EQ(PyObject_IsSubclass((PyObject *)&PyBool_Type, (PyObject *)&PyInt_Type), 1);
  EXPECT_EQ(PyObject_IsSubclass((PyObject *)&PyInt_Type, (PyObject *)&PyBool_Type), 0);
  EXPECT_EQ(PyObject_IsSubclass((PyObject *)&PyBool_Type, int_or_str.get()), 1);
  EXPECT_EQ(PyObject_IsSubclass((PyObject *)&SubType, (PyObject *)&LeftType), 1);
  EXPECT_EQ(PyObject_IsSubclass((PyObject *)&LeftType, (PyObject *)&RightType), 0);
}

/* ---- buffers ---------------------------------------------------------- */

using BufferTest = AbstractTest;

TEST_F(BufferTest, GetBufferAndReleaseGoThroughTheBufferSlots) {
  Ref exporter(new_plain(&BufferType));
  ASSERT_TRUE(PyObject_CheckBuffer(exporter.get()));
  Py_buffer view{};
  ASSERT_EQ(PyObject_GetBuffer(exporter.get(), &view, PyBUF_SIMPLE), 0);
  EXPECT_EQ(view.buf, (void *)buffer_bytes);
  EXPECT_EQ(view.len, 4);
  // One reference belongs to the test and one to the view.
  EXPECT_EQ(Py_REFCNT(exporter.get()), 2);
  int releases = buffer_releases;
  PyBuffer_Release(&view);
  EXPECT_EQ(buffer_releases, releases + 1);
  // The cleared obj marks the view as released, and the exporter's count is back to the test's own
  // reference.
  EXPECT_EQ(view.obj, nullptr);
  EXPECT_EQ(Py_REFCNT(exporter.get()), 1);
}

TEST_F(BufferTest, ObjectWithoutTheBufferInterfaceIsATypeError) {
  Ref none = lit("None");
  EXPECT_FALSE(PyObject_CheckBuffer(none.get()));
  Py_buffer view{};
  // The view is zeroed and the call fails, so there is nothing to release afterwards.
  EXPECT_EQ(PyObject_GetBuffer(none.get(), &view, PyBUF_SIMPLE), -1);
  EXPECT_EQ(take_exception(), "TypeError: 'NoneType' does not have the buffer interface");
}

/* ---- capsules --------------------------------------------------------- */

int destructor_calls = 0;
// Copied out in the destructor, because the capsule cannot be asked once it is gone.
void *destroyed_context = nullptr;

void count_destruction(PyObject *capsule) {
  destructor_calls++;
  destroyed_context = PyCapsule_GetContext(capsule);
}

// Only the addresses of the two integers are compared. They are static, so they outlive each
// capsule that points to them.
int payload = 42;
int other_payload = 7;

using CapsuleTest = AbstractTest;

// The name works as a check on the pointer's kind: a lookup has to give an equal name, and null
// matches only a capsule without one. A capsule stores the name's address and makes no copy, so
// the names here are string literals.
TEST_F(CapsuleTest, HoldsAPointerUnderAName) {
  Ref capsule(PyCapsule_New(&payload, "mod.api", nullptr));
  ASSERT_TRUE(capsule);
  EXPECT_TRUE(PyCapsule_CheckExact(capsule.get()));
  EXPECT_EQ(std::string(Py_TYPE(capsule.get())->tp_name), "PyCapsule");
  EXPECT_EQ(PyCapsule_GetPointer(capsule.get(), "mod.api"), &payload);
  EXPECT_STREQ(PyCapsule_GetName(capsule.get()), "mod.api");
  EXPECT_TRUE(PyCapsule_IsValid(capsule.get(), "mod.api"));
  EXPECT_FALSE(PyCapsule_IsValid(capsule.get(), "mod.other"));
  EXPECT_FALSE(PyCapsule_IsValid(capsule.get(), nullptr));
  ASSERT_EQ(PyCapsule_SetPointer(capsule.get(), &other_payload), 0);
  ASSERT_EQ(PyCapsule_SetName(capsule.get(), nullptr), 0);
  EXPECT_EQ(PyCapsule_GetPointer(capsule.get(), nullptr), &other_payload);
  EXPECT_TRUE(starts_with(repr(capsule.get()), "<capsule object NULL at 0x")) << repr(capsule.get());
  ASSERT_EQ(PyCapsule_SetName(capsule.get(), "mod.api"), 0);
  EXPECT_TRUE(starts_with(repr(capsule.get()), "<capsule object \"mod.api\" at 0x")) << repr(capsule.get());
}

// Holds a plain pointer, not a Ref, so that the one Py_DECREF is visibly the moment the destructor
// runs. The context set before has to be readable from inside it.
TEST_F(CapsuleTest, DestructorRunsWhenTheCapsuleGoes) {
  int calls = destructor_calls;
  PyObject *capsule = PyCapsule_New(&payload, nullptr, count_destruction);
  ASSERT_EQ(PyCapsule_SetContext(capsule, &other_payload), 0);
  EXPECT_EQ(PyCapsule_GetDestructor(capsule), count_destruction);
  Py_DECREF(capsule);
  EXPECT_EQ(destructor_calls, calls + 1);
  EXPECT_EQ(destroyed_context, &other_payload);
}

// A module in sys.modules for the capsules to be imported from; it stays
// there, as the first import of a module does.
class CapsuleImportTest : public AbstractTest {
 protected:
  // Hides the base fixture's function of the same name, so that one is called explicitly; without
  // it the test types and caches would not be prepared. The two imports that fail are made once
  // here and their errors cleared.
  static void SetUpTestSuite() {
    AbstractTest::SetUpTestSuite();
    // A borrowed reference: sys.modules owns the module, so module_ is never released.
    module_ = PyImport_AddModule("capsule_host");
    PyCapsule_Import("capsule_host.absent", 0);
    PyCapsule_Import("no_such_capsule_module.api", 0);
    PyErr_Clear();
  }
  static PyObject *module_;
};

PyObject *CapsuleImportTest::module_ = nullptr;

// The part before the dot is imported as a module and the rest is looked up as an attribute. The
// capsule found there must also bear the full dotted name, which is why the one named elsewhere is
// refused though the attribute exists.
TEST_F(CapsuleImportTest, ImportFollowsTheDottedNameFromAModule) {
  PyObject *module = module_;
  ASSERT_TRUE(module);
  Ref capsule(PyCapsule_New(&payload, "capsule_host.api", nullptr));
  Ref misnamed(PyCapsule_New(&payload, "elsewhere", nullptr));
  PyObject_SetAttrString(module, "api", capsule.get());
  PyObject_SetAttrString(module, "misnamed", misnamed.get());

  EXPECT_EQ(PyCapsule_Import("capsule_host.api", 0), &payload);
  EXPECT_EQ(PyCapsule_Import("capsule_host.api", 1), &payload);
  EXPECT_EQ(PyCapsule_Import("capsule_host.misnamed", 0), nullptr);
  EXPECT_EQ(take_exception(), "AttributeError: PyCapsule_Import \"capsule_host.misnamed\" is not valid");
  EXPECT_EQ(PyCapsule_Import("capsule_host.absent", 0), nullptr);
  EXPECT_EQ(take_exception(), "AttributeError: 'module' object has no attribute 'absent'");
  EXPECT_EQ(PyCapsule_Import("no_such_capsule_module.api", 0), nullptr);
  EXPECT_EQ(take_exception(), "ImportError: PyCapsule_Import could not import module \"no_such_capsule_module\"");

  // Setting an attribute to null deletes it. The module outlives the test, so the capsules would
  // otherwise stay alive in it.
  PyObject_SetAttrString(module, "api", nullptr);
  PyObject_SetAttrString(module, "misnamed", nullptr);
}

}  // namespace

/* ---- allocation failures ---------------------------------------------- */

namespace {

// The argument is borrowed, so returning it takes a new reference.
PyObject *identity(PyObject *, PyObject *arg) {
  Py_INCREF(arg);
  return arg;
}

PyMethodDef identity_def = {"identity", identity, METH_O, nullptr};

// An operation returns a new reference, or null with an exception set, and releases everything
// else it made. It must allocate the same number of times on each run, because the count from one
// run sets how many failures are tried.
struct AllocationCase {
  const char *name;
  std::function<PyObject *()> operation;
};

void PrintTo(const AllocationCase &c, std::ostream *os) { *os << c.name; }

class AllocationFailureTest : public AbstractTest, public ::testing::WithParamInterface<AllocationCase> {};

// Fails each allocation of the operation in turn: every run either
// succeeds or ends in MemoryError, and none leaves anything behind.
TEST_P(AllocationFailureTest, EveryFailedAllocationIsAMemoryError) {
  const AllocationCase &c = GetParam();
  // A first run, uncounted, lets the operation create whatever it makes only once. The second run
  // gives the number of allocations: with a count of 4, the loop fails the first, second, third
  // and fourth in turn.
  Py_XDECREF(c.operation());
  PyErr_Clear();
  Py_ssize_t before = PyHost_AllocationCount();
  Py_XDECREF(c.operation());
  ASSERT_EQ(take_exception(), "");
  Py_ssize_t count = PyHost_AllocationCount() - before;
  // A count of 0 would let the test pass without trying a single failure.
  ASSERT_GT(count, 0);
  for (Py_ssize_t i = 1; i <= count; i++) {
    LeakCheck leaks;
    PyHost_FailAllocation(i);
    PyObject *result = c.operation();
    // Disarmed before the result is examined, so that reading the exception, which may allocate,
    // cannot fail as well.
    PyHost_FailAllocation(0);
    if (result == nullptr) {
      // A result that is not null is accepted too, as an operation may do without an allocation
      // that failed.
      EXPECT_EQ(take_exception(), "MemoryError") << "allocation " << i;
    }
    // Released ahead of the leak check, which would otherwise count the result.
    Py_XDECREF(result);
    EXPECT_TRUE(leaks.clean()) << "allocation " << i;
  }
}

// The 1000 is above the small integers that CPython keeps ready, so building the argument takes an
// allocation of its own.
PyObject *call_builtin() {
  Ref func(PyCFunction_NewEx(&identity_def, nullptr, nullptr));
  if (!func) return nullptr;
  return PyObject_CallFunction(func.get(), (char *)"(i)", 1000);
}

// The method is bound to None, so the call with no arguments still passes None to identity as its
// single argument.
PyObject *call_bound_method() {
  Ref func(PyCFunction_NewEx(&identity_def, nullptr, nullptr));
  if (!func) return nullptr;
  Ref method(PyMethod_New(func.get(), Py_None, nullptr));
  if (!method) return nullptr;
  return PyObject_CallObject(method.get(), nullptr);
}

// Each step runs only if the one before it succeeded. The first MemoryError thus stays the pending
// exception, and no call is given a null object.
PyObject *instantiate_classic_class() {
  Ref name(PyString_FromString("Alloc"));
  Ref dict(name ? PyDict_New() : nullptr);
  Ref cls(dict ? PyClass_New(nullptr, dict.get(), name.get()) : nullptr);
  return cls ? PyObject_CallObject(cls.get(), nullptr) : nullptr;
}

PyObject *list_of_sequence() {
  Ref seq(new_seq(3));
  return seq ? PySequence_List(seq.get()) : nullptr;
}

// The bounds are large enough that the slice object needs newly allocated ints, which adds to the
// allocations that can fail.
PyObject *slice_through_subscript() {
  Ref mapping(new_plain(&KeyReprType));
  return mapping ? PySequence_GetSlice(mapping.get(), 1000, 2000) : nullptr;
}

PyObject *new_capsule() { return PyCapsule_New(&payload, "alloc", nullptr); }

PyObject *int_of_text() {
  Ref text(PyString_FromString("123456"));
  return text ? PyNumber_Int(text.get()) : nullptr;
}

// The list is built anew on each call because pop_first empties it. The 3 and 2 are collected, the
// 0 stops the iterator, and the result is (3, 2).
PyObject *call_iterator() {
  Ref values(Py_BuildValue("[iii]", 3, 2, 0));
  if (!values) return nullptr;
  Ref func(PyCFunction_New(&pop_first_def, values.get()));
  Ref sentinel(PyInt_FromLong(0));
  Ref it(func && sentinel ? PyCallIter_New(func.get(), sentinel.get()) : nullptr);
  return it ? PySequence_Tuple(it.get()) : nullptr;
}

// The frame keeps its own reference to the local, so the caller is given a new one.
PyObject *second_local(PyFrameObject *frame) {
  Py_INCREF(frame->f_localsplus[1]);
  return frame->f_localsplus[1];
}

// An interpreter function called with a keyword and a default.
PyObject *call_function_with_keywords() {
  // Of the three parameters, the first is 1000 by position, the second 2000 by the keyword a1, and
  // the third falls back to the default 3000. second_local returns the 2000.
  Ref globals(PyDict_New());
  Ref func(globals ? PyHost_NewNativeFunction("kw", 3, nullptr, CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE, second_local,
                                              globals.get())
                   : nullptr);
  Ref defaults(func ? Py_BuildValue("(i)", 3000) : nullptr);
  // The defaults exist only if the function does, so the first test also keeps a null function
  // from reaching PyFunction_SetDefaults.
  if (!defaults || PyFunction_SetDefaults(func.get(), defaults.get()) < 0) return nullptr;
  Ref args(Py_BuildValue("(i)", 1000));
  Ref kw(args ? Py_BuildValue("{si}", "a1", 2000) : nullptr);
  return kw ? PyObject_Call(func.get(), args.get(), kw.get()) : nullptr;
}

// The last argument names each test after its case instead of its index. googletest allows only
// letters, digits and underscores in such names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Operations, AllocationFailureTest,
    ::testing::Values(AllocationCase{"CallBuiltin", call_builtin}, AllocationCase{"CallBoundMethod", call_bound_method},
                      AllocationCase{"InstantiateClassicClass", instantiate_classic_class},
                      AllocationCase{"ListOfSequence", list_of_sequence},
                      AllocationCase{"SliceThroughSubscript", slice_through_subscript},
                      AllocationCase{"NewCapsule", new_capsule}, AllocationCase{"IntOfText", int_of_text},
                      AllocationCase{"CallIterator", call_iterator},
                      AllocationCase{"CallFunctionWithKeywords", call_function_with_keywords}),
    [](const ::testing::TestParamInfo<AllocationCase> &case_info) { return case_info.param.name; });

}  // namespace
