// The one place where Qt's coordinates and the front-end's meet. The
// front-end's global points grow upward from the lower edge of the primary
// screen (y_up = H0 - y_qt, H0 the lower edge of the primary screen in Qt's
// global space); inside a window, points grow upward from its lower edge.
// Rectangles hold their lower-left corner in that space. The rectangle tests
// here keep those meanings, which QRectF's own do not.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>

class Coords {
 public:
  Coords() = default;
  explicit Coords(double h0) : h0_(h0) {}
  double h0() const { return h0_; }

  // Global: Qt's global space <-> the front-end's.
  QPointF toGlobal(QPointF qt) const { return {qt.x(), h0_ - qt.y()}; }
  QPointF toQt(QPointF global) const { return {global.x(), h0_ - global.y()}; }
  QRectF rectToGlobal(const QRectF& qt) const { return {qt.x(), h0_ - qt.y() - qt.height(), qt.width(), qt.height()}; }
  QRectF rectToQt(const QRectF& global) const {
    return {global.x(), h0_ - global.y() - global.height(), global.width(), global.height()};
  }

  // Local: a widget's own coordinates (y down) <-> points from its lower edge.
  static QPointF toLocal(QPointF widget, double height) { return {widget.x(), height - widget.y()}; }
  static QRectF localRectToWidget(const QRectF& local, double height) {
    return {local.x(), height - local.y() - local.height(), local.width(), local.height()};
  }

  // `p` lies in `r`, left and lower edges included, right and upper excluded.
  static bool contains(const QRectF& r, QPointF p) {
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
  }
  // `inner` is not empty and lies wholly in `outer`.
  static bool contains(const QRectF& outer, const QRectF& inner);
  // The two rectangles share an area that is not empty.
  static bool intersects(const QRectF& a, const QRectF& b);
  static bool isEmpty(const QRectF& r) { return !(r.width() > 0 && r.height() > 0); }
  // Origin rounded down and size rounded up, each on its own.
  static QRectF floorOriginCeilSize(const QRectF& r);

 private:
  double h0_ = 0;
};
