# Sourced by ./run, ./test and the scripts they run: installs what is missing
# from the distribution's packages, and locks, configures and builds a tree.

# Packages the demonstration needs (./run): the build of the host and its
# modules, and the virtual display, window search and screenshot of a run
# without a display.
TONESPLIT_DEMO_PACKAGES=(cmake ninja-build g++ pkg-config libopencv-dev libx11-dev
                         xvfb xdotool x11-utils imagemagick)
# What the tests, benchmarks, fuzzing harnesses and the format check add
# (./test), with the wheel's build, its virtual environment and the stub's
# type check.
TONESPLIT_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format-14
                         python3-dev python3-setuptools python3-opencv python3-numpy python3-skimage
                         python3-wheel python3-venv python3-pip mypy)
TONESPLIT_PACKAGES=("${TONESPLIT_DEMO_PACKAGES[@]}" "${TONESPLIT_TEST_PACKAGES[@]}")

install_missing_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "tonesplit needs these packages, and installing them needs root or sudo: ${missing[*]}" >&2
      return 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "Could not install: ${missing[*]}" >&2
      return 1
    }
}

# lock_tree DIR: waits until no other ./run, ./test or script holds DIR,
# then holds it until unlock_tree DIR or the shell's exit: two builds in
# one tree at once would overwrite each other's objects.
declare -A TONESPLIT_TREE_LOCKS=()
lock_tree() {
  local dir=$1 fd
  [ -z "${TONESPLIT_TREE_LOCKS[$dir]:-}" ] || return 0
  mkdir -p "$dir" && exec {fd}>"$dir/.lock" || return 1
  if ! flock -n "$fd"; then
    echo "Waiting for the other run that is using $dir/ ..." >&2
    flock "$fd" || return 1
  fi
  TONESPLIT_TREE_LOCKS[$dir]=$fd
}
unlock_tree() {
  local fd=${TONESPLIT_TREE_LOCKS[$1]:-}
  [ -n "$fd" ] || return 0
  exec {fd}>&-
  unset "TONESPLIT_TREE_LOCKS[$1]"
}

# configure_tree DIR [CMAKE ARGS...]: locks DIR and configures it once; later
# runs reuse it. TONESPLIT_TESTS (ON unless the caller sets it) says whether
# the tests and benchmarks are built: ./run sets it OFF. A tree configured the
# other way is switched over, keeping what it has built. TONESPLIT_WERROR=ON
# (./test sets it) makes every warning an error.
configure_tree() {
  local dir=$1
  shift
  local tests=${TONESPLIT_TESTS:-ON} werror=${TONESPLIT_WERROR:-OFF}
  lock_tree "$dir" || return 1
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONESPLIT_TESTS="$tests" \
      -DTONESPLIT_WERROR="$werror" "$@" >/dev/null || return 1
  elif ! grep -qx "TONESPLIT_TESTS:BOOL=$tests" "$dir/CMakeCache.txt" ||
    ! grep -qx "TONESPLIT_WERROR:BOOL=$werror" "$dir/CMakeCache.txt"; then
    cmake "$dir" -DTONESPLIT_TESTS="$tests" -DTONESPLIT_WERROR="$werror" >/dev/null || return 1
  fi
}

# build_tree DIR [CMAKE ARGS...]: configure (once) and build everything into
# DIR, which stays locked until the shell exits.
build_tree() {
  configure_tree "$@" && cmake --build "$1" -j "$(nproc)"
}
