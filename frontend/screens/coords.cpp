// Converts between Qt's coordinates and the front-end's; the screens and the
// sprite windows use it.
#include "coords.h"

#include <algorithm>
#include <cmath>

// Tests rectangles by origin and size: an empty one is never contained and never intersects,
// containment accepts shared edges, and intersection needs an overlap above zero in both
// directions, so neighbours that only touch do not meet.
bool Coords::contains(const QRectF& outer, const QRectF& inner) {
  return !isEmpty(inner) && inner.x() >= outer.x() && inner.y() >= outer.y() &&
         inner.x() + inner.width() <= outer.x() + outer.width() &&
         inner.y() + inner.height() <= outer.y() + outer.height();
}

bool Coords::intersects(const QRectF& a, const QRectF& b) {
  if (isEmpty(a) || isEmpty(b)) return false;
  const double x0 = std::max(a.x(), b.x()), x1 = std::min(a.x() + a.width(), b.x() + b.width());
  const double y0 = std::max(a.y(), b.y()), y1 = std::min(a.y() + a.height(), b.y() + b.height());
  return x1 > x0 && y1 > y0;
}

// An x of -0.5 with width 10.2 becomes -1 with width 11.
QRectF Coords::floorOriginCeilSize(const QRectF& r) {
  return {std::floor(r.x()), std::floor(r.y()), std::ceil(r.width()), std::ceil(r.height())};
}
