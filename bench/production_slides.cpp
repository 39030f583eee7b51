// Slide documents: parse and render in mode 1 of each demo slide and of a
// slide at the memory limits, in slides per second; and the square search
// of the move-area rules on a 640 x 480 mask that holds no square (the worst
// case), in one pass against trying every place.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manzsdl_testing.h"

namespace {

using namespace manzsdl_testing;

struct flight {
  flight() : units{MANZSDL_TEST_UNITS} {
    srvrootpaths_paths_t paths{};
    paths.path[0] = MANZSDL_RESOURCE_DIR;
    srvrootpaths_setup(&paths);
  }
  ~flight() { srvrootpaths_clear(); }
  testkit_units units;
};

// Parses and renders `text` with the site's pictures; false on any failure.
bool parse_and_render(manzsdl_object_t m, mstring_object_t bytes, int32_t mode) {
  int32_t status = 0;
  manzsdl_clear(m);
  if (!manzsdl_parse_perform(m, manzsdl_encoding_utf8, manzsdl_version, mode, bytes, &status)) return false;
  hold_site_files(m, MANZSDL_DEMO_DIR);
  return manzsdl_render_perform(m, mode == 1 ? 1 : 2, &status) == 1;
}

void run_document(benchmark::State& state, const std::string& text, int32_t mode) {
  flight f;
  const manzsdl_object_t m = manzsdl_object_create();
  const mstring_object_t bytes = manzsdl_testing::bytes(text);
  if (!parse_and_render(m, bytes, mode)) state.SkipWithError("the slide does not render");
  for (auto _ : state) benchmark::DoNotOptimize(parse_and_render(m, bytes, mode));
  mstring_object_destroy(bytes);
  manzsdl_object_destroy(m);
  state.SetItemsProcessed(state.iterations());
}

void BM_DemoSlide(benchmark::State& state, const char* name) {
  run_document(state, read_file(std::string(MANZSDL_DEMO_DIR) + "/" + name + ".zsdl"), 1);
}
BENCHMARK_CAPTURE(BM_DemoSlide, index, "index")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoSlide, scripts, "scripts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoSlide, pictures, "pictures")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoSlide, shapes, "shapes")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoSlide, farewell, "farewell")->Unit(benchmark::kMillisecond);

// Eight full-slide resources, seven of them placed by layers: fifteen
// slides' worth of bytes, the whole outside-buttons budget.
void BM_SlideAtTheMemoryLimit(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 7; ++i) {
    const std::string n = std::to_string(i);
    body += rect("r" + n, 640, 480, i % 2 ? "#102030" : "#a0b0c0") + layer("l" + n, "r" + n);
  }
  body += rect("last", 640, 480);
  run_document(state, slide(body), 1);
}
BENCHMARK(BM_SlideAtTheMemoryLimit)->Unit(benchmark::kMillisecond);

// Stripes 39 rows high: no square of 40 anywhere.
std::vector<uint8_t> striped_mask() {
  std::vector<uint8_t> mask(640 * 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) mask[y * 640 + x] = y % 40 != 39;
  }
  return mask;
}

void BM_SquareSearch(benchmark::State& state) {
  const std::vector<uint8_t> mask = striped_mask();
  for (auto _ : state) benchmark::DoNotOptimize(manzsdl_mask_has_square(mask.data(), 640, 480, 40));
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_SquareSearch);

void BM_SquareSearchNaive(benchmark::State& state) {
  const std::vector<uint8_t> mask = striped_mask();
  for (auto _ : state) benchmark::DoNotOptimize(manzsdl_mask_has_square_naive(mask.data(), 640, 480, 40));
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_SquareSearchNaive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
