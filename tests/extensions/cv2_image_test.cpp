// cv2's image functions against OpenCV called directly: the same pixels, the
// same levels, the same errors, and no pixel buffer beyond OpenCV's own.
#include "support/bad_images.h"
#include "support/vision.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>

namespace {

using testsupport::ProcessResult;
using testsupport::Ref;
using testsupport::repr;
using testsupport::take_exception;
using vision::array;
using vision::mat_of;
using vision::same_pixels;

// Exercises cv2's image functions through the Python C API and holds every answer against OpenCV
// called directly on the same input. The fixture's call() returns a new reference, or null with
// the Python error pending for take_exception() to read, while what_of() captures the text of the
// cv::Exception that OpenCV throws for the same mistake. For the whole pipeline, run_through_cv2()
// and run_through_opencv() each fill a PipelineResult, and the two are compared field by field.
// The last test counts pixel allocations around both ways of calling, so a hidden copy shows up as
// an extra buffer.
class Cv2Test : public vision::VisionTest {
 protected:
  // cv2.NAME(*args); takes over `args`.
  static PyObject *call(const char *name, PyObject *args) {
    // Ownership is taken before the lookup, so the tuple is released on every way out, including a
    // missing function. A null `args`, from a Py_BuildValue that failed, ends in the null return
    // below.
    Ref owned(args);
    Ref function(PyObject_GetAttrString(vision::cv2_module(), name));
    if (!function || !owned) return nullptr;
    // PyObject_Call wants a real tuple, which is why the callers write their formats in
    // parentheses: "(s)" builds a one-element tuple, a bare "s" just a string.
    return PyObject_Call(function.get(), owned.get(), nullptr);
  }
  // Turns OpenCV's own failure into the expected text, so no test has to spell out a message that
  // carries OpenCV's version and source position. If `body` does not throw, the placeholder text
  // is returned and the comparison fails readably.
  static std::string what_of(const std::function<void()> &body) {
    try {
      body();
    } catch (const cv::Exception &e) {
      return e.what();
    }
    return "(no exception)";
  }
};

TEST_F(Cv2Test, ConstantsAreOpenCVs) {
  const std::pair<const char *, long> constants[] = {
      {"COLOR_BGR2GRAY", cv::COLOR_BGR2GRAY},     {"THRESH_BINARY", cv::THRESH_BINARY},
      {"THRESH_OTSU", cv::THRESH_OTSU},           {"WINDOW_NORMAL", cv::WINDOW_NORMAL},
      {"WINDOW_AUTOSIZE", cv::WINDOW_AUTOSIZE},   {"IMREAD_COLOR", cv::IMREAD_COLOR},
      {"IMREAD_GRAYSCALE", cv::IMREAD_GRAYSCALE}, {"IMREAD_UNCHANGED", cv::IMREAD_UNCHANGED},
  };
  // The expected numbers come from the OpenCV headers at compile time, so a constant that drifts
  // from them fails under its own name.
  for (const auto &[name, value] : constants) {
    Ref constant(PyObject_GetAttrString(vision::cv2_module(), name));
    ASSERT_TRUE(constant) << name;
    EXPECT_EQ(PyInt_AsLong(constant.get()), value) << name;
  }
  Ref version(PyObject_GetAttrString(vision::cv2_module(), "__version__"));
  // repr() of a Python string includes its quotes, hence the quotes put around CV_VERSION.
  EXPECT_EQ(repr(version.get()), std::string("'") + CV_VERSION + "'");
}

TEST_F(Cv2Test, ErrorIsAnExceptionClassOfCv2) {
  Ref error(PyObject_GetAttrString(vision::cv2_module(), "error"));
  ASSERT_TRUE(error);
  EXPECT_TRUE(PyExceptionClass_Check(error.get()));
  EXPECT_TRUE(PyObject_IsSubclass(error.get(), PyExc_Exception));
  // Python keeps the module half of the class's name here; the other tests expect the error to be
  // spelled "cv2.error".
  Ref module(PyObject_GetAttrString(error.get(), "__module__"));
  EXPECT_EQ(repr(module.get()), "'cv2'");
}

TEST_F(Cv2Test, ImreadReadsAsOpenCVDoes) {
  vision::TempDir dir;
  cv::Mat picture = vision::noisy_gradient(30, 40, 1);
  // JPEG is lossy, so the file's pixels need not equal `picture`. Both sides therefore read the
  // same file, and neither is compared with the matrix that was written.
  std::string png = dir.path("picture.png"), jpg = dir.path("picture.jpg");
  ASSERT_TRUE(cv::imwrite(png, picture) && cv::imwrite(jpg, picture));
  const struct {
    std::string path;
    // -1 cannot serve as the marker, because it is the value of IMREAD_UNCHANGED, which one of the
    // rows passes.
    int flags;  // -2: not passed
  } cases[] = {{png, -2}, {jpg, -2}, {jpg, cv::IMREAD_GRAYSCALE}, {png, cv::IMREAD_UNCHANGED}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
    // Leaving the argument out of the tuple exercises the module's own default, which the
    // expectation below pins to IMREAD_COLOR.
    Ref image(c.flags == -2 ? call("imread", Py_BuildValue("(s)", c.path.c_str()))
                            : call("imread", Py_BuildValue("(si)", c.path.c_str(), c.flags)));
    ASSERT_TRUE(image) << take_exception();
    EXPECT_TRUE(same_pixels(mat_of(image.get()), cv::imread(c.path, c.flags == -2 ? cv::IMREAD_COLOR : c.flags)));
  }
}

TEST_F(Cv2Test, ImreadGivesNoneForWhatItCannotRead) {
  vision::TempDir dir;
  for (const auto &[name, path] : badimages::unreadable_files(dir)) {
    SCOPED_TRACE(name);
    Ref image(call("imread", Py_BuildValue("(s)", path.c_str())));
    // A raised exception leaves a null pointer, which also differs from Py_None, so this one check
    // tells "returned None" from both an image and an error.
    EXPECT_EQ(image.get(), Py_None) << take_exception();
  }
}

TEST_F(Cv2Test, ArgumentErrorsNameTheFunctionAndArgument) {
  // A valid one-channel image, so that in the rows using it the argument named in the message is
  // the only thing wrong.
  Ref image(array(cv::Mat(4, 4, CV_8UC1, cv::Scalar(9))));
  // Two rows need care. "s#" with length 3 keeps the null byte inside the string, where "s" would
  // stop after "a". 1LL << 40 is 1099511627776, far above the C int limit of 2147483647; cut to 32
  // bits it would become 0 and pass as a valid-looking code, so an OverflowError is required.
  const struct {
    const char *function;
    // Built while the table is initialised and given up to call(), which releases it: a row can be
    // used once only.
    PyObject *args;
    const char *expected;
  } cases[] = {
      {"imread", Py_BuildValue("(i)", 42), "TypeError: imread() argument 'filename' must be a string, not int"},
      {"imread", Py_BuildValue("(O)", Py_None),
       "TypeError: imread() argument 'filename' must be a string, not NoneType"},
      {"imread", Py_BuildValue("(s#)", "a\0b", (Py_ssize_t)3),
       "TypeError: imread() argument 'filename' must be a string without null bytes"},
      {"imread", Py_BuildValue("(ss)", "x.jpg", "1"),
       "TypeError: imread() argument 'flags' must be an integer, not str"},
      {"cvtColor", Py_BuildValue("(si)", "img", cv::COLOR_BGR2GRAY),
       "TypeError: cvtColor() argument 'src' must be a numpy.ndarray or None, not str"},
      {"cvtColor", Py_BuildValue("(Od)", image.get(), 6.0),
       "TypeError: cvtColor() argument 'code' must be an integer, not float"},
      {"cvtColor", Py_BuildValue("(OL)", image.get(), 1LL << 40),
       "OverflowError: cvtColor() argument 'code' does not fit in a C int"},
      {"threshold", Py_BuildValue("(iiii)", 1, 0, 255, 0),
       "TypeError: threshold() argument 'src' must be a numpy.ndarray or None, not int"},
      {"threshold", Py_BuildValue("(Osii)", image.get(), "0", 255, 0),
       "TypeError: threshold() argument 'thresh' must be a number, not str"},
      {"threshold", Py_BuildValue("(OiOi)", image.get(), 0, Py_None, 0),
       "TypeError: threshold() argument 'maxval' must be a number, not NoneType"},
      {"threshold", Py_BuildValue("(Oiid)", image.get(), 0, 255, 8.0),
       "TypeError: threshold() argument 'type' must be an integer, not float"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    Ref result(call(c.function, c.args));
    EXPECT_FALSE(result);
    EXPECT_EQ(take_exception(), c.expected);
  }
}

TEST_F(Cv2Test, ArgumentCountsAreChecked) {
  // None is acceptable as the source, so the first thing missing is the second argument, and the
  // message has to give that position.
  Ref few(call("threshold", Py_BuildValue("(O)", Py_None)));
  EXPECT_FALSE(few);
  EXPECT_EQ(take_exception(), "TypeError: Required argument 'thresh' (pos 2) not found");
  // Five values for at most four parameters; the count has to be reported, whatever the values
  // are.
  Ref many(call("cvtColor", Py_BuildValue("(OiOii)", Py_None, 6, Py_None, 0, 1)));
  EXPECT_FALSE(many);
  EXPECT_EQ(take_exception(), "TypeError: cvtColor() takes at most 4 arguments (5 given)");
}

TEST_F(Cv2Test, NoneIsAnEmptyMatrixAsOpenCVTakesIt) {
  // OpenCV is made to fail on an empty matrix first, and its text then becomes the expectation for
  // None.
  std::string cvt = what_of([] {
    cv::Mat gray;
    cv::cvtColor(cv::Mat(), gray, cv::COLOR_BGR2GRAY);
  });
  Ref gray(call("cvtColor", Py_BuildValue("(Oi)", Py_None, cv::COLOR_BGR2GRAY)));
  EXPECT_FALSE(gray);
  EXPECT_EQ(take_exception(), "cv2.error: " + cvt);
  // threshold accepts an empty matrix: its empty result is None.
  cv::Mat empty_binary;
  // Whatever level OpenCV returns for an empty matrix is the reference; the test assumes no
  // particular number.
  double level = cv::threshold(cv::Mat(), empty_binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  Ref binary(call("threshold", Py_BuildValue("(Oiii)", Py_None, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU)));
  ASSERT_TRUE(binary) << take_exception();
  // The expected level goes through a Python float and repr(), so both sides are formatted by the
  // same rules: a level of 0 would read "(0.0, None)".
  EXPECT_EQ(repr(binary.get()), "(" + repr(Ref(PyFloat_FromDouble(level)).get()) + ", None)");
}

TEST_F(Cv2Test, OpenCVsErrorsCarryItsMessage) {
  // Otsu's method takes one channel only: OpenCV's message, unchanged.
  cv::Mat color = vision::noisy_gradient(8, 8, 3);
  std::string expected = what_of([&] {
    cv::Mat binary;
    cv::threshold(color, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  });
  // "N" hands the new array's reference to the tuple, which call() then releases; "O" would add a
  // reference and leak the array.
  Ref result(call("threshold", Py_BuildValue("(Niii)", array(color), 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU)));
  EXPECT_FALSE(result);
  EXPECT_EQ(take_exception(), "cv2.error: " + expected);
}

// OpenCV's failures become the exceptions the distribution's binding
// (python3-opencv, the reference) raises for them: cv2.error with OpenCV's
// message, for a failed check and for memory that runs out alike.
TEST_F(Cv2Test, ErrorsAreTheDistributionBindingsErrors) {
  // Each row states one mistake twice, as Python source and as a host call. The two must stay
  // equivalent in shape, type and flags, since their outputs are compared as text.
  const struct {
    const char *name;
    const char *python;  // the call, on the distribution's binding
    // A function rather than a ready result, so that the call is made, and its exception raised,
    // only when the loop below is ready to collect it.
    std::function<PyObject *()> host;
  } cases[] = {
      {"Otsu's method on three channels",
       "cv2.threshold(numpy.zeros((8, 8, 3), numpy.uint8), 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)",
       [] {
         return call("threshold", Py_BuildValue("(Niii)", array(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(0))), 0, 255,
                                                cv::THRESH_BINARY | cv::THRESH_OTSU));
       }},
      {"cvtColor of None", "cv2.cvtColor(None, cv2.COLOR_BGR2GRAY)",
       [] { return call("cvtColor", Py_BuildValue("(Oi)", Py_None, cv::COLOR_BGR2GRAY)); }},
      {"cvtColor to gray of one channel", "cv2.cvtColor(numpy.zeros((4, 4), numpy.uint8), cv2.COLOR_BGR2GRAY)",
       [] { return call("cvtColor", Py_BuildValue("(Ni)", array(cv::Mat(4, 4, CV_8UC1)), cv::COLOR_BGR2GRAY)); }},
  };
  std::string program = "import cv2, numpy\n";
  std::string host;
  for (const auto &c : cases) {
    // Every call gets a try block of its own, so one failure does not stop the later ones. A call
    // that succeeds prints nothing, whereas the host's side writes "no error", so success on the
    // host alone also shows as a difference.
    program += std::string("try:\n    ") + c.python +
               "\nexcept Exception as e:\n    print('%s.%s: %s' % (type(e).__module__, type(e).__name__, e))\n";
    Ref result(c.host());
    // The newline matches the one print() adds, so the two transcripts can be compared as a whole,
    // in the order of the rows.
    host += (result ? std::string("no error") : take_exception()) + "\n";
  }
  ProcessResult real = testsupport::run_program({"/usr/bin/python3", "-c", program});
  // A failed import of cv2 or numpy also ends the program with a nonzero status, so a machine
  // without the binding skips the comparison instead of failing it.
  if (real.status != 0) GTEST_SKIP() << "no /usr/bin/python3 with python3-opencv to compare with: " << real.err;
  EXPECT_EQ(host, real.out);
}

TEST_F(Cv2Test, MemoryThatRunsOutIsCv2Error) {
  // Has to exist before the failing allocations begin; otherwise making the input would fail and
  // cvtColor would not be reached.
  Ref image(array(cv::Mat(40, 30, CV_8UC3, cv::Scalar::all(9))));
  vision::FailingAllocations failing;
  Ref gray(call("cvtColor", Py_BuildValue("(Oi)", image.get(), cv::COLOR_BGR2GRAY)));
  EXPECT_FALSE(gray);
  std::string error = take_exception();
  // rfind() with position 0 can match only at the start, so this is a prefix test; the source
  // position that follows in the message is left open.
  EXPECT_EQ(error.rfind("cv2.error: OpenCV(" CV_VERSION ") ", 0), 0u) << error;
  // The gray result needs 40 * 30 * 1 = 1200 bytes, while the three-channel source has 3600. The
  // number shows that it was the output buffer that could not be had.
  EXPECT_NE(error.find("error: (-4:Insufficient memory) Failed to allocate 1200 bytes"), std::string::npos) << error;
}

// The pipeline's three calls and the composite, for a fixture image.
struct PipelineResult {
  // A run that stops early keeps -1 in the levels it did not reach.
  double otsu = -1, scaled_level = -1;
  cv::Mat gray, binary_otsu, binary_scaled, composite;
};

// Stops at the first call that fails and leaves its Python exception pending, which the caller
// must take before it looks at the fields.
PipelineResult run_through_cv2(const cv::Mat &input) {
  PipelineResult r;
  Ref gray(
      PyObject_CallMethod(vision::cv2_module(), (char *)"cvtColor", (char *)"(Ni)", array(input), cv::COLOR_BGR2GRAY));
  if (!gray) return r;
  // Adding the flags equals OR-ing them here, because THRESH_BINARY is 0 and THRESH_OTSU is a bit
  // of its own.
  Ref first(PyObject_CallMethod(vision::cv2_module(), (char *)"threshold", (char *)"(Oiii)", gray.get(), 0, 255,
                                cv::THRESH_BINARY + cv::THRESH_OTSU));
  if (!first) return r;
  // PyTuple_GET_ITEM lends its reference, so `first` has to stay alive for as long as its level or
  // its image is used.
  r.otsu = PyFloat_AsDouble(PyTuple_GET_ITEM(first.get(), 0));
  // The second level derives from the one Python returned, so an error in the first would carry
  // over: 60 gives 90.
  Ref second(PyObject_CallMethod(vision::cv2_module(), (char *)"threshold", (char *)"(Odii)", gray.get(), r.otsu * 1.5,
                                 255, cv::THRESH_BINARY));
  if (!second) return r;
  r.scaled_level = PyFloat_AsDouble(PyTuple_GET_ITEM(second.get(), 0));
  // PyTuple_Pack takes references of its own to the two borrowed images, so `panels` does not take
  // anything away from the result tuples.
  Ref panels(PyTuple_Pack(3, gray.get(), PyTuple_GET_ITEM(first.get(), 1), PyTuple_GET_ITEM(second.get(), 1)));
  Ref composite(PyObject_CallMethod(vision::numpy_module(), (char *)"hstack", (char *)"(O)", panels.get()));
  if (!composite) return r;
  // The matrices are filled in only after hstack has succeeded; an earlier failure leaves all four
  // empty.
  r.gray = mat_of(gray.get());
  r.binary_otsu = mat_of(PyTuple_GET_ITEM(first.get(), 1));
  r.binary_scaled = mat_of(PyTuple_GET_ITEM(second.get(), 1));
  r.composite = mat_of(composite.get());
  return r;
}

PipelineResult run_through_opencv(const cv::Mat &input) {
  PipelineResult r;
  cv::cvtColor(input, r.gray, cv::COLOR_BGR2GRAY);
  r.otsu = cv::threshold(r.gray, r.binary_otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  r.scaled_level = cv::threshold(r.gray, r.binary_scaled, r.otsu * 1.5, 255, cv::THRESH_BINARY);
  // hconcat needs equal heights and types, which holds because all three panels derive from the
  // same gray image. Their widths add up: 160 columns give 480.
  cv::hconcat(std::vector<cv::Mat>{r.gray, r.binary_otsu, r.binary_scaled}, r.composite);
  return r;
}

TEST_F(Cv2Test, PipelineEqualsOpenCVCalledDirectly) {
  cv::Mat two_level;
  // Equal blue, green and red values convert back to the same gray, so the levels 60 and 190
  // survive the pipeline's own conversion and the exact Otsu level can be asserted at the end.
  cv::cvtColor(vision::two_level_image(40, 60, 60, 190), two_level, cv::COLOR_GRAY2BGR);
  const std::pair<const char *, cv::Mat> fixtures[] = {
      {"two levels", two_level},
      {"noisy gradient", vision::noisy_gradient(120, 160, 4)},
  };
  for (const auto &[name, input] : fixtures) {
    SCOPED_TRACE(name);
    PipelineResult got = run_through_cv2(input);
    // Checked before any field, so a failed call is reported by its exception and not as a series
    // of pixel mismatches.
    ASSERT_EQ(take_exception(), "");
    PipelineResult expected = run_through_opencv(input);
    EXPECT_EQ(got.otsu, expected.otsu);
    EXPECT_EQ(got.scaled_level, expected.scaled_level);
    EXPECT_TRUE(same_pixels(got.gray, expected.gray));
    EXPECT_TRUE(same_pixels(got.binary_otsu, expected.binary_otsu));
    EXPECT_TRUE(same_pixels(got.binary_scaled, expected.binary_scaled));
    EXPECT_TRUE(same_pixels(got.composite, expected.composite));
  }
  // Every threshold in [dark, light) separates two levels; OpenCV takes the first.
  EXPECT_EQ(run_through_cv2(two_level).otsu, 60.0);
}

TEST_F(Cv2Test, ResultsAreWrappedNotCopied) {
  vision::TempDir dir;
  std::string path = dir.path("picture.png");
  cv::Mat picture = vision::noisy_gradient(50, 70, 5), gray, binary;
  ASSERT_TRUE(cv::imwrite(path, picture));
  cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);

  // Each call allocates exactly the pixel buffers that OpenCV's own call does.
  const struct {
    const char *name;
    std::function<void()> direct;
    // The array is wrapped inside the counted call, so a copy made on the way in would be counted
    // just like one made on the way out.
    std::function<PyObject *()> through_cv2;
  } cases[] = {
      {"imread", [&] { cv::imread(path); },
       [&] { return PyObject_CallMethod(vision::cv2_module(), (char *)"imread", (char *)"(s)", path.c_str()); }},
      {"cvtColor",
       [&] {
         cv::Mat out;
         cv::cvtColor(picture, out, cv::COLOR_BGR2GRAY);
       },
       [&] {
         return PyObject_CallMethod(vision::cv2_module(), (char *)"cvtColor", (char *)"(Ni)", array(picture),
                                    cv::COLOR_BGR2GRAY);
       }},
      {"threshold",
       [&] {
         cv::Mat out;
         cv::threshold(gray, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
       },
       [&] {
         return PyObject_CallMethod(vision::cv2_module(), (char *)"threshold", (char *)"(Niii)", array(gray), 0, 255,
                                    cv::THRESH_BINARY | cv::THRESH_OTSU);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int direct_count;
    size_t direct_bytes;
    {
      vision::PixelAllocations allocations;
      c.direct();
      direct_count = allocations.count();
      direct_bytes = allocations.bytes();
    }
    vision::PixelAllocations allocations;
    Ref result(c.through_cv2());
    ASSERT_TRUE(result) << take_exception();
    EXPECT_EQ(allocations.count(), direct_count);
    EXPECT_EQ(allocations.bytes(), direct_bytes);
  }
  // An argument array reaches OpenCV as the very matrix it holds.
  Ref source(array(gray));
  vision::PixelAllocations allocations;
  Ref same(PyObject_CallMethod(vision::cv2_module(), (char *)"threshold", (char *)"(Oiii)", source.get(), 100, 255,
                               cv::THRESH_BINARY));
  ASSERT_TRUE(same) << take_exception();
  // The one buffer is the binary result; copying the source would make it two.
  EXPECT_EQ(allocations.count(), 1);
  // Equal data pointers show that the array shares the memory of `gray`; equal pixels would not
  // prove that.
  EXPECT_EQ(mat_of(source.get()).data, gray.data);
}

}  // namespace
