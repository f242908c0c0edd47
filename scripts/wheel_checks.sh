#!/usr/bin/env bash
# The module as users build and install it, run by ./test:
#
#     scripts/wheel_checks.sh [PYTHON27]
#
# - with PYTHON27 (a real CPython 2.7): `setup.py build_ext` builds
#   tonesplit, cv2 and numpy for it, and the demonstration runs from the
#   result in a virtual display;
# - for the distribution's python3 and every pyenv 3.8+ that has setuptools
#   and wheel: `pip wheel --no-build-isolation --no-deps .` builds a wheel,
#   which is installed into a fresh virtual environment (with the system's
#   site packages, for the distribution's cv2 and numpy); there the
#   differential check runs against the installed module, mypy checks a
#   small user file against the installed stub, the demonstration runs (when
#   the interpreter has cv2 and numpy), and uninstalling leaves the
#   environment as it was.
# Says which interpreters it skipped, and why. Everything goes to
# build-wheel/ (the environment is removed once checked).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/setup.sh
source scripts/virtual_display.sh
python27=${1:-}
work=build-wheel
lock_tree "$work" || exit 1

status=0
fail() {
  echo "FAILED: $*" >&2
  status=1
}

# The 2.7 through setup.py (distutils): the demonstration from its build.
if [ -n "$python27" ]; then
  echo "== setup.py on $python27"
  lib=$root/$work/setup27/lib
  rm -rf "$lib"
  if ! "$python27" setup.py -q build_ext --build-lib "$lib" >"$work/setup27.log" 2>&1; then
    cat "$work/setup27.log" >&2
    fail "setup.py build_ext on $python27"
  elif ! start_virtual_display; then
    fail "no virtual display for the 2.7 demonstration"
  else
    (cd "$work" && export XDG_RUNTIME_DIR=$root/$work/xdg-runtime PYTHONPATH=$lib && mkdir -p -m 700 "$XDG_RUNTIME_DIR" &&
      capture_window "$root/$work/setup27-window.png" "$python27" -c "import tonesplit" "$root/samples/page.jpg") ||
      fail "the demonstration from setup.py's build on $python27"
    stop_virtual_display
  fi
else
  echo "Skipped setup.py on a real 2.7: none found."
fi

# The interpreters a wheel is built for.
interpreters=()
if [ -x /usr/bin/python3 ]; then
  interpreters+=(/usr/bin/python3)
fi
if command -v pyenv >/dev/null 2>&1; then
  for version in $(pyenv versions --bare 2>/dev/null | grep -E '^3\.([89]|1[0-9])\.[0-9]+$'); do
    python=$(pyenv prefix "$version" 2>/dev/null)/bin/python3
    missing=$("$python" -c '
import importlib
missing = []
for name in ("setuptools", "wheel"):
    try:
        importlib.import_module(name)
    except ImportError:
        missing.append(name)
print(" and ".join(missing))' 2>/dev/null) || missing="a working interpreter"
    if [ -n "$missing" ]; then
      echo "Skipped the wheel on pyenv's $version: pip builds one with setuptools and wheel, and it has no $missing."
    else
      interpreters+=("$python")
    fi
  done
fi

# A user's file that the stub must accept, and one call it must refuse.
user_file=$root/$work/user.py
cat >"$user_file" <<'EOF'
import numpy
import tonesplit

tonesplit._show_img(numpy.zeros((4, 4), numpy.uint8))
tonesplit._show_img(numpy.zeros((4, 4), numpy.uint8), "a message")
tonesplit._show_img(numpy.zeros((4, 4), numpy.uint8), msg=None)
EOF
refused_file=$root/$work/refused.py
cat >"$refused_file" <<'EOF'
import numpy
import tonesplit

tonesplit._show_img(numpy.zeros((4, 4), numpy.uint8), 42)
EOF

# check_wheel PYTHON: the wheel for PYTHON, installed, checked and removed.
check_wheel() {
  local python=$1 name dir venv site wheel before after
  name=$("$python" -c 'import sys; print("%d.%d.%d" % sys.version_info[:3])')
  dir=$root/$work/$(printf '%s' "$python" | tr -c 'A-Za-z0-9._' '-')
  echo "== the wheel on $python ($name)"
  rm -rf "$dir" && mkdir -p "$dir"
  if ! "$python" -m pip wheel --no-build-isolation --no-deps --no-cache-dir -w "$dir/dist" . >"$dir/wheel.log" 2>&1; then
    cat "$dir/wheel.log" >&2
    fail "pip wheel on $python"
    return
  fi
  wheel=$(ls "$dir"/dist/tonesplit-*.whl)
  echo "  built $(basename "$wheel")"
  venv=$dir/venv
  "$python" -m venv --system-site-packages "$venv" || { fail "a virtual environment for $python"; return; }
  before=$(cd "$venv" && find . | sort)
  "$venv/bin/python" -m pip install --no-deps --no-index --no-cache-dir -q "$wheel" ||
    { fail "installing the wheel on $python"; return; }
  site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
  # From a folder of no module of ours: the installed module is the one found.
  if ! origin=$(cd "$dir" && "$venv/bin/python" -c 'import importlib.util as u; print(u.find_spec("tonesplit").origin)') ||
    [[ "$origin" != "$site"/* ]]; then
    fail "the installed module is not what $venv/bin/python imports (${origin:-nothing})"
    return
  fi
  (cd "$dir" && "$venv/bin/python" "$root/tests/python3/differential.py" "$site") ||
    fail "the differential check on the installed module ($python)"
  if [ -x /usr/bin/mypy ] && "$venv/bin/python" -c 'import numpy' 2>/dev/null; then
    if ! (cd "$dir" && /usr/bin/mypy --no-incremental --cache-dir=/dev/null --python-executable "$venv/bin/python" "$user_file" >"$dir/mypy.log"); then
      cat "$dir/mypy.log" >&2
      fail "mypy on a user file with the installed stub ($python)"
    elif (cd "$dir" && /usr/bin/mypy --no-incremental --cache-dir=/dev/null --python-executable "$venv/bin/python" "$refused_file" >"$dir/mypy-refused.log") ||
      ! grep -q 'Argument 2 to "_show_img" has incompatible type "int"' "$dir/mypy-refused.log"; then
      cat "$dir/mypy-refused.log" >&2
      fail "mypy let _show_img(image, 42) through ($python)"
    else
      echo "  mypy: $(tail -n 1 "$dir/mypy.log"); _show_img(image, 42) refused"
    fi
  else
    echo "  skipped mypy: no /usr/bin/mypy, or no numpy for $python (the stub's image type)"
  fi
  if "$venv/bin/python" -c 'import cv2, numpy' 2>/dev/null; then
    (cd "$dir" && "$root/tests/python3/real_demo.sh" "$venv/bin/python" "$site" "$root/samples/page.jpg") ||
      fail "the demonstration from the installed module ($python)"
  else
    echo "  skipped the demonstration: no cv2 and numpy for $python"
  fi
  "$venv/bin/python" -m pip uninstall -y -q tonesplit || fail "uninstalling the wheel ($python)"
  after=$(cd "$venv" && find . | sort)
  if [ "$before" != "$after" ]; then
    fail "uninstalling left files behind ($python):"
    diff <(echo "$before") <(echo "$after") >&2
  else
    echo "  uninstalled: the environment is as it was"
  fi
  rm -rf "$venv"
}

for python in "${interpreters[@]}"; do
  check_wheel "$python"
done
exit "$status"
