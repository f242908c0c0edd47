#!/usr/bin/env bash
# A bounded fuzzing run: builds the libFuzzer harnesses with clang into
# build-fuzz/ and runs each on a copy of its committed corpus (so that the
# corpus in fuzz/corpus/ does not grow) for FUZZ_SECONDS (default 30).
# Prints one line per harness; exits non-zero on a finding, whose input is
# left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing_packages "${TONESPLIT_PACKAGES[@]}"

# The bounded run is the same everywhere: a fixed seed and a fixed number of
# inputs (within the time bound), so CI replays what was run here instead of
# exploring afresh. A longer run by hand sets FUZZ_SECONDS, and with it no
# input limit unless FUZZ_RUNS says one.
seconds=${FUZZ_SECONDS:-30}
if [ -n "${FUZZ_SECONDS:-}" ]; then runs=${FUZZ_RUNS:--1}; else runs=${FUZZ_RUNS:-400000}; fi
seed=${FUZZ_SEED:-1}
CC=clang-14 CXX=clang++-14 build_tree build-fuzz -DTONESPLIT_FUZZ=ON >/dev/null

# Reports end the run at once: a finding is a failure, not a warning.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

status=0
for harness in show_img_fuzz helpers_fuzz; do
  work=build-fuzz/corpus-work/$harness findings=build-fuzz/findings/$harness
  rm -rf "$work" && mkdir -p "$work" "$findings"
  cp fuzz/corpus/$harness/* "$work"/
  log=build-fuzz/$harness.log
  if build-fuzz/bin/$harness -max_total_time="$seconds" -runs="$runs" -seed="$seed" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$work" >"$log" 2>&1; then
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz $harness: ok, ${executed:-?} inputs (${speed:-?}/s)"
  else
    echo "fuzz $harness: FINDING, input in $findings/ (log: $log)"
    grep -E 'ERROR:|runtime error|fuzz check failed|SUMMARY' "$log" | head -5 || true
    status=1
  fi
done
exit "$status"
