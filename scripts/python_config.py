"""Prints, one NAME=VALUE a line, what a build for this interpreter needs.

Runs on 2.7 and on 3.x alike; CMake reads its output.
"""
import os
import sys
import sysconfig


def main():
    config = sysconfig.get_config_var
    libdir = config("LIBDIR") or ""
    ldlibrary = config("LDLIBRARY") or ""
    # Only a shared library can be linked into modules and test programs; a
    # static interpreter resolves its modules' symbols itself.
    library = os.path.join(libdir, ldlibrary)
    if not ldlibrary.endswith(".so") or not os.path.exists(library):
        library = ""
    answers = [
        ("VERSION", "%d.%d" % sys.version_info[:2]),
        ("MAJOR", "%d" % sys.version_info[0]),
        ("EXECUTABLE", sys.executable),
        ("INCLUDE_DIR", sysconfig.get_paths()["include"]),
        ("LIBRARY", library),
        ("LIBRARY_DIR", libdir),
        # 2.7 calls it SO; 3.x EXT_SUFFIX (.cpython-311-x86_64-linux-gnu.so).
        ("EXTENSION_SUFFIX", config("EXT_SUFFIX") or config("SO")),
    ]
    for name, value in answers:
        sys.stdout.write("%s=%s\n" % (name, value))


main()
