#!/usr/bin/env bash
# Ctrl-C (SIGINT) during the demonstration's statements: the module beside
# the script it carries out, each imported the same way (-c "import
# tonesplit"), on the host, the real CPython 2.7 (the project's cv2 and
# numpy) and /usr/bin/python3 (the distribution's cv2 and numpy). Two kinds
# of moment: imread blocked on a FIFO that nobody writes, and a large image
# with the signal sent after each of a series of delays. Slow; run by hand:
#
#   scripts/interrupt_sweep.sh              # DELAYS="0.3 0.6 ..." to choose
#   TREE=/other/checkout scripts/interrupt_sweep.sh   # another tree's builds
#
# Prints, per case and interpreter, the line of the last traceback entry in
# tonesplit.py, the last line of stderr, and "chained" when a second
# exception was reported during the first; module and script side by side.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${TREE:-$here}
py3_lib=$tree/build-py311/lib
[ -d "$py3_lib" ] || py3_lib=$(ls -d "$tree"/build-python3/system-*/lib 2>/dev/null | head -n 1)
python27=${TONESPLIT_PYTHON27:-$(pyenv prefix 2.7.18 2>/dev/null)/bin/python2.7}
delays=${DELAYS:-"0.3 0.6 0.9 1.2 1.5 1.8 2.1 2.4 2.7 3 3.5 4"}
mkdir -p "$here/build"
work=$(mktemp -d "$here/build/interrupt-sweep-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/script2" "$work/script3"
cp "$here/tests/python2/script.py" "$work/script2/tonesplit.py"
cp "$here/tests/python3/script/tonesplit.py" "$work/script3/tonesplit.py"
mkfifo "$work/fifo.jpg"
image=$work/large.jpg
/usr/bin/python3 - "$image" <<'PY' || { echo "needs /usr/bin/python3 with python3-opencv to make the image" >&2; exit 2; }
import sys, numpy as np, cv2
rows, cols = 15000, 20000
gray = (np.add.outer(np.arange(rows) // 40, np.arange(cols) // 40) % 7 * 30 + 30).astype(np.uint8)
cv2.imwrite(sys.argv[1], cv2.merge([gray, gray, gray]))
PY

# Each side: a name, then the command's environment and argv (the image last).
sides=()
[ -x "$tree/build/bin/pyhost" ] && sides+=("host-module")
if [ -x "$python27" ] && [ -f "$tree/build-py27/lib/tonesplit.so" ]; then sides+=("py27-module" "py27-script"); fi
if /usr/bin/python3 -c "import cv2" 2>/dev/null && ls "$py3_lib"/tonesplit*.so >/dev/null 2>&1; then
  sides+=("py3-module" "py3-script")
else
  echo "skipped /usr/bin/python3: needs python3-opencv and the module in build-py311/lib or build-python3/system-*/lib" >&2
fi

command_of() { # side image
  case $1 in
    host-module) echo "$tree/build/bin/pyhost tonesplit $2" ;;
    py27-module) echo "env PYTHONPATH=$tree/build-py27/lib $python27 -c import\ tonesplit $2" ;;
    py27-script) echo "env PYTHONPATH=$work/script2:$tree/build-py27/lib $python27 -c import\ tonesplit $2" ;;
    py3-module) echo "env PYTHONPATH=$py3_lib /usr/bin/python3 -c import\ tonesplit $2" ;;
    py3-script) echo "env PYTHONPATH=$work/script3 /usr/bin/python3 -c import\ tonesplit $2" ;;
  esac
}

run_one() { # side image delay
  local -a argv
  eval "argv=($(command_of "$1" "$2"))"
  (
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen
    exec "${argv[@]}"
  ) >"$work/out" 2>"$work/err" </dev/null &
  local pid=$!
  sleep "$3"
  kill -INT "$pid" 2>/dev/null
  # A FIFO open that ignores the signal would wait forever: a writer ends it.
  (sleep 10; kill -0 "$pid" 2>/dev/null && : >"$work/fifo.jpg") &
  local opener=$!
  wait "$pid"
  local status=$?
  kill "$opener" 2>/dev/null
  wait "$opener" 2>/dev/null
  [ -d "$work" ] || { echo "the work folder $work was removed under the sweep" >&2; exit 2; }
  local line chained=""
  line=$(grep -o 'tonesplit.py", line [0-9]*' "$work/err" | tail -n 1 | grep -o '[0-9]*$')
  grep -q "During handling of the above exception" "$work/err" && chained=" chained"
  printf '%-12s status %-3s line %-4s %s%s\n' "$1" "$status" "${line:--}" "$(grep -v '^$' "$work/err" | tail -n 1 | cut -c1-90)" "$chained"
}

echo "== imread blocked on a FIFO, SIGINT after 1 s"
for side in "${sides[@]}"; do run_one "$side" "$work/fifo.jpg" 1; done
for delay in $delays; do
  echo "== 20000x15000 JPEG, SIGINT after $delay s"
  for side in "${sides[@]}"; do run_one "$side" "$image" "$delay"; done
done
