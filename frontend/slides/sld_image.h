// A picture of a slide: a premultiplied RGBA copy of the library's pixels, or
// one drawn from a hit mask for the developer overlay.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>

#include "zprt.h"

class SldMask;

class SldImage {
 public:
  SldImage() = default;
  // An empty (transparent) image of `size`.
  explicit SldImage(QSize size);

  // Copies the record's pixels. A record without bytes leaves the image empty
  // and answers true; pixels the image maker refuses answer false.
  bool create(const bitmap_record& record);
  // An image of `sub`'s size whose pixel (col, row) is `fg` where the mask's
  // bit (sub.x + col, sub.y + row) is set and `bg` elsewhere (everywhere when
  // the mask has no bits). Nothing is made for a null mask or an empty `sub`.
  // Colours are R, G, B, A from the high byte down. Always true.
  bool createWithMask(const SldMask* mask, QRect sub, uint32_t bg, uint32_t fg);
  void clear() { image_ = QImage(); }
  // Wraps a picture already in the slide format.
  static SldImage fromImage(const QImage& image) {
    SldImage made;
    made.image_ = image;
    return made;
  }

  QSize size() const { return image_.size(); }
  bool isEmpty() const { return image_.isNull(); }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};
