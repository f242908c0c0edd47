#!/usr/bin/env bash
# The demonstration under address-space limits (ulimit -v), on a 24-megapixel
# image, on the host and on the real CPython 2.7, with a virtual display and
# without one. Every run must end with status 0 or 1, within a time bound,
# and a failure's last line must be a Python exception. Slow; run by hand:
#
#   scripts/memory_sweep.sh                 # this tree's build/ and build-py27/
#   TREE=/other/checkout scripts/memory_sweep.sh
#   FROM=150 TO=1000 STEP=25 BOUND=60 scripts/memory_sweep.sh
#
# Prints one row per run: display, runner, limit (MB), status, last line of
# stderr; then the rows that break the rule. Exit status 1 when any does.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${TREE:-$here}
from=${FROM:-150} to=${TO:-1000} step=${STEP:-25} bound=${BOUND:-60}
python27=${TONESPLIT_PYTHON27:-$(pyenv prefix 2.7.18 2>/dev/null)/bin/python2.7}
work=$(mktemp -d /tmp/tonesplit-memory-sweep-XXXXXX)
xvfb_pid= presser_pid=
cleanup() {
  [ -n "$presser_pid" ] && kill "$presser_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

image=$work/photo-6000x4000.jpg
/usr/bin/python3 - "$image" <<'PY' || { echo "needs /usr/bin/python3 with python3-opencv to make the image" >&2; exit 2; }
import sys, numpy as np, cv2
rows, cols = 4000, 6000
gradient = np.linspace(40, 210, cols, dtype=np.float32)[None, :] + np.linspace(0, 30, rows, dtype=np.float32)[:, None]
noise = np.random.default_rng(7).normal(0, 12, (rows, cols)).astype(np.float32)
gray = np.clip(gradient + noise, 0, 255).astype(np.uint8)
cv2.imwrite(sys.argv[1], cv2.merge([gray, gray, gray]))
PY

runners=()
[ -x "$tree/build/bin/pyhost" ] && runners+=(host) || echo "skipped the host: no $tree/build/bin/pyhost" >&2
if [ -x "$python27" ] && [ -f "$tree/build-py27/lib/tonesplit.so" ]; then
  runners+=(py27)
else
  echo "skipped the real 2.7: no $python27, or no $tree/build-py27/lib/tonesplit.so" >&2
fi

# One run: prints "STATUS<TAB>LAST LINE".
run_one() { # runner limit_mb display
  local runner=$1 limit_kb=$(($2 * 1024)) display=$3 status
  local -a command
  case $runner in
    host) command=("$tree/build/bin/pyhost" tonesplit "$image") ;;
    py27) command=(env "PYTHONPATH=$tree/build-py27/lib" "$python27" -c "import tonesplit" "$image") ;;
  esac
  (
    ulimit -v "$limit_kb"
    if [ -n "$display" ]; then export DISPLAY=$display; else unset DISPLAY; fi
    unset QT_QPA_PLATFORM
    exec timeout -s KILL "$bound" "${command[@]}"
  ) >"$work/out" 2>"$work/err" </dev/null
  status=$?
  case $status in
    137) status="killed after ${bound}s" ;;
    1[2-9][0-9]) status="signal $((status - 128))" ;;
  esac
  printf '%s\t%s\n' "$status" "$(grep -v '^$' "$work/err" | tail -n 1 | cut -c1-150)"
}

displays=(none)
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  number=$((90 + RANDOM % 400))
  Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  # Escape for every window "Example" that appears, as a user would press it.
  (while :; do DISPLAY=":$number" xdotool search --name '^Example$' key --window %@ Escape >/dev/null 2>&1; sleep 0.3; done) &
  presser_pid=$!
  displays+=(":$number")
else
  echo "skipped the runs with a display: needs Xvfb and xdotool" >&2
fi

bad=$work/bad
: >"$bad"
printf '%-8s %-6s %-6s %-22s %s\n' display runner MB status "last line"
for display in "${displays[@]}"; do
  for runner in "${runners[@]}"; do
    for ((limit = from; limit <= to; limit += step)); do
      shown=$([ "$display" = none ] && echo none || echo xvfb)
      IFS=$'\t' read -r status last < <(run_one "$runner" "$limit" "$([ "$display" = none ] || echo "$display")")
      row=$(printf '%-8s %-6s %-6s %-22s %s' "$shown" "$runner" "$limit" "$status" "$last")
      echo "$row"
      # Status 0, or 1 with a Python exception as the last line.
      if [ "$status" != 0 ] && { [ "$status" != 1 ] || ! [[ $last =~ ^[A-Za-z_][A-Za-z0-9_.]*(Error|Exception|Interrupt|error)(:|$) ]]; }; then
        echo "$row" >>"$bad"
      fi
    done
  done
done
if [ -s "$bad" ]; then
  echo
  echo "runs that broke the rule:"
  cat "$bad"
  exit 1
fi
echo
echo "every run ended with status 0, or 1 and a Python exception"
