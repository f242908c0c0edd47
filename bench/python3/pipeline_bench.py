"""The whole import on a 24-megapixel image with the real cv2 and numpy: the
module against the Python 3 script, each imported in a new interpreter, the
window functions doing nothing (no display is needed):

    python3 bench/python3/pipeline_bench.py MODULE_DIR [ROUNDS]

Prints the best and the median time of the import of each, and the ratio of
the best times.
"""
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT_DIR = os.path.join(HERE, "..", "..", "tests", "python3", "script")

CHILD = r"""
import sys, time
sys.path.insert(0, sys.argv.pop(1))
import cv2
for name in ("namedWindow", "resizeWindow", "moveWindow", "imshow", "destroyAllWindows"):
    setattr(cv2, name, lambda *args: None)
cv2.waitKey = lambda *args: 27
start = time.perf_counter()
import tonesplit
print(time.perf_counter() - start)
"""


def make_image(path):
    import cv2
    import numpy

    height, width = 4000, 6000  # 24 megapixels
    rows = numpy.linspace(40, 230, height, dtype=numpy.float32)[:, None]
    columns = numpy.linspace(0, 60, width, dtype=numpy.float32)[None, :]
    light = (rows - columns).clip(0, 255).astype(numpy.uint8)
    image = cv2.merge([light, light, light])
    for line in range(40):
        cv2.putText(image, "tonesplit threshold demonstration %d" % line, (100, 200 + line * 95),
                    cv2.FONT_HERSHEY_SIMPLEX, 3, (20, 20, 20), 6)
    cv2.imwrite(path, image)


def time_import(directory, image):
    output = subprocess.run([sys.executable, "-c", CHILD, directory, image], check=True,
                            stdout=subprocess.PIPE).stdout
    return float(output.decode().split()[-1])


def main():
    module_dir = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "large.png")
        make_image(image)
        times = {"module": [], "script": []}
        for _ in range(rounds):  # interleaved, so that both see the same machine
            times["module"].append(time_import(module_dir, image))
            times["script"].append(time_import(SCRIPT_DIR, image))
    import cv2

    print("Python %s, cv2 %s; 6000x4000 image, %d rounds" % (sys.version.split()[0], cv2.__version__, rounds))
    print("| import tonesplit | best | median |")
    print("|---|---|---|")
    for side in ("module", "script"):
        print("| %s | %.1f ms | %.1f ms |" % (side, min(times[side]) * 1e3, statistics.median(times[side]) * 1e3))
    print("module / script (best): %.3f" % (min(times["module"]) / min(times["script"])))


main()
