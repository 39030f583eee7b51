// Copies of the library's texts and pictures into Qt types, and small window
// helpers; used across the front-end.
#include "tools.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QUrl>
#include <cstring>

QString Tools::stringFromUpilBuffer(const upil_buffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->length == 0) return QString();
  // A length beyond the signed 32-bit range gives an empty string, not a shortened one.
  if (buffer->length > static_cast<uint32_t>(INT32_MAX)) return QString();
  return QString::fromUtf8(reinterpret_cast<const char*>(buffer->data), static_cast<qsizetype>(buffer->length));
}

QImage Tools::imageFromBitmapData(const bitmap_record* record) {
  if (record == nullptr || record->data.length == 0 || record->data.data == nullptr) return QImage();
  return imageWithBitmapDataPlanes(record->data.data, record->data.length, record->width, record->height);
}

QImage Tools::imageWithBitmapDataPlanes(const uint8_t* bytes, uint64_t length, int width, int height) {
  if (bytes == nullptr || width < 1 || height < 1 || width > maxSide || height > maxSide) return QImage();
  // Computed in 64 bits, with the sides already checked: a 3 x 2 picture has rows of 12 bytes and
  // needs at least 24. Bytes beyond that are ignored.
  const uint64_t row = static_cast<uint64_t>(width) * 4;
  if (length < row * static_cast<uint64_t>(height)) return QImage();
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return QImage();
  // The rows are copied into memory the image owns, so it stays valid after the library's buffer
  // is given back.
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), bytes + row * static_cast<uint64_t>(y), row);
  return image;
}

QString Tools::hyperlinkFromString(const QString& text, const QString& url) {
  const QString family = QGuiApplication::font().family().toHtmlEscaped();
  const QString span = QStringLiteral("<span style=\"font-family:'%1'; font-size:13pt;\">%2</span>");
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != "http" && scheme != "https")) return span.arg(family, text.toHtmlEscaped());
  // Encoding and escaping keep a quote in the URL from ending the href attribute. Both arguments
  // go into one arg() call, here and for the span, so a "%1" or "%2" inside the text is not taken
  // for a placeholder.
  const QString link = QStringLiteral("<a href=\"%1\" style=\"color:blue; text-decoration:underline;\">%2</a>")
                           .arg(parsed.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
  return span.arg(family, link);
}

bool Tools::createFolder(const QString& name, const QString& parentPath) {
  if (!QFileInfo(parentPath).isDir()) return false;
  const QString path = QDir(parentPath).filePath(name);
  // Checked first because mkdir() fails for a folder that already exists. A plain file of that
  // name still ends in false.
  if (QFileInfo(path).isDir()) return true;
  return QDir(parentPath).mkdir(name);
}

qreal Tools::heightWithFont(const QString& text, const QFont& font, qreal width) {
  if (text.isEmpty()) return 0;
  const QFontMetricsF metrics(font);
  // The width is cut to whole pixels and kept at 1 or more: 200.7 wraps at 200, and 0 or a
  // negative width at 1. The huge height leaves the wrapped text room to grow.
  const int w = width < 1 ? 1 : static_cast<int>(width);
  return metrics.boundingRect(QRectF(0, 0, w, 1e9), Qt::TextWordWrap, text).height();
}
