// Composition of full 640 x 480 bitmaps, in pixels per second: colour with
// alpha over colour with alpha, over an opaque colour bitmap, coverage of one
// colour, the coverage operations, a free rotation and bilinear halvings of
// the width and of the height.
#include <benchmark/benchmark.h>

#include "bilinear/bilinear.h"
#include "bmp/bmp.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

// Times bitmap operations on synthetic pictures built by make_rgba and make_alpha, so no image
// files are read. Each benchmark creates its bitmaps before the timed loop, runs one operation per
// iteration and destroys the bitmaps afterwards. Where the operation is measured over a varied
// base, that base is copied back into the target with the timer paused. Rates count the 307,200
// pixels of a full bitmap, also where the result has another size. main sets up the units before
// the benchmark bodies run, because these create bmp objects.
constexpr int32_t width = 640;
constexpr int32_t height = 480;
// Widened to 64 bits before multiplying, so that the product with the iteration count cannot
// overflow an int on long runs.
constexpr int64_t pixels = int64_t(width) * height;
const bmp_dim_t full{width, height};
const bmp_pos_t origin{0, 0};

// An RGBA bitmap with every alpha from 0 to 255 and varied colours.
bmp_rgba_object_t make_rgba(int seed) {
  // The caller owns the returned bitmap and must destroy it.
  const bmp_rgba_object_t b = bmp_rgba_object_create();
  bmp_rgba_init(b, &full, 0, nullptr, 0);
  uint8_t *r, *g, *bl, *a;
  bmp_rgba_get_data(b, nullptr, nullptr, &r, &g, &bl, &a);
  // Each plane is indexed as one run of 307,200 bytes, row after row. The casts keep the low 8
  // bits: with seed 1, pixel 9 gets alpha 9 * 29 + 3 = 264, stored as 8. As 29 is odd, any 256
  // consecutive pixels hold each alpha value once. The seed changes red and alpha but not green
  // and blue.
  for (int64_t k = 0; k < pixels; ++k) {
    r[k] = uint8_t(k * 7 + seed);
    g[k] = uint8_t(k * 13);
    bl[k] = uint8_t(k >> 3);
    a[k] = uint8_t(k * 29 + seed * 3);
  }
  return b;
}

// A coverage plane in which any 256 consecutive pixels take all 256 values, since 31 is odd.
// Different seeds shift the sequence, so source and base differ at each pixel. The caller destroys
// the result.
bmp_a_object_t make_alpha(int seed) {
  const bmp_a_object_t b = bmp_a_object_create();
  bmp_a_init(b, &full, 0, 0);
  uint8_t* a;
  bmp_a_get_data(b, nullptr, nullptr, &a);
  for (int64_t k = 0; k < pixels; ++k) a[k] = uint8_t(k * 31 + seed);
  return b;
}

void BM_RgbaOverRgba(benchmark::State& state) {
  const bmp_rgba_object_t source = make_rgba(1);
  const bmp_rgba_object_t base = make_rgba(2);
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  for (auto _ : state) {
    // The insertion changes the target, so it is restored from the base before each run; otherwise
    // later iterations would compose onto earlier results. The pause keeps the copy out of the
    // measured time.
    state.PauseTiming();
    bmp_rgba_full_copy(target, base);
    state.ResumeTiming();
    bmp_rgba_insert_rgba(target, source, &origin, 1, 0);
  }
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(base);
  bmp_rgba_object_destroy(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_RgbaOverRgba)->Unit(benchmark::kMicrosecond);

void BM_RgbaOverRgb(benchmark::State& state) {
  const bmp_rgba_object_t source = make_rgba(1);
  const bmp_rgb_object_t target = bmp_rgb_object_create();
  const bmp_color_t grey{128, 128, 128};
  // The grey fill happens once. From the second iteration on, the source is composed onto the
  // previous result.
  bmp_rgb_init(target, &full, 1, &grey);
  for (auto _ : state) bmp_rgb_insert_rgba(target, source, &origin, 1);
  bmp_rgb_object_destroy(target);
  bmp_rgba_object_destroy(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_RgbaOverRgb)->Unit(benchmark::kMicrosecond);

void BM_CoverageAndColourCompose(benchmark::State& state) {
  const bmp_a_object_t coverage = make_alpha(3);
  const bmp_rgba_object_t base = make_rgba(2);
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_color_t red{255, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    bmp_rgba_full_copy(target, base);
    state.ResumeTiming();
    bmp_rgba_insert_a_and_color_compose(target, coverage, &red, &origin, 1);
  }
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(base);
  bmp_a_object_destroy(coverage);
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_CoverageAndColourCompose)->Unit(benchmark::kMicrosecond);

// The coverage operations: 0 copy, 1 or, 2 and, 3 diff, 4 sup.
void BM_CoverageOperation(benchmark::State& state) {
  using op_fn = int (*)(bmp_a_object_t, bmp_a_object_t, const bmp_pos_t*, int32_t);
  // The order must match the benchmark's argument name and the range 0 to 4 registered below,
  // because the argument indexes this array unchecked.
  const op_fn ops[] = {bmp_a_insert_a_copy, bmp_a_insert_a_or, bmp_a_insert_a_and, bmp_a_insert_a_diff,
                       bmp_a_insert_a_sup};
  const op_fn op = ops[state.range(0)];
  const bmp_a_object_t source = make_alpha(1);
  const bmp_a_object_t base = make_alpha(2);
  const bmp_a_object_t target = bmp_a_object_create();
  for (auto _ : state) {
    state.PauseTiming();
    bmp_a_full_copy(target, base);
    state.ResumeTiming();
    op(target, source, &origin, 1);
  }
  bmp_a_object_destroy(target);
  bmp_a_object_destroy(base);
  bmp_a_object_destroy(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_CoverageOperation)->ArgName("copy_or_and_diff_sup")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_Rotate30(benchmark::State& state) {
  const bmp_rgba_object_t source = make_rgba(1);
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  for (auto _ : state) bmp_rgba_rotate(target, source, 30, 5, nullptr);
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(source);
  // Counts source pixels, whatever size the rotated target has.
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond);

void BM_BilinearHalveWidth(benchmark::State& state) {
  const bmp_rgba_object_t source = make_rgba(1);
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  // 320 x 480. The rate still counts the 307,200 source pixels, not the 153,600 of the result, so
  // both halvings can be compared directly.
  const bmp_dim_t half{width / 2, height};
  for (auto _ : state) bilinear_resize_rgba(target, source, &half, 1);
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_BilinearHalveWidth)->Unit(benchmark::kMillisecond);

void BM_BilinearHalveHeight(benchmark::State& state) {
  const bmp_rgba_object_t source = make_rgba(1);
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_dim_t half{width, height / 2};
  for (auto _ : state) bilinear_resize_rgba(target, source, &half, 2);
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_BilinearHalveHeight)->Unit(benchmark::kMillisecond);

}  // namespace

// units is a local of main, so it outlives all the benchmark runs. If a unit fails to start, the
// program ends with 1 before any measurement.
int main(int argc, char** argv) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(bmp),     TESTKIT_UNIT(bilinear)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
