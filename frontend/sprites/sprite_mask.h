// The input shape of a sprite window: the pixels that are not fully
// transparent, so that clicks on the others reach what lies below.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

class SpriteMask {
 public:
  // The pixels of `source` (a part of `image`, clipped to it) whose alpha is
  // not 0, placed so that the part's top-left pixel lands on `target`.
  // Rows with the same runs are merged into one band.
  static QRegion build(const QImage& image, const QRect& source, QPoint target);
};
