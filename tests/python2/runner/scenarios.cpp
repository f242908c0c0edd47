#include "runner/scenarios.h"

#include "runner/objects.h"
#include "runner/report.h"
#include "runner/scene.h"

namespace runner {
namespace {

// Calls _show_img (borrowed) with positional arguments and keywords, both
// taken over (keywords may be NULL).
PyObject *call(PyObject *show_img, PyObject *args, PyObject *keywords = nullptr) {
  // Py_BuildValue gives NULL when one of its "N" items is NULL, so this also catches an image or a
  // message that could not be made. PyObject_Call must not be given NULL arguments.
  check(args != nullptr, "arguments");
  PyObject *result = PyObject_Call(show_img, args, keywords);
  Py_DECREF(args);
  Py_XDECREF(keywords);
  // NULL is passed on with its exception still set, since a failing call is an expected outcome of
  // many scenarios.
  return result;
}

// Makes a new image at each call, so a caller may give its reference away through "N".
PyObject *standard_image() { return image("a", shape({480, 640, 3})); }

// The keywords of a call, from pairs of a key (taken over) and a value (taken over).
PyObject *keywords(std::vector<std::pair<PyObject *, PyObject *>> entries) {
  PyObject *dict = checked(PyDict_New(), "keywords");
  for (auto &entry : entries) {
    check(entry.first != nullptr && entry.second != nullptr, "a keyword");
    // PyDict_SetItem takes references of its own, so the pair's two are released below. A key
    // equal to an earlier one would replace that one's value.
    check(PyDict_SetItem(dict, entry.first, entry.second) == 0, "a keyword");
    Py_DECREF(entry.first);
    Py_DECREF(entry.second);
  }
  return dict;
}

// A call of _show_img with the standard image and a message.
Show show_message(std::function<PyObject *()> message, std::function<void()> first = nullptr) {
  // Both functions are captured by copy, because the closure lives on in the static table long
  // after this helper has returned.
  return [message, first](PyObject *, PyObject *show_img) {
    // Runs after the import but before the call, so a broken stdout set up here affects the call's
    // console line and not what the import printed.
    if (first) first();
    return call(show_img, Py_BuildValue("(NN)", standard_image(), message()));
  };
}

// A call of _show_img with an image of the shape given (taken over).
Show show_shape(std::function<PyObject *()> make_shape) {
  // The shape is made afresh inside the closure because image() takes it over, which would leave
  // nothing for a second run.
  return [make_shape](PyObject *, PyObject *show_img) {
    return call(show_img, Py_BuildValue("(N)", image("b", make_shape())));
  };
}

// cv2.waitKey's result.
std::function<void()> key(std::function<PyObject *()> code) {
  // The code is made when the scene is set, as a Python object of the type under test. Two of the
  // values below catch a comparison on truncated numbers: 27 | 256 is 283, whose low byte is 27,
  // and 18446744073709551643 is 2 to the 64th plus 27, whose low 64 bits are 27. Neither equals
  // 27.
  return [code] { set_cv2("_result_waitKey", code()); };
}

// A call of _show_img with the standard image and one keyword: key (taken over) = 1.
Show show_keyword(std::function<PyObject *()> make_key) {
  return [make_key](PyObject *, PyObject *show_img) {
    return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{make_key(), PyInt_FromLong(1)}}));
  };
}

PyObject *unicode(const char *utf8, Py_ssize_t size) { return PyUnicode_DecodeUTF8(utf8, size, nullptr); }

// What deleting _show_img's __dict__, setting it to a non-dict and to a dict
// give, the references left to the dict it had, and the attribute the new
// dict then supplies.
PyObject *replace_function_dict(PyObject *, PyObject *show_img) {
  std::string deleted = status_text(PyObject_SetAttrString(show_img, "__dict__", nullptr));
  PyObject *five = PyInt_FromLong(5);
  std::string non_dict = status_text(PyObject_SetAttrString(show_img, "__dict__", five));
  Py_DECREF(five);
  PyObject *old = checked(PyObject_GetAttrString(show_img, "__dict__"), "__dict__");
  PyObject *dict = Py_BuildValue("{s:s}", "note", "kept");
  std::string set_dict = status_text(PyObject_SetAttrString(show_img, "__dict__", dict));
  Py_DECREF(dict);
  // The function let go of the dictionary it had: this is the last reference.
  std::string old_held = std::to_string(Py_REFCNT(old));
  Py_DECREF(old);
  PyObject *note = PyObject_GetAttrString(show_img, "note");
  std::string read = note != nullptr ? str(note) : status_text(-1);
  Py_XDECREF(note);
  return Py_BuildValue("(sssss)", deleted.c_str(), non_dict.c_str(), set_dict.c_str(), old_held.c_str(), read.c_str());
}

// _show_img called many times more than the recursion limit's share of a
// call, with a window function of Python code: each call must leave the
// recursion depth where it found it, neither higher nor lower.
PyObject *show_many_times(PyObject *, PyObject *show_img) {
  // One callee for every run of the scenario: a replaced one is kept alive.
  static PyObject *callee = two_argument_function();
  PyObject *current = checked(PyObject_GetAttrString(imported("cv2"), "namedWindow"), "namedWindow");
  Py_DECREF(current);
  if (current != callee) {
    Py_INCREF(callee);
    set_cv2("namedWindow", callee);
  }
  int depth = PyThreadState_GET()->recursion_depth;
  long shown = 0;
  for (; shown < 1500; shown++) {
    PyObject *result = call(show_img, Py_BuildValue("(N)", standard_image()));
    if (result == nullptr) return nullptr;
    Py_DECREF(result);
    PyObject *calls = call_list();
    check(PyList_SetSlice(calls, 0, PyList_GET_SIZE(calls), nullptr) == 0, "forgetting the calls");
  }
  // The depth itself, as a C caller sees it: a call that left without
  // entering would lower it.
  return Py_BuildValue("(li)", shown, PyThreadState_GET()->recursion_depth - depth);
}

// The recursion levels left where a callee runs: entered one by one until
// the guard refuses, then left again.
long headroom = -1;

PyObject *probe_headroom(PyObject *, PyObject *) {
  long levels = 0;
  while (Py_EnterRecursiveCall(const_cast<char *>("")) == 0) levels++;
  PyErr_Clear();
  for (long i = 0; i < levels; i++) Py_LeaveRecursiveCall();
  headroom = levels;
  return PyInt_FromLong(27);
}

PyMethodDef probe_with_self_def = {"probe", probe_headroom, METH_O, nullptr};
PyMethodDef probe_alone_def = {"probe", probe_headroom, METH_NOARGS, nullptr};

PyObject *bound_probe() {
  PyObject *function = checked(PyCFunction_NewEx(&probe_with_self_def, nullptr, nullptr), "a builtin");
  PyObject *instance = PyInt_FromLong(7);
  PyObject *method = checked(PyMethod_New(function, instance, (PyObject *)&PyInt_Type), "a bound method");
  Py_DECREF(function);
  Py_DECREF(instance);
  return method;
}

// waitKey a bound method (a builtin's, with an instance) against waitKey a
// builtin alone: the interpreter calls the method's function with the
// instance, at the same depth as the builtin. The difference of the levels
// left where each ran.
PyObject *show_with_bound_wait_key(PyObject *, PyObject *show_img) {
  // The same two callees for every run of the scenario; the first one
  // replaces the stand-in's, which is kept alive.
  static PyObject *const wait_keys[2] = {checked(PyCFunction_NewEx(&probe_alone_def, nullptr, nullptr), "a builtin"),
                                         bound_probe()};
  long levels[2];
  for (int bound = 0; bound < 2; bound++) {
    PyObject *current = checked(PyObject_GetAttrString(imported("cv2"), "waitKey"), "waitKey");
    Py_DECREF(current);
    Py_INCREF(wait_keys[bound]);
    if (current == wait_keys[0] || current == wait_keys[1])
      set(imported("cv2"), "waitKey", wait_keys[bound]);
    else
      set_cv2("waitKey", wait_keys[bound]);
    headroom = -1;
    PyObject *result = call(show_img, Py_BuildValue("(N)", standard_image()));
    if (result == nullptr) return nullptr;
    Py_DECREF(result);
    levels[bound] = headroom;
  }
  return PyInt_FromLong(levels[1] - levels[0]);
}

}  // namespace

const std::vector<Scenario> &scenarios() {
  static const std::vector<Scenario> all = {
      // The import, the whole pipeline, and what each failure leaves.
      {"success", nullptr, nullptr},
      {"argv_program_only", [] { set_argv(Py_BuildValue("[s]", "-c")); }, nullptr},
      // Set up again for each repeat of the import.
      {"import_function_removed",
       [] {
         PyObject *builtins = PyImport_AddModule("__builtin__");
         if (PyObject_HasAttrString(builtins, "__import__")) remove(builtins, "__import__");
       },
       nullptr},
      {"argv_missing", [] { remove(sys_module(), "argv"); }, nullptr},
      {"argv_tuple", [] { set_argv(Py_BuildValue("(ss)", "-c", "photo.jpg")); }, nullptr},
      {"argv_string", [] { set_argv(text("-x")); }, nullptr},
      {"argv_dict", [] { set_argv(Py_BuildValue("{i:s}", 1, "photo.jpg")); }, nullptr},
      {"argv_number_path", [] { set_argv(Py_BuildValue("[si]", "-c", 7)); }, nullptr},
      {"imread_gives_none", [] { set_cv2("_result_imread", Py_BuildValue("")); }, nullptr},
      {"threshold_lists",
       [] {
         threshold_results(
             {as_list(threshold_pair(PyFloat_FromDouble(100))), as_list(threshold_pair(PyFloat_FromDouble(150)))});
       },
       nullptr},
      {"threshold_iterators",
       [] {
         threshold_results({as_iterator(threshold_pair(PyFloat_FromDouble(100))),
                            as_iterator(threshold_pair(PyFloat_FromDouble(150)))});
       },
       nullptr},
      {"threshold_three_items",
       [] { threshold_results({Py_BuildValue("(dNN)", 100.0, binary_image(100), binary_image(100))}); }, nullptr},
      {"threshold_one_item", [] { threshold_results({Py_BuildValue("(d)", 100.0)}); }, nullptr},
      {"threshold_no_items", [] { threshold_results({PyTuple_New(0)}); }, nullptr},
      {"threshold_not_iterable", [] { threshold_results({Py_BuildValue("")}); }, nullptr},
      {"threshold_iteration_fails", [] { threshold_results({failing_iterator(Py_BuildValue("(d)", 100.0))}); },
       nullptr},
      {"threshold_iteration_ends_with_a_stop_subclass",
       [] { threshold_results({iterator_ending_with_subclass(Py_BuildValue("(d)", 100.0))}); }, nullptr},
      {"threshold_iteration_fails_after_two",
       [] { threshold_results({failing_iterator(Py_BuildValue("(dN)", 100.0, binary_image(100)))}); }, nullptr},
      {"second_threshold_three_items",
       [] {
         threshold_results({threshold_pair(PyFloat_FromDouble(100)),
                            Py_BuildValue("(dNN)", 150.0, binary_image(150), binary_image(150))});
       },
       nullptr},
      {"level_is_text", [] { threshold_results({Py_BuildValue("(sN)", "abc", binary_image(100))}); }, nullptr},
      {"level_is_none", [] { threshold_results({Py_BuildValue("(ON)", Py_None, binary_image(100))}); }, nullptr},
      {"level_is_int", [] { threshold_results({threshold_pair(PyInt_FromLong(100))}); }, nullptr},
      {"level_is_long", [] { threshold_results({threshold_pair(PyLong_FromLong(100))}); }, nullptr},
      {"imports_recorded", record_imports, nullptr},
      {"hstack_not_callable", [] { replace("numpy", "hstack", PyInt_FromLong(5)); }, nullptr},
      {"composite_without_shape", [] { replace("numpy", "_result_hstack", Py_BuildValue("")); }, nullptr},
      {"namedWindow_not_callable", [] { set_cv2("namedWindow", Py_BuildValue("")); }, nullptr},
      // A read that Ctrl-C cuts short, failing with a traceback of its own.
      {"imread_cut_short_with_its_own_traceback", interrupted_imread, nullptr},
      // Key codes: only a code equal to 27 closes the windows.
      {"key_long", key([] { return PyLong_FromLong(27); }), nullptr},
      {"key_float", key([] { return PyFloat_FromDouble(27.0); }), nullptr},
      {"key_text", key([] { return text("27"); }), nullptr},
      {"key_high_bits", key([] { return PyInt_FromLong(27 | 256); }), nullptr},
      {"key_big_long", key([] { return big_long("18446744073709551643"); }), nullptr},
      {"key_negative", key([] { return PyInt_FromLong(-1); }), nullptr},
      {"key_true", key([] { return PyBool_FromLong(1); }), nullptr},
      {"key_none", key([] { return Py_BuildValue(""); }), nullptr},
      {"key_other", key([] { return PyInt_FromLong(113); }), nullptr},
      // _show_img called after the import: its console line and its output file.
      {"show_plain", nullptr,
       [](PyObject *, PyObject *show_img) { return call(show_img, Py_BuildValue("(N)", standard_image())); }},
      {"show_message", nullptr, show_message([] { return text("hello"); })},
      {"show_empty_message", nullptr, show_message([] { return text(""); })},
      {"show_unicode_message", nullptr, show_message([] { return PyUnicode_FromString("msg"); })},
      {"show_unencodable_message", nullptr, show_message([] { return PyUnicode_FromString("caf\xc3\xa9"); })},
      {"show_message_zero", nullptr, show_message([] { return PyInt_FromLong(0); })},
      {"show_message_false", nullptr, show_message([] { return PyBool_FromLong(0); })},
      {"show_after_softspace", nullptr,
       show_message([] { return text("m"); },
                    [] { set(PySys_GetObject(const_cast<char *>("stdout")), "softspace", PyInt_FromLong(1)); })},
      {"show_blank_write_fails", nullptr,
       show_message([] { return text("m"); }, [] { set(sys_module(), "stdout", stdout_failing_at_blank()); })},
      {"show_without_stdout", nullptr, show_message([] { return text("m"); }, [] { remove(sys_module(), "stdout"); })},
      {"show_without_stdout_nor_message", nullptr,
       [](PyObject *, PyObject *show_img) {
         remove(sys_module(), "stdout");
         return call(show_img, Py_BuildValue("(N)", standard_image()));
       }},
      {"show_stdout_none", nullptr,
       show_message([] { return text("m"); }, [] { set(sys_module(), "stdout", Py_BuildValue("")); })},
      {"show_failing_stdout", nullptr,
       show_message([] { return text("m"); }, [] { set(sys_module(), "stdout", failing_stdout()); })},
      {"show_without_cv2", nullptr,
       [](PyObject *module, PyObject *show_img) {
         remove(module, "cv2");
         return call(show_img, Py_BuildValue("(Ns)", standard_image(), "m"));
       }},
      {"show_as_method", nullptr,
       [](PyObject *, PyObject *show_img) {
         PyObject *holder = holder_with_method(show_img);
         PyObject *result = PyObject_CallMethod(holder, const_cast<char *>("_show_img"), const_cast<char *>("s"), "m");
         Py_DECREF(holder);
         return result;
       }},
      // Shapes.
      {"show_shape_of_one", nullptr, show_shape([] { return shape({5}); })},
      {"show_shape_of_none", nullptr, show_shape([] { return shape({}); })},
      {"show_shape_list", nullptr, show_shape([] { return Py_BuildValue("[ii]", 480, 640); })},
      {"show_shape_number", nullptr, show_shape([] { return PyInt_FromLong(5); })},
      {"show_shape_truncated", nullptr, show_shape([] {
         return shape({3, 641});
       })},
      {"show_shape_of_ones", nullptr, show_shape([] {
         return shape({1, 1});
       })},
      {"show_shape_floats", nullptr, show_shape([] { return Py_BuildValue("(dd)", 480.5, 640.9); })},
      {"show_shape_of_nones", nullptr, show_shape([] { return Py_BuildValue("(OO)", Py_None, Py_None); })},
      {"show_shape_height_none", nullptr, show_shape([] { return Py_BuildValue("(Oi)", Py_None, 640); })},
      {"show_shape_multiplying_by_side", nullptr,
       show_shape([] { return Py_BuildValue("(NN)", sided_dimension(), sided_dimension()); })},
      {"show_image_none", nullptr,
       [](PyObject *, PyObject *show_img) { return call(show_img, Py_BuildValue("(O)", Py_None)); }},
      // Binding.
      {"bind_nothing", nullptr, [](PyObject *, PyObject *show_img) { return call(show_img, PyTuple_New(0)); }},
      {"bind_nothing_empty_keywords", nullptr,
       [](PyObject *, PyObject *show_img) { return call(show_img, PyTuple_New(0), PyDict_New()); }},
      {"bind_message_keyword_only", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, PyTuple_New(0), keywords({{text("msg"), text("m")}}));
       }},
      {"bind_three", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(Nss)", standard_image(), "m", "x"));
       }},
      {"bind_three_and_keyword", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(Nss)", standard_image(), "m", "x"),
                     keywords({{text("msg"), text("m")}}));
       }},
      {"bind_both_keywords", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, PyTuple_New(0),
                     keywords({{text("im_inp"), standard_image()}, {text("msg"), text("m")}}));
       }},
      {"bind_message_keyword", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{text("msg"), text("m")}}));
       }},
      {"bind_empty_keywords", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), PyDict_New());
       }},
      {"bind_image_twice", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{text("im_inp"), standard_image()}}));
       }},
      {"bind_message_twice", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(Ns)", standard_image(), "m"), keywords({{text("msg"), text("n")}}));
       }},
      {"bind_unexpected", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()), keywords({{text("foo"), PyInt_FromLong(1)}}));
       }},
      {"bind_unexpected_without_image", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, PyTuple_New(0), keywords({{text("msg"), text("m")}, {text("foo"), PyInt_FromLong(1)}}));
       }},
      {"bind_several_unexpected", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(
             show_img, Py_BuildValue("(N)", standard_image()),
             keywords(
                 {{text("b"), PyInt_FromLong(1)}, {text("a"), PyInt_FromLong(2)}, {text("c"), PyInt_FromLong(3)}}));
       }},
      {"bind_keyword_not_text", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{PyInt_FromLong(1), PyInt_FromLong(2)}}));
       }},
      {"bind_unicode_keywords", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(
             show_img, PyTuple_New(0),
             keywords({{PyUnicode_FromString("im_inp"), standard_image()}, {PyUnicode_FromString("msg"), text("m")}}));
       }},
      {"bind_unicode_message_twice", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(Ns)", standard_image(), "m"),
                     keywords({{PyUnicode_FromString("msg"), text("n")}}));
       }},
      {"bind_unicode_unexpected", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{PyUnicode_FromString("foo"), PyInt_FromLong(1)}}));
       }},
      // A key equal to "msg" whose hash is its own: found by comparison, not by a lookup.
      {"bind_message_keyword_with_own_hash", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{text_with_own_hash("msg", false), text("m")}}));
       }},
      // Keys of a unicode subclass with a hash of their own: 2.7 matches a
      // key with a name by the key's comparison.
      {"bind_unicode_message_keyword_with_own_hash", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{unicode_with_own_hash_comparing_as_text("msg"), text("m")}}));
       }},
      {"bind_unicode_message_twice_with_own_hash", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(Ns)", standard_image(), "m"),
                     keywords({{unicode_with_own_hash_comparing_as_text("msg"), text("n")}}));
       }},
      {"bind_unicode_image_twice_with_own_hash", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{unicode_with_own_hash_comparing_as_text("im_inp"), standard_image()}}));
       }},
      {"bind_unicode_message_keyword_with_own_hash_and_identity", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{text_with_own_hash("msg", true), text("m")}}));
       }},
      {"bind_unicode_image_twice_with_own_hash_and_identity", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{text_with_own_hash("im_inp", true), standard_image()}}));
       }},
      // Beside a key that is not a str itself, an interned "msg" is bound by
      // its identity with the parameter's name.
      {"bind_message_keyword_beside_a_text_subclass", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, PyTuple_New(0),
                     keywords({{checked(PyString_InternFromString("msg"), "a name"), text("m")},
                               {text_subclass("im_inp"), standard_image()}}));
       }},
      // A comparison that fails: with im_inp still to bind, and with im_inp given.
      {"bind_unicode_keyword_whose_comparison_fails", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(
             show_img, PyTuple_New(0),
             keywords({{text("im_inp"), standard_image()}, {unicode_failing_comparison_with_im_inp("x"), text("m")}}));
       }},
      {"bind_unicode_keyword_whose_comparison_fails_after_the_image", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{unicode_failing_comparison_with_im_inp("x"), text("m")}}));
       }},
      // Found by a lookup of "msg", but 2.7 compares it with im_inp first.
      {"bind_unicode_message_keyword_whose_comparison_with_im_inp_fails", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{unicode_hashed_as_text_failing_comparison_with_im_inp("msg"), text("m")}}));
       }},
      // A str subclass whose own comparison refuses "msg": 2.7 matches by it.
      {"bind_str_keyword_refusing_msg", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{text_refusing_msg("msg"), PyInt_FromLong(1)}}));
       }},
      // Two keys that both equal a parameter's name, one of a hash of its own.
      {"bind_two_keys_equal_to_msg", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{text("msg"), text("m")}, {text_with_own_hash("msg", false), text("n")}}));
       }},
      {"bind_two_keys_equal_to_im_inp", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(
             show_img, PyTuple_New(0),
             keywords({{text("im_inp"), standard_image()}, {text_with_own_hash("im_inp", false), standard_image()}}));
       }},
      {"bind_two_unicode_keys_equal_to_msg", nullptr,
       [](PyObject *, PyObject *show_img) {
         return call(show_img, Py_BuildValue("(N)", standard_image()),
                     keywords({{PyUnicode_FromString("msg"), text("m")},
                               {unicode_with_own_hash_comparing_as_text("msg"), text("n")}}));
       }},
      {"bind_unicode_unexpected_non_ascii", nullptr, show_keyword([] { return unicode("\x7f\xc3\xa9", 3); })},
      {"bind_unicode_unexpected_with_nul", nullptr, show_keyword([] { return unicode("a\0b", 3); })},
      {"bind_unicode_unexpected_long", nullptr,
       show_keyword([] { return unicode(std::string(300, 'y').c_str(), 300); })},
      {"bind_unexpected_long", nullptr, show_keyword([] { return text(std::string(300, 'x').c_str()); })},
      // The function's own protocol.
      {"function_dict_replaced", nullptr, replace_function_dict},
      {"show_many_times_with_python_callee", nullptr, show_many_times},
      // A window function of Python code with one parameter, called with two.
      {"window_function_with_too_few_parameters", [] { set_cv2("namedWindow", one_argument_function()); }, nullptr},
      {"show_with_bound_wait_key", nullptr, show_with_bound_wait_key},
  };
  return all;
}

// Searches in table order and compares whole names, so the first of two equal names would win. The
// pointer refers into the static table and is not the caller's to free.
const Scenario *find_scenario(const std::string &name) {
  // Must bind by reference: the address of a copy would dangle after the return.
  for (const Scenario &scenario : scenarios())
    if (name == scenario.name) return &scenario;
  return nullptr;
}

}  // namespace runner
