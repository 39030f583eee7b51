// The list of screens and the conversions of places; windows, the device
// record and the drags call it.
#include "zp_screen_mgr.h"

#include <QCursor>
#include <algorithm>
#include <cmath>

#include "app_settings.h"
#include "notification_center.h"
#include "qt_screen_source.h"

// Keeps the process-wide list of screens and answers lookups, scaling factors and place
// conversions from it. A rebuild reads the screen source, sets the coordinate conversion, then
// refills the list and the primary index from that one reading; a settings change rebuilds too and
// compares the result with a copy of the old list. Ids given by callers may be out of range and
// then fall back to the primary screen. Since the list is empty before start and after stop, code
// that indexes it has to deal with the empty case first.
ZPScreenMgr& ZPScreenMgr::sharedInstance() {
  static ZPScreenMgr manager;
  return manager;
}

void ZPScreenMgr::setSource(ScreenSource* source) { source_ = source; }

void ZPScreenMgr::start() { buildDeviceScreenList(); }

void ZPScreenMgr::stop() { screens_.clear(); }

void ZPScreenMgr::buildDeviceScreenList() {
  static QtScreenSource qtSource;
  const ScreenSource& source = source_ ? *source_ : qtSource;
  std::vector<ScreenInfo> infos = source.screens();
  int main = source.mainScreen();
  if (infos.empty()) {
    // The library needs one display at least; a headless moment still gets one.
    infos.push_back(ScreenInfo{QString(), QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), 1.0, QSizeF()});
  }
  // The cut comes before the check of main, so a main index beyond the kept screens, say 11 with
  // 10 kept, falls back to 0 instead of indexing past the end.
  if (infos.size() > static_cast<size_t>(maxScreens)) infos.resize(maxScreens);
  if (main < 0 || main >= static_cast<int>(infos.size())) main = 0;

  // Coords gets the bottom edge of the first listed screen, not of the main one: y 0 and height
  // 1080 give 1080. It must be set before the loop below, which converts each screen with it.
  coords_ = Coords(infos[0].geometry.y() + infos[0].geometry.height());
  const int dpi = ZPScreen::getEstimatedDPI(infos[static_cast<size_t>(main)]);
  screens_.clear();
  screens_.reserve(infos.size());
  for (size_t i = 0; i < infos.size(); ++i) screens_.emplace_back(infos[i], coords_, static_cast<int>(i) == main, dpi);
  primaryScreen_ = main;
}

void ZPScreenMgr::onScreenSettingsDidChange() {
  // A copy is needed because the rebuild clears and refills screens_ in place.
  const std::vector<ZPScreen> old = screens_;
  const int oldPrimary = primaryScreen_;
  buildDeviceScreenList();
  bool same = old.size() == screens_.size() && oldPrimary == primaryScreen_;
  // The size comparison above already guards this loop: with lists of different length, same is
  // false and nothing is indexed.
  for (size_t i = 0; same && i < old.size(); ++i) same = screens_[i].equalTo(old[i]);
  if (!same) NotificationCenter::sharedInstance().post(QString::fromLatin1(changeNotification), this);
}

std::vector<ZPDisplay> ZPScreenMgr::getZPRTDisplays() const {
  std::vector<ZPDisplay> out;
  out.reserve(screens_.size());
  for (int i = 0; i < count(); ++i) {
    const QRectF& w = screens_[static_cast<size_t>(i)].workarea();
    out.push_back(ZPDisplay{static_cast<int>(w.width()), static_cast<int>(w.height()), 100, getZPRTScalingFactor(i)});
  }
  return out;
}

// The limits lie between the values getEstimatedDPI picks by height: 72 gives 500, 96 gives 625,
// 120 gives 750, 144 gives 1000 and 192 gives 1250. Only a DPI of 193 or more, as a panel's
// physical width can yield, reaches 1500.
int ZPScreenMgr::convertDpiToScalingFactor(int dpi) {
  if (dpi < 73) return 500;
  if (dpi < 97) return 625;
  if (dpi < 121) return 750;
  if (dpi < 168) return 1000;
  if (dpi < 193) return 1250;
  return 1500;
}

int ZPScreenMgr::getZPRTScalingFactor(int screenId) const {
  const AppSettings& settings = AppSettings::sharedInstance();
  if (settings.hasUserDefinedScalingFactor()) return settings.scaling_factor();
  if (screenId < 0 || screenId >= count()) screenId = primaryScreen_;
  // The second range test catches the empty list, where even the primary index points at nothing.
  if (screenId < 0 || screenId >= count()) return 750;
  return convertDpiToScalingFactor(screens_[static_cast<size_t>(screenId)].dpi());
}

// 1000 has no case of its own: it takes the default, as an unknown factor does.
double ZPScreenMgr::ratioOfFactor(int factor) {
  switch (factor) {
    case 500: return 0.5;
    case 625: return 0.625;
    case 750: return 0.75;
    case 1250: return 1.25;
    case 1500: return 1.5;
    case 2000: return 2.0;
    default: return 1.0;
  }
}

double ZPScreenMgr::getScalingFactor(int screenId) const { return ratioOfFactor(getZPRTScalingFactor(screenId)); }

// The fallback is not checked against the list, so callers must rule out an empty list before
// indexing with the result.
int ZPScreenMgr::validId(int screenId) const {
  return screenId >= 0 && screenId < count() ? screenId : primaryScreen_;
}

QPointF ZPScreenMgr::convertFromZPRT(const ZPPlace& place) const {
  if (screens_.empty()) return QPointF(0, 0);
  const QRectF& f = screens_[static_cast<size_t>(validId(place.screenId))].frame();
  // Flips y inside the frame: with a frame at y 0 and 1080 high, a place 100 below the top lands
  // at global y 980.
  return QPointF(f.x() + place.x, f.y() + f.height() - place.y);
}

ZPPlace ZPScreenMgr::convertPointToZPRT(QPointF p) const {
  for (int i = 0; i < count(); ++i) {
    const QRectF& f = screens_[static_cast<size_t>(i)].frame();
    if (Coords::contains(f, p)) {
      // The inverse of convertFromZPRT: global y 980 in that 1080-high frame gives 100 again.
      // Fractions are floored, so 979.5 also gives 100.
      return ZPPlace{i, 0, static_cast<int>(std::floor(p.x() - f.x())),
                     static_cast<int>(std::floor(f.height() - (p.y() - f.y())))};
    }
  }
  const int n = getNearestScreen(p);
  if (screens_.empty()) return ZPPlace{};
  const QRectF& f = screens_[static_cast<size_t>(n)].frame();
  return ZPPlace{n, 0, static_cast<int>(f.width()) / 2, static_cast<int>(f.height()) / 2};
}

int ZPScreenMgr::getNearestScreen(QPointF p) const {
  int best = 0;
  long long bestDistance = -1;
  for (int i = 0; i < count(); ++i) {
    const QRectF& f = screens_[static_cast<size_t>(i)].frame();
    if (Coords::contains(f, p)) return i;
    // The far edge line is the last column, x + width - 1. The distance runs to an edge line even
    // when p.x lies within the frame's span: for a 1920 x 1080 frame at the origin, (960, 1100)
    // has dx 959 and dy 21, so its distance is 959.
    const double dx = std::min(std::fabs(f.x() - p.x()), std::fabs(f.x() + f.width() - 1 - p.x()));
    const double dy = std::min(std::fabs(f.y() - p.y()), std::fabs(f.y() + f.height() - 1 - p.y()));
    // The cap keeps a huge distance within the range of long long before the cast. Distances below
    // one point truncate to 0, and the search ends there without looking at later screens.
    const long long d = static_cast<long long>(std::min(std::max(dx, dy), 4e18));
    if (d == 0) return i;
    // -1 means no candidate yet; the strict comparison lets the earlier screen keep a tie.
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// Testing the current screen first keeps a point on overlapping frames from switching screens, and
// a point off all frames stays with the current one.
int ZPScreenMgr::getScreenId(QPointF p, int current) const {
  if (current < 0 || current >= count()) return getNearestScreen(p);
  if (Coords::contains(screens_[static_cast<size_t>(current)].frame(), p)) return current;
  for (int i = 0; i < count(); ++i) {
    if (i != current && Coords::contains(screens_[static_cast<size_t>(i)].frame(), p)) return i;
  }
  return current;
}

// Going through the nearest-screen search means that when several frames hold the main screen's
// centre, as with mirrored displays, the first of them is returned, which need not be the primary
// index.
int ZPScreenMgr::activeScreen() const {
  if (screens_.empty()) return getNearestScreen(QPointF(0, 0));
  return getNearestScreen(screens_[static_cast<size_t>(validId(primaryScreen_))].frame().center());
}

QRectF ZPScreenMgr::getScreenWorkarea(int screenId, bool withMargin) const {
  if (screens_.empty()) return QRectF();
  const ZPScreen& s = screens_[static_cast<size_t>(validId(screenId))];
  return withMargin ? s.workareaMargin() : s.workarea();
}

namespace {

// The upper limit is applied last, so it wins for a rect larger than the area: width 150 in an
// area from 0 to 100 gets x -50 and ends at 100.
QRectF internal_clamp_origin(const QRectF& r, const QRectF& a) {
  const double x = std::min(std::max(r.x(), a.x()), a.x() + a.width() - r.width());
  const double y = std::min(std::max(r.y(), a.y()), a.y() + a.height() - r.height());
  return QRectF(x, y, r.width(), r.height());
}

}  // namespace

QRectF ZPScreenMgr::moveRect(const QRectF& rect, int screenId, bool withMargin) const {
  if (screens_.empty()) return rect;
  const QRectF area = getScreenWorkarea(screenId, withMargin);
  if (Coords::contains(area, rect)) return rect;
  return internal_clamp_origin(rect, area);
}

// The point alone picks the screen, so a rect lying on another screen is moved over to the one
// nearest the point.
QRectF ZPScreenMgr::makeVisible(const QRectF& rect, QPointF point) const {
  if (screens_.empty()) return rect;
  return internal_clamp_origin(rect, getScreenWorkarea(getNearestScreen(point), true));
}

bool ZPScreenMgr::isVisible(const QRectF& rect) const {
  return std::any_of(screens_.begin(), screens_.end(),
                     [&](const ZPScreen& s) { return Coords::intersects(s.workarea(), rect); });
}

QPointF ZPScreenMgr::openingPoint(int positionMode, const ZPPlace& place) const {
  // QCursor reports Qt's global position, y downward, so it has to be converted before use here.
  if (positionMode == openAtMouse) return coords_.toGlobal(QPointF(QCursor::pos()));
  if (positionMode == openAtPlace) return convertFromZPRT(place);
  return getScreenWorkarea(activeScreen()).center();
}
