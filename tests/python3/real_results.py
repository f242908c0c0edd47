"""The module's results on Python 3 with the real cv2 and numpy, written as
host_results writes them on the host:

    python3 real_results.py MODULE_DIR IMAGE OUT_DIR
"""
import os
import sys

module_dir, image, out = sys.argv[1:4]
sys.path.insert(0, module_dir)
import cv2  # noqa: E402  (the real binding, after the module's folder)

shown = []
for name in ("namedWindow", "resizeWindow", "moveWindow", "destroyAllWindows"):
    setattr(cv2, name, lambda *args: None)
cv2.imshow = lambda name, picture: shown.append(picture)
cv2.waitKey = lambda *args: 27
sys.argv = ["tonesplit", image]
import tonesplit  # noqa: E402

with open(os.path.join(out, "levels.txt"), "w") as levels:
    for name in ("thresh_val", "_"):
        levels.write("%s %.17g\n" % (name, getattr(tonesplit, name)))
    images = [(name, getattr(tonesplit, name)) for name in ("im_gray", "im_thresh_1", "im_thresh_2")]
    for name, picture in images + [("composite", shown[-1])]:
        levels.write("%s %s %s\n" % (name, tuple(picture.shape), picture.dtype))
        with open(os.path.join(out, name + ".bin"), "wb") as data:
            data.write(picture.tobytes())
