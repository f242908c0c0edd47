# Sourced by ./run and ./test: installs what is missing from the
# distribution's packages, then configures and builds into build/.

# Packages the demonstration needs (./run): the build of the host and its
# modules, and the virtual display, window search and screenshot of a run
# without a display.
TONESPLIT_DEMO_PACKAGES=(cmake ninja-build g++ pkg-config libopencv-dev libx11-dev
                         xvfb xdotool x11-utils imagemagick)
# What the tests, benchmarks, fuzzing harnesses and the format check add
# (./test).
TONESPLIT_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format-14
                         python3-dev python3-setuptools python3-opencv python3-numpy python3-skimage)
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

# configure_tree DIR [CMAKE ARGS...]: configure DIR once; later runs reuse it.
# TONESPLIT_TESTS (ON unless the caller sets it) says whether the tests and
# benchmarks are built: ./run sets it OFF. A tree configured the other way is
# switched over, keeping what it has built.
configure_tree() {
  local dir=$1
  shift
  local tests=${TONESPLIT_TESTS:-ON}
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONESPLIT_TESTS="$tests" "$@" >/dev/null ||
      return 1
  elif ! grep -qx "TONESPLIT_TESTS:BOOL=$tests" "$dir/CMakeCache.txt"; then
    cmake "$dir" -DTONESPLIT_TESTS="$tests" >/dev/null || return 1
  fi
}

# build_tree DIR [CMAKE ARGS...]: configure (once) and build everything into DIR.
build_tree() {
  configure_tree "$@" && cmake --build "$1" -j "$(nproc)"
}
