"""Random calls of _show_img, the module's against the script's, on one
interpreter: the same arguments (positional and keyword, of many kinds),
the same key codes and the same console, drawn from a fixed seed. Each
call must give the same console output, the same cv2 calls and the same
result, or an exception of the same type with the same message.

    python3.X random_calls.py MODULE_DIR [CALLS] [SEED]
"""
import fractions
import importlib.util
import io
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Shaped:
    def __init__(self, shape):
        self.shape = shape


class MyStr(str):
    pass


class Raising:
    def __eq__(self, other):
        raise KeyError("no comparison")

    __hash__ = object.__hash__


class Failing:
    def write(self, text):
        raise OSError("no console")


def pools(cv2):
    values = [
        cv2.Image("picture", (480, 640, 3)), cv2.Image("flat", (3, 641)), cv2.Image("line", (7,)), None, 0, 27,
        -1, 2 ** 70, 1.5, float("nan"), "text", "", MyStr("sub"), b"bytes", [], {}, (), object(), Shaped((5,)),
        Shaped(()), Shaped(7), Shaped("ab"), Shaped([1, 2]), Shaped((2.5, 4.0)), Shaped((True, 3)), Shaped(None),
        Shaped(iter([4, 5])), Shaped({0: 1, 1: 2}), Shaped(range(3)), Shaped(b"xy"), Shaped((1j, 2)),
        fractions.Fraction(3, 2),
    ]
    keys = ["im_inp", "msg", "foo", "mgs", MyStr("msg"), MyStr("im_inp"), "", "_show_img"]
    key_codes = [27, 27.0, 113, -1, 2 ** 40, "27", None, True, complex(27, 0), fractions.Fraction(27),
                 MyStr("x"), Raising()]
    return values, keys, key_codes


def outcome(function, args, kwargs, console, cv2):
    del cv2.log[:]
    saved = sys.stdout
    stream = io.StringIO()
    if console == "deleted":
        del sys.stdout
    else:
        sys.stdout = {"recorder": stream, "none": None, "failing": Failing()}[console]
    try:
        result = ("returned", repr(function(*args, **kwargs)))
    except Exception as error:
        result = ("raised", type(error).__name__, str(error))
    finally:
        sys.stdout = saved
    return result, stream.getvalue(), list(cv2.log)


def main():
    module_dir = os.path.abspath(sys.argv[1])
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261225
    sys.path[:0] = [module_dir, os.path.join(HERE, "standins")]
    import cv2

    cv2.behaviour["waitKey"] = lambda: 27
    sys.argv = ["random_calls.py", "page.jpg"]
    import tonesplit

    spec = importlib.util.spec_from_file_location("script", os.path.join(HERE, "script", "tonesplit.py"))
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)

    values, keys, key_codes = pools(cv2)
    draw = random.Random(seed)
    differences = 0
    kinds = {}
    for number in range(calls):
        # Mostly calls that bind, so that the body is reached as often as
        # the binding fails.
        args = [draw.choice(values) for _ in range(draw.choice([0, 1, 1, 1, 1, 1, 2, 2, 2, 3, 4]))]
        if args and draw.random() < 0.5:
            args[0] = values[draw.choice([0, 1, 2])]
        if len(args) > 1 and draw.random() < 0.5:
            args[1] = draw.choice(["message", "", MyStr("sub"), None, 5, b"b"])
        kwargs = {}
        for _ in range(draw.choice([0, 0, 0, 0, 0, 0, 1, 1, 2, 3])):
            kwargs[draw.choice(keys)] = draw.choice(values)
        key = draw.choice(key_codes)
        cv2.behaviour["waitKey"] = lambda key=key: key
        console = draw.choice(["recorder"] * 6 + ["none", "failing", "deleted"])
        module_side = outcome(tonesplit._show_img, args, kwargs, console, cv2)
        script_side = outcome(script._show_img, args, kwargs, console, cv2)
        kind = script_side[0][0] if script_side[0][0] == "returned" else script_side[0][1]
        kinds[kind] = kinds.get(kind, 0) + 1
        if module_side != script_side:
            differences += 1
            if differences <= 5:
                print("call %d differs: args=%r kwargs=%r key=%r console=%s\n  module: %r\n  script: %r" %
                      (number, args, kwargs, key, console, module_side, script_side))
    print("Python %d.%d.%d: %d random calls of _show_img (%s), %d differ" %
          (sys.version_info[:3] + (calls, ", ".join("%s %d" % k for k in sorted(kinds.items())), differences)))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
