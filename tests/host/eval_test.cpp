// Evaluation: code objects and their line table, frames and their slots,
// traceback entries, argument binding of PyEval_EvalCodeEx with 2.7's
// messages, native-bodied functions, the recursion guard and the thread state.

#include "support/interpreter.h"

#include "frameobject.h"

#include <stddef.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::InterpreterTest;
using testsupport::LeakCheck;
using testsupport::Ref;
using testsupport::repr;
using testsupport::str;
using testsupport::take_exception;

// Ignores its frame and returns a new reference to None. The warm-up in SetUp needs a body that
// succeeds and leaves nothing behind.
PyObject *none_body(PyFrameObject *) { Py_RETURN_NONE; }

// Base fixture for the tests here. It makes the objects that outlive a single test before the base
// SetUp runs, so a test that counts live objects does not see them appear halfway through.
class EvalTest : public InterpreterTest {
 protected:
  void SetUp() override {
    testsupport::ensure_interpreter();
    // PyCode_NewEmpty keeps an empty string and tuple for good, PyFrame_New
    // interns "__builtins__", and the first call of a function makes what
    // calls keep for later.
    {
      // One dict serves as globals for both the frame and the function. The inner block ends the
      // life of these temporaries, so they are released again before the base SetUp below.
      Ref warm(PyDict_New());
      Ref code((PyObject *)PyCode_NewEmpty("f.py", "f", 1));
      Ref frame((PyObject *)PyFrame_New(PyThreadState_GET(), (PyCodeObject *)code.get(), warm.get(), nullptr));
      Ref function(PyHost_NewNativeFunction("warm", 1, nullptr, 0x43, none_body, warm.get()));
      Ref args(Py_BuildValue("(i)", 1));
      Ref result(PyObject_Call(function.get(), args.get(), nullptr));
    }
    // Has to follow the warm-up block: what is kept for good exists by now, and the temporaries
    // are gone.
    InterpreterTest::SetUp();
  }
};

/* ---- code objects and frames -------------------------------------------- */

TEST_F(EvalTest, FrameSlotsStartWhereTheTypeSaysTheyDo) {
  // tp_basicsize already counts the first slot of f_localsplus, so the array begins one pointer
  // before the end of the basic size. The item size then covers each further slot.
  EXPECT_EQ(offsetof(PyFrameObject, f_localsplus), (size_t)PyFrame_Type.tp_basicsize - sizeof(PyObject *));
  EXPECT_EQ(PyFrame_Type.tp_itemsize, (Py_ssize_t)sizeof(PyObject *));
}

// With no pairs in the table nothing can move the line, so any offset maps to co_firstlineno.
// Offset -1 matters because it is the f_lasti of a frame that has not started, as checked further
// down.
TEST_F(EvalTest, AnEmptyLineTableGivesTheFirstLine) {
  Ref code((PyObject *)PyCode_NewEmpty("tonesplit.py", "init tonesplit", 28));
  ASSERT_TRUE(code);
  PyCodeObject *co = (PyCodeObject *)code.get();
  for (int addr : {-1, 0, 5, 1000}) EXPECT_EQ(PyCode_Addr2Line(co, addr), 28) << addr;

  Ref globals(PyDict_New());
  PyFrameObject *f = PyFrame_New(PyThreadState_GET(), co, globals.get(), nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->f_lasti, -1);
  EXPECT_EQ(f->f_lineno, 28);
  // Without a trace function PyFrame_GetLineNumber works the line out from the code and f_lasti,
  // so this 3 must not show up in the result.
  f->f_lineno = 3;  // read only while tracing
  EXPECT_EQ(PyFrame_GetLineNumber(f), 28);
  Py_DECREF(f);
}

// The table is a run of byte pairs, an offset step and a line step, added up until the next offset
// would pass the one asked for.
TEST_F(EvalTest, LineTablePairsAddOffsetsAndLines) {
  // Offsets 0..5 on line 10, 6..13 on line 12, 14.. on line 13.
  Ref lnotab(PyString_FromStringAndSize("\x06\x02\x08\x01", 4));
  Ref empty(PyString_FromString(""));
  Ref tuple(PyTuple_New(0));
  Ref file(PyString_FromString("m.py"));
  Ref name(PyString_FromString("g"));
  Ref code((PyObject *)PyCode_New(0, 0, 0, 0, empty.get(), tuple.get(), tuple.get(), tuple.get(), tuple.get(),
                                  tuple.get(), file.get(), name.get(), 10, lnotab.get()));
  ASSERT_TRUE(code) << take_exception();
  const std::map<int, int> lines = {{0, 10}, {5, 10}, {6, 12}, {13, 12}, {14, 13}, {99, 13}};
  for (auto [addr, line] : lines) EXPECT_EQ(PyCode_Addr2Line((PyCodeObject *)code.get(), addr), line) << addr;
}

TEST_F(EvalTest, CodeNewChecksItsArguments) {
  Ref empty(PyString_FromString(""));
  Ref tuple(PyTuple_New(0));
  Ref file(PyString_FromString("m.py"));
  Ref name(PyString_FromString("g"));
  // The tuple ("x", 1): a valid first item followed by an int, so a check that looked at the first
  // name alone would let it through.
  Ref bad_names(Py_BuildValue("(si)", "x", 1));
  // Holds just the arguments that vary between cases. The pointers are borrowed from the Refs
  // above, which outlive the table.
  struct Case {
    const char *what;
    PyObject *names;
    PyObject *filename;
    PyObject *lnotab;
  };
  const Case cases[] = {
      {"names not strings", bad_names.get(), file.get(), empty.get()},
      {"filename not a string", tuple.get(), tuple.get(), empty.get()},
      {"lnotab missing", tuple.get(), file.get(), nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PyCode_New(0, 0, 0, 0, empty.get(), tuple.get(), c.names, tuple.get(), tuple.get(), tuple.get(),
                         c.filename, name.get(), 1, c.lnotab),
              nullptr)
        << c.what;
    std::string error = take_exception();
    // A starts-with test. The text between this prefix and the fixed message names a source
    // position, so it is left out of the comparison.
    EXPECT_EQ(error.rfind("SystemError: ", 0), 0u) << error;
    EXPECT_NE(error.find(": bad argument to internal function"), std::string::npos) << error;
  }
}

// Interning lets names be compared by pointer. The code object has to hold the interned string
// even when the caller passes an ordinary one.
TEST_F(EvalTest, CodeNewInternsNames) {
  Ref empty(PyString_FromString(""));
  Ref tuple(PyTuple_New(0));
  Ref file(PyString_FromString("m.py"));
  Ref name(PyString_FromString("g"));
  Ref varnames(Py_BuildValue("(s)", "im_inp"));
  Ref code((PyObject *)PyCode_New(1, 1, 0, 0x43, empty.get(), tuple.get(), tuple.get(), varnames.get(), tuple.get(),
                                  tuple.get(), file.get(), name.get(), 7, empty.get()));
  ASSERT_TRUE(code);
  Ref interned(PyString_InternFromString("im_inp"));
  // Compares pointers, not text: an equal but separate string would fail here.
  EXPECT_EQ(PyTuple_GET_ITEM(((PyCodeObject *)code.get())->co_varnames, 0), interned.get());
  std::string text = repr(code.get());
  // The address in the repr changes from run to run, so the parts before and after it are checked
  // separately.
  EXPECT_EQ(text.rfind("<code object g at 0x", 0), 0u) << text;
  EXPECT_NE(text.find(", file \"m.py\", line 7>"), std::string::npos) << text;
  Ref argcount(PyObject_GetAttrString(code.get(), "co_argcount"));
  EXPECT_EQ(repr(argcount.get()), "1");
}

// Covers three sources of context: a module under __builtins__, globals with no such entry, and
// null globals, which are refused.
TEST_F(EvalTest, FrameTakesItsBuiltinsFromItsGlobals) {
  PyThreadState *tstate = PyThreadState_GET();
  Ref code((PyObject *)PyCode_NewEmpty("f.py", "f", 1));
  PyCodeObject *co = (PyCodeObject *)code.get();
  Ref globals(PyDict_New());
  PyObject *builtins_module = PyImport_AddModule("__builtin__");
  ASSERT_NE(builtins_module, nullptr);
  PyDict_SetItemString(globals.get(), "__builtins__", builtins_module);

  PyFrameObject *outer = PyFrame_New(tstate, co, globals.get(), nullptr);
  ASSERT_NE(outer, nullptr);
  // The entry in the globals is a module, and the frame uses that module's dict rather than the
  // module itself.
  EXPECT_EQ(outer->f_builtins, PyModule_GetDict(builtins_module));
  EXPECT_EQ(outer->f_back, nullptr);
  EXPECT_EQ(outer->f_globals, globals.get());
  EXPECT_EQ(outer->f_locals, globals.get());  // code flags 0: the globals are the locals
  EXPECT_EQ(outer->f_tstate, tstate);

  // PyFrame_New takes f_back from the thread state's current frame, so outer is made current just
  // for the next call.
  tstate->frame = outer;
  // A dict other than outer's globals, so inner cannot simply share outer's builtins and has to
  // look them up.
  Ref other(PyDict_New());
  PyFrameObject *inner = PyFrame_New(tstate, co, other.get(), nullptr);
  // Reset before the assertion, which may leave the test early; the thread state would otherwise
  // keep pointing at outer.
  tstate->frame = nullptr;
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->f_back, outer);
  // No __builtins__: a minimal dict with None.
  EXPECT_EQ(repr(inner->f_builtins), "{'None': None}");
  Py_DECREF(inner);
  Py_DECREF(outer);

  EXPECT_EQ(PyFrame_New(tstate, co, nullptr, nullptr), nullptr);
  EXPECT_NE(take_exception().find("bad argument to internal function"), std::string::npos);
}

TEST_F(EvalTest, TracebackEntriesStackAtTheHead) {
  Ref globals(PyDict_New());
  // Comes before the loop because setting an exception starts it without a traceback; set
  // afterwards, it would drop the entries.
  PyErr_SetString(PyExc_ValueError, "x");
  for (int line : {5, 9}) {
    Ref code((PyObject *)PyCode_NewEmpty("t.py", "f", line));
    Ref frame((PyObject *)PyFrame_New(PyThreadState_GET(), (PyCodeObject *)code.get(), globals.get(), nullptr));
    EXPECT_EQ(PyTraceBack_Here((PyFrameObject *)frame.get()), 0);
  }
  // Borrowed from the pending exception, so the checks on tb come before take_exception at the
  // end.
  PyTracebackObject *tb = (PyTracebackObject *)PyThreadState_GET()->curexc_traceback;
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->tb_lineno, 9);
  EXPECT_EQ(tb->tb_lasti, -1);
  ASSERT_NE(tb->tb_next, nullptr);
  EXPECT_EQ(tb->tb_next->tb_lineno, 5);
  EXPECT_EQ(tb->tb_next->tb_next, nullptr);
  Ref lineno(PyObject_GetAttrString((PyObject *)tb, "tb_lineno"));
  EXPECT_EQ(repr(lineno.get()), "9");
  EXPECT_EQ(take_exception(), "ValueError: x");
}

/* ---- frame reuse ---------------------------------------------------------- */

PyFrameObject *last_frame = nullptr;

// Notes the frame's address and returns a new reference to its first argument. No reference to the
// frame is kept, so last_frame is good for comparing addresses, not for reading through after the
// call.
PyObject *remember_frame_body(PyFrameObject *f) {
  last_frame = f;
  Py_INCREF(f->f_localsplus[0]);
  return f->f_localsplus[0];
}

// Released frames are parked for reuse (one per code object, then a free
// list): a reused frame must look new, and accounting must see it come and go.
class FrameReuseTest : public EvalTest {
 protected:
  // The globals hold the real __builtin__ module, so frames made from them get full builtins
  // unless a test replaces the entry.
  void SetUp() override {
    EvalTest::SetUp();
    globals_ = PyDict_New();
    PyDict_SetItemString(globals_, "__builtins__", PyImport_AddModule("__builtin__"));
  }
  // Gives up what the fixture owns before the base TearDown runs, starting with the held frames,
  // which use the drain code and the globals.
  void TearDown() override {
    // Tolerates null because drain_parked_frames stores what PyFrame_New returned without checking
    // it.
    for (PyFrameObject *f : held_) Py_XDECREF(f);
    held_.clear();
    Py_CLEAR(drain_code_);
    Py_CLEAR(globals_);
    EvalTest::TearDown();
  }

  // Returns a new reference to a code object without parameters, whose locals are named v0, v1 and
  // so on and whose first line is 12. make_code(3, 2, flags) describes frames with 3 local slots
  // followed by 2 stack slots.
  static PyObject *make_code(int nlocals, int stacksize, int flags) {
    Ref empty(PyString_FromString(""));
    Ref tuple(PyTuple_New(0));
    Ref varnames(PyTuple_New(nlocals));
    // PyTuple_SET_ITEM takes over the reference to each new string, so there is nothing to release
    // here.
    for (int i = 0; i < nlocals; i++)
      PyTuple_SET_ITEM(varnames.get(), i, PyString_FromString(("v" + std::to_string(i)).c_str()));
    Ref file(PyString_FromString("r.py"));
    Ref name(PyString_FromString("r"));
    return (PyObject *)PyCode_New(0, nlocals, stacksize, flags, empty.get(), tuple.get(), tuple.get(), varnames.get(),
                                  tuple.get(), tuple.get(), file.get(), name.get(), 12, empty.get());
  }
  // Returns an owned frame whose f_back is the thread state's current frame. A null globals means
  // the fixture's own dict, so null globals cannot be tested through this helper.
  PyFrameObject *new_frame(PyObject *code, PyObject *globals = nullptr) {
    return PyFrame_New(PyThreadState_GET(), (PyCodeObject *)code, globals != nullptr ? globals : globals_, nullptr);
  }
  // Frames of a code object of their own, held until the test ends, so that
  // no parked frame is left for the next PyFrame_New.
  void drain_parked_frames() {
    // No locals and no stack, so a parked frame of whatever size is big enough to be taken as it
    // is.
    drain_code_ = make_code(0, 0, 0x43);
    // The frames have to be held together: releasing each one inside the loop would park it again
    // and hand the same frame out every time. The count has to exceed what the free list can hold.
    for (int i = 0; i < 300; i++) held_.push_back(new_frame(drain_code_));
  }

  // This and the members below are owned references, released by hand in TearDown.
  PyObject *globals_ = nullptr;
  PyObject *drain_code_ = nullptr;
  std::vector<PyFrameObject *> held_;
};

// Dirties the fields of one frame, releases it, and makes a frame for the same code in a different
// context. The same memory must come back with nothing left of its first use.
TEST_F(FrameReuseTest, AReusedFrameStartsEmptyWithItsNewContext) {
  PyThreadState *tstate = PyThreadState_GET();
  Ref code(make_code(3, 2, 0x43));
  Ref outer_code(make_code(0, 0, 0x43));
  ASSERT_TRUE(code) << take_exception();

  // Read after both code objects exist, so the one extra object seen below is the frame.
  Py_ssize_t live = PyHost_LiveObjects();
  PyFrameObject *first = new_frame(code.get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PyHost_LiveObjects(), live + 1);
  EXPECT_EQ(first->f_builtins, PyModule_GetDict(PyImport_AddModule("__builtin__")));
  // Each slot takes over the new string's reference, so releasing the frame has to release the
  // strings as well.
  for (int i = 0; i < 3; i++) first->f_localsplus[i] = PyString_FromString("a local value");
  first->f_valuestack[0] = PyString_FromString("on the stack");
  // f_stacktop points one past the last live stack value, so one value is in use.
  first->f_stacktop = first->f_valuestack + 1;
  first->f_lasti = 40;
  first->f_lineno = 99;
  first->f_iblock = 2;
  // Builds the f_locals dict, which gives the frame one more object to let go of on release.
  PyFrame_FastToLocals(first);
  ASSERT_NE(first->f_locals, nullptr);
  first->f_trace = PyString_FromString("a trace function");
  // The frame owns its exception fields, so a shared object such as this type needs a reference of
  // its own before it is stored.
  Py_INCREF(PyExc_ValueError);
  first->f_exc_type = PyExc_ValueError;
  first->f_exc_value = PyString_FromString("a value");
  Py_INCREF(Py_None);
  first->f_exc_traceback = Py_None;
  Py_DECREF(first);
  // The count is back where it began although the memory is kept: a parked frame does not count as
  // live, and the values it held are gone.
  EXPECT_EQ(PyHost_LiveObjects(), live);

  // Another back frame, and other globals without __builtins__.
  PyFrameObject *outer = new_frame(outer_code.get());
  ASSERT_NE(outer, nullptr);
  Ref other(PyDict_New());
  // Read again now that outer and the new globals exist. Since outer is part of this count,
  // releasing both frames at the end gives live - 1.
  live = PyHost_LiveObjects();
  tstate->frame = outer;
  PyFrameObject *again = new_frame(code.get(), other.get());
  tstate->frame = nullptr;
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again, first) << "the code object's parked frame";
  // Reuse has to start a fresh count of one, owned by the caller.
  EXPECT_EQ(Py_REFCNT(again), 1);
  EXPECT_EQ(again->f_code, (PyCodeObject *)code.get());
  EXPECT_EQ(again->f_back, outer);
  EXPECT_EQ(again->f_globals, other.get());
  // These globals have no __builtins__ and differ from outer's, so neither the frame's earlier
  // builtins nor those of the back frame may be used.
  EXPECT_EQ(repr(again->f_builtins), "{'None': None}");
  EXPECT_EQ(again->f_tstate, tstate);
  for (int i = 0; i < 3; i++) EXPECT_EQ(again->f_localsplus[i], nullptr) << "slot " << i;
  // The value stack begins right after the 3 locals, and an empty stack has its top at its base.
  EXPECT_EQ(again->f_valuestack, again->f_localsplus + 3);
  EXPECT_EQ(again->f_stacktop, again->f_valuestack);
  EXPECT_EQ(again->f_locals, nullptr);
  EXPECT_EQ(again->f_trace, nullptr);
  EXPECT_EQ(again->f_exc_type, nullptr);
  EXPECT_EQ(again->f_exc_value, nullptr);
  EXPECT_EQ(again->f_exc_traceback, nullptr);
  EXPECT_EQ(again->f_lasti, -1);
  // Back to the code's first line, not the 99 left by the first use.
  EXPECT_EQ(again->f_lineno, 12);
  EXPECT_EQ(again->f_iblock, 0);
  Py_DECREF(again);
  Py_DECREF(outer);
  EXPECT_EQ(PyHost_LiveObjects(), live - 1);
}

// A frame whose caller has the same globals takes over the caller's builtins without a lookup.
// This has to hold for reused frames too, so one is parked beforehand.
TEST_F(FrameReuseTest, AReusedFrameSharesTheBuiltinsOfABackFrameWithTheSameGlobals) {
  Ref code(make_code(1, 0, 0x43));
  Ref outer_code(make_code(0, 0, 0x43));
  Py_DECREF(new_frame(code.get()));  // parks one
  Ref builtins(PyDict_New());
  PyFrameObject *outer = new_frame(outer_code.get());
  ASSERT_NE(outer, nullptr);
  // Borrowed from outer, which stays alive to the end of the test.
  PyObject *shared = outer->f_builtins;
  // The back frame's builtins win over a lookup in the same globals.
  PyDict_SetItemString(globals_, "__builtins__", builtins.get());
  PyThreadState_GET()->frame = outer;
  // By now the globals name a different builtins dict. Getting the earlier one here shows that it
  // came from outer.
  PyFrameObject *inner = new_frame(code.get());
  PyThreadState_GET()->frame = nullptr;
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->f_back, outer);
  EXPECT_EQ(inner->f_builtins, shared);
  Py_DECREF(inner);
  // With no current frame there is nothing to share, so the entry in the globals is looked up. It
  // is a plain dict this time and is used as it is.
  PyFrameObject *alone = new_frame(code.get());
  EXPECT_EQ(alone->f_back, nullptr);
  EXPECT_EQ(alone->f_builtins, builtins.get());
  Py_DECREF(alone);
  Py_DECREF(outer);
}

// A frame on the free list may come from code with fewer slots, so it has to be enlarged before it
// serves the new code.
TEST_F(FrameReuseTest, AFrameFromTheFreeListIsSizedForItsCode) {
  Ref small(make_code(1, 0, 0x43));
  // Needs 40 + 10 = 50 slots, against one for the small code.
  Ref large(make_code(40, 10, 0x43));
  drain_parked_frames();
  // Two frames of one code object must be alive together. A code object parks a single frame, so
  // the second one released goes to the free list.
  PyFrameObject *a = new_frame(small.get());
  PyFrameObject *b = new_frame(small.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->f_localsplus[0] = PyString_FromString("slot of a");
  b->f_localsplus[0] = PyString_FromString("slot of b");
  Py_DECREF(a);  // parked on its code object
  Py_DECREF(b);  // onto the free list

  Py_ssize_t live = PyHost_LiveObjects();
  // The large code has no parked frame of its own, so it takes b's memory from the free list and
  // has to grow it.
  PyFrameObject *f = new_frame(large.get());
  ASSERT_NE(f, nullptr) << take_exception();
  EXPECT_EQ(PyHost_LiveObjects(), live + 1);
  // A lower bound, because a frame may have more room than its code needs.
  EXPECT_GE(Py_SIZE(f), 50);
  EXPECT_EQ(f->f_code, (PyCodeObject *)large.get());
  EXPECT_EQ(f->f_valuestack, f->f_localsplus + 40);
  // Slots beyond b's old size have to be empty too, so each one is checked before it is filled.
  for (int i = 0; i < 40; i++) {
    EXPECT_EQ(f->f_localsplus[i], nullptr) << "slot " << i;
    f->f_localsplus[i] = PyString_FromString("a local value");
  }
  // Together with the locals this writes to all 50 slots the code asked for, and the release below
  // has to free each value.
  for (int i = 0; i < 10; i++) f->f_valuestack[i] = PyString_FromString("a stack value");
  f->f_stacktop = f->f_valuestack + 10;
  Py_DECREF(f);
  EXPECT_EQ(PyHost_LiveObjects(), live);

  // Growing b must leave the small code's own parked frame alone, so a comes back with its slot
  // emptied.
  PyFrameObject *parked = new_frame(small.get());
  EXPECT_EQ(parked, a);
  EXPECT_EQ(parked->f_localsplus[0], nullptr);
  Py_DECREF(parked);
}

// Draining first forces PyFrame_New to allocate; a reused frame would need no memory, and the
// failure would not be reached.
TEST_F(FrameReuseTest, WithNoParkedFrameMakingOneCanFail) {
  Ref code(make_code(2, 1, 0x43));
  drain_parked_frames();
  // Starts after the drain, so the 300 held frames are not taken for a leak.
  LeakCheck leak_check;
  PyHost_FailAllocation(1);
  EXPECT_EQ(new_frame(code.get()), nullptr);
  // Shows that the null came from the forced failure and not from some other error.
  EXPECT_TRUE(PyHost_AllocationFailed());
  // Turned off before the exception is read, since making its text needs memory.
  PyHost_FailAllocation(0);
  EXPECT_EQ(take_exception(), "MemoryError");
  EXPECT_TRUE(leak_check.clean());
}

// Here a frame is available but too small, so the allocation that fails is the one that enlarges
// it. The error must leave nothing leaked and the allocator of frames still usable.
TEST_F(FrameReuseTest, GrowingAFrameFromTheFreeListCanFail) {
  Ref small(make_code(0, 0, 0x43));
  Ref large(make_code(60, 4, 0x43));
  drain_parked_frames();
  PyFrameObject *a = new_frame(small.get());
  PyFrameObject *b = new_frame(small.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Py_DECREF(a);
  Py_DECREF(b);  // the only frame on the free list, too small for `large`
  LeakCheck leak_check;
  PyHost_FailAllocation(1);
  EXPECT_EQ(new_frame(large.get()), nullptr);
  EXPECT_TRUE(PyHost_AllocationFailed());
  PyHost_FailAllocation(0);
  EXPECT_EQ(take_exception(), "MemoryError");
  EXPECT_TRUE(leak_check.clean());
  // The same request succeeds once memory is available, so the failed attempt did no lasting
  // damage to the free list.
  PyFrameObject *f = new_frame(large.get());
  ASSERT_NE(f, nullptr) << take_exception();
  Py_DECREF(f);
}

TEST_F(FrameReuseTest, AFrameMayHoldTheLastReferenceToItsCode) {
  LeakCheck leak_check;
  // A plain pointer rather than a Ref, because the test gives up its own reference while the frame
  // is still alive.
  PyObject *code = make_code(2, 0, 0x43);
  PyFrameObject *f = new_frame(code);
  ASSERT_NE(f, nullptr);
  // From here on the frame alone keeps the code object alive.
  Py_DECREF(code);
  f->f_localsplus[1] = PyString_FromString("held");
  Py_DECREF(f);  // parks on the code object, which then frees it
  EXPECT_TRUE(leak_check.clean());
}

TEST_F(FrameReuseTest, CallsOfOneFunctionReuseItsFrame) {
  Ref function(PyHost_NewNativeFunction("again", 1, nullptr, 0x43, remember_frame_body, globals_));
  ASSERT_TRUE(function) << take_exception();
  Ref args(Py_BuildValue("(i)", 5));
  // The first call creates the frame and whatever else calls keep, so the leak check starts after
  // it.
  Ref warm(PyObject_Call(function.get(), args.get(), nullptr));
  LeakCheck leak_check;
  PyFrameObject *frames[2];
  // Iterates by reference, so the assignment at the end of the loop fills the array. Each call has
  // finished, and given its frame back, before the next one starts.
  for (PyFrameObject *&frame : frames) {
    Ref result(PyObject_Call(function.get(), args.get(), nullptr));
    EXPECT_EQ(repr(result.get()), "5") << take_exception();
    frame = last_frame;
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(PyThreadState_GET()->recursion_depth, 0);
  EXPECT_TRUE(leak_check.clean());
}

/* ---- argument binding --------------------------------------------------- */

// The body of every bound function: the tuple of its local slots, None for
// an empty one.
PyObject *slots_body(PyFrameObject *f) {
  // co_nlocals counts the *args and **kwargs slots as well as the parameters, so the resulting
  // tuple shows how those were filled.
  int n = f->f_code->co_nlocals;
  PyObject *t = PyTuple_New(n);
  if (t == nullptr) return nullptr;
  for (int i = 0; i < n; i++) {
    PyObject *v = f->f_localsplus[i] != nullptr ? f->f_localsplus[i] : Py_None;
    // The slot keeps its own reference and the tuple takes over one, so each value, None included,
    // needs another.
    Py_INCREF(v);
    PyTuple_SET_ITEM(t, i, v);
  }
  return t;
}

// Describes a function to bind against. For f(a, *rest, **kw) the names are a, rest and kw,
// argcount is 1, and the flags say that the last two are collectors.
struct Signature {
  std::vector<const char *> names;  // every local: parameters, then *args, then **kwargs
  // Counts ordinary parameters only, without the *args and **kwargs names.
  int argcount;
  int flags;
  // Belong to the last parameters: {5} with a and b means b=5, and a stays required.
  std::vector<int> defaults;
};

struct BindCase {
  const char *name;
  Signature sig;
  std::vector<int> args;
  std::vector<std::pair<const char *, int>> kwargs;
  std::string expected;  // repr of the slots, or the exception
};

// Runs binding on its own: slots_body returns the slots as they were filled, so the repr of the
// result is the outcome of the binding.
class BindingTest : public EvalTest {
 protected:
  // Calls f with the case's arguments through PyEval_EvalCodeEx.
  std::string bind(const BindCase &c) {
    Ref varnames(PyTuple_New((Py_ssize_t)c.sig.names.size()));
    for (size_t i = 0; i < c.sig.names.size(); i++)
      PyTuple_SET_ITEM(varnames.get(), (Py_ssize_t)i, PyString_FromString(c.sig.names[i]));
    Ref globals(PyDict_New());
    Ref function(PyHost_NewNativeFunction("f", c.sig.argcount, varnames.get(), c.sig.flags, slots_body, globals.get()));
    // The angle brackets keep a failure to build the function from matching an expected exception
    // text.
    if (!function) return "<" + take_exception() + ">";
    // Borrowed from the function, which has to stay alive until the call is over.
    PyCodeObject *code = (PyCodeObject *)PyFunction_GET_CODE(function.get());

    std::vector<PyObject *> owned, args, kws, defs;
    for (int a : c.args) args.push_back(PyInt_FromLong(a));
    // Keywords are passed as one flat array of key, value, key, value. Two keywords give four
    // entries, and the call below halves the size to pass the number of pairs.
    for (auto [key, value] : c.kwargs) {
      // Not interned, so that binding falls back to comparing names.
      kws.push_back(PyString_FromStringAndSize(key, (Py_ssize_t)strlen(key)));
      kws.push_back(PyInt_FromLong(value));
    }
    for (int d : c.sig.defaults) defs.push_back(PyInt_FromLong(d));
    // Defaults are handed over directly here, so those stored on the function object play no part.
    PyObject *result = PyEval_EvalCodeEx(code, globals.get(), nullptr, args.data(), (int)args.size(), kws.data(),
                                         (int)kws.size() / 2, defs.data(), (int)defs.size(), nullptr);
    // The text is made while the result is still owned, and a failed call yields the exception's
    // text instead.
    std::string text = result != nullptr ? repr(result) : take_exception();
    Py_XDECREF(result);
    // The vectors keep their references throughout the call and release them only now.
    for (auto *list : {&args, &kws, &defs})
      for (PyObject *o : *list) Py_DECREF(o);
    return text;
  }
};

TEST_F(BindingTest, ArgumentsBindAs27BindsThem) {
  const Signature one{{"a"}, 1, 0x43, {}};
  const Signature two{{"a", "b"}, 2, 0x43, {}};
  // Required arguments are argcount less defaults, here 2 - 1 = 1, which is the number in the "at
  // least 1 argument" message.
  const Signature defaulted{{"a", "b"}, 2, 0x43, {5}};
  const Signature all_defaulted{{"a", "b"}, 2, 0x43, {5, 6}};
  const Signature varargs{{"a", "rest"}, 1, 0x43 | CO_VARARGS, {}};
  const Signature varkw{{"a", "kw"}, 1, 0x43 | CO_VARKEYWORDS, {}};
  const Signature both{{"a", "rest", "kw"}, 1, 0x43 | CO_VARARGS | CO_VARKEYWORDS, {}};
  const Signature none{{}, 0, 0x43, {}};
  // "exactly" is used without defaults or *args, "at most" and "at least" with defaults, and "at
  // least" with *args too. The number given includes keywords: two positional and one keyword make
  // "3 given", and b=2 alone for two parameters makes "1 given".
  const BindCase cases[] = {
      {"positional", one, {1}, {}, "(1,)"},
      {"too many", one, {1, 2}, {}, "TypeError: f() takes exactly 1 argument (2 given)"},
      {"too few", two, {1}, {}, "TypeError: f() takes exactly 2 arguments (1 given)"},
      {"none given", one, {}, {}, "TypeError: f() takes exactly 1 argument (0 given)"},
      {"default fills", defaulted, {1}, {}, "(1, 5)"},
      {"default overridden", defaulted, {1, 2}, {}, "(1, 2)"},
      {"too many with defaults", defaulted, {1, 2, 3}, {}, "TypeError: f() takes at most 2 arguments (3 given)"},
      {"too few with defaults", defaulted, {}, {}, "TypeError: f() takes at least 1 argument (0 given)"},
      {"all from defaults", all_defaulted, {}, {}, "(5, 6)"},
      {"keyword", two, {1}, {{"b", 2}}, "(1, 2)"},
      {"keywords only", two, {}, {{"b", 2}, {"a", 1}}, "(1, 2)"},
      {"keyword and default", defaulted, {}, {{"a", 1}}, "(1, 5)"},
      {"missing counted with keywords", two, {}, {{"b", 2}}, "TypeError: f() takes exactly 2 arguments (1 given)"},
      {"given counts keywords", one, {1, 2}, {{"x", 3}}, "TypeError: f() takes exactly 1 argument (3 given)"},
      {"unexpected keyword", one, {1}, {{"z", 2}}, "TypeError: f() got an unexpected keyword argument 'z'"},
      {"multiple values", one, {1}, {{"a", 2}}, "TypeError: f() got multiple values for keyword argument 'a'"},
      {"varargs", varargs, {1, 2, 3}, {}, "(1, (2, 3))"},
      {"empty varargs", varargs, {1}, {}, "(1, ())"},
      {"too few with varargs", varargs, {}, {}, "TypeError: f() takes at least 1 argument (0 given)"},
      {"varkeywords", varkw, {}, {{"a", 1}, {"x", 2}}, "(1, {'x': 2})"},
      {"both", both, {1, 2}, {{"y", 3}}, "(1, (2,), {'y': 3})"},
      {"no parameters", none, {}, {}, "()"},
      {"no parameters given some", none, {1, 2}, {}, "TypeError: f() takes no arguments (2 given)"},
      {"no parameters given keywords", none, {}, {{"a", 1}}, "TypeError: f() takes no arguments (1 given)"},
  };
  for (const BindCase &c : cases) EXPECT_EQ(bind(c), c.expected) << c.name;
}

// A unicode key must match a str parameter name of equal text, and a key that is neither kind of
// string gets its own message.
TEST_F(BindingTest, KeywordsMustBeStringsAndMayBeUnicode) {
  Ref varnames(Py_BuildValue("(s)", "a"));
  Ref globals(PyDict_New());
  Ref function(PyHost_NewNativeFunction("f", 1, varnames.get(), 0x43, slots_body, globals.get()));
  ASSERT_TRUE(function) << take_exception();
  PyCodeObject *code = (PyCodeObject *)PyFunction_GET_CODE(function.get());
  Ref value(PyInt_FromLong(1));

  Ref unicode_key(PyUnicode_FromString("a"));
  // Only the key is exchanged between the calls below; the value and the parameter stay the same.
  // The array borrows its references.
  PyObject *kws[] = {unicode_key.get(), value.get()};
  Ref bound(PyEval_EvalCodeEx(code, globals.get(), nullptr, nullptr, 0, kws, 1, nullptr, 0, nullptr));
  EXPECT_EQ(repr(bound.get()), "(1,)");

  Ref unknown(PyUnicode_FromString("zz"));
  kws[0] = unknown.get();
  EXPECT_EQ(PyEval_EvalCodeEx(code, globals.get(), nullptr, nullptr, 0, kws, 1, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: f() got an unexpected keyword argument 'zz'");

  Ref int_key(PyInt_FromLong(3));
  kws[0] = int_key.get();
  EXPECT_EQ(PyEval_EvalCodeEx(code, globals.get(), nullptr, nullptr, 0, kws, 1, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: f() keywords must be strings");

  // Null globals are refused with a message of their own before any binding is done.
  EXPECT_EQ(PyEval_EvalCodeEx(code, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: PyEval_EvalCodeEx: NULL globals");
}

// A code object that names free variables needs a closure to fill their slots, so calling it
// without one is an error even if its arguments fit.
TEST_F(BindingTest, FreeVariablesNeedAClosure) {
  Ref empty(PyString_FromString(""));
  Ref tuple(PyTuple_New(0));
  Ref varnames(Py_BuildValue("(s)", "a"));
  Ref freevars(Py_BuildValue("(s)", "outer"));
  Ref file(PyString_FromString("<native>"));
  Ref name(PyString_FromString("g"));
  Ref globals(PyDict_New());
  Ref code((PyObject *)PyCode_New(1, 1, 0, CO_OPTIMIZED | CO_NEWLOCALS | CO_NESTED, empty.get(), tuple.get(),
                                  tuple.get(), varnames.get(), freevars.get(), tuple.get(), file.get(), name.get(), 1,
                                  empty.get()));
  ASSERT_TRUE(code);
  Ref arg(PyInt_FromLong(1));
  PyObject *args[] = {arg.get()};
  EXPECT_EQ(
      PyEval_EvalCodeEx((PyCodeObject *)code.get(), globals.get(), nullptr, args, 1, nullptr, 0, nullptr, 0, nullptr),
      nullptr);
  EXPECT_NE(take_exception().find("bad argument to internal function"), std::string::npos);
  // With a closure the binding completes and evaluation is reached.
  Ref closure(Py_BuildValue("(s)", "cell contents"));
  // The closure item is a plain string rather than a cell, which binding accepts. The error
  // differs from the one above, which shows that the call got past the closure check.
  EXPECT_EQ(PyEval_EvalCodeEx((PyCodeObject *)code.get(), globals.get(), nullptr, args, 1, nullptr, 0, nullptr, 0,
                              closure.get()),
            nullptr);
  EXPECT_EQ(take_exception(), "SystemError: pyhost runs no bytecode (code object g has no native body)");
}

/* ---- native bodies and the current frame -------------------------------- */

PyFrameObject *seen_frame = nullptr;
// Both pointers are set by the body and are only compared with null after the call, when the frame
// may already be released.
PyFrameObject *seen_back = nullptr;

// The checks sit inside the body because its frame is the current one only while it runs. It
// returns a new reference to its first argument.
PyObject *record_frame_body(PyFrameObject *f) {
  seen_frame = PyEval_GetFrame();
  seen_back = f->f_back;
  EXPECT_EQ(PyEval_GetGlobals(), f->f_globals);
  EXPECT_EQ(PyEval_GetBuiltins(), f->f_builtins);
  Py_INCREF(f->f_localsplus[0]);
  return f->f_localsplus[0];
}

TEST_F(EvalTest, NativeBodyRunsWithItsFrameCurrent) {
  Ref globals(PyDict_New());
  Ref function(PyHost_NewNativeFunction("identity", 1, nullptr, 0x43, record_frame_body, globals.get()));
  ASSERT_TRUE(function) << take_exception();
  PyCodeObject *code = (PyCodeObject *)PyFunction_GET_CODE(function.get());
  EXPECT_EQ(code->co_argcount, 1);
  EXPECT_EQ(code->co_nlocals, 1);
  EXPECT_EQ(code->co_flags, 0x43);
  // No variable names were given, so the function makes one up for its single parameter.
  EXPECT_EQ(repr(code->co_varnames), "('a0',)");
  EXPECT_EQ(str(code->co_filename), "<native>");
  EXPECT_EQ(code->co_firstlineno, 1);

  Ref arg(PyString_FromString("v"));
  Ref args(PyTuple_Pack(1, arg.get()));
  Ref result(PyObject_Call(function.get(), args.get(), nullptr));
  ASSERT_TRUE(result) << take_exception();
  // The very same object has to come back, not an equal copy.
  EXPECT_EQ(result.get(), arg.get());
  EXPECT_NE(seen_frame, nullptr);
  // The call was made with no current frame, so the body's frame has no back frame, and afterwards
  // there is no current frame again.
  EXPECT_EQ(seen_back, nullptr);
  EXPECT_EQ(PyEval_GetFrame(), nullptr);
  EXPECT_EQ(PyThreadState_GET()->recursion_depth, 0);
}

// Fails in the usual way: sets an exception and returns null.
PyObject *failing_body(PyFrameObject *) {
  PyErr_SetString(PyExc_KeyError, "gone");
  return nullptr;
}

// Returns null with no exception set, which the caller has to turn into a SystemError instead of
// passing on a failure without a cause.
PyObject *silent_failing_body(PyFrameObject *) { return nullptr; }

TEST_F(EvalTest, AFailingBodyLeavesAnEntryForItsFrame) {
  Ref globals(PyDict_New());
  Ref function(PyHost_NewNativeFunction("lookup", 0, nullptr, 0x43, failing_body, globals.get()));
  Ref args(PyTuple_New(0));
  EXPECT_EQ(PyObject_Call(function.get(), args.get(), nullptr), nullptr);
  // Borrowed from the pending exception, so the entry is inspected before take_exception. Its
  // frame must be the one the body ran in, recognised by the code name.
  PyTracebackObject *tb = (PyTracebackObject *)PyThreadState_GET()->curexc_traceback;
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(str(tb->tb_frame->f_code->co_name), "lookup");
  // KeyError shows the repr of its argument, hence the quotes around the word.
  EXPECT_EQ(take_exception(), "KeyError: 'gone'");

  Ref silent(PyHost_NewNativeFunction("silent", 0, nullptr, 0x43, silent_failing_body, globals.get()));
  EXPECT_EQ(PyObject_Call(silent.get(), args.get(), nullptr), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: error return without exception set");
}

// Making a code object without a native body is allowed; the error comes only when it is
// evaluated, and it names the code object.
TEST_F(EvalTest, CodeWithoutANativeBodyCannotRun) {
  Ref code((PyObject *)PyCode_NewEmpty("m.py", "compiled", 3));
  Ref globals(PyDict_New());
  EXPECT_EQ(PyEval_EvalCode((PyCodeObject *)code.get(), globals.get(), nullptr), nullptr);
  EXPECT_EQ(take_exception(), "SystemError: pyhost runs no bytecode (code object compiled has no native body)");
}

/* ---- the recursion guard ------------------------------------------------- */

TEST_F(EvalTest, RecursionGuardFailsPastTheLimit) {
  EXPECT_EQ(Py_GetRecursionLimit(), 1000);
  Py_SetRecursionLimit(50);
  // The guard compares against this variable, so changing the limit has to update it as well.
  EXPECT_EQ(_Py_CheckRecursionLimit, 50);
  PyThreadState *tstate = PyThreadState_GET();
  int start = tstate->recursion_depth;
  int entered = 0;
  while (Py_EnterRecursiveCall(" while calling a Python object") == 0) entered++;
  // Starting at depth 0 with a limit of 50, fifty entries succeed and the next one fails.
  EXPECT_EQ(entered, 50 - start);
  // The failed entry takes back its own step, so only successful entries need a matching leave.
  EXPECT_EQ(tstate->recursion_depth, 50);
  // Read once back below the limit: str() itself is guarded.
  PyObject *type, *value, *tb;
  // Sets the exception aside while the depth is unwound and puts it back unchanged afterwards.
  PyErr_Fetch(&type, &value, &tb);
  while (entered-- > 0) Py_LeaveRecursiveCall();
  PyErr_Restore(type, value, tb);
  EXPECT_EQ(take_exception(), "RuntimeError: maximum recursion depth exceeded while calling a Python object");
  EXPECT_EQ(tstate->recursion_depth, start);
  // The limit outlasts the test, and the first check above expects 1000.
  Py_SetRecursionLimit(1000);
  EXPECT_EQ(_Py_CheckRecursionLimit, 1000);
}

// Calls itself through its globals until a call fails at the limit. Each level then returns that
// null, so the exception travels back to the outermost caller.
PyObject *recurse_body(PyFrameObject *f) {
  PyObject *self = PyDict_GetItemString(f->f_globals, "recurse");
  PyObject *args = PyTuple_New(0);
  PyObject *result = args != nullptr ? PyObject_Call(self, args, nullptr) : nullptr;
  Py_XDECREF(args);
  return result;
}

// The real call path must count its own depth: this body never enters the guard itself, yet the
// recursion ends with an error and not with an overflowing stack.
TEST_F(EvalTest, NativeFunctionsRecursingHitTheLimit) {
  Ref globals(PyDict_New());
  Ref function(PyHost_NewNativeFunction("recurse", 0, nullptr, 0x43, recurse_body, globals.get()));
  PyDict_SetItemString(globals.get(), "recurse", function.get());
  Ref args(PyTuple_New(0));
  EXPECT_EQ(PyObject_Call(function.get(), args.get(), nullptr), nullptr);
  std::string error = take_exception();
  // Only the start is compared, since the end of the message depends on which guarded call went
  // over the limit.
  EXPECT_EQ(error.rfind("RuntimeError: maximum recursion depth exceeded", 0), 0u) << error;
  // Every level has to leave the guard and restore the earlier frame on the error path too.
  EXPECT_EQ(PyThreadState_GET()->recursion_depth, 0);
  EXPECT_EQ(PyEval_GetFrame(), nullptr);
  // The globals hold the function and the function holds the globals; emptying the dict breaks
  // that cycle so both can be freed.
  PyDict_Clear(globals.get());  // the function refers to itself through its globals
}

/* ---- calls and the thread state ------------------------------------------ */

PyObject *echo(PyObject *, PyObject *args) {
  // The tuple is borrowed from the caller, and a C function has to return a reference of its own.
  Py_INCREF(args);
  return args;
}

TEST_F(EvalTest, CallObjectWithKeywordsChecksItsArguments) {
  // Static because the function object keeps a pointer to the definition instead of a copy.
  static PyMethodDef def = {"echo", (PyCFunction)echo, METH_VARARGS, nullptr};
  Ref fn(PyCFunction_NewEx(&def, nullptr, nullptr));
  // Null arguments stand for an empty tuple, which echo returns.
  Ref no_args(PyEval_CallObjectWithKeywords(fn.get(), nullptr, nullptr));
  EXPECT_EQ(repr(no_args.get()), "()");
  Ref built(PyEval_CallFunction(fn.get(), "(is)", 1, "x"));
  EXPECT_EQ(repr(built.get()), "(1, 'x')");
  Ref list(PyList_New(0));
  EXPECT_EQ(PyEval_CallObjectWithKeywords(fn.get(), list.get(), nullptr), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: argument list must be a tuple");
  Ref tuple(PyTuple_New(0));
  // The argument tuple is valid this time, so the keyword check is what fails.
  EXPECT_EQ(PyEval_CallObjectWithKeywords(fn.get(), tuple.get(), list.get()), nullptr);
  EXPECT_EQ(take_exception(), "TypeError: keyword list must be a dictionary");
  // The name and the description are meant to be joined in messages: "echo" with "()", or
  // "NoneType" with " object".
  EXPECT_STREQ(PyEval_GetFuncName(fn.get()), "echo");
  EXPECT_STREQ(PyEval_GetFuncDesc(fn.get()), "()");
  EXPECT_STREQ(PyEval_GetFuncName(Py_None), "NoneType");
  EXPECT_STREQ(PyEval_GetFuncDesc(Py_None), " object");
}

// Globals and locals belong to a frame, so without one they are null, while builtins fall back to
// the __builtin__ module's dict.
TEST_F(EvalTest, WithoutAFrameBuiltinsAreTheBuiltinModules) {
  EXPECT_EQ(PyEval_GetFrame(), nullptr);
  EXPECT_EQ(PyEval_GetGlobals(), nullptr);
  EXPECT_EQ(PyEval_GetLocals(), nullptr);
  PyObject *builtins = PyImport_AddModule("__builtin__");
  ASSERT_NE(builtins, nullptr);
  EXPECT_EQ(PyEval_GetBuiltins(), PyModule_GetDict(builtins));
}

// Follows the current thread state through release and reacquisition. Between PyEval_SaveThread
// and PyEval_RestoreThread none is attached, so only pointers are compared there.
TEST_F(EvalTest, OneThreadStateThatReleasingTheLockDetaches) {
  PyThreadState *tstate = PyThreadState_Get();
  EXPECT_EQ(tstate, _PyThreadState_Current);
  EXPECT_NE(tstate->interp, nullptr);
  PyThreadState *saved = PyEval_SaveThread();
  EXPECT_EQ(saved, tstate);
  EXPECT_EQ(_PyThreadState_Current, nullptr);
  PyGILState_STATE state = PyGILState_Ensure();
  // Nothing was attached, so Ensure attaches the same thread state and reports UNLOCKED. Handing
  // that value back to Release detaches it again.
  EXPECT_EQ(state, PyGILState_UNLOCKED);
  EXPECT_EQ(_PyThreadState_Current, tstate);
  PyGILState_Release(state);
  EXPECT_EQ(_PyThreadState_Current, nullptr);
  PyEval_RestoreThread(saved);
  // Already attached this time: Ensure reports LOCKED, and the matching Release leaves the thread
  // state in place.
  EXPECT_EQ(PyGILState_Ensure(), PyGILState_LOCKED);
  PyGILState_Release(PyGILState_LOCKED);
  EXPECT_EQ(_PyThreadState_Current, tstate);
  // Swap returns the previous thread state; putting in the one already current changes nothing.
  EXPECT_EQ(PyThreadState_Swap(tstate), tstate);
}

}  // namespace
