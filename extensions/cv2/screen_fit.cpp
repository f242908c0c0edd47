/* Windows kept within the screen: a picture larger than the screen is shown
 * whole, scaled down, instead of as its top-left corner. */
#include "cv2.h"

#include <algorithm>

cv::Size cv2_fit_size(cv::Size size, const cv::Rect &area) {
  if (size.width <= area.width && size.height <= area.height) return size;
  /* Integer arithmetic: the limiting side comes out exactly at the edge. */
  long long width = size.width, height = size.height;
  if ((long long)area.width * height <= (long long)area.height * width)
    return cv::Size(area.width, (int)std::max(1LL, height * area.width / width));
  return cv::Size((int)std::max(1LL, width * area.height / height), area.height);
}

/* How much of a window of unknown size stays in the area: enough to grab
 * it by its title bar. */
static const int minimum_visible_part = 100;

static int fit_coordinate(int position, int length, int area_start, int area_length) {
  int visible = std::min(length > 0 ? length : minimum_visible_part, area_length);
  return std::max(area_start, std::min(position, area_start + area_length - visible));
}

cv::Point cv2_fit_position(cv::Point position, cv::Size size, const cv::Rect &area) {
  return cv::Point(fit_coordinate(position.x, size.width, area.x, area.width),
                   fit_coordinate(position.y, size.height, area.y, area.height));
}
