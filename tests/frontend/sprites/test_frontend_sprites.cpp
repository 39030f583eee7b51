/*
 * Drives sprite windows through their whole life: placing and scaling, order among windows, mouse
 * and wheel input, dragging, gliding, fading and release. Most tests build a Sprite, which is a
 * window with its controller and a view that counts its hooks, on a table of made-up screens.
 * Requests to the view stay pending until a commit, or take effect at once when the call's last
 * argument is true. Input is sent straight to the widgets as events, while timed work is awaited
 * in the event loop. The screen manager, order manager and mouse device are singletons, so each
 * test has to leave them without pointers to its own objects.
 */
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "../frontend_test.h"
#include "anim_curve_ease_out.h"
#include "anim_listener.h"
#include "anim_timer.h"
#include "fade_in_out.h"
#include "mouse_device.h"
#include "sprite_anim_ctrl.h"
#include "sprite_moving_ctrl.h"
#include "sprite_scale_ctrl.h"
#include "sprite_view.h"
#include "sprite_window.h"
#include "sprite_window_controller.h"
#include "ui_zorder_mgr.h"
#include "window_life.h"
#include "zp_screen_mgr.h"

namespace {

// A transparent image with one opaque rectangle (image coordinates).
QImage image(int w, int h, QRect opaque = QRect()) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  // QRect's right() and bottom() name the last column and row inside, hence the <= in the loops
  // below. A null rectangle stands for the whole image.
  const QRect r = opaque.isNull() ? img.rect() : opaque;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) img.setPixelColor(x, y, QColor(200, 40, 40, 255));
  }
  return img;
}

// Records what the hooks hear.
class TestView : public SpriteView {
 public:
  explicit TestView(SpriteWindow* w) : SpriteView(w) {}
  void onMouseEnter(const QSinglePointEvent*) override { ++enter; }
  void onMouseLeave(const QSinglePointEvent*) override { ++leave; }
  void onMouseMove(const QSinglePointEvent*) override { ++move; }
  void onMousePress(const QSinglePointEvent*) override { ++press; }
  void onMouseRelease(const QSinglePointEvent*) override { ++release; }
  // Start and stop of the wheel call the base class as well as counting; the mouse hooks only
  // count.
  void onStartMouseWheel(const QWheelEvent* e) override {
    SpriteView::onStartMouseWheel(e);
    ++wheelStart;
  }
  void onMouseWheel(const QWheelEvent*) override { ++wheel; }
  void onStopMouseWheel() override {
    SpriteView::onStopMouseWheel();
    ++wheelStop;
  }
  // Returning the old scale tells the view to refuse the change, which lets a test block scaling
  // from the hook.
  double onSpriteWillScaleFrom(double from, double to) override { return blockScale ? from : to; }
  void onFinishAnimation(int id) override {
    finished.push_back(id);
    if (finishedOutside) *finishedOutside = pos();  // for tests that outlive the view
  }
  // Only records where the sprite should go. The view itself is not moved, so a test can read the
  // proposed target.
  void onBackToScreen(QPointF p) override { backTo.push_back(p); }
  void onSpriteShift() override { ++shift; }

  int enter = 0, leave = 0, move = 0, press = 0, release = 0, wheelStart = 0, wheel = 0, wheelStop = 0, shift = 0;
  bool blockScale = false;
  std::vector<int> finished;
  std::vector<QPointF> backTo;
  std::optional<QPointF>* finishedOutside = nullptr;
};

// A sprite window with its controller and a recording view.
struct Sprite {
  // Members are initialised in the order of their declaration, and the controller and the view
  // both take the window. Moving window below them would hand them an uninitialised pointer.
  Sprite() : window(new SpriteWindow), controller(new SpriteWindowController(window)), view(new TestView(window)) {}
  ~Sprite() {
    // Runs for sprites that were never added to the order manager too. The window leaves the
    // manager before it is deleted, and a test whose window has already gone sets the pointer to
    // null beforehand.
    UIZOrderMgr::sharedInstance().remove(window);
    delete window;
  }
  SpriteWindow* window;
  SpriteWindowController* controller;
  TestView* view;
};

class Sprites : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.table = {frontend_screen("HDMI-1", QRect(0, 0, 1920, 1080))};
    ZPScreenMgr::sharedInstance().setSource(&source_);
    ZPScreenMgr::sharedInstance().start();
  }
  void TearDown() override {
    // A test that fails in the middle of a wheel gesture would otherwise leave its grab in the
    // singleton for the next test.
    MouseDevice::sharedInstance().stopGrab();
    ZPScreenMgr::sharedInstance().setSource(nullptr);
  }
  TableScreenSource source_;
};

// --- geometry -----------------------------------------------------------------------

TEST(SpriteData, Geometry) {
  SpriteData d;
  // A null image is refused, and without an image there is nothing a used zone could refer to.
  EXPECT_FALSE(d.setSprite(QImage(), QPointF(1, 1)));
  EXPECT_FALSE(d.setUsedZone(QRectF(0, 0, 1, 1), QPointF()));
  ASSERT_TRUE(d.setSprite(image(200, 100), QPointF(50, 30)));
  // The reference point is given from the image's top-left corner with y downward, but the canvas
  // has y upward. A point 30 down in a 100-high image is 70 above the lower edge, so the canvas
  // starts at y = -70.
  EXPECT_EQ(d.canvas(), QRectF(-50, -70, 200, 100));
  EXPECT_EQ(d.used_zone(), d.canvas());
  EXPECT_EQ(d.resize_point(), QPointF(50, 70));
  ASSERT_TRUE(d.setUsedZone(QRectF(10, 20, 100, 40), QPointF(60, 80)));
  EXPECT_EQ(d.canvas(), QRectF(-60, -20, 200, 100));
  // The zone covers rows 20 to 60 from the top, which is 40 to 80 from the bottom. The new
  // reference point is 80 down, so 20 up, and that leaves 20 to 60; in x, 10 - 60 gives -50.
  EXPECT_EQ(d.used_zone(), QRectF(-50, 20, 100, 40));
  EXPECT_EQ(d.used_zone_to_canvas(), QRectF(10, 40, 100, 40));  // y upward inside the image
  // Scales about the reference point and then shifts: -60 * 1.5 + 5 is -85 and -20 * 1.5 + 5 is
  // -25.
  EXPECT_EQ(d.translateCanvas(QPointF(5, 5), 1.5), QRectF(-85, -25, 300, 150));

  // At 0.333 the sizes are rounded to whole pixels, 66.6 to 67 and 33.3 to 33, while the origins
  // keep their fractions. Scale 1 needs no interpolation.
  struct {
    double scale;
    QRectF canvas, used;
    QSize imageSize;
    SpriteData::Interpolation interpolation;
  } cases[] = {
      {1.0, {-60, -20, 200, 100}, {-50, 20, 100, 40}, {200, 100}, SpriteData::none},
      {1.25, {-75, -25, 250, 125}, {-62.5, 25, 125, 50}, {250, 125}, SpriteData::high},
      {0.333, {-19.98, -6.66, 67, 33}, {-16.65, 6.66, 33, 13}, {67, 33}, SpriteData::high},
  };
  for (const auto& c : cases) {
    SpriteData s;
    // Each case scales from the unscaled data, so no rounding is carried over from an earlier
    // scale.
    s.setSpriteData(d, c.scale);
    EXPECT_EQ(s.canvas(), c.canvas) << c.scale;
    EXPECT_EQ(s.used_zone(), c.used) << c.scale;
    EXPECT_EQ(s.image().size(), c.imageSize) << c.scale;
    EXPECT_EQ(s.interpolation(), c.interpolation) << c.scale;
  }
}

// One sprite goes through all the rows, so each expectation builds on the window the row before
// left behind; rows cannot be reordered or run alone. The window has a border of 2 points on each
// side. In the first row 200 x 100 becomes 204 x 104, and its corner lies at 500 - 100 - 2 = 398
// and 500 - 50 - 2 = 448.
TEST_F(Sprites, CommitTable) {
  Sprite s;
  const auto big = image(300, 150);
  struct {
    const char* what;
    std::function<void(SpriteView&)> request;
    QRectF frame;    // window frame in global points
    QPointF local;   // reference point in the window
  } steps[] = {
      {"first image", [](SpriteView& v) { v.setSprite(image(200, 100), QPointF(100, 50)); v.setPos({500, 500}); },
       {398, 448, 204, 104}, {102, 52}},
      {"smaller image that fits: redraw only", [](SpriteView& v) { v.setSprite(image(100, 50), QPointF(50, 25)); },
       {398, 448, 204, 104}, {102, 52}},
      {"larger image: the window grows", [&](SpriteView& v) { v.setSprite(big, QPointF(150, 75)); },
       {348, 423, 304, 154}, {152, 77}},
      {"position only: the window moves", [](SpriteView& v) { v.setPos({600, 480}); },
       {448, 403, 304, 154}, {152, 77}},
      {"scale and position: resized", [](SpriteView& v) { v.setScale(2); v.setPos({700, 500}); },
       {398, 348, 604, 304}, {302, 152}},
      {"smaller image and a move: the larger window stays",
       [](SpriteView& v) { v.setScale(1); v.setSprite(image(100, 50), QPointF(50, 25)); v.setPos({650, 500}); },
       {348, 348, 604, 304}, {302, 152}},
      {"resizeWindow fits exactly", [](SpriteView& v) { v.resizeWindow(1.0); }, {598, 473, 104, 54}, {52, 27}},
      {"new sprite data: its lower-left corner stays",
       [](SpriteView& v) {
         // No position is requested here. The image's lower-left corner stays at (600, 475), 2
         // points inside the frame. The reference point is 40 down in a 50-high image, so 10 above
         // its lower edge, and with the border that makes 12; pos() follows to (610, 485).
         SpriteData d;
         d.setSprite(image(50, 50), QPointF(10, 40));
         v.setSprite(d);
       },
       {598, 473, 104, 54}, {12, 12}},
  };
  // Requests pile up within a step and the single commit settles them together, so a row with two
  // or three requests shows their combined effect.
  for (const auto& step : steps) {
    step.request(*s.view);
    s.view->commit();
    EXPECT_EQ(s.window->frame(), step.frame) << step.what;
    EXPECT_EQ(s.view->localPos(), step.local) << step.what;
    // Whatever happened, the reference point is where the window says it is.
    EXPECT_EQ(s.view->localPos() + s.window->frame().topLeft(), s.view->pos()) << step.what;
  }
  // Nothing pending: a commit changes nothing.
  const QRectF before = s.window->frame();
  s.view->commit();
  EXPECT_EQ(s.window->frame(), before);
}

TEST_F(Sprites, ScaleRequests) {
  Sprite s;
  s.view->setScale(1.5);  // no image yet: taken at once
  EXPECT_EQ(s.view->scale(), 1.5);
  s.view->setSprite(image(100, 100), QPointF(50, 50), true);
  // A difference of 1e-13 counts as no change, and the return value says that nothing was
  // requested.
  EXPECT_FALSE(s.view->setScale(1.5 + 1e-13));
  EXPECT_TRUE(s.view->setScale(2.0, true));
  EXPECT_EQ(s.view->currentSprite().canvas().size(), QSizeF(200, 200));
  s.view->blockScale = true;
  // The hook answers with the old scale, so the request reports false and the sprite keeps its
  // size.
  EXPECT_FALSE(s.view->setScale(1.0, true));
  EXPECT_EQ(s.view->scale(), 2.0);
}

TEST_F(Sprites, ScreenChangesPlaceTheSpriteOnItsNearestScreen) {
  source_.table.push_back(frontend_screen("DP-1", QRect(1920, 0, 1280, 1024)));
  // The table has changed since SetUp, so the manager is started again to learn of the second
  // screen. Its left edge is at 1920, which puts x = 2500 on it.
  ZPScreenMgr::sharedInstance().start();
  Sprite s;
  s.view->setSprite(image(100, 100), QPointF(50, 50));
  s.view->setPos({2500, 500}, true);
  EXPECT_EQ(s.view->screenId(), 1);
  source_.table.pop_back();  // the monitor is unplugged and the window lands elsewhere
  s.window->move(100, 100);
  // Until this call the view still believes in the removed screen. It must then take its position
  // from where the window is now, not move the window back to the remembered one.
  ZPScreenMgr::sharedInstance().onScreenSettingsDidChange();
  EXPECT_EQ(s.view->screenId(), 0);
  EXPECT_EQ(s.view->pos(), s.view->localPos() + s.window->frame().topLeft());
}

TEST(UIZOrderMgr, LevelsAndOrder) {
  UIZOrderMgr& z = UIZOrderMgr::sharedInstance();
  // The level is set before the window is offered to the manager, since it decides in which list
  // the window goes and whether it is taken at all.
  auto make = [](int level) {
    auto w = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    UIZOrderMgr::setLevel(w.get(), level);
    return w;
  };
  auto a = make(UIZOrderMgr::siteLevel), b = make(UIZOrderMgr::siteLevel), c = make(UIZOrderMgr::siteLevel);
  auto pastille = make(UIZOrderMgr::pastilleLevel), dialog = make(UIZOrderMgr::topmostLevel);
  for (QWidget* w : {a.get(), b.get(), c.get(), pastille.get()}) EXPECT_TRUE(z.add(w));
  // A window already in its list is refused, and so is one on the topmost level, for which the
  // manager keeps no list.
  EXPECT_FALSE(z.add(b.get()));
  EXPECT_FALSE(z.add(dialog.get()));
  EXPECT_EQ(z.windowsByLevel(dialog.get()), nullptr);
  EXPECT_EQ(z.windowAbove(a.get()), nullptr);  // nothing visible yet
  pastille->show();
  // The search starts after the window in its own level and goes on to the next level. Hidden
  // windows are passed over, so b and c do not count for a until they are shown.
  EXPECT_EQ(z.windowAbove(c.get()), pastille.get());  // the last site window: the pastille
  EXPECT_EQ(z.windowAbove(a.get()), pastille.get());
  c->show();
  EXPECT_EQ(z.windowAbove(a.get()), c.get());
  EXPECT_EQ(z.windowAbove(c.get()), nullptr);  // visible itself
  // The order becomes b, c, a. Above b the first visible window is now c, as a is still hidden.
  z.raise(a.get());
  // This points to the manager's own list and not to a copy, so the final check sees it empty
  // after the removals.
  const auto* site = z.windowsByLevel(a.get());
  ASSERT_EQ(site->size(), 3u);
  EXPECT_EQ(site->back(), a.get());
  EXPECT_EQ(z.windowAbove(b.get()), c.get());
  for (QWidget* w : {a.get(), b.get(), c.get(), pastille.get()}) z.remove(w);
  EXPECT_TRUE(site->empty());
}

// --- pixels, clicks and the mask ------------------------------------------------------

QMouseEvent mouse(QEvent::Type type, SpriteView* v, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  // The global position is worked out from the local one, so that handlers that use either of them
  // see the same point.
  return QMouseEvent(type, at, v->mapToGlobal(at), button, buttons, Qt::NoModifier);
}

TEST_F(Sprites, TransparentPixelsTakeNoClicksAndStayOutOfTheMask) {
  Sprite s;
  // 100 x 100, opaque in its left half only.
  s.view->setSprite(image(100, 100, QRect(0, 0, 50, 100)), QPointF(0, 100));
  s.view->setPos({300, 300}, true);
  s.window->show();
  // The image's top-left pixel sits 2 points in from the window's corner.
  EXPECT_EQ(s.view->inputMask(), QRegion(2, 2, 50, 100));
  // The window itself gets the view's region as its mask, so the windowing system lets clicks
  // through outside it.
  EXPECT_EQ(s.window->mask(), QRegion(2, 2, 50, 100));

  // The opaque half covers x from 2 up to 52 and y from 2 up to 102, with the upper ends excluded:
  // 51.9 is still a hit and 52 is not.
  struct {
    QPointF at;
    bool takes;
  } hits[] = {{{2, 2}, true}, {{51.9, 101.9}, true}, {{52, 50}, false}, {{1.9, 50}, false}, {{30, 102}, false}};
  for (const auto& h : hits) EXPECT_EQ(s.view->hitTest(h.at), h.takes) << h.at.x() << "," << h.at.y();

  // The event is sent directly to the view, past the window's mask, so the view has to turn down
  // the transparent pixel by itself.
  auto press = mouse(QEvent::MouseButtonPress, s.view, {80, 50}, Qt::LeftButton, Qt::LeftButton);
  QApplication::sendEvent(s.view, &press);
  EXPECT_EQ(s.view->press, 0);
  EXPECT_EQ(s.view->enter, 0);
  // A press on an opaque pixel before any move enters the sprite first; the
  // window's leave then tells that the pointer went.
  auto press2 = mouse(QEvent::MouseButtonPress, s.view, {20, 50}, Qt::LeftButton, Qt::LeftButton);
  QApplication::sendEvent(s.view, &press2);
  EXPECT_EQ(s.view->enter, 1);
  auto release = mouse(QEvent::MouseButtonRelease, s.view, {20, 50}, Qt::LeftButton, Qt::NoButton);
  QApplication::sendEvent(s.view, &release);
  EXPECT_EQ(s.view->press, 1);
  EXPECT_EQ(s.view->release, 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(s.view, &leave);
  EXPECT_EQ(s.view->leave, 1);

  // Transparent, then opaque twice, then transparent: one enter, one move, one leave.
  for (const QPointF at : {QPointF(80, 50), QPointF(20, 50), QPointF(21, 50), QPointF(90, 50)}) {
    auto m = mouse(QEvent::MouseMove, s.view, at, Qt::NoButton, Qt::NoButton);
    QApplication::sendEvent(s.view, &m);
  }
  // The totals include the press and the window's leave from before: the second enter comes from
  // (20, 50) and the second leave from (90, 50). The step to (21, 50) stays inside and is the only
  // plain move.
  EXPECT_EQ(s.view->enter, 2);
  EXPECT_EQ(s.view->move, 1);
  EXPECT_EQ(s.view->leave, 2);

  // A scale commit rebuilds the mask at the new size.
  s.view->setScaleRangeWithMin(0.5, 1, 2);
  s.view->setScale(0.5, true);
  EXPECT_EQ(s.view->inputMask().boundingRect().size(), QSize(25, 50));
}

TEST_F(Sprites, AWindowInFrontHidesTheOpaquePixelsBehindIt) {
  Sprite back, front;
  for (Sprite* s : {&back, &front}) {
    s->view->setSprite(image(100, 100), QPointF(0, 100));
    s->view->setPos({300, 300}, true);
    // The sprites lie at the same place, and the one added last is in front. Without an entry in
    // the order manager the view behind could not learn that it is covered.
    UIZOrderMgr::sharedInstance().add(s->window);
    s->window->show();
  }
  auto m = mouse(QEvent::MouseMove, back.view, {20, 20}, Qt::NoButton, Qt::NoButton);
  QApplication::sendEvent(back.view, &m);
  EXPECT_EQ(back.view->enter, 0);
  // Hiding is enough to uncover the pixels; the front window stays in the order. The same event is
  // then sent again and enters the sprite.
  front.window->hide();
  QApplication::sendEvent(back.view, &m);
  EXPECT_EQ(back.view->enter, 1);
}

// --- the wheel grab -------------------------------------------------------------------

QWheelEvent wheel(SpriteView* v, QPointF at, int dy) {
  // Only the angle delta is filled in, as an ordinary mouse wheel does, where one notch is 120.
  // The scroll phase is absent, so the end of a gesture has to be found by other means.
  return QWheelEvent(at, v->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                     false);
}

TEST_F(Sprites, WheelGrabEnds) {
  Sprite s;
  s.view->setSprite(image(100, 100, QRect(0, 0, 50, 100)), QPointF(0, 100));
  s.view->setPos({300, 300}, true);
  s.window->show();
  QWidget other;  // another window the gesture passes over
  other.setGeometry(900, 100, 200, 200);
  other.show();
  MouseDevice& device = MouseDevice::sharedInstance();

  auto flat = wheel(s.view, {20, 20}, 0);
  QApplication::sendEvent(s.view, &flat);
  EXPECT_EQ(device.grabWindow(), nullptr);  // no vertical delta: no grab

  // Starts a gesture on an opaque pixel. ASSERT leaves only this lambda when it fails, not the
  // test around it.
  auto begin = [&] {
    auto w = wheel(s.view, {20, 20}, 120);
    QApplication::sendEvent(s.view, &w);
    ASSERT_EQ(device.grabWindow(), s.window);
  };
  // Distances are measured from (80, 20), where the last wheel event of the first gesture takes
  // place.
  auto moveBy = [&](double dx) {
    const QPointF at(80 + dx, 20);
    auto m = mouse(QEvent::MouseMove, s.view, at, Qt::NoButton, Qt::NoButton);
    QApplication::sendEvent(s.view, &m);
  };

  begin();
  QWheelEvent overOther(QPointF(5, 5), other.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
  // While the grab lasts, wheel events meant for another window and those over transparent pixels
  // go to the grabbing view. With the one that began the gesture they make the three counted
  // below.
  QApplication::sendEvent(&other, &overOther);
  auto overTransparent = wheel(s.view, {80, 20}, 120);  // the last wheel position
  QApplication::sendEvent(s.view, &overTransparent);
  EXPECT_EQ(s.view->wheel, 3);
  // The pointer may stray while the wheel turns: 29 points from the last wheel event keep the
  // grab, 30 end it.
  moveBy(29);
  EXPECT_EQ(device.grabWindow(), s.window);
  moveBy(30);
  EXPECT_EQ(device.grabWindow(), nullptr);
  EXPECT_EQ(s.view->wheelStart, 1);
  EXPECT_EQ(s.view->wheelStop, 1);
  EXPECT_FALSE(s.view->hitTest({80, 20}));  // the grab no longer takes transparent pixels

  begin();
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), other.mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // A press in any window ends the gesture, here in one that has nothing to do with the sprite.
  QApplication::sendEvent(&other, &click);
  EXPECT_EQ(device.grabWindow(), nullptr);
  EXPECT_EQ(s.view->wheelStop, 2);

  begin();  // right after the last one: it still gets its end
  // Nothing more is sent, so only the idle time can end this grab. It began straight after another
  // one, and a timer left over or lost from that one would show here.
  EXPECT_TRUE(QTest::qWaitFor([&] { return device.grabWindow() == nullptr; }, 3000));
  EXPECT_EQ(s.view->wheelStop, 3);
}

// The order in which top-level windows were raised, oldest first.
class RaiseLog : public QObject {
 public:
  // A filter on the application sees the events of every widget, so no window has to be
  // registered. It must be removed with the log, or the application would keep calling a dead
  // object.
  RaiseLog() { qApp->installEventFilter(this); }
  ~RaiseLog() override { qApp->removeEventFilter(this); }
  // Where `w` was last raised in the log; -1 when never.
  long lastRaise(const QWidget* w) const {
    // Counts down from the end to find the latest raise. The test comes before the decrement takes
    // effect in the body, so the unsigned index never goes below zero there.
    for (size_t i = raised.size(); i-- > 0;) {
      if (raised[i] == w) return static_cast<long>(i);
    }
    return -1;
  }
  // The pointers are only compared and never followed, so an entry may outlive its window.
  std::vector<const QObject*> raised;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ZOrderChange && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      raised.push_back(watched);
    }
    // False lets the event go on to its widget; the log only watches.
    return false;
  }
};

// Two site windows shown, back to front, under a pastille window, all in
// the order manager.
struct Scene {
  Scene() {
    for (Sprite* s : {&back, &front}) {
      s->view->setSprite(image(100, 100), QPointF(0, 100));
      s->view->setPos({300, 300}, true);
      UIZOrderMgr::sharedInstance().add(s->window);
      s->window->show();
    }
    // As with the level lists elsewhere, the level comes before add(), or the window would be
    // filed on the level it had until then.
    UIZOrderMgr::setLevel(&pastille, UIZOrderMgr::pastilleLevel);
    UIZOrderMgr::sharedInstance().add(&pastille);
    pastille.show();
  }
  // The pastille is a plain member with nobody else to take it out of the order manager; the two
  // sprites do that in their own destructors.
  ~Scene() { UIZOrderMgr::sharedInstance().remove(&pastille); }
  Sprite back, front;
  QWidget pastille{nullptr, Qt::Window | Qt::FramelessWindowHint};
};

// A wheel grab brings its window to the front of the site windows, never
// above the pastille's level.
TEST_F(Sprites, AWheelGrabRaisesItsWindowWithinItsLevelOnly) {
  Scene scene;
  Sprite& scrolled = scene.back;
  // Created after the scene, so the raises made while it was being set up are not in the log.
  RaiseLog log;
  auto w = wheel(scrolled.view, {20, 20}, 120);
  QApplication::sendEvent(scrolled.view, &w);
  ASSERT_EQ(MouseDevice::sharedInstance().grabWindow(), scrolled.window);
  EXPECT_EQ(UIZOrderMgr::sharedInstance().windowsByLevel(scrolled.window)->back(), scrolled.window);
  // This has to hold before the comparisons below mean anything, since a window that was never
  // raised is at -1. The front window may well be at -1, and then the last check still passes
  // rightly.
  ASSERT_GE(log.lastRaise(scrolled.window), 0);
  EXPECT_GT(log.lastRaise(&scene.pastille), log.lastRaise(scrolled.window))
      << "the pastille went beneath the scrolled window";
  EXPECT_GT(log.lastRaise(scrolled.window), log.lastRaise(scene.front.window));
}

// Whatever raised the player's windows last, an open menu and tooltip end
// above them, and the dialogs above the site windows and the pastille.
TEST_F(Sprites, ARestackLeavesMenusTooltipsAndDialogsOnTop) {
  Scene scene;
  QWidget dialog(nullptr, Qt::Dialog);
  UIZOrderMgr::setLevel(&dialog, UIZOrderMgr::topmostLevel);
  QWidget menu(nullptr, Qt::Popup), tooltip(nullptr, Qt::ToolTip), closedMenu(nullptr, Qt::Popup);
  // The tooltip is shown before the menu, so neither ends up on top merely by having been shown in
  // the expected order of windows.
  for (QWidget* w : {&dialog, &tooltip, &menu}) w->show();
  RaiseLog log;
  UIZOrderMgr::sharedInstance().restack();
  const QWidget* const raised[] = {scene.back.window, scene.front.window, &scene.pastille, &dialog, &menu, &tooltip};
  // Every open window must be raised again by the restack. Otherwise a -1 would pass the less-than
  // checks that follow.
  for (const QWidget* w : raised) ASSERT_GE(log.lastRaise(w), 0) << w->windowType();
  EXPECT_LT(log.lastRaise(scene.front.window), log.lastRaise(&scene.pastille));
  EXPECT_LT(log.lastRaise(&scene.pastille), log.lastRaise(&dialog));
  for (const QWidget* above : {&menu, &tooltip}) {
    EXPECT_GT(log.lastRaise(above), log.lastRaise(&dialog)) << above->windowType() << " went beneath a window";
  }
  EXPECT_EQ(log.lastRaise(&closedMenu), -1);  // only what shows
  // An open popup takes the application's mouse and keyboard input, so it is closed before the
  // scene is taken down.
  menu.hide();
}

// Activated by any route, a window comes to the front of its level, as a
// press on a slide brings it, on every level: the back one of two site
// windows, and the dialog given its level first of two dialogs. The order is
// then put back, the pastille above the sites and the dialogs above both.
TEST_F(Sprites, AnActivatedWindowComesToTheFrontOfItsLevel) {
  Scene scene;
  QWidget first(nullptr, Qt::Dialog), second(nullptr, Qt::Dialog);
  // The dialogs get their level in this order, which makes second the front one and first the one
  // to be activated.
  for (QWidget* dialog : {&first, &second}) {
    UIZOrderMgr::setLevel(dialog, UIZOrderMgr::topmostLevel);
    dialog->show();
  }
  struct Row {
    const char* level;
    QWidget* back;
    QWidget* front;
  };
  const Row rows[] = {
      {"site", scene.back.window, scene.front.window},
      {"topmost", &first, &second},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    // A new log for each row, as raises from the row before would satisfy the waits at once.
    RaiseLog log;
    row.back->activateWindow();
    // Activation is granted by the windowing system some time later, so the focus has to be
    // awaited before the order is looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == row.back->windowHandle(); }, 3000));
    // The second dialog serves as the sign of a restack in both rows, because a restack raises the
    // dialogs whichever window was activated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.lastRaise(&second) >= 0; }, 3000)) << "no restack";
    EXPECT_GT(log.lastRaise(row.back), log.lastRaise(row.front)) << "the activated window stayed behind";
    EXPECT_GT(log.lastRaise(&scene.pastille), log.lastRaise(scene.back.window));
    EXPECT_GT(log.lastRaise(&scene.pastille), log.lastRaise(scene.front.window));
    // The lower of the two dialogs is compared, so both have to be above the pastille.
    EXPECT_GT(std::min(log.lastRaise(&first), log.lastRaise(&second)), log.lastRaise(&scene.pastille));
  }
  // Activating the dialog in the last row must not have disturbed the site level: the window
  // brought forward in the first row is still at the front.
  const std::vector<QPointer<QWidget>>& sites = *UIZOrderMgr::sharedInstance().windowsByLevel(scene.back.window);
  EXPECT_EQ(sites.back(), scene.back.window);
}

// --- step scaling and dragging ----------------------------------------------------------

// A sprite whose visible area is 480 points high at scale 1.
std::unique_ptr<Sprite> tallSprite(double min, double max) {
  // Held by pointer because Sprite deletes its window in the destructor, and a copy would delete
  // it a second time.
  auto s = std::make_unique<Sprite>();
  s->view->setSprite(image(640, 480), QPointF(320, 240));
  s->view->setScaleRangeWithMin(min, 1, max);
  s->view->setPos({960, 540}, true);
  return s;
}

TEST_F(Sprites, StepScaling) {
  struct {
    std::vector<int> steps;
    double scale;
  } cases[] = {
      {{120}, 1.5}, {{-120}, 0.5}, {std::vector<int>(12, 10), 1.5}, {std::vector<int>(40, -3), 0.5}, {{0}, 1.0},
      {{60, -60}, 1.0},
  };
  for (const auto& c : cases) {
    auto s = tallSprite(0.25, 3);
    SpriteScaleCtrl ctrl(s->view);
    ctrl.onStartScale();
    for (int n : c.steps) ctrl.onScale(n);
    EXPECT_NEAR(s->view->scale(), c.scale, 1e-9) << c.steps.size();
  }
}

TEST_F(Sprites, StepsPastALimitAreNotStored) {
  // Runs the same gesture with a varying number of steps past the limit. From 1 to 1.25 is 120
  // points, or 60 steps, so even with extra at 0 ten steps are surplus.
  auto scaleAfter = [&](int extra) {
    auto s = tallSprite(0.5, 1.25);
    SpriteScaleCtrl ctrl(s->view);
    ctrl.onStartScale();
    for (int i = 0; i < 70; ++i) ctrl.onScale(1);  // the limit is 60 steps away
    for (int i = 0; i < extra; ++i) ctrl.onScale(1);
    EXPECT_EQ(s->view->scale(), 1.25);
    // Were the surplus stored, 5 steps back would be swallowed by it and the scale would stay at
    // 1.25. They must take effect at once, and equally after 10 or 510 surplus steps.
    ctrl.onScale(-5);
    return s->view->scale();
  };
  const double right = scaleAfter(0);
  EXPECT_LT(right, 1.25);
  EXPECT_EQ(scaleAfter(500), right);
}

TEST_F(Sprites, DraggingKeepsTheGrabbedPointUnderThePointer) {
  for (const double scale : {1.0, 1.5}) {
    auto s = tallSprite(0.5, 2);
    s->view->setScale(scale, true);
    SpriteMovingCtrl ctrl(s->view);
    const QPointF grab = s->view->pos() + QPointF(13, -7);
    // The grabbed point in canvas coordinates is the thing to keep: after each move the pointer's
    // new place must translate back to it exactly.
    const QPointF inCanvas = s->view->translateGlobalToCanvas(grab);
    ctrl.onStartMove(grab);
    // The offsets are all measured from the grab and not from the previous move, so an error that
    // built up between moves would show.
    for (const QPointF d : {QPointF(5, 5), QPointF(-300, 120.5), QPointF(1, 0)}) {
      ctrl.onMove(grab + d);
      EXPECT_EQ(s->view->translateGlobalToCanvas(grab + d), inCanvas) << scale;
    }
  }
}

// --- gliding -------------------------------------------------------------------------------

TEST(AnimCurveEaseOut, Path) {
  AnimCurveEaseOut c;
  c.setStart({0, 0}, {300, 0}, 0);  // ignored
  EXPECT_TRUE(c.isLast());
  // The covered share is 1 - (1 - t)^2 of the way, with t the elapsed part of the duration. After
  // 100 of 300 that is 5/9, or 166.67, and after 200 it is 8/9, or 266.67.
  c.setStart({0, 0}, {300, 0}, 300);
  struct {
    double step, x;
    bool last;
  } steps[] = {{-5, 0, false}, {100, 200 - 100.0 / 3, false}, {100, 800.0 / 3, false}, {99, 299.99666666666667, false},
               {1, 300, true}, {50, 300, true}};
  // The curve keeps its own elapsed time, so the rows add up. The step of -5 does not count: the
  // next 100 lands exactly on the value for 100, not for 95. Steps past the end stay at the end
  // point.
  for (const auto& s : steps) {
    c.gotoNextWithStep(s.step);
    EXPECT_NEAR(c.pos().x(), s.x, 1e-9) << s.step;
    EXPECT_EQ(c.pos().y(), 0);
    EXPECT_EQ(c.isLast(), s.last) << s.step;
  }
  c.setStart({10, 10}, {10, -290}, 300);
  c.gotoNextWithStep(100);
  EXPECT_NEAR(c.pos().y(), 10 - 166.66666666666666, 1e-9);
}

TEST_F(Sprites, GlideReachesItsEndAndReportsIt) {
  auto s = tallSprite(0.5, 2);
  SpriteAnimCtrl anim(s->view);
  QElapsedTimer clock;
  clock.start();
  anim.moveWithAnim(7, {1260, 540}, 300);
  // True while the glide is under way and false once it has reached its end, as checked again
  // below.
  EXPECT_TRUE(anim.canStartMoveAnimation());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s->view->finished.empty(); }, 3000));
  // The clock was started before the glide, so a finish reported too early cannot slip through.
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_EQ(s->view->finished, std::vector<int>{7});
  EXPECT_EQ(s->view->pos(), QPointF(1260, 540));
  // The window has to have arrived as well, not just the position the view reports.
  EXPECT_EQ(s->view->localPos() + s->window->frame().topLeft(), QPointF(1260, 540));
  EXPECT_FALSE(anim.canStartMoveAnimation());

  anim.moveWithAnim(8, {100, 100}, 0);  // no duration: there at once
  // Checked without running the event loop, so a glide of no duration must move and report within
  // the call.
  EXPECT_EQ(s->view->pos(), QPointF(100, 100));
  EXPECT_EQ(s->view->finished, (std::vector<int>{7, 8}));
}

TEST_F(Sprites, AGestureStopsTheGlide) {
  for (const bool scaling : {false, true}) {
    auto s = tallSprite(0.5, 2);
    SpriteAnimCtrl anim(s->view);
    anim.moveWithAnim(3, {1260, 540}, 1000);
    // Waits for a first visible move, so that the gesture stops a glide that is running and not
    // one that has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->view->pos().x() > 960; }, 10000));
    if (scaling) {
      s->view->onStartSpriteScale();
    } else {
      s->view->onStartSpriteMove(s->view->pos());
    }
    const QPointF stopped = s->view->pos();
    EXPECT_GT(stopped.x(), 960);
    // Longer than the whole glide of 1000 ms: had it not been stopped, it would have finished and
    // been reported by then.
    QTest::qWait(1100);
    // A stopped glide is not reported as finished, so nothing waiting for its id may take it for
    // an arrival.
    EXPECT_TRUE(s->view->finished.empty());
    EXPECT_EQ(s->view->pos(), stopped);  // the next tick moves nothing
    EXPECT_FALSE(anim.timer()->isTicking());
  }
}

// Counts the timer's callbacks and keeps nothing of their arguments, so tests can tell a finish
// from a cancellation.
class RecordingListener : public AnimListener {
 public:
  void onStartAnimation() override { ++started; }
  void onAnimation(int, int) override { ++ticks; }
  void onFinishAnimation() override { ++finished; }
  void onCancelAnimation() override { ++cancelled; }
  int started = 0, ticks = 0, finished = 0, cancelled = 0;
};

TEST(AnimTimer, DelayedStarts) {
  RecordingListener l;
  // Declared after the listener and so destroyed before it; the timer never holds a pointer to a
  // listener that is gone.
  AnimTimer t;
  t.setListener(&l);
  t.setDuration(30);
  t.startWithDelay(5000);
  t.startWithDelay(20);  // replaces the first
  t.stop();              // not running yet: the start stays
  ASSERT_TRUE(QTest::qWaitFor([&] { return l.finished == 1; }, 3000));
  EXPECT_EQ(l.started, 1);
  // Stopping a timer that is still waiting for its delay cancels nothing, so no cancellation is
  // reported either.
  EXPECT_EQ(l.cancelled, 0);
  EXPECT_FALSE(t.isRunning());
  QTest::qWait(100);
  EXPECT_EQ(l.started, 1);  // the replaced start never came

  t.setDuration(10000);
  t.start();
  t.setDuration(50);  // running: what is left of the old duration wins
  // Shortening to 50 does not cut a running animation short; nearly all of the 10000 is left. The
  // stop below then ends a running timer and is reported as a cancellation.
  EXPECT_GT(t.duration(), 9000);
  t.stop();
  EXPECT_EQ(l.cancelled, 1);
  EXPECT_EQ(l.started, 2);
}

// --- windows released while something works on them ------------------------------------------

TEST_F(Sprites, AWindowReleasedMidFadeLivesUntilTheFadeEnds) {
  // The guarded pointer turns null when the window is destroyed, which is how the test sees the
  // moment of deletion without touching freed memory.
  QPointer<QWidget> w = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  FadeInOut::fadeWindowIn(w);
  QTest::qWait(50);
  // Turns round a fade that is still going on, and the release follows at once, so the window is
  // given up with the fade-out just begun.
  FadeInOut::fadeWindowOut(w);
  WindowLife::release(w);
  QTest::qWait(150);
  ASSERT_FALSE(w.isNull());  // still fading
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 3000));
}

TEST_F(Sprites, AWindowReleasedMidGlideLivesUntilTheGlideEnds) {
  // Sprite and controller are on the heap because the window is destroyed in the middle of the
  // test, and both have to be dealt with by hand after that.
  auto* s = new Sprite;
  s->view->setSprite(image(100, 100), QPointF(50, 50));
  s->view->setPos({500, 500}, true);
  auto* anim = new SpriteAnimCtrl(s->view);
  std::optional<QPointF> finishedAt;
  // The view goes with its window, so its own list of finished glides cannot be read afterwards.
  // The end position is written to a variable of the test instead.
  s->view->finishedOutside = &finishedAt;
  anim->moveWithAnim(4, {800, 500}, 600);
  QPointer<SpriteWindow> window = s->window;
  QTest::qWait(50);
  WindowLife::release(s->window);
  QTest::qWait(100);
  // At about 150 of the 600 ms the release must not have taken effect yet.
  ASSERT_FALSE(window.isNull());
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishedAt.has_value(); }, 3000));
  // The glide ran to its real end and was not cut short to let the window go.
  EXPECT_EQ(*finishedAt, QPointF(800, 500));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 3000));
  delete anim;  // its sprite is gone: nothing to touch
  // The window has already deleted itself; with the pointer cleared, the destructor does not
  // delete it again.
  s->window = nullptr;
  delete s;
}

// --- moves from outside and keeping on screen ----------------------------------------------

TEST_F(Sprites, MovesFromOutsideReportAShiftAfterTheLastOne) {
  Sprite s;
  s.view->setSprite(image(100, 100), QPointF(50, 50));
  s.view->setPos({500, 500}, true);
  s.window->show();
  for (const QPointF p : {QPointF(520, 480), QPointF(530.4, 470.6)}) s.view->setPos(p, true);  // our own moves
  const QPoint at = s.window->pos();
  QCoreApplication::processEvents();
  // The window can only stand on whole pixels, but the events from our own moves must not round
  // the position to them: 530.4 and 470.6 are kept.
  EXPECT_EQ(s.view->pos(), QPointF(530.4, 470.6));
  s.window->move(at + QPoint(1, 0));  // dragged by the system
  QCoreApplication::processEvents();
  EXPECT_EQ(s.view->pos(), s.view->localPos() + s.window->frame().topLeft());
  // A foreign move is taken from the window's frame, which may have lost the fraction, hence the
  // tolerance of half a point.
  EXPECT_NEAR(s.view->pos().x(), 531.4, 0.5);
  // Shorter than the delay, so no shift has been reported when the second move starts the waiting
  // again.
  QTest::qWait(500);
  QElapsedTimer sinceLastMove;
  s.window->move(at + QPoint(1, 5));
  sinceLastMove.start();
  EXPECT_EQ(s.view->shift, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->shift == 1; }, 3000));
  // The clock starts after the second move, so a delay still counted from the first would come out
  // some 500 ms short. The 5 ms allow for timers that fire slightly early.
  EXPECT_GE(sinceLastMove.elapsed(), SpriteView::shiftDelayMs - 5);  // postponed by the second move
  QTest::qWait(200);
  EXPECT_EQ(s.view->shift, 1);
}

TEST_F(Sprites, BackToScreen) {
  Sprite s;
  s.view->setSprite(image(100, 100), QPointF(50, 50));
  s.view->setPos({500, 500}, true);
  EXPECT_TRUE(s.view->isInsideScreen());
  // A sprite that is already inside is left alone: the hook is not called, not even with the
  // present position.
  s.view->backToScreen();
  EXPECT_TRUE(s.view->backTo.empty());
  s.view->setPos({1900, 30}, true);  // past the right and lower margins
  EXPECT_FALSE(s.view->isInsideScreen());
  s.view->backToScreen();
  ASSERT_EQ(s.view->backTo.size(), 1u);
  // The image reaches 50 points each way from its centre. At 1860 its right edge is at 1910, and
  // at 60 its lower edge is at 10, so 10 points are kept free on both sides.
  EXPECT_EQ(s.view->backTo[0], QPointF(1860, 60));
}

}  // namespace
