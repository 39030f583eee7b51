// A floating shape: the content view of a sprite window, drawing one image at
// a chosen scale, placed by its reference point in global points, and taking
// mouse events only where the image is not fully transparent. Image, position
// and scale are requested first and applied together by commit(). The slide,
// zsite and pastille views subclass it and override the hooks.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include "delayed_calls.h"
#include "sprite_data.h"

class QMouseEvent;
class QSinglePointEvent;
class QWheelEvent;
class SpriteWindow;

class SpriteView : public QWidget {
  Q_OBJECT

 public:
  enum Status { idle = 0, scaling = 1, moving = 2 };

  // The content view of `window`, which is required: a view lives in its window.
  explicit SpriteView(SpriteWindow* window);
  ~SpriteView() override;

  SpriteWindow* spriteWindow() const { return window_; }

  // --- requests, applied by commit() ------------------------------------------

  // Replaces the unscaled sprite, keeping the lower-left corner of the scaled
  // canvas where it was. Always true.
  bool setSprite(const SpriteData& data, bool commitNow = false);
  // Sets the image and reference point of the unscaled sprite; false for a
  // null image. The position is not changed.
  bool setSprite(const QImage& image, QPointF refpoint, bool commitNow = false);
  // Requests the reference point at `pos` (global). Without an image it is
  // taken at once.
  bool setPos(QPointF pos, bool commitNow = false);
  // Requests scale `s`; false when it is within 1e-12 of the current one or
  // onSpriteWillScaleFrom answers the old scale. Without an image the scale
  // is taken at once.
  bool setScale(double s, bool commitNow = false);
  void setScaleRangeWithMin(double min, double med, double max);
  // Applies the pending requests: redraws in place when the new content fits
  // the window, moves the window when only the position changed, else resizes
  // the window around the new content.
  void commit();

  // Fits the window exactly to the sprite at scale `s`.
  void resizeWindow(double s);
  // Recomputes the local position from the window and redraws.
  void refresh();
  // Tells onBackToScreen where to put the sprite when its used zone leaves the
  // margin area of its screen.
  void backToScreen();
  bool isInsideScreen() const;
  bool isIdle() const { return status_ == idle; }
  bool isMoving() const { return status_ == moving; }
  bool isScaling() const { return status_ == scaling; }

  // --- geometry ---------------------------------------------------------------

  QPointF pos() const { return spriteGlobalPos_; }
  QPointF localPos() const { return spriteLocalPos_; }
  int screenId() const { return screenId_; }
  double scale() const { return scale_; }
  double minScale() const { return minScale_; }
  double medScale() const { return medScale_; }
  double maxScale() const { return maxScale_; }
  const SpriteData& origSprite() const { return origSprite_; }
  const SpriteData& currentSprite() const { return currentSprite_; }
  // The current used zone and canvas in global points.
  QRectF used_zone() const { return currentSprite_.translateUsedzone(spriteGlobalPos_); }
  QRectF canvas() const { return currentSprite_.translateCanvas(spriteGlobalPos_); }
  // The unscaled canvas at scale `s`, placed at pos().
  QRectF canvasWithScale(double s) const { return origSprite_.translateCanvas(spriteGlobalPos_, s); }
  // `p` relative to the global canvas origin; divided by the scale when
  // `unscaled` (a position in the original image).
  QPointF translateGlobalToCanvas(QPointF p, bool unscaled = false) const;

  // --- hit testing and drawing ------------------------------------------------

  // True when the view takes a point given in its own (Qt) coordinates: during
  // a wheel grab always, else only over a pixel whose alpha is not 0.
  bool hitTest(QPointF widgetPoint) const;
  // The input shape: the drawn pixels whose alpha is not 0 (widget coordinates).
  const QRegion& inputMask() const { return mask_; }
  // Draws the sprite into `painter` for the dirty area `dirty` (widget coordinates).
  void paintSprite(QPainter& painter, const QRect& dirty) const;
  // True when no visible window in front, at this window's level, takes the
  // global point.
  bool hasNoUpperWindowAt(QPointF globalPoint) const;

  // --- entries of the window controller and the mouse device -----------------

  void windowDidMove();
  // Takes the screen nearest to the sprite again; overrides then bring it back on screen.
  virtual void onScreenChange();

  // --- hooks (the base does what is said) -------------------------------------

  virtual void onMouseEnter(const QSinglePointEvent* event) {}
  // `event` is null when the pointer left the window.
  virtual void onMouseLeave(const QSinglePointEvent* event) {}
  virtual void onMouseMove(const QSinglePointEvent* event) {}
  virtual void onMousePress(const QSinglePointEvent* event) {}
  virtual void onMouseRelease(const QSinglePointEvent* event) {}
  // Sets, then clears, the wheel-grab flag.
  virtual void onStartMouseWheel(const QWheelEvent* event) { mouseScrolling_ = true; }
  virtual void onMouseWheel(const QWheelEvent* event) {}
  virtual void onStopMouseWheel() { mouseScrolling_ = false; }
  // Idle -> moving, and back.
  virtual void onStartSpriteMove(QPointF p);
  virtual void onSpriteMove(QPointF p) {}
  virtual void onStopSpriteMove(QPointF p);
  // Idle -> scaling with the window sized for the largest scale, and back.
  virtual void onStartSpriteScale();
  virtual void onSpriteScale(int step) {}
  virtual void onStopSpriteScale();
  // Answering `from` refuses the change.
  virtual double onSpriteWillScaleFrom(double from, double to) { return to; }
  virtual void onSpriteDidScaleFrom(double from, double to) {}
  virtual void onSpriteDidUpdate() {}
  virtual void onFinishAnimation(int animationId) {}
  virtual void onBackToScreen(QPointF p) {}
  // One second after the last move of the window from outside.
  virtual void onSpriteShift() {}

  static constexpr int shiftDelayMs = 1000;

 protected:
  void onDirtyContent();
  bool onNewSprite();
  bool onNewScale();
  void onOutofControl();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

  DelayedCalls& delayedCalls() { return delayed_; }

 private:
  void mouseMoved(const QSinglePointEvent* event);
  // Where the current image's top-left pixel lands in widget coordinates.
  QPoint imageOrigin() const;
  void updateMask();

  SpriteWindow* window_;
  SpriteData origSprite_;
  SpriteData currentSprite_;
  bool dirtyContent_ = false;
  bool newSprite_ = false;
  bool dirtyConfigure_ = false;
  int status_ = idle;
  double maxScale_ = 1.0, minScale_ = 1.0, medScale_ = 1.0, scale_ = 1.0;
  QPointF spriteGlobalPos_;
  QPointF spriteLocalPos_;
  QPointF spriteRequestPos_;
  int screenId_ = 0;
  bool mouseEntered_ = false;
  bool mouseScrolling_ = false;
  int mouseButtonStatus_ = 0;
  QRegion mask_;
  DelayedCalls delayed_{this};
};
