// The content of a zsite window: the slide view with the window's drag,
// scale and glide controllers, passing the mouse to its window controller.
#pragma once

#include <QPointF>
#include <memory>

#include "slide_moving_ctrl.h"
#include "slide_view.h"
#include "sprite_anim_ctrl.h"
#include "sprite_scale_ctrl.h"

class UIZsiteController;

class UIZsiteView : public SlideView {
  Q_OBJECT

 public:
  static constexpr int backAnimation = 1;  // back on screen
  static constexpr int openAnimation = 2;  // the glide from the centre at open

  UIZsiteView(SpriteWindow* window, UIZsiteController* controller);
  ~UIZsiteView() override;

  UIZsiteController* siteCtrl() const { return controller_; }
  SlideMovingCtrl& movingCtrl() { return *movingCtrl_; }
  SpriteAnimCtrl& animCtrl() { return *animCtrl_; }

  // Placed at the centre of the active screen's work area; a glide to
  // `target` is set up for the show when it lies elsewhere.
  void openAt(QPointF target);
  // Starts the glide set up at open, 300 ms from now, dragging the slide.
  void startShowAnim();
  // The mouse handled again where it is, with the keys held now.
  void updateFocus();

  void onMouseEnter(const QSinglePointEvent* event) override;
  void onMouseLeave(const QSinglePointEvent* event) override;
  void onMouseMove(const QSinglePointEvent* event) override;
  void onMousePress(const QSinglePointEvent* event) override;
  void onMouseRelease(const QSinglePointEvent* event) override;
  void onStartMouseWheel(const QWheelEvent* event) override;
  void onMouseWheel(const QWheelEvent* event) override;
  void onStopMouseWheel() override;
  void onStartSpriteMove(QPointF p) override;
  void onSpriteMove(QPointF p) override;
  void onStopSpriteMove(QPointF p) override;
  void onStartSpriteScale() override;
  void onSpriteScale(int step) override;
  void onStopSpriteScale() override;
  void onSpriteShift() override;
  void onScreenChange() override;
  void onFinishAnimation(int animationId) override;
  void onBackToScreen(QPointF p) override;
  void onSlideDidUpdate() override;
  void detachController() { controller_ = nullptr; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  UIZsiteController* controller_;
  std::unique_ptr<SlideMovingCtrl> movingCtrl_;
  std::unique_ptr<SpriteScaleCtrl> scaleCtrl_;
  std::unique_ptr<SpriteAnimCtrl> animCtrl_;
};
