/*
 * Times a slide's way from its record to the screen: building a SldSlide, composing its lead into
 * an image, handing both to a SlideView and painting that view, with hit testing measured apart.
 * The benchmarks share the one record that demoSlide() builds on its first call, and those that
 * need a window wrap it in a View. A bare QPainter row gives the floor for the paint rows and must
 * keep the same scales. main leaves the run to frontend_bench_main, which creates the application
 * before any window exists.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <memory>

#include "frontend_bench.h"
#include "../tests/frontend/slides/slide_fixture.h"
#include "slide_data.h"
#include "slide_view.h"
#include "sld_slide.h"
#include "sprite_window.h"
#include "zp_screen_mgr.h"

namespace {

// A 640 x 480 slide with 20 buttons of two 24 x 24 pieces in a 5 x 4 grid.
SlideFixture& demoSlide() {
  static SlideFixture fixture = [] {
    SlideFixture f(640, 480);
    const std::vector<std::string> mask(24, std::string(24, '#'));
    for (int i = 0; i < 20; ++i) {
      // Button 7 is in column 2 of row 1, at (280, 150). The last, 19, starts at (520, 370) and
      // ends at (568, 394), inside the slide.
      const int x = 40 + (i % 5) * 120, y = 40 + (i / 5) * 110;
      f.add({x, y, 48, 24, {{x, y, 24, 24, 2001, mask, 0xff2020ff}, {x + 24, y, 24, 24, 2002, mask, 0x20ff20ff}}});
    }
    return f;
  }();
  return fixture;
}

struct View {
  View() : window(new SpriteWindow), view(new SlideView(window)) {
    // Set before the scale. The range holds both scales painted below, 1.0 and 0.625.
    view->setScaleRangeWithMin(0.25, 0.5, 1.0);
    view->setScale(1.0);
    view->setPos(QPointF(800, 500));
  }
  ~View() { delete window; }
  // Must stay declared before view: members are initialised in declaration order, and view is
  // built on window.
  SpriteWindow* window;
  SlideView* view;
};

void BM_SlideRecordToWindow(benchmark::State& state) {
  slide_record& record = demoSlide().record();
  View v;
  for (auto _ : state) {
    SldSlide slide;
    slide.create(record);
    QImage lead(slide.lead().background().size(), QImage::Format_RGBA8888_Premultiplied);
    QPainter p(&lead);
    slide.lead().draw(p);
    // Painting has to end before the image is handed to the view.
    p.end();
    v.view->setSlideData(SlideData(slide, lead));
    benchmark::DoNotOptimize(v.view->currentSprite().image().constBits());
  }
}
BENCHMARK(BM_SlideRecordToWindow);

void BM_LeadRecomposition(benchmark::State& state) {
  SldSlide slide;
  slide.create(demoSlide().record());
  QImage lead(slide.lead().background().size(), QImage::Format_RGBA8888_Premultiplied);
  size_t i = 0;
  for (auto _ : state) {
    QPainter p(&lead);
    slide.lead().draw(p);
    // Goes round the 20 buttons of demoSlide(), one per frame.
    slide.lead().rollovers()[i++ % 20].draw(p);
    p.end();
    benchmark::DoNotOptimize(lead.constBits());
  }
}
BENCHMARK(BM_LeadRecomposition);

// Per frame: the view's paint at a scale, with its picture scaled once.
void BM_SlidePaint(benchmark::State& state) {
  SldSlide slide;
  slide.create(demoSlide().record());
  View v;
  v.view->setSlideData(SlideData(slide, slide.lead().background().image()));
  // The argument is in thousandths, so 625 paints at 0.625.
  v.view->setScale(state.range(0) / 1000.0, true);
  frontend_paint_frames(state, *v.view);
}
BENCHMARK(BM_SlidePaint)->Arg(1000)->Arg(625);

// The floor: the same picture drawn by a bare QPainter, scaled while drawing.
void BM_QPainterDrawImage(benchmark::State& state) {
  SldSlide slide;
  slide.create(demoSlide().record());
  const QImage& image = slide.lead().background().image();
  const double s = state.range(0) / 1000.0;
  // Leaves 2 pixels on each side of the picture: at 0.625 it is 400 x 300 in a target of 404 x
  // 304.
  QImage target(static_cast<int>(640 * s) + 4, static_cast<int>(480 * s) + 4, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(2, 2, 640 * s, 480 * s), image);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_QPainterDrawImage)->Arg(1000)->Arg(625);

void BM_GetInteractive(benchmark::State& state) {
  SldSlide slide;
  slide.create(demoSlide().record());
  const SldRollover* focus = nullptr;
  int i = 0;
  for (auto _ : state) {
    const QPoint p((i * 7) % 640, (i * 13) % 480);
    ++i;
    // The last answer is passed back in as the pointer wanders over hits and misses: i = 41 gives
    // (287, 53), over the third button, and i = 100 gives (60, 340), between two rows.
    focus = slide.lead().getInteractive(p, focus);
    benchmark::DoNotOptimize(focus);
  }
}
BENCHMARK(BM_GetInteractive);

}  // namespace

int main(int argc, char** argv) { return frontend_bench_main(argc, argv); }
