#!/usr/bin/env bash
# The module on Python 3, run by ./test:
#
#     scripts/python3_checks.sh [--sanitize]
#
# For every Python 3.8 or later found (pyenv's 3.8 to 3.13, the
# distribution's /usr/bin/python3): builds only the module for it
# (build-python3/<name>/) and runs the differential check against the
# script, random calls of _show_img against the script's, and the
# reference-count checks. With the distribution's python3 and
# its cv2 and numpy: the demonstration in a virtual display, and the results
# on real images against the host's cv2 and numpy (build/bin/host_results,
# from ./test's host build). Says which interpreters it found and which it
# skipped, and why.
#
# --sanitize builds the module with AddressSanitizer and
# UndefinedBehaviorSanitizer for the distribution's python3 only, and runs
# its checks with the sanitizer runtime preloaded into the interpreter.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/setup.sh
sanitize=0
[ "${1:-}" = "--sanitize" ] && sanitize=1

# name=command, one per interpreter found; the reasons for the others.
interpreters=()
skipped=()
if command -v pyenv >/dev/null 2>&1; then
  for version in $(pyenv versions --bare 2>/dev/null | grep -E '^3\.[0-7]\.[0-9]+$'); do
    skipped+=("$version: older than 3.8")
  done
  for minor in 8 9 10 11 12 13; do
    version=$(pyenv versions --bare 2>/dev/null | grep -E "^3\.$minor\.[0-9]+$" | sort -t. -k3 -n | tail -n 1)
    if [ -z "$version" ]; then
      skipped+=("3.$minor: not installed in pyenv")
      continue
    fi
    prefix=$(pyenv prefix "$version" 2>/dev/null) || { skipped+=("$version: pyenv has no prefix"); continue; }
    if [ ! -f "$prefix/include/python3.$minor/Python.h" ]; then
      skipped+=("$version: no headers")
      continue
    fi
    interpreters+=("$version=$prefix/bin/python3.$minor")
  done
else
  skipped+=("pyenv: not found")
fi
if [ -x /usr/bin/python3 ]; then
  system_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d.%d" % sys.version_info[:3])')
  system_include=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
  if [ -f "$system_include/Python.h" ]; then
    interpreters+=("system-$system_version=/usr/bin/python3")
  else
    skipped+=("/usr/bin/python3 $system_version: no headers (python3-dev)")
  fi
else
  skipped+=("/usr/bin/python3: not installed")
fi

echo "Python 3 interpreters found: ${interpreters[*]%%=*}"
for reason in "${skipped[@]}"; do echo "  skipped $reason"; done

status=0
fail() {
  echo "FAILED: $*" >&2
  status=1
}

# build_module NAME PYTHON [CMAKE ARGS...]: the module alone, and the checks'
# stand-in of C beside it, into build-python3/NAME; prints the folder that
# holds them. The tree is locked while configured and built.
build_module() {
  local name=$1 python=$2
  shift 2
  local dir=build-python3/$name
  TONESPLIT_TESTS=OFF configure_tree "$dir" -DTONESPLIT_PYTHON="$python" "$@" || return 1
  cmake --build "$dir" --target tonesplit interrupting >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; return 1; }
  echo "$root/$dir/lib"
}

# run_refcounts PYTHON MODULE_DIR: the reference-count checks, their verdict
# in one line (everything when they fail).
run_refcounts() {
  local output
  if output=$("$1" tests/python3/refcounts.py "$2" 2>&1); then
    echo "  reference counts and memory: $(echo "$output" | grep -E '^Ran ' | head -n 1), OK"
  else
    echo "$output" >&2
    return 1
  fi
}

# Sample images of the distribution (python3-skimage), and the project's.
real_images() {
  local data=/usr/lib/python3/dist-packages/skimage/data image
  for image in astronaut.png camera.png coffee.png chelsea.png hubble_deep_field.jpg; do
    [ -f "$data/$image" ] && echo "$data/$image"
  done
  echo "$root/samples/page.jpg"
}

cross_check() {
  local python=$1 module_dir=$2 image work
  if [ ! -x build/bin/host_results ]; then
    fail "cross-check: build/bin/host_results is missing (the host build)"
    return
  fi
  work=$(mktemp -d)
  while read -r image; do
    rm -rf "$work/host" "$work/real"
    mkdir -p "$work/host" "$work/real"
    if ! build/bin/host_results "$image" "$work/host" ||
      ! "$python" tests/python3/real_results.py "$module_dir" "$image" "$work/real" 2>/dev/null; then
      fail "cross-check on $image: a side did not finish"
    elif ! diff -r "$work/host" "$work/real" >/dev/null; then
      fail "cross-check on $image: the host's cv2/numpy and the real ones differ"
      diff "$work/host/levels.txt" "$work/real/levels.txt" >&2
    else
      echo "  same results on host and real binding: $(basename "$image") ($(head -n 1 "$work/real/levels.txt"))"
    fi
  done < <(real_images)
  rm -rf "$work"
}

if [ "$sanitize" = 1 ]; then
  # The distribution's python3 only: the interpreter is not built with the
  # sanitizers, so their runtime is preloaded; pymalloc is turned off so that
  # every object is an allocation the sanitizer sees. The interpreter's own
  # allocations that live until exit are no leaks of the module.
  asan=$(gcc -print-file-name=libasan.so)
  ubsan=$(gcc -print-file-name=libubsan.so)
  module_dir=$(build_module sanitize /usr/bin/python3 -DCMAKE_BUILD_TYPE=Debug -DTONESPLIT_SANITIZE=ON) ||
    { fail "the sanitizer build for /usr/bin/python3"; exit 1; }
  export LD_PRELOAD="$asan:$ubsan" PYTHONMALLOC=malloc
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:exitcode=86"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86"
  /usr/bin/python3 tests/python3/differential.py "$module_dir" || fail "differential check under the sanitizers"
  /usr/bin/python3 tests/python3/random_calls.py "$module_dir" 20000 || fail "random calls under the sanitizers"
  run_refcounts /usr/bin/python3 "$module_dir" || fail "reference counts under the sanitizers"
  exit "$status"
fi

for entry in "${interpreters[@]}"; do
  name=${entry%%=*} python=${entry#*=}
  echo "== Python $name ($python)"
  module_dir=$(build_module "$name" "$python") || { fail "building the module for $name"; continue; }
  "$python" tests/python3/differential.py "$module_dir" || fail "differential check on $name"
  "$python" tests/python3/random_calls.py "$module_dir" 20000 || fail "random calls on $name"
  run_refcounts "$python" "$module_dir" || fail "reference counts on $name"
  if [ "$python" = /usr/bin/python3 ]; then
    if "$python" -c "import cv2, numpy" 2>/dev/null; then
      tests/python3/real_demo.sh "$python" "$module_dir" "$root/samples/page.jpg" || fail "the demonstration on $name"
      cross_check "$python" "$module_dir"
    else
      echo "  skipped the real-binding checks: no cv2/numpy (python3-opencv, python3-numpy)"
    fi
  fi
done
exit "$status"
