/*
 * Checks how the screen manager turns a list of screens into frames, places, scaling factors and
 * notifications. Tests fill a table, have the manager read it through start, and compare the
 * answers with worked numbers. Three spaces meet here: Qt's, with y growing downward; the
 * manager's, with y growing upward from the bottom of the primary screen; and the library's, which
 * counts from the upper-left corner of a numbered screen. Manager and settings are singletons that
 * outlive a test, so the fixture resets the settings and detaches its table at the end.
 */
#include <QTemporaryDir>
#include <fstream>

#include "../frontend_test.h"
#include "app_settings.h"
#include "notification_center.h"
#include "zp_screen_mgr.h"

namespace {

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    // Loading from the still empty folder also drops a factor that an earlier test left in the
    // shared settings.
    AppSettings::sharedInstance().loadScalingFactor(config_.path());  // no file: DPI-based factors
    ZPScreenMgr::sharedInstance().setSource(&source_);
  }
  void TearDown() override {
    // The manager outlives source_, a member of this fixture, so it must let go of the pointer
    // before the fixture is destroyed.
    ZPScreenMgr::sharedInstance().setSource(nullptr);
    ZPScreenMgr::sharedInstance().stop();
  }
  // The table has to be filled before start. A test may call build again to replace the
  // arrangement; the reference returned is the same manager each time.
  ZPScreenMgr& build(std::vector<ScreenInfo> screens, int main = 0) {
    source_.table = std::move(screens);
    source_.main = main;
    ZPScreenMgr::sharedInstance().start();
    return ZPScreenMgr::sharedInstance();
  }
  void writeScalingFile(const char* text) {
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the next line loads it.
    std::ofstream(config_.filePath("scaling_factor.ini").toStdString()) << text;
    AppSettings::sharedInstance().loadScalingFactor(config_.path());
  }

  // The primary screen with a 25-point panel on top, and a second one above
  // and to the left of it, so that its Qt origin is negative on both axes.
  std::vector<ScreenInfo> twoScreens() {
    return {frontend_screen("HDMI-1", QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055)),
            frontend_screen("DP-1", QRect(-1280, -200, 1280, 1024))};
  }

  QTemporaryDir config_;
  TableScreenSource source_;
};

TEST_F(Screens, FramesGrowUpwardFromThePrimaryScreen) {
  ZPScreenMgr& m = build(twoScreens());
  ASSERT_EQ(m.count(), 2);
  EXPECT_EQ(m.screen(0).frame(), QRectF(0, 0, 1920, 1080));
  EXPECT_EQ(m.screen(0).workarea(), QRectF(0, 0, 1920, 1055));
  EXPECT_EQ(m.screen(0).workareaMargin(), QRectF(10, 10, 1900, 1035));
  // A frame's y is the primary's height less the Qt bottom edge: 1080 - (-200 + 1024) = 256.
  EXPECT_EQ(m.screen(1).frame(), QRectF(-1280, 256, 1280, 1024));
  EXPECT_TRUE(m.screen(0).primary());
  EXPECT_FALSE(m.screen(1).primary());
  EXPECT_EQ(m.screen(1).dpi(), m.screen(0).dpi());
}

TEST_F(Screens, PlacesConvertBothWays) {
  ZPScreenMgr& m = build(twoScreens());
  // A place counts down from its screen's upper edge. For the second screen that edge is 256 +
  // 1024 = 1280, so a place's y of 1000 becomes 1280 - 1000 = 280, and in Qt's space 1080 - 280 =
  // 800.
  struct {
    ZPPlace place;
    QPointF global;
    QPointF qt;  // the same point in Qt's space
  } cases[] = {
      {{0, 0, 0, 1}, {0, 1079}, {0, 1}},
      {{0, 0, 10, 20}, {10, 1060}, {10, 20}},
      {{1, 0, 0, 1}, {-1280, 1279}, {-1280, -199}},
      {{1, 0, 100, 1000}, {-1180, 280}, {-1180, 800}},
  };
  for (const auto& c : cases) {
    const QPointF p = m.convertFromZPRT(c.place);
    EXPECT_EQ(p, c.global) << c.place.screenId << "," << c.place.x << "," << c.place.y;
    EXPECT_EQ(m.coords().toQt(p), c.qt);
    const ZPPlace back = m.convertPointToZPRT(p);
    EXPECT_EQ(back.screenId, c.place.screenId);
    EXPECT_EQ(back.x, c.place.x);
    EXPECT_EQ(back.y, c.place.y);
    EXPECT_EQ(back.desktopId, 0);
  }
  // Ids from the library that name no screen mean the main one.
  for (const int id : {-1, 2, 99}) EXPECT_EQ(m.convertFromZPRT({id, 7, 10, 20}), QPointF(10, 1060));
}

TEST_F(Screens, PointsOffEveryScreenGoToTheNearestCentre) {
  ZPScreenMgr& m = build(twoScreens());
  // For points inside, the offset is taken first and floored afterwards: 1080 - 1049.8 = 30.2
  // gives 30, where flooring 1049.8 first would give 31.
  struct {
    QPointF global;
    int screen, x, y;
  } cases[] = {
      {{1920, 1080}, 0, 960, 540},      // just outside the primary's upper-right corner
      {{2500, -300}, 0, 960, 540},
      {{-1281, 1281}, 1, 640, 512},     // just outside the second's upper-left corner
      {{5.7, 1049.8}, 0, 5, 30},        // inside: floored, not rounded
      {{-0.5, 300}, 1, 1279, 980},
  };
  for (const auto& c : cases) {
    const ZPPlace p = m.convertPointToZPRT(c.global);
    EXPECT_EQ(p.screenId, c.screen) << c.global.x() << "," << c.global.y();
    EXPECT_EQ(p.x, c.x) << c.global.x() << "," << c.global.y();
    EXPECT_EQ(p.y, c.y) << c.global.x() << "," << c.global.y();
  }
}

TEST_F(Screens, NearestScreenAndScreenId) {
  // Three screens side by side; the last one overlaps the middle one.
  ZPScreenMgr& m = build({frontend_screen("A", QRect(0, 0, 1000, 1000)), frontend_screen("B", QRect(1000, 0, 1000, 1000)),
                          frontend_screen("C", QRect(1500, 0, 1000, 1000))});
  // B and C share the strip from 1500 to 2000, and there the first in the list wins: 1999 lies 1
  // from the centre of C and 499 from that of B, yet B is the answer.
  struct {
    QPointF p;
    int nearest;
  } nearest[] = {
      {{500, 500}, 0}, {{1500, 500}, 1}, {{1999, 500}, 1}, {{2400, 500}, 2}, {{-50, 500}, 0},
      {{3000, 500}, 2}, {{500, 1200}, 0}, {{1250, -40}, 1},
      {{-10, -10}, 0},  // equally near A only
  };
  for (const auto& c : nearest) EXPECT_EQ(m.getNearestScreen(c.p), c.nearest) << c.p.x() << "," << c.p.y();
  EXPECT_EQ(m.getScreenId({1700, 500}, 2), 2);   // in the current screen's frame: stays
  EXPECT_EQ(m.getScreenId({1700, 500}, 0), 1);   // the first other screen that holds it
  EXPECT_EQ(m.getScreenId({9000, 500}, 0), 0);   // on no screen: stays
  EXPECT_EQ(m.getScreenId({9000, 500}, 3), 2);   // current out of range: the nearest
  EXPECT_EQ(m.getScreenId({500, 500}, -1), 0);
  EXPECT_EQ(m.activeScreen(), 0);
}

TEST_F(Screens, DpiAndFactorsComeFromTheMainScreen) {
  // Built-in panels, told by their names, get width * 25.4 / millimetres, cut to a whole number:
  // 2880 * 25.4 / 286 = 255.8 gives 255. The others go by height alone. The HDMI row with 600 mm
  // shows the difference: its width would give 108 DPI and a factor of 750, not 1000.
  struct {
    ScreenInfo screen;
    int dpi;
    int factor;
  } cases[] = {
      {frontend_screen("eDP-1", QRect(0, 0, 2880, 1800), QRect(), 286), 255, 1500},
      {frontend_screen("eDP-1", QRect(0, 0, 1440, 900), QRect(), 286), 127, 1000},
      {frontend_screen("LVDS1", QRect(0, 0, 1366, 768), QRect(), 344), 100, 750},
      {frontend_screen("DSI-1", QRect(0, 0, 1366, 768), QRect(), 0), 96, 625},   // no physical width: height rule
      {frontend_screen("eDP-1", QRect(0, 0, 0, 768), QRect(), 0), 96, 625},
      {frontend_screen("HDMI-1", QRect(0, 0, 3840, 2160)), 192, 1250},
      {frontend_screen("HDMI-1", QRect(0, 0, 2560, 1440), QRect(), 600), 144, 1000},  // not built in: by height
      {frontend_screen("HDMI-1", QRect(0, 0, 1920, 1080)), 120, 750},
      {frontend_screen("HDMI-1", QRect(0, 0, 1280, 721)), 96, 625},
      {frontend_screen("HDMI-1", QRect(0, 0, 1280, 720)), 72, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZPScreen::getEstimatedDPI(c.screen), c.dpi) << c.screen.name.toStdString() << " " << c.screen.geometry.height();
    ZPScreenMgr& m = build({c.screen});
    EXPECT_EQ(m.getZPRTScalingFactor(0), c.factor) << c.screen.name.toStdString() << " " << c.screen.geometry.height();
  }
  // An external 1440-point monitor beside a built-in main display takes the
  // built-in display's factor, and the other way round.
  const ScreenInfo builtIn = frontend_screen("eDP-1", QRect(0, 0, 2880, 1800), QRect(), 286);
  const ScreenInfo external = frontend_screen("HDMI-1", QRect(2880, 0, 2560, 1440));
  ZPScreenMgr& m = build({builtIn, external}, 0);
  EXPECT_EQ(m.getZPRTScalingFactor(1), 1500);
  EXPECT_EQ(m.getScalingFactor(1), 1.5);
  // The reference m stays good, since build restarts the same manager with the other screen as
  // main.
  build({builtIn, external}, 1);
  EXPECT_EQ(m.getZPRTScalingFactor(0), 1000);
  EXPECT_EQ(m.primaryScreen(), 1);
  EXPECT_EQ(m.getZPRTScalingFactor(7), 1000);  // out of range: the main screen
}

TEST_F(Screens, DpiAndRatioRules) {
  // The pairs sit on both sides of each step: 96 still belongs to the lower factor and 97 starts
  // the next. Even 100000 gives no more than 1500.
  const int dpis[][2] = {{0, 500}, {72, 500}, {73, 625}, {96, 625}, {97, 750}, {120, 750}, {121, 1000},
                         {167, 1000}, {168, 1250}, {192, 1250}, {193, 1500}, {100000, 1500}};
  for (const auto& d : dpis) EXPECT_EQ(ZPScreenMgr::convertDpiToScalingFactor(d[0]), d[1]) << d[0];
  // A factor outside the seven known ones gives 1.0 and is not divided: 999 does not become 0.999.
  const std::pair<int, double> ratios[] = {{500, 0.5}, {625, 0.625}, {750, 0.75}, {1000, 1.0}, {1250, 1.25},
                                           {1500, 1.5}, {2000, 2.0}, {0, 1.0}, {999, 1.0}, {-500, 1.0}};
  for (const auto& r : ratios) EXPECT_EQ(ZPScreenMgr::ratioOfFactor(r.first), r.second) << r.first;
}

TEST_F(Screens, ScalingFileSetsEveryScreen) {
  writeScalingFile("scaling_factor=9\n");
  ZPScreenMgr& m = build(twoScreens());
  for (int id : {0, 1, 5}) EXPECT_EQ(m.getZPRTScalingFactor(id), 2000);
  // The manager is not rebuilt after this, yet its answer must change, so a factor kept from start
  // would fail here.
  writeScalingFile("// scaling_factor=3\n");
  EXPECT_EQ(m.getZPRTScalingFactor(0), 750);  // 1080 high: 120 DPI
}

TEST_F(Screens, EmptyAndLongScreenLists) {
  // An empty list must still leave one usable primary screen. Its height of 768 gives 96 DPI and
  // so the factor 625.
  ZPScreenMgr& m = build({});
  ASSERT_EQ(m.count(), 1);
  EXPECT_EQ(m.screen(0).frame(), QRectF(0, 0, 1024, 768));
  EXPECT_TRUE(m.screen(0).primary());
  const std::vector<ZPDisplay> one = m.getZPRTDisplays();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].width, 1024);
  EXPECT_EQ(one[0].height, 768);
  EXPECT_EQ(one[0].hundred, 100);
  EXPECT_EQ(one[0].scalingFactor, 625);
  EXPECT_EQ(m.convertPointToZPRT({5000, 5000}).x, 512);

  std::vector<ScreenInfo> many;
  for (int i = 0; i < 14; ++i) many.push_back(frontend_screen("HDMI", QRect(i * 800, 0, 800, 600)));
  build(many, 12);  // the main screen is cut off: the first stands in
  EXPECT_EQ(m.count(), ZPScreenMgr::maxScreens);
  EXPECT_EQ(m.getZPRTDisplays().size(), 10u);
  EXPECT_EQ(m.primaryScreen(), 0);
  // The point lies on the fourteenth screen, which was dropped; the last one kept, spanning 7200
  // to 8000, is nearest.
  EXPECT_EQ(m.getNearestScreen({13 * 800 + 10, 10}), 9);
}

TEST_F(Screens, DisplaysReportWorkAreas) {
  ZPScreenMgr& m = build(twoScreens());
  const std::vector<ZPDisplay> d = m.getZPRTDisplays();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].width, 1920);
  EXPECT_EQ(d[0].height, 1055);
  EXPECT_EQ(d[1].width, 1280);
  EXPECT_EQ(d[1].height, 1024);
  EXPECT_EQ(d[0].scalingFactor, 750);
  EXPECT_EQ(d[1].scalingFactor, 750);
}

TEST_F(Screens, KeepingRectsOnScreens) {
  ZPScreenMgr& m = build(twoScreens());
  // The third row is held by the right and upper limits: 1920 - 640 = 1280 and 1055 - 480 = 575.
  // In the last row the left edge gives way: 1920 - 3000 = -1080.
  struct {
    QRectF rect;
    bool margin;
    QRectF moved;
  } cases[] = {
      {{100, 100, 640, 480}, false, {100, 100, 640, 480}},
      {{-100, 100, 640, 480}, false, {0, 100, 640, 480}},
      {{1800, 1000, 640, 480}, false, {1280, 575, 640, 480}},
      {{5, 5, 640, 480}, true, {10, 10, 640, 480}},
      {{100, 100, 3000, 480}, false, {-1080, 100, 3000, 480}},  // wider than the area: right-aligned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m.moveRect(c.rect, 0, c.margin), c.moved) << c.rect.x() << "," << c.rect.y();
  }
  // The point picks the second screen, whose work area less a margin of 10 is the limit: x becomes
  // -10 - 640 = -650 and y becomes 256 + 10 = 266.
  EXPECT_EQ(m.makeVisible({100, 100, 640, 480}, {-500, 500}), QRectF(-650, 266, 640, 480));
  EXPECT_EQ(m.makeVisible({-1000, 600, 640, 480}, {-500, 500}), QRectF(-1000, 600, 640, 480));
  EXPECT_EQ(m.makeVisible({-1275, 600, 640, 480}, {-500, 500}), QRectF(-1270, 600, 640, 480));
  EXPECT_TRUE(m.isVisible({1900, 1000, 100, 100}));
  EXPECT_FALSE(m.isVisible({1920, 0, 100, 100}));    // touches the edge only
  EXPECT_FALSE(m.isVisible({0, 1055, 100, 100}));    // on the panel, not the work area
  EXPECT_FALSE(m.isVisible({100, 100, 0, 100}));
  m.stop();
  EXPECT_FALSE(m.isVisible({100, 100, 10, 10}));
}

TEST_F(Screens, ChangeNotificationOnlyForARealChange) {
  ZPScreenMgr& m = build(twoScreens());
  QObject observer;
  int posted = 0;
  // Added after build, so nothing posted by the start itself is counted. The callback must have
  // run when onScreenSettingsDidChange returns, because no event loop turns before the checks.
  NotificationCenter::sharedInstance().addObserver(&observer, ZPScreenMgr::changeNotification, [&](QObject* object) {
    EXPECT_EQ(object, &m);
    ++posted;
  });
  m.onScreenSettingsDidChange();  // the same arrangement again
  EXPECT_EQ(posted, 0);
  source_.table[1].available = QRect(-1280, -200, 1280, 990);
  m.onScreenSettingsDidChange();
  EXPECT_EQ(posted, 1);
  source_.main = 1;
  m.onScreenSettingsDidChange();
  EXPECT_EQ(posted, 2);
  source_.table.pop_back();
  m.onScreenSettingsDidChange();
  EXPECT_EQ(posted, 3);
  NotificationCenter::sharedInstance().removeObserver(&observer);
  source_.table.clear();
  m.onScreenSettingsDidChange();
  EXPECT_EQ(posted, 3);
}

}  // namespace
