// Layers, merges and slide composition in bytes of RGBA picture per second,
// each beside memcpy of the same bytes (the physical limit) and pixman
// compositing the same pictures (premultiplied, as pixman works) onto a
// target it is given clear each time, as ours starts clear:
// - a 640 x 480 layer with no effect, and with blur 8, a 30 degree turn and
//   one shadow (pixman OVER, 1 picture);
// - a merge of 16 parts of 160 x 120 tiling a clear 640 x 480 target: each
//   part lands on nothing, so OVER gives what SRC gives, and pixman SRC
//   (plain copies) does the job ours does; pixman OVER beside it for scale;
// - a merge of a 640 x 480 backdrop and 15 of those parts over it, where
//   the parts land on pixels that are not clear: pixman SRC of the backdrop,
//   then OVER of the parts;
// - 30 layers of 160 x 120, 8 of them in 4 buttons, composed into a slide
//   (pixman OVER, 30 pictures).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "bmp/bmp.h"
#include "layer/layer.h"
#include "layer_params.h"
#include "representation/representation.h"
#include "resmerge/resmerge.h"
#include "setshadow/setshadow.h"
#include "testkit.h"

namespace {

constexpr int32_t slide_w = 640, slide_h = 480;
constexpr int32_t part_w = 160, part_h = 120;
constexpr int64_t slide_bytes = int64_t(slide_w) * slide_h * 4;
constexpr int64_t part_bytes = int64_t(part_w) * part_h * 4;

// A bitmap with varied colours and alphas (a quarter of them opaque).
bmp_rgba_object_t make_rgba(int32_t w, int32_t h, int seed) {
  const bmp_rgba_object_t b = bmp_rgba_object_create();
  const bmp_dim_t d{w, h};
  bmp_rgba_init(b, &d, 0, nullptr, 0);
  uint8_t *r, *g, *bl, *a;
  uint32_t n = 0;
  bmp_rgba_get_data(b, nullptr, &n, &r, &g, &bl, &a);
  for (uint32_t k = 0; k < n; ++k) {
    r[k] = uint8_t(k * 7 + seed);
    g[k] = uint8_t(k * 13);
    bl[k] = uint8_t(k >> 3);
    a[k] = (k & 3) == 0 ? 255 : uint8_t(k * 29 + seed * 3);
  }
  return b;
}

// The same pixels premultiplied for pixman.
std::vector<uint32_t> premultiplied(bmp_rgba_object_t b) {
  uint8_t *r, *g, *bl, *a;
  uint32_t n = 0;
  bmp_rgba_get_data(b, nullptr, &n, &r, &g, &bl, &a);
  std::vector<uint32_t> out(n);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t m = a[k];
    out[k] = m << 24 | (r[k] * m / 255) << 16 | (g[k] * m / 255) << 8 | (bl[k] * m / 255);
  }
  return out;
}

void BM_LayerChain(benchmark::State& state) {
  const bool effects = state.range(0) == 1;
  const bmp_rgba_object_t source = make_rgba(slide_w, slide_h, 1);
  const setshadow_object_t shadows = setshadow_object_create();
  const bmp_pos_t offset{6, 6};
  const bmp_color_t black{0, 0, 0};
  const bmp_blur_amounts_t soft{4, 4};
  setshadow_add_shadow(shadows, &offset, &black, &soft, 60);
  layer_param_t p = layer_plain_at(0, 0);
  if (effects) {
    p.blur_x = p.blur_y = 8;
    p.angle = 30;
    p.shadows = shadows;
  }
  const layer_object_t l = layer_object_create();
  for (auto _ : state) {
    layer_clear(l);
    if (layer_init(l, source, &p) != 1 || layer_render(l) != 1) state.SkipWithError("layer failed");
  }
  layer_object_destroy(l);
  setshadow_object_destroy(shadows);
  bmp_rgba_object_destroy(source);
  state.SetBytesProcessed(int64_t(state.iterations()) * slide_bytes);
}
BENCHMARK(BM_LayerChain)->ArgName("effects")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Part i of the 4 x 4 tiling of the slide.
int32_t tile_x(int i) { return (i % 4) * part_w; }
int32_t tile_y(int i) { return (i / 4) * part_h; }

// backdrop: a 640 x 480 picture merged first, then parts 0..14 over it;
// otherwise the 16 parts alone, tiling the clear target.
void merge_parts(benchmark::State& state, bool backdrop) {
  const int parts_count = backdrop ? 15 : 16;
  std::vector<bmp_rgba_object_t> parts;
  for (int i = 0; i < parts_count; ++i) parts.push_back(make_rgba(part_w, part_h, i));
  const bmp_rgba_object_t back = make_rgba(slide_w, slide_h, 17);
  const resmerge_object_t m = resmerge_object_create();
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_dim_t size{slide_w, slide_h};
  for (auto _ : state) {
    bool ok = resmerge_init(m, &size, backdrop ? 1 + parts_count : parts_count) == 1;
    if (backdrop) {
      const resmerge_item_param_t p = merge_item_at(0, 0, resmerge_combine_t::add);
      ok = ok && resmerge_add(m, back, &p) == 1;
    }
    for (int i = 0; i < parts_count; ++i) {
      const resmerge_item_param_t p = merge_item_at(tile_x(i), tile_y(i), resmerge_combine_t::add);
      ok = ok && resmerge_add(m, parts[i], &p) == 1;
    }
    if (!ok || resmerge_render(m, target) != 1) state.SkipWithError("merge failed");
  }
  resmerge_object_destroy(m);
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(back);
  for (bmp_rgba_object_t b : parts) bmp_rgba_object_destroy(b);
  state.SetBytesProcessed(int64_t(state.iterations()) * ((backdrop ? slide_bytes : 0) + parts_count * part_bytes));
}

void BM_MergeTilesOntoClear(benchmark::State& state) {
  state.SetLabel("16 parts tiling a clear target");
  merge_parts(state, false);
}
BENCHMARK(BM_MergeTilesOntoClear)->Unit(benchmark::kMicrosecond);

void BM_MergeOntoPicture(benchmark::State& state) {
  state.SetLabel("a backdrop, then 15 parts over it");
  merge_parts(state, true);
}
BENCHMARK(BM_MergeOntoPicture)->Unit(benchmark::kMicrosecond);

// 22 plain layers, then 4 buttons of a selected and an always layer each.
void BM_ComposeSlide(benchmark::State& state) {
  const bmp_rgba_object_t picture = make_rgba(part_w, part_h, 5);
  std::vector<layer_object_t> layers;
  for (int i = 0; i < 30; ++i) {
    layer_param_t p = layer_plain_at((i * 83) % (slide_w - part_w), (i * 57) % (slide_h - part_h));
    if (i >= 22) {
      p.inside_button = 1;
      const bool selected = (i - 22) % 2 == 0;
      p.visible = selected ? layer_visible_t::selected : layer_visible_t::always;
      p.combine = selected ? layer_combine_t::clip : layer_combine_t::add;
    }
    const layer_object_t l = layer_object_create();
    layer_init(l, picture, &p);
    layer_render(l);
    layers.push_back(l);
  }
  const representation_object_t rep = representation_object_create();
  for (auto _ : state) {
    bool ok = representation_init(rep, 30, 4) == 1;
    for (int i = 0; i < 22; ++i) ok = ok && representation_add_layer(rep, layers[i]) == 1;
    for (int b = 0; b < 4; ++b) {
      ok = ok && representation_begin_button(rep, b, 2) == 1 &&
           representation_add_layer_of_button(rep, b, layers[22 + 2 * b]) == 1 &&
           representation_add_layer_of_button(rep, b, layers[23 + 2 * b]) == 1 &&
           representation_end_button(rep, b) == 1;
    }
    if (!ok) state.SkipWithError("composition failed");
  }
  representation_object_destroy(rep);
  for (layer_object_t l : layers) layer_object_destroy(l);
  bmp_rgba_object_destroy(picture);
  state.SetBytesProcessed(int64_t(state.iterations()) * 30 * part_bytes);
}
BENCHMARK(BM_ComposeSlide)->Unit(benchmark::kMicrosecond);

// The peers. memcpy: the same bytes moved once.
void BM_Memcpy(benchmark::State& state) {
  const int64_t bytes = state.range(0);
  std::vector<uint8_t> from(static_cast<size_t>(bytes), 7);
  std::vector<uint8_t> to(static_cast<size_t>(bytes));
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Memcpy)->ArgName("bytes")->Arg(slide_bytes)->Arg(16 * part_bytes)->Arg(30 * part_bytes);

// pixman OVER of `count` pictures of w x h placed as the matching case above
// places them, onto a clear 640 x 480 target: the layer (1) and the slide
// (30).
void BM_PixmanOver(benchmark::State& state) {
  const int count = int(state.range(0));
  const int32_t w = count == 1 ? slide_w : part_w, h = count == 1 ? slide_h : part_h;
  const bmp_rgba_object_t b = make_rgba(w, h, 5);
  std::vector<uint32_t> src = premultiplied(b);
  bmp_rgba_object_destroy(b);
  std::vector<uint32_t> dst(size_t(slide_w) * slide_h, 0);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, src.data(), w * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, slide_w, slide_h, dst.data(), slide_w * 4);
  for (auto _ : state) {
    std::fill(dst.begin(), dst.end(), 0u);
    for (int i = 0; i < count; ++i) {
      const int32_t x = count == 30 ? (i * 83) % (slide_w - part_w) : 0;
      const int32_t y = count == 30 ? (i * 57) % (slide_h - part_h) : 0;
      pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, x, y, w, h);
    }
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(d);
  pixman_image_unref(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * count * int64_t(w) * h * 4);
}
BENCHMARK(BM_PixmanOver)->ArgName("pictures")->Arg(1)->Arg(30)->Unit(benchmark::kMicrosecond);

// pixman merging as the merge rows above do, onto a target given clear:
// backdrop 0, the 16 parts tiling it with `op` (SRC: the copies the clear
// target allows; OVER: the blend it needs not); backdrop 1, SRC of the
// backdrop, then OVER of parts 0..14.
void pixman_merge(benchmark::State& state, bool backdrop, pixman_op_t op) {
  const int parts_count = backdrop ? 15 : 16;
  std::vector<std::vector<uint32_t>> src;
  std::vector<pixman_image_t*> parts;
  for (int i = 0; i < parts_count; ++i) {
    const bmp_rgba_object_t b = make_rgba(part_w, part_h, i);
    src.push_back(premultiplied(b));
    bmp_rgba_object_destroy(b);
    parts.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, part_w, part_h, src.back().data(), part_w * 4));
  }
  const bmp_rgba_object_t b = make_rgba(slide_w, slide_h, 17);
  std::vector<uint32_t> back_bits = premultiplied(b);
  bmp_rgba_object_destroy(b);
  pixman_image_t* back = pixman_image_create_bits(PIXMAN_a8r8g8b8, slide_w, slide_h, back_bits.data(), slide_w * 4);
  std::vector<uint32_t> dst(size_t(slide_w) * slide_h, 0);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, slide_w, slide_h, dst.data(), slide_w * 4);
  for (auto _ : state) {
    std::fill(dst.begin(), dst.end(), 0u);
    if (backdrop) pixman_image_composite32(PIXMAN_OP_SRC, back, nullptr, d, 0, 0, 0, 0, 0, 0, slide_w, slide_h);
    for (int i = 0; i < parts_count; ++i) {
      pixman_image_composite32(op, parts[i], nullptr, d, 0, 0, 0, 0, tile_x(i), tile_y(i), part_w, part_h);
    }
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(d);
  pixman_image_unref(back);
  for (pixman_image_t* p : parts) pixman_image_unref(p);
  state.SetBytesProcessed(int64_t(state.iterations()) * ((backdrop ? slide_bytes : 0) + parts_count * part_bytes));
}

void BM_PixmanTilesOntoClear_Src(benchmark::State& state) {
  state.SetLabel("16 parts tiling a clear target, SRC (the same job as ours)");
  pixman_merge(state, false, PIXMAN_OP_SRC);
}
BENCHMARK(BM_PixmanTilesOntoClear_Src)->Unit(benchmark::kMicrosecond);

void BM_PixmanTilesOntoClear_Over(benchmark::State& state) {
  state.SetLabel("16 parts tiling a clear target, OVER (blends what SRC copies)");
  pixman_merge(state, false, PIXMAN_OP_OVER);
}
BENCHMARK(BM_PixmanTilesOntoClear_Over)->Unit(benchmark::kMicrosecond);

void BM_PixmanOntoPicture(benchmark::State& state) {
  state.SetLabel("a backdrop (SRC), then 15 parts over it (OVER)");
  pixman_merge(state, true, PIXMAN_OP_OVER);
}
BENCHMARK(BM_PixmanOntoPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_UNIT(platform),  TESTKIT_UNIT(libmm),           TESTKIT_UNIT(callmem),
                      TESTKIT_UNIT(calltime),  TESTKIT_UNIT(callthrd),        TESTKIT_UNIT(rootclass),
                      TESTKIT_UNIT(bmp),       TESTKIT_UNIT(setfilter),       TESTKIT_UNIT(setrelief),
                      TESTKIT_UNIT(setshadow), TESTKIT_UNIT(resmerge),        TESTKIT_UNIT(xrepresentation),
                      TESTKIT_UNIT(xlayer),    TESTKIT_UNIT(layer),           TESTKIT_UNIT(representation)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
