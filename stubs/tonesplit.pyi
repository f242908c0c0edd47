"""Importing tonesplit runs the demonstration on the image that sys.argv[1]
names: gray, binarised at Otsu's level and at 1.5 times it, side by side in
the window "Example" until a key is pressed (Escape closes it)."""

from typing import Any, Optional

import numpy

# Shows im_inp in the window "Example" at (600, 20), sized to 80% of the
# image, and waits for a key; Escape closes the window. Prints
# "[IMAGE] " + msg first when msg is not None.
def _show_img(im_inp: numpy.ndarray[Any, Any], msg: Optional[str] = None) -> None: ...
