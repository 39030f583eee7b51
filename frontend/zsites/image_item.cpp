// Draws a small icon into a frame; the address bar uses it.
#include "image_item.h"

#include <QPainter>
#include <QPainterPath>

// Draws the named icons as black shapes on a transparent ground, colours them and paints them
// scaled into a frame. The shape's alpha carries the icon, so the tint can replace the black
// without touching the outline. An unknown name gives a null image, which passes through tinting
// unchanged and is skipped when drawing.
QImage ImageItem::namedImage(const QString& name) {
  QImage image(44, 50, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  if (name == QLatin1String("secure")) {
    // A padlock.
    QPainterPath shackle;
    // Both outlines go in one path, whose default odd-even fill leaves the inner one empty: a
    // ring, not a solid block.
    shackle.addRoundedRect(QRectF(12, 6, 20, 26), 10, 10);
    shackle.addRoundedRect(QRectF(17, 11, 10, 20), 5, 5);
    p.drawPath(shackle);
    p.drawRoundedRect(QRectF(6, 22, 32, 24), 4, 4);
  } else if (name == QLatin1String("adult")) {
    // A disc with a bar: not for everyone.
    QPainterPath sign;
    sign.addEllipse(QRectF(2, 5, 40, 40));
    sign.addEllipse(QRectF(8, 11, 28, 28));
    p.drawPath(sign);
    p.drawRect(QRectF(10, 22, 24, 6));
  } else if (name == QLatin1String("favorite")) {
    // A five-pointed star.
    QPainterPath star;
    const QPointF c(22, 27);
    for (int i = 0; i < 10; ++i) {
      // Even steps are the tips at radius 21, odd ones the notches at 9; the first tip points
      // straight up and each step turns 36 degrees.
      const double r = i % 2 == 0 ? 21 : 9;
      const double a = -M_PI / 2 + i * M_PI / 5;
      const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
      if (i == 0) star.moveTo(pt); else star.lineTo(pt);
    }
    star.closeSubpath();
    p.drawPath(star);
  } else {
    return QImage();
  }
  return image;
}

QImage ImageItem::tintImage(const QImage& image, const QColor& color) {
  QImage copy = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (!color.isValid() || copy.isNull()) return copy;
  QPainter p(&copy);
  // Keeps the alpha already there, so transparent pixels stay transparent and smooth edges stay
  // smooth.
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(copy.rect(), color);
  return copy;
}

void ImageItem::setImageByName(const QString& name, const QColor& tint) {
  if (!image_.isNull()) return;
  image_ = tintImage(namedImage(name), tint);
}

void ImageItem::draw(QPainter& painter) const {
  if (hidden_ || image_.isNull() || image_.height() == 0) return;
  // A 22 x 25 frame with margin (0, 2) gives a height of 21 and a width of 21 * 44 / 50 = 18.48,
  // centred in the frame.
  const double h = frame_.height() - 2 * margin_.y();
  if (h <= 0) return;
  const double w = h * image_.width() / image_.height() - 2 * margin_.x();
  if (w <= 0) return;
  const QRectF target(frame_.x() + (frame_.width() - w) / 2, frame_.y() + (frame_.height() - h) / 2, w, h);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(target, image_);
  painter.restore();
}
