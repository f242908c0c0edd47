// numpy's ndarray and hstack, checked against the matrices they wrap and
// against cv::hconcat.
#include "support/vision.h"

#include <opencv2/core.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::Ref;
using testsupport::repr;
using testsupport::str;
using testsupport::take_exception;
using vision::array;
using vision::mat_of;

class NdarrayTest : public vision::VisionTest {};

// A failed lookup comes back as the exception text in angle brackets, so a missing attribute shows
// up as a readable mismatch and repr is not handed a null.
std::string attr_repr(PyObject *object, const char *name) {
  Ref value(PyObject_GetAttrString(object, name));
  if (!value) return "<" + take_exception() + ">";
  return repr(value.get());
}

// Expected values are kept as repr text, so the kind of number is checked as well: a Python 2 long
// would read "12L", not "12". The dtype is the bare name, from which the test builds both the str
// and the repr form.
struct AttributeCase {
  int rows, cols, type;
  const char *shape;
  const char *ndim;
  const char *dtype;
  const char *size;
  const char *nbytes;
};

TEST_F(NdarrayTest, AttributesFollowTheMatrix) {
  // One channel adds no axis, so a 3x4 CV_8UC1 is (3, 4) and not (3, 4, 1). For 2x2 CV_64FC4 the
  // shape is (2, 2, 4), size is 2*2*4 = 16 and nbytes is 16*8 = 128.
  const AttributeCase cases[] = {
      {3, 4, CV_8UC1, "(3, 4)", "2", "uint8", "12", "12"},
      {3, 4, CV_8UC3, "(3, 4, 3)", "3", "uint8", "36", "36"},
      {2, 5, CV_16UC1, "(2, 5)", "2", "uint16", "10", "20"},
      {1, 1, CV_32FC1, "(1, 1)", "2", "float32", "1", "4"},
      {2, 2, CV_64FC4, "(2, 2, 4)", "3", "float64", "16", "128"},
      {7, 3, CV_32SC2, "(7, 3, 2)", "3", "int32", "42", "168"},
  };
  for (const AttributeCase &c : cases) {
    SCOPED_TRACE(c.shape);
    // The matrix is a temporary that is gone before the attributes are read, so the array has to
    // hold everything they need.
    Ref a(array(cv::Mat(c.rows, c.cols, c.type, cv::Scalar::all(0))));
    ASSERT_TRUE(a);
    EXPECT_EQ(attr_repr(a.get(), "shape"), c.shape);
    EXPECT_EQ(attr_repr(a.get(), "ndim"), c.ndim);
    Ref dtype(PyObject_GetAttrString(a.get(), "dtype"));
    EXPECT_EQ(str(dtype.get()), c.dtype);
    EXPECT_EQ(repr(dtype.get()), std::string("dtype('") + c.dtype + "')");
    EXPECT_EQ(attr_repr(a.get(), "size"), c.size);
    EXPECT_EQ(attr_repr(a.get(), "nbytes"), c.nbytes);
  }
}

TEST_F(NdarrayTest, DtypeEqualsItsName) {
  Ref a(array(cv::Mat(2, 2, CV_8UC1)));
  Ref dtype(PyObject_GetAttrString(a.get(), "dtype"));
  Ref uint8(PyString_FromString("uint8")), float32(PyString_FromString("float32"));
  // The call gives 1, 0 or, when the comparison raises, -1. Testing for exactly 1 and 0 therefore
  // also catches an exception.
  EXPECT_EQ(PyObject_RichCompareBool(dtype.get(), uint8.get(), Py_EQ), 1);
  EXPECT_EQ(PyObject_RichCompareBool(dtype.get(), float32.get(), Py_EQ), 0);
  // Objects that compare equal must hash equal, or a dict keyed by dtype names would miss a lookup
  // made with the dtype object.
  EXPECT_EQ(PyObject_Hash(dtype.get()), PyObject_Hash(uint8.get()));
}

TEST_F(NdarrayTest, IsUnhashableAndCannotBeMadeFromPython) {
  Ref a(array(cv::Mat(2, 2, CV_8UC1)));
  // -1 is how PyObject_Hash reports a raised exception, which is taken on the next line before
  // another Python call is made.
  EXPECT_EQ(PyObject_Hash(a.get()), -1);
  EXPECT_EQ(take_exception(), "TypeError: unhashable type: 'numpy.ndarray'");
  Ref made(PyObject_CallObject((PyObject *)Py_TYPE(a.get()), nullptr));
  EXPECT_FALSE(made);
  EXPECT_EQ(take_exception(), "TypeError: cannot create 'numpy.ndarray' instances");
}

TEST_F(NdarrayTest, WrapsThePixelsWithoutCopying) {
  cv::Mat image(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
  Ref a(array(image));
  cv::Mat held = mat_of(a.get());
  // Equal pointers show that the buffer is shared; comparing pixel values would pass for a copy
  // too.
  EXPECT_EQ(held.data, image.data);
  // The array keeps the pixels alive after the caller's matrix is gone.
  const uchar *data = image.data;
  image.release();
  EXPECT_EQ(mat_of(a.get()).data, data);
  EXPECT_EQ(mat_of(a.get()).at<cv::Vec3b>(3, 5), cv::Vec3b(1, 2, 3));
  EXPECT_TRUE(vision::numpy_api()->array_check(a.get()));
  EXPECT_FALSE(vision::numpy_api()->array_check(Py_None));
  // mat_of depends on this null for a non-array: it turns it into an empty matrix.
  EXPECT_EQ(vision::numpy_api()->array_mat(Py_None), nullptr);
}

TEST_F(NdarrayTest, TobytesGivesTheElementsInOrder) {
  cv::Mat whole(5, 8, CV_8UC3);
  cv::randu(whole, 0, 256);
  // A view into the middle has gaps between its rows: tobytes packs them.
  cv::Mat views[] = {whole, whole(cv::Rect(2, 1, 4, 3))};
  for (const cv::Mat &view : views) {
    Ref a(array(view));
    // The casts are there because the Python 2 API declares these parameters as plain char *.
    Ref bytes(PyObject_CallMethod(a.get(), (char *)"tobytes", nullptr));
    ASSERT_TRUE(bytes) << take_exception();
    ASSERT_TRUE(PyString_Check(bytes.get()));
    // The clone is continuous, so its elements can be read as one run from data. The 4x3 view uses
    // 12 bytes of each 24-byte row, and its packed form is 4*3*3 = 36 bytes.
    cv::Mat packed = view.clone();
    // The length is passed explicitly because random pixels can contain zero bytes, which would
    // end a C string early.
    EXPECT_EQ(std::string(PyString_AS_STRING(bytes.get()), PyString_GET_SIZE(bytes.get())),
              std::string((const char *)packed.data, packed.total() * packed.elemSize()));
  }
}

// Numbers the elements in memory order, channels included: 0 to 7 for a 2x2 CV_8UC2. The reshaped
// header shares m's pixels, so writing through it fills m. Bytes wrap after 255, doubles go up in
// halves, and other depths are left unset.
cv::Mat counting(int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  cv::Mat flat = m.reshape(1, 1);
  for (int i = 0; i < (int)flat.total(); i++) {
    if (m.depth() == CV_8U) flat.at<uchar>(i) = (uchar)i;
    if (m.depth() == CV_64F) flat.at<double>(i) = i / 2.0;
  }
  return m;
}

TEST_F(NdarrayTest, ReprReadsAsNumpysDoes) {
  // The 30 numbers pass numpy's default 75-column line, so they wrap, and dtype moves to its own
  // line because the last row would reach 78 columns with it. The 40x40 matrix has 1600 elements,
  // over the default threshold of 1000, so three are kept at each edge. float64 is numpy's default
  // type and is not named.
  struct {
    cv::Mat mat;
    const char *expected;
  } cases[] = {
      {counting(2, 3, CV_8UC1), "array([[0, 1, 2],\n       [3, 4, 5]], dtype=uint8)"},
      {counting(2, 2, CV_8UC2), "array([[[0, 1],\n        [2, 3]],\n\n       [[4, 5],\n        [6, 7]]], dtype=uint8)"},
      {counting(1, 3, CV_64FC1), "array([[0. , 0.5, 1. ]])"},
      {counting(1, 30, CV_8UC1),
       "array([[ 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,\n"
       "        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29]],\n"
       "      dtype=uint8)"},
      {cv::Mat(40, 40, CV_8UC1, cv::Scalar(7)),
       "array([[7, 7, 7, ..., 7, 7, 7],\n"
       "       [7, 7, 7, ..., 7, 7, 7],\n"
       "       [7, 7, 7, ..., 7, 7, 7],\n"
       "       ...,\n"
       "       [7, 7, 7, ..., 7, 7, 7],\n"
       "       [7, 7, 7, ..., 7, 7, 7],\n"
       "       [7, 7, 7, ..., 7, 7, 7]], dtype=uint8)"},
      {cv::Mat(0, 0, CV_8UC1), "array([], shape=(0, 0), dtype=uint8)"},
  };
  for (const auto &c : cases) {
    Ref a(array(c.mat));
    EXPECT_EQ(repr(a.get()), c.expected);
  }
}

class HstackTest : public vision::VisionTest {
 protected:
  // The parentheses in "(O)" make a one-element argument tuple. With a bare "O", a tuple of arrays
  // would itself become the argument list and each array a separate argument. The caller keeps its
  // reference to arrays and owns the result, which is null when hstack raises.
  PyObject *hstack(PyObject *arrays) {
    return PyObject_CallMethod(vision::numpy_module(), (char *)"hstack", (char *)"(O)", arrays);
  }
};

TEST_F(HstackTest, JoinsAsHconcatDoes) {
  cv::Mat gray_a(6, 5, CV_8UC1), gray_b(6, 3, CV_8UC1), color_a(4, 2, CV_8UC3), color_b(4, 7, CV_8UC3);
  for (cv::Mat *m : {&gray_a, &gray_b, &color_a, &color_b}) cv::randu(*m, 0, 256);
  struct {
    std::vector<cv::Mat> mats;
    bool as_list;
  } cases[] = {
      {{gray_a, gray_b, gray_a}, false},
      {{color_a, color_b}, true},
      {{gray_b}, false},
  };
  for (const auto &c : cases) {
    Ref items(c.as_list ? PyList_New(0) : PyTuple_New(c.mats.size()));
    for (size_t i = 0; i < c.mats.size(); i++) {
      PyObject *a = array(c.mats[i]);
      if (c.as_list) {
        // PyList_Append takes a reference of its own, so the one from array() has to be dropped
        // here.
        PyList_Append(items.get(), a);
        Py_DECREF(a);
      } else {
        // PyTuple_SET_ITEM takes over the reference, so a Py_DECREF here would free an array the
        // tuple still holds.
        PyTuple_SET_ITEM(items.get(), i, a);
      }
    }
    Ref joined(hstack(items.get()));
    ASSERT_TRUE(joined) << take_exception();
    cv::Mat expected;
    cv::hconcat(c.mats, expected);
    EXPECT_TRUE(vision::same_pixels(mat_of(joined.get()), expected));
    // The result is a new buffer: the inputs are untouched.
    EXPECT_NE(mat_of(joined.get()).data, c.mats[0].data);
  }
}

TEST_F(HstackTest, OneAllocationForTheResult) {
  cv::Mat a(100, 80, CV_8UC1, cv::Scalar(1)), b(100, 40, CV_8UC1, cv::Scalar(2));
  Ref items(Py_BuildValue("(NN)", array(a), array(b)));
  // Counting starts after both inputs exist, so only the joined matrix is seen: 100 rows of 80 +
  // 40 bytes, 12000 in all.
  vision::PixelAllocations allocations;
  Ref joined(hstack(items.get()));
  ASSERT_TRUE(joined) << take_exception();
  EXPECT_EQ(allocations.count(), 1);
  EXPECT_EQ(allocations.bytes(), 100u * 120u);
}

TEST_F(HstackTest, MismatchesAreErrors) {
  // Returns a new reference, which the "N" codes below hand to the container without adding
  // another.
  auto a = [](int rows, int cols, int type) { return array(cv::Mat(rows, cols, type, cv::Scalar::all(0))); };
  // Channel counts 3 and 4 give shapes that differ in the last axis, while 1 and 3 give shapes
  // with two and three axes, hence the two different messages.
  struct {
    const char *name;
    PyObject *argument;
    const char *expected;
  } cases[] = {
      {"rows differ", Py_BuildValue("(NN)", a(4, 2, CV_8UC1), a(5, 2, CV_8UC1)),
       "ValueError: all the input array dimensions except for the concatenation axis must match exactly"},
      {"channels differ", Py_BuildValue("[NN]", a(4, 2, CV_8UC3), a(4, 2, CV_8UC4)),
       "ValueError: all the input array dimensions except for the concatenation axis must match exactly"},
      {"dimensions differ", Py_BuildValue("(NN)", a(4, 2, CV_8UC1), a(4, 2, CV_8UC3)),
       "ValueError: all the input arrays must have same number of dimensions"},
      {"dtypes differ", Py_BuildValue("(NN)", a(4, 2, CV_8UC1), a(4, 2, CV_32FC1)),
       "TypeError: hstack() arrays must have one dtype: item 0 is uint8, item 1 is float32"},
      {"empty", PyTuple_New(0), "ValueError: need at least one array to concatenate"},
      {"item not an array", Py_BuildValue("(Ni)", a(4, 2, CV_8UC1), 3),
       "TypeError: hstack() argument 'tup' item 1 must be a numpy.ndarray, not int"},
      {"None as an item", Py_BuildValue("(O)", Py_None),
       "TypeError: hstack() argument 'tup' item 0 must be a numpy.ndarray, not NoneType"},
      {"not a sequence", a(4, 2, CV_8UC1),
       "TypeError: hstack() argument 'tup' must be a tuple or list of arrays, not numpy.ndarray"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the table's reference, so each argument is released at the end of its own round.
    Ref argument(c.argument);
    Ref joined(hstack(argument.get()));
    EXPECT_FALSE(joined);
    EXPECT_EQ(take_exception(), c.expected);
  }
}

// numpy raises MemoryError (its _ArrayMemoryError) when the joined array
// cannot be allocated, worded as the real numpy words it for that shape.
TEST_F(HstackTest, NoMemoryForTheResultIsMemoryError) {
  // Joining doubles the columns, and each size aims at one step of the message's units: 3*10 = 30
  // bytes, 10*150 = 1500 bytes (about 1.46 KiB), 1023*1024 bytes = 1023 KiB, 1000*1024 bytes =
  // 1000 KiB and 512*768*4 bytes = 1.5 MiB.
  struct {
    const char *name;
    int rows, cols, type;  // of each of the two inputs
    const char *numpy_dtype;
  } cases[] = {
      {"a few bytes", 3, 5, CV_8UC1, "uint8"},
      {"KiB, three figures", 10, 75, CV_8UC1, "uint8"},
      {"KiB with channels", 20, 30, CV_8UC3, "uint8"},
      {"just under a MiB rounds up to MiB", 1023, 512, CV_8UC1, "uint8"},
      {"a thousand KiB keeps its digits", 1000, 512, CV_8UC1, "uint8"},
      {"MiB of floats", 512, 384, CV_32FC1, "float32"},
  };
  std::string shapes;
  std::vector<std::string> messages;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat a(c.rows, c.cols, c.type, cv::Scalar::all(1));
    // The inputs are built before the failing allocator goes in, as they need pixels too. The
    // inner block puts the old allocator back before the next round.
    Ref items(Py_BuildValue("(NN)", array(a), array(a)));
    std::string message;
    {
      vision::FailingAllocations failing;
      Ref joined(hstack(items.get()));
      EXPECT_FALSE(joined);
      // Matches subclasses of MemoryError as well, and has to run while the exception is still
      // pending.
      EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
      message = take_exception();
    }
    // The prefix is checked and then cut off, because Python's print of an exception gives the
    // message without its type.
    ASSERT_EQ(message.rfind("MemoryError: ", 0), 0u) << message;
    messages.push_back(message.substr(strlen("MemoryError: ")));
    int channels = CV_MAT_CN(c.type);
    // Adds one Python tuple per case, such as ((20, 60, 3), 'uint8'), so that a single interpreter
    // run words them all in the same order as messages.
    shapes += "((" + std::to_string(c.rows) + ", " + std::to_string(2 * c.cols) +
              (channels > 1 ? ", " + std::to_string(channels) : std::string()) + "), '" + c.numpy_dtype + "'), ";
  }
  testsupport::ProcessResult real =
      testsupport::run_program({"/usr/bin/python3", "-c",
                                "import numpy\n"
                                "from numpy.core._exceptions import _ArrayMemoryError\n"
                                "for shape, dtype in [" +
                                    shapes + "]: print(_ArrayMemoryError(shape, numpy.dtype(dtype)))\n"});
  // Any failure of the script, including a numpy without this private module, skips the
  // comparison; the checks in the loop have already run.
  if (real.status != 0)
    GTEST_SKIP() << "no /usr/bin/python3 with numpy (python3-numpy) to word the messages: " << real.err;
  std::string expected;
  for (const std::string &message : messages) expected += message + "\n";
  EXPECT_EQ(expected, real.out);
}

TEST_F(HstackTest, ArgumentCountIsChecked) {
  // "(()())" builds a tuple of two empty tuples, which is a call with two arguments.
  const std::pair<PyObject *, const char *> cases[] = {
      {PyTuple_New(0), "TypeError: Required argument 'tup' (pos 1) not found"},
      {Py_BuildValue("(()())"), "TypeError: hstack() takes at most 1 argument (2 given)"},
  };
  Ref function(PyObject_GetAttrString(vision::numpy_module(), "hstack"));
  for (const auto &[args, expected] : cases) {
    Ref owned(args);
    Ref result(PyObject_Call(function.get(), args, nullptr));
    EXPECT_FALSE(result);
    EXPECT_EQ(take_exception(), expected);
  }
}

}  // namespace
