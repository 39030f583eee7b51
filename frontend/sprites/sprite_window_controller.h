// The controller of a sprite window: it watches the window and tells the
// content view when the window was moved. Windows of the later kinds
// subclass it for their own window events.
#pragma once

#include <QObject>

class SpriteWindow;

class SpriteWindowController : public QObject {
 public:
  // Watches `window`, which becomes its parent: the controller lives as long.
  explicit SpriteWindowController(SpriteWindow* window);
  SpriteWindow* window() const { return window_; }

  // Passes the move to the content view.
  virtual void windowDidMove();
  virtual void windowDidResize() {}
  virtual void windowWillClose() {}
  virtual void windowDidExpose() {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SpriteWindow* window_;
};
