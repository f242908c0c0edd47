# Sourced by ./run: a virtual X display for machines that have none.
#   start_virtual_display   starts Xvfb on a free display number, exports
#                           DISPLAY, and sets VIRTUAL_DISPLAY_PID
#   stop_virtual_display    stops it again
#   capture_window SCREENSHOT COMMAND...
#                           runs COMMAND, saves its window "Example" and
#                           presses Escape, passing Ctrl-C and SIGTERM on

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

# capture_window SCREENSHOT COMMAND...: runs COMMAND in the background, saves
# a screenshot of its window "Example" as SCREENSHOT (removing an earlier
# one first, so that a failed run leaves no stale picture), presses Escape,
# and returns COMMAND's exit status (1 when it ended without a window). SIGINT and SIGTERM are passed on to
# COMMAND, which is always waited for: it is killed, with everything it
# started, when it outlives the signal by CAPTURE_GRACE_SECONDS, and never
# left running. After CAPTURE_NOTICE_SECONDS without a window it says so.
CAPTURE_GRACE_SECONDS=5
CAPTURE_NOTICE_SECONDS=5
CAPTURED_PID=
CAPTURE_KILLER_PID=

capture_window() {
  local screenshot=$1
  shift
  rm -f "$screenshot"
  # Its own session, so that a Ctrl-C on the terminal reaches it once,
  # through this shell; and SIGINT as the program expects it, where a
  # background job would ignore it.
  setsid env --default-signal=INT "$@" &
  CAPTURED_PID=$!
  trap 'pass_signal_on INT' INT
  trap 'pass_signal_on TERM' TERM

  local window= tries=0
  while [ -z "$window" ] && kill -0 "$CAPTURED_PID" 2>/dev/null; do
    window=$(xdotool search --onlyvisible --name '^Example$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    tries=$((tries + 1))
    if [ "$tries" -eq $((CAPTURE_NOTICE_SECONDS * 10)) ]; then
      echo "The window has not appeared after ${CAPTURE_NOTICE_SECONDS} s; the program (pid $CAPTURED_PID) is still working (Ctrl-C stops it)." >&2
    fi
    sleep 0.1
  done
  if [ -n "$window" ] && [ -z "$CAPTURE_KILLER_PID" ]; then
    sleep 1 # let the toolkit draw the picture
    import -window "$window" "$screenshot" || true
    # The press alone: the window closes before a release would arrive.
    xdotool keydown --window "$window" Escape 2>/dev/null || true
  fi

  local status
  while :; do
    status=0
    wait "$CAPTURED_PID" || status=$?
    # A trapped signal cuts the wait short; the program is waited for again.
    kill -0 "$CAPTURED_PID" 2>/dev/null || break
  done
  trap - INT TERM
  if [ -n "$CAPTURE_KILLER_PID" ]; then
    kill "$CAPTURE_KILLER_PID" 2>/dev/null || true
    wait "$CAPTURE_KILLER_PID" 2>/dev/null || true
    CAPTURE_KILLER_PID=
  fi
  if [ -z "$window" ]; then
    echo "The window did not appear (the program exited with status $status)." >&2
    [ "$status" -ne 0 ] || status=1
  elif [ -f "$screenshot" ]; then
    echo "Screenshot of the window: $screenshot"
  fi
  return "$status"
}

# The program leads a process group of its own (setsid): the signal, and the
# kill after the grace period, reach whatever it started too.
pass_signal_on() {
  kill -s "$1" -- "-$CAPTURED_PID" 2>/dev/null || true
  if [ -z "$CAPTURE_KILLER_PID" ]; then
    (sleep "$CAPTURE_GRACE_SECONDS" && kill -KILL -- "-$CAPTURED_PID" 2>/dev/null) &
    CAPTURE_KILLER_PID=$!
  fi
}
