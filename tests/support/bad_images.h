// Bad image files that more than one suite feeds: the ones cv2.imread cannot
// read (it returns None for each), and the error OpenCV raises when None
// reaches cvtColor. Header-only, so that the tests of cv2 and those of the
// module share the table without linking each other's code.
#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "support/vision.h"

namespace badimages {

struct BadImageFile {
  const char *name;
  std::string path;
};

// A missing file, an empty one, a JPEG cut after its first 40 bytes, a
// directory and a text file, made in `dir`.
inline std::vector<BadImageFile> unreadable_files(const vision::TempDir &dir) {
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", vision::noisy_gradient(64, 64, 2), jpeg);
  return {
      {"missing file", dir.path("missing.jpg")},
      {"empty file", dir.write("empty.jpg", "")},
      {"truncated JPEG", dir.write("truncated.jpg", std::string(jpeg.begin(), jpeg.begin() + 40))},
      {"directory", dir.path("")},
      {"text file", dir.write("notes.jpg", "not a picture\n")},
  };
}

// What OpenCV's cvtColor says of an empty matrix: the message of the
// cv2.error that the module reports when imread gave None.
inline std::string opencv_error_of_gray_for_none() {
  try {
    cv::Mat gray;
    cv::cvtColor(cv::Mat(), gray, cv::COLOR_BGR2GRAY);
  } catch (const cv::Exception &e) {
    return e.what();
  }
  return "";
}

}  // namespace badimages
