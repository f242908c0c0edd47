"""Builds tonesplit for the running interpreter: on CPython 2.7 with the
project's cv2 and numpy,

    python2.7 setup.py build_ext --inplace
    python2.7 -c "import tonesplit" photo.jpg

and on CPython 3.8 and later alone (the distribution's cv2 and numpy serve),
with setuptools, through pip and pyproject.toml or directly:

    python3 -m pip install --no-build-isolation .
    python3 setup.py build_ext --inplace

tonesplit is C++11 over the interpreter's public API. cv2 and numpy are C++17
over OpenCV, whose flags come from `pkg-config opencv4 x11`.
"""
import glob
import os
import subprocess
import sys

PYTHON3 = sys.version_info[0] >= 3
if PYTHON3:
    from setuptools import setup, Extension
    from setuptools.command.build_ext import build_ext
else:
    from distutils.command.build_ext import build_ext
    from distutils.core import setup, Extension

HERE = os.path.dirname(os.path.abspath(__file__))
# Only the entry leaves each module; -Wno-register: 2.7's headers declare
# register variables, which C++17 no longer has.
HIDDEN = ["-fvisibility=hidden", "-fvisibility-inlines-hidden", "-fno-strict-aliasing"]
WARNINGS = ["-Wall", "-Wextra", "-Wno-unused-parameter", "-Wno-missing-field-initializers"]


def sources(*folders):
    # What only one interpreter generation has is in files of its own:
    # *_python2.cpp for 2.7, *_python3.cpp for 3.x.
    other = "_python2.cpp" if PYTHON3 else "_python3.cpp"
    found = []
    for folder in folders:
        found.extend(path for path in sorted(glob.glob(os.path.join(HERE, folder, "*.cpp")))
                     if not path.endswith(other))
    return found


def pkg_config(option):
    output = subprocess.check_output(["pkg-config", option, "opencv4", "x11"])
    return output.decode("ascii").split()


tonesplit = Extension(
    "tonesplit",
    sources=sources("state", "protocol", "pipeline", "display", "module"),
    include_dirs=[HERE],
    language="c++",
    extra_compile_args=["-std=c++11"] + HIDDEN + WARNINGS,
    extra_link_args=["-Wl,--version-script=" + os.path.join(HERE, "module", "tonesplit.map")],
)

def project_modules():
    """The project's own cv2 and numpy, for a 2.7."""
    numpy = Extension(
        "numpy",
        sources=sources("extensions/numpy"),
        language="c++",
        extra_compile_args=["-std=c++17", "-Wno-register"] + HIDDEN + WARNINGS + pkg_config("--cflags"),
        extra_link_args=pkg_config("--libs"),
    )
    cv2 = Extension(
        "cv2",
        sources=sources("extensions/cv2"),
        include_dirs=[os.path.join(HERE, "extensions", "numpy")],
        language="c++",
        extra_compile_args=["-std=c++17", "-Wno-register"] + HIDDEN + WARNINGS + pkg_config("--cflags"),
        extra_link_args=pkg_config("--libs"),
    )
    return [numpy, cv2]


class build_cxx_ext(build_ext):
    """build_ext without the interpreter's C-only warning flag, which every
    C++ compilation would otherwise warn about."""

    def build_extensions(self):
        flags = self.compiler.compiler_so
        if "-Wstrict-prototypes" in flags:
            flags.remove("-Wstrict-prototypes")
        build_ext.build_extensions(self)


if PYTHON3:
    # The module alone: no package or module of Python code to look for in
    # the tree; and setuptools' own build folder beside CMake's build/.
    python_specific = dict(ext_modules=[tonesplit], packages=[], py_modules=[], python_requires=">=3.8",
                           options={"build": {"build_base": os.path.join(HERE, "build-setuptools")}})
else:
    python_specific = dict(ext_modules=[tonesplit] + project_modules())

setup(
    name="tonesplit",
    version="1.0",
    description="Otsu thresholding demonstration shown in an OpenCV window",
    cmdclass={"build_ext": build_cxx_ext},
    **python_specific
)
