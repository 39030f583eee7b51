// The window of signs and the progress bar under the cursor; the container
// owns it, site windows show it.
#include "ui_zsite_tooltip.h"

#include <QCursor>

#include "tooltip_view.h"
#include "ui_zorder_mgr.h"

namespace {

QPointF internal_qt_cursor() { return QPointF(QCursor::pos()); }
QPointF (*g_cursor)() = &internal_qt_cursor;

}  // namespace

UIZsiteTooltip::UIZsiteTooltip()
    : QWidget(nullptr, Qt::ToolTip | Qt::WindowTransparentForInput | Qt::FramelessWindowHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      view_(new TooltipView(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("_tooltip"));
  UIZOrderMgr::setLevel(this, level);
  resize(0, 0);
}

void UIZsiteTooltip::setCursorSource(QPointF (*source)()) { g_cursor = source ? source : &internal_qt_cursor; }

int UIZsiteTooltip::cursorHeight() {
  bool ok = false;
  const int size = qEnvironmentVariableIntValue("XCURSOR_SIZE", &ok);
  return ok && size > 0 && size <= 512 ? size : 24;
}

void UIZsiteTooltip::setTooltipImage(const QImage& image, bool visible) {
  if (image.isNull()) {
    hide();
    return;
  }
  imageSize_ = image.size();
  setBackground(image);
  setTooltipVisible(visible);
}

void UIZsiteTooltip::setBackground(const QImage& image) {
  if (image.isNull()) {
    hide();
    return;
  }
  setContentSize(image.size());
  view_->setBackground(image);
  moveToCursor();
}

void UIZsiteTooltip::setContentSize(QSize size) {
  const QSize want(size.width() + 4, size.height() + 4);
  if (want == this->size()) return;
  // Qt's y grows downward: keeping the top edge keeps the Qt origin.
  resize(want);
  view_->setGeometry(0, 0, want.width(), want.height());
}

void UIZsiteTooltip::setTooltipVisible(bool visible) {
  if (!visible) {
    hide();
    return;
  }
  if (isVisible()) return;
  moveToCursor();
  show();
}

void UIZsiteTooltip::updateTooltip() {
  if (isVisible()) moveToCursor();
}

void UIZsiteTooltip::moveToCursor() {
  // The image's top at the cursor's tip plus the arrow's height, the window
  // (4 points larger) ending below it.
  const QPointF c = g_cursor();
  const double bottom = c.y() + cursorHeight() + imageSize_.height();
  move(static_cast<int>(c.x()), static_cast<int>(bottom - height()));
}
