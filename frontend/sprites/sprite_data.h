// The geometry of one sprite at one scale: its image, the canvas (the whole
// image) and the used zone (its visible part), both in sprite coordinates:
// points from the reference point, y upward.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

class SpriteData {
 public:
  enum Interpolation { none = 1, high = 3 };

  // Keeps `image` with the reference point `refpoint` (image coordinates: from
  // the top-left corner, y downward); canvas and used zone become the whole
  // image. False, and nothing changed, for a null image.
  bool setSprite(const QImage& image, QPointF refpoint);
  // Sets the used zone to `rect` and the reference point to `resizePoint`,
  // both in image coordinates. False, and nothing changed, without an image.
  bool setUsedZone(const QRectF& rect, QPointF resizePoint);
  // Becomes `other` at scale `s`: origins scaled, sizes scaled and rounded;
  // the image is `other`'s when the canvas keeps its size, else a copy
  // smoothly scaled to the new canvas size.
  void setSpriteData(const SpriteData& other, double s);

  // The reference point from the canvas's lower-left corner.
  QPointF resize_point() const { return -canvas_.topLeft(); }
  // The used zone from the canvas's lower-left corner (y upward).
  QRectF used_zone_to_canvas() const { return usedZone_.translated(-canvas_.topLeft()); }
  QRectF translateUsedzone(QPointF p) const { return usedZone_.translated(p); }
  QRectF translateCanvas(QPointF p) const { return canvas_.translated(p); }
  // The canvas at scale `s` placed at `p`: origin scaled, size scaled and rounded.
  QRectF translateCanvas(QPointF p, double s) const;

  bool hasImage() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }
  Interpolation interpolation() const { return interpolation_; }
  const QRectF& canvas() const { return canvas_; }
  const QRectF& used_zone() const { return usedZone_; }

 private:
  QImage image_;
  Interpolation interpolation_ = none;
  QRectF canvas_;
  QRectF usedZone_;
};
