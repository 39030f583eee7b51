// One screen of the front-end's list, in global points (y upward).
#pragma once

#include <QRectF>

#include "coords.h"
#include "screen_source.h"

class ZPScreen {
 public:
  static constexpr double margin = 10;  // points between the work area and the margin area

  // The screen `info` converted with `coords`; `dpi` is the estimate of the
  // main screen, which every screen of a list shares.
  ZPScreen(const ScreenInfo& info, const Coords& coords, bool primary, int dpi);

  // Same frames, work areas, primary flags and DPI, backing scale factors
  // within 1e-12.
  bool equalTo(const ZPScreen& other) const;
  // The dots per inch of `screen`: for a built-in panel that gives its
  // physical width, its width in points per inch; otherwise by its height
  // in points (2160: 192, 1400: 144, 1080: 120, above 720: 96, else 72).
  static int getEstimatedDPI(const ScreenInfo& screen);
  // True for the connectors of built-in panels (eDP, LVDS, DSI).
  static bool isBuiltIn(const QString& name);

  const QRectF& frame() const { return frame_; }
  bool primary() const { return primary_; }
  const QRectF& workarea() const { return workarea_; }
  const QRectF& workareaMargin() const { return workareaMargin_; }
  double backingScaleFactor() const { return backingScaleFactor_; }
  int dpi() const { return dpi_; }

 private:
  QRectF frame_;
  bool primary_;
  QRectF workarea_;
  QRectF workareaMargin_;
  double backingScaleFactor_;
  int dpi_;
};
