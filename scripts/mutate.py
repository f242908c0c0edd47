#!/usr/bin/env python3
"""Mutation testing of the module: changes its code one place at a time, runs
the suites on each change and lists the changes that no test noticed.

    scripts/mutate.py [--files PATH...] [--count N] [--seed S] [--jobs J]
                      [--list] [--skip-python3] [--report FILE]

The sites are found by scanning the files of state/, protocol/, pipeline/,
display/ and module/ as they are now (or the files given), with these
operators: a flipped comparison, a dropped Py_DECREF/Py_XDECREF/Py_CLEAR,
two arguments swapped, `return -1` made `return 0`, `return NULL` made
another pointer, an integer constant changed, a statement deleted. With
--count, that many sites are drawn from a seeded generator, so the same seed
on the same code draws the same changes.

Each worker has a copy of the tree and build trees of its own under
$MUTATE_DIR (default /tmp/tonesplit-mutate), configured and built once. A
change is built and judged one tree at a time, fastest suite first, and
stops at the first failure: the module's test programs on the host (build/),
the scenarios on the real 2.7 (build-py27/, when there is one), the Python 3
checks on each interpreter found; each tree rebuilds only what its suite
needs, and only when the trees before it let the change through. A tree
whose built module the change leaves byte for byte the same runs no suite
(code another interpreter's build leaves out, or that the compiler folds
away). A change that does not compile is counted apart, and so is one that
builds the same code on every interpreter. Survivors whose change is listed in
scripts/mutate_equivalent.txt (with the reason it changes nothing
observable) are reported apart from the others.

Run by hand before resolving: it takes minutes per change and worker.
"""
import argparse
import concurrent.futures
import glob
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["state", "protocol", "pipeline", "display", "module"]
EQUIVALENT_LIST = os.path.join(ROOT, "scripts", "mutate_equivalent.txt")
# The module's own test programs on the host, and the targets they need.
HOST_TEST_GROUPS = ("state_", "protocol_", "pipeline_", "display_", "module_", "hostile_", "extensions_tonesplit")
PY27_TESTS = ["python2_script_test", "python2_launcher_test"]
PYTHON3_MINORS = [8, 9, 10, 11, 12, 13]
# A change can make a loop endless: a program still running after this long
# has failed.
TEST_TIMEOUT = 240


# Sites.

class Mutation:
    def __init__(self, path, line, operator, column, before, after):
        self.path, self.line, self.operator = path, line, operator
        self.column, self.before, self.after = column, before, after

    def key(self):
        """What the equivalent list names: file:line, the operator and the
        changed text, stable while the line stays what it is."""
        return "%s:%d:%d %s %s -> %s" % (self.path, self.line, self.column + 1, self.operator, self.before.strip(),
                                         self.after.strip())

    def apply(self, text):
        lines = text.split("\n")
        old = lines[self.line - 1]
        lines[self.line - 1] = old[:self.column] + self.after + old[self.column + len(self.before):]
        return "\n".join(lines)


COMPARISONS = {"==": "!=", "!=": "==", "<": ">=", ">=": "<", ">": "<=", "<=": ">"}
COMPARISON = re.compile(r"(?<=[\w)\]]) (==|!=|<=|>=|<|>) (?=[\w(!-])")
RELEASE = re.compile(r"\bPy_(?:X?DECREF|CLEAR)\([^;]*\);")
# Two plain arguments of a call: names, members, literals.
ARGUMENT = r"[A-Za-z_][\w.>\-\[\]]*|-?\d+"
TWO_ARGUMENTS = re.compile(r"(?<=[\w>]\()(%s), (%s)(?=[,)])" % (ARGUMENT, ARGUMENT))
RETURN_MINUS_ONE = re.compile(r"\breturn -1;")
RETURN_NULL = re.compile(r"\breturn NULL;")
INTEGER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
STATEMENT = re.compile(r"^(\s*)(?!return\b|case\b|default\b|else\b)([A-Za-z_*(][^;{}]*;)\s*$")
DECLARATION = re.compile(r"^\s*(?:const\s+|static\s+|unsigned\s+)*[A-Za-z_][\w:]*(?:\s*<[^>]*>)?[\s*&]+[A-Za-z_]\w*\s*(?:=|;|\[|,)")


def code_part(line):
    """The line without a trailing // comment and with string literals blanked,
    so that no site is found inside them."""
    blanked = re.sub(r'"(?:\\.|[^"\\])*"', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', line)
    blanked = re.sub(r"'(?:\\.|[^'\\])'", lambda m: " " * len(m.group(0)), blanked)
    cut = blanked.find("//")
    return blanked if cut < 0 else blanked[:cut] + " " * (len(blanked) - cut)


def sites_in(path):
    relative = os.path.relpath(path, ROOT)
    with open(path) as f:
        lines = f.read().split("\n")
    found = []
    in_comment = False
    for number, raw in enumerate(lines, 1):
        line = code_part(raw)
        stripped = line.strip()
        if in_comment:
            if "*/" in stripped:
                in_comment = False
            continue
        if stripped.startswith("/*"):
            in_comment = "*/" not in stripped
            continue
        if not stripped or stripped.startswith("#") or stripped.startswith("*"):
            continue

        def add(operator, column, before, after):
            found.append(Mutation(relative, number, operator, column, before, after))

        for m in COMPARISON.finditer(line):
            add("flip-comparison", m.start(1), m.group(1), COMPARISONS[m.group(1)])
        for m in RELEASE.finditer(line):
            add("drop-release", m.start(), m.group(0), ";")
        for m in TWO_ARGUMENTS.finditer(line):
            if m.group(1) != m.group(2):
                add("swap-arguments", m.start(), m.group(0), m.group(2) + ", " + m.group(1))
        for m in RETURN_MINUS_ONE.finditer(line):
            add("return-success", m.start(), m.group(0), "return 0;")
        for m in RETURN_NULL.finditer(line):
            add("return-not-null", m.start(), m.group(0), "return Py_None;")
        for m in INTEGER.finditer(line):
            value = int(m.group(1), 0) if not m.group(1).startswith("0") or m.group(1) == "0" else None
            if value is None or line[:m.start(1)].endswith("return -"):
                continue
            add("change-constant", m.start(1), m.group(1), str(value + 1 if value != 1 else 0))
        m = STATEMENT.match(line)
        if m and not DECLARATION.match(line) and not raw.rstrip().endswith(",") and "RELEASE" not in line:
            statement = raw[m.start(2):].rstrip()
            if not RELEASE.fullmatch(statement.strip()):
                add("delete-statement", m.start(2), statement, ";")
    return found


def module_files(selected):
    if selected:
        return [os.path.join(ROOT, p) for p in selected]
    files = []
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if name.endswith((".cpp", ".h")):
                files.append(os.path.join(ROOT, folder, name))
    return files


def read_equivalents():
    """Lines `file:line:column operator before -> after  # reason`; the reason is required."""
    equivalents = {}
    if not os.path.exists(EQUIVALENT_LIST):
        return equivalents
    with open(EQUIVALENT_LIST) as f:
        for raw in f:
            if not raw.strip() or raw.startswith("#"):
                continue
            change, _, reason = raw.partition("  # ")
            if not reason.strip():
                sys.exit("%s: no reason given for %s" % (EQUIVALENT_LIST, change.strip()))
            equivalents[change.strip()] = reason.strip()
    return equivalents


# Workers.

def run(command, cwd, log, timeout=TEST_TIMEOUT, env=None):
    with open(log, "a") as out:
        out.write("$ %s\n" % " ".join(command))
        out.flush()
        try:
            return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, timeout=timeout,
                                  env=env).returncode
        except subprocess.TimeoutExpired:
            out.write("timed out\n")
            return -1


def first_failure(path):
    """The first failed test a GoogleTest program's output names, as " (Test)"."""
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("[  FAILED  ] "):
                return " (%s)" % line[13:].split(",")[0].split(" (")[0].strip()
    return ""


def find_python27():
    found = os.environ.get("TONESPLIT_PYTHON27")
    if found:
        return found
    try:
        prefix = subprocess.run(["pyenv", "prefix", "2.7.18"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                check=True).stdout.decode().strip()
        if os.access(os.path.join(prefix, "bin", "python2.7"), os.X_OK):
            return os.path.join(prefix, "bin", "python2.7")
    except (OSError, subprocess.CalledProcessError):
        pass
    return None


def find_python3s():
    found = []
    try:
        versions = subprocess.run(["pyenv", "versions", "--bare"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL).stdout.decode().split()
    except OSError:
        versions = []
    for minor in PYTHON3_MINORS:
        matching = sorted((v for v in versions if re.fullmatch(r"3\.%d\.\d+" % minor, v)),
                          key=lambda v: int(v.split(".")[2]))
        if matching:
            prefix = subprocess.run(["pyenv", "prefix", matching[-1]], stdout=subprocess.PIPE).stdout.decode().strip()
            python = os.path.join(prefix, "bin", "python3.%d" % minor)
            if os.path.exists(os.path.join(prefix, "include", "python3.%d" % minor, "Python.h")):
                found.append((matching[-1], python))
    if os.access("/usr/bin/python3", os.X_OK):
        found.append(("system", "/usr/bin/python3"))
    return found


class Worker:
    def __init__(self, index, base, python27, python3s, launcher):
        self.dir = os.path.join(base, "worker%d" % index)
        self.src = os.path.join(self.dir, "src")
        self.log = os.path.join(self.dir, "log.txt")
        self.python27, self.python3s, self.launcher = python27, python3s, launcher
        self.host_tests = []
        self.baseline = {}

    def cmake(self, build, *args):
        if os.path.exists(os.path.join(build, "build.ninja")):
            return 0
        return run(["cmake", "-S", self.src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"] +
                   self.launcher + list(args), self.src, self.log)

    def copy_source(self):
        files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT, stdout=subprocess.PIPE,
                               check=True).stdout.decode().split("\n")
        for name in filter(None, files):
            source, target = os.path.join(ROOT, name), os.path.join(self.src, name)
            if not os.path.isfile(source):
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(source, "rb") as f:
                data = f.read()
            if not os.path.exists(target) or open(target, "rb").read() != data:
                # A new time stamp, so that the build sees the change.
                shutil.copyfile(source, target)
                shutil.copymode(source, target)

    def set_up(self, jobs):
        os.makedirs(self.dir, exist_ok=True)
        open(self.log, "w").close()
        self.copy_source()
        host = os.path.join(self.dir, "build")
        python27 = ["-DTONESPLIT_PYTHON27=" + self.python27] if self.python27 else []
        if self.cmake(host, "-DTONESPLIT_TESTS=ON", *python27) != 0:
            raise RuntimeError("configuring %s failed: see %s" % (host, self.log))
        listed = subprocess.run(["ninja", "-C", host, "-t", "targets", "all"], stdout=subprocess.PIPE,
                                check=True).stdout.decode()
        self.host_tests = sorted(set(re.findall(r"^bin/((?:%s)\w*_test):" % "|".join(HOST_TEST_GROUPS), listed, re.M)))
        if run(["cmake", "--build", host, "-j", str(jobs)], self.src, self.log, timeout=7200) != 0:
            raise RuntimeError("building %s failed: see %s" % (host, self.log))
        if self.python27:
            py27 = os.path.join(self.dir, "build-py27")
            if (self.cmake(py27, "-DTONESPLIT_PYTHON=" + self.python27, "-DTONESPLIT_HOST_BUILD_DIR=" + host) != 0 or
                    run(["cmake", "--build", py27, "-j", str(jobs)], self.src, self.log, timeout=7200) != 0):
                raise RuntimeError("the real 2.7's build failed: see %s" % self.log)
        for name, python in self.python3s:
            tree = os.path.join(self.dir, "build-python3", name)
            if (self.cmake(tree, "-DTONESPLIT_PYTHON=" + python, "-DTONESPLIT_TESTS=OFF") != 0 or
                    run(["cmake", "--build", tree, "--target", "tonesplit", "interrupting"], self.src,
                        self.log) != 0):
                raise RuntimeError("the module for %s failed to build: see %s" % (python, self.log))
        self.baseline = self.module_digests()

    def module_digests(self):
        """The built module of each tree, by content: a tree whose module the
        change leaves byte for byte the same needs none of its suites run."""
        return {tree: self.module_digest(tree) for tree in self.trees()}

    def module_digest(self, tree):
        found = sorted(glob.glob(os.path.join(self.dir, tree, "lib", "tonesplit*.so")))
        return hashlib.sha256(open(found[0], "rb").read()).hexdigest() if found else None

    def trees(self):
        """The trees a change is built and judged in, fastest suite first."""
        return ["build"] + (["build-py27"] if self.python27 else []) + \
            [os.path.join("build-python3", name) for name, _ in self.python3s]

    def build_tree(self, tree):
        """Builds what the tree's suite needs; False when it does not compile."""
        if tree == "build":
            targets = self.host_tests + ["tonesplit", "python2_runner"]
        elif tree == "build-py27":
            targets = ["tonesplit", "python2_runner"] + PY27_TESTS
        else:
            targets = ["tonesplit"]
        return run(["cmake", "--build", os.path.join(self.dir, tree), "-j", "4", "--target"] + targets, self.src,
                   self.log) == 0

    def run_programs(self, build, programs):
        """The test programs side by side; the first that fails, or None."""
        env = dict(os.environ)
        if self.python27:
            env["TONESPLIT_PYTHON27"] = self.python27
        processes = []
        for program in programs:
            out = open(os.path.join(self.dir, "out-%s.txt" % program), "w")
            processes.append((program, out, subprocess.Popen([os.path.join(build, "bin", program)],
                                                             cwd=build, stdout=out, stderr=subprocess.STDOUT, env=env)))
        failed = None
        deadline = time.time() + TEST_TIMEOUT
        for program, out, process in processes:
            try:
                status = process.wait(timeout=max(1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                status = -1
            out.close()
            if status != 0 and failed is None:
                failed = program + (" (timed out)" if status == -1 else first_failure(out.name))
        return failed

    def suites(self):
        """The suite that fails first, or None when every suite passes."""
        for tree in self.trees():
            failed = self.suite(tree)
            if failed:
                return failed
        return None

    def suite(self, tree):
        """How the tree's suite fails, or None when it passes."""
        if tree == "build":
            failed = self.run_programs(os.path.join(self.dir, "build"), self.host_tests)
            return "host " + failed if failed else None
        if tree == "build-py27":
            failed = self.run_programs(os.path.join(self.dir, "build-py27"), PY27_TESTS)
            return "2.7 " + failed if failed else None
        name = os.path.basename(tree)
        python = dict(self.python3s)[name]
        module_dir = os.path.join(self.dir, tree, "lib")
        for check in (["differential.py", module_dir], ["refcounts.py", module_dir],
                      ["random_calls.py", module_dir, "2000"]):
            if run([python, os.path.join(self.src, "tests", "python3", check[0])] + check[1:], self.src,
                   self.log) != 0:
                return "%s %s" % (name, check[0])
        return None

    def try_mutation(self, mutation):
        path = os.path.join(self.src, mutation.path)
        with open(path) as f:
            original = f.read()
        try:
            with open(path, "w") as f:
                f.write(mutation.apply(original))
            # Tree by tree, so that a change the host's suite catches costs
            # no build for the other interpreters.
            changed = False
            for tree in self.trees():
                if not self.build_tree(tree):
                    return "does not compile", None
                if self.module_digest(tree) == self.baseline[tree]:
                    continue
                changed = True
                failed = self.suite(tree)
                if failed:
                    return "caught", failed
            return ("survived", None) if changed else ("same code", None)
        finally:
            with open(path, "w") as f:
                f.write(original)
            # The restored file must not look older than the objects built from the change.
            os.utime(path, None)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", nargs="*", help="module files to mutate, relative to the tree (default: all)")
    parser.add_argument("--count", type=int, help="how many sites to draw (default: every site)")
    parser.add_argument("--seed", type=int, default=17)
    parser.add_argument("--jobs", type=int, default=4, help="workers, each with its own trees")
    parser.add_argument("--match", help="only the sites whose description matches this regular expression")
    parser.add_argument("--list", action="store_true", help="list the sites drawn and stop")
    parser.add_argument("--skip-python3", action="store_true", help="leave out the Python 3 checks")
    parser.add_argument("--report", help="write the results to this file as well")
    args = parser.parse_args()

    sites = [m for path in module_files(args.files) for m in sites_in(path)]
    if args.match:
        sites = [m for m in sites if re.search(args.match, m.key())]
    if args.count is not None and args.count < len(sites):  # --count 0: only set the trees up
        sites = random.Random(args.seed).sample(sites, args.count)
        sites.sort(key=lambda m: (m.path, m.line, m.column, m.operator))
    if args.list:
        for m in sites:
            print(m.key())
        print("%d sites" % len(sites))
        return 0

    equivalents = read_equivalents()
    base = os.environ.get("MUTATE_DIR", "/tmp/tonesplit-mutate")
    # The workers' trees compile the same sources under different folders.
    os.environ.setdefault("CCACHE_BASEDIR", base)
    os.environ.setdefault("CCACHE_NOHASHDIR", "true")
    python27 = find_python27()
    python3s = [] if args.skip_python3 else find_python3s()
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []
    print("suites: host tests%s%s" % (", real 2.7 (%s)" % python27 if python27 else " (no real 2.7: skipped)",
                                       ", Python 3: " + " ".join(n for n, _ in python3s) if python3s else
                                       " (Python 3 skipped)"), flush=True)
    workers = [Worker(i, base, python27, python3s, launcher) for i in range(args.jobs)]
    started = time.time()
    # Set up one worker first, so that the others' builds find ccache filled.
    workers[0].set_up(max(2, os.cpu_count() // 2))
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(lambda w: w.set_up(4), workers[1:]))
    print("trees ready in %ds under %s; %d changes" % (time.time() - started, base, len(sites)), flush=True)
    if sites:
        # On the code as it is every suite must pass, or every change would read as caught.
        failed = workers[0].suites()
        if failed:
            sys.exit("the suites fail without any change (%s): see %s" % (failed, workers[0].dir))

    results = []
    lock = threading.Lock()
    queue = list(reversed(sites))

    def work(worker):
        while True:
            with lock:
                if not queue:
                    return
                mutation = queue.pop()
            try:
                outcome, where = worker.try_mutation(mutation)
            except Exception as error:  # reported, and the worker goes on
                outcome, where = "not tried", "%s: %s" % (type(error).__name__, error)
            with lock:
                results.append((mutation, outcome, where))
                print("[%d/%d] %s: %s%s" % (len(results), len(sites), mutation.key(), outcome,
                                            " by " + where if where else ""), flush=True)

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(work, workers))

    caught = [r for r in results if r[1] == "caught"]
    uncompiled = [r for r in results if r[1] == "does not compile"]
    same_code = [r for r in results if r[1] == "same code"]
    survivors = [r for r in results if r[1] == "survived"]
    equivalent = [r for r in survivors if r[0].key() in equivalents]
    unexplained = [r for r in survivors if r[0].key() not in equivalents]
    lines = ["%d changes: %d do not compile, %d build the same code on every interpreter, %d caught, %d survived "
             "(%d listed as equivalent, %d not)" % (len(results), len(uncompiled), len(same_code), len(caught),
                                                     len(survivors), len(equivalent), len(unexplained))]
    if equivalent:
        lines.append("Equivalent (scripts/mutate_equivalent.txt):")
        lines += ["  %s  # %s" % (m.key(), equivalents[m.key()]) for m, _, _ in sorted(equivalent, key=order)]
    if unexplained:
        lines.append("Survivors that no test catches:")
        lines += ["  " + m.key() for m, _, _ in sorted(unexplained, key=order)]
    lines.append("in %ds" % (time.time() - started))
    print("\n".join(lines))
    if args.report:
        with open(args.report, "w") as f:
            f.write("\n".join("%s: %s%s" % (m.key(), o, " by " + w if w else "") for m, o, w in
                              sorted(results, key=order)) + "\n\n" + "\n".join(lines) + "\n")
    return 1 if unexplained else 0


def order(result):
    m = result[0]
    return (m.path, m.line, m.column, m.operator)


if __name__ == "__main__":
    sys.exit(main())
