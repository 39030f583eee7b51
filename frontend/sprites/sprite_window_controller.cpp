// Watches a sprite window for moves; the pastille's and the site's window
// controllers build on it.
#include "sprite_window_controller.h"

#include <QEvent>

#include "sprite_view.h"
#include "sprite_window.h"

SpriteWindowController::SpriteWindowController(SpriteWindow* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
}

void SpriteWindowController::windowDidMove() {
  if (window_->contentView()) window_->contentView()->windowDidMove();
}

bool SpriteWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Move: windowDidMove(); break;
      case QEvent::Resize: windowDidResize(); break;
      case QEvent::Close: windowWillClose(); break;
      default: break;
    }
  }
  return false;
}
