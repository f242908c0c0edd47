/* repr() of an array, laid out as numpy lays it out: elements right-aligned
 * to a common width, rows wrapped at 75 columns under a hanging indent,
 * and arrays of more than 1000 elements summarised by their first and last
 * three items along each axis. */
#include "ndarray.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

const size_t line_width = 75;
const Py_ssize_t summary_threshold = 1000;
const Py_ssize_t edge_items = 3;
const char separator[] = ", ";
const char summary_insert[] = "...";

double element_at(const cv::Mat &mat, const Py_ssize_t *index, int ndim) {
  const uchar *row = mat.ptr((int)index[0]);
  size_t offset = index[1] * mat.elemSize() + (ndim > 2 ? index[2] * mat.elemSize1() : 0);
  const uchar *p = row + offset;
  switch (mat.depth()) {
    case CV_8U:
      return *p;
    case CV_8S:
      return *(const schar *)p;
    case CV_16U:
      return *(const ushort *)p;
    case CV_16S:
      return *(const short *)p;
    case CV_32S:
      return *(const int *)p;
    case CV_32F:
      return *(const float *)p;
    case CV_64F:
      return *(const double *)p;
    case CV_16F:
      return (float)*(const cv::float16_t *)p;
  }
  return 0;
}

bool is_float_depth(int depth) { return depth == CV_32F || depth == CV_64F || depth == CV_16F; }

/* An element without padding: "255", "0.5", "1." (numpy marks an integral
 * float with a trailing point), "nan", "inf". */
std::string element_text(double value, int depth) {
  if (!is_float_depth(depth)) return std::to_string((long long)value);
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  std::to_chars_result r = depth == CV_64F ? std::to_chars(text, text + sizeof text, value)
                                           : std::to_chars(text, text + sizeof text, (float)value);
  std::string s(text, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += '.';
  return s;
}

class ArrayFormatter {
 public:
  ArrayFormatter(const cv::Mat &mat) : mat_(mat), ndim_(ndarray_ndim(mat)) {
    Py_ssize_t size = 1;
    for (int axis = 0; axis < ndim_; axis++) {
      shape_[axis] = ndarray_dim(mat, axis);
      size *= shape_[axis];
    }
    summary_ = size > summary_threshold;
    Py_ssize_t index[3] = {0, 0, 0};
    measure(index, 0);
  }

  /* The text between the prefix and the suffix; the hanging indent is the
   * width of the prefix, the line width leaves room for the suffix. */
  std::string format(const std::string &prefix_indent, size_t width) {
    Py_ssize_t index[3] = {0, 0, 0};
    return recurse(index, 0, prefix_indent, width);
  }

 private:
  bool shows_summary(int axis) const { return summary_ && 2 * edge_items < shape_[axis]; }

  /* The order in which an axis's items are shown: leading edge, then
   * trailing edge when summarised, or all of them; -1 marks the "...". */
  template <class Visit>
  void walk_axis(int axis, Visit visit) const {
    Py_ssize_t n = shape_[axis];
    if (!shows_summary(axis)) {
      for (Py_ssize_t i = 0; i < n; i++) visit(i);
      return;
    }
    for (Py_ssize_t i = 0; i < edge_items; i++) visit(i);
    visit(-1);
    for (Py_ssize_t i = n - edge_items; i < n; i++) visit(i);
  }

  /* The common width: the longest element among those shown; floats in
   * positional form are aligned on their decimal point, as numpy does. */
  void measure(Py_ssize_t *index, int axis) {
    walk_axis(axis, [&](Py_ssize_t i) {
      if (i < 0) return;
      index[axis] = i;
      if (axis + 1 < ndim_) {
        measure(index, axis + 1);
        return;
      }
      std::string text = element_text(element_at(mat_, index, ndim_), mat_.depth());
      width_ = std::max(width_, text.size());
      size_t point = text.find('.');
      if (text.find('e') != std::string::npos) positional_ = false;
      if (point != std::string::npos) {
        pad_left_ = std::max(pad_left_, point);
        pad_right_ = std::max(pad_right_, text.size() - point - 1);
      }
    });
  }

  std::string word(const Py_ssize_t *index) const {
    std::string text = element_text(element_at(mat_, index, ndim_), mat_.depth());
    size_t point = text.find('.');
    if (is_float_depth(mat_.depth()) && positional_ && point != std::string::npos)
      return std::string(pad_left_ - point, ' ') + text + std::string(pad_right_ - (text.size() - point - 1), ' ');
    size_t width = is_float_depth(mat_.depth()) && positional_ ? std::max(width_, pad_left_ + 1 + pad_right_) : width_;
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
  }

  static void extend_line(std::string &s, std::string &line, const std::string &word, size_t width,
                          const std::string &hanging_indent) {
    bool wrap = line.size() + word.size() > width && line.size() > hanging_indent.size();
    if (wrap) {
      line.erase(line.find_last_not_of(' ') + 1);
      s += line;
      s += '\n';
      line = hanging_indent;
    }
    line += word;
  }

  std::string recurse(Py_ssize_t *index, int axis, const std::string &hanging_indent, size_t width) {
    std::string next_indent = hanging_indent + ' ';
    size_t next_width = width - 1;
    std::string s;
    Py_ssize_t last = shape_[axis] - 1;
    if (axis + 1 == ndim_) {
      /* Room for the separator or the closing bracket after each word. */
      size_t elem_width = width - 1;
      std::string line = hanging_indent;
      walk_axis(axis, [&](Py_ssize_t i) {
        if (i < 0) {
          extend_line(s, line, summary_insert, elem_width, hanging_indent);
          line += separator;
          return;
        }
        index[axis] = i;
        extend_line(s, line, word(index), elem_width, hanging_indent);
        if (i != last) line += separator;
      });
      s += line;
    } else {
      std::string line_sep = std::string(",") + std::string(ndim_ - axis - 1, '\n');
      walk_axis(axis, [&](Py_ssize_t i) {
        s += hanging_indent;
        if (i < 0) {
          s += summary_insert;
        } else {
          index[axis] = i;
          s += recurse(index, axis + 1, next_indent, next_width);
        }
        if (i != last) s += line_sep;
      });
    }
    return "[" + s.substr(hanging_indent.size()) + "]";
  }

  const cv::Mat &mat_;
  int ndim_;
  Py_ssize_t shape_[3] = {0, 0, 0};
  bool summary_ = false;
  size_t width_ = 0;
  bool positional_ = true;
  size_t pad_left_ = 0, pad_right_ = 0;
};

/* numpy leaves out the dtype of its default types. */
bool dtype_is_implied(int depth) { return depth == CV_64F; }

std::string shape_text(const cv::Mat &mat) {
  std::string s = "(";
  int ndim = ndarray_ndim(mat);
  for (int axis = 0; axis < ndim; axis++) {
    if (axis) s += ", ";
    s += std::to_string(ndarray_dim(mat, axis));
  }
  return s + ")";
}

}  // namespace

PyObject *ndarray_repr(PyObject *self) {
  const cv::Mat &mat = ((NdArrayObject *)self)->mat;
  try {
    const std::string prefix = "array(";
    std::string text;
    bool empty = mat.total() == 0 || mat.channels() == 0;
    bool skip_dtype = dtype_is_implied(mat.depth()) && !empty;
    if (empty) {
      text = prefix + "[], shape=" + shape_text(mat);
    } else if (ndarray_ndim(mat) > 3) {
      text = prefix + "..., shape=" + shape_text(mat);
    } else {
      const char *suffix = skip_dtype ? ")" : ",";
      ArrayFormatter formatter(mat);
      text = prefix + formatter.format(std::string(prefix.size() + 1, ' '), line_width - strlen(suffix));
    }
    if (skip_dtype) {
      text += ")";
      return PyString_FromStringAndSize(text.data(), (Py_ssize_t)text.size());
    }
    std::string dtype = std::string("dtype=") + dtype_name(mat.depth());
    size_t last_line = text.size() - (text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    text += ",";
    text += last_line + 1 + dtype.size() + 1 > line_width ? "\n" + std::string(prefix.size(), ' ') : " ";
    text += dtype + ")";
    return PyString_FromStringAndSize(text.data(), (Py_ssize_t)text.size());
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
}
