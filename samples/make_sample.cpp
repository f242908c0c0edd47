// Makes samples/page.jpg, the picture that ./run shows when given none: a
// page of text lit unevenly from the top left, so that the level Otsu's
// method picks keeps the whole page white while 1.5 times that level turns
// the shadowed corner black.
//
// Build and run once from the source root:
//   g++ -std=c++17 -O2 samples/make_sample.cpp -o /tmp/make_sample $(pkg-config --cflags --libs opencv4)
//   /tmp/make_sample samples/page.jpg
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
    return 2;
  }
  const int width = 500, height = 360;

  // Ink on paper, as a reflectance: 1 for paper, about 0.15 for ink.
  cv::Mat page(height, width, CV_32FC3, cv::Scalar(0.93, 0.96, 0.98));
  const std::vector<std::string> lines = {
      "Thresholding a page of text",   "",
      "A single level splits the",     "pixels into ink and paper.",
      "Otsu's method picks the level", "that best separates the two",
      "groups of gray values. Under",  "uneven light a higher level",
      "also swallows the shadowed",    "paper, as the third panel",
      "shows on the right.",
  };
  int y = 38;
  for (const auto &line : lines) {
    cv::putText(page, line, cv::Point(28, y), cv::FONT_HERSHEY_SIMPLEX, line == lines[0] ? 0.8 : 0.68,
                cv::Scalar(0.15, 0.14, 0.13), 2, cv::LINE_AA);
    y += 29;
  }

  // Light falls off from the top-left corner towards the bottom right.
  cv::Mat light(height, width, CV_32FC3);
  for (int r = 0; r < height; r++) {
    for (int c = 0; c < width; c++) {
      double d = std::hypot(c / double(width), r / double(height)) / std::sqrt(2.0);
      float l = float(0.92 - 0.36 * d);
      light.at<cv::Vec3f>(r, c) = cv::Vec3f(l, l, l);
    }
  }
  cv::Mat lit = page.mul(light) * 255.0;

  cv::Mat noise(height, width, CV_32FC3);
  cv::RNG rng(20261222);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 4.0);
  lit += noise;

  cv::Mat out;
  lit.convertTo(out, CV_8UC3);
  cv::GaussianBlur(out, out, cv::Size(3, 3), 0.6);
  if (!cv::imwrite(argv[1], out, {cv::IMWRITE_JPEG_QUALITY, 88})) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }

  cv::Mat gray, otsu, scaled;
  cvtColor(out, gray, cv::COLOR_BGR2GRAY);
  double level = cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::threshold(gray, scaled, level * 1.5, 255, cv::THRESH_BINARY);
  std::printf("%s: Otsu level %.0f; white pixels %.1f%% at it, %.1f%% at 1.5 times it\n", argv[1], level,
              100.0 * cv::countNonZero(otsu) / otsu.total(), 100.0 * cv::countNonZero(scaled) / scaled.total());
  return 0;
}
