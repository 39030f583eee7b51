// A small icon drawn into a frame of its owner: scaled to the frame's height
// less its margins, centred, blended over what lies below.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

class ImageItem {
 public:
  // Takes the named icon ("adult", "secure", "favorite") tinted with
  // `tint`; nothing when the item already has an image.
  void setImageByName(const QString& name, const QColor& tint);
  // A copy of `image` whose opaque pixels take `color` (none: unchanged).
  static QImage tintImage(const QImage& image, const QColor& color);
  // The player's own icons, drawn at 44 x 50 pixels; null for other names.
  static QImage namedImage(const QString& name);

  void setHidden(bool hidden) { hidden_ = hidden; }
  void setFrame(const QRectF& frame) { frame_ = frame; }
  void setMargin(QPointF margin) { margin_ = margin; }
  // Nothing when hidden or without image.
  void draw(QPainter& painter) const;

  bool hidden() const { return hidden_; }
  const QImage& image() const { return image_; }
  const QRectF& frame() const { return frame_; }

 private:
  QRectF frame_;
  QImage image_;
  bool hidden_ = false;
  QPointF margin_;
};
