"""Builds the tonesplit extension module against the running interpreter,
CPython 2.7 or 3.8 and later:

    python2.7 setup.py build_ext --inplace
    python3 -m pip install --no-build-isolation .     # pyproject.toml: setuptools
"""
import glob
import os
import sys

if sys.version_info[0] >= 3:
    from setuptools import setup, Extension
else:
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

options = {}
python3 = {}
if sys.version_info[0] >= 3:
    # The module alone: no package or module of Python code to look for in
    # the tree; and setuptools' own build folder beside CMake's build/.
    python3 = dict(packages=[], py_modules=[], python_requires=">=3.8")
    options = {"build": {"build_base": os.path.join(HERE, "build-setuptools")}}

setup(
    name="tonesplit",
    version="1.0",
    description="Otsu thresholding demonstration shown in an OpenCV window",
    ext_modules=[tonesplit],
    options=options,
    **python3
)
