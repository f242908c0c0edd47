"""The differential check on one Python 3 interpreter: every scenario of
scenarios.py is run twice by the interpreter that runs this file, once
importing the built module (from MODULE_DIR) and once importing the script
script/tonesplit.py, and the two records must agree, up to the deliberate
differences listed below.

    python3.X differential.py MODULE_DIR [SCENARIO...]

Exit status 0 when every scenario agrees, 1 otherwise (the first differences
are printed).
"""
import concurrent.futures
import difflib
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT_DIR = os.path.join(HERE, "script")

# The deliberate differences, all of them:
# 1. Traceback entries of the module carry its own names: "init tonesplit"
#    where the script's entry is "<module>", "tonesplit._show_img" where it
#    is "_show_img".
TRACEBACK_NAMES = {"<module>": "init tonesplit", "_show_img": "tonesplit._show_img"}
# 2. An error of argument binding that _show_img raises itself (its
#    TypeErrors, or the exception of a keyword's own comparison) carries the
#    entry of its definition line; the script's function never starts, so has
#    no entry. No other statement is at that line.
ARGUMENT_ERROR_ENTRY = ["tonesplit.py", 7, "tonesplit._show_img"]
# 3. The module binds __test__, an empty dictionary, last.
MODULE_ONLY_GLOBALS = [["__test__", "dict:0"]]
# 4. Python 3.8 names a callee that is neither a function nor a builtin by its
#    type in the errors of the call site (merging ** arguments).
CALL_SITE_PREFIX_38 = ("tonesplit.function object", "_show_img()")
# 5. help() titles only objects of Python's own function type with their
#    name ("function _show_img in module ..."); the module's reads "function
#    in module ...", the rest of the page being the same.
HELP_TITLE = ("function in module", "function _show_img in module")
# 6. importlib.reload(tonesplit) runs no statement again: the import system
#    executes an extension module only while it has no state, and a module
#    of multi-phase initialisation has its state from its first execution
#    (its state size may not be negative); the script's reload runs its
#    statements again in the same dictionary. The calls and console of a
#    step named "reload" are left out on both sides.
RELOAD_STEP = "reload"
# (Import metadata and __builtins__ are left out of the globals by
# scenarios.py itself: the import system sets them, not the statements.)


def run_side(target, name):
    completed = subprocess.run([sys.executable, os.path.join(HERE, "scenarios.py"), target, name],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if completed.returncode != 0:
        return {"crashed": completed.returncode, "stderr": completed.stderr.decode(errors="replace")[-2000:]}
    return json.loads(completed.stdout.decode())


def leave_out_reload(step):
    if step.get("what") == RELOAD_STEP:
        step["log"] = []
        step["stdout"] = ""


def normalise_module(steps):
    for step in steps:
        if not isinstance(step, dict):
            continue
        leave_out_reload(step)
        entries = step.get("traceback")
        if entries and entries[-1] == ARGUMENT_ERROR_ENTRY:
            entries.pop()
        if step.get("globals"):
            step["globals"] = [g for g in step["globals"] if g not in MODULE_ONLY_GLOBALS]
        value = step.get("value")
        if isinstance(value, dict) and "help" in value:
            value["help"] = [line.replace(*HELP_TITLE) for line in value["help"]]
        exception = step.get("exception")
        if exception and sys.version_info[:2] == (3, 8):
            old, new = CALL_SITE_PREFIX_38
            exception["message"] = exception["message"].replace(old, new)
            exception["only"] = [line.replace(old, new) for line in exception["only"]]
    return steps


def normalise_script(steps):
    for step in steps:
        leave_out_reload(step)
        for entry in step.get("traceback") or []:
            if entry[0] == "tonesplit.py":
                entry[2] = TRACEBACK_NAMES.get(entry[2], entry[2])
    return steps


def compare(module_dir, name):
    module = run_side(module_dir, name)
    script = run_side(SCRIPT_DIR, name)
    if isinstance(script, dict):
        return name, "the script's side failed:\n" + script["stderr"]
    if isinstance(module, dict):
        return name, "the module's side failed (status %s):\n%s" % (module["crashed"], module["stderr"])
    left = json.dumps(normalise_script(script), indent=1, sort_keys=True).splitlines()
    right = json.dumps(normalise_module(module), indent=1, sort_keys=True).splitlines()
    if left == right:
        return name, None
    diff = difflib.unified_diff(left, right, "script", "module", n=4, lineterm="")
    return name, "\n".join(list(diff)[:80])


def main():
    module_dir = os.path.abspath(sys.argv[1])
    names = sys.argv[2:]
    if not names:
        listed = subprocess.run([sys.executable, os.path.join(HERE, "scenarios.py"), "--list"],
                                stdout=subprocess.PIPE, check=True)
        names = listed.stdout.decode().split()
    workers = max(2, os.cpu_count() or 2)
    failures = []
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for name, difference in pool.map(lambda n: compare(module_dir, n), names):
            if difference is not None:
                failures.append((name, difference))
    version = "%d.%d.%d" % sys.version_info[:3]
    for name, difference in failures[:8]:
        print("--- %s differs on Python %s:\n%s\n" % (name, version, difference))
    print("Python %s (%s): %d scenarios, %d agree, %d differ" %
          (version, sys.executable, len(names), len(names) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
