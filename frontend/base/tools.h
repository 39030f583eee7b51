// Copies of what the library hands out, and small helpers of the windows.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>

#include "zprt.h"

class Tools {
 public:
  static constexpr int maxSide = 2048;

  // The buffer's bytes decoded as UTF-8; empty for a null buffer or bytes,
  // or a length of 0.
  static QString stringFromUpilBuffer(const upil_buffer* buffer);
  // A copy of the record's pixels; a null image for a null record or bytes,
  // a length of 0, or a record that imageWithBitmapDataPlanes refuses.
  static QImage imageFromBitmapData(const bitmap_record* record);
  // A copy of `length` bytes of width x height premultiplied RGBA pixels,
  // rows top to bottom; a null image when the bytes are null or fewer than
  // width x height x 4, or a side lies outside 1..maxSide.
  static QImage imageWithBitmapDataPlanes(const uint8_t* bytes, uint64_t length, int width, int height);
  // Rich text of `text` linked to `url` in the application font at 13 pt,
  // both escaped; plain (escaped) text unless the URL is http or https.
  static QString hyperlinkFromString(const QString& text, const QString& url);
  // Makes parent/name (parent must exist); true when it exists afterwards.
  static bool createFolder(const QString& name, const QString& parentPath);
  // The height of `text` wrapped at `width` in `font`; 0 for an empty text.
  static qreal heightWithFont(const QString& text, const QFont& font, qreal width);
};
