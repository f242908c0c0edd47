# Sourced by ./test: finds a real CPython 2.7 to test against.
#   find_python27   prints the absolute path of a working 2.7 with its headers
#                   and shared library, from the first of: TONESPLIT_PYTHON27,
#                   python2.7 on PATH, pyenv's 2.7.18; prints what it tried on
#                   stderr and fails when none works.

# usable_python27 COMMAND: prints the interpreter's own path when COMMAND runs
# a 2.7 that a build can use (Python.h and libpython2.7.so installed).
usable_python27() {
  "$1" -c '
import os, sys, sysconfig
config = sysconfig.get_config_var
ok = (sys.version_info[:2] == (2, 7)
      and os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
      and os.path.exists(os.path.join(config("LIBDIR") or "", config("LDLIBRARY") or "")))
sys.stdout.write(sys.executable if ok else "")
sys.exit(0 if ok else 1)' 2>/dev/null
}

find_python27() {
  local found
  if [ -n "${TONESPLIT_PYTHON27:-}" ]; then
    found=$(usable_python27 "$TONESPLIT_PYTHON27") && { echo "$found"; return 0; }
    echo "TONESPLIT_PYTHON27=$TONESPLIT_PYTHON27 is not a usable CPython 2.7 (with headers and libpython2.7.so)." >&2
    return 1
  fi
  if command -v python2.7 >/dev/null 2>&1; then
    found=$(usable_python27 python2.7) && { echo "$found"; return 0; }
  fi
  local prefix
  if command -v pyenv >/dev/null 2>&1 && prefix=$(pyenv prefix 2.7.18 2>/dev/null); then
    found=$(usable_python27 "$prefix/bin/python2.7") && { echo "$found"; return 0; }
  fi
  echo "No real CPython 2.7 found (TONESPLIT_PYTHON27 unset, no working python2.7 on PATH, no pyenv 2.7.18)." >&2
  return 1
}
