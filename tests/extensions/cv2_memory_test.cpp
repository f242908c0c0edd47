// cv2 under an address-space limit (ulimit -v), where every thread counts
// with its stack and malloc arena: a window toolkit that has no room to
// start is a cv2.error, not an abort or a hang. The case runs in a child
// that sets the limit itself, above what the process has mapped already
// (with the sanitizers that is terabytes of reserved shadow, so the limit is
// relative to it). That OpenCV's loops then stay on the calling thread is
// shown by scripts/memory_sweep.sh: a forked child starts no thread pool.
#include "support/vision.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using testsupport::ProcessResult;
using testsupport::Ref;
using testsupport::take_exception;

class Cv2MemoryTest : public testsupport::InterpreterTest {};

long long mapped_bytes() {
  unsigned long long pages = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (statm != nullptr) {
    if (fscanf(statm, "%llu", &pages) != 1) pages = 0;
    fclose(statm);
  }
  return (long long)pages * sysconf(_SC_PAGESIZE);
}

void limit_address_space(long long room) {
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = (rlim_t)(mapped_bytes() + room);
  setrlimit(RLIMIT_AS, &limit);
}

TEST_F(Cv2MemoryTest, NoRoomForTheWindowToolkitIsAnError) {
  vision::VirtualDisplay display;
  ASSERT_TRUE(display.running()) << display.error();
  ProcessResult result = testsupport::run_child([&] {
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    Ref cv2(PyImport_ImportModule("cv2"));
    if (!cv2) {
      printf("%s", take_exception().c_str());
      return 0;
    }
    limit_address_space(64LL << 20);
    Ref named(PyObject_CallMethod(cv2.get(), (char *)"namedWindow", (char *)"(s)", "Example"));
    printf("%s", named ? "a window" : take_exception().c_str());
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("cv2.error: cannot open a window: the address-space limit (ulimit -v, ", 0), 0u)
      << result.out;
  EXPECT_NE(result.out.find(" MB) leaves 6"), std::string::npos) << result.out;  // 64 MB, less what import mapped
  EXPECT_NE(result.out.find("needs about 400 MB to start on an X display"), std::string::npos) << result.out;
}

}  // namespace
