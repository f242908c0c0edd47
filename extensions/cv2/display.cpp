/* What cv2 reads of the X display through Xlib, which only reports
 * failure where the window toolkit would end the process. */
#include "cv2.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool cv2_x_display_answers(const char *name) {
  Display *display = XOpenDisplay(name);
  if (display == NULL) return false;
  XCloseDisplay(display);
  return true;
}

/* The first `count` values of the CARDINAL property `name` of `window`; false
 * when the window does not have that many. */
static bool read_cardinals(Display *display, Window window, const char *name, long *values, long count) {
  Atom atom = XInternAtom(display, name, True);
  if (atom == None) return false;
  Atom type;
  int format;
  unsigned long found_count, after;
  unsigned char *data = NULL;
  bool found = false;
  if (XGetWindowProperty(display, window, atom, 0, count, False, XA_CARDINAL, &type, &format, &found_count, &after,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32 && found_count >= (unsigned long)count) {
    memcpy(values, data, count * sizeof(long));
    found = true;
  }
  if (data != NULL) XFree(data);
  return found;
}

/* The work area of the first desktop, as a window manager publishes it
 * (_NET_WORKAREA: x, y, width, height per desktop). */
static bool work_area(Display *display, cv::Rect *area) {
  long values[4];
  if (!read_cardinals(display, DefaultRootWindow(display), "_NET_WORKAREA", values, 4)) return false;
  *area = cv::Rect((int)values[0], (int)values[1], (int)values[2], (int)values[3]);
  return area->width > 0 && area->height > 0;
}

bool cv2_usable_area(cv::Rect *area) {
  if (!cv2_platform_is_xcb()) return false;
  Display *display = XOpenDisplay(getenv("DISPLAY"));
  if (display == NULL) return false;
  if (!work_area(display, area)) {
    int screen = DefaultScreen(display);
    *area = cv::Rect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
  }
  XCloseDisplay(display);
  return true;
}

static bool is_own_window(Display *display, Window window, const std::string &name) {
  char *title = NULL;
  if (XFetchName(display, window, &title) == 0 || title == NULL) return false;
  bool same = name == title;
  XFree(title);
  if (!same) return false;
  long pid;
  if (!read_cardinals(display, window, "_NET_WM_PID", &pid, 1))
    return true; /* a window without the property is taken as ours */
  return pid == (long)getpid();
}

/* The window itself, or, under a window manager, the frame around it (one
 * level further down). */
static bool find_frame(Display *display, Window parent, const std::string &name, int depth, cv::Size *size) {
  Window root, up, *children = NULL;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return false;
  bool found = false;
  cv::Size inner;
  for (unsigned int i = 0; i < count && !found; i++) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (is_own_window(display, children[i], name) || (depth > 0 && find_frame(display, children[i], name, 0, &inner))) {
      *size = cv::Size(attributes.width, attributes.height);
      found = true;
    }
  }
  if (children != NULL) XFree(children);
  return found;
}

bool cv2_window_frame_size(const std::string &name, cv::Size *size) {
  if (!cv2_platform_is_xcb()) return false;
  Display *display = XOpenDisplay(getenv("DISPLAY"));
  if (display == NULL) return false;
  bool found = find_frame(display, DefaultRootWindow(display), name, 1, size);
  XCloseDisplay(display);
  return found;
}
