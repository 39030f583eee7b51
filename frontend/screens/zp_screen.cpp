// One screen in global points; the screen manager keeps a list of them.
#include "zp_screen.h"

#include <cmath>

ZPScreen::ZPScreen(const ScreenInfo& info, const Coords& coords, bool primary, int dpi)
    : frame_(coords.rectToGlobal(QRectF(info.geometry))),
      primary_(primary),
      workarea_(coords.rectToGlobal(QRectF(info.available))),
      workareaMargin_(workarea_.adjusted(margin, margin, -margin, -margin)),
      backingScaleFactor_(info.devicePixelRatio > 0 ? info.devicePixelRatio : 1.0),
      dpi_(dpi) {}

bool ZPScreen::equalTo(const ZPScreen& other) const {
  return frame_ == other.frame_ && workarea_ == other.workarea_ && primary_ == other.primary_ &&
         std::fabs(backingScaleFactor_ - other.backingScaleFactor_) <= 1e-12 && dpi_ == other.dpi_;
}

bool ZPScreen::isBuiltIn(const QString& name) {
  return name.startsWith(QLatin1String("eDP")) || name.startsWith(QLatin1String("LVDS")) ||
         name.startsWith(QLatin1String("DSI"));
}

int ZPScreen::getEstimatedDPI(const ScreenInfo& screen) {
  const double widthMm = screen.physicalSizeMm.width();
  // A panel that gives no physical width falls back to the height rule
  // rather than dividing by zero.
  if (isBuiltIn(screen.name) && widthMm > 0) {
    const double dpi = screen.geometry.width() / widthMm * static_cast<double>(25.4f);
    return dpi >= 2147483647.0 ? 2147483647 : static_cast<int>(dpi);
  }
  const int h = screen.geometry.height();
  if (h >= 2160) return 192;
  if (h >= 1400) return 144;
  if (h >= 1080) return 120;
  if (h > 720) return 96;
  return 72;
}
