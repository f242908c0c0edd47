// Ctrl-C: the interpreter's SIGINT handler, installed at start-up, records
// the signal, and PyErr_CheckSignals raises it as KeyboardInterrupt.
#include "support/interpreter.h"
#include "support/process.h"
#include "support/python27.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::take_exception;

class SignalsTest : public testsupport::InterpreterTest {};

TEST_F(SignalsTest, RecordedSignalIsRaisedOnceAsKeyboardInterrupt) {
  const struct {
    const char *how;
    void (*deliver)();
  } cases[] = {
      {"PyErr_SetInterrupt", [] { PyErr_SetInterrupt(); }},
      {"a real SIGINT", [] { raise(SIGINT); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(PyErr_CheckSignals(), 0);
    c.deliver();
    EXPECT_EQ(PyErr_CheckSignals(), -1);
    EXPECT_EQ(take_exception(), "KeyboardInterrupt");
    EXPECT_EQ(PyErr_CheckSignals(), 0);
    EXPECT_FALSE(PyErr_Occurred());
  }
}

TEST_F(SignalsTest, InterruptOccurredConsumesTheSignal) {
  EXPECT_EQ(PyOS_InterruptOccurred(), 0);
  PyErr_SetInterrupt();
  EXPECT_EQ(PyOS_InterruptOccurred(), 1);
  EXPECT_EQ(PyOS_InterruptOccurred(), 0);
  EXPECT_EQ(PyErr_CheckSignals(), 0);
}

int pending_calls_made;
int count_call(void *) { return ++pending_calls_made, 0; }
int failing_call(void *) {
  PyErr_SetString(PyExc_RuntimeError, "pending call failed");
  return -1;
}

TEST_F(SignalsTest, PendingCallsRunAtTheCheckAndTheirErrorComesFirst) {
  pending_calls_made = 0;
  ASSERT_EQ(Py_AddPendingCall(count_call, nullptr), 0);
  ASSERT_EQ(Py_AddPendingCall(count_call, nullptr), 0);
  EXPECT_EQ(PyErr_CheckSignals(), 0);
  EXPECT_EQ(pending_calls_made, 2);
  EXPECT_EQ(PyErr_CheckSignals(), 0);
  EXPECT_EQ(pending_calls_made, 2);

  // A failing call stops the check; the interrupt waits for the next one.
  ASSERT_EQ(Py_AddPendingCall(failing_call, nullptr), 0);
  ASSERT_EQ(Py_AddPendingCall(count_call, nullptr), 0);
  PyErr_SetInterrupt();
  EXPECT_EQ(PyErr_CheckSignals(), -1);
  EXPECT_EQ(take_exception(), "RuntimeError: pending call failed");
  EXPECT_EQ(PyErr_CheckSignals(), -1);
  EXPECT_EQ(take_exception(), "KeyboardInterrupt");
  EXPECT_EQ(pending_calls_made, 3);
}

TEST_F(SignalsTest, PendingCallsAreRefusedWhenTheQueueIsFull) {
  int added = 0;
  while (added < 1000 && Py_AddPendingCall(count_call, nullptr) == 0) added++;
  EXPECT_LT(added, 1000);
  EXPECT_EQ(Py_AddPendingCall(count_call, nullptr), -1);
  pending_calls_made = 0;
  EXPECT_EQ(PyErr_CheckSignals(), 0);
  EXPECT_EQ(pending_calls_made, added);
}

// The handler belongs to the running interpreter: Py_Finalize puts back the
// disposition found at start-up, and one ignored then stays ignored, as
// with the interpreter (nohup, a shell's background job).
TEST_F(SignalsTest, HandlerIsInstalledOnlyOverTheDefaultAction) {
  ProcessResult child = testsupport::run_child([] {
    if (PyOS_getsig(SIGINT) == SIG_DFL || PyOS_getsig(SIGINT) == SIG_IGN) return 10;
    Py_Finalize();
    if (PyOS_getsig(SIGINT) != SIG_DFL) return 11;
    signal(SIGINT, SIG_IGN);
    Py_Initialize();
    if (PyOS_getsig(SIGINT) != SIG_IGN) return 12;
    Py_Finalize();
    signal(SIGINT, SIG_DFL);
    Py_InitializeEx(0);
    if (PyOS_getsig(SIGINT) != SIG_DFL) return 13;
    Py_Finalize();
    Py_Initialize();
    if (PyOS_getsig(SIGINT) == SIG_DFL) return 14;
    return 0;
  });
  EXPECT_EQ(child.status, 0) << child.err;
}

// An uncaught KeyboardInterrupt from a blocking call under pyhost, against
// the real 2.7: interrupted in time.sleep, and, when the test modules are
// built for it, in the same module's blocking init. Output and exit status.
TEST(LauncherInterrupt, CtrlCIsATracebackAndStatus1AsWithTheInterpreter) {
  ProcessResult host =
      testsupport::run_program_interrupted({PYHOST_BIN, "-p", TEST_MODULE_DIR, "waitmod"}, {}, "waiting\n", SIGINT);
  EXPECT_EQ(host.status, 1);
  EXPECT_EQ(host.out, "waiting\n");
  SKIP_WITHOUT_PYTHON27();
  struct Real {
    const char *what;
    std::vector<std::string> argv, env;
  };
  std::vector<Real> reals = {
      {"time.sleep",
       {testsupport::python27(), "-c",
        "import sys, time; sys.stdout.write('waiting\\n'); sys.stdout.flush(); time.sleep(60)"},
       {}},
  };
  if (!testsupport::python27().empty())
    reals.push_back({"waitmod", {testsupport::python27(), "-c", "import waitmod"}, {"PYTHONPATH=" REAL27_MODULE_DIR}});
  for (const Real &r : reals) {
    SCOPED_TRACE(r.what);
    ProcessResult real = testsupport::run_program_interrupted(r.argv, r.env, "waiting\n", SIGINT);
    EXPECT_EQ(host.status, real.status);
    EXPECT_EQ(host.out, real.out);
    EXPECT_EQ(host.err, real.err);
  }
}

}  // namespace
