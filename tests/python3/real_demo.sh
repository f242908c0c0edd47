#!/usr/bin/env bash
# The demonstration on Python 3 with the real cv2 and numpy, in a virtual
# display of its own:
#
#     tests/python3/real_demo.sh PYTHON MODULE_DIR IMAGE
#
# `PYTHON -c "import tonesplit" IMAGE` must open the window "Example" at
# (600, 20), sized to 80% of the composite (three panels of the image side by
# side), and finish with status 0 once Escape is pressed.
set -euo pipefail
python=$1 module_dir=$2 image=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/virtual_display.sh"

start_virtual_display
trap stop_virtual_display EXIT
export XDG_RUNTIME_DIR=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$XDG_RUNTIME_DIR"' EXIT

read -r height width < <("$python" -c "import cv2, sys; h, w = cv2.imread(sys.argv[1]).shape[:2]; print(h, w * 3)" "$image")
PYTHONPATH="$module_dir${PYTHONPATH:+:$PYTHONPATH}" "$python" -c "import tonesplit" "$image" &
demonstration=$!
window=
for tries in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Example$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] && break
  kill -0 "$demonstration" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  wait "$demonstration" || true
  echo "FAIL: the window 'Example' did not appear" >&2
  exit 1
fi
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
expected_width=$((width * 8 / 10)) expected_height=$((height * 8 / 10))
status=0
if [ "$X,$Y" != "600,20" ] || [ "$WIDTH" != "$expected_width" ] || [ "$HEIGHT" != "$expected_height" ]; then
  echo "FAIL: the window is ${WIDTH}x${HEIGHT} at $X,$Y; expected ${expected_width}x${expected_height} at 600,20" >&2
  status=1
fi
xdotool keydown --window "$window" Escape 2>/dev/null || true
demo_status=0
wait "$demonstration" || demo_status=$?
if [ "$demo_status" != 0 ]; then
  echo "FAIL: the import ended with status $demo_status after Escape" >&2
  status=1
fi
[ "$status" = 0 ] && echo "PASS: window 'Example' ${WIDTH}x${HEIGHT} at $X,$Y, Escape, status 0"
exit "$status"
