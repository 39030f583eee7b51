// The front-end's list of screens: what it tells the library about them, the
// conversion between the library's places and global points, and keeping
// rectangles on visible areas. Screen ids are indexes into the list.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <vector>

#include "coords.h"
#include "zp_screen.h"

class ScreenSource;

// One display as the library is told of it.
struct ZPDisplay {
  int width;          // work-area width in points, truncated
  int height;         // work-area height in points, truncated
  int hundred = 100;  // always 100
  int scalingFactor;  // thousandths
};

// A place as the library gives and takes it: points from the top-left corner
// of the screen's frame, y downward. The desktop id is written 0 and ignored.
struct ZPPlace {
  int screenId = 0;
  int desktopId = 0;
  int x = 0;
  int y = 0;
};

class ZPScreenMgr : public QObject {
 public:
  static constexpr int maxScreens = 10;
  static constexpr const char* changeNotification = "ZPScreenChangeNotification";

  // The one manager of the process, made on first use.
  static ZPScreenMgr& sharedInstance();

  // Where screens come from (not owned, must outlive its use); null: Qt's.
  void setSource(ScreenSource* source);
  // Builds the list. With no screen listed, one 1024 x 768 screen at the
  // origin stands in; above maxScreens, the first maxScreens are kept.
  void start();
  // Empties the list.
  void stop();
  // Rebuilds the list; posts changeNotification with the manager as object
  // unless the new list equals the old one screen by screen.
  void onScreenSettingsDidChange();

  // One display per screen, in list order.
  std::vector<ZPDisplay> getZPRTDisplays() const;
  // The user's factor when the scaling file set one; else the factor of the
  // main screen's DPI (ids out of range mean the main screen); 750 with no
  // screens.
  int getZPRTScalingFactor(int screenId) const;
  // The drawing ratio of getZPRTScalingFactor.
  double getScalingFactor(int screenId) const;
  // 500 -> 0.5, 625, 750, 1250, 1500, 2000 likewise; anything else -> 1.0.
  static double ratioOfFactor(int factor);
  // <73: 500, <97: 625, <121: 750, <168: 1000, <193: 1250, else 1500.
  static int convertDpiToScalingFactor(int dpi);

  // The global point of a library place; a screen id out of range means the
  // main screen. (0, 0) with no screens.
  QPointF convertFromZPRT(const ZPPlace& place) const;
  // The library place of a global point: on the first screen whose frame
  // holds it, else the centre of the nearest screen.
  ZPPlace convertPointToZPRT(QPointF point) const;
  // The screen whose frame holds `point` or lies nearest (distances to the
  // nearer edge line on each axis, the larger of the two); earlier screens
  // win ties; 0 with no screens.
  int getNearestScreen(QPointF point) const;
  // `current` when its frame holds `point`, else the first screen that holds
  // it, else `current`; the nearest screen when `current` is out of range.
  int getScreenId(QPointF point, int current) const;
  // The screen nearest to the centre of the main screen.
  int activeScreen() const;
  // Where a window opens: at the pointer for openAtMouse, at `place` for
  // openAtPlace, else at the centre of the active screen's work area.
  static constexpr int openAtMouse = 3007001;
  static constexpr int openAtPlace = 3007002;
  QPointF openingPoint(int positionMode, const ZPPlace& place) const;
  // The work area of a screen, or its margin area; an id out of range means
  // the main screen; empty with no screens.
  QRectF getScreenWorkarea(int screenId, bool withMargin = false) const;
  // `rect` when the screen's area holds it; else the same size with its
  // origin clamped into the area (a larger rect ends at the right or top edge).
  QRectF moveRect(const QRectF& rect, int screenId, bool withMargin) const;
  // `rect` clamped into the margin area of the screen nearest to `point`.
  QRectF makeVisible(const QRectF& rect, QPointF point) const;
  // True when `rect` shares an area with some screen's work area.
  bool isVisible(const QRectF& rect) const;

  int count() const { return static_cast<int>(screens_.size()); }
  const ZPScreen& screen(int screenId) const { return screens_.at(static_cast<size_t>(screenId)); }
  int primaryScreen() const { return primaryScreen_; }
  // The conversion between Qt's global space and the front-end's.
  const Coords& coords() const { return coords_; }

 private:
  void buildDeviceScreenList();
  int validId(int screenId) const;

  ScreenSource* source_ = nullptr;
  std::vector<ZPScreen> screens_;
  int primaryScreen_ = 0;
  Coords coords_;
};
