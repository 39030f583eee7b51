// What the front-end benchmarks share: the frame loop that paints a view's
// whole area into a target as its window does, and a main that runs the
// benchmarks in an application with the screen manager started (offscreen
// unless a platform is chosen). Used by the sprite, slide and dialog
// benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "zp_screen_mgr.h"

// Per iteration: `view` paints its whole area into a premultiplied target.
template <class View>
void frontend_paint_frames(benchmark::State& state, View& view) {
  QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
  const QRect dirty(QPoint(0, 0), view.size());
  for (auto _ : state) {
    QPainter p(&target);
    view.paintSprite(p, dirty);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

inline int frontend_bench_main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ZPScreenMgr::sharedInstance().start();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
