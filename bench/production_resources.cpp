// Resource rendering, in target pixels per second: the stepwise resize of a
// 200 x 100 picture to 640 x 480 (two passes along x, three along y, each
// within a factor of two), and the same picture placed by an image resource,
// beside pixman's one-pass bilinear scaling of the same picture.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "bilinear/bilinear.h"
#include "bmp/bmp.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "resimage/resimage.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

constexpr int32_t source_width = 200;
constexpr int32_t source_height = 100;
constexpr int32_t width = 640;
constexpr int32_t height = 480;
constexpr int64_t target_pixels = int64_t(width) * height;

// The picture: varied colours, mostly opaque with a band of partial alpha,
// which changes along x only (`across` 0: alike down each column, as a
// gradient or a translucent picture has it) or along both axes (1: no two
// rows of the band alike, so every height step divides by alpha).
uint8_t channel(int32_t x, int32_t y, int32_t c, int64_t across) {
  switch (c) {
    case 0:
      return uint8_t(x * 5 + y);
    case 1:
      return uint8_t(y * 3);
    case 2:
      return uint8_t((x ^ y) * 7);
    default:
      return y < 20 ? uint8_t(across == 0 ? x : x + 11 * y) : 255;
  }
}

bmp_rgba_object_t make_picture(int64_t across) {
  const bmp_rgba_object_t b = bmp_rgba_object_create();
  const bmp_dim_t size{source_width, source_height};
  bmp_rgba_init(b, &size, 0, nullptr, 0);
  uint8_t* planes[4];
  bmp_rgba_get_data(b, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
  for (int32_t y = 0; y < source_height; ++y) {
    for (int32_t x = 0; x < source_width; ++x) {
      for (int32_t c = 0; c < 4; ++c) planes[c][y * source_width + x] = channel(x, y, c, across);
    }
  }
  return b;
}

void BM_StepwiseResize(benchmark::State& state) {
  const bmp_rgba_object_t picture = make_picture(state.range(0));
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_dim_t size{width, height};
  for (auto _ : state) {
    if (resimage_resize_rgba(target, picture, &size) != 1) state.SkipWithError("resize failed");
  }
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(picture);
  state.SetItemsProcessed(int64_t(state.iterations()) * target_pixels);
}
BENCHMARK(BM_StepwiseResize)->ArgName("across")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The whole render of an image resource: canvas, fit and placement.
void BM_ImageResourceBase(benchmark::State& state) {
  const bmp_rgba_object_t picture = make_picture(state.range(0));
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const resimage_object_t res = resimage_object_create();
  const bmp_dim_t size{width, height};
  resimage_init(res, &size, resimage_aspect_base, 0, nullptr, resimage_selection_entire, nullptr, picture);
  for (auto _ : state) {
    if (resimage_render(res, target) != 1) state.SkipWithError("render failed");
  }
  resimage_object_destroy(res);
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(picture);
  state.SetItemsProcessed(int64_t(state.iterations()) * target_pixels);
}
BENCHMARK(BM_ImageResourceBase)->ArgName("across")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// pixman: the picture (premultiplied, as pixman keeps it) scaled in one
// bilinear pass into the target.
void BM_PixmanBilinear(benchmark::State& state) {
  std::vector<uint32_t> source(size_t(source_width) * source_height);
  for (int32_t y = 0; y < source_height; ++y) {
    for (int32_t x = 0; x < source_width; ++x) {
      const uint32_t a = channel(x, y, 3, state.range(0));
      const auto pm = [&](int32_t c) { return uint32_t(channel(x, y, c, state.range(0))) * a / 255; };
      source[size_t(y) * source_width + x] = a << 24 | pm(0) << 16 | pm(1) << 8 | pm(2);
    }
  }
  std::vector<uint32_t> target(static_cast<size_t>(target_pixels));
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, source_width, source_height, source.data(),
                                                 source_width * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, target.data(), width * 4);
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(source_width) / width),
                              pixman_double_to_fixed(double(source_height) / height));
  pixman_image_set_transform(src, &scale);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
    benchmark::DoNotOptimize(target.data());
  }
  pixman_image_unref(dst);
  pixman_image_unref(src);
  state.SetItemsProcessed(int64_t(state.iterations()) * target_pixels);
}
BENCHMARK(BM_PixmanBilinear)->ArgName("across")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(bmp), TESTKIT_UNIT(bilinear), TESTKIT_UNIT(resimage)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
