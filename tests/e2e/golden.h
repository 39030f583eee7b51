// Screen grabs against the goldens beside this driver: exact outside a mask
// of text rectangles, and within a per-channel tolerance inside it, where
// glyph edges may antialias differently.
#pragma once

#include <QImage>
#include <QRect>
#include <string>
#include <vector>

namespace e2e {

constexpr int kMaskTolerance = 48;

struct Comparison {
  bool same = false;
  int differing = 0;  // pixels over their limit
  QImage diff;        // the differing pixels in red over a faded copy of the golden
};

// Reads "x y width height" lines ('#' starts a comment); throws a failure on
// a malformed line. A missing file is an empty mask.
std::vector<QRect> loadMask(const std::string& path);
Comparison compare(const QImage& actual, const QImage& golden, const std::vector<QRect>& mask);

}  // namespace e2e
