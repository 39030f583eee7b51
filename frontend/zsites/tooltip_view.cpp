// The tooltip window's picture; the tooltip window shows it.
#include "tooltip_view.h"

#include <QPainter>
#include <QPaintEvent>

// Keeps one picture and paints it unscaled on a translucent widget; setBackground() swaps the
// picture and schedules the repaint.
TooltipView::TooltipView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void TooltipView::setBackground(const QImage& image) {
  background_ = image;
  update();
}

void TooltipView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Source mode replaces pixels, so the transparent fill really erases the old picture instead of
  // blending over it.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(event->rect(), Qt::transparent);
  if (!background_.isNull()) painter.drawImage(QPoint(0, 0), background_);
}
