// Draws a line of text into a frame; the address bar uses it.
#include "text_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

TextItem::TextItem() : font_(QApplication::font()) { font_.setPointSizeF(16); }

void TextItem::setText(const QString& text) {
  text_ = text;
  const QFontMetricsF metrics(font_);
  sizeText_ = QSizeF(metrics.horizontalAdvance(text_), metrics.height());
}

void TextItem::draw(QPainter& painter) const {
  if (hidden_ || text_.isEmpty()) return;
  painter.save();
  painter.setFont(font_);
  painter.setPen(color_);
  painter.drawText(frame_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
  painter.restore();
}
