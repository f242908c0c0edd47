"""Builds tonesplit for the running interpreter through the project's CMake
build (CMakeLists.txt holds the one list of sources and flags): on CPython
2.7 with the project's cv2 and numpy, on CPython 3.8 and later alone (the
distribution's cv2 and numpy serve). Needs cmake, ninja and g++; docs/building.md
gives the commands. For a 3.x the wheel also carries the type stub
(stubs/tonesplit.pyi) as the stub package tonesplit-stubs, where type
checkers look for it.
"""
import os
import shutil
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
BUILD_BASE = os.path.join(HERE, "build-setuptools")


# The interpreter itself, whichever link or virtual environment runs it.
INTERPRETER = os.path.realpath(sys.executable)


def tree_name():
    """One CMake tree per interpreter: two of one version (the
    distribution's and pyenv's 3.11) would otherwise rebuild each other's
    objects."""
    return "cmake-py%d%d%s" % (sys.version_info[0], sys.version_info[1],
                               "".join(c if c.isalnum() or c in "._" else "-" for c in INTERPRETER))


class cmake_build_ext(build_ext):
    """Builds the extensions as CMake targets of the same names and copies
    each where setuptools (or distutils) expects it."""

    def build_extensions(self):
        tree = os.path.join(BUILD_BASE, tree_name())
        if not os.path.isdir(tree):
            os.makedirs(tree)
        lock = open(os.path.join(tree, ".lock"), "w")
        try:
            lock_tree(lock, tree)
            run("cmake", "-S", HERE, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                "-DTONESPLIT_TESTS=OFF", "-DTONESPLIT_PYTHON=" + INTERPRETER)
            run("cmake", "--build", tree, "--target", *[ext.name for ext in self.extensions])
            for ext in self.extensions:
                built = os.path.join(tree, "lib", os.path.basename(self.get_ext_filename(ext.name)))
                target = self.get_ext_fullpath(ext.name)
                if not os.path.isdir(os.path.dirname(target)):
                    os.makedirs(os.path.dirname(target))
                shutil.copyfile(built, target)
                shutil.copymode(built, target)
        finally:
            lock.close()
        if PYTHON3 and not self.inplace:
            self.add_stub()

    def add_stub(self):
        """stubs/ as the package tonesplit-stubs (tonesplit.pyi as its
        __init__.pyi, and py.typed): a type checker finds no stub of a
        lone module in site-packages, only a package's."""
        package = os.path.join(self.build_lib, "tonesplit-stubs")
        self.mkpath(package)
        for source, name in (("tonesplit.pyi", "__init__.pyi"), ("py.typed", "py.typed")):
            self.copy_file(os.path.join(HERE, "stubs", source), os.path.join(package, name))


def run(*command):
    try:
        subprocess.check_call(command)
    except OSError as error:
        sys.exit("setup.py: %s could not run (%s); the build needs cmake, ninja-build and g++" % (command[0], error))
    except subprocess.CalledProcessError as error:
        sys.exit("setup.py: %s failed with status %d (its output is above)" % (" ".join(command), error.returncode))


def lock_tree(lock, tree):
    import fcntl
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except (IOError, OSError):
        sys.stderr.write("Waiting for the other build that is using %s ...\n" % tree)
        fcntl.flock(lock, fcntl.LOCK_EX)


# No sources here: CMake knows them.
modules = [Extension("tonesplit", sources=[])]
if PYTHON3:
    python_specific = dict(packages=[], py_modules=[], python_requires=">=3.8")
else:
    modules += [Extension("cv2", sources=[]), Extension("numpy", sources=[])]
    python_specific = {}

setup(
    name="tonesplit",
    version="1.0",
    description="Otsu thresholding demonstration shown in an OpenCV window",
    ext_modules=modules,
    cmdclass={"build_ext": cmake_build_ext},
    # setuptools' and distutils' own folders beside CMake's build trees.
    options={"build": {"build_base": BUILD_BASE}},
    **python_specific
)
