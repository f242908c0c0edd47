// Warnings: the -W options as filters, the registries that remember what was
// shown, and the "FILE:LINE: CATEGORY: message" line on sys.stderr.
#include "Python.h"
#include "frameobject.h"
#include "internal/runtime.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

/* ---- options and filters ---------------------------------------------- */

// The options as given, the first one first. They are parsed into filters
// at start-up and, after a change, when a warning is next issued;
// sys.warnoptions mirrors them.
static std::vector<std::string> warn_options;
static bool filters_stale = true;

struct Filter {
  std::string action;
  std::string message; /* a case-insensitive prefix of the text; "" matches all */
  PyObject *category;  /* a reference of the filter's own */
  std::string module;  /* the whole module name; "" matches all */
  long lineno;         /* 0 matches every line */
};

// The options' filters, the last option first; the interpreter's default
// filters follow them.
static std::vector<Filter> option_filters;

static PyObject *once_registry = NULL;

static void write_stderr(PyObject *f, const std::string &s) {
  if (f == NULL || PyFile_WriteString(s.c_str(), f) < 0) {
    PyErr_Clear();
    fputs(s.c_str(), stderr);
  }
}

// Keys looked up on every warning, made once: a lookup by a C string would
// make its key each time and swallow the failure to do so.
static PyObject *interned(PyObject **slot, const char *text) {
  if (*slot == NULL) *slot = PyString_InternFromString(text);
  return *slot;
}

static PyObject *registry_key = NULL, *name_key = NULL, *file_key = NULL, *stderr_key = NULL;

// sys.stderr, or NULL when there is none (the line then goes to C's stderr).
static PyObject *sys_stderr(void) {
  PyObject *sys = pyhost_sys_module();
  if (sys == NULL || interned(&stderr_key, "stderr") == NULL) {
    PyErr_Clear();
    return NULL;
  }
  PyObject *f = PyDict_GetItem(PyModule_GetDict(sys), stderr_key);
  return f == Py_None ? NULL : f;
}

static void mirror_warnoptions(void) {
  if (!Py_IsInitialized() || pyhost_sys_module() == NULL) return;
  PyObject *list = PyList_New(0);
  if (list == NULL) {
    PyErr_Clear();
    return;
  }
  for (const std::string &option : warn_options) {
    PyObject *s = PyString_FromString(option.c_str());
    if (s == NULL || PyList_Append(list, s) < 0) {
      Py_XDECREF(s);
      Py_DECREF(list);
      PyErr_Clear();
      return;
    }
    Py_DECREF(s);
  }
  if (PySys_SetObject((char *)"warnoptions", list) < 0) PyErr_Clear();
  Py_DECREF(list);
}

void PySys_AddWarnOption(char *s) {
  warn_options.push_back(s);
  filters_stale = true;
  mirror_warnoptions();
}

static void release_filters(void) {
  for (Filter &filter : option_filters) Py_DECREF(filter.category);
  option_filters.clear();
}

void PySys_ResetWarnOptions(void) {
  warn_options.clear();
  release_filters();
  filters_stale = true;
  mirror_warnoptions();
}

static std::string strip(const std::string &s) {
  size_t begin = s.find_first_not_of(" \t\n\r\f\v");
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(" \t\n\r\f\v");
  return s.substr(begin, end - begin + 1);
}

static std::string quoted(const std::string &s) {
  PyObject *o = PyString_FromStringAndSize(s.data(), (Py_ssize_t)s.size());
  PyObject *r = o != NULL ? PyObject_Repr(o) : NULL;
  std::string text = r != NULL && PyString_Check(r) ? PyString_AS_STRING(r) : "'" + s + "'";
  Py_XDECREF(r);
  Py_XDECREF(o);
  PyErr_Clear();
  return text;
}

static bool is_identifier(const std::string &s) {
  for (char c : s) {
    if (!(isalnum((unsigned char)c) || c == '_')) return false;
  }
  return !s.empty();
}

// The category a -W option names: a builtin name, or module.Class.
static PyObject *get_category(const std::string &name, std::string &problem) {
  PyObject *cat = NULL;

  if (name.empty()) {
    Py_INCREF(PyExc_Warning);
    return PyExc_Warning;
  }
  if (is_identifier(name)) {
    PyObject *builtins = pyhost_builtins_module();
    cat = builtins != NULL ? PyObject_GetAttrString(builtins, name.c_str()) : NULL;
    if (cat == NULL) {
      PyErr_Clear();
      problem = "unknown warning category: " + quoted(name);
      return NULL;
    }
  } else {
    size_t dot = name.rfind('.');
    std::string module = dot == std::string::npos ? "" : name.substr(0, dot);
    std::string klass = dot == std::string::npos ? name : name.substr(dot + 1);
    PyObject *m = PyImport_ImportModule(module.c_str());
    if (m == NULL) {
      PyErr_Clear();
      problem = "invalid module name: " + quoted(module);
      return NULL;
    }
    cat = PyObject_GetAttrString(m, klass.c_str());
    Py_DECREF(m);
    if (cat == NULL) {
      PyErr_Clear();
      problem = "unknown warning category: " + quoted(name);
      return NULL;
    }
  }
  int ok = PyObject_IsSubclass(cat, PyExc_Warning);
  if (ok != 1) {
    PyErr_Clear();
    Py_DECREF(cat);
    problem = "invalid warning category: " + quoted(name);
    return NULL;
  }
  return cat;
}

// action[:message[:category[:module[:lineno]]]]
static bool parse_option(const std::string &arg, Filter &filter, std::string &problem) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = arg.find(':', start);
    parts.push_back(arg.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 5) {
    problem = "too many fields (max 5): " + quoted(arg);
    return false;
  }
  parts.resize(5);
  for (std::string &part : parts) part = strip(part);

  const std::string &action = parts[0];
  if (action.empty())
    filter.action = "default";
  else if (action == "all")
    filter.action = "always";
  else {
    static const char *const actions[] = {"default", "always", "ignore", "module", "once", "error"};
    filter.action.clear();
    for (const char *a : actions) {
      if (strncmp(a, action.c_str(), action.size()) == 0) {
        filter.action = a;
        break;
      }
    }
    if (filter.action.empty()) {
      problem = "invalid action: " + quoted(action);
      return false;
    }
  }
  filter.message = parts[1];
  filter.module = parts[3];
  filter.lineno = 0;
  if (!parts[4].empty()) {
    char *end = NULL;
    errno = 0;
    long lineno = strtol(parts[4].c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || lineno < 0) {
      problem = "invalid lineno " + quoted(parts[4]);
      return false;
    }
    filter.lineno = lineno;
  }
  filter.category = get_category(parts[2], problem);
  return filter.category != NULL;
}

static void rebuild_filters(void) {
  release_filters();
  filters_stale = false;
  // Options given before start-up reach sys.warnoptions only now.
  if (!warn_options.empty()) mirror_warnoptions();
  for (const std::string &option : warn_options) {
    Filter filter;
    std::string problem;
    if (parse_option(option, filter, problem))
      option_filters.insert(option_filters.begin(), filter);
    else {
      std::string line = "Invalid -W option ignored: " + problem + "\n";
      write_stderr(sys_stderr(), line);
    }
  }
}

// Options given before start-up are read as the interpreter starts, as 2.7
// reads them, so that a bad one is reported then; later ones at the next
// warning.
int pyhost_init_warnings(void) {
  if (!warn_options.empty()) rebuild_filters();
  return 0;
}

// The action for a warning: the first matching filter's, else "default".
static const char *get_action(PyObject *category, PyObject *text, long lineno, PyObject *module) {
  if (filters_stale) rebuild_filters();
  const char *text_str = PyString_Check(text) ? PyString_AS_STRING(text) : "";
  const char *module_str = PyString_Check(module) ? PyString_AS_STRING(module) : "";
  for (const Filter &filter : option_filters) {
    if (!filter.message.empty() && strncasecmp(text_str, filter.message.c_str(), filter.message.size()) != 0) continue;
    if (!filter.module.empty() && filter.module != module_str) continue;
    if (filter.lineno != 0 && filter.lineno != lineno) continue;
    int is_subclass = PyObject_IsSubclass(category, filter.category);
    if (is_subclass < 0) return NULL;
    if (is_subclass) return filter.action.c_str();
  }
  PyObject *const ignored[] = {PyExc_PendingDeprecationWarning, PyExc_ImportWarning, PyExc_BytesWarning,
                               PyExc_DeprecationWarning};
  for (PyObject *cat : ignored) {
    int is_subclass = PyObject_IsSubclass(category, cat);
    if (is_subclass < 0) return NULL;
    if (is_subclass) return "ignore";
  }
  return "default";
}

/* ---- registries and output -------------------------------------------- */

// 1 when the key was already there; otherwise it is added and 0 returned.
static int already_warned(PyObject *registry, PyObject *key, int should_set) {
  PyObject *found = PyDict_GetItem(registry, key);
  if (found != NULL && PyObject_IsTrue(found) == 1) return 1;
  if (should_set && PyDict_SetItem(registry, key, Py_True) < 0) return -1;
  return 0;
}

// registry[(text, category, 0)]: once per registry, whatever the line.
static int update_registry(PyObject *registry, PyObject *text, PyObject *category) {
  PyObject *zero = PyInt_FromLong(0);
  if (zero == NULL) return -1;
  PyObject *altkey = PyTuple_Pack(3, text, category, zero);
  Py_DECREF(zero);
  if (altkey == NULL) return -1;
  int rc = already_warned(registry, altkey, 1);
  Py_DECREF(altkey);
  return rc;
}

static int append_str(std::string &line, PyObject *o) {
  PyObject *s = PyObject_Str(o);
  if (s == NULL) return -1;
  if (PyString_Check(s)) line.append(PyString_AS_STRING(s), (size_t)PyString_GET_SIZE(s));
  Py_DECREF(s);
  return 0;
}

// "FILE:LINE: CATEGORY: message", then the source line when FILE opens. A
// line that cannot be built is an error; one that cannot be written is not.
static int show_warning(PyObject *filename, long lineno, PyObject *text, PyObject *category) {
  std::string line;
  PyObject *name = PyObject_GetAttrString(category, "__name__");
  if (name == NULL) return -1;
  int status = append_str(line, filename);
  if (status == 0) {
    line += ":" + std::to_string(lineno) + ": ";
    status = append_str(line, name);
  }
  if (status == 0) {
    line += ": ";
    status = append_str(line, text);
  }
  Py_DECREF(name);
  if (status < 0) return -1;
  line += "\n";

  PyObject *f = sys_stderr();
  write_stderr(f, line);
  if (f != NULL && PyString_Check(filename)) _Py_DisplaySourceLine(f, PyString_AS_STRING(filename), (int)lineno, 2);
  if (f != NULL && PyFile_AsFile(f) != NULL) fflush(PyFile_AsFile(f));
  PyErr_Clear();
  return 0;
}

// A module name from a file name: "spam.py" is module "spam".
static PyObject *normalize_module(PyObject *filename) {
  const char *s = PyString_AsString(filename);
  if (s == NULL) return NULL;
  size_t len = strlen(s);
  if (len >= 3 && strcmp(s + len - 3, ".py") == 0) return PyString_FromStringAndSize(s, (Py_ssize_t)(len - 3));
  Py_INCREF(filename);
  return filename;
}

// 0 when the warning was handled (shown, remembered or ignored), -1 with
// an exception set when it became one.
static int warn_explicit(PyObject *category, PyObject *message, PyObject *filename, long lineno, PyObject *module,
                         PyObject *registry) {
  PyObject *key = NULL, *text = NULL, *instance = NULL, *lineno_obj = NULL;
  const char *action;
  int result = -1;
  int rc = 0;

  if (registry != NULL && registry != Py_None && !PyDict_Check(registry)) {
    PyErr_SetString(PyExc_TypeError, "'registry' must be a dict or None");
    return -1;
  }
  if (module == NULL) {
    module = normalize_module(filename);
    if (module == NULL) return -1;
  } else
    Py_INCREF(module);

  // The message may already be a warning instance.
  rc = PyObject_IsInstance(message, PyExc_Warning);
  if (rc < 0) goto done;
  if (rc == 1) {
    text = PyObject_Str(message);
    if (text == NULL) goto done;
    category = (PyObject *)Py_TYPE(message);
    Py_INCREF(message);
    instance = message;
  } else {
    Py_INCREF(message);
    text = message;
    instance = PyObject_CallFunctionObjArgs(category, message, NULL);
    if (instance == NULL) goto done;
  }
  lineno_obj = PyInt_FromLong(lineno);
  if (lineno_obj == NULL) goto done;
  key = PyTuple_Pack(3, text, category, lineno_obj);
  if (key == NULL) goto done;
  if (registry != NULL && registry != Py_None) {
    rc = already_warned(registry, key, 0);
    if (rc < 0) goto done;
    if (rc == 1) {
      result = 0;
      goto done;
    }
  }

  action = get_action(category, text, lineno, module);
  if (action == NULL) goto done;
  if (strcmp(action, "error") == 0) {
    PyErr_SetObject(category, instance);
    goto done;
  }
  rc = 0;
  // Remembered unless the action is "always".
  if (strcmp(action, "always") != 0) {
    if (registry != NULL && registry != Py_None && PyDict_SetItem(registry, key, Py_True) < 0) goto done;
    if (strcmp(action, "ignore") == 0) {
      result = 0;
      goto done;
    } else if (strcmp(action, "once") == 0) {
      // As 2.7: the registry given, when there is one, else the
      // process-wide one, remembers (text, category).
      if (registry == NULL || registry == Py_None) {
        if (once_registry == NULL) {
          once_registry = PyDict_New();
          if (once_registry == NULL) goto done;
        }
        rc = update_registry(once_registry, text, category);
      } else
        rc = update_registry(registry, text, category);
    } else if (strcmp(action, "module") == 0) {
      if (registry != NULL && registry != Py_None) rc = update_registry(registry, text, category);
    }
  }
  if (rc < 0) goto done;
  if (rc == 0 && show_warning(filename, lineno, text, category) < 0) goto done;
  result = 0;

done:
  Py_XDECREF(key);
  Py_XDECREF(lineno_obj);
  Py_XDECREF(text);
  Py_XDECREF(instance);
  Py_XDECREF(module);
  return result;
}

// The file a warning names for a place with these globals and module
// name: its __file__ (a compiled .pyc or .pyo named as its source), else for
// __main__ the script, sys.argv[0] when there is one, else the module's
// name.
static PyObject *warning_filename(PyObject *globals, PyObject *module) {
  PyObject *file = NULL;
  if (globals != NULL) {
    if (interned(&file_key, "__file__") == NULL) return NULL;
    file = PyDict_GetItem(globals, file_key);
  }
  if (file != NULL && PyString_Check(file)) {
    Py_ssize_t len = PyString_GET_SIZE(file);
    const char *text = PyString_AS_STRING(file);
    if (len >= 4 && text[len - 4] == '.' && text[len - 3] == 'p' && text[len - 2] == 'y' &&
        (text[len - 1] == 'c' || text[len - 1] == 'o'))
      return PyString_FromStringAndSize(text, len - 1);
    Py_INCREF(file);
    return file;
  }
  if (PyString_Check(module) && strcmp(PyString_AS_STRING(module), "__main__") == 0) {
    PyObject *argv = PySys_GetObject((char *)"argv");
    if (argv != NULL && PyList_Check(argv) && PyList_GET_SIZE(argv) > 0) {
      PyObject *script = PyList_GET_ITEM(argv, 0);
      if (PyString_Check(script) && PyString_GET_SIZE(script) > 0) {
        Py_INCREF(script);
        return script;
      }
    }
  }
  Py_INCREF(module);
  return module;
}

// Where the warning points: the interpreted frame stack_level - 1 levels
// above the current one, or "sys", line 1, with no such frame. The registry
// is that place's globals' __warningregistry__, made on first use.
static int setup_context(Py_ssize_t stack_level, PyObject **filename, long *lineno, PyObject **module,
                         PyObject **registry) {
  PyFrameObject *f = PyThreadState_GET()->frame;
  PyObject *globals;

  while (--stack_level > 0 && f != NULL) f = f->f_back;
  *filename = NULL;
  *module = NULL;
  *registry = NULL;
  if (f == NULL) {
    PyObject *sys = pyhost_sys_module();
    globals = sys != NULL ? PyModule_GetDict(sys) : NULL;
    *lineno = 1;
  } else {
    globals = f->f_globals;
    *lineno = PyFrame_GetLineNumber(f);
  }

  if (globals != NULL) {
    if (interned(&registry_key, "__warningregistry__") == NULL || interned(&name_key, "__name__") == NULL) goto error;
    *registry = PyDict_GetItem(globals, registry_key);
    if (*registry == NULL) {
      *registry = PyDict_New();
      if (*registry == NULL) goto error;
      if (PyDict_SetItem(globals, registry_key, *registry) < 0) goto error;
    } else
      Py_INCREF(*registry);
    *module = PyDict_GetItem(globals, name_key);
    if (*module != NULL) Py_INCREF(*module);
  }
  if (*module == NULL) {
    *module = PyString_FromString(f == NULL ? "sys" : "<string>");
    if (*module == NULL) goto error;
  }
  *filename = warning_filename(globals, *module);
  if (*filename == NULL) goto error;
  return 0;

error:
  Py_CLEAR(*filename);
  Py_CLEAR(*registry);
  Py_CLEAR(*module);
  return -1;
}

int PyErr_WarnEx(PyObject *category, const char *text, Py_ssize_t stack_level) {
  PyObject *filename, *module, *registry;
  long lineno;

  PyObject *message = PyString_FromString(text);
  if (message == NULL) return -1;
  if (category == NULL) category = PyExc_RuntimeWarning;
  if (setup_context(stack_level, &filename, &lineno, &module, &registry) < 0) {
    Py_DECREF(message);
    return -1;
  }
  int result = warn_explicit(category, message, filename, lineno, module, registry);
  Py_DECREF(message);
  Py_DECREF(filename);
  Py_DECREF(module);
  Py_XDECREF(registry);
  return result;
}

int PyErr_WarnExplicit(PyObject *category, const char *text, const char *filename_str, int lineno,
                       const char *module_str, PyObject *registry) {
  PyObject *message = NULL, *filename = NULL, *module = NULL;
  int result = -1;

  message = PyString_FromString(text);
  if (message == NULL) goto done;
  filename = PyString_FromString(filename_str);
  if (filename == NULL) goto done;
  if (module_str != NULL) {
    module = PyString_FromString(module_str);
    if (module == NULL) goto done;
  }
  if (category == NULL) category = PyExc_RuntimeWarning;
  result = warn_explicit(category, message, filename, lineno, module, registry);

done:
  Py_XDECREF(message);
  Py_XDECREF(filename);
  Py_XDECREF(module);
  return result;
}
