// A line of text drawn into a frame of its owner, vertically centred. The
// text is drawn as it is, never read as markup.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

class TextItem {
 public:
  TextItem();
  void setText(const QString& text);
  void setColor(const QColor& color) { color_ = color; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  void setFrame(const QRectF& frame) { frame_ = frame; }
  // Nothing when hidden or without text.
  void draw(QPainter& painter) const;

  const QString& text() const { return text_; }
  QSizeF textSize() const { return sizeText_; }
  const QRectF& frame() const { return frame_; }
  const QFont& font() const { return font_; }

 private:
  QRectF frame_;
  QString text_;
  QFont font_;
  QColor color_ = Qt::white;
  bool hidden_ = false;
  QSizeF sizeText_;
};
