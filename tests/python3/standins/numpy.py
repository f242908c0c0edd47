"""A recording numpy for the Python 3 checks: hstack of the stand-in images."""
import cv2

behaviour = {}


def _hstack(images):
    shapes = [image.shape for image in images]
    return cv2.Image("composite", (shapes[0][0], sum(shape[1] for shape in shapes)))


def hstack(*args, **kwargs):
    return cv2._call("hstack", behaviour.get("hstack", _hstack), *args, **kwargs)
