// The input shape of a sprite window; the sprite view sets it.
#include "sprite_mask.h"

#include <vector>

namespace {

// Runs [begin, end) of pixels whose alpha is not 0 in one row.
void internal_runs(const QImage& image, int y, int x0, int x1, std::vector<int>* runs) {
  runs->clear();
  const uchar* line = image.constScanLine(y);
  const bool argb = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
  // Alpha is the fourth byte of RGBA8888 in memory and the top byte of the
  // native-endian 32-bit ARGB word.
  const int alphaByte = argb ? (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0) : 3;
  int x = x0;
  while (x < x1) {
    while (x < x1 && line[x * 4 + alphaByte] == 0) ++x;
    if (x == x1) break;
    const int begin = x;
    while (x < x1 && line[x * 4 + alphaByte] != 0) ++x;
    runs->push_back(begin);
    runs->push_back(x);
  }
}

}  // namespace

QRegion SpriteMask::build(const QImage& input, const QRect& source, QPoint target) {
  const QRect part = source & input.rect();
  if (part.isEmpty()) return QRegion();
  QImage converted;
  const QImage* image = &input;
  switch (input.format()) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      if (!input.hasAlphaChannel()) {
        return QRegion(part.translated(target - source.topLeft()));
      }
      converted = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      image = &converted;
  }
  const QPoint shift = target - source.topLeft();
  std::vector<QRect> rects;
  std::vector<int> previous, current;
  size_t bandStart = 0;  // first rect of the band that the previous row extends
  for (int y = part.top(); y <= part.bottom(); ++y) {
    internal_runs(*image, y, part.left(), part.right() + 1, &current);
    if (y > part.top() && current == previous && !current.empty()) {
      for (size_t i = bandStart; i < rects.size(); ++i) rects[i].setBottom(rects[i].bottom() + 1);
      continue;
    }
    bandStart = rects.size();
    for (size_t i = 0; i < current.size(); i += 2) {
      rects.emplace_back(current[i] + shift.x(), y + shift.y(), current[i + 1] - current[i], 1);
    }
    previous.swap(current);
  }
  QRegion region;
  region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}
