// Traceback entries and their code-object cache.
#include "protocol/traceback.h"

#include <algorithm>
#include <random>
#include <vector>

#include "state/module_state.h"
#include "support/module_fixture.h"

namespace {

using namespace moduletest;
using namespace tonesplit;
using testsupport::take_exception;

// Exercises the entries that add_traceback puts on a pending exception, and the cache, sorted by
// line, that lets later entries reuse their code objects. The fixture sets a ValueError before
// each test and expects the same error at the end, so adding entries must not replace it, even
// when an allocation fails on the way. Its helpers read back the code objects on the traceback and
// the lines in the cache. The bisect tests at the end work on plain arrays and need neither the
// exception nor the cache.
class TracebackTest : public ModuleStateTest {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    PyErr_SetString(PyExc_ValueError, "boom");
  }
  void TearDown() override {
    EXPECT_EQ(take_exception(), "ValueError: boom");
    ModuleStateTest::TearDown();
  }

  // The code objects of the pending exception's entries, oldest first.
  static std::vector<PyCodeObject *> entry_codes() {
    std::vector<PyCodeObject *> codes;
    PyObject *type, *value, *traceback;
    // Fetching clears the error and hands its three references over; PyErr_Restore gives them
    // back. The collected code pointers are borrowed and stay valid while the traceback keeps
    // their frames alive. An exception without entries has a null traceback and yields an empty
    // vector.
    PyErr_Fetch(&type, &value, &traceback);
    for (PyTracebackObject *tb = (PyTracebackObject *)traceback; tb != nullptr; tb = tb->tb_next)
      codes.push_back(tb->tb_frame->f_code);
    PyErr_Restore(type, value, traceback);
    return codes;
  }

  // Keeps the array's own order, so that comparing the result also checks the sorting.
  static std::vector<int32_t> cached_lines() {
    std::vector<int32_t> lines;
    for (int32_t i = 0; i < traceback_code_cache().count; i++) lines.push_back(traceback_code_cache().entries[i].line);
    return lines;
  }

  // Allocations that making one entry's code object takes.
  static Py_ssize_t code_allocations(const char *name, int32_t line) {
    // Makes one code object and throws it away without caching it, so the count holds none of the
    // cache's own allocations.
    Py_ssize_t before = PyHost_AllocationCount();
    PyCodeObject *code = make_traceback_code(name, line, "tonesplit.py");
    Py_ssize_t count = PyHost_AllocationCount() - before;
    Py_XDECREF(code);
    return count;
  }
};

TEST_F(TracebackTest, EntryNamesTheFileLineAndFunctionWithTheModuleGlobals) {
  add_traceback("init tonesplit", LINE_READ_PATH, "tonesplit.py");
  ASSERT_EQ(traceback_entries(), (std::vector<TracebackEntry>{{"tonesplit.py", LINE_READ_PATH, "init tonesplit"}}));

  PyObject *type, *value, *traceback;
  // The frame is reachable only through the traceback, so the error is taken off for the checks
  // and restored afterwards for TearDown.
  PyErr_Fetch(&type, &value, &traceback);
  PyFrameObject *frame = ((PyTracebackObject *)traceback)->tb_frame;
  EXPECT_EQ(frame->f_globals, module_state().module_dict);
  EXPECT_EQ(frame->f_lineno, LINE_READ_PATH);
  // No arguments, locals or stack: the frame of an entry needs no slots.
  EXPECT_EQ(frame->f_code->co_argcount, 0);
  EXPECT_EQ(frame->f_code->co_nlocals, 0);
  EXPECT_EQ(frame->f_code->co_stacksize, 0);
  // With an empty line table, Python 2 works out each position in the code as co_firstlineno. That
  // is why a code object serves one line and the cache is keyed by line.
  EXPECT_EQ(frame->f_code->co_firstlineno, LINE_READ_PATH);
  EXPECT_EQ(PyString_GET_SIZE(frame->f_code->co_code), 0);
  EXPECT_EQ(PyString_GET_SIZE(frame->f_code->co_lnotab), 0);
  PyErr_Restore(type, value, traceback);
}

TEST_F(TracebackTest, NewEntriesArePrintedAboveTheOlderOnes) {
  // The inner function's entry is added first and its caller's second, as an exception travels
  // outwards; each new entry becomes the head of the list.
  add_traceback("tonesplit._show_img", LINE_SHAPE, "tonesplit.py");
  add_traceback("init tonesplit", LINE_SHOW_COMPOSITE, "tonesplit.py");
  EXPECT_EQ(traceback_entries(), (std::vector<TracebackEntry>{{"tonesplit.py", LINE_SHOW_COMPOSITE, "init tonesplit"},
                                                              {"tonesplit.py", LINE_SHAPE, "tonesplit._show_img"}}));
}

TEST_F(TracebackTest, FirstInsertionAllocatesRoomFor64) {
  // The test depends on starting with an unallocated cache; otherwise the capacity below would not
  // come from this insertion.
  ASSERT_EQ(traceback_code_cache().entries, nullptr);
  add_traceback("init tonesplit", LINE_IMREAD, "tonesplit.py");
  EXPECT_NE(traceback_code_cache().entries, nullptr);
  EXPECT_EQ(traceback_code_cache().capacity, 64);
  EXPECT_EQ(traceback_code_cache().count, 1);
}

TEST_F(TracebackTest, FailuresAtOneLineShareOneCodeObject) {
  add_traceback("init tonesplit", LINE_GRAY, "tonesplit.py");
  add_traceback("init tonesplit", LINE_GRAY, "tonesplit.py");
  std::vector<PyCodeObject *> codes = entry_codes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], codes[1]);
  EXPECT_EQ(traceback_code_cache().count, 1);
}

TEST_F(TracebackTest, LineZeroIsNeverCached) {
  add_traceback("init tonesplit", 0, "tonesplit.py");
  add_traceback("init tonesplit", 0, "tonesplit.py");
  std::vector<PyCodeObject *> codes = entry_codes();
  ASSERT_EQ(codes.size(), 2u);
  // Both code objects are still held by their frames, so different addresses really mean two
  // objects, not one address used twice.
  EXPECT_NE(codes[0], codes[1]);
  EXPECT_EQ(traceback_code_cache().entries, nullptr);
  EXPECT_EQ(find_traceback_code(0), nullptr);
}

// The lines of _show_img's definition and of its prepared objects are
// recorded by both init and _show_img: each entry
// names the function that failed, not the first one cached at that line.
TEST_F(TracebackTest, ALineSharedByTwoFunctionsNamesTheFunctionThatFailed) {
  // The first call caches a code object named for init. The second finds the line but another
  // name, so it makes a new object and puts it in the same slot; the third reuses that one. The
  // oldest entry keeps its own name because its frame still holds the replaced object.
  add_traceback("init tonesplit", LINE_DEF_SHOW_IMG, "tonesplit.py");
  add_traceback("tonesplit._show_img", LINE_DEF_SHOW_IMG, "tonesplit.py");
  add_traceback("tonesplit._show_img", LINE_DEF_SHOW_IMG, "tonesplit.py");
  EXPECT_EQ(traceback_entries(),
            (std::vector<TracebackEntry>{{"tonesplit.py", LINE_DEF_SHOW_IMG, "tonesplit._show_img"},
                                         {"tonesplit.py", LINE_DEF_SHOW_IMG, "tonesplit._show_img"},
                                         {"tonesplit.py", LINE_DEF_SHOW_IMG, "init tonesplit"}}));
  std::vector<PyCodeObject *> codes = entry_codes();
  EXPECT_EQ(codes[0], codes[1]);  // the newer name replaced the cached code object
  EXPECT_EQ(traceback_code_cache().count, 1);
}

// Each line is lower than all those cached, so it goes to index 0 and moves the others up by one,
// the costliest order for the array.
TEST_F(TracebackTest, DescendingLinesAreInsertedAtTheFrontInOrder) {
  for (int32_t line = 40; line >= 1; line--) {
    PyCodeObject *code = make_traceback_code("init tonesplit", line, "tonesplit.py");
    ASSERT_NE(code, nullptr);
    insert_traceback_code(line, code);
    // The cache must hold its own reference, since the object is looked up and read again after
    // this release.
    Py_DECREF(code);
    ASSERT_EQ(traceback_code_cache().entries[0].line, line);
  }
  std::vector<int32_t> expected;
  for (int32_t line = 1; line <= 40; line++) expected.push_back(line);
  EXPECT_EQ(cached_lines(), expected);
  for (int32_t line : {1, 17, 40}) {
    PyCodeObject *found = find_traceback_code(line);
    ASSERT_NE(found, nullptr) << line;
    EXPECT_EQ(found->co_firstlineno, line);
    // A successful lookup returns a new reference, which the caller has to release.
    Py_DECREF(found);
  }
  // The search ends one past the last of the 40 entries, so the lookup has to check the index
  // before reading there.
  EXPECT_EQ(find_traceback_code(41), nullptr);
  EXPECT_FALSE(PyErr_ExceptionMatches(PyExc_MemoryError));
}

TEST_F(TracebackTest, CapacityGrowsBy64AtThe65thAnd129thLine) {
  struct Step {
    int32_t lines;
    int32_t capacity;
  };
  // Runs on through the steps, whose line counts are cumulative: the 64th line fills the first
  // array, and the 65th makes it grow.
  int32_t line = 0;
  for (const Step &step : {Step{64, 64}, Step{65, 128}, Step{128, 128}, Step{129, 192}}) {
    while (line < step.lines) {
      ++line;
      // Odd lines first, then even ones, so that insertions land in the middle too.
      int32_t key = line <= 100 ? 2 * line - 1 : 2 * (line - 100);
      PyCodeObject *code = make_traceback_code("init tonesplit", key, "tonesplit.py");
      insert_traceback_code(key, code);
      Py_DECREF(code);
    }
    EXPECT_EQ(traceback_code_cache().count, step.lines);
    EXPECT_EQ(traceback_code_cache().capacity, step.capacity) << "after " << step.lines << " lines";
  }
  std::vector<int32_t> lines = cached_lines();
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  // adjacent_find returns the end when no neighbours are equal; in a sorted list this means no
  // line is cached twice.
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
}

TEST_F(TracebackTest, AnEntryIsAddedWhenTheCacheCannotBeAllocated) {
  Py_ssize_t before_cache = code_allocations("init tonesplit", LINE_THRESHOLD_OTSU);
  // Lets every allocation for the code object succeed and fails the next one, which is the cache's
  // array.
  PyHost_FailAllocation(before_cache + 1);
  add_traceback("init tonesplit", LINE_THRESHOLD_OTSU, "tonesplit.py");
  EXPECT_TRUE(PyHost_AllocationFailed());
  // Switched off before the entries are read, since building that list may allocate too.
  PyHost_FailAllocation(0);
  EXPECT_EQ(traceback_entries(),
            (std::vector<TracebackEntry>{{"tonesplit.py", LINE_THRESHOLD_OTSU, "init tonesplit"}}));
  EXPECT_EQ(traceback_code_cache().entries, nullptr);
  EXPECT_EQ(traceback_code_cache().count, 0);
}

TEST_F(TracebackTest, AnEntryIsAddedWhenTheCacheCannotGrow) {
  for (int32_t line = 1; line <= 64; line++) {
    PyCodeObject *code = make_traceback_code("init tonesplit", line, "tonesplit.py");
    insert_traceback_code(line, code);
    Py_DECREF(code);
  }
  // Remembered to show that a failed growth leaves the old array in place, with its 64 entries and
  // its capacity.
  TracebackCodeEntry *entries = traceback_code_cache().entries;
  PyHost_FailAllocation(code_allocations("init tonesplit", 65) + 1);
  add_traceback("init tonesplit", 65, "tonesplit.py");
  EXPECT_TRUE(PyHost_AllocationFailed());
  PyHost_FailAllocation(0);
  EXPECT_EQ(traceback_entries(), (std::vector<TracebackEntry>{{"tonesplit.py", 65, "init tonesplit"}}));
  EXPECT_EQ(traceback_code_cache().entries, entries);
  EXPECT_EQ(traceback_code_cache().count, 64);
  EXPECT_EQ(traceback_code_cache().capacity, 64);
}

// Failures at lines in any order, in one process: each entry carries its own
// line, in its code object as in the entry, whatever the cache held before
// (twice over: the second round finds every line cached).
struct LineOrderCase {
  const char *name;
  std::vector<int32_t> lines;
};

void PrintTo(const LineOrderCase &c, std::ostream *os) { *os << c.name; }

class TracebackLineOrderTest : public TracebackTest, public ::testing::WithParamInterface<LineOrderCase> {};

TEST_P(TracebackLineOrderTest, EachEntryCarriesItsOwnLine) {
  for (int round = 1; round <= 2; round++) {
    for (int32_t line : GetParam().lines) {
      // The name depends on the line alone, so a repeated line comes back under the same name, and
      // the second round can reuse what the first one cached.
      const char *name = line % 3 == 0 ? "tonesplit._show_img" : "init tonesplit";
      add_traceback(name, line, "tonesplit.py");
      std::vector<TracebackEntry> entries = traceback_entries();
      ASSERT_FALSE(entries.empty());
      // Entries pile up on the one pending exception, and the newest is at the front.
      EXPECT_EQ(entries.front(), (TracebackEntry{"tonesplit.py", line, name})) << "round " << round;
      EXPECT_EQ(entry_codes().front()->co_firstlineno, line) << "round " << round;
    }
  }
}

std::vector<int32_t> every_script_line_shuffled() {
  std::vector<int32_t> lines;
  for (int32_t line = 1; line <= 28; line++) lines.push_back(line);
  // The fixed seed makes the shuffled order repeatable from run to run, so a failing case can be
  // run again.
  std::mt19937 generator(17);
  std::shuffle(lines.begin(), lines.end(), generator);
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TracebackLineOrderTest,
    ::testing::Values(LineOrderCase{"ascending", {1, 9, 10, 14, 20, 28}},
                      LineOrderCase{"descending", {28, 20, 14, 10, 9, 1}},
                      LineOrderCase{"a_lower_line_after_a_higher", {14, 10}},
                      LineOrderCase{"between_and_beyond_the_cached", {14, 10, 22, 12, 28, 1, 11, 29}},
                      LineOrderCase{"repeated_lines", {9, 9, 3, 9, 3, 27, 3}},
                      LineOrderCase{"every_script_line_shuffled", every_script_line_shuffled()}),
    [](const ::testing::TestParamInfo<LineOrderCase> &case_info) { return std::string(case_info.param.name); });

// The expected index is that of the first entry whose line is equal or higher, or the number of
// entries when all are lower.
struct BisectCase {
  std::vector<int32_t> lines;
  int32_t line;
  int32_t index;
};

void PrintTo(const BisectCase &c, std::ostream *os) { *os << c.line << " in " << c.lines.size() << " lines"; }

class BisectTest : public ::testing::TestWithParam<BisectCase> {};

TEST_P(BisectTest, FindsTheFirstEntryNotBelowTheLine) {
  std::vector<TracebackCodeEntry> entries;
  // The code pointer can be null because the search needs nothing but the lines.
  for (int32_t line : GetParam().lines) entries.push_back({nullptr, line});
  EXPECT_EQ(bisect_traceback_codes(entries.data(), (int32_t)entries.size(), GetParam().line), GetParam().index);
}

// In {1, 7, 13}, 7 is found at 1, 8 gives 2, where it would be inserted before 13, and 14 gives 3,
// the end of the array.
INSTANTIATE_TEST_SUITE_P(Lines, BisectTest,
                         ::testing::Values(BisectCase{{5}, 5, 0}, BisectCase{{5}, 4, 0}, BisectCase{{5}, 6, 1},
                                           BisectCase{{1, 7, 13}, 7, 1}, BisectCase{{1, 7, 13}, 8, 2},
                                           BisectCase{{1, 7, 13}, 0, 0}, BisectCase{{1, 7, 13}, 14, 3},
                                           BisectCase{{1, 7, 13}, 13, 2}, BisectCase{{1, 2, 3, 4}, 3, 2},
                                           BisectCase{{2, 4, 6, 8}, 5, 2}, BisectCase{{2, 4, 6, 8}, 1, 0}));

}  // namespace
