/*
 * Gives the vision tests their shared tools: Python arrays around OpenCV matrices, control over
 * pixel allocation, generated pictures, X windows to drive and inspect, and child processes.
 * Modules and the numpy API table are loaded on first use and kept in statics. The allocation
 * guards swap OpenCV's process-wide default allocator and put the former one back, so they must
 * end in reverse order of creation. Window helpers work on the id that find_window yields, and a
 * screenshot together with the window's geometry feeds shows_panels. A background child writes to
 * temporary files, which can be read while it runs and are removed with its object.
 */
#include "support/vision.h"

#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace vision {

// The static keeps the reference for the life of the program, so callers must not release the
// result. A failed import is not remembered: each later call tries again and reports again.
PyObject *numpy_module() {
  static PyObject *module = nullptr;
  if (module == nullptr) {
    testsupport::ensure_interpreter();
    module = PyImport_ImportModule("numpy");
    if (module == nullptr) ADD_FAILURE() << "import numpy: " << testsupport::take_exception();
  }
  return module;
}

PyObject *cv2_module() {
  static PyObject *module = nullptr;
  if (module == nullptr) {
    testsupport::ensure_interpreter();
    module = PyImport_ImportModule("cv2");
    if (module == nullptr) ADD_FAILURE() << "import cv2: " << testsupport::take_exception();
  }
  return module;
}

const PyHostNumpy_CAPI *numpy_api() {
  static const PyHostNumpy_CAPI *api = nullptr;
  if (api == nullptr) {
    // Called for its effect: the interpreter must be running and numpy imported before the API
    // table is fetched.
    numpy_module();
    api = pyhost_numpy_import();
    if (api == nullptr) ADD_FAILURE() << "numpy._C_API: " << testsupport::take_exception();
  }
  return api;
}

// Loading both modules here keeps import work out of the test bodies, where an allocation guard
// may be active.
void VisionTest::SetUpTestSuite() {
  numpy_api();
  cv2_module();
}

PyObject *array(const cv::Mat &mat) { return numpy_api()->array_from_mat(mat); }

// Copying a cv::Mat copies only its header, so the result shares the array's pixels and its data
// pointer can be compared. An object that is not an array gives an empty matrix.
cv::Mat mat_of(PyObject *array) {
  const cv::Mat *mat = numpy_api()->array_mat(array);
  return mat == nullptr ? cv::Mat() : *mat;
}

::testing::AssertionResult same_pixels(const cv::Mat &a, const cv::Mat &b) {
  if (a.type() != b.type() || a.size() != b.size())
    return ::testing::AssertionFailure() << "type/size " << a.type() << " " << a.size() << " vs " << b.type() << " "
                                         << b.size();
  if (a.empty()) return ::testing::AssertionSuccess();
  cv::Mat diff;
  // reshape(1) turns channels into extra columns, because countNonZero takes one channel only. The
  // count is thus of elements: a pixel with two wrong channels adds 2.
  cv::compare(a.reshape(1), b.reshape(1), diff, cv::CMP_NE);
  int differing = cv::countNonZero(diff);
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " element(s) differ";
}

namespace {

// Wraps OpenCV's own allocator and counts what goes through it.
class CountingAllocator : public cv::MatAllocator {
 public:
  explicit CountingAllocator(const cv::MatAllocator *inner) : inner_(inner) {}
  cv::UMatData *allocate(int dims, const int *sizes, int type, void *data, size_t *step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    cv::UMatData *u = inner_->allocate(dims, sizes, type, data, step, flags, usage);
    // A non-null data means the matrix wraps memory the caller already has, so no pixels were
    // allocated and nothing is counted.
    if (u != nullptr && data == nullptr) {
      count++;
      bytes += u->size;
    }
    // Naming this object as the owner sends the later release through deallocate here. It must
    // therefore outlive each matrix made under it.
    if (u != nullptr) u->currAllocator = const_cast<CountingAllocator *>(this);
    return u;
  }
  bool allocate(cv::UMatData *data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return inner_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData *data) const override { inner_->deallocate(data); }

  // Mutable because the interface declares allocate const, and atomic so that the totals stay
  // right if several threads create matrices.
  mutable std::atomic<int> count{0};
  mutable std::atomic<size_t> bytes{0};

 private:
  const cv::MatAllocator *inner_;
};

CountingAllocator *counting = nullptr;

}  // namespace

PixelAllocations::PixelAllocations() : previous_(cv::Mat::getDefaultAllocator()) {
  // One allocator for the program: matrices made under it may outlive it.
  if (counting == nullptr) counting = new CountingAllocator(cv::Mat::getStdAllocator());
  // The counters are shared by all guards, so creating a second one resets the totals of the
  // first.
  counting->count = 0;
  counting->bytes = 0;
  cv::Mat::setDefaultAllocator(counting);
}

PixelAllocations::~PixelAllocations() { cv::Mat::setDefaultAllocator(previous_); }
int PixelAllocations::count() const { return counting->count; }
size_t PixelAllocations::bytes() const { return counting->bytes; }

namespace {

struct FailingAllocator : cv::MatAllocator {
  cv::UMatData *allocate(int dims, const int *sizes, int type, void *, size_t *, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    // Works out the size the request would have had, for the message: 100x120 CV_8UC1 gives 12000
    // bytes. It throws before any UMatData exists, which is why deallocate has nothing to do.
    size_t bytes = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; i++) bytes *= sizes[i];
    CV_Error_(cv::Error::StsNoMem, ("Failed to allocate %zu bytes", bytes));
  }
  bool allocate(cv::UMatData *, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
  void deallocate(cv::UMatData *) const override {}
};

FailingAllocator failing_allocator;

}  // namespace

FailingAllocations::FailingAllocations() : previous_(cv::Mat::getDefaultAllocator()) {
  cv::Mat::setDefaultAllocator(&failing_allocator);
}

// Runs on every way out of the scope, including the early return of a failed ASSERT, so later
// tests get a working allocator again.
FailingAllocations::~FailingAllocations() { cv::Mat::setDefaultAllocator(previous_); }

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char name[] = "/tmp/tonesplit-vision-XXXXXX";
  dir_ = mkdtemp(name);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

// Replaces a file of the same name. The stream is closed as the function returns, so the caller
// can read the file at once.
std::string TempDir::write(const std::string &name, const std::string &bytes) const {
  std::ofstream out(path(name), std::ios::binary);
  out << bytes;
  return path(name);
}

cv::Mat two_level_image(int rows, int cols, uchar dark, uchar light) {
  cv::Mat image(rows, cols, CV_8UC1, cv::Scalar(dark));
  // The division rounds down and the light part takes the rest: 10 columns give 3 dark and 7
  // light.
  image(cv::Rect(cols / 3, 0, cols - cols / 3, rows)).setTo(light);
  return image;
}

// The same seed gives the same picture again, so a failing comparison can be repeated.
cv::Mat noisy_gradient(int rows, int cols, unsigned seed) {
  cv::Mat image(rows, cols, CV_8UC3);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 12.0);
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      // Brightness rises mostly from left to right and a little downwards. In a 100x200 image, row
      // 50, column 100 gives 40 + 85 + 15 = 140, so the channels centre on 140, 150 and 160. Near
      // the bright corner noise can pass 255, where saturate_cast clamps and does not wrap.
      double base = 40.0 + 170.0 * c / cols + 30.0 * r / rows;
      cv::Vec3b &px = image.at<cv::Vec3b>(r, c);
      for (int ch = 0; ch < 3; ch++) px[ch] = cv::saturate_cast<uchar>(base + 10 * ch + noise(random));
    }
  }
  return image;
}

namespace {

testsupport::ProcessResult run_tool(const std::string &display, std::vector<std::string> argv, int timeout = 20) {
  argv[0] = testsupport::find_tool(argv[0]);
  return testsupport::run_program(argv, {"DISPLAY=" + display}, timeout);
}

}  // namespace

// Searches about every 100 ms and takes the first match. The title goes into an anchored regular
// expression, so a longer title does not match, but special characters in it would act as pattern.
// The deadline is checked only between searches, so a slow search can overrun it, and a timeout of
// 0 fails without searching.
bool find_window(const std::string &display, const std::string &title, std::string *id, int timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    auto found = run_tool(display, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::stringstream lines(found.out);
    std::string first;
    if (found.status == 0 && std::getline(lines, first) && !first.empty()) {
      *id = first;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Reads KEY=value lines such as WIDTH=1200. Fields whose key is absent keep their old value, so
// the caller should initialise the struct.
bool window_geometry(const std::string &display, const std::string &id, WindowGeometry *geometry) {
  auto shell = run_tool(display, {"xdotool", "getwindowgeometry", "--shell", id});
  if (shell.status != 0) return false;
  std::stringstream lines(shell.out);
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") geometry->x = value;
    if (key == "Y") geometry->y = value;
    if (key == "WIDTH") geometry->width = value;
    if (key == "HEIGHT") geometry->height = value;
  }
  return true;
}

// Looks once, without waiting, and compares ids because another window may carry the same title.
bool window_visible(const std::string &display, const std::string &title, const std::string &id) {
  auto found = run_tool(display, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  std::stringstream lines(found.out);
  std::string line;
  while (std::getline(lines, line))
    if (line == id) return true;
  return false;
}

bool send_key(const std::string &display, const std::string &id, const std::string &key) {
  // The press alone: Escape can close the window before a release would
  // arrive, and a release sent to a closed window is an X error.
  auto sent = run_tool(display, {"xdotool", "keydown", "--window", id, key});
  if (sent.status != 0) ADD_FAILURE() << "xdotool key " << key << ": status " << sent.status << " " << sent.err;
  return sent.status == 0;
}

// Sends press and release, so it suits keys that leave the window open; for a key that closes it,
// use send_key.
bool send_keystroke(const std::string &display, const std::string &id, const std::string &key) {
  auto sent = run_tool(display, {"xdotool", "key", "--window", id, key});
  if (sent.status != 0) ADD_FAILURE() << "xdotool key " << key << ": status " << sent.status << " " << sent.err;
  return sent.status == 0;
}

// What a window manager sends when the user clicks the close button: a
// WM_PROTOCOLS client message naming WM_DELETE_WINDOW.
bool close_as_window_manager(const std::string &display, const std::string &id) {
  Display *connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XEvent event;
  memset(&event, 0, sizeof event);
  // xdotool prints window ids in decimal, which std::stoul reads; text that is not a number makes
  // it throw.
  Window window = std::stoul(id);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = XInternAtom(connection, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, X delivers the event to the client that created the window, which is
  // the program under test.
  Status sent = XSendEvent(connection, window, False, NoEventMask, &event);
  // Waits until the server has handled the event before the connection is closed.
  XSync(connection, False);
  XCloseDisplay(connection);
  return sent != 0;
}

// Gives an empty matrix when the capture fails, which shows_panels reports as a failure.
// IMREAD_COLOR ensures the three BGR channels its grey conversion needs, and the file is read
// before dir removes it.
cv::Mat screenshot(const std::string &display) {
  TempDir dir;
  std::string file = dir.path("screen.png");
  if (run_tool(display, {"import", "-display", display, "-window", "root", file}, 30).status != 0) return cv::Mat();
  return cv::imread(file, cv::IMREAD_COLOR);
}

}  // namespace vision

namespace vision {

using testsupport::decode_status;
using testsupport::read_file;

BackgroundChild::BackgroundChild(const std::function<int()> &body) {
  start([&] { testsupport::exit_child(body()); });
}

// Reaches _exit only if exec_program returns; 127 is the shell's usual status for a command that
// could not be run.
BackgroundChild::BackgroundChild(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
  start([&] {
    testsupport::exec_program(argv, env);
    _exit(127);
  });
}

void BackgroundChild::start(const std::function<void()> &run) {
  char out_name[] = "/tmp/tonesplit-child-out-XXXXXX";
  char err_name[] = "/tmp/tonesplit-child-err-XXXXXX";
  // Files are used and not pipes, so a child with a lot of output does not block when nobody is
  // reading, and the parent can look at the text at any time.
  int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
  out_path_ = out_name;
  err_path_ = err_name;
  // Text still buffered at the fork would be copied into the child and could be written twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    run();
    // Keeps the child from returning into the test program if run comes back.
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  pid_ = pid;
}

void BackgroundChild::send_signal(int signum) {
  // pid_ is -1 once the child has been reaped. Without the check, kill(-1, ...) would signal every
  // process the user may signal.
  if (pid_ > 0) kill(pid_, signum);
}

std::string BackgroundChild::err_so_far() const { return read_file(err_path_); }

// Also reaps: the call that first finds the child ended stores its status and clears pid_, since
// waitpid can collect that status only once.
bool BackgroundChild::running() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = decode_status(status);
    pid_ = -1;
    return false;
  }
  return true;
}

testsupport::ProcessResult BackgroundChild::wait(int timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Asks once more, so a child that ended right at the deadline keeps its own status; only one
  // still running is killed and then reaped.
  if (running()) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    status_ = decode_status(status);
    pid_ = -1;
  }
  testsupport::ProcessResult result;
  result.status = status_;
  result.out = read_file(out_path_);
  result.err = read_file(err_path_);
  return result;
}

// A child that was not waited for is killed and reaped here, so a test that returns early leaves
// neither a process nor a zombie behind.
BackgroundChild::~BackgroundChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!out_path_.empty()) unlink(out_path_.c_str());
  if (!err_path_.empty()) unlink(err_path_.c_str());
}

std::vector<std::string> pyhost_env(const std::string &display) { return {"DISPLAY=" + display, "QT_QPA_PLATFORM="}; }

}  // namespace vision

namespace vision {

::testing::AssertionResult shows_panels(const cv::Mat &screen, const WindowGeometry &window, const cv::Mat &composite,
                                        int panels) {
  cv::Rect area(window.x, window.y, window.width, window.height);
  // The intersection equals the area only if the window lies wholly on the screen; otherwise the
  // crop below would throw.
  if (screen.empty() || (area & cv::Rect(0, 0, screen.cols, screen.rows)) != area)
    return ::testing::AssertionFailure() << "the window is not on the screenshot";
  cv::Mat gray;
  cv::cvtColor(screen(area), gray, cv::COLOR_BGR2GRAY);
  // The picture is where most of a row (and of a column) is not the
  // toolkit's background, which the window's bottom right corner shows.
  uchar background = gray.at<uchar>(gray.rows - 2, gray.cols - 2);
  cv::Mat differs = gray != background;
  // Finds the first and last row or column in which more than half the pixels differ from the
  // background: a line of 10 needs at least 6. Both stay -1 when there is none.
  auto span = [&](bool rows) {
    int n = rows ? differs.rows : differs.cols, first = -1, last = -1;
    for (int i = 0; i < n; i++) {
      cv::Mat line = rows ? differs.row(i) : differs.col(i);
      if (cv::countNonZero(line) * 2 > (int)line.total()) {
        if (first < 0) first = i;
        last = i;
      }
    }
    return std::make_pair(first, last);
  };
  auto [top, bottom] = span(true);
  auto [left, right] = span(false);
  if (top < 0 || left < 0) return ::testing::AssertionFailure() << "no picture in the window";
  cv::Rect picture(left, top, right - left + 1, bottom - top + 1);
  cv::Mat expected_gray = composite;
  // The grey result has another type, so cvtColor allocates a new buffer for expected_gray and
  // composite's pixels stay as they are.
  if (composite.channels() == 3) cv::cvtColor(composite, expected_gray, cv::COLOR_BGR2GRAY);
  cv::Mat expected;
  cv::resize(expected_gray, expected, picture.size(), 0, 0, cv::INTER_AREA);
  double ratio = double(picture.width) / picture.height, wanted = double(composite.cols) / composite.rows;
  // Allows 5% for rounding in the scaling: a 1500x360 composite has ratio 4.17, so about 3.96 to
  // 4.38 passes.
  if (std::abs(ratio - wanted) > 0.05 * wanted)
    return ::testing::AssertionFailure() << "the picture is " << picture << ", not shaped as " << composite.size();
  std::string report;
  bool ok = true;
  for (int p = 0; p < panels; p++) {
    // Multiplying before dividing leaves no gap between panels: a width of 100 in 3 panels splits
    // at 33 and 66, and the last one takes 34 columns.
    int x0 = picture.width * p / panels, x1 = picture.width * (p + 1) / panels;
    cv::Rect part(x0, 0, x1 - x0, picture.height);
    // Mean grey-level difference per pixel, judged panel by panel. Over the whole picture, one of
    // three panels being off by 45 would average out to 15 and pass the limit of 20.
    double difference = cv::norm(gray(picture)(part), expected(part), cv::NORM_L1) / part.area();
    report += " panel " + std::to_string(p + 1) + " differs by " + std::to_string(difference);
    if (difference > 20) ok = false;
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "picture at " << picture << ":" << report;
}

}  // namespace vision

std::string vision::BackgroundChild::out_so_far() const { return read_file(out_path_); }

namespace {

// The tests fork children that run OpenCV again, and a thread pool does not
// survive a fork: keep OpenCV serial in every test program.
const bool opencv_serial = (cv::setNumThreads(1), true);

}  // namespace
