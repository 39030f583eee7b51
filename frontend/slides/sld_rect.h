// Rectangles and points of a slide in its pixels (y downward). Hit tests
// include the far edges: x from x to x + w, y from y to y + h.
#pragma once

#include <QPoint>
#include <QRect>

struct SldRect {
  int x = 0, y = 0, w = 0, h = 0;

  bool contains(QPoint p) const {
    return p.x() >= x && static_cast<long long>(p.x()) <= static_cast<long long>(x) + w && p.y() >= y &&
           static_cast<long long>(p.y()) <= static_cast<long long>(y) + h;
  }
  QRect toQRect() const { return QRect(x, y, w, h); }
};
