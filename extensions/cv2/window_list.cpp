/* The windows this process opened through cv2. OpenCV keeps no list that
 * it shares, and waitKey must know when the user has closed the last one. */
#include "cv2.h"

#include <opencv2/highgui.hpp>

#include <map>
#include <vector>

static std::map<std::string, Cv2Window> &windows(void) {
  static std::map<std::string, Cv2Window> list;
  return list;
}

Cv2Window *cv2_find_window(const std::string &name) {
  auto found = windows().find(name);
  return found == windows().end() ? NULL : &found->second;
}

Cv2Window *cv2_note_window(const std::string &name, int flags) {
  return &windows().emplace(name, Cv2Window{flags, cv::Size(), cv::Mat(), 0}).first->second;
}

void cv2_forget_window(const std::string &name) { windows().erase(name); }

void cv2_forget_all_windows(void) { windows().clear(); }

bool cv2_has_windows(void) { return !windows().empty(); }

bool cv2_any_window_visible(void) {
  for (const auto &window : windows()) {
    try {
      if (cv::getWindowProperty(window.first, cv::WND_PROP_VISIBLE) > 0) return true;
    } catch (const cv::Exception &) {
      /* The toolkit no longer knows it: not visible. */
    }
  }
  return false;
}

std::vector<std::string> cv2_window_names(void) {
  std::vector<std::string> names;
  for (const auto &window : windows()) names.push_back(window.first);
  return names;
}
