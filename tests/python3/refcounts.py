"""Reference counts and memory of the module on Python 3, with the recording
cv2 and numpy: calls of _show_img that succeed or fail, and imports that
succeed or fail, repeated many times, leave every reference count where it
was and the traced memory flat.

    python3.X refcounts.py MODULE_DIR
"""
import gc
import os
import signal
import subprocess
import sys
import tracemalloc
import types
import unittest
import weakref

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_DIR = None
# What may remain after many repetitions: tracemalloc's own noise (free
# lists, the first use of a cache). A leak of one small object per call
# comes to far more over the repetitions below.
MEMORY_SLACK = 16 * 1024
# From 3.10 the interpreter's import machinery keeps some 40 to 70 bytes per
# import of an extension module, when its start-up fails or after it has left
# sys.modules (an empty module's as well, checked on 3.10 to 3.13); the
# module's own globals would come to kilobytes.
REIMPORT_SLACK = 256


class Shaped:
    def __init__(self, shape):
        self.shape = shape


class Failing:
    def write(self, text):
        raise OSError("no console")


class Discard:
    def write(self, text):
        return len(text)


class Attributes:
    """cv2's window functions as attributes of a plain object."""

    def __init__(self, module):
        for name in ("namedWindow", "resizeWindow", "moveWindow", "imshow", "waitKey", "destroyAllWindows",
                     "WINDOW_NORMAL"):
            setattr(self, name, getattr(module, name))


def fresh_import():
    sys.modules.pop("tonesplit", None)
    import tonesplit

    return tonesplit


# Releases that crash after some failed allocations of their own, whatever
# is imported (the script too), so that no sweep of failed allocations can
# run on them.
CRASHES_UNDER_FAILED_ALLOCATIONS = {
    (3, 12, 1): "Python 3.12.1 corrupts its collector's list when it cannot make a generator (make_gen) or an "
                "items iterator's result (dictiter_new releases the untracked iterator): generator expressions "
                "and dict.items() in any code that runs, the stand-ins' included, crash a later collection",
    (3, 13, 0): "Python 3.13.0 goes on inserting into a dictionary it failed to grow (PyDict_SetDefaultRef: "
                "dict.setdefault then returns a result with an exception set), as PyType_Ready does for every new "
                "type, and crashes at a later use of the dictionary; its import machinery crashes so as well",
}


def import_lock_not_made(error):
    """The import machinery's own failure to make the lock of the module it
    imports, before any code of the module runs: _thread.allocate_lock's
    RuntimeError."""
    tb = error.__traceback__
    while tb.tb_next is not None:
        tb = tb.tb_next
    return (type(error) is RuntimeError and str(error) == "can't allocate lock" and
            tb.tb_frame.f_code.co_filename.startswith("<frozen importlib"))


# How many dictionary watchers each of four imports leaves taken, counted
# from before the first.
WATCHERS_TAKEN = """
import sys, _testcapi
sys.path[:0] = %(path)r
sys.argv = ["refcounts.py", "page.jpg"]


class Discard:
    def write(self, text):
        return len(text)


def free_watchers():
    taken = []
    try:
        while True:
            taken.append(_testcapi.add_dict_watcher(0))
    except RuntimeError:
        pass
    for watcher in taken:
        _testcapi.clear_dict_watcher(watcher)
    return len(taken)


free = free_watchers()
out, sys.stdout = sys.stdout, Discard()
taken = []
for _ in range(4):
    sys.modules.pop("tonesplit", None)
    import tonesplit
    taken.append(free - free_watchers())
sys.stdout = out
print(*taken)
"""


def live_tonesplit_modules():
    """The ids of every tonesplit module alive, once the collector has run."""
    gc.collect()
    return {id(o) for o in gc.get_objects() if type(o) is types.ModuleType and
            getattr(o, "__name__", None) == "tonesplit"}


def live_tonesplit_types():
    """The ids of every type of the module's functions alive (each import
    makes its own), once the collector has run."""
    gc.collect()
    return {id(o) for o in gc.get_objects() if isinstance(o, type) and o.__module__ == "tonesplit"}


def memory_growth(action, times, settle=0):
    """Bytes still allocated after `times` more runs of action than after a
    warm-up of the same action. With `settle`, that many runs more are
    traced before the count starts: what the interpreter's caches and free
    lists hold is then traced memory already, whatever the runs recycle."""
    for _ in range(50):
        action()
    gc.collect()
    tracemalloc.start()
    try:
        for _ in range(settle):
            action()
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(times):
            action()
        gc.collect()
        after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    return after - before


def expect_failure(call):
    def run():
        try:
            call()
        except Exception:
            pass
        else:
            raise AssertionError("expected the call to fail")

    return run


class ModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import cv2

        cls.cv2 = cv2
        cv2.behaviour["waitKey"] = lambda: 27
        sys.argv = ["refcounts.py", "page.jpg"]
        cls.module = fresh_import()

    def setUp(self):
        del self.cv2.log[:]
        self.saved_stdout = sys.stdout
        sys.stdout = Discard()
        sys.argv = ["refcounts.py", "page.jpg"]

    def tearDown(self):
        sys.stdout = self.saved_stdout
        del self.cv2.log[:]

    def calls(self):
        """(description, call) of _show_img: ones that succeed and ones that
        fail at each stage (binding, printing, the shape, the name cv2)."""
        f = self.module._show_img
        image = self.cv2.Image("picture", (480, 640, 3))
        message = "a message of some length"
        self.plain_cv2 = Attributes(self.cv2)

        def failing_print():
            sys.stdout = Failing()
            try:
                f(image, message)
            finally:
                sys.stdout = Discard()

        return image, message, [
            ("positional", lambda: f(image)),
            ("with a message", lambda: f(image, message)),
            ("keywords", lambda: f(im_inp=image, msg=message)),
            ("missing image", expect_failure(lambda: f(msg=message))),
            ("three positional", expect_failure(lambda: f(image, message, 3))),
            ("unexpected keyword", expect_failure(lambda: f(image, foo=message))),
            ("image twice", expect_failure(lambda: f(image, im_inp=image))),
            ("message not a str", expect_failure(lambda: f(image, 5))),
            ("failing print", expect_failure(failing_print)),
            ("shape of one", expect_failure(lambda: f(Shaped((5,))))),
            ("shape not subscriptable", expect_failure(lambda: f(Shaped(7))),),
            ("no shape", expect_failure(lambda: f(None))),
            ("cv2 missing", expect_failure(lambda: self.without_cv2(image))),
            ("cv2 a plain object", lambda: self.through_plain_object(image)),
            ("namedWindow from cv2's __getattr__", lambda: self.through_module_getattr(image)),
        ]

    def through_plain_object(self, image):
        self.module.cv2 = self.plain_cv2
        try:
            self.module._show_img(image)
        finally:
            self.module.cv2 = self.cv2

    def through_module_getattr(self, image):
        saved = self.cv2.namedWindow
        del self.cv2.namedWindow
        self.cv2.__getattr__ = lambda name: saved
        try:
            self.module._show_img(image)
        finally:
            del self.cv2.__getattr__
            self.cv2.namedWindow = saved

    def without_cv2(self, image):
        """_show_img(image) while the module's globals have no cv2."""
        saved = self.module.cv2
        del self.module.cv2
        try:
            self.module._show_img(image)
        finally:
            self.module.cv2 = saved

    def test_calls_keep_reference_counts(self):
        image, message, calls = self.calls()
        f = self.module._show_img
        # The empty str too: the messages are built from it.
        watched = [image, message, "", f, self.cv2, vars(self.module), f.__code__, f.__defaults__, image.shape,
                   image.shape[0], image.shape[1], self.cv2.Image, self.plain_cv2]
        for description, call in calls:
            with self.subTest(description):
                for _ in range(20):
                    call()
                before = [sys.getrefcount(o) for o in watched]
                for _ in range(500):
                    call()
                del self.cv2.log[:]
                gc.collect()
                self.assertEqual([sys.getrefcount(o) for o in watched], before)

    def test_every_call_of_the_differential_scenarios_keeps_reference_counts(self):
        # The calls that scenarios.py compares with the script's, their error
        # paths included, each repeated: every object they touch keeps its count.
        import scenarios

        f = self.module._show_img
        image = self.cv2.Image("picture", (480, 640, 3))
        streams = {"recorder": Discard, "none": lambda: None, "failing": Failing}
        for name, call in scenarios._calls.items():
            args = [image if a is scenarios.IMAGE else a for a in call.get("args", ())]
            kwargs = {k: image if v is scenarios.IMAGE else v for k, v in call.get("kwargs", {}).items()}
            stdout = call.get("stdout", "recorder")

            def run():
                if stdout == "deleted":
                    del sys.stdout
                else:
                    sys.stdout = streams[stdout]()
                try:
                    f(*args, **kwargs)
                except Exception:
                    pass
                finally:
                    sys.stdout = Discard()
                del self.cv2.log[:]

            watched = [image, f, vars(self.module), f.__code__, f.__defaults__, image.shape] + args + \
                list(kwargs) + list(kwargs.values()) + [getattr(a, "shape", None) for a in args]
            with self.subTest(name):
                for _ in range(20):
                    run()
                gc.collect()
                before = [sys.getrefcount(o) for o in watched]
                for _ in range(300):
                    run()
                gc.collect()
                self.assertEqual([sys.getrefcount(o) for o in watched], before)
                self.assertLess(memory_growth(run, 1000), MEMORY_SLACK)

    def test_a_message_to_a_stdout_of_none_keeps_none_s_count(self):
        # print() to a sys.stdout of None prints nothing and must hold on to
        # nothing (from 3.12 None is immortal and its count stays put anyway).
        f = self.module._show_img
        image = self.cv2.Image("picture", (480, 640, 3))

        def call():
            sys.stdout = None
            try:
                f(image, "a message")
            finally:
                sys.stdout = Discard()
            del self.cv2.log[:]

        for _ in range(20):
            call()
        before = sys.getrefcount(None)
        for _ in range(1000):
            call()
        # Other code of the interpreter may take and drop a few meanwhile; a
        # reference per call would be a thousand.
        self.assertLess(abs(sys.getrefcount(None) - before), 100)

    def test_reading_the_function_s_attributes_keeps_reference_counts(self):
        f = self.module._show_img

        class Holder:
            show = f

        before = sys.getrefcount(f)
        for _ in range(1000):
            getattr(Holder, "show")  # through the class, unspecialised: the function itself
        self.assertLess(abs(sys.getrefcount(f) - before), 20, "read through a class")
        for name in ["__name__", "__qualname__", "__module__", "__doc__", "__globals__", "__code__", "__defaults__",
                     "__kwdefaults__", "__closure__", "__annotations__", "__dict__", "__builtins__",
                     "__type_params__"]:
            if not hasattr(f, name):
                continue  # an attribute of later releases
            with self.subTest(name):
                value = getattr(f, name)
                before = sys.getrefcount(value)
                for _ in range(1000):
                    getattr(f, name)
                self.assertLess(abs(sys.getrefcount(value) - before), 20)

    def test_calls_keep_memory_flat(self):
        _, _, calls = self.calls()

        def run_and_forget(call):
            def run():
                call()
                del self.cv2.log[:]

            return run

        for description, call in calls:
            with self.subTest(description):
                self.assertLess(memory_growth(run_and_forget(call), 2000), MEMORY_SLACK)

    def test_imports_keep_reference_counts_and_memory(self):
        def succeeding():
            fresh_import()
            del self.cv2.log[:]

        def failing():
            sys.argv = ["refcounts.py"]
            try:
                expect_failure(fresh_import)()
            finally:
                sys.argv = ["refcounts.py", "page.jpg"]
            del self.cv2.log[:]

        # The empty tuple too: each import makes its code objects with it.
        watched = [self.cv2, sys.modules["numpy"], sys.modules["os"], sys, ()]
        # Names each import's state holds: up to 3.11 interned names are
        # mortal, and one the state kept would gain a reference an import.
        # The interpreter's attribute cache holds some names as well, so
        # theirs may move by one or two.
        names = [sys.intern(name) for name in ("cv2", "namedWindow", "im_thresh_2", "_show_img", "tonesplit")]
        for description, action, slack in [("succeeding", succeeding, 300 * REIMPORT_SLACK),
                                           ("failing", failing, 300 * REIMPORT_SLACK)]:
            with self.subTest(description):
                for _ in range(10):
                    action()
                gc.collect()
                before = [sys.getrefcount(o) for o in watched]
                names_before = [sys.getrefcount(name) for name in names]
                for _ in range(200):
                    action()
                gc.collect()
                self.assertEqual([sys.getrefcount(o) for o in watched], before)
                for name, count in zip(names, names_before):
                    self.assertLess(abs(sys.getrefcount(name) - count), 10, name)
                # Each import makes and drops a type of its own and what
                # describes it, and the free lists recycle the blocks: traced
                # from the start, 300 imports show them as some 80 KB (3.11),
                # which the next 300 leave as they are.
                self.assertLess(memory_growth(action, 300, settle=300), slack)
        type(self).module = fresh_import()

    def test_imports_share_one_dictionary_watcher(self):
        # Every import of the module in an interpreter keeps its reads with
        # one watcher: the interpreter has eight for all its code. Counted in
        # a process of its own, from before the first import.
        try:
            import _testcapi
        except ImportError:
            self.skipTest("this interpreter has no _testcapi to take dictionary watchers")
        if not hasattr(_testcapi, "add_dict_watcher"):
            self.skipTest("dictionary watchers come with 3.12")
        code = WATCHERS_TAKEN % {"path": [MODULE_DIR, os.path.join(HERE, "standins")]}
        completed = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=120)
        self.assertEqual(completed.returncode, 0, completed.stderr.decode(errors="replace"))
        self.assertEqual(completed.stdout.decode().split(), ["1"] * 4)

    def testcapi_failing_allocations(self):
        """_testcapi, to make allocations fail; the test skips, saying why,
        where it is missing or the interpreter crashes under it."""
        try:
            import _testcapi
        except ImportError:
            self.skipTest("this interpreter has no _testcapi to make allocations fail")
        crash = CRASHES_UNDER_FAILED_ALLOCATIONS.get(sys.version_info[:3])
        if crash:
            self.skipTest(crash)
        return _testcapi

    def test_an_allocation_that_fails_during_an_import_makes_it_raise(self):
        _testcapi = self.testcapi_failing_allocations()
        # The n-th allocation of the import fails, for n = 0, 1, ... until
        # the imports run through: each one succeeds, or raises MemoryError
        # and leaves nothing behind, neither in sys.modules nor alive, nor a
        # reference to what it read. Some failures are absorbed (a cache left
        # unfilled), hence the run.
        watched = [self.cv2, sys.modules["numpy"], self.cv2.imread, self.cv2.threshold, sys.argv[1],
                   sys.intern("tonesplit")]
        sys.modules.pop("tonesplit", None)
        gc.collect()
        counts = [sys.getrefcount(o) for o in watched]
        modules_before = live_tonesplit_modules()
        types_before = live_tonesplit_types()
        wrong, succeeded_in_a_row, n = {}, 0, 0
        while succeeded_in_a_row < 100:
            sys.modules.pop("tonesplit", None)
            _testcapi.set_nomemory(n, n + 1)
            try:
                import tonesplit  # noqa: F401
                succeeded_in_a_row += 1
            except Exception as error:
                succeeded_in_a_row = 0
                if not isinstance(error, MemoryError) and not import_lock_not_made(error):
                    wrong[n] = "%s: %s" % (type(error).__name__, error)
                elif "tonesplit" in sys.modules and "__test__" not in vars(sys.modules["tonesplit"]):
                    # Left there only when the import machinery failed after the
                    # start-up ran through (releasing its lock of the module).
                    wrong[n] = "left in sys.modules unfinished"
            finally:
                _testcapi.remove_mem_hooks()
            n += 1
        del tonesplit
        sys.modules.pop("tonesplit")
        self.assertEqual(wrong, {}, "imports whose n-th allocation failed")
        self.assertEqual(live_tonesplit_modules() - modules_before, set(), "modules of failed imports still alive")
        self.assertEqual(live_tonesplit_types() - types_before, set(), "function types of failed imports still alive")
        self.assertEqual([sys.getrefcount(o) for o in watched], counts)
        type(self).module = fresh_import()

    def test_a_call_failing_as_a_signal_comes_lets_its_failure_go(self):
        # A window call cut short by Ctrl-C, failing with a traceback entry of
        # its own: _show_img raises KeyboardInterrupt alone, and lets the
        # call's failure go, with its traceback and the frame's locals.
        try:
            import interrupting
        except ImportError:
            raise AssertionError("the stand-in `interrupting` is not built beside the module: cmake --build "
                                 "TREE --target interrupting (scripts/python3_checks.sh builds it)")

        class Held:
            alive = 0

            def __init__(self):
                Held.alive += 1

            def __del__(self):
                Held.alive -= 1

        f = self.module._show_img
        image = self.cv2.Image("picture", (480, 640, 3))

        def call():
            try:
                f(image)
            except KeyboardInterrupt:
                pass
            else:
                raise AssertionError("expected KeyboardInterrupt")
            del self.cv2.log[:]

        saved = self.cv2.imshow, signal.getsignal(signal.SIGINT)
        # A shell's background job starts with SIGINT ignored: the handler
        # the interpreter would have installed.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        self.cv2.imshow = interrupting.failing_as_interrupted(lambda: {"held": Held()})
        try:
            for _ in range(20):
                call()
            gc.collect()
            error_count = sys.getrefcount(OSError)
            growth = memory_growth(call, 1000)
            gc.collect()
            self.assertEqual(Held.alive, 0)
            self.assertEqual(sys.getrefcount(OSError), error_count)
            self.assertLess(growth, MEMORY_SLACK)
        finally:
            self.cv2.imshow = saved[0]
            signal.signal(signal.SIGINT, saved[1])

    def test_an_allocation_that_fails_during_a_call_makes_it_raise(self):
        _testcapi = self.testcapi_failing_allocations()
        # The n-th allocation of a call fails, for n = 0, 1, ... until the
        # calls run through: each raises MemoryError or what the call raises
        # anyway, and every reference count stays. Called from this frame:
        # 3.11 loses an exception that leaves a frame of Python code when it
        # cannot allocate that frame's object.
        f = self.module._show_img
        image = self.cv2.Image("picture", (480, 640, 3))
        watched = [image, f, self.cv2, vars(self.module), image.shape, self.cv2.namedWindow]
        for description, call, raises in [("cv2 there", lambda: f(image), None),
                                          ("cv2 missing", lambda: f(image), NameError),
                                          ("im_inp missing", lambda: f(), TypeError),
                                          ("an unexpected keyword", lambda: f(image, foo=1), TypeError)]:
            with self.subTest(description):
                saved = self.module.cv2
                if raises is NameError:
                    del self.module.cv2
                try:
                    for _ in range(2):
                        try:
                            call()
                        except raises or ():
                            pass
                    del self.cv2.log[:]
                    self.module.cv2 = saved
                    counts = [sys.getrefcount(o) for o in watched]
                    if raises is NameError:
                        del self.module.cv2
                    wrong, as_usual_in_a_row, n = {}, 0, 0
                    while as_usual_in_a_row < 50:
                        _testcapi.set_nomemory(n, n + 1)
                        try:
                            call()
                            outcome = None
                        except Exception as error:
                            outcome = type(error)
                        finally:
                            _testcapi.remove_mem_hooks()
                        del self.cv2.log[:]
                        as_usual_in_a_row = as_usual_in_a_row + 1 if outcome is raises else 0
                        if outcome not in (raises, MemoryError):
                            wrong[n] = outcome.__name__
                        n += 1
                finally:
                    self.module.cv2 = saved
                gc.collect()
                self.assertEqual(wrong, {}, "calls whose n-th allocation failed")
                self.assertEqual([sys.getrefcount(o) for o in watched], counts)

    def test_making_traceback_entries_leaves_no_object_behind(self):
        # Each failure at a line not met before makes that line's code object
        # (and, on releases that make it so, whatever it is made from): only the
        # code object itself may stay, in the module's cache.
        f = self.module._show_img
        for shape in [(5,), (), 7, None]:
            try:
                f(Shaped(shape))
            except Exception:
                pass
        gc.collect()
        left = [o for o in gc.get_objects()
                if type(o).__name__ == "builtin_function_or_method" and type(getattr(o, "__self__", None)).__name__ == "code"
                and os.path.basename(o.__self__.co_filename) == "tonesplit.py"]
        self.assertEqual(left, [])

    def test_the_code_objects_of_traceback_entries_go_with_their_module(self):
        # Each import keeps the code objects of its traceback entries, one a
        # line, in its state: once the module is gone, none may stay alive.
        # Code objects are not tracked by the collector; weak references see
        # them. Failures at most lines, at start-up and in calls.
        def failing(name):
            def fail(*args):
                raise self.cv2.error(name)

            return fail

        def failure_codes(action, failing_calls=()):
            saved = dict(self.cv2.behaviour)
            self.cv2.behaviour.update((name, failing(name)) for name in failing_calls)
            try:
                action()
            except Exception as error:
                tb = error.__traceback__
            else:
                raise AssertionError("expected a failure")
            finally:
                self.cv2.behaviour.clear()
                self.cv2.behaviour.update(saved)
                del self.cv2.log[:]
            codes = []
            while tb is not None:
                if os.path.basename(tb.tb_frame.f_code.co_filename) == "tonesplit.py":
                    codes.append((tb.tb_lineno, weakref.ref(tb.tb_frame.f_code)))
                tb = tb.tb_next
            return codes

        def import_without_argument():
            sys.argv = ["refcounts.py"]
            try:
                fresh_import()
            finally:
                sys.argv = ["refcounts.py", "page.jpg"]

        image = self.cv2.Image("picture", (480, 640, 3))
        codes = []
        for _ in range(50):
            module = fresh_import()
            codes += failure_codes(lambda: module._show_img(Shaped(7)))
            for name in ["namedWindow", "resizeWindow", "moveWindow", "imshow", "waitKey"]:
                codes += failure_codes(lambda: module._show_img(image), [name])
            codes += failure_codes(import_without_argument)
            for name in ["imread", "cvtColor", "threshold", "imshow"]:
                codes += failure_codes(fresh_import, [name])
            del module
        self.assertEqual(sorted(set(line for line, _ in codes)), [10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 28])
        type(self).module = fresh_import()
        gc.collect()
        alive = sorted(set(line for line, r in codes if r() is not None))
        self.assertEqual(alive, [], "the code objects of these lines outlive their module")

    def test_the_collector_is_shown_what_the_module_holds(self):
        # What the module's state holds is what gc.get_referents(module)
        # shows, as a function shows its code and defaults: each name and
        # number the script's statements use, the empty objects, the objects
        # _show_img is made of, and the code object of each traceback entry
        # made so far.
        import builtins
        import types

        module = fresh_import()
        f = module._show_img
        entry_codes = []
        for stage in ["namedWindow", "waitKey", "moveWindow"]:  # the first entry made first
            self.cv2.behaviour[stage] = lambda *args: 1 / 0
            try:
                f(self.cv2.Image("picture", (480, 640, 3)))
            except ZeroDivisionError as error:
                entry_codes.append(error.__traceback__.tb_next.tb_frame.f_code)
            finally:
                del self.cv2.behaviour[stage]
        referents = gc.get_referents(module)
        with open(os.path.join(HERE, "script", "tonesplit.py")) as source:
            script = compile(source.read(), "tonesplit.py", "exec")
        names = {name for code in [script] + [c for c in script.co_consts if isinstance(c, types.CodeType)]
                 for name in code.co_names} - {"int", "print"}  # builtins the module calls without a lookup
        held = [("the builtins module", lambda r: r is builtins), ("the function's type", lambda r: r is type(f)),
                ("the code", lambda r: r is f.__code__), ("the defaults", lambda r: r is f.__defaults__),
                ("the local names", lambda r: r == f.__code__.co_varnames),
                ("the slice of the shape", lambda r: r == slice(None, 2)),
                ("the window's place", lambda r: r == ("Example", 600, 20))]
        held += [("the traceback entry's code at line %d" % code.co_firstlineno, lambda r, code=code: r is code)
                 for code in entry_codes]
        numbers = {c for code in [script] + [c for c in script.co_consts if isinstance(c, types.CodeType)]
                   for c in code.co_consts if type(c) in (int, float)} - {1}  # sys.argv[1] takes a C index
        held += [("the name %r" % name, lambda r, name=name: r == name) for name in sorted(names)]
        held += [("the number %r" % number, lambda r, number=number: type(r) is type(number) and r == number)
                 for number in sorted(numbers)]
        held += [("the empty tuple", lambda r: type(r) is tuple and not r),
                 ("the empty bytes", lambda r: type(r) is bytes and not r)]
        missing = [what for what, found in held if not any(found(r) for r in referents)]
        self.assertEqual(missing, [])

    def test_a_function_left_behind_by_a_new_import_is_freed(self):
        old = fresh_import()._show_img
        code, defaults = old.__code__, old.__defaults__
        counts = [sys.getrefcount(code), sys.getrefcount(defaults)]
        freed = []
        reference = weakref.ref(old, lambda r: freed.append(True))
        del old
        type(self).module = fresh_import()
        gc.collect()
        self.assertEqual(freed, [True])
        self.assertIsNone(reference())
        # The code object and the defaults, shared by every import's
        # function: each function let go of its references.
        for _ in range(200):
            fresh_import()
        type(self).module = fresh_import()
        gc.collect()
        for obj, count in zip([code, defaults], counts):
            self.assertLess(abs(sys.getrefcount(obj) - count), 20, obj)
        del obj
        # Those of the old import: with its function and module gone, only
        # this test holds them.
        self.assertEqual([sys.getrefcount(code), sys.getrefcount(defaults)], [2, 2])

    def test_what_the_function_holds_goes_with_it(self):
        class Probe:
            pass

        module = fresh_import()
        f = module._show_img
        f.__dict__["probe"] = Probe()
        f.__annotations__["probe"] = Probe()
        vars(module)["probe"] = Probe()
        held = [weakref.ref(f.__dict__["probe"]), weakref.ref(f.__annotations__["probe"])]
        in_globals = weakref.ref(vars(module)["probe"])
        # Out of the module's dictionary, the function is in no cycle: its
        # last reference frees it at once, and what it holds with it.
        del module._show_img
        del f
        self.assertEqual([r() for r in held], [None, None])
        # Its globals go with the module.
        del module
        type(self).module = fresh_import()
        gc.collect()
        self.assertIsNone(in_globals())


if __name__ == "__main__":
    MODULE_DIR = os.path.abspath(sys.argv.pop(1))
    sys.path[:0] = [MODULE_DIR, os.path.join(HERE, "standins"), HERE]
    unittest.main(verbosity=1)
