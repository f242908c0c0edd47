// The one home of bad image files given to the module: every file that is
// not a good image (missing, unreadable, lying about its size, noise behind a
// real signature, an argument imread refuses) and odd paths go here, run
// through the launcher and the real cv2 with no display. The rule each case
// checks: the import ends at the script line where the module reports the
// failure (what imread cannot read comes back as None and fails in cvtColor;
// what imread refuses, or cannot allocate, fails in imread), or with the
// correct result; never a crash, and within bounded memory. The table of
// unreadable files is shared with the tests of cv2.imread (support/bad_images.h).
#include "support/bad_images.h"
#include "support/module_fixture.h"
#include "support/vision.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

using badimages::opencv_error_of_gray_for_none;
using moduletest::show_img_entry;
using testsupport::ProcessResult;
using testsupport::Ref;
using namespace tonesplit;

// Address space for a child: well above what an import of the sample needs
// (OpenCV and the window toolkit included), far below what decoding the
// dimensions these files claim would take. The sanitizers reserve terabytes
// of address space, so their build bounds the peak resident size alone.
const rlim_t address_space_limit = rlim_t(2) << 30;
const long peak_rss_limit_kb = 768 * 1024;

struct BoundedRun {
  int status = -1;  // exit status, or 128 + signal
  std::string err;
  long peak_rss_kb = 0;
};

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// pyhost ARGS... with no display, its address space limited, its peak
// resident size measured by wait4.
BoundedRun run_bounded(const std::vector<std::string> &args) {
  char err_name[] = "/tmp/tonesplit-hostile-XXXXXX";
  int err_fd = mkstemp(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
#ifndef TONESPLIT_SANITIZE
    struct rlimit limit = {address_space_limit, address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
#endif
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "", 1);
    alarm(120);
    std::vector<char *> argv = {const_cast<char *>(PYHOST_BIN)};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(PYHOST_BIN, argv.data());
    _exit(127);
  }
  BoundedRun run;
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_rss_kb = usage.ru_maxrss;
  close(err_fd);
  run.err = read_file(err_name);
  unlink(err_name);
  return run;
}

uint32_t crc32_of(const std::string &bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return crc ^ 0xffffffffu;
}

void put_be32(std::string &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = char(value >> (24 - 8 * i));
}

// A real PNG whose header chunk claims width x height, its CRC made right so
// that the decoder believes it; the pixel data is still the small image's.
std::string png_claiming(uint32_t width, uint32_t height) {
  std::vector<uchar> encoded;
  cv::imencode(".png", vision::noisy_gradient(8, 8, 3), encoded);
  std::string png(encoded.begin(), encoded.end());
  // Signature (8), chunk length (4), "IHDR" at 12, width at 16, height at 20,
  // 13 data bytes, then the CRC of type and data at 29.
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  put_be32(png, 29, crc32_of(png.substr(12, 17)));
  return png;
}

std::string random_bytes(size_t size, unsigned seed, const std::string &prefix = "") {
  std::mt19937 generator(seed);
  std::string bytes = prefix;
  while (bytes.size() < size) bytes += char(generator());
  return bytes;
}

std::string entry(ScriptLine line) { return "  " + moduletest::init_entry(line) + "\n"; }

class HostileImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(TONESPLIT_MODULE, R_OK) != 0) GTEST_SKIP() << TONESPLIT_MODULE " is not built";
  }
};

// What imread cannot decode comes back as None and fails in cvtColor at line
// 22; what OpenCV refuses outright, or cannot find the memory for, is its
// cv2.error out of imread (LINE_IMREAD).
TEST_F(HostileImageTest, UndecodableFilesFailAtTheLineOfTheFailingCall) {
  vision::TempDir dir;
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", vision::noisy_gradient(64, 64, 4), jpeg);
  const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
  const std::string jpeg_start(jpeg.begin(), jpeg.begin() + 20);
  const std::string none_error = "cv2.error: " + opencv_error_of_gray_for_none();
  const std::string too_many_pixels =
      "error: (-215:Assertion failed) pixels <= CV_IO_MAX_IMAGE_PIXELS in function 'validateInputImageSize'";
  const struct {
    const char *name;
    std::string path;
    ScriptLine line;
    std::string error;
  } cases[] = {
      // Beyond OpenCV's limit of 2^30 pixels: refused from the header.
      {"PNG claiming 100000 x 100000", dir.write("huge.png", png_claiming(100000, 100000)), LINE_IMREAD,
       too_many_pixels},
      // Beyond libpng's own width limit: the header does not read.
      {"PNG claiming 2^31-1 columns", dir.write("wide.png", png_claiming(0x7fffffff, 1)), LINE_GRAY, none_error},
#ifndef TONESPLIT_SANITIZE
      // Within the limits, 3 GB of pixels: more than the child may map.
      {"PNG claiming 32000 x 32000", dir.write("big.png", png_claiming(32000, 32000)), LINE_IMREAD,
       "error: (-4:Insufficient memory) Failed to allocate 3072000000 bytes"},
#else
      // Unlimited address space: the buffer is mapped, the pixels end long
      // before its rows, and only the rows decoded are ever touched.
      {"PNG claiming 32000 x 32000", dir.write("big.png", png_claiming(32000, 32000)), LINE_GRAY, none_error},
#endif
      {"random bytes as .png", dir.write("noise.png", random_bytes(4096, 1)), LINE_GRAY, none_error},
      {"random bytes as .jpg", dir.write("noise.jpg", random_bytes(4096, 2)), LINE_GRAY, none_error},
      {"random bytes as .bmp", dir.write("noise.bmp", random_bytes(4096, 3, "BM")), LINE_GRAY, none_error},
      {"random bytes after a PNG signature", dir.write("signed.png", random_bytes(4096, 4, png_signature)), LINE_GRAY,
       none_error},
      {"random bytes after a JPEG header", dir.write("signed.jpg", random_bytes(4096, 5, jpeg_start)), LINE_GRAY,
       none_error},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BoundedRun run = run_bounded({"tonesplit", c.path});
    EXPECT_EQ(run.status, 1) << run.err;
    // The traceback has the one entry of the failing line.
    EXPECT_NE(run.err.find("Traceback (most recent call last):\n"
                           "  File \"<string>\", line 1, in <module>\n" +
                           entry(c.line) + "cv2.error: "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_LT(run.peak_rss_kb, peak_rss_limit_kb);
  }
}

TEST_F(HostileImageTest, UnreadableImagesFailInCvtColor) {
  vision::TempDir dir;
  const std::string error = "cv2.error: " + opencv_error_of_gray_for_none();
  for (const auto &[name, path] : badimages::unreadable_files(dir)) {
    SCOPED_TRACE(name);
    ProcessResult run = testsupport::run_pyhost({"tonesplit", path}, vision::pyhost_env(""));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Traceback (most recent call last):\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(entry(LINE_GRAY)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
  }
}

TEST_F(HostileImageTest, NonStringPathFailsInImread) {
  // Only an embedding program can put a non-string into sys.argv.
  ProcessResult run = testsupport::run_child([] {
    testsupport::ensure_interpreter();
    PySys_SetObject((char *)"argv", Ref(Py_BuildValue("[si]", "tonesplit", 42)).get());
    Ref module(PyImport_ImportModule("tonesplit"));
    if (module) return 0;
    PyErr_Print();
    return 1;
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(entry(LINE_IMREAD)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("TypeError: imread() argument 'filename' must be a string, not int\n"), std::string::npos)
      << run.err;
}

TEST_F(HostileImageTest, PathWithBlanksAndNonAsciiLoads) {
  vision::TempDir dir;
  cv::Mat picture = vision::noisy_gradient(48, 64, 6);
  const std::string path = dir.path("my photos \xc3\xa9t\xc3\xa9 \xe2\x98\xba.png");
  ASSERT_TRUE(cv::imwrite(path, picture));
  cv::Mat gray, otsu;
  cv::cvtColor(cv::imread(path), gray, cv::COLOR_BGR2GRAY);
  double level = cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);

  // The image loads and the pipeline runs up to the window, which needs a
  // display: the import stops in _show_img with the globals bound.
  testsupport::ProcessResult run = testsupport::run_child([&] {
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "", 1);
    testsupport::ensure_interpreter();
    PySys_SetObject((char *)"argv", Ref(Py_BuildValue("[ss]", "tonesplit", path.c_str())).get());
    Ref module(PyImport_ImportModule("tonesplit"));
    if (!module) PyErr_Print();
    PyObject *imported = PyDict_GetItemString(PyImport_GetModuleDict(), "tonesplit");
    if (imported == nullptr) return 2;
    Ref jpg_file(PyObject_GetAttrString(imported, "jpg_file"));
    printf("jpg_file=%s\n", jpg_file && PyString_Check(jpg_file.get()) ? PyString_AS_STRING(jpg_file.get()) : "?");
    Ref level_value(PyObject_GetAttrString(imported, "thresh_val"));
    printf("thresh_val=%.17g\n", level_value ? PyFloat_AsDouble(level_value.get()) : -1.0);
    Ref gray_image(PyObject_GetAttrString(imported, "im_gray"));
    Ref shape(gray_image ? PyObject_GetAttrString(gray_image.get(), "shape") : nullptr);
    printf("shape=%s\n", testsupport::repr(shape.get()).c_str());
    return module ? 0 : 1;
  });
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(entry(LINE_SHOW_COMPOSITE)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  " + show_img_entry(LINE_NAMED_WINDOW) + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(entry(LINE_GRAY)), std::string::npos) << run.err;
  char level_text[32];
  snprintf(level_text, sizeof level_text, "%.17g", level * 1.5);  // thresh_val is scaled at LINE_SCALE_LEVEL
  EXPECT_EQ(run.out, "jpg_file=" + path + "\nthresh_val=" + level_text + "\nshape=(48, 64)\n");
}

}  // namespace
