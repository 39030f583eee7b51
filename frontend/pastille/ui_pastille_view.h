// The pastille's picture: dragged anywhere, gliding back onto the screen,
// a double click telling its window controller.
#pragma once

#include <QPointF>
#include <memory>

#include "sprite_anim_ctrl.h"
#include "sprite_moving_ctrl.h"
#include "sprite_view.h"

class UIPastilleWindowController;

class UIPastilleView : public SpriteView {
  Q_OBJECT

 public:
  static constexpr int moveAnimation = 2;

  UIPastilleView(SpriteWindow* window, UIPastilleWindowController* controller);
  ~UIPastilleView() override;

  // Placed at the centre of the active screen's work area, then gliding to
  // `target` over max(300, 0.8 d) ms, d the longer of the two distances.
  void openAt(QPointF target);
  // The point where the back-on-screen glide ends: the position now when
  // inside the screen.
  QPointF restingPlace() const;
  // A point of the view relative to its centre, y upward.
  static QPointF relativeToCentre(QPointF widgetPoint, QSizeF size);

  SpriteAnimCtrl& animCtrl() { return *animCtrl_; }
  void onMousePress(const QSinglePointEvent* event) override;
  void onMouseMove(const QSinglePointEvent* event) override;
  void onMouseRelease(const QSinglePointEvent* event) override;
  void onStartSpriteMove(QPointF p) override;
  void onSpriteMove(QPointF p) override;
  void onStopSpriteMove(QPointF p) override;
  void onSpriteShift() override;
  void onScreenChange() override;
  void onBackToScreen(QPointF p) override;
  void detachController() { controller_ = nullptr; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  UIPastilleWindowController* controller_;
  std::unique_ptr<SpriteMovingCtrl> movingCtrl_;
  std::unique_ptr<SpriteAnimCtrl> animCtrl_;
  QPointF dragStart_;  // the position when the drag began
};
