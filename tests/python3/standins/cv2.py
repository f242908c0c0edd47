"""A recording cv2 for the Python 3 checks: every call is logged with its
arguments, and a scenario decides through `behaviour` what a call does."""

COLOR_BGR2GRAY = 6
THRESH_BINARY = 0
THRESH_OTSU = 8
WINDOW_NORMAL = 0

log = []
# name -> callable taking the call's arguments; the default below otherwise.
behaviour = {}


class error(Exception):
    pass


class Image:
    """Stands for an array: a label that the log shows, and a shape."""

    def __init__(self, label, shape):
        self.label = label
        self.shape = shape

    def __repr__(self):
        return "<Image %s %r>" % (self.label, self.shape)


def describe(value):
    if isinstance(value, Image):
        return "image:" + value.label
    if isinstance(value, tuple):
        return "(" + ", ".join(describe(v) for v in value) + ")"
    if type(value) in (int, float, str, bool, type(None)):
        return repr(value)
    return type(value).__name__ + ":" + repr(value)


def _call(name, default, *args, **kwargs):
    entry = [name] + [describe(a) for a in args]
    entry += ["%s=%s" % (k, describe(v)) for k, v in kwargs.items()]
    log.append(entry)
    action = behaviour.get(name)
    if action is not None:
        return action(*args, **kwargs)
    return default(*args, **kwargs)


def _imread(path):
    if not isinstance(path, str):
        raise error("imread: the path must be a string, not %s" % type(path).__name__)
    return Image("input", (480, 640, 3))


def _cvt_color(image, code):
    if image is None:
        raise error("cvtColor: no image")
    return Image("gray", tuple(image.shape[:2]))


def _threshold(image, level, maximum, kind):
    if kind == THRESH_BINARY + THRESH_OTSU:
        return 117.0, Image("otsu", image.shape)
    return float(level), Image("binary@%r" % (level,), image.shape)


def _none(*args):
    return None


def imread(*args, **kwargs):
    return _call("imread", _imread, *args, **kwargs)


def cvtColor(*args, **kwargs):
    return _call("cvtColor", _cvt_color, *args, **kwargs)


def threshold(*args, **kwargs):
    return _call("threshold", _threshold, *args, **kwargs)


def namedWindow(*args, **kwargs):
    return _call("namedWindow", _none, *args, **kwargs)


def resizeWindow(*args, **kwargs):
    return _call("resizeWindow", _none, *args, **kwargs)


def moveWindow(*args, **kwargs):
    return _call("moveWindow", _none, *args, **kwargs)


def imshow(*args, **kwargs):
    return _call("imshow", _none, *args, **kwargs)


def waitKey(*args, **kwargs):
    return _call("waitKey", lambda *a: 27, *args, **kwargs)


def destroyAllWindows(*args, **kwargs):
    return _call("destroyAllWindows", _none, *args, **kwargs)
