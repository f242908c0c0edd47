// The whole demonstration on the host (importing tonesplit, with cv2's
// window functions replaced by no-ops) beside a plain C++ program making the
// same five OpenCV calls, on generated images of 1, 4, 16 and 24 megapixels.
//
// An import runs once per process, so every measurement is a forked child:
// its time is taken inside it and its peak memory comes from wait4(). Both
// variants start from the same parent, so they share one baseline; the
// counters give the peak and the growth above the child's size at fork.
#include "Python.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace {

struct Measurement {
  double seconds = 0;
  double peak_mb = 0;    // the child's peak resident size
  double growth_mb = 0;  // the peak above the child's size at the start
  bool ok = false;
};

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs `body` in a child; it returns its own elapsed seconds, or < 0.
template <class Body>
Measurement in_child(Body body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double start_mb = resident_mb();
    double seconds = body();
    double report[2] = {seconds, start_mb};
    ssize_t written = write(fds[1], report, sizeof report);
    _exit(seconds >= 0 && written == sizeof report ? 0 : 1);
  }
  close(fds[1]);
  double report[2] = {-1, 0};
  ssize_t got = read(fds[0], report, sizeof report);
  close(fds[0]);
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  Measurement m;
  m.ok = got == sizeof report && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.seconds = report[0];
  m.peak_mb = usage.ru_maxrss / 1024.0;
  m.growth_mb = m.peak_mb - report[1];
  return m;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A photo-like picture: gradients, a few shapes, noise; written as JPEG by a
// child, so that the parent never starts OpenCV's thread pool (it would not
// survive the forks).
std::string image_of(int megapixels) {
  static std::map<int, std::string> made;
  auto found = made.find(megapixels);
  if (found != made.end()) return found->second;
  static std::string dir = [] {
    char name[] = "/tmp/tonesplit-bench-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  std::string path = dir + "/picture-" + std::to_string(megapixels) + "mp.jpg";
  in_child([&] {
    int cols = megapixels == 24 ? 6000 : 1000 * (megapixels == 1 ? 1 : megapixels == 4 ? 2 : 4);
    int rows = megapixels * 1000000 / cols;
    cv::Mat picture(rows, cols, CV_8UC3);
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++)
        picture.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(60 + 150.0 * c / cols), uchar(90 + 100.0 * r / rows), 140);
    for (int i = 0; i < 40; i++)
      cv::circle(picture, cv::Point(cols * (i % 8) / 8 + cols / 16, rows * (i / 8) / 5 + rows / 10), rows / 14,
                 cv::Scalar(20 + 5 * i, 40, 200 - 4 * i), -1);
    cv::Mat noise(rows, cols, CV_8UC3);
    cv::randn(noise, 0, 10);
    picture += noise;
    return cv::imwrite(path, picture) ? 0.0 : -1.0;
  });
  made[megapixels] = path;
  return path;
}

// The five calls, as a plain C++ program makes them.
double plain_pipeline(const std::string &path) {
  auto start = std::chrono::steady_clock::now();
  cv::Mat input = cv::imread(path), gray, otsu, scaled, composite;
  cv::cvtColor(input, gray, cv::COLOR_BGR2GRAY);
  double level = cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY + cv::THRESH_OTSU);
  cv::threshold(gray, scaled, level * 1.5, 255, cv::THRESH_BINARY);
  cv::hconcat(std::vector<cv::Mat>{gray, otsu, scaled}, composite);
  double seconds = seconds_since(start);
  // The module keeps its globals after the import; keep ours alive as long.
  benchmark::DoNotOptimize(composite.data);
  return input.empty() ? -1 : seconds;
}

// The demonstration: import tonesplit with the image in sys.argv[1].
double host_pipeline(const std::string &path) {
  PyObject *argv = Py_BuildValue("[ss]", "tonesplit", path.c_str());
  if (argv == nullptr || PySys_SetObject((char *)"argv", argv) < 0) return -1;
  Py_DECREF(argv);
  auto start = std::chrono::steady_clock::now();
  PyObject *module = PyImport_ImportModule("tonesplit");
  double seconds = seconds_since(start);
  if (module == nullptr) {
    PyErr_Print();
    return -1;
  }
  return seconds;
}

PyObject *no_window(PyObject *, PyObject *) { Py_RETURN_NONE; }
PyObject *escape_key(PyObject *, PyObject *) { return PyInt_FromLong(27); }

PyMethodDef window_stubs[] = {
    {"namedWindow", no_window, METH_VARARGS, nullptr},       {"resizeWindow", no_window, METH_VARARGS, nullptr},
    {"moveWindow", no_window, METH_VARARGS, nullptr},        {"imshow", no_window, METH_VARARGS, nullptr},
    {"destroyAllWindows", no_window, METH_VARARGS, nullptr}, {"waitKey", escape_key, METH_VARARGS, nullptr},
};

// The interpreter, cv2 and numpy, before any child is forked.
bool prepare_host() {
  static bool ready = [] {
    Py_Initialize();
    PyObject *cv2 = PyImport_ImportModule("cv2");
    if (cv2 == nullptr) {
      PyErr_Print();
      return false;
    }
    for (PyMethodDef &stub : window_stubs) {
      PyObject *function = PyCFunction_NewEx(&stub, nullptr, nullptr);
      if (function == nullptr || PyObject_SetAttrString(cv2, stub.ml_name, function) < 0) return false;
      Py_DECREF(function);
    }
    return true;
  }();
  return ready;
}

void BM_Pipeline(benchmark::State &state) {
  int megapixels = int(state.range(0));
  if (!prepare_host()) {
    state.SkipWithError("cannot import cv2");
    return;
  }
  std::string path = image_of(megapixels);
  double plain_s = 0, host_s = 0, plain_peak = 0, host_peak = 0, plain_growth = 0, host_growth = 0;
  int runs = 0;
  for (auto _ : state) {
    Measurement plain = in_child([&] { return plain_pipeline(path); });
    Measurement host = in_child([&] { return host_pipeline(path); });
    if (!plain.ok || !host.ok) {
      state.SkipWithError("a pipeline failed");
      return;
    }
    state.SetIterationTime(host.seconds);
    runs++;
    plain_s += plain.seconds;
    host_s += host.seconds;
    plain_peak = std::max(plain_peak, plain.peak_mb);
    host_peak = std::max(host_peak, host.peak_mb);
    plain_growth = std::max(plain_growth, plain.growth_mb);
    host_growth = std::max(host_growth, host.growth_mb);
  }
  state.counters["plain_ms"] = 1000 * plain_s / runs;
  state.counters["host_ms"] = 1000 * host_s / runs;
  state.counters["time_ratio"] = host_s / plain_s;
  state.counters["plain_peak_MB"] = plain_peak;
  state.counters["host_peak_MB"] = host_peak;
  state.counters["peak_ratio"] = host_peak / plain_peak;
  state.counters["plain_growth_MB"] = plain_growth;
  state.counters["host_growth_MB"] = host_growth;
  state.counters["growth_ratio"] = host_growth / plain_growth;
}

BENCHMARK(BM_Pipeline)->Arg(1)->Arg(4)->Arg(16)->Arg(24)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
