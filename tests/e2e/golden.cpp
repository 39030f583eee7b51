/*
 * Parses mask rectangles from text, then compares two images pixel by pixel, where the rectangles
 * decide each pixel's limit and the result carries a verdict, a count and a picture.
 */
#include "golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "failure.h"

namespace e2e {

std::vector<QRect> loadMask(const std::string& path) {
  std::vector<QRect> rects;
  std::ifstream in(path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fields(line);
    int x = 0, y = 0, w = 0, h = 0;
    std::string rest;
    // A fifth field fails the line too; "10 20 5 3" passes and covers columns 10 to 14, rows 20 to
    // 22.
    if (!(fields >> x >> y >> w >> h) || (fields >> rest) || w <= 0 || h <= 0) {
      throw Failure(path + ":" + std::to_string(number) + ": expected \"x y width height\"");
    }
    rects.emplace_back(x, y, w, h);
  }
  return rects;
}

Comparison compare(const QImage& actualIn, const QImage& goldenIn, const std::vector<QRect>& mask) {
  Comparison result;
  // Here same stays false while differing is 0 and diff is null, so a count of 0 alone does not
  // prove a match.
  if (actualIn.size() != goldenIn.size()) return result;
  const QImage actual = actualIn.convertToFormat(QImage::Format_RGB32);
  const QImage golden = goldenIn.convertToFormat(QImage::Format_RGB32);
  result.diff = QImage(golden.size(), QImage::Format_RGB32);
  for (int y = 0; y < golden.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
    const auto* g = reinterpret_cast<const QRgb*>(golden.constScanLine(y));
    auto* d = reinterpret_cast<QRgb*>(result.diff.scanLine(y));
    for (int x = 0; x < golden.width(); ++x) {
      int limit = 0;
      for (const QRect& r : mask) {
        if (r.contains(x, y)) limit = kMaskTolerance;
      }
      // The largest channel difference counts, not the sum: 40, 40 and 40 give 40, within the
      // mask's 48 but over the 0 outside.
      const int delta = std::max({std::abs(qRed(a[x]) - qRed(g[x])), std::abs(qGreen(a[x]) - qGreen(g[x])),
                                  std::abs(qBlue(a[x]) - qBlue(g[x]))});
      if (delta > limit) {
        ++result.differing;
        d[x] = qRgb(255, 0, 0);
      } else {
        d[x] = qRgb(qGray(g[x]) / 4, qGray(g[x]) / 4, qGray(g[x]) / 4);
      }
    }
  }
  result.same = result.differing == 0;
  return result;
}

}  // namespace e2e
