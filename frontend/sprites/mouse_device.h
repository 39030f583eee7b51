// The scroll-wheel grab: a wheel gesture stays on the sprite where it began,
// over its transparent pixels and over other windows, until the pointer moves
// 30 points away, a button is pressed, or a second passes without wheel events.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include "chrono.h"
#include "delayed_calls.h"

class MouseEventMask;
class QSinglePointEvent;
class QWheelEvent;
class SpriteWindow;

class MouseDevice : public QObject {
 public:
  static constexpr int endDelayMs = 1000;
  static constexpr int rescheduleMs = 101;  // the end is pushed back at most this often
  static constexpr double leaveDistance = 30;

  // The one device of the process, made on first use.
  static MouseDevice& sharedInstance();

  // A wheel event for `window`: ends a grab held by another window; starts a
  // grab on a vertical, non-momentum event; passes each event of the grab to
  // the content view's onMouseWheel.
  void scrollWheel(SpriteWindow* window, const QWheelEvent* event);
  // Ends the grab when the pointer is leaveDistance or more from the last
  // wheel position on either axis.
  void mouseMoved(SpriteWindow* window, const QSinglePointEvent* event);
  // Ends any grab.
  void mouseDown(SpriteWindow* window, const QSinglePointEvent* event);
  // Ends the grab: the catch window goes, the view hears onStopMouseWheel.
  void stopGrab();
  // Drops a grab held by a window that is going away, without calling it.
  void forgetWindow(SpriteWindow* window);

  SpriteWindow* grabWindow() const { return mouseWindow_; }
  QPointF grabGlobalPos() const { return grabGlobalPos_; }

 protected:
  // While a grab runs: every wheel event goes to the grabbing sprite, pointer
  // moves and presses anywhere may end it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleEnd();
  void dropGrab(bool tellView);

  QPointer<SpriteWindow> mouseWindow_;
  MouseEventMask* propagateMask_ = nullptr;
  QPointF grabGlobalPos_;
  Chrono chrono_;
  DelayedCalls delayed_{this};
};
