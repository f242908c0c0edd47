"""Runs script.py as the module tonesplit, as an import would, but keeps the
module in sys.modules when it fails (an import would drop it), so that the
globals it left can be read."""
import imp
import sys


def load(path):
    module = imp.new_module("tonesplit")
    module.__file__ = path
    sys.modules["tonesplit"] = module
    with open(path) as source:
        code = compile(source.read(), "tonesplit.py", "exec")
    exec code in module.__dict__
    return module
