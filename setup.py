"""Builds the tonesplit extension module against the running CPython 2.7:

    python2.7 setup.py build_ext --inplace
"""
import glob
import os

from distutils.core import setup, Extension

HERE = os.path.dirname(os.path.abspath(__file__))


def sources():
    found = []
    for folder in ("state", "protocol", "pipeline", "display", "module"):
        found.extend(sorted(glob.glob(os.path.join(folder, "*.cpp"))))
    return found


tonesplit = Extension(
    "tonesplit",
    sources=sources(),
    include_dirs=[HERE],
    language="c++",
    extra_compile_args=["-std=c++11", "-fvisibility=hidden", "-fno-strict-aliasing"],
    extra_link_args=["-Wl,--version-script=" + os.path.join(HERE, "module", "tonesplit.map")],
)

setup(
    name="tonesplit",
    version="1.0",
    description="Otsu thresholding demonstration shown in an OpenCV window",
    ext_modules=[tonesplit],
)
