/* Whether windows can be opened. OpenCV's window toolkit (Qt on this
 * distribution) ends the process when it cannot connect to a display, so the
 * display is opened here first, through Xlib, which only reports failure. */
#include "cv2.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

static bool display_reached;

/* Qt platforms that draw without any display. */
static bool platform_needs_no_display(void)
{
    const char *platform = getenv("QT_QPA_PLATFORM");
    return platform != NULL && (strcmp(platform, "offscreen") == 0 || strcmp(platform, "minimal") == 0);
}

int cv2_require_display(void)
{
    if (display_reached || platform_needs_no_display())
        return 0;
    const char *name = getenv("DISPLAY");
    if (name == NULL || name[0] == '\0') {
        cv2_set_error("cannot open a window: no display is set (DISPLAY is empty). "
                      "Run under an X server, for example a virtual one with "
                      "'xvfb-run -a COMMAND', or set DISPLAY to a display that answers");
        return -1;
    }
    Display *display = XOpenDisplay(name);
    if (display == NULL) {
        PyErr_Format(cv2_error,
                     "cannot open a window: the display '%.200s' cannot be reached (is its X server running?). "
                     "Run under an X server, for example a virtual one with 'xvfb-run -a COMMAND', "
                     "or set DISPLAY to a display that answers",
                     name);
        return -1;
    }
    XCloseDisplay(display);
    display_reached = true;
    return 0;
}
