// sys: version_info, maxint and the other constants, argv as PySys_SetArgv
// and PySys_SetArgvEx leave it, and the standard streams.
#include "compare.h"

using compare::text;

namespace {

PyObject* sys_attribute(const char* name) { return PyObject_GetAttrString(PyImport_AddModule("sys"), name); }

PyObject* argv_after(int argc, const char* const* argv, int update_path) {
  PySys_SetArgvEx(argc, const_cast<char**>(argv), update_path);
  return sys_attribute("argv");
}

PyObject* slice_of(PyObject* object, Py_ssize_t end) {
  if (object == NULL) return NULL;
  PyObject* result = PySequence_GetSlice(object, 0, end);
  Py_DECREF(object);
  return result;
}

const compare::Case cases[] = {
    {"argv before PySys_SetArgv", [] { return sys_attribute("argv"); }},
    {"version_info", [] { return sys_attribute("version_info"); }},
    {"version_info.major", [] { return PyObject_GetAttrString(sys_attribute("version_info"), "major"); }},
    {"version_info[:3]", [] { return slice_of(sys_attribute("version_info"), 3); }},
    {"version_info type", [] {
       PyObject* info = sys_attribute("version_info");
       if (info == NULL) return (PyObject*)NULL;
       PyObject* name = PyString_FromString(Py_TYPE(info)->tp_name);
       Py_DECREF(info);
       return name;
     }},
    {"version[:6]", [] { return slice_of(sys_attribute("version"), 6); }},
    {"Py_GetVersion()[:6]", [] { return PyString_FromStringAndSize(Py_GetVersion(), 6); }},
    {"hexversion", [] { return sys_attribute("hexversion"); }},
    {"maxint", [] { return sys_attribute("maxint"); }},
    {"maxsize", [] { return sys_attribute("maxsize"); }},
    {"maxunicode", [] { return sys_attribute("maxunicode"); }},
    {"byteorder", [] { return sys_attribute("byteorder"); }},
    {"platform", [] { return sys_attribute("platform"); }},
    {"getdefaultencoding()", [] { return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char*>("getdefaultencoding"), NULL); }},
    {"getrecursionlimit()", [] { return PyObject_CallMethod(PyImport_AddModule("sys"), const_cast<char*>("getrecursionlimit"), NULL); }},
    {"stdout", [] { return sys_attribute("stdout"); }},
    {"stderr", [] { return sys_attribute("stderr"); }},
    {"modules is a dict", [] {
       PyObject* modules = sys_attribute("modules");
       PyObject* result = modules != NULL ? PyBool_FromLong(modules == PyImport_GetModuleDict()) : NULL;
       Py_XDECREF(modules);
       return result;
     }},
    {"path is a list", [] {
       PyObject* path = sys_attribute("path");
       PyObject* result = path != NULL ? PyBool_FromLong(PyList_Check(path)) : NULL;
       Py_XDECREF(path);
       return result;
     }},
    {"Py_IsInitialized", [] { return PyInt_FromLong(Py_IsInitialized()); }},
    {"argv of one empty text", [] {
       const char* argv[] = {""};
       return argv_after(1, argv, 0);
     }},
    {"argv of -c and an image", [] {
       const char* argv[] = {"-c", "photo.jpg"};
       return argv_after(2, argv, 0);
     }},
    {"argv of none", [] { return argv_after(0, NULL, 0); }},
    {"argv of several", [] {
       const char* argv[] = {"tonesplit", "a b", "", "\xc3\xa9"};
       return argv_after(4, argv, 0);
     }},
    {"argv by PySys_SetArgv", [] {
       const char* argv[] = {"-c", "x"};
       PySys_SetArgv(2, const_cast<char**>(argv));
       return sys_attribute("argv");
     }},
    {"PySys_SetObject and PySys_GetObject", [] {
       PyObject* value = text("set");
       PySys_SetObject(const_cast<char*>("compared"), value);
       Py_DECREF(value);
       PyObject* found = PySys_GetObject(const_cast<char*>("compared"));
       Py_XINCREF(found);
       return found;
     }},
    {"PySys_GetObject of a missing name", [] {
       PyObject* found = PySys_GetObject(const_cast<char*>("nosuchname"));
       return PyBool_FromLong(found == NULL && !PyErr_Occurred());
     }},
    {"PySys_SetObject to NULL removes", [] {
       PySys_SetObject(const_cast<char*>("compared"), NULL);
       return sys_attribute("compared");
     }},
    {"PySys_WriteStdout", [] {
       PySys_WriteStdout("written %d %s\n", 5, "out");
       PySys_WriteStderr("written %d %s\n", 6, "err");
       Py_RETURN_NONE;
     }},
};

}  // namespace

int main(int argc, char** argv) {
  compare::start(argv[0]);
  compare::run_all(cases);
  return 0;
}
