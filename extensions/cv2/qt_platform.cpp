/* Whether windows can be opened. OpenCV's window toolkit (Qt on this
 * distribution) ends the process when the platform it is asked for cannot
 * start, so what each platform needs is checked here first, and a missing
 * one is a cv2.error that names it.
 *
 * QT_QPA_PLATFORM is read as Qt reads it: platforms separated by ';', tried
 * in turn until one starts, each "name[:options]" with the name in any case;
 * unset or empty means xcb. */
#include "cv2.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

enum class Need { nothing, x_display, wayland_compositor, framebuffer, drm_device };

struct KnownPlatform {
  const char *name;
  Need need;
  bool displayless; /* draws on no screen at all: no key can ever come */
};

/* The platform plugins Qt 5 ships on Linux. */
static const KnownPlatform known_platforms[] = {
    {"xcb", Need::x_display, false},
    {"offscreen", Need::nothing, true},
    {"minimal", Need::nothing, true},
    {"vnc", Need::nothing, false}, /* keys come from a VNC viewer */
    {"wayland", Need::wayland_compositor, false},
    {"wayland-egl", Need::wayland_compositor, false},
    {"wayland-xcomposite-egl", Need::wayland_compositor, false},
    {"wayland-xcomposite-glx", Need::wayland_compositor, false},
    {"linuxfb", Need::framebuffer, false},
    {"eglfs", Need::drm_device, false},
    {"minimalegl", Need::drm_device, false},
    {"vkkhrdisplay", Need::drm_device, false},
};

static const KnownPlatform *chosen_platform; /* once one has been found able to start */

static const KnownPlatform *find_known(const std::string &name) {
  for (const KnownPlatform &platform : known_platforms)
    if (name == platform.name) return &platform;
  return NULL;
}

/* Empty when the X display can be opened; else why not. */
static std::string x_display_problem(void) {
  const char *name = getenv("DISPLAY");
  if (name == NULL) return "DISPLAY is not set, so there is no X display to open it on";
  if (name[0] == '\0') return "DISPLAY is empty, so there is no X display to open it on";
  if (cv2_x_display_answers(name)) return "";
  return std::string("the display '") + name + "' cannot be reached (is its X server running?)";
}

static std::string wayland_problem(void) {
  const char *display = getenv("WAYLAND_DISPLAY");
  std::string path = display != NULL && display[0] != '\0' ? display : "wayland-0";
  if (path[0] != '/') {
    const char *runtime_dir = getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == NULL || runtime_dir[0] == '\0')
      return "it needs a Wayland compositor, and XDG_RUNTIME_DIR, where its socket would be, is not set";
    path = std::string(runtime_dir) + "/" + path;
  }
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  bool answers = false;
  if (path.size() < sizeof address.sun_path) {
    memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    answers = fd >= 0 && connect(fd, (struct sockaddr *)&address, sizeof address) == 0;
    if (fd >= 0) close(fd);
  }
  if (answers) return "";
  return "it needs a Wayland compositor, and none answers at '" + path + "'";
}

/* linuxfb takes its device from the option fb=PATH. */
static std::string framebuffer_problem(const std::string &options) {
  std::string device = "/dev/fb0";
  size_t start = 0;
  while (start <= options.size()) {
    size_t end = options.find(':', start);
    if (end == std::string::npos) end = options.size();
    std::string option = options.substr(start, end - start);
    if (option.compare(0, 3, "fb=") == 0) device = option.substr(3);
    start = end + 1;
  }
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  return "it needs the framebuffer device '" + device + "', which cannot be opened (" + strerror(errno) + ")";
}

static std::string drm_problem(void) {
  glob_t found;
  bool any = glob("/dev/dri/card*", 0, NULL, &found) == 0 && found.gl_pathc > 0;
  bool opened = false;
  for (size_t i = 0; any && i < found.gl_pathc && !opened; i++) {
    int fd = open(found.gl_pathv[i], O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      opened = true;
    }
  }
  globfree(&found);
  return opened ? "" : "it needs a graphics device (/dev/dri/card*), and none can be opened";
}

/* Empty when `entry` ("name[:options]") can start; else why not. */
static std::string platform_problem(const std::string &entry, const KnownPlatform **platform) {
  size_t colon = entry.find(':');
  std::string name = entry.substr(0, colon);
  std::string options = colon == std::string::npos ? "" : entry.substr(colon + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  *platform = find_known(name);
  if (*platform == NULL) {
    if (name.empty()) return "an empty platform name is no Qt platform";
    return "'" + name + "' is no Qt platform this cv2 knows (xcb for an X display; offscreen or minimal for none)";
  }
  switch ((*platform)->need) {
    case Need::nothing:
      return "";
    case Need::x_display:
      return x_display_problem();
    case Need::wayland_compositor:
      return wayland_problem();
    case Need::framebuffer:
      return framebuffer_problem(options);
    case Need::drm_device:
      return drm_problem();
  }
  return "";
}

static const char advice[] =
    ". Run the demonstration with ./run, which starts a virtual display when there is none and presses Escape "
    "for you; or set DISPLAY to a display that answers; or set QT_QPA_PLATFORM=offscreen to draw on no screen";

/* What Qt's start on an X display adds to the address space (its libraries,
 * and threads with their stacks and malloc arenas), measured with OpenCV
 * 4.6 and Qt 5.15: some 330 MB, and a margin. Short of it, Qt fails to load
 * its platform plugin and ends the process, or waits forever for a thread
 * that could not start. */
static const long long qt_xcb_start_bytes = 400LL << 20;

static int check_room_to_start(const KnownPlatform *platform) {
  long long limit = 0, left = cv2_address_space_left(&limit);
  if (platform->need != Need::x_display || left < 0 || left >= qt_xcb_start_bytes) return 0;
  PyErr_Format(cv2_error,
               "cannot open a window: the address-space limit (ulimit -v, %lld MB) leaves %lld MB, and the window "
               "toolkit needs about %lld MB to start on an X display. Raise the limit (ulimit -v), or set "
               "QT_QPA_PLATFORM=offscreen to draw on no screen",
               limit >> 20, left >> 20, qt_xcb_start_bytes >> 20);
  return -1;
}

int cv2_require_display(void) {
  if (chosen_platform != NULL) return 0;
  const char *setting = getenv("QT_QPA_PLATFORM");
  std::string list = setting != NULL && setting[0] != '\0' ? setting : "xcb";
  std::string problems;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const KnownPlatform *platform;
    std::string problem = platform_problem(list.substr(start, end - start), &platform);
    if (problem.empty()) {
      if (check_room_to_start(platform) < 0) return -1;
      chosen_platform = platform;
      return 0;
    }
    /* Named unless it is the default that nobody asked for. */
    if (platform != NULL && setting != NULL && setting[0] != '\0')
      problem = "the Qt platform '" + std::string(platform->name) + "' cannot start: " + problem;
    problems += (problems.empty() ? "" : "; ") + problem;
    if (end == list.size()) break;
    start = end + 1;
  }
  std::string message = "cannot open a window: " + problems;
  if (setting != NULL && setting[0] != '\0') message += " (QT_QPA_PLATFORM is '" + std::string(setting) + "')";
  message += advice;
  cv2_set_error(message.c_str());
  return -1;
}

bool cv2_platform_is_displayless(void) { return chosen_platform != NULL && chosen_platform->displayless; }

bool cv2_platform_is_xcb(void) { return chosen_platform != NULL && chosen_platform->need == Need::x_display; }
