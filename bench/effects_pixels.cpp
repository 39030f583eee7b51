// Box blur at small, middle and largest radii, and a set of four filters, on
// a 640 x 480 colour-and-alpha bitmap (a whole slide), in pixels per second.
#include <benchmark/benchmark.h>

#include "bmp/bmp.h"
#include "bmp/bmp_blur.h"
#include "setfilter/setfilter.h"
#include "testkit.h"

namespace {

constexpr int32_t width = 640;
constexpr int32_t height = 480;

// The common source of both benchmarks: main fills it before they run, and they only read or copy
// it.
bmp_rgba_object_t slide = 0;

// A picture with gradients and transparent holes, so no filter takes a
// shortcut on flat or empty areas.
void make_slide() {
  slide = bmp_rgba_object_create();
  const bmp_dim_t d{width, height};
  bmp_rgba_init(slide, &d, 0, nullptr, 0);
  uint8_t *r, *g, *b, *a;
  // The four channels are separate arrays, stored row by row without padding, as the index k below
  // assumes.
  bmp_rgba_get_data(slide, nullptr, nullptr, &r, &g, &b, &a);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t k = y * width + x;
      // The cast wraps at 256, so x = 300 gives 44 and the gradient starts again.
      r[k] = static_cast<uint8_t>(x);
      g[k] = static_cast<uint8_t>(y);
      b[k] = static_cast<uint8_t>(x ^ y);
      // Squares of 40 x 40 pixels are clear wherever column plus row is a multiple of 5. The
      // square at the origin has alpha 0, while the pixel x = 40, y = 0 gets 128 + 40 = 168.
      // Outside the holes alpha runs from 128 to 255.
      a[k] = ((x / 40 + y / 40) % 5 == 0) ? 0 : static_cast<uint8_t>(128 + (x + y) % 128);
    }
  }
}

void BM_BoxBlur(benchmark::State& state) {
  const uint32_t radius = static_cast<uint32_t>(state.range(0));
  const bool alpha_only = state.range(1) != 0;
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_blur_amounts_t amounts{radius, radius};
  for (auto _ : state) {
    // The result goes to target, so every turn blurs the same unchanged slide.
    if (!bmp_rgba_box_blur(target, slide, &amounts, alpha_only, 0, nullptr, nullptr)) {
      state.SkipWithError("blur failed");
      break;
    }
  }
  bmp_rgba_object_destroy(target);
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_BoxBlur)->ArgNames({"radius", "alpha_only"})->Args({1, 0})->Args({8, 0})->Args({32, 0})->Args({8, 1});

void BM_FourFilters(benchmark::State& state) {
  const setfilter_object_t set = setfilter_object_create();
  const bmp_color_t tint{40, 90, 200};
  setfilter_add_contrast(set, 30);
  setfilter_add_saturation(set, -40);
  setfilter_add_hue(set, 45);
  setfilter_add_mixcolor(set, 25, &tint);
  const bmp_rgba_object_t work = bmp_rgba_object_create();
  for (auto _ : state) {
    state.PauseTiming();
    // The filters work in place, so each turn needs a fresh copy, or they would be applied to
    // their own result. The copy is not timed.
    bmp_rgba_full_copy(work, slide);
    state.ResumeTiming();
    setfilter_render(set, work);
  }
  bmp_rgba_object_destroy(work);
  setfilter_object_destroy(set);
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_FourFilters);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(bmp), TESTKIT_UNIT(setfilter)};
  if (!units.ok()) return 1;
  make_slide();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The bitmap is destroyed while the units it was made with are still in scope.
  bmp_rgba_object_destroy(slide);
  return 0;
}
