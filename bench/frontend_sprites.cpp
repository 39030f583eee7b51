/*
 * Measures sprite work beside plain Qt doing a like job, in pairs: painting at a scale, one step
 * of a glide, and turning a picture's alpha into a window shape. slide() draws the picture for the
 * sprite rows and the image peers, and SpriteFixture places it in a view on its own window. Both
 * halves of a pair must keep the same arguments and picture sizes, or their rows no longer
 * compare.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <memory>

#include "frontend_bench.h"
#include "sprite_anim_ctrl.h"
#include "sprite_mask.h"
#include "sprite_view.h"
#include "sprite_window.h"
#include "zp_screen_mgr.h"

namespace {

// A slide-like picture: an opaque rounded shape on a transparent ground.
QImage slide(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  // A new QImage holds undefined pixels, so the ground has to be cleared before drawing.
  img.fill(Qt::transparent);
  QPainter p(&img);
  // Without antialiasing a pixel is either fully covered or left transparent, which gives the
  // masks a hard edge.
  p.setRenderHint(QPainter::Antialiasing, false);
  QPainterPath path;
  path.addRoundedRect(QRectF(w * 0.05, h * 0.05, w * 0.9, h * 0.9), w * 0.1, h * 0.1);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(30, 90, 200));
  g.setColorAt(1, QColor(220, 120, 40));
  p.fillPath(path, g);
  return img;
}

struct SpriteFixture {
  explicit SpriteFixture(double scale) : window(new SpriteWindow), view(new SpriteView(window)) {
    // The range comes before the scale and holds both scales used here, 1.0 and 1.25.
    view->setScaleRangeWithMin(0.5, 1, 2);
    // The point (320, 240) is the middle of the 640 x 480 picture.
    view->setSprite(slide(640, 480), QPointF(320, 240));
    view->setScale(scale);
    view->setPos(QPointF(800, 500), true);
  }
  ~SpriteFixture() { delete window; }
  SpriteWindow* window;
  SpriteView* view;
};

void BM_SpritePaint(benchmark::State& state) {
  SpriteFixture f(state.range(0) / 100.0);
  frontend_paint_frames(state, *f.view);
}
BENCHMARK(BM_SpritePaint)->Arg(100)->Arg(125);

// The peer: the same picture drawn by a bare QPainter, scaled while drawing.
void BM_QPainterDrawImage(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  const QImage img = slide(640, 480);
  const QRectF to(2, 2, 640 * scale, 480 * scale);
  // At 125 the scale is 1.25, so an 800 x 600 picture goes into a target of 809 x 609.
  QImage target(QSize(644 * scale + 4, 484 * scale + 4), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // At 1.0 the pixels map one to one, so smoothing is asked for only when the picture is really
    // scaled.
    if (scale != 1.0) p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(to, img);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_QPainterDrawImage)->Arg(100)->Arg(125);

// One 10 ms tick of a glide: a curve step and a commit that moves the window.
void BM_GlideTick(benchmark::State& state) {
  SpriteFixture f(1.0);
  SpriteAnimCtrl anim(f.view);
  // The huge duration keeps the glide from ending during the run: at 10 per tick it lasts over 107
  // million ticks.
  anim.setMoveAnim(1, QPointF(800, 500), QPointF(1200, 700), 1 << 30);
  for (auto _ : state) anim.onAnimation(0, 10);
}
BENCHMARK(BM_GlideTick);

// The peer: a QVariantAnimation step on an out-quad curve moving a window.
void BM_QVariantAnimationTick(benchmark::State& state) {
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.resize(644, 484);
  QVariantAnimation anim;
  anim.setStartValue(QPointF(800, 500));
  anim.setEndValue(QPointF(1200, 700));
  anim.setDuration(1 << 30);
  anim.setEasingCurve(QEasingCurve::OutQuad);
  // The lambda holds window by reference. This works because anim is declared later and so is
  // destroyed first.
  QObject::connect(&anim, &QVariantAnimation::valueChanged,
                   [&](const QVariant& v) { window.move(v.toPointF().toPoint()); });
  int t = 0;
  // Setting the time by hand steps the curve without a running event loop, as the direct
  // onAnimation call does above.
  for (auto _ : state) anim.setCurrentTime(t += 10);
}
BENCHMARK(BM_QVariantAnimationTick);

void BM_SpriteMask(benchmark::State& state) {
  // The argument is the width and the height is three quarters of it: 640 x 480 and 1280 x 960.
  const QImage img = slide(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 3 / 4);
  for (auto _ : state) benchmark::DoNotOptimize(SpriteMask::build(img, img.rect(), QPoint(2, 2)));
}
BENCHMARK(BM_SpriteMask)->Arg(640)->Arg(1280);

// The peer: Qt's own alpha mask turned into a region.
void BM_QtAlphaMaskRegion(benchmark::State& state) {
  const QImage img = slide(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 3 / 4);
  for (auto _ : state) {
    // Both conversions are timed, from alpha to a one-bit mask and from mask to region, since the
    // sprite mask also starts from the image.
    QRegion r(QBitmap::fromImage(img.createAlphaMask()));
    benchmark::DoNotOptimize(r.rectCount());
  }
}
BENCHMARK(BM_QtAlphaMaskRegion)->Arg(640)->Arg(1280);

}  // namespace

int main(int argc, char** argv) { return frontend_bench_main(argc, argv); }
