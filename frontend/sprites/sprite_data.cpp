// The geometry of one sprite at one scale; sprite views and slide data hold it.
#include "sprite_data.h"

#include <cmath>

namespace {

// Whole sizes let the scaled image match its canvas pixel for pixel: 101 x 51 at 0.5 gives 50.5 x
// 25.5, rounded to 51 x 26.
QSizeF internal_scaled_size(QSizeF size, double s) {
  return QSizeF(std::round(size.width() * s), std::round(size.height() * s));
}

}  // namespace

bool SpriteData::setSprite(const QImage& image, QPointF refpoint) {
  if (image.isNull()) return false;
  image_ = image;
  interpolation_ = none;
  // The y axis turns over here: a 100 x 80 image with refpoint (50, 70) gets the canvas origin
  // (-50, -10), so it reaches 10 below the reference point and 70 above.
  canvas_ = QRectF(-refpoint.x(), refpoint.y() - image.height(), image.width(), image.height());
  usedZone_ = canvas_;
  return true;
}

bool SpriteData::setUsedZone(const QRectF& rect, QPointF resizePoint) {
  if (image_.isNull()) return false;
  canvas_.moveTopLeft(QPointF(-resizePoint.x(), resizePoint.y() - canvas_.height()));
  // The lower edge of `rect` becomes the origin: with resizePoint (50, 70), the rect (10, 20, 60 x
  // 40) becomes (-40, 10, 60 x 40).
  usedZone_ = QRectF(rect.x() - resizePoint.x(), resizePoint.y() - rect.y() - rect.height(), rect.width(), rect.height());
  return true;
}

void SpriteData::setSpriteData(const SpriteData& other, double s) {
  usedZone_ = QRectF(other.usedZone_.topLeft() * s, internal_scaled_size(other.usedZone_.size(), s));
  canvas_ = QRectF(other.canvas_.topLeft() * s, internal_scaled_size(other.canvas_.size(), s));
  if (canvas_.size() == other.canvas_.size() || other.image_.isNull()) {
    image_ = other.image_;
    interpolation_ = none;
  } else {
    // Scaled once here, so that each frame draws pixel for pixel.
    image_ = other.image_.scaled(static_cast<int>(canvas_.width()), static_cast<int>(canvas_.height()),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    interpolation_ = high;
  }
}

QRectF SpriteData::translateCanvas(QPointF p, double s) const {
  return QRectF(p + canvas_.topLeft() * s, internal_scaled_size(canvas_.size(), s));
}
