# Sourced by ./run: a virtual X display for machines that have none.
#   start_virtual_display   starts Xvfb on a free display number, exports
#                           DISPLAY, and sets VIRTUAL_DISPLAY_PID
#   stop_virtual_display    stops it again

VIRTUAL_DISPLAY_PID=

start_virtual_display() {
  local number_file
  number_file=$(mktemp)
  # Xvfb picks the display number itself and writes it once it accepts
  # connections, so two runs never race for one number.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  local tries
  for tries in $(seq 100); do
    [ -s "$number_file" ] && break
    kill -0 "$VIRTUAL_DISPLAY_PID" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number=$(tr -dc '0-9' <"$number_file")
  rm -f "$number_file"
  if [ -z "$number" ]; then
    echo "Could not start a virtual display (Xvfb)." >&2
    stop_virtual_display
    return 1
  fi
  export DISPLAY=":$number"
  xdpyinfo >/dev/null 2>&1 || {
    echo "The virtual display $DISPLAY does not answer." >&2
    stop_virtual_display
    return 1
  }
}

stop_virtual_display() {
  if [ -n "$VIRTUAL_DISPLAY_PID" ]; then
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    wait "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    VIRTUAL_DISPLAY_PID=
  fi
}

# display_reachable: true when DISPLAY names a display that answers.
display_reachable() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}
