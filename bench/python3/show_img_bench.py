"""_show_img of the module against the Python 3 script's, on one interpreter
and one cv2 whose window functions do nothing (C callables, so that the
routine's own work is what is measured):

    python3 bench/python3/show_img_bench.py MODULE_DIR
    python3 bench/python3/show_img_bench.py MODULE_DIR --calls N module|script

The first form prints the best time per call of each over several rounds,
and their ratio. The second makes N calls of `_show_img(image)` of one side
after the same set-up, and nothing else: run under callgrind with two values
of N, the difference is what the calls cost in instructions
(bench/compare_interpreters.sh --python3 does so).
On an interpreter without cv2 and numpy (pyenv's), the recording stand-ins
of tests/python3/standins take their place, with the same window functions.
"""
import functools
import importlib.util
import os
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "tests", "python3", "script", "tonesplit.py")


class Discard:
    def write(self, text):
        return len(text)


def set_up(module_dir):
    """The cv2 and numpy of the interpreter, or the stand-ins; the image; the
    module's and the script's _show_img."""
    sys.path.insert(0, os.path.abspath(module_dir))
    try:
        import cv2
        import numpy
    except ImportError:
        sys.path.append(os.path.join(HERE, "..", "..", "tests", "python3", "standins"))
        import cv2
        import numpy

        numpy.zeros = lambda shape, dtype: cv2.Image("zeros", shape)
        numpy.uint8 = "uint8"
        cv2.__version__ = numpy.__version__ = "stand-in"

    # Accepting the calls' arguments and returning at once: slice takes one
    # to three arguments; waitKey gives Escape, so destroyAllWindows runs too.
    for name in ("namedWindow", "resizeWindow", "moveWindow", "imshow"):
        setattr(cv2, name, slice)
    cv2.waitKey = functools.partial(int, 27)
    cv2.destroyAllWindows = tuple
    image = numpy.zeros((480, 640, 3), numpy.uint8)
    path = os.path.join(HERE, "..", "..", "samples", "page.jpg")
    sys.argv = ["tonesplit", path]

    import tonesplit

    spec = importlib.util.spec_from_file_location("tonesplit_script", SCRIPT)
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    return cv2, numpy, image, {"module": tonesplit._show_img, "script": script._show_img}


def time_calls(cv2, numpy, image, functions):
    rows = []
    for label, args in [("_show_img(image)", (image,)), ('_show_img(image, "message")', (image, "message"))]:
        times = {}
        saved = sys.stdout
        sys.stdout = Discard()
        try:
            for side in ("module", "script"):
                function = functions[side]
                timer = timeit.Timer(lambda: function(*args))
                number = 20000
                times[side] = min(timer.repeat(repeat=7, number=number)) / number
        finally:
            sys.stdout = saved
        rows.append((label, times["module"], times["script"]))

    print("Python %s, cv2 %s, numpy %s; window functions that do nothing" %
          (sys.version.split()[0], cv2.__version__, numpy.__version__))
    print("| call | module | script | module / script |")
    print("|---|---|---|---|")
    for label, module_time, script_time in rows:
        print("| `%s` | %.0f ns | %.0f ns | %.2f |" %
              (label, module_time * 1e9, script_time * 1e9, module_time / script_time))


def main():
    arguments = sys.argv[1:]  # set_up replaces sys.argv, as the module reads it
    cv2, numpy, image, functions = set_up(arguments[0])
    if arguments[1:2] == ["--calls"]:
        function = functions[arguments[3]]
        for _ in range(int(arguments[2])):
            function(image)
        return
    time_calls(cv2, numpy, image, functions)


main()
