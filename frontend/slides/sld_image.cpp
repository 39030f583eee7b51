// A picture of a slide; pieces, representations and the shared site pictures
// hold them.
#include "sld_image.h"

#include "sld_mask.h"
#include "tools.h"

namespace {

// Makes a slide picture either from a library bitmap or by painting a hit mask pixel by pixel.
// Both ways clear the old picture first, so a refusal or an early return leaves it empty, not
// stale. Mask colours are repacked from R, G, B, A order into Qt's QRgb: 0xff0000ff is opaque red.
QRgb internal_rgba(uint32_t c) {
  return qRgba(static_cast<int>(c >> 24), static_cast<int>((c >> 16) & 0xff), static_cast<int>((c >> 8) & 0xff),
               static_cast<int>(c & 0xff));
}

}  // namespace

SldImage::SldImage(QSize size) : image_(size, QImage::Format_RGBA8888_Premultiplied) {
  // QImage leaves new pixels uninitialised, hence the fill; an invalid size gives a null image,
  // which is skipped.
  if (!image_.isNull()) image_.fill(Qt::transparent);
}

bool SldImage::create(const bitmap_record& record) {
  clear();
  if (record.data.length == 0 || record.data.data == nullptr) return true;
  image_ = Tools::imageFromBitmapData(&record);
  return !image_.isNull();
}

bool SldImage::createWithMask(const SldMask* mask, QRect sub, uint32_t bg, uint32_t fg) {
  clear();
  if (mask == nullptr || sub.width() <= 0 || sub.height() <= 0) return true;
  // Colours are plain RGBA; the slide's pictures are premultiplied.
  QImage plain(sub.size(), QImage::Format_ARGB32);
  if (plain.isNull()) return true;
  const QRgb background = internal_rgba(bg), foreground = internal_rgba(fg);
  for (int row = 0; row < sub.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(plain.scanLine(row));
    for (int col = 0; col < sub.width(); ++col) {
      line[col] = mask->contain(QPoint(sub.x() + col, sub.y() + row)) ? foreground : background;
    }
  }
  // The conversion multiplies colour by alpha: 0xffffff40, white at alpha 64, is stored as 64 in
  // all four channels.
  image_ = plain.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  return true;
}
