// The dict's table against the real CPython 2.7: the same history of
// insertions, deletions, popitem, copies and merges, run on the host and on
// 2.7, gives the same iteration order; and the hashes the table is built
// on, and the small ints' identity, are 2.7's.

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/interpreter.h"
#include "support/python27.h"

namespace {

using testsupport::InterpreterTest;
using testsupport::Ref;
using testsupport::repr;
using testsupport::run_python27;
using testsupport::take_exception;

// A key: its Python 2 literal and how the host makes it.
struct Key {
  // Spliced into the generated program as it stands, so it must be a complete Python 2 expression.
  std::string literal;
  // Returns a new reference, or NULL with an exception set. The functions below capture their data
  // by value, so a Key can be copied and can outlive the arguments it was made from.
  std::function<PyObject *()> make;
};

// A quoted literal with every byte or code point past ASCII escaped, since
// the source reaches 2.7 without an encoding declaration.
std::string escaped(const std::vector<unsigned long> &units) {
  std::string text = "'";
  for (unsigned long c : units) {
    char buffer[16];
    // The backslash and the quote are printable but would change the literal's meaning, so they
    // are escaped as well.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
      text += (char)c;
      continue;
    }
    snprintf(buffer, sizeof(buffer), c < 0x100 ? "\\x%02lx" : c < 0x10000 ? "\\u%04lx" : "\\U%08lx", c);
    text += buffer;
  }
  return text + "'";
}

// The code points of UTF-8 text (well formed, as the tables below give it).
std::vector<unsigned long> code_points(const std::string &utf8) {
  std::vector<unsigned long> points;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = (unsigned char)utf8[i];
    // The lead byte tells how many continuation bytes follow. The loop has no increment of its
    // own, since i advances by the whole sequence at the end of the body.
    int extra = lead < 0x80 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : 3;
    // The shift leaves the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three and
    // 0x07 for four. For e2 82 ac that gives 2, then 0x82 after the second byte and 0x20ac after
    // the third.
    unsigned long c = extra == 0 ? lead : lead & (0x3f >> extra);
    for (int k = 1; k <= extra; k++) c = (c << 6) | ((unsigned char)utf8[i + k] & 0x3f);
    points.push_back(c);
    i += 1 + extra;
  }
  return points;
}

// A str key, escaped byte by byte. The loop reads unsigned char, because a sign-extended 0x80
// would become a huge unit and be written as the wrong escape.
Key S(const std::string &text) {
  std::vector<unsigned long> bytes;
  for (unsigned char c : text) bytes.push_back(c);
  return {escaped(bytes), [text] { return PyString_FromStringAndSize(text.data(), (Py_ssize_t)text.size()); }};
}
// A unicode key. Its literal is written from code points while the host decodes the UTF-8 bytes,
// so both sides end up with the same text.
Key U(const std::string &utf8) {
  return {"u" + escaped(code_points(utf8)),
          [utf8] { return PyUnicode_DecodeUTF8(utf8.data(), (Py_ssize_t)utf8.size(), nullptr); }};
}
Key I(long value) {
  return {std::to_string(value), [value] { return PyInt_FromLong(value); }};
}
// A long key even when the value would fit an int, because of the L suffix on one side and
// PyLong_FromString on the other. The cast is there because that function takes a non-const char
// pointer.
Key L(const std::string &digits) {
  return {digits + "L", [digits] { return PyLong_FromString(const_cast<char *>(digits.c_str()), nullptr, 10); }};
}
// The same text serves as the Python literal and as the input of std::stod, so both sides parse
// one decimal string rather than a rounded reprint of it.
Key F(const std::string &literal) {
  return {literal, [literal] { return PyFloat_FromDouble(std::stod(literal)); }};
}
// A tuple key, which may nest. A single item needs the trailing comma: (1,) is a tuple, while (1)
// is just the int.
Key T(std::vector<Key> items) {
  std::string literal = "(";
  for (size_t i = 0; i < items.size(); i++) literal += (i ? ", " : "") + items[i].literal;
  literal += items.size() == 1 ? ",)" : ")";
  return {literal, [items] {
            PyObject *t = PyTuple_New((Py_ssize_t)items.size());
            for (size_t i = 0; t != nullptr && i < items.size(); i++) {
              PyObject *item = items[i].make();
              if (item == nullptr)
                Py_CLEAR(t);
              else
                PyTuple_SET_ITEM(t, (Py_ssize_t)i, item);
            }
            return t;
          }};
}

// One step of a history. Values are the step's number, so that a replaced
// value shows.
struct Step {
  enum Kind { set, del, set_range, del_range, popitem, copy, dict_of, clear, update_from_dict, update_from_pairs } kind;
  std::vector<Key> keys;  // set, del, update_*
  // The upper bound is excluded, so set_range(0, 3) touches k0, k1 and k2.
  long from = 0, to = 0;  // *_range: the keys 'k<from>' .. 'k<to - 1>'
};

// These helpers fill in just the fields their kind uses and leave the others at their defaults.
Step set(Key k) { return {Step::set, {k}}; }
Step del(Key k) { return {Step::del, {k}}; }
Step set_range(long from, long to) { return {Step::set_range, {}, from, to}; }
Step del_range(long from, long to) { return {Step::del_range, {}, from, to}; }
Step popitem() { return {Step::popitem}; }
Step copy() { return {Step::copy}; }
Step dict_of() { return {Step::dict_of}; }
Step clear() { return {Step::clear}; }
Step update_from_dict(std::vector<Key> keys) { return {Step::update_from_dict, keys}; }
Step update_from_pairs(std::vector<Key> keys) { return {Step::update_from_pairs, keys}; }

struct History {
  const char *name;
  std::vector<Step> steps;
};

// The Python 2 program that runs the history and prints what the host's run
// prints: each popped item, then the dict.
std::string as_python(const History &h) {
  std::string src = "d = {}\n";
  // Counts the steps exactly as run_steps does, including those that store nothing. The third step
  // of a history thus stores 2 on both sides, and a range step stores one value under all its
  // keys.
  long n = 0;
  for (const Step &s : h.steps) {
    std::string v = std::to_string(n++);
    switch (s.kind) {
      case Step::set:
        src += "d[" + s.keys[0].literal + "] = " + v + "\n";
        break;
      case Step::del:
        src += "del d[" + s.keys[0].literal + "]\n";
        break;
      case Step::set_range:
        src +=
            "for i in range(" + std::to_string(s.from) + ", " + std::to_string(s.to) + "): d['k%d' % i] = " + v + "\n";
        break;
      case Step::del_range:
        src += "for i in range(" + std::to_string(s.from) + ", " + std::to_string(s.to) + "): del d['k%d' % i]\n";
        break;
      case Step::popitem:
        src += "print repr(d.popitem())\n";
        break;
      case Step::copy:
        src += "d = d.copy()\n";
        break;
      case Step::dict_of:
        src += "d = dict(d)\n";
        break;
      case Step::clear:
        src += "d.clear()\n";
        break;
      case Step::update_from_dict:
      case Step::update_from_pairs:
        // The source dict is filled in the same key order as in run_steps. Its own iteration order
        // decides the order in which update inserts into d, so a difference here would show up in
        // the result.
        src += "e = {}\n";
        for (const Key &k : s.keys) src += "e[" + k.literal + "] = " + v + "\n";
        src += s.kind == Step::update_from_dict ? "d.update(e)\n" : "d.update(e.items())\n";
        break;
    }
  }
  return src + "print repr(d)\n";
}

// Must spell the keys as the 'k%d' in as_python does, or the two histories would use different
// strings.
PyObject *range_key(long i) { return PyString_FromFormat("k%ld", i); }

// Runs the history on the host, on `d`; the printed text, or the first failure.
std::string run_steps(const History &h, PyObject *&d) {
  std::string out;
  long n = 0;
  // Keeps what was printed so far and appends the exception, so a mismatch shows how far the host
  // got.
  auto failed = [&out] { return out + "<" + take_exception() + ">"; };
  for (const Step &s : h.steps) {
    // Advances on every step, whether or not the value is used, to stay level with the numbering
    // in as_python.
    Ref v(PyInt_FromLong(n++));
    switch (s.kind) {
      case Step::set:
      case Step::del: {
        Ref k(s.keys[0].make());
        if (!k) return failed();
        int status = s.kind == Step::set ? PyDict_SetItem(d, k.get(), v.get()) : PyDict_DelItem(d, k.get());
        if (status < 0) return failed();
        break;
      }
      case Step::set_range:
      case Step::del_range:
        for (long i = s.from; i < s.to; i++) {
          Ref k(range_key(i));
          int status = s.kind == Step::set_range ? PyDict_SetItem(d, k.get(), v.get()) : PyDict_DelItem(d, k.get());
          if (status < 0) return failed();
        }
        break;
      case Step::popitem: {
        Ref item(PyObject_CallMethod(d, (char *)"popitem", nullptr));
        if (!item) return failed();
        out += repr(item.get()) + "\n";
        break;
      }
      case Step::copy:
      case Step::dict_of: {
        // The argument tuple holds a reference to the old dict until the end of this block, so
        // that dict outlives the release below.
        Ref args(Py_BuildValue("(O)", d));
        PyObject *other =
            s.kind == Step::copy ? PyDict_Copy(d) : PyObject_Call((PyObject *)&PyDict_Type, args.get(), nullptr);
        if (other == nullptr) return failed();
        // The old dict is released only once its replacement exists. After a failure d still
        // refers to a valid dict, which run_on_host releases.
        Py_DECREF(d);
        d = other;
        break;
      }
      case Step::clear:
        PyDict_Clear(d);
        break;
      case Step::update_from_dict:
      case Step::update_from_pairs: {
        Ref e(PyDict_New());
        for (const Key &key : s.keys) {
          Ref k(key.make());
          if (!k || PyDict_SetItem(e.get(), k.get(), v.get()) < 0) return failed();
        }
        // For a dict argument the reference in e moves to arg. Otherwise arg is a new list of
        // pairs in e's iteration order, just as e.items() gives.
        Ref arg(s.kind == Step::update_from_dict ? e.release() : PyDict_Items(e.get()));
        Ref result(PyObject_CallMethod(d, (char *)"update", (char *)"(O)", arg.get()));
        if (!result) return failed();
        break;
      }
    }
  }
  // The repr lists the items in iteration order, so comparing the text compares the order as well
  // as the contents.
  return out + repr(d) + "\n";
}

std::string run_on_host(const History &h) {
  PyObject *d = PyDict_New();
  // run_steps may put another dict in d, so the release below applies to whichever one the history
  // ended with.
  std::string out = run_steps(h, d);
  Py_DECREF(d);
  return out;
}

// A long history drawn at random (a fixed seed, so the same every run) from
// keys of several kinds, some colliding, with every kind of step.
History random_history(const char *name, unsigned seed) {
  // The sequence of mt19937 is fixed by the C++ standard. Taking remainders of it, rather than
  // using a distribution class, keeps the history the same with every standard library.
  std::mt19937 random(seed);
  std::vector<Key> pool;
  // The values run from -40 to 48 in steps of 8. An int hashes to itself, so their low three bits
  // are all zero and they start at the same slot of an eight-slot table.
  for (long i = 0; i < 12; i++) pool.push_back(I(i * 8 - 40));  // collide in small tables
  for (long i = 0; i < 12; i++) pool.push_back(S("im_" + std::to_string(i)));
  for (long i = 0; i < 6; i++) pool.push_back(U("u" + std::to_string(i)));
  for (long i = 0; i < 6; i++) pool.push_back(T({I(i), S("t")}));
  for (const char *f : {"0.5", "-2.25", "1e+100", "3.0"}) pool.push_back(F(f));
  pool.push_back(L("100000000000000000000"));
  History h{name, {}};
  for (int i = 0; i < 1500; i++) {
    // Out of 100 draws, about 55 set a key, 30 set and delete one, 8 set one and pop an item, 4
    // copy, 2 rebuild through dict() and 1 clears. With clear this rare, the dict has time to grow
    // between resets.
    unsigned r = random() % 100;
    const Key &k = pool[random() % pool.size()];
    std::vector<Step> steps;
    if (r < 55) {
      steps = {set(k)};
    } else if (r < 85) {
      // Setting the key first guarantees that it is there to delete, as a KeyError would end the
      // history. The deletion then leaves a dummy in the table.
      steps = {set(k), del(k)};
    } else if (r < 93) {
      steps = {set(k), popitem()};  // never on an empty dict
    } else if (r < 97) {
      steps = {copy()};
    } else if (r < 99) {
      steps = {dict_of()};
    } else {
      steps = {clear()};
    }
    h.steps.insert(h.steps.end(), steps.begin(), steps.end());
  }
  return h;
}

class DictOrderTest : public InterpreterTest, public ::testing::WithParamInterface<History> {};

// googletest finds this overload by argument type and shows the history's name instead of the raw
// bytes of the object.
void PrintTo(const History &h, std::ostream *os) { *os << h.name; }

TEST_P(DictOrderTest, IteratesAsTheRealInterpreter) {
  SKIP_WITHOUT_PYTHON27();
  const History &h = GetParam();
  // On a mismatch the generated program is printed, so that it can be run by hand.
  EXPECT_EQ(run_on_host(h), run_python27(as_python(h))) << as_python(h);
}

// The short histories aim at single rules of the table, and the random ones mix them. An example
// is the set 0, 8, 16 and 24, which have the same low three bits: in an eight-slot table they all
// want slot 0, so their order depends on the probe sequence. Deleting 8 and then setting 9 shows
// how a dummy on such a path is treated.
INSTANTIATE_TEST_SUITE_P(
    Histories, DictOrderTest,
    ::testing::Values(
        History{"the pipeline's globals, one replaced, one deleted and set again",
                {set(S("jpg_file")), set(S("im_inp")), set(S("im_gray")), set(S("thresh_val")), set(S("im_thresh_1")),
                 set(S("_")), set(S("im_thresh_2")), set(S("im_inp")), del(S("im_gray")), set(S("im_gray"))}},
        History{"ints that collide in eight slots",
                {set(I(0)), set(I(8)), set(I(16)), set(I(1)), set(I(24)), del(I(8)), set(I(9))}},
        History{"a probe that wraps below its first slot", {set(I(7)), set(I(15)), set(I(23)), del(I(7)), set(I(31))}},
        History{"negative ints, -1 hashing as -2", {set(I(-1)), set(I(-2)), set(I(1)), set(I(-5)), set(I(7))}},
        History{"keys of every hashed kind",
                {set(S("a")), set(U("b")), set(I(3)), set(L("4")), set(F("1.5")), set(T({I(1), I(2)})),
                 set(L("1000000000000000000000000000000")), set(F("-0.25")), set(T({S("x"), T({F("2.5")})})),
                 set(F("1e+300")), set(L("-18446744073709551616"))}},
        History{"equal keys of different kinds are one key",
                {set(I(2)), set(F("2.0")), set(L("2")), set(S("t")), set(U("t")), set(T({I(1)})), set(T({F("1.0")}))}},
        History{"deletions leave dummies that insertions reuse",
                {set(S("a")), set(S("b")), set(S("c")), set(S("d")), set(S("e")), del(S("b")), del(S("c")), set(S("f")),
                 set(S("g")), set(S("b"))}},
        History{"growth through several sizes", {set_range(0, 200)}},
        History{"dummies force a rebuild of the same size",
                {set(S("a")), set(S("b")), del(S("a")), set(S("c")), del(S("b")), set(S("d")), del(S("c")), set(S("e")),
                 del(S("d")), set(S("f")), del(S("e")), set(S("g"))}},
        History{"deleting most, then adding, shrinks the table",
                {set_range(0, 300), del_range(0, 295), set_range(1000, 1010)}},
        History{"popitem in turn, with insertions between",
                {set_range(0, 12), popitem(), popitem(), popitem(), set(S("new")), popitem(), popitem(), popitem(),
                 popitem()}},
        History{"popitem takes slot 0 when it is live", {set(I(8)), set(I(1)), set(I(0)), popitem(), popitem()}},
        History{"popitem after clear", {set_range(0, 9), popitem(), clear(), set(I(3)), set(I(11)), popitem()}},
        History{"a copy drops the dummies", {set_range(0, 13), del_range(0, 6), copy()}},
        History{"dict() of a dict", {set_range(0, 40), del_range(10, 30), dict_of()}},
        History{"update from a dict",
                {set(S("x")), set(S("y")), update_from_dict({S("z"), S("x"), S("w"), S("v"), S("u"), S("t")})}},
        History{"update from pairs", {set(S("x")), update_from_pairs({S("z"), S("y"), S("w")})}},
        History{"past 50000 entries the table doubles", {set_range(0, 50010), del_range(0, 49990), set(S("last"))}},
        random_history("a random history", 1), random_history("another random history", 2)));

// ------------------------------------------------------------ ordering

// Dicts made from (key, value) pairs, for the ordering comparisons.
using Items = std::vector<std::pair<Key, Key>>;

// Yields a single expression, so that it can stand on the right of an assignment. The inner list
// runs __setitem__ for each pair, and the index 1 then picks d out of the two-element tuple.
std::string items_literal(const Items &items) {
  // Set in order, so that both sides have one history.
  std::string src = "(lambda d: ([d.__setitem__(k, v) for k, v in [";
  for (const auto &kv : items) src += "(" + kv.first.literal + ", " + kv.second.literal + "), ";
  return src + "]], d)[1])({})";
}

// After a failure d is NULL and stays so, because the first test in the condition stops any later
// insertion. The result is then NULL with the exception pending.
PyObject *make_items(const Items &items) {
  PyObject *d = PyDict_New();
  for (const auto &kv : items) {
    Ref k(kv.first.make()), v(kv.second.make());
    if (d == nullptr || !k || !v || PyDict_SetItem(d, k.get(), v.get()) < 0) Py_CLEAR(d);
  }
  return d;
}

TEST_F(InterpreterTest, DictsOrderAsInTheRealInterpreter) {
  SKIP_WITHOUT_PYTHON27();
  // In 2.7 the shorter dict is the lesser one. At equal length the smallest key at which they
  // differ decides, and then its values: {1: 2} against {1: 3} differs at key 1 and is less
  // because 2 < 3. The pairs cover these rules, and one pair differs only in insertion order.
  const std::vector<std::pair<Items, Items>> pairs = {
      {{}, {{I(1), I(2)}}},
      {{{I(1), I(2)}}, {{I(1), I(3)}}},
      {{{I(1), I(2)}}, {{I(2), I(2)}}},
      {{{S("a"), I(1)}, {S("b"), I(2)}}, {{S("a"), I(1)}, {S("b"), I(3)}}},
      {{{S("a"), I(1)}, {S("b"), I(2)}}, {{S("a"), I(1)}, {S("c"), I(2)}}},
      {{{S("a"), I(1)}, {S("b"), I(2)}}, {{S("b"), I(2)}, {S("a"), I(1)}}},
      {{{I(1), S("x")}, {I(2), S("y")}}, {{I(1), S("x")}, {I(3), S("a")}}},
      {{{T({I(1), I(2)}), F("1.5")}}, {{T({I(1), I(3)}), F("0.5")}}},
      {{{S("z"), I(0)}, {S("y"), I(9)}, {S("x"), I(5)}}, {{S("z"), I(0)}, {S("y"), I(8)}, {S("w"), I(5)}}},
  };
  std::string python, host;
  for (const auto &p : pairs) {
    // Both directions are compared, so a result with the wrong sign on one side cannot hide.
    python += "a, b = " + items_literal(p.first) + ", " + items_literal(p.second) + "\n" +
              "print cmp(a, b), cmp(b, a), a < b, a <= b, a > b, a >= b, a == b\n";
    Ref a(make_items(p.first)), b(make_items(p.second));
    ASSERT_TRUE(a && b) << take_exception();
    host +=
        std::to_string(PyObject_Compare(a.get(), b.get())) + " " + std::to_string(PyObject_Compare(b.get(), a.get()));
    // The operators must follow the order in the Python print statement. An error result of -1
    // would be written as True here, which is why the pending exception is checked after the loop.
    for (int op : {Py_LT, Py_LE, Py_GT, Py_GE, Py_EQ})
      host += PyObject_RichCompareBool(a.get(), b.get(), op) ? " True" : " False";
    host += "\n";
  }
  EXPECT_FALSE(PyErr_Occurred()) << take_exception();
  EXPECT_EQ(host, run_python27(python)) << python;
}

// ------------------------------------------------------------ failed growth

// Where 2.7 puts the new key in and then fails to grow the table (reporting
// MemoryError with the key stored), the host has the new table first: a
// failure leaves the dictionary as it was, and a success gives 2.7's table.
TEST_F(InterpreterTest, AFailedGrowthLeavesTheDictionaryAsItWas) {
  // The table grows once two thirds of it are filled. With 8 slots that is the 6th key, after
  // which 6 * 4 = 24 calls for 32 slots. The 22nd key fills those far enough, and 22 * 4 = 88
  // calls for 128, which grow at the 86th key.
  for (long size : {5L, 21L, 85L}) {  // the insertion after each of these grows the table
    Ref d(PyDict_New());
    for (long i = 0; i < size; i++) ASSERT_EQ(PyDict_SetItem(d.get(), Ref(range_key(i)).get(), Py_None), 0);
    std::string before = repr(d.get());
    // The key is made before the failure is armed, so the first allocation to fail belongs to the
    // insertion and not to the string.
    Ref key(range_key(size));
    PyHost_FailAllocation(1);
    int status = PyDict_SetItem(d.get(), key.get(), Py_True);
    PyHost_FailAllocation(0);
    EXPECT_EQ(status, -1) << size;
    EXPECT_EQ(take_exception(), "MemoryError") << size;
    EXPECT_EQ(repr(d.get()), before) << size;
    EXPECT_EQ(PyDict_GetItem(d.get(), key.get()), nullptr) << size;

    // The same insertion now succeeds, so the earlier failure must not have left the dict unable
    // to grow.
    ASSERT_EQ(PyDict_SetItem(d.get(), key.get(), Py_True), 0);
    // Built with the same insertions but without a failure, this shows the order the table should
    // have. Any trace left by the failed attempt would make the two texts differ.
    Ref fresh(PyDict_New());
    for (long i = 0; i <= size; i++)
      ASSERT_EQ(PyDict_SetItem(fresh.get(), Ref(range_key(i)).get(), i == size ? Py_True : Py_None), 0);
    EXPECT_EQ(repr(d.get()), repr(fresh.get())) << size;
  }
}

// ------------------------------------------------------------ silent lookups

// A key that hashes as the str "msg" and whose equality test fails, as a
// failed allocation in a unicode comparison does.
long msg_hash;
PyObject *failing_richcompare(PyObject *, PyObject *, int) {
  PyErr_SetString(PyExc_MemoryError, "comparison failed");
  return nullptr;
}
// Reads the variable when it is called, so msg_hash must be set before a key of this type goes
// into a dict.
long hash_as_msg(PyObject *) { return msg_hash; }
void failing_dealloc(PyObject *self) { PyObject_Free(self); }
PyTypeObject FailingKey_Type = {PyVarObject_HEAD_INIT(&PyType_Type, 0) "failingkey", sizeof(PyObject)};

class FailingKeyTest : public InterpreterTest {
 protected:
  // Prepares the static type on the first test to need it and skips that afterwards, since a ready
  // type must not have its slots changed.
  void SetUp() override {
    testsupport::ensure_interpreter();
    if (!(FailingKey_Type.tp_flags & Py_TPFLAGS_READY)) {
      FailingKey_Type.tp_dealloc = failing_dealloc;
      FailingKey_Type.tp_hash = hash_as_msg;
      FailingKey_Type.tp_richcompare = failing_richcompare;
      FailingKey_Type.tp_flags = Py_TPFLAGS_DEFAULT;
      ASSERT_EQ(PyType_Ready(&FailingKey_Type), 0);
    }
    InterpreterTest::SetUp();
  }
};

TEST_F(FailingKeyTest, GetItemOfAStrKeyStaysSilentWhenAComparisonFails) {
  Ref msg(PyString_InternFromString("msg"));
  // Has to come before the insertion below. Otherwise the failing key would be stored under
  // another hash, and the lookups might never compare the two keys.
  msg_hash = PyObject_Hash(msg.get());
  Ref d(PyDict_New());
  Ref failing(PyObject_New(PyObject, &FailingKey_Type));
  // The dict is empty, so this insertion compares nothing and succeeds. The key now occupies the
  // first slot a lookup of "msg" probes, with an equal hash, which forces the comparison that
  // fails.
  ASSERT_EQ(PyDict_SetItem(d.get(), failing.get(), Py_True), 0);
  EXPECT_EQ(PyDict_GetItem(d.get(), msg.get()), nullptr);
  EXPECT_FALSE(PyErr_Occurred()) << take_exception();
  // An exception pending before the lookup is the one pending after it.
  PyErr_SetString(PyExc_ValueError, "pending");
  EXPECT_EQ(PyDict_GetItem(d.get(), msg.get()), nullptr);
  EXPECT_EQ(take_exception(), "ValueError: pending");
  // Everywhere else the failure is the caller's to see.
  EXPECT_EQ(PyDict_SetItem(d.get(), msg.get(), Py_False), -1);
  EXPECT_EQ(take_exception(), "MemoryError: comparison failed");
  EXPECT_EQ(PyDict_Contains(d.get(), msg.get()), -1);
  EXPECT_EQ(take_exception(), "MemoryError: comparison failed");
}

// ------------------------------------------------------------ hashes

class HashTest : public InterpreterTest {};

TEST_F(HashTest, HashesAreTheRealInterpreters) {
  SKIP_WITHOUT_PYTHON27();
  // The numbers include both ends of a 64-bit long and values just beyond them, where a long no
  // longer fits one machine word. Since -1 is the error return of a hash function, the value -1
  // hashes as -2, and this applies to int, long and float alike. The smallest long is written as a
  // subtraction because its digits alone do not fit the type.
  const std::vector<Key> keys = {
      S(""),
      S("a"),
      S("abc"),
      S("im_thresh_1"),
      S("\x80\xff"),
      U(""),
      U("abc"),
      U("im_thresh_1"),
      U("\xe2\x82\xac"),
      U("\xf0\x9f\x98\x80"),
      U("caf\xc3\xa9"),
      I(0),
      I(1),
      I(-1),
      I(-2),
      I(9223372036854775807L),
      I(-9223372036854775807L - 1),
      L("0"),
      L("-1"),
      L("-2"),
      L("9223372036854775808"),
      L("18446744073709551615"),
      L("18446744073709551616"),
      L("-1180591620717411303424"),
      L("1000000000000000000000000000000"),
      F("0.0"),
      F("-0.0"),
      F("1.5"),
      F("-1.0"),
      F("-1.5"),
      F("0.1"),
      F("1e+300"),
      F("1e-300"),
      F("4.611686018427388e+18"),
      F("9.223372036854776e+18"),
      F("1e+20"),
      F("-1e+20"),
      F("123456.789"),
      T({}),
      T({I(1), I(2)}),
      T({I(2), I(1)}),
      T({I(-1)}),
      T({S("a"), T({F("1.5"), U("b")})}),
  };
  std::string python = "for x in [";
  std::string host;
  for (const Key &k : keys) {
    python += k.literal + ", ";
    Ref o(k.make());
    ASSERT_TRUE(o) << k.literal;
    host += std::to_string(PyObject_Hash(o.get())) + "\n";
  }
  // Python 2 has no literals for the infinities and NaN, so they cannot be Key entries and are
  // added at the end of the list. The host loop below must take them in the same order.
  python += "float('inf'), float('-inf'), float('nan')]: print hash(x)\n";
  for (double special : {(double)HUGE_VAL, -(double)HUGE_VAL, (double)NAN})
    host += std::to_string(PyObject_Hash(Ref(PyFloat_FromDouble(special)).get())) + "\n";
  EXPECT_EQ(host, run_python27(python));
}

// ------------------------------------------------------------ small ints

TEST_F(HashTest, SmallIntsAreSharedAsInTheRealInterpreter) {
  SKIP_WITHOUT_PYTHON27();
  std::string host;
  for (long n = -10; n <= 260; n++) {
    // The two ints are made by different routes and are both alive when compared, so equal
    // addresses mean a shared object and not reused memory.
    Ref a(PyInt_FromLong(n)), b(PyInt_FromString(const_cast<char *>(std::to_string(n).c_str()), nullptr, 10));
    host += a.get() == b.get() ? "1" : "0";
  }
  // 2.7 shares the ints from -5 to 256, so its text is five zeros, 262 ones and four zeros. That
  // makes 271 characters for -10 to 260, and the Python range ends at 261 because its bound is
  // excluded.
  EXPECT_EQ(host + "\n", run_python27("import sys\n"
                                      "sys.stdout.write(''.join('1' if int(str(n)) is int(str(n)) else '0' "
                                      "for n in range(-10, 261)) + '\\n')\n"));
}

}  // namespace
