// The window of a dialog or pop-up and its close protocol; each dialog's
// window controller builds on it.
#include "ui_dialog_controller.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QCursor>
#include <algorithm>
#include <cmath>

#include "ui_zorder_mgr.h"
#include "zp_screen_mgr.h"

UIDialogController::UIDialogController(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  UIZOrderMgr::setLevel(this, UIZOrderMgr::topmostLevel);
  // Closing only hides: the window lives as long as its owner.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setModal(false);
}

void UIDialogController::closeWindow() {
  // The library's answer to a close the user asked for, given while that
  // close is still under way: it is let through instead of nested, which Qt
  // would drop and leave the window up.
  if (inCloseRequest_) {
    closeAnswered_ = true;
    return;
  }
  closePending_ = false;
  if (isHidden()) return;  // hidden or closing already: nothing to do
  shouldClose_ = true;
  close();
  shouldClose_ = false;
}

void UIDialogController::makeKeyAndOrderFront() {
  closePending_ = false;
  show();
  raise();
  activateWindow();
}

void UIDialogController::ensureContent() {
  if (contentMade_) return;
  contentMade_ = true;
  makeContent();
  for (QPushButton* button : findChildren<QPushButton*>()) {
    if (button->isDefault()) mainDefault_ = button;
  }
}

void UIDialogController::setVisible(bool visible) {
  if (visible) {
    ensureContent();
    // A button that had the focus when the window went stays the default
    // while hidden (it gets no focus-out): Return in a field shown later
    // would press it. The focus, once the window is active, sets it again.
    if (mainDefault_ && !isVisible()) mainDefault_->setDefault(true);
  }
  QDialog::setVisible(visible);
}

bool UIDialogController::windowShouldClose() {
  if (shouldClose_) return true;
  // One report per close: a second click before the library answers would
  // report a close of a window it already hides.
  if (closePending_ || inCloseRequest_) return false;
  closePending_ = true;
  inCloseRequest_ = true;
  closeAnswered_ = false;
  if (closeRequest_) closeRequest_();
  inCloseRequest_ = false;
  if (!closeAnswered_) return false;
  closeAnswered_ = false;
  closePending_ = false;
  return true;
}

void UIDialogController::closeEvent(QCloseEvent* event) {
  if (windowShouldClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void UIDialogController::reject() {
  // QDialog::reject hides without a close event; go through the same check.
  if (windowShouldClose()) QDialog::reject();
}

QPoint UIDialogController::frameOrigin() const { return frameGeometry().topLeft(); }

void UIDialogController::moveFrameTo(QPoint origin) { move(origin); }

int UIDialogController::titleBarHeight() const {
  const int t = frameGeometry().height() - geometry().height();
  return t > 0 ? t : 0;
}

QPoint UIDialogController::originUnderPointer(Anchor anchor) const {
  const QPoint pointer = QCursor::pos();
  const QSize frame = frameGeometry().size();
  const int x = pointer.x() - frame.width() / 2;
  // Qt's y grows downward: the frame's top lies above the pointer.
  int y;
  if (anchor == Anchor::quarterHeight) {
    y = pointer.y() - frame.height() + frame.height() / 4;
  } else {
    y = pointer.y() - titleBarHeight() / 2;
  }
  return {x, y};
}

void UIDialogController::placeAt(const std::optional<QPoint>& remembered, Anchor anchor) {
  if (remembered) {
    const ZPScreenMgr& screens = ZPScreenMgr::sharedInstance();
    const QRectF there(QPointF(*remembered), QSizeF(frameGeometry().size()));
    if (screens.isVisible(screens.coords().rectToGlobal(there))) {
      frameUnknown_ = false;
      moveFrameTo(*remembered);
      return;
    }
  }
  moveFrameTo(originUnderPointer(anchor));
  keepOnScreen();
  // A window manager adds its frame only once the window shows: the frame
  // is brought on screen again when it is known.
  frameUnknown_ = frameGeometry().size() == size();
}

void UIDialogController::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  keepFrameOnScreen();
}

bool UIDialogController::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // Framed by now: the manager gives the focus to windows it has framed.
  if (event->type() == QEvent::WindowActivate) keepFrameOnScreen();
  return handled;
}

void UIDialogController::keepFrameOnScreen() {
  if (!frameUnknown_ || !isVisible() || frameGeometry().size() == size()) return;
  frameUnknown_ = false;
  keepOnScreen();
}

void UIDialogController::keepOnScreen() {
  const ZPScreenMgr& screens = ZPScreenMgr::sharedInstance();
  const Coords& coords = screens.coords();
  const int screen = screens.getNearestScreen(coords.toGlobal(QPointF(QCursor::pos())));
  const QRectF area = coords.rectToQt(screens.getScreenWorkarea(screen));
  if (area.isEmpty()) return;
  const QSize frame = frameGeometry().size();
  // Whole points inside the area; a frame larger than the area starts at its top left.
  const int left = static_cast<int>(std::ceil(area.left())), top = static_cast<int>(std::ceil(area.top()));
  const int right = static_cast<int>(std::floor(area.right())) - frame.width();
  const int bottom = static_cast<int>(std::floor(area.bottom())) - frame.height();
  const QPoint now = frameOrigin();
  const QPoint origin(std::max(left, std::min(now.x(), right)), std::max(top, std::min(now.y(), bottom)));
  if (origin != now) moveFrameTo(origin);
}

void UIDialogController::resizeKeepingTop(QSize contentSize) {
  const QPoint top = frameOrigin();
  resize(contentSize);
  moveFrameTo(top);
}

void UIDialogController::resizeKeepingCentre(QSize contentSize) {
  const QRect old = frameGeometry();
  const int t = titleBarHeight();
  const QSize newFrame(contentSize.width() + (old.width() - width()), contentSize.height() + t);
  const QPoint origin(old.x() + (old.width() - newFrame.width()) / 2, old.y() + (old.height() - newFrame.height()) / 2);
  resize(contentSize);
  moveFrameTo(origin);
}
