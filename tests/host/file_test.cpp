// File objects over C streams and the calls that write to any object:
// opening, writing str or repr, reading lines, softspace on files and on
// other objects, closed files, and file descriptors.

#include "support/interpreter.h"
#include "support/process.h"

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using testsupport::InterpreterTest;
using testsupport::ProcessResult;
using testsupport::Ref;
using testsupport::repr;
using testsupport::run_child;
using testsupport::str;
using testsupport::take_exception;

// Reads the file in binary, so newlines are compared byte for byte. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Gives the tests one path to write to and read back. The path depends only on the process, so
// tests run one after another share it, and TearDown has to remove the file before the next test
// starts.
class FileTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // The process id keeps test processes that run at the same time off each other's file.
    path_ = testing::TempDir() + "file_test_" + std::to_string(getpid()) + ".txt";
  }
  void TearDown() override {
    // The result is ignored because several tests never create the file.
    unlink(path_.c_str());
    InterpreterTest::TearDown();
  }
  // Returns a new reference, or null with an exception set, so callers hold the result in a Ref.
  // The API takes char*, hence the writable pointer into path_ and the cast of mode.
  PyObject* open(const char* mode) { return PyFile_FromString(&path_[0], (char*)mode); }
  std::string path_;
};

TEST_F(FileTest, OpeningAMissingFileRaisesIOErrorWithTheName) {
  EXPECT_EQ(PyFile_FromString((char*)"/nonexistent/dir/x", (char*)"r"), nullptr);
  EXPECT_EQ(take_exception(), "IOError: [Errno 2] No such file or directory: '/nonexistent/dir/x'");
  // Opening a directory for reading with fopen can succeed on Linux, so this error needs a check
  // of its own beyond the result of fopen.
  EXPECT_EQ(PyFile_FromString((char*)"/tmp", (char*)"r"), nullptr);
  EXPECT_EQ(take_exception(), "IOError: [Errno 21] Is a directory: '/tmp'");
  // The file does not exist at this point, yet the error is about the mode: the mode string is
  // checked before the file is looked for.
  EXPECT_EQ(open("x"), nullptr);
  EXPECT_EQ(take_exception(), "ValueError: mode string must begin with one of 'r', 'w', 'a' or 'U', not 'x'");
}

TEST_F(FileTest, WriteObjectWritesStrOrRepr) {
  Ref f(open("w"));
  ASSERT_TRUE(f) << take_exception();
  Ref text(PyString_FromString("it's"));
  Ref number(PyInt_FromLong(27));
  // Py_PRINT_RAW selects str and 0 selects repr. The text holds a single quote, so its repr uses
  // double quotes and the two forms differ on disk: it's, then "it's" with the quotes, then 27,
  // with the single spaces written between them.
  EXPECT_EQ(PyFile_WriteObject(text.get(), f.get(), Py_PRINT_RAW), 0);
  EXPECT_EQ(PyFile_WriteString(" ", f.get()), 0);
  EXPECT_EQ(PyFile_WriteObject(text.get(), f.get(), 0), 0);
  EXPECT_EQ(PyFile_WriteString(" ", f.get()), 0);
  EXPECT_EQ(PyFile_WriteObject(number.get(), f.get(), Py_PRINT_RAW), 0);
  // The stream buffers its output, so it has to be closed before contents() reads the file by its
  // path.
  Ref closed(PyObject_CallMethod(f.get(), (char*)"close", nullptr));
  ASSERT_TRUE(closed) << take_exception();
  EXPECT_EQ(contents(path_), "it's \"it's\" 27");

  // The file object outlives its stream. The C calls report this with -1 and an exception, the
  // write method with null and the same exception.
  EXPECT_EQ(PyFile_WriteString("more", f.get()), -1);
  EXPECT_EQ(take_exception(), "ValueError: I/O operation on closed file");
  EXPECT_EQ(PyFile_WriteObject(text.get(), f.get(), 0), -1);
  EXPECT_EQ(take_exception(), "ValueError: I/O operation on closed file");
  Ref closed_write(PyObject_CallMethod(f.get(), (char*)"write", (char*)"(s)", "x"));
  EXPECT_EQ(take_exception(), "ValueError: I/O operation on closed file");
  Ref closed_flag(PyObject_GetAttrString(f.get(), "closed"));
  EXPECT_EQ(repr(closed_flag.get()), "True");
}

TEST_F(FileTest, MethodsWriteAndReadLines) {
  Ref f(open("w"));
  Ref written(PyObject_CallMethod(f.get(), (char*)"write", (char*)"(s)", "one\n"));
  ASSERT_TRUE(written) << take_exception();
  // writelines adds no separators, so the file becomes "one\ntwo\nthree", with no newline after
  // the last line. The reads below depend on that.
  Ref lines(Py_BuildValue("[ss]", "two\n", "three"));
  Ref wrote_lines(PyObject_CallMethod(f.get(), (char*)"writelines", (char*)"(O)", lines.get()));
  ASSERT_TRUE(wrote_lines) << take_exception();
  // An int is refused before anything is written; the contents read back below show no trace of
  // it.
  Ref bad(PyObject_CallMethod(f.get(), (char*)"write", (char*)"(i)", 5));
  EXPECT_EQ(take_exception(), "TypeError: expected a string or other character buffer object");
  Ref read_on_write(PyObject_CallMethod(f.get(), (char*)"read", nullptr));
  EXPECT_EQ(take_exception(), "IOError: File not open for reading");
  Ref flushed(PyObject_CallMethod(f.get(), (char*)"flush", nullptr));
  ASSERT_TRUE(flushed);
  // release() takes the reference away from the Ref, which would otherwise drop it a second time
  // at scope end. The stream has to be closed here so that all data is on disk before the file is
  // opened again.
  Py_DECREF(f.release());  // closes the stream

  Ref r(open("r"));
  ASSERT_TRUE(r) << take_exception();
  // The length argument has three meanings, shown in turn. 0 reads a whole line and keeps its
  // newline; 2 reads at most two characters, so "two\n" gives 'tw'; -1 reads the rest of the line,
  // "o\n", and strips the newline.
  Ref first(PyFile_GetLine(r.get(), 0));
  EXPECT_EQ(repr(first.get()), "'one\\n'");
  Ref part(PyFile_GetLine(r.get(), 2));
  EXPECT_EQ(repr(part.get()), "'tw'");
  Ref stripped(PyFile_GetLine(r.get(), -1));
  EXPECT_EQ(repr(stripped.get()), "'o'");
  Ref rest(PyObject_CallMethod(r.get(), (char*)"read", nullptr));
  EXPECT_EQ(repr(rest.get()), "'three'");
  // With a negative length, end of file is an error, since an empty result could not be told from
  // a blank line.
  EXPECT_EQ(PyFile_GetLine(r.get(), -1), nullptr);
  EXPECT_EQ(take_exception(), "EOFError: EOF when reading a line");
  Ref name(PyObject_GetAttrString(r.get(), "name"));
  EXPECT_EQ(str(name.get()), path_);
  // PyFile_Name lends the very object that the name attribute gives, so its result is compared by
  // identity and not put into a Ref.
  EXPECT_EQ(PyFile_Name(r.get()), name.get());
  Ref mode(PyObject_GetAttrString(r.get(), "mode"));
  EXPECT_EQ(repr(mode.get()), "'r'");
}

TEST_F(FileTest, ReprNamesTheStreamAndMode) {
  // The null close function leaves stdout open when the file object goes away; the test process
  // still needs it.
  Ref f(PyFile_FromFile(stdout, (char*)"<stdout>", (char*)"w", nullptr));
  ASSERT_TRUE(f);
  EXPECT_EQ(PyFile_AsFile(f.get()), stdout);
  std::string text = repr(f.get());
  // The address differs from run to run, so only the text before it and the closing bracket are
  // compared.
  EXPECT_EQ(text.rfind("<open file '<stdout>', mode 'w' at 0x", 0), 0u) << text;
  EXPECT_EQ(text.back(), '>');
  EXPECT_EQ(PyFile_AsFile(Py_None), nullptr);
}

TEST_F(FileTest, SoftSpaceOfAFileIsItsFlag) {
  Ref f(PyFile_FromFile(stdout, (char*)"<stdout>", (char*)"w", nullptr));
  // Each call stores the new flag and returns the old one: the first returns 0 and stores 1, the
  // second returns that 1.
  EXPECT_EQ(PyFile_SoftSpace(f.get(), 1), 0);
  EXPECT_EQ(PyFile_SoftSpace(f.get(), 1), 1);
  Ref flag(PyObject_GetAttrString(f.get(), "softspace"));
  EXPECT_EQ(repr(flag.get()), "1");
  Ref zero(PyInt_FromLong(0));
  // The attribute and the C call share one flag. After this reset the next call returns 0 and
  // stores 1 again, which is the pending space the child process starts with.
  ASSERT_EQ(PyObject_SetAttrString(f.get(), "softspace", zero.get()), 0) << take_exception();
  EXPECT_EQ(PyFile_SoftSpace(f.get(), 1), 0);
  // Writing ends the pending space.
  ProcessResult r = run_child([&] {
    // This writes to the real stdout, so it runs in a child whose output is captured. The child's
    // status is the old flag: 1 on entry, 0 once the write has cleared it.
    PyObject* written = PyObject_CallMethod(f.get(), (char*)"write", (char*)"(s)", "x");
    Py_XDECREF(written);
    return PyFile_SoftSpace(f.get(), 0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "x");
  EXPECT_EQ(PyFile_SoftSpace(nullptr, 1), 0);
}

// A stand-in for a file: a module whose write() appends to a list.
PyObject* append_to_self(PyObject* self, PyObject* arg) {
  // self is the list given to PyCFunction_NewEx, not an instance of some type. PyList_Append takes
  // its own reference to arg.
  if (PyList_Append(self, arg) < 0) return nullptr;
  Py_RETURN_NONE;
}

// METH_O passes the single argument itself rather than a tuple, as append_to_self expects. The
// function object keeps a pointer to this entry, so the entry has to outlive it.
PyMethodDef write_def = {"write", (PyCFunction)append_to_self, METH_O, nullptr};

TEST_F(FileTest, OtherObjectsAreWrittenThroughTheirWriteMethod) {
  // A module accepts new attributes, so it becomes a writable object without a type being defined
  // for it.
  Ref sink(PyModule_New("sink"));
  Ref written(PyList_New(0));
  Ref write(PyCFunction_NewEx(&write_def, written.get(), nullptr));
  ASSERT_EQ(PyObject_SetAttrString(sink.get(), "write", write.get()), 0);

  Ref text(PyString_FromString("msg"));
  Ref unicode(PyUnicode_FromString("u"));
  EXPECT_EQ(PyFile_WriteObject(text.get(), sink.get(), Py_PRINT_RAW), 0);
  EXPECT_EQ(PyFile_WriteObject(text.get(), sink.get(), 0), 0);
  // Under Py_PRINT_RAW a unicode object reaches write() as it is, not turned into a str; the u'u'
  // in the list below shows this.
  EXPECT_EQ(PyFile_WriteObject(unicode.get(), sink.get(), Py_PRINT_RAW), 0);
  EXPECT_EQ(PyFile_WriteString("\n", sink.get()), 0);
  EXPECT_EQ(repr(written.get()), "['msg', \"'msg'\", u'u', '\\n']");

  Ref plain(PyModule_New("plain"));
  EXPECT_EQ(PyFile_WriteString("x", plain.get()), -1);
  EXPECT_EQ(take_exception(), "AttributeError: 'module' object has no attribute 'write'");
  EXPECT_EQ(PyFile_WriteObject(text.get(), nullptr, 0), -1);
  EXPECT_EQ(take_exception(), "TypeError: writeobject with NULL file");
}

TEST_F(FileTest, SoftSpaceOfOtherObjectsGoesThroughTheAttribute) {
  Ref sink(PyModule_New("sink"));
  // The old value is read and the new one stored in the same call, so although the attribute is
  // missing and counts as 0, softspace is 1 afterwards.
  EXPECT_EQ(PyFile_SoftSpace(sink.get(), 1), 0);  // no attribute yet: 0, error cleared
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  Ref flag(PyObject_GetAttrString(sink.get(), "softspace"));
  EXPECT_EQ(repr(flag.get()), "1");
  EXPECT_EQ(PyFile_SoftSpace(sink.get(), 0), 1);
  Ref text(PyString_FromString("yes"));
  PyObject_SetAttrString(sink.get(), "softspace", text.get());
  EXPECT_EQ(PyFile_SoftSpace(sink.get(), 0), 0);  // not an int: 0
  EXPECT_EQ(PyFile_SoftSpace(Py_None, 1), 0);     // cannot be set: ignored
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(FileTest, FileDescriptors) {
  Ref f(PyFile_FromFile(stderr, (char*)"<stderr>", (char*)"w", nullptr));
  EXPECT_EQ(PyObject_AsFileDescriptor(f.get()), 2);
  Ref three(PyInt_FromLong(3));
  // An int is taken as the descriptor without a look at whether it is open.
  EXPECT_EQ(PyObject_AsFileDescriptor(three.get()), 3);
  Ref negative(PyInt_FromLong(-1));
  // -1 is the error result, so only the exception tells a refused negative number from an object
  // of the wrong type.
  EXPECT_EQ(PyObject_AsFileDescriptor(negative.get()), -1);
  EXPECT_EQ(take_exception(), "ValueError: file descriptor cannot be a negative integer (-1)");
  EXPECT_EQ(PyObject_AsFileDescriptor(Py_None), -1);
  EXPECT_EQ(take_exception(), "TypeError: argument must be an int, or have a fileno() method");
  // stderr may or may not be a terminal here, so only the success of the call is checked, not its
  // answer.
  Ref isatty(PyObject_CallMethod(f.get(), (char*)"isatty", nullptr));
  ASSERT_TRUE(isatty) << take_exception();
}

}  // namespace
