// One animation step of the pastille with a new frame to show (the phase
// moves 64 units, so every step decodes the next of the 12 frames) beside
// libspng decoding the same frame files, in the same order, to 8-bit RGBA.
// And the step of a turn that comes 1 ms after the last, as back-to-back
// turns do while a site opens: averaged over whole cycles, it draws only the
// frames that change. The argument is the scale factor: 1000 draws 64 x 64
// frames, 2000 128 x 128.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cstdint>
#include <vector>

#include "blist/blist.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libz/libz.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "vuipastille/vuipastille.h"
#include "vuipictureset/vuipictureset.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

namespace {

using internal_art_entry = vuipictureset_art;

#include "window_art_pastille.inc"

// 56 ms is 64.5 units: a new frame at every step.
constexpr uint32_t frame_ms = 56;

// Steps of `elapsed_ms` each, every one drawing a frame when `each_draws`;
// `drawn` is the share of steps that decoded one.
void pastille_steps(benchmark::State& state, uint32_t elapsed_ms, bool each_draws) {
  const auto scale = static_cast<int32_t>(state.range(0));
  const zpuit_object_t labels = zpuit_object_create();
  const vuipastille_object_t pastille = vuipastille_object_create();
  if (zpuit_init(labels, 1) != 1 || vuipastille_init(pastille, labels) != 1) state.SkipWithError("init failed");
  int32_t changed = 0;
  int64_t drawn = 0;
  for (auto _ : state) {
    if (!vuipastille_update_image(pastille, scale, elapsed_ms, 0, &changed) || (each_draws && !changed)) {
      state.SkipWithError("step failed");
      break;
    }
    drawn += changed;
  }
  vuipastille_object_destroy(pastille);
  zpuit_object_destroy(labels);
  state.SetItemsProcessed(state.iterations());
  state.counters["drawn"] = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kAvgIterations);
}

void BM_PastilleStep(benchmark::State& state) { pastille_steps(state, frame_ms, true); }
void BM_PastilleStepEveryMillisecond(benchmark::State& state) { pastille_steps(state, 1, false); }

void BM_SpngFrame(benchmark::State& state) {
  const auto scale = static_cast<int32_t>(state.range(0));
  std::vector<const internal_art_entry*> frames;
  for (const internal_art_entry& e : internal_pastille_art) {
    if (e.scale == scale) frames.push_back(&e);
  }
  std::vector<uint8_t> out(size_t(frames[0]->width) * frames[0]->height * 4);
  // The same walk as the step's: from frame 1 on, round the cycle.
  size_t next = 1;
  for (auto _ : state) {
    const internal_art_entry& e = *frames[next];
    next = (next + 1) % frames.size();
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, e.png, e.size);
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
      state.SkipWithError("decode failed");
    }
    spng_ctx_free(ctx);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PastilleStep)->ArgName("scale")->Arg(1000)->Arg(2000);
BENCHMARK(BM_SpngFrame)->ArgName("scale")->Arg(1000)->Arg(2000);
BENCHMARK(BM_PastilleStepEveryMillisecond)->ArgName("scale")->Arg(1000)->Arg(2000);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE,          TESTKIT_UNIT(blist),     TESTKIT_UNIT(nlist),    TESTKIT_UNIT(mstring),
                      TESTKIT_UNIT(mstream),  TESTKIT_UNIT(bmp),       TESTKIT_UNIT(ustring),  TESTKIT_UNIT(stringconv),
                      TESTKIT_UNIT(libz),     TESTKIT_UNIT(hash),      TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr),
                      TESTKIT_UNIT(xmlref),   TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode),  TESTKIT_UNIT(xmltree),
                      TESTKIT_UNIT(xmlpa),    TESTKIT_UNIT(decpng),    TESTKIT_UNIT(zsdlerr),  TESTKIT_UNIT(zpuit),
                      TESTKIT_UNIT(vuipastille)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
