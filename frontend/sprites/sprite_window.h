// The borderless, transparent top-level window of a sprite. Its frame is
// handled in global points (y upward); its content view fills it.
#pragma once

#include <QRectF>
#include <QWidget>

class SpriteView;

class SpriteWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr double border = 2;  // points between the frame and the work area

  // A hidden window at the site level, without content view yet.
  SpriteWindow();

  SpriteView* contentView() const { return contentView_; }
  // Makes `view` the content view, filling the window (done by SpriteView).
  void setContentView(SpriteView* view);

  // The window frame for a content rectangle: grown by `border` on every
  // side, origin rounded down, size rounded up.
  static QRectF computeFrameByWorkarea(const QRectF& rect);
  // The frame in global points.
  QRectF frame() const;
  // The frame inset by `border`, in global points.
  QRectF workarea() const;
  // Sizes the content view to the frame, then places the window.
  void setFrame(const QRectF& frame);
  // Moves the window so that its lower-left corner is at `origin`.
  void setFrameOrigin(QPointF origin);
  // The origin (global) where this program last placed the window: a frame
  // elsewhere was moved from outside.
  QPointF placedOrigin() const { return placedOrigin_; }
  void setPlacedOrigin(QPointF origin) { placedOrigin_ = origin; }

 private:
  SpriteView* contentView_ = nullptr;
  QPointF placedOrigin_;
};
