"""Scenarios of the module's state on Python 3, registered into scenarios.py:
each import's own globals (re-import after removal from sys.modules, a
failed import, importlib.reload), an import in a subinterpreter, and the
reads of cv2 and its attributes that _show_img may keep between calls, each
changed in every way a cached read could miss.
"""
import builtins
import importlib
import json
import os
import sys
import tempfile
import types

from scenarios import Shaped, after_import, scenario


def other_cv2(ctx, label="other"):
    """A second module with cv2's window functions, logging under `label`."""
    cv2 = ctx.cv2
    module = types.ModuleType(label)
    for name in ("namedWindow", "resizeWindow", "moveWindow", "imshow", "destroyAllWindows"):
        setattr(module, name, (lambda name: lambda *args: cv2.log.append(
            ["%s.%s" % (label, name)] + [cv2.describe(a) for a in args]))(name))
    module.waitKey = lambda: cv2.log.append(["%s.waitKey" % label]) or 27
    module.WINDOW_NORMAL = 16
    return module


class Attributes:
    """cv2's window functions as attributes of a plain object."""

    def __init__(self, module):
        for name, value in vars(module).items():
            if not name.startswith("__"):
                setattr(self, name, value)

    def __repr__(self):
        return "Attributes"


# Each import's own globals.

@scenario
def reimport_old_function_keeps_globals(ctx):
    ctx.cv2.behaviour["waitKey"] = lambda: 113
    ctx.import_tonesplit("first")
    old = ctx.module()
    old_show = old._show_img
    del sys.modules["tonesplit"]
    ctx.import_tonesplit("second")
    new = ctx.module()
    ctx.note("fresh module", [new is not old, new._show_img is not old_show, old_show.__globals__ is vars(old),
                              new._show_img.__globals__ is vars(new), old.cv2 is new.cv2])
    # A global of the old module changed: only the old function sees it.
    old.cv2 = Shaped((1, 2))
    ctx.run("old function, old cv2 replaced", lambda: old_show(ctx.image))
    ctx.run("new function", lambda: new._show_img(ctx.image, "new"))
    # A global of the new module deleted: only the new function misses it.
    old.cv2 = ctx.cv2
    del new.cv2
    ctx.run("old function", lambda: old_show(ctx.image, "old"))
    ctx.run("new function, cv2 deleted", lambda: new._show_img(ctx.image))
    ctx.note("old globals", sorted(k for k in vars(old) if not k.startswith("__")))


@scenario
def reimport_after_failed_import(ctx):
    # The failed import's globals live on in its frames and in the _show_img
    # it bound; that function reads them, not the next import's.
    failed = {}

    def failing_import():
        try:
            import tonesplit  # noqa: F401
        except IndexError as error:
            tb = error.__traceback__
            while tb.tb_next is not None:
                tb = tb.tb_next
            failed["globals"] = tb.tb_frame.f_globals
            raise

    sys.argv = ["scenarios.py"]
    ctx.cv2.behaviour["waitKey"] = lambda: 113
    ctx.run("failed import", failing_import)
    namespace = failed["globals"]
    failed_show = namespace["_show_img"]
    ctx.note("failed module", ["tonesplit" in sys.modules, failed_show.__globals__ is namespace])
    ctx.run("function of the failed import", lambda: failed_show(ctx.image, "failed"))
    sys.argv = ["scenarios.py", "page.jpg"]
    ctx.import_tonesplit("second")
    new = ctx.module()
    ctx.note("fresh module", [vars(new) is not namespace, new._show_img is not failed_show])
    namespace["cv2"] = other_cv2(ctx)
    ctx.run("function of the failed import, its cv2 replaced", lambda: failed_show(ctx.image))
    ctx.run("new function", lambda: new._show_img(ctx.image))


@scenario
def reload_runs_statements_again(ctx):
    ctx.cv2.behaviour["waitKey"] = lambda: 113
    ctx.import_tonesplit("import")
    module = ctx.module()
    old_show = module._show_img
    module.extra = "bound by the user"
    ctx.run("reload", lambda: importlib.reload(module))
    ctx.note("after reload", [ctx.module() is module, module._show_img.__globals__ is vars(module),
                              old_show.__globals__ is vars(module), module.extra])
    module.cv2 = other_cv2(ctx)
    ctx.run("function bound before the reload", lambda: old_show(ctx.image, "old"))
    ctx.run("function after the reload", lambda: module._show_img(ctx.image, "new"))


# An import in a subinterpreter, with the stand-ins: isolated (its own GIL)
# where the interpreter has that (3.12 and later).

SUBINTERPRETER_CODE = """
import json, sys, traceback
sys.path[:0] = %(path)r
sys.argv = ["scenarios.py", "page.jpg"]
import cv2
record = {}
try:
    cv2.behaviour["waitKey"] = lambda: 113
    import tonesplit
    record["import"] = [e[0] for e in cv2.log]
    del cv2.log[:]
    tonesplit._show_img(cv2.Image("sub", (4, 6)), None)
    record["call"] = cv2.log
    record["globals"] = sorted(k for k in vars(tonesplit) if not k.startswith("__"))
except BaseException as error:
    record["exception"] = traceback.format_exception_only(type(error), error)
with open(%(out)r, "w") as out:
    json.dump(record, out)
"""


def new_subinterpreter():
    """A subinterpreter, isolated where the interpreter can make one; its
    module, id and whether it has its own GIL."""
    try:
        import _interpreters as interpreters  # 3.13
    except ImportError:
        import _xxsubinterpreters as interpreters
    if hasattr(interpreters, "new_config"):
        return interpreters, interpreters.create("isolated"), True
    if sys.version_info >= (3, 12):
        return interpreters, interpreters.create(isolated=True), True
    return interpreters, interpreters.create(), False


def run_in_subinterpreter(ctx):
    interpreters, interpreter, own_gil = new_subinterpreter()
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "record.json")
        path = [p for p in sys.path[:2]]  # the target, the stand-ins
        try:
            failure = interpreters.run_string(interpreter, SUBINTERPRETER_CODE % {"path": path, "out": out})
        finally:
            interpreters.destroy(interpreter)
        with open(out) as record:
            result = json.load(record)
    result["own GIL"] = own_gil
    result["run failed"] = failure is not None
    return result


@scenario
def subinterpreter_import(ctx):
    ctx.note("subinterpreter", run_in_subinterpreter(ctx))


@scenario
def subinterpreter_beside_main(ctx):
    ctx.cv2.behaviour["waitKey"] = lambda: 113
    ctx.import_tonesplit("main interpreter")
    ctx.note("subinterpreter", run_in_subinterpreter(ctx))
    ctx.note("subinterpreter again", run_in_subinterpreter(ctx))
    ctx.call("main interpreter's function", ctx.image, "main")


# The reads of cv2 and its attributes between and within calls: each change
# must be seen at the next read.

@after_import
def cached_global_changed(ctx):
    module = ctx.module()
    ctx.call("first", ctx.image)
    module.cv2 = other_cv2(ctx)
    ctx.call("cv2 rebound", ctx.image)
    module.cv2 = ctx.cv2
    ctx.call("cv2 bound again", ctx.image)
    vars(module).update(cv2=other_cv2(ctx, "updated"))
    ctx.call("cv2 updated through the dictionary", ctx.image)
    vars(module)["cv2"] = ctx.cv2
    ctx.call("cv2 stored in the dictionary", ctx.image)


@after_import
def cached_global_changed_during_call(ctx):
    module = ctx.module()
    ctx.call("first", ctx.image)

    def rebind(*args):
        module.cv2 = other_cv2(ctx)

    ctx.cv2.behaviour["moveWindow"] = rebind
    ctx.call("cv2 rebound by moveWindow", ctx.image)
    ctx.call("the rebound cv2", ctx.image)


@after_import
def cached_global_deleted_and_builtin(ctx):
    module = ctx.module()
    ctx.call("first", ctx.image)
    del module.cv2
    ctx.call("cv2 deleted", ctx.image)
    builtins.cv2 = other_cv2(ctx, "builtin")
    try:
        ctx.call("cv2 a builtin", ctx.image)
        builtins.cv2 = other_cv2(ctx, "builtin2")
        ctx.call("the builtin rebound", ctx.image)
        module.cv2 = ctx.cv2
        ctx.call("a global again, over the builtin", ctx.image)
    finally:
        del builtins.cv2
    ctx.call("the builtin gone", ctx.image)


@after_import
def cached_attribute_replaced(ctx):
    cv2 = ctx.cv2
    ctx.call("first", ctx.image)
    saved = cv2.imshow
    cv2.imshow = lambda *args: cv2.log.append(["replaced imshow"])
    ctx.call("imshow replaced", ctx.image)
    cv2.WINDOW_NORMAL = 99
    ctx.call("WINDOW_NORMAL replaced", ctx.image)
    del cv2.imshow
    ctx.call("imshow deleted", ctx.image)
    cv2.imshow = saved
    cv2.WINDOW_NORMAL = 0
    ctx.call("both restored", ctx.image)
    setattr(cv2, "imshow", saved)  # the same value stored again
    ctx.call("imshow stored again", ctx.image)


@after_import
def cached_attribute_replaced_during_call(ctx):
    cv2 = ctx.cv2
    ctx.call("first", ctx.image)
    saved = cv2.destroyAllWindows

    def wait():
        cv2.destroyAllWindows = lambda: cv2.log.append(["replaced destroyAllWindows"])
        return 27

    cv2.behaviour["waitKey"] = wait
    try:
        ctx.call("destroyAllWindows replaced by waitKey", ctx.image)
        ctx.call("again", ctx.image)
    finally:
        cv2.destroyAllWindows = saved


@after_import
def cached_attribute_from_module_getattr(ctx):
    cv2 = ctx.cv2
    ctx.call("first", ctx.image)
    saved = cv2.namedWindow
    del cv2.namedWindow
    cv2.__getattr__ = lambda name: (lambda *args: cv2.log.append(["lazy " + name]))
    try:
        ctx.call("namedWindow from __getattr__", ctx.image)
        del cv2.__getattr__
        ctx.call("no __getattr__ either", ctx.image)
    finally:
        cv2.namedWindow = saved
    ctx.call("restored", ctx.image)


class LoggingModule(types.ModuleType):
    """A module type of its own: every attribute read goes through Python."""

    def __getattribute__(self, name):
        if not name.startswith("__"):
            types.ModuleType.__getattribute__(self, "log").append(["read " + name])
        return types.ModuleType.__getattribute__(self, name)


@after_import
def cached_cv2_not_a_module(ctx):
    module = ctx.module()
    cv2 = ctx.cv2
    ctx.call("first", ctx.image)
    module.cv2 = Attributes(other_cv2(ctx))
    ctx.call("cv2 a plain object", ctx.image)
    module.cv2 = cv2
    ctx.call("the module again", ctx.image)
    # The same object, its class changed: its dictionary does not change.
    cv2.__class__ = LoggingModule
    try:
        ctx.call("cv2 of a module subclass", ctx.image)
    finally:
        cv2.__class__ = types.ModuleType
    ctx.call("a plain module again", ctx.image)
    module.cv2 = Shaped((1, 2))
    ctx.call("cv2 without the attributes", ctx.image)


@after_import
def cached_module_dict_replaced(ctx):
    module = ctx.module()
    cv2 = ctx.cv2
    ctx.call("first", ctx.image)
    # cv2's dictionary emptied and filled again, imshow replaced meanwhile.
    namespace = vars(cv2)
    saved = dict(namespace)
    namespace.clear()
    namespace.update(saved)
    namespace["imshow"] = lambda *args: cv2.log.append(["refilled imshow"])
    ctx.call("cv2's dictionary refilled", ctx.image)
    namespace.update(saved)
    # Another module with an equal dictionary.
    twin = types.ModuleType("cv2")
    vars(twin).update(saved)
    twin.waitKey = lambda: cv2.log.append(["twin waitKey"]) or 113
    module.cv2 = twin
    ctx.call("a twin module", ctx.image)
    # The module's own globals emptied and filled again.
    globals_ = vars(module)
    kept = dict(globals_)
    globals_.clear()
    ctx.call("globals emptied", ctx.image)
    globals_.update(kept)
    globals_["cv2"] = cv2
    ctx.call("globals filled again", ctx.image)


class CollidingName(str):
    """A key with the hash of "imshow" whose comparison raises."""

    def __hash__(self):
        return hash("imshow")

    def __eq__(self, other):
        raise ZeroDivisionError("no comparison of this key")


@after_import
def cached_read_meets_failing_key(ctx):
    cv2 = ctx.cv2
    ctx.call("first", ctx.image)
    saved = cv2.imshow
    del cv2.imshow
    vars(cv2)[CollidingName("ishmow")] = None
    try:
        ctx.call("imshow's slot holds a key that cannot compare", ctx.image)
    finally:
        for key in [k for k in vars(cv2) if type(k) is CollidingName]:
            del vars(cv2)[key]
        cv2.imshow = saved
    ctx.call("restored", ctx.image)


class CountingName(str):
    """A key with the hash of another name, whose comparison counts the
    times it runs and never matches."""

    def __new__(cls, text, hashed_as):
        key = str.__new__(cls, text)
        key.hashed_as = hashed_as
        key.comparisons = 0
        key.per_lookup = 1
        return key

    def __hash__(self):
        return hash(self.hashed_as)

    def __eq__(self, other):
        self.comparisons += 1
        return False

    def lookups(self):
        """The lookups of the name that met this key: a probe sequence may
        pass a slot more than once, as the hash seed of the process has it."""
        if self.comparisons % self.per_lookup:
            raise AssertionError("%d comparisons, %d a lookup" % (self.comparisons, self.per_lookup))
        return self.comparisons // self.per_lookup


def met_first(namespace, name, key):
    key.comparisons = 0
    namespace[name]
    if key.comparisons < 1:
        raise AssertionError("a lookup of %s does not meet the key put before it" % name)
    key.per_lookup, key.comparisons = key.comparisons, 0
    return key


class FailingName(CountingName):
    """A CountingName whose comparison, once armed, fails."""

    armed = False
    __hash__ = CountingName.__hash__

    def __eq__(self, other):
        self.comparisons += 1
        if self.armed:
            raise ZeroDivisionError("no comparison of this key")
        return False


def probed_before(namespace, name, text, kind=CountingName):
    """A key of `kind` put where a lookup of `name` meets it first: the name
    taken out, the key put in the place it leaves, the name put back."""
    value = namespace.pop(name)
    key = kind(text, name)
    namespace[key] = None
    namespace[name] = value
    return met_first(namespace, name, key)


@scenario
def import_reads_meet_keys_that_cannot_compare(ctx):
    # The statements' reads after imread meet a key whose comparison fails:
    # one of the globals, which imread puts before cv2, then one of cv2's
    # dictionary, before cvtColor. Each read fails at its own comparison.
    cv2 = ctx.cv2
    keys = []

    def imread(path):
        key = probed_before(vars(sys.modules["tonesplit"]), "cv2", "vc2", FailingName)
        key.armed = True
        keys.append(key)
        return cv2.Image("input", (480, 640, 3))

    cv2.behaviour["imread"] = imread
    ctx.import_tonesplit("a key of the globals")
    del cv2.behaviour["imread"]
    key = probed_before(vars(cv2), "cvtColor", "cvtClor", FailingName)
    key.armed = True
    keys.append(key)
    try:
        ctx.import_tonesplit("a key of cv2's dictionary")
    finally:
        del vars(cv2)[key]
    # A failing comparison ends its lookup: one comparison for each.
    ctx.note("comparisons", [k.comparisons for k in keys])


@after_import
def cached_read_meets_key_with_own_comparison(ctx):
    # A key that is not a str compares through its own __eq__ at every
    # lookup that meets it: the script's reads run it at every call.
    module = ctx.module()
    cv2 = ctx.cv2
    ctx.call("first", ctx.image)
    for namespace, name, text in [(vars(cv2), "imshow", "ishmow"), (vars(module), "cv2", "vc2")]:
        key = probed_before(namespace, name, text)
        try:
            ctx.call("a key met before %s" % name, ctx.image)
            ctx.call("again", ctx.image)
            ctx.note("lookups that met the key", key.lookups())
        finally:
            del namespace[key]
        ctx.call("the key gone", ctx.image)
        ctx.note("lookups that met the key, then", key.lookups())


@after_import
def cached_read_meets_key_with_own_comparison_in_another_dictionary(ctx):
    # cv2's dictionary, with such a key, in turn: another module's, which had
    # it before any read; cv2's own, emptied a key at a time and filled again
    # at once; a new module's, where a released one was.
    module = ctx.module()
    cv2 = ctx.cv2

    def calls(what, key):
        ctx.call(what, ctx.image)
        ctx.call("again", ctx.image)
        ctx.note("lookups that met the key", key.lookups())

    ctx.call("first", ctx.image)
    other = other_cv2(ctx)
    key = probed_before(vars(other), "imshow", "ishmow")
    module.cv2 = other
    calls("cv2 another module with the key", key)

    module.cv2 = cv2
    ctx.call("cv2 again", ctx.image)
    namespace = vars(cv2)
    saved = dict(namespace)
    key = CountingName("ishmow", "imshow")
    filled = {key: None}
    filled.update(saved)
    for name in list(namespace):
        del namespace[name]
    try:
        namespace.update(filled)
        met_first(namespace, "imshow", key)
        calls("cv2's dictionary emptied and filled with the key", key)
    finally:
        del namespace[key]
    ctx.call("the key gone", ctx.image)

    passing = other_cv2(ctx, "passing")
    module.cv2 = passing
    ctx.call("cv2 a module released after this call", ctx.image)
    address = id(vars(passing))
    module.cv2 = cv2
    del passing
    reborn = other_cv2(ctx, "reborn")
    if id(vars(reborn)) != address:
        raise AssertionError("the new module's dictionary is not where the released one's was")
    key = probed_before(vars(reborn), "imshow", "ishmow")
    module.cv2 = reborn
    calls("cv2 a new module with the key", key)


@after_import
def cached_reads_of_two_imports(ctx):
    # Two modules alive at once, each with its own cv2.
    first = ctx.module()
    del sys.modules["tonesplit"]
    ctx.import_tonesplit("second import")
    second = ctx.module()
    second.cv2 = other_cv2(ctx)
    for i in range(2):
        ctx.run("first module's function %d" % i, lambda: first._show_img(ctx.image))
        ctx.run("second module's function %d" % i, lambda: second._show_img(ctx.image))



@after_import
def cached_reads_of_nested_calls(ctx):
    # One module's _show_img calls the other's from inside cv2.moveWindow; on
    # return the first reads its own cv2 again.
    first = ctx.module()
    del sys.modules["tonesplit"]
    ctx.import_tonesplit("second import")
    second = ctx.module()
    second.cv2 = other_cv2(ctx)
    ctx.cv2.behaviour["moveWindow"] = lambda *args: second._show_img(ctx.image, "inner")
    for i in range(2):
        ctx.run("outer call %d" % i, lambda: first._show_img(ctx.image, "outer"))


def take_every_dictionary_watcher():
    """Leaves no dictionary watcher free (from 3.12, through _testcapi): the
    module then keeps no read between calls."""
    try:
        import _testcapi
    except ImportError:
        return "no _testcapi"
    if not hasattr(_testcapi, "add_dict_watcher"):
        return "no dictionary watchers"
    try:
        while True:
            _testcapi.add_dict_watcher(2)
    except RuntimeError:
        return "every watcher taken"


@scenario
def cached_reads_without_a_free_dictionary_watcher(ctx):
    ctx.note("watchers", take_every_dictionary_watcher())
    ctx.cv2.behaviour["waitKey"] = lambda: 113
    ctx.import_tonesplit()
    module = ctx.module()
    ctx.call("first", ctx.image)
    module.cv2 = other_cv2(ctx)
    ctx.call("cv2 rebound", ctx.image)
    ctx.cv2.imshow = lambda *args: ctx.cv2.log.append(["replaced imshow"])
    module.cv2 = ctx.cv2
    ctx.call("cv2 bound again, imshow replaced", ctx.image)


class SlicingShape(tuple):
    """A tuple whose slices are its own."""

    def __getitem__(self, index):
        if isinstance(index, slice):
            return tuple(reversed(self))[index]
        return tuple.__getitem__(self, index)


@after_import
def call_shape_tuple_subclass(ctx):
    ctx.call("call", Shaped(SlicingShape((480, 640, 3))))
    ctx.call("two items", Shaped(SlicingShape((480, 640))))


@after_import
def function_type_makes_no_functions(ctx):
    def make():
        try:
            type(ctx.module()._show_img)()
        except TypeError:
            return "refused"
        return "made"

    ctx.note("type()", make())
