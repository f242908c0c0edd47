"""Scenarios run on one side of the Python 3 differential check.

    python3 scenarios.py TARGET_DIR NAME

imports `tonesplit` from TARGET_DIR (the built module, or the script
script/tonesplit.py), with the recording cv2 and numpy of standins/, runs
the scenario NAME and prints what happened as JSON: for each step the console
output, the result or the exception (type, message, the lines of
traceback.format_exception_only, the name/obj attributes), the traceback
entries, the module's globals and the cv2/numpy calls made.
"""
import builtins
import decimal
import fractions
import io
import json
import os
import pickle
import pydoc
import sys
import traceback
import weakref

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


class Recorder(io.StringIO):
    pass


class FailingWriter:
    def write(self, text):
        raise OSError(5, "the console is gone")


class Unprintable:
    """A message whose str() fails once it is concatenated: a str subclass."""


class Key:
    """A key code that compares through __eq__."""

    def __init__(self, eq):
        self.eq = eq

    def __eq__(self, other):
        return self.eq(other)

    def __repr__(self):
        return "Key"


class BadTruth:
    def __bool__(self):
        raise ZeroDivisionError("no truth here")


class MyStr(str):
    pass


class MyInt(int):
    pass


class ComparingKey(str):
    """A keyword whose comparison with a parameter's name is its own:
    equal to the name given, refusing to be compared when that is None."""

    def __new__(cls, text, equal_to):
        key = str.__new__(cls, text)
        key.equal_to = equal_to
        return key

    __hash__ = str.__hash__

    def __eq__(self, other):
        if self.equal_to is None:
            raise ZeroDivisionError("no comparison of this keyword")
        return other == self.equal_to


class Scalable:
    """A dimension that multiplies one way from the left, another from the right."""

    def __mul__(self, other):
        return 101

    def __rmul__(self, other):
        return 202

    def __repr__(self):
        return "Scalable"


class Holder:
    """A class that holds _show_img as an attribute, for binding."""


class Shaped:
    def __init__(self, shape):
        self.shape = shape

    def __repr__(self):
        return "Shaped(%r)" % (self.shape,)


class Window:
    """An object whose bound method `run` stands in for one of cv2's window
    functions, noting the call and passing it on."""

    def __init__(self, cv2, name):
        self.cv2, self.name, self.original = cv2, name, getattr(cv2, name)

    def run(self, *args):
        self.cv2.log.append(["Window." + self.name] + [self.cv2.describe(a) for a in args])
        return self.original(*args)


class Pair:
    """An old-style sequence: __getitem__ until IndexError."""

    def __init__(self, *items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]


STANDIN_CV2 = []


def describe_global(value):
    cv2 = STANDIN_CV2[0]
    if type(value).__name__ == "module":
        return "module:" + value.__name__
    if callable(value) and hasattr(value, "__qualname__") and hasattr(value, "__code__"):
        return "function:" + value.__qualname__
    if isinstance(value, dict):
        return "dict:%d" % len(value)
    return cv2.describe(value)


# Set by the import system, for a script before its body runs and for an
# extension module after its start-up returns; and __builtins__, a dict for a
# script, the builtins module for the module. Neither side's statements bind them.
IMPORT_METADATA = {"__file__", "__cached__", "__loader__", "__spec__", "__package__", "__builtins__"}


def describe_globals(namespace):
    if namespace is None:
        return None
    return [[k, describe_global(v)] for k, v in namespace.items() if k not in IMPORT_METADATA]


def traceback_entries(tb):
    entries = []
    for frame in traceback.extract_tb(tb):
        name = os.path.basename(frame.filename)
        if frame.filename.startswith("<frozen") or name == "scenarios.py":
            continue
        entries.append([name, frame.lineno, frame.name])
    return entries


def module_namespace_of(tb):
    while tb is not None:
        code = tb.tb_frame.f_code
        if os.path.basename(code.co_filename) == "tonesplit.py":
            return tb.tb_frame.f_globals
        tb = tb.tb_next
    return None


def describe_exception(error):
    info = {
        "type": type(error).__module__ + "." + type(error).__qualname__,
        "message": str(error),
        "only": traceback.format_exception_only(type(error), error),
    }
    for attribute in ("name", "obj"):
        if isinstance(error, (NameError, AttributeError)) and hasattr(error, attribute):
            value = getattr(error, attribute)
            info[attribute] = value if attribute == "name" else type(value).__name__
    return info


class Context:
    def __init__(self):
        import cv2
        import numpy

        self.cv2 = cv2
        self.numpy = numpy
        STANDIN_CV2.append(cv2)
        self.steps = []
        self.image = cv2.Image("picture", (480, 640, 3))
        sys.argv = ["scenarios.py", "page.jpg"]

    def module(self):
        return sys.modules["tonesplit"]

    def _run(self, what, action, stdout="recorder"):
        del self.cv2.log[:]
        recorder = Recorder()
        saved = sys.stdout
        if stdout == "recorder":
            sys.stdout = recorder
        elif stdout == "none":
            sys.stdout = None
        elif stdout == "failing":
            sys.stdout = FailingWriter()
        elif stdout == "deleted":
            del sys.stdout
        step = {"what": what}
        namespace = None
        try:
            result = action()
            step["result"] = describe_global(result)
        except BaseException as error:  # the scenario's subject: any exception
            step["exception"] = describe_exception(error)
            step["traceback"] = traceback_entries(error.__traceback__)
            namespace = module_namespace_of(error.__traceback__)
            error = None
        finally:
            sys.stdout = saved
        step["stdout"] = recorder.getvalue()
        step["log"] = list(self.cv2.log)
        step["in_sys_modules"] = "tonesplit" in sys.modules
        if namespace is None and "tonesplit" in sys.modules:
            namespace = vars(self.module())
        step["globals"] = describe_globals(namespace)
        self.steps.append(step)
        return step

    def import_tonesplit(self, what="import", **options):
        def action():
            import tonesplit

            return tonesplit

        return self._run(what, action, **options)

    def call(self, what, *args, stdout="recorder", **kwargs):
        return self._run(what, lambda: self.module()._show_img(*args, **kwargs), stdout=stdout)

    def run(self, what, action, **options):
        return self._run(what, action, **options)

    def note(self, what, value):
        self.steps.append({"what": what, "value": value})


# Start-up: missing modules, a replaced __import__.

@scenario
def success(ctx):
    ctx.import_tonesplit()


@scenario
def missing_cv2(ctx):
    sys.modules["cv2"] = None
    ctx.import_tonesplit()


@scenario
def missing_numpy(ctx):
    sys.modules["numpy"] = None
    ctx.import_tonesplit()


def missing_during_import(name):
    """The import with sys.modules[name] set to None, put back at once: the
    runner itself needs os and sys."""

    def run(ctx):
        def action():
            saved = sys.modules[name]
            sys.modules[name] = None
            try:
                import tonesplit
            finally:
                sys.modules[name] = saved

        ctx.run("import", action)

    return run


for _name in ("os", "sys"):
    SCENARIOS["missing_" + _name] = missing_during_import(_name)


@scenario
def replaced_import(ctx):
    calls = []
    original = builtins.__import__

    def recording_import(name, globals=None, locals=None, fromlist=(), level=0):
        if name in ("cv2", "numpy", "os", "sys"):
            calls.append([
                name,
                "module-dict" if isinstance(globals, dict) and globals.get("__name__") == "tonesplit" else repr(globals),
                "same-as-globals" if locals is globals else repr(locals),
                repr(fromlist),
                repr(level),
            ])
        return original(name, globals, locals, fromlist, level)

    builtins.__import__ = recording_import
    try:
        ctx.import_tonesplit()
    finally:
        builtins.__import__ = original
    ctx.note("imports", calls)


class KeyLike(str):
    """A key with the hash of another name, so that a lookup or store of
    that name may meet it and run its comparison."""

    def __new__(cls, text, like):
        key = str.__new__(cls, text)
        key.like = like
        return key

    def __hash__(self):
        return hash(self.like)


class RefusingKey(KeyLike):
    """Its comparison raises once armed: a lookup that meets it fails with
    that error."""

    armed = False
    __hash__ = KeyLike.__hash__  # a class that defines __eq__ would otherwise have none

    def __eq__(self, other):
        if self.armed:
            raise ZeroDivisionError("no comparison of this key")
        return str.__eq__(self, other)


class RemovingKey(KeyLike):
    """Its comparison removes a global of the importing module."""

    def __new__(cls, text, like, target):
        key = KeyLike.__new__(cls, text, like)
        key.target = target
        return key

    __hash__ = KeyLike.__hash__

    def __eq__(self, other):
        vars(sys.modules["tonesplit"]).pop(self.target, None)
        return False


def import_disturbed_at_import_sys(ctx, disturb):
    """The import, with disturb(globals) run on the module's globals once
    its `import sys` (line 4) has run."""
    original = builtins.__import__

    def importing(module_name, globals=None, locals=None, fromlist=(), level=0):
        module = original(module_name, globals, locals, fromlist, level)
        if module_name == "sys" and isinstance(globals, dict) and globals.get("__name__") == "tonesplit":
            disturb(globals)
        return module

    builtins.__import__ = importing
    try:
        ctx.import_tonesplit()
    finally:
        builtins.__import__ = original


def startup_lookup_meets_refusing_key(dictionary_of, name):
    """At `import sys`, a refusing key for `name` goes where a lookup of it
    probes first (the slot the name leaves, which then goes back behind it):
    the start-up's next read of it, at line 21, fails."""

    def disturb(globals):
        dictionary = dictionary_of(globals)
        value = dictionary.pop(name)
        key = RefusingKey("x" + name, name)
        dictionary[key] = None
        dictionary[name] = value
        key.armed = True

    return lambda ctx: import_disturbed_at_import_sys(ctx, disturb)


SCENARIOS["startup_global_lookup_fails"] = startup_lookup_meets_refusing_key(lambda g: g, "cv2")
SCENARIOS["startup_attribute_lookup_fails"] = startup_lookup_meets_refusing_key(lambda g: vars(g["cv2"]), "imread")


@scenario
def startup_level_removed_while_its_pair_is_stored(ctx):
    # Line 23 stores thresh_val, then im_thresh_1, whose store meets a key
    # that removes thresh_val: line 25 reads it no more.
    def disturb(globals):
        globals[RemovingKey("im_thresh_x", "im_thresh_1", "thresh_val")] = None

    import_disturbed_at_import_sys(ctx, disturb)


class HookedModule:
    """A module in front of another: the n-th read of one of its names runs
    a hook first, which may remove a global of the importing module or
    refuse the read."""

    def __init__(self, inner, name, nth, hook):
        vars(self).update(inner=inner, name=name, left=nth, hook=hook)

    def __repr__(self):
        return "HookedModule(%s)" % self.inner.__name__

    def __getattr__(self, attribute):
        if attribute == self.name:
            self.left -= 1
            if self.left == 0:
                self.hook(attribute)
        return getattr(self.inner, attribute)


def removing(global_name):
    def hook(attribute):
        del vars(sys.modules["tonesplit"])[global_name]

    return hook


def refusing(attribute):
    raise AttributeError("no %s here" % attribute)


def startup_read_disturbed(module_name, name, nth, hook):
    """The start-up with cv2 or numpy behind a HookedModule: each statement's
    reads, in the order the statement makes them, can fail one by one."""

    def run(ctx):
        inner = sys.modules[module_name]
        sys.modules[module_name] = HookedModule(inner, name, nth, hook)
        try:
            ctx.import_tonesplit()
        finally:
            sys.modules[module_name] = inner

    return run


class RemovingKey(str):
    """A key with the hash of another name, whose comparison removes a
    global of the importing module: a store of that name that meets it runs
    the removal."""

    def __new__(cls, text, like, target):
        key = str.__new__(cls, text)
        key.like, key.target = like, target
        return key

    def __hash__(self):
        return hash(self.like)

    def __eq__(self, other):
        vars(sys.modules["tonesplit"]).pop(self.target, None)
        return False


@scenario
def startup_level_removed_while_its_pair_is_stored(ctx):
    # Line 23 stores thresh_val, then im_thresh_1, whose store meets a key
    # that removes thresh_val: line 25 reads it no more.
    original = builtins.__import__

    def importing(module_name, globals=None, locals=None, fromlist=(), level=0):
        module = original(module_name, globals, locals, fromlist, level)
        if module_name == "sys" and isinstance(globals, dict) and globals.get("__name__") == "tonesplit":
            globals[RemovingKey("im_thresh_x", "im_thresh_1", "thresh_val")] = None
        return module

    builtins.__import__ = importing
    try:
        ctx.import_tonesplit()
    finally:
        builtins.__import__ = original


# (module, the name read, which read of it, what happens first), in the
# order of the statements of lines 21 to 28.
_startup_reads = [
    ("cv2", "imread", 1, refusing), ("cv2", "imread", 1, removing("jpg_file")),
    ("cv2", "cvtColor", 1, refusing), ("cv2", "cvtColor", 1, removing("im_inp")),
    ("cv2", "COLOR_BGR2GRAY", 1, refusing),
    ("cv2", "threshold", 1, refusing), ("cv2", "threshold", 1, removing("im_gray")),
    ("cv2", "THRESH_BINARY", 1, refusing), ("cv2", "THRESH_OTSU", 1, refusing),
    ("cv2", "threshold", 2, refusing), ("cv2", "threshold", 2, removing("im_gray")),
    ("cv2", "threshold", 2, removing("thresh_val")), ("cv2", "THRESH_BINARY", 2, refusing),
    ("numpy", "hstack", 1, refusing), ("numpy", "hstack", 1, removing("im_gray")),
    ("numpy", "hstack", 1, removing("im_thresh_1")), ("numpy", "hstack", 1, removing("im_thresh_2")),
]
for _module, _name, _nth, _hook in _startup_reads:
    _what = "refused" if _hook is refusing else "then_" + _hook.__closure__[0].cell_contents + "_removed"
    SCENARIOS["startup_read_%s_%s_%d_%s" % (_module, _name, _nth, _what)] = \
        startup_read_disturbed(_module, _name, _nth, _hook)


@scenario
def failed_import_runs_again(ctx):
    sys.argv = ["scenarios.py"]
    ctx.import_tonesplit("first")
    sys.argv = ["scenarios.py", "page.jpg"]
    ctx.import_tonesplit("second")


@scenario
def reimport_after_removal(ctx):
    ctx.import_tonesplit("first")
    del sys.modules["tonesplit"]
    ctx.cv2.behaviour["waitKey"] = lambda: 113
    ctx.import_tonesplit("second")


# Script line 20: the kinds of argv.

def argv_scenario(argv):
    def run(ctx):
        if argv == "deleted":
            del sys.argv
        else:
            sys.argv = argv
        ctx.import_tonesplit()

    return run


for _name, _argv in [
    ("argv_short", ["scenarios.py"]),
    ("argv_empty", []),
    ("argv_tuple", ("scenarios.py", "page.jpg")),
    ("argv_deleted", "deleted"),
    ("argv_string", "xy"),
    ("argv_dict", {1: "page.jpg"}),
    ("argv_int", 7),
    ("argv_number_path", ["scenarios.py", 42]),
]:
    SCENARIOS[_name] = argv_scenario(_argv)


# Script lines 21 to 26: the library's results.

def behaviour_scenario(**behaviours):
    def run(ctx):
        for name, make in behaviours.items():
            ctx.cv2.behaviour[name] = make(ctx)
        ctx.import_tonesplit()

    return run


def three_values():
    yield 1.0
    yield "second"
    yield "third"


def failing_after_one():
    yield 1.0
    raise KeyError("iteration broke")


class EndsEarly(StopIteration):
    pass


def ends_with_subclass():
    yield 1.0
    raise EndsEarly()


class EndingWithSubclass:
    """An iterator, not a generator (which would turn the StopIteration into
    RuntimeError), that ends with a subclass of StopIteration."""

    def __init__(self, *items):
        self.items = list(items)

    def __iter__(self):
        return self

    def __next__(self):
        if not self.items:
            raise EndsEarly()
        return self.items.pop(0)


def first_threshold(result):
    def make(ctx):
        original = ctx.cv2._threshold

        def threshold(image, level, maximum, kind):
            if kind == ctx.cv2.THRESH_BINARY + ctx.cv2.THRESH_OTSU:
                return result(ctx, image)
            return original(image, level, maximum, kind)

        return threshold

    return make


def second_threshold(result):
    def make(ctx):
        original = ctx.cv2._threshold

        def threshold(image, level, maximum, kind):
            if kind == ctx.cv2.THRESH_BINARY:
                return result(ctx, image)
            return original(image, level, maximum, kind)

        return threshold

    return make


_results = {
    "list": lambda ctx, image: [100.0, ctx.cv2.Image("otsu", image.shape)],
    "generator": lambda ctx, image: (v for v in (100, ctx.cv2.Image("otsu", image.shape))),
    "old_sequence": lambda ctx, image: Pair(100, ctx.cv2.Image("otsu", image.shape)),
    "three": lambda ctx, image: (1.0, image, image),
    "one": lambda ctx, image: (1.0,),
    "none_left": lambda ctx, image: (),
    "one_list": lambda ctx, image: [1.0],
    "three_list": lambda ctx, image: [1, 2, 3],
    "not_iterable": lambda ctx, image: None,
    "int": lambda ctx, image: 5,
    "iterator_three": lambda ctx, image: three_values(),
    "iterator_error": lambda ctx, image: failing_after_one(),
    "iterator_stop_subclass": lambda ctx, image: ends_with_subclass(),
    "iterator_class_stop_subclass": lambda ctx, image: EndingWithSubclass(1.0),
    "string_level": lambda ctx, image: ("ab", image),
    "int_level": lambda ctx, image: (100, image),
}
for _name, _result in _results.items():
    SCENARIOS["threshold_first_" + _name] = behaviour_scenario(threshold=first_threshold(_result))
for _name in ("three", "one", "not_iterable", "generator"):
    SCENARIOS["threshold_second_" + _name] = behaviour_scenario(threshold=second_threshold(_results[_name]))


@scenario
def imread_returns_none(ctx):
    ctx.cv2.behaviour["imread"] = lambda path: None
    ctx.import_tonesplit()


@scenario
def threshold_flags_do_not_add(ctx):
    ctx.cv2.THRESH_OTSU = "otsu"
    ctx.import_tonesplit()


@scenario
def cv2_attribute_missing(ctx):
    del ctx.cv2.cvtColor
    ctx.import_tonesplit()


@scenario
def names_read_afresh(ctx):
    # The first threshold call replaces cv2.threshold: line 26 must use the new one.
    cv2 = ctx.cv2
    original = cv2.threshold

    def replacement(*args):
        cv2.log.append(["replacement"] + [cv2.describe(a) for a in args])
        return 1.5, cv2.Image("replaced", (480, 640))

    def first(*args):
        cv2.threshold = replacement
        return 117, cv2.Image("otsu", (480, 640))

    cv2.behaviour["threshold"] = first
    try:
        ctx.import_tonesplit()
    finally:
        cv2.threshold = original


@scenario
def hstack_fails(ctx):
    def fail(images):
        raise ValueError("all the input array dimensions except for the concatenation axis must match")

    ctx.numpy.behaviour["hstack"] = fail
    ctx.import_tonesplit()


@scenario
def show_img_fails_during_import(ctx):
    def fail(name, image):
        raise ctx.cv2.error("imshow failed")

    ctx.cv2.behaviour["imshow"] = fail
    ctx.import_tonesplit()


# Script lines 15 to 17: key codes of every kind.

_keys = {
    "int_27": lambda: 27,
    "int_other": lambda: 113,
    "float_27": lambda: 27.0,
    "float_nan": lambda: float("nan"),
    "true": lambda: True,
    "big": lambda: 2 ** 40,
    "big_negative": lambda: -(2 ** 70),
    "minus_27": lambda: -27,
    "high_bits": lambda: 27 | 0x100000,
    "complex_27": lambda: complex(27, 0),
    "fraction_27": lambda: fractions.Fraction(54, 2),
    "decimal_27": lambda: decimal.Decimal(27),
    "string_27": lambda: "27",
    "none": lambda: None,
    "int_subclass_27": lambda: MyInt(27),
    "eq_raises": lambda: Key(lambda other: 1 / 0),
    "eq_bad_truth": lambda: Key(lambda other: BadTruth()),
    "eq_true_object": lambda: Key(lambda other: [other]),
}
for _name, _key in _keys.items():
    SCENARIOS["key_" + _name] = behaviour_scenario(waitKey=lambda ctx, key=_key: (lambda: key()))


@scenario
def destroy_missing(ctx):
    def wait():
        del ctx.cv2.destroyAllWindows
        return 27

    ctx.cv2.behaviour["waitKey"] = wait
    ctx.import_tonesplit()


# _show_img called by Python code after the import.

def after_import(function):
    def run(ctx):
        ctx.cv2.behaviour["waitKey"] = lambda: 113
        ctx.import_tonesplit()
        function(ctx)

    run.__name__ = function.__name__
    return scenario(run)


@after_import
def show_img_attributes(ctx):
    import inspect

    f = ctx.module()._show_img
    code = f.__code__
    ctx.note("attributes", {
        "name": f.__name__,
        "qualname": f.__qualname__,
        "module": f.__module__,
        "doc": f.__doc__,
        "defaults": repr(f.__defaults__),
        "kwdefaults": repr(f.__kwdefaults__),
        "closure": repr(f.__closure__),
        "globals_is_module_dict": f.__globals__ is vars(ctx.module()),
        "signature": str(inspect.signature(f)),
        "repr_start": repr(f).split(" at ")[0],
        "callable": callable(f),
        "code": [code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount, code.co_nlocals,
                 list(code.co_varnames), os.path.basename(code.co_filename), code.co_name,
                 code.co_firstlineno, code.co_flags, list(code.co_freevars), list(code.co_cellvars)],
        "qualname_of_code": getattr(code, "co_qualname", None),
        "help": pydoc.render_doc(f, renderer=pydoc.plaintext).splitlines()[:4],
    })
    ctx.note("interned", {
        "names": [f.__name__ is sys.intern("_show_img"), f.__qualname__ is sys.intern("_show_img"),
                  f.__module__ is sys.intern("tonesplit")],
        "varnames": [v is sys.intern(v) for v in code.co_varnames],
        "globals": sorted(k for k in vars(ctx.module()) if k is not sys.intern(k)),
    })
    ctx.note("dir", sorted(dir(f)))
    ctx.note("builtins", getattr(f, "__builtins__", None) is vars(builtins))
    f.custom = "attribute"
    ctx.note("dict", sorted(vars(f)))
    ctx.note("pickle", pickle.loads(pickle.dumps(f)) is f)
    ctx.note("weakref", weakref.ref(f)() is f)
    Holder.show = f
    ctx.note("through class", Holder.show is f)
    bound = Holder().show
    ctx.note("through instance", [type(bound).__name__, bound.__func__ is f, type(bound.__self__).__name__])
    del Holder.show


def call_scenario(args, kwargs, stdout):
    def run(ctx):
        ctx.cv2.behaviour["waitKey"] = lambda: 113
        ctx.import_tonesplit()
        real_args = [ctx.image if a is IMAGE else a for a in args]
        real_kwargs = {k: ctx.image if v is IMAGE else v for k, v in kwargs.items()}
        f = ctx.module()._show_img
        ctx.run("call", lambda: f(*real_args, **real_kwargs), stdout=stdout)

    return run


IMAGE = object()

_calls = {
    # Console line, script line 9.
    "message": dict(args=(IMAGE, "hello")),
    "message_keyword": dict(args=(IMAGE,), kwargs={"msg": "hello"}),
    "both_keywords": dict(kwargs={"im_inp": IMAGE, "msg": "hi"}),
    "message_empty": dict(args=(IMAGE, "")),
    "message_int": dict(args=(IMAGE, 0)),
    "message_false": dict(args=(IMAGE, False)),
    "message_bytes": dict(args=(IMAGE, b"bytes")),
    "message_subclass": dict(args=(IMAGE, MyStr("sub"))),
    "message_no_stdout": dict(args=(IMAGE, "hello"), stdout="deleted"),
    "message_stdout_none": dict(args=(IMAGE, "hello"), stdout="none"),
    "message_stdout_failing": dict(args=(IMAGE, "hello"), stdout="failing"),
    "no_message_no_stdout": dict(args=(IMAGE,), stdout="deleted"),
    # Script line 10: shapes.
    "shape_one": dict(args=(Shaped((5,)),)),
    "shape_empty": dict(args=(Shaped(()),)),
    "shape_int": dict(args=(Shaped(7),)),
    "shape_list": dict(args=(Shaped([480, 640]),)),
    "shape_long": dict(args=(Shaped((3, 641, 3, 9)),)),
    "shape_small": dict(args=(Shaped((1, 1)),)),
    "shape_strings": dict(args=(Shaped("ab"),)),
    "shape_floats": dict(args=(Shaped((480.5, 640.25)),)),
    "shape_dict": dict(args=(Shaped({0: 1}),)),
    "shape_too_large_for_float": dict(args=(Shaped((480, 10**400)),)),
    "shape_large_ints": dict(args=(Shaped((-(2**70), 2**53 + 1)),)),
    "shape_bools": dict(args=(Shaped((True, False)),)),
    "shape_nones": dict(args=(Shaped((None, None)),)),
    "shape_height_none": dict(args=(Shaped((None, 640)),)),
    "shape_minus_one": dict(args=(Shaped((-1, -1)),)),
    "shape_scalable": dict(args=(Shaped((Scalable(), Scalable())),)),
    "image_none": dict(args=(None,)),
    # Argument binding.
    "no_arguments": dict(),
    "only_message": dict(kwargs={"msg": "m"}),
    "three_positional": dict(args=(IMAGE, "m", 3)),
    "four_positional": dict(args=(IMAGE, "m", 3, 4)),
    "three_and_message": dict(args=(IMAGE, "m", 3), kwargs={"msg": "m"}),
    "image_twice": dict(args=(IMAGE,), kwargs={"im_inp": IMAGE}),
    "message_twice": dict(args=(IMAGE, "m"), kwargs={"msg": "m2"}),
    "unexpected": dict(args=(IMAGE,), kwargs={"foo": 1}),
    "unexpected_misspelt": dict(args=(IMAGE,), kwargs={"mgs": 1}),
    "unexpected_non_ascii": dict(args=(IMAGE,), kwargs={"\x7f\xe9": 1}),
    "unexpected_long": dict(args=(IMAGE,), kwargs={"y" * 300: 1}),
    "unexpected_before_missing": dict(kwargs={"msg": "m", "foo": 1}),
    "unexpected_order": dict(args=(IMAGE,), kwargs={"bar": 2, "foo": 1}),
    "twice_before_unexpected": dict(args=(IMAGE,), kwargs={"im_inp": IMAGE, "foo": 1}),
    "unexpected_before_twice": dict(args=(IMAGE,), kwargs={"foo": 1, "im_inp": IMAGE}),
    "unexpected_before_count": dict(args=(IMAGE, "m", 3), kwargs={"foo": 1}),
    "keyword_not_string": dict(args=(IMAGE,), kwargs={1: 2}),
    "keyword_subclass": dict(args=(IMAGE,), kwargs={MyStr("msg"): "sub"}),
    "keyword_equal_to_msg_by_its_comparison": dict(args=(IMAGE,), kwargs={ComparingKey("zzz", "msg"): "by eq"}),
    "keyword_refusing_comparison": dict(args=(IMAGE,), kwargs={ComparingKey("zzz", None): 1}),
    "empty_keywords": dict(args=(IMAGE,), kwargs={}),
    "empty_keywords_none_given": dict(kwargs={}),
}
for _name, _call in _calls.items():
    SCENARIOS["call_" + _name] = call_scenario(_call.get("args", ()), _call.get("kwargs", {}),
                                              _call.get("stdout", "recorder"))


@after_import
def call_site_errors(ctx):
    f = ctx.module()._show_img
    image = ctx.image
    ctx.run("merged twice", lambda: f(im_inp=image, **{"im_inp": image}))
    ctx.run("not a mapping", lambda: f(image, **5))
    ctx.run("not an iterable", lambda: f(*5))
    ctx.run("star args", lambda: f(*[image, "star"]))


@after_import
def call_cv2_deleted(ctx):
    del ctx.module().cv2
    ctx.call("call", ctx.image, "before the window")


class CollidingName(str):
    """A key that shares the hash of "cv2" and refuses to be compared."""

    def __hash__(self):
        return hash("cv2")

    def __eq__(self, other):
        raise ZeroDivisionError("no comparison of this key")


@after_import
def call_global_lookup_fails(ctx):
    # The lookup of cv2 meets a key whose comparison raises: the statement
    # fails with that error, as the interpreter's global lookup does.
    namespace = vars(ctx.module())
    del namespace["cv2"]
    namespace[CollidingName("vc2")] = None
    ctx.call("call", ctx.image, "printed first")


@after_import
def call_cv2_replaced(ctx):
    ctx.module().cv2 = Shaped((1, 2))
    ctx.call("call", ctx.image)


@after_import
def call_cv2_module_getattr(ctx):
    # A module's __getattr__ answers for a name that its dictionary lacks.
    cv2 = ctx.cv2
    saved = cv2.namedWindow
    del cv2.namedWindow
    cv2.__getattr__ = lambda name: (lambda *args: cv2.log.append(["lazy " + name] + [cv2.describe(a) for a in args]))
    try:
        ctx.call("call", ctx.image)
    finally:
        del cv2.__getattr__
        cv2.namedWindow = saved


@after_import
def call_through_instance(ctx):
    Holder.show = ctx.module()._show_img
    try:
        ctx.run("instance", lambda: Holder().show("msg"))
    finally:
        del Holder.show


@after_import
def call_bound_window_methods(ctx):
    # Each window function a bound method in turn, with its instance and
    # from none to three arguments; Escape, so that destroyAllWindows runs.
    ctx.cv2.behaviour["waitKey"] = lambda: 27
    for name in ["namedWindow", "resizeWindow", "moveWindow", "imshow", "waitKey", "destroyAllWindows"]:
        window = Window(ctx.cv2, name)
        setattr(ctx.cv2, name, window.run)
        try:
            ctx.call(name, ctx.image)
        finally:
            setattr(ctx.cv2, name, window.original)


@after_import
def call_window_fails(ctx):
    def fail(*args):
        raise ctx.cv2.error("cannot move")

    ctx.cv2.behaviour["moveWindow"] = fail
    ctx.call("call", ctx.image, "shown before the failure")


@after_import
def call_window_functions_missing(ctx):
    # Each of cv2's names that _show_img reads, missing in turn; Escape, so
    # that destroyAllWindows is read too.
    ctx.cv2.behaviour["waitKey"] = lambda: 27
    for name in ["namedWindow", "WINDOW_NORMAL", "resizeWindow", "moveWindow", "imshow", "waitKey",
                 "destroyAllWindows"]:
        saved = getattr(ctx.cv2, name)
        delattr(ctx.cv2, name)
        try:
            ctx.call(name, ctx.image)
        finally:
            setattr(ctx.cv2, name, saved)


@after_import
def call_key_codes(ctx):
    for name in ("int_27", "float_27", "high_bits", "string_27", "eq_raises", "eq_bad_truth"):
        ctx.cv2.behaviour["waitKey"] = (lambda key: (lambda: key()))(_keys[name])
        ctx.call(name, ctx.image)


def outcome(action):
    try:
        return ["ok", repr(action())]
    except Exception as error:  # what the operation raises is the subject
        return [type(error).__name__, str(error)]


def referents_among(f):
    """How many times the collector is shown each of the function's parts, by
    identity (name and qualified name are one object)."""
    import gc

    f.__annotations__  # made on first use
    referents = gc.get_referents(f)
    parts = ["__globals__", "__code__", "__dict__", "__name__", "__qualname__", "__module__", "__defaults__",
             "__annotations__"]
    return {part: sum(r is getattr(f, part) for r in referents) for part in parts}


def function_protocol(f, module):
    """What the interpreter's own protocol gives for a function object: its
    __dict__ got, deleted, set to a non-dict and to a dict; what the cycle
    collector sees of it; a weak reference and its callback once the last
    reference to the function goes."""
    import gc

    def set_dict(value):
        f.__dict__ = value

    def delete_dict():
        del f.__dict__

    notes = {
        "get dict": outcome(lambda: f.__dict__),
        "delete dict": outcome(delete_dict),
        "set dict to int": outcome(lambda: set_dict(5)),
        "set dict": outcome(lambda: set_dict({"note": "kept"})),
        "attribute from dict": outcome(lambda: f.note),
        "tracked": gc.is_tracked(f),
        "referents": outcome(lambda: referents_among(f)),
    }
    notes["type params"] = repr(getattr(f, "__type_params__", "none before 3.12"))
    called = []

    def callback(r):
        called.append(r() is None)
        gc.collect()  # the collector must not meet the function being freed

    reference = weakref.ref(f, callback)
    # The last reference goes: the function is freed at once, no collector
    # involved, and its weak references with it.
    del f
    delattr(module, "_show_img")
    notes["weakref callback ran on release"] = list(called)
    notes["weakref cleared"] = reference() is None
    return notes


@after_import
def show_img_protocol(ctx):
    ctx.note("protocol", function_protocol(ctx.module()._show_img, ctx.module()))


@after_import
def call_many_times_with_python_callee(ctx):
    # More calls than the recursion limit: each must leave the depth as it found it.
    f = ctx.module()._show_img
    saved = ctx.cv2.namedWindow
    ctx.cv2.namedWindow = lambda name, flags: None

    def many():
        for i in range(3000):
            f(ctx.image)
            del ctx.cv2.log[:]
        return i + 1

    try:
        ctx.run("calls", many)
    finally:
        ctx.cv2.namedWindow = saved


@after_import
def call_failures_at_lines_in_any_order(ctx):
    # One process, failures at lines high and low in turn: each traceback
    # names its own line, whatever entries came before.
    cv2 = ctx.cv2

    def fail(*args):
        raise cv2.error("failed here")

    steps = [("imshow", 14), ("shape", 10), ("moveWindow", 13), ("print", 9), ("resizeWindow", 12),
             ("shape", 10), ("namedWindow", 11), ("imshow", 14), ("print", 9)]
    for name, line in steps:
        if name == "shape":
            ctx.call("line %d" % line, Shaped((5,)))
        elif name == "print":
            ctx.call("line %d" % line, ctx.image, "message", stdout="failing")
        else:
            cv2.behaviour[name] = fail
            try:
                ctx.call("line %d" % line, ctx.image)
            finally:
                del cv2.behaviour[name]


@after_import
def call_repeatedly(ctx):
    for i in range(3):
        ctx.call("call %d" % i, ctx.image, "again")


# The scenarios of each import's own state, subinterpreters and the reads
# _show_img may keep between calls: scenarios_state.py, which registers them
# here (run as a script, this file is not yet the module "scenarios").
sys.modules.setdefault("scenarios", sys.modules[__name__])
import scenarios_state  # noqa: E402,F401


def main():
    target, name = sys.argv[1], sys.argv[2]
    sys.path[:0] = [target, os.path.join(HERE, "standins")]
    out = sys.stdout
    ctx = Context()
    SCENARIOS[name](ctx)
    json.dump(ctx.steps, out, indent=1, sort_keys=True)
    out.write("\n")


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(SCENARIOS))
    else:
        main()
