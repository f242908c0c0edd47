#!/usr/bin/env bash
# Runs the same embedding program (bench/interpreters) on the host and on a
# real CPython 2.7 and prints, per benchmark, the time per call on each and
# the ratio host / 2.7 (below 1: the host is faster).
#
#   bench/compare_interpreters.sh [--instructions] [PYTHON27_PREFIX] [-- BENCHMARK_OPTIONS...]
#
# PYTHON27_PREFIX is the real interpreter's installation (pyenv's 2.7.18 by
# default). The host's program is built in build/, the real one's in
# build-real27/ (the module built for that interpreter).
# Times are the fastest of five repetitions of wall time; on a busy machine
# --instructions gives steadier figures: instructions per call, counted by
# callgrind as the difference between runs of 2000 and 1000 calls.
#
#   bench/compare_interpreters.sh --python3
#
# instead compares, on every Python 3.8 or later found (pyenv's latest 3.8 to
# 3.13, the distribution's /usr/bin/python3), the module's _show_img(image)
# with the script's (bench/python3/show_img_bench.py), in one table: the
# time per call of each (best of 7 rounds) and the instructions per call of
# each (callgrind, the difference between 11,000 and 1,000 calls, divided by
# 10,000; PYTHONHASHSEED=0). The module is built for each into
# build-python3/<version>/ (build-python3/system-<version>/ for the
# distribution's), as scripts/python3_checks.sh builds it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -gt 0 && "$1" == "--python3" ]]; then
  interpreters=()
  if command -v pyenv >/dev/null 2>&1; then
    for minor in 8 9 10 11 12 13; do
      version=$(pyenv versions --bare 2>/dev/null | grep -E "^3\.$minor\.[0-9]+$" | sort -t. -k3 -n | tail -n 1)
      [[ -n "$version" ]] && interpreters+=("$version=$(pyenv prefix "$version")/bin/python3.$minor")
    done
  fi
  if [[ -x /usr/bin/python3 ]]; then
    interpreters+=("system-$(/usr/bin/python3 -c 'import sys; print("%d.%d.%d" % sys.version_info[:3])')=/usr/bin/python3")
  fi
  for entry in "${interpreters[@]}"; do
    name=${entry%%=*} python=${entry#*=} dir=build-python3/${entry%%=*}
    [[ -f "$dir/build.ninja" ]] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTONESPLIT_PYTHON="$python" -DTONESPLIT_TESTS=OFF >/dev/null
    cmake --build "$dir" --target tonesplit >/dev/null
  done
  exec python3 - "${interpreters[@]}" <<'PY'
import os, re, subprocess, sys
BENCH = "bench/python3/show_img_bench.py"
env = dict(os.environ, PYTHONHASHSEED="0")
def instructions(python, module_dir, side, calls):
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", python, BENCH,
                          module_dir, "--calls", str(calls), side], env=env, capture_output=True, text=True)
    found = re.search(r"Collected : (\d+)", run.stderr)
    if run.returncode != 0 or not found:
        sys.exit("callgrind failed for %s %s: %s" % (python, side, run.stderr[-2000:]))
    return int(found.group(1))
def per_call(python, module_dir, side):
    return (instructions(python, module_dir, side, 11000) - instructions(python, module_dir, side, 1000)) / 10000.0
def times(python, module_dir):
    out = subprocess.run([python, BENCH, module_dir], env=env, capture_output=True, text=True, check=True).stdout
    row = next(line for line in out.splitlines() if line.startswith("| `_show_img(image)`"))
    module, script = re.findall(r"(\d+) ns", row)
    kind = "real cv2" if "stand-in" not in out.splitlines()[0] else "stand-ins"
    return kind, int(module), int(script)
print("_show_img(image) per call, module against script; window functions that do nothing")
print("| Python | cv2 | module ns | script ns | module / script | module instructions | script instructions | module / script |")
print("|---|---|---|---|---|---|---|---|")
for entry in sys.argv[1:]:
    name, python = entry.split("=", 1)
    module_dir = os.path.abspath(os.path.join("build-python3", name, "lib"))
    kind, module_time, script_time = times(python, module_dir)
    module = per_call(python, module_dir, "module")
    script = per_call(python, module_dir, "script")
    print("| %s | %s | %d | %d | %.2f | %.0f | %.0f | %.2f |" % (name, kind, module_time, script_time,
          module_time / script_time, module, script, module / script), flush=True)
PY
fi

instructions=0
if [[ $# -gt 0 && "$1" == "--instructions" ]]; then instructions=1; shift; fi
prefix=""
if [[ $# -gt 0 && "$1" != "--" ]]; then prefix="$1"; shift; fi
[[ $# -gt 0 && "$1" == "--" ]] && shift
if [[ -z "$prefix" ]]; then prefix="$(pyenv prefix 2.7.18 2>/dev/null || true)"; fi
if [[ -z "$prefix" || ! -f "$prefix/include/python2.7/Python.h" ]]; then
  echo "compare_interpreters.sh: no real CPython 2.7 found (give its installation folder)" >&2
  exit 2
fi

jobs="${TONESPLIT_JOBS:-6}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target interpreters_bench >/dev/null
cmake -S . -B build-real27 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTONESPLIT_PYTHON="$prefix/bin/python2.7" >/dev/null
cmake --build build-real27 -j "$jobs" --target interpreters_bench >/dev/null

if [[ $instructions == 1 ]]; then
  exec python3 - "$prefix" <<'PY'
import os, re, subprocess, sys
def instructions(program, calls, name, env):
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program,
                          "--calls=%d" % calls, name], env=env, capture_output=True, text=True)
    found = re.search(r"Collected : (\d+)", run.stderr)
    if run.returncode != 0 or not found:
        sys.exit("callgrind failed for %s: %s" % (name, run.stderr[-2000:]))
    return int(found.group(1))
def per_call(program, name, env):
    if name.startswith("import"):
        return instructions(program, 1, name, env) - instructions(program, 0, name, env)
    return (instructions(program, 2000, name, env) - instructions(program, 1000, name, env)) / 1000.0
host_env = dict(os.environ)
real_env = dict(os.environ, PYTHONHOME=sys.argv[1])
names = subprocess.run(["build/bin/interpreters_bench", "--list"], env=host_env, capture_output=True,
                       text=True, check=True).stdout.splitlines()
width = max(len(n) for n in names)
print(f"{'benchmark (instructions per call)':{width}}  {'host':>10}  {'2.7':>10}  {'host/2.7':>8}")
for name in names:
    host = per_call("build/bin/interpreters_bench", name, host_env)
    real = per_call("build-real27/bin/interpreters_bench", name, real_env)
    print(f"{name:{width}}  {host:10.0f}  {real:10.0f}  {host / real:8.2f}", flush=True)
PY
fi

options=(--benchmark_repetitions=5 --benchmark_format=json "$@")
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# The real interpreter finds its standard library from its own prefix.
PYTHONHOME="$prefix" build-real27/bin/interpreters_bench "${options[@]}" >"$out/real27.json"
build/bin/interpreters_bench "${options[@]}" >"$out/host.json"

python3 - "$out/host.json" "$out/real27.json" <<'PY'
import json, sys
def fastest(path):
    # The least of the repetitions: on a busy machine the others mostly
    # measure the neighbours.
    best = {}
    for r in json.load(open(path))["benchmarks"]:
        if r.get("run_type", "iteration") == "iteration":
            best[r["run_name"]] = min(best.get(r["run_name"], float("inf")), r["real_time"])
    return best
host, real = fastest(sys.argv[1]), fastest(sys.argv[2])
width = max(len(n) for n in host)
print(f"{'benchmark (fastest of 5, ns per call)':{width}}  {'host':>10}  {'2.7':>10}  {'host/2.7':>8}")
for name, t in host.items():
    if name in real:
        label = name.split("/iterations")[0]
        print(f"{label:{width}}  {t:10.1f}  {real[name]:10.1f}  {t / real[name]:8.2f}")
PY
