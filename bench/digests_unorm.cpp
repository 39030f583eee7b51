// NFC of an address-sized text and of a 4 KiB text: ours (code-point lists)
// beside ICU's unorm2 (UTF-16), each from prepared input into prepared output.
#include <benchmark/benchmark.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <vector>

#include "hash/hash.h"
#include "nlist/nlist.h"
#include "testkit.h"
#include "unorm/unorm.h"

namespace {

// Latin with decomposed accents, precomposed Vietnamese, Greek with marks,
// Hangul jamo and syllables, a compatibility ligature: a bit of every path.
const std::vector<int32_t>& sample() {
  // Some results in NFC: u with U+0308 becomes U+00FC, the three jamo become U+AC01, and s with
  // U+0307 U+0323 has its marks reordered and becomes U+1E69. The ligature U+FB01 stays, as NFC
  // keeps compatibility characters.
  static const std::vector<int32_t> s = {
      'z',    'u',    0x0308, 'r',    'i',    'c',    'h',    '-',    'c',    'a',    'f',    'e',    0x0301,
      ' ',    0x1EA1, 0x0302, 'n',    ' ',    0x03B1, 0x0313, 0x0301, 0x03C9, 0x0342, 0x0345, ' ',    0x1100,
      0x1161, 0x11A8, 0xD55C, ' ',    0xFB01, 'n',    0x0303, 'o',    ' ',    's',    0x0307, 0x0323, '.',
      'o',    'r',    'g'};
  return s;
}

// Repeats the sample and cuts it at exactly n code points. The sample has 42, so 42 is one full
// pass and 4096 is 97 passes and the first 22 code points.
std::vector<int32_t> text(size_t n) {
  std::vector<int32_t> t;
  while (t.size() < n) {
    for (int32_t c : sample()) {
      if (t.size() == n) break;
      t.push_back(c);
    }
  }
  return t;
}

void BM_Ours_NFC(benchmark::State& state) {
  const std::vector<int32_t> input = text(static_cast<size_t>(state.range(0)));
  const nlist_int32_object_t in = nlist_int32_object_create();
  const nlist_int32_object_t out = nlist_int32_object_create();
  for (int32_t c : input) nlist_int32_add(in, c);
  for (auto _ : state) {
    // The output list is reused, so it is emptied each turn, within the measured time.
    nlist_int32_clear(out);
    if (unorm_normalize_nfc(out, in) != 1) state.SkipWithError("normalisation failed");
  }
  // Both sides count code points, not UTF-16 units, so their rates can be compared.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  nlist_int32_object_destroy(in);
  nlist_int32_object_destroy(out);
}

void BM_ICU_NFC(benchmark::State& state) {
  const std::vector<int32_t> input = text(static_cast<size_t>(state.range(0)));
  std::vector<UChar> utf16;
  for (int32_t c : input) {
    UChar units[2];
    int32_t n = 0;
    // The macro writes one or two units and advances n. Every code point of the sample lies below
    // U+10000, so each takes one.
    U16_APPEND_UNSAFE(units, n, c);
    utf16.insert(utf16.end(), units, units + n);
  }
  // NFC grows UTF-16 text to at most three times its length, so the buffer can't overflow: 42
  // units get room for 142.
  std::vector<UChar> output(utf16.size() * 3 + 16);
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it is not closed.
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) {
    state.SkipWithError("no NFC instance");
    return;
  }
  for (auto _ : state) {
    // ICU calls do nothing when the status already holds a failure, so it is reset each turn.
    status = U_ZERO_ERROR;
    const int32_t n = unorm2_normalize(nfc, utf16.data(), static_cast<int32_t>(utf16.size()), output.data(),
                                       static_cast<int32_t>(output.size()), &status);
    benchmark::DoNotOptimize(n);
    if (U_FAILURE(status)) state.SkipWithError("normalisation failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// 42 code points: about an address; 4,096: a 4 KiB text.
BENCHMARK(BM_Ours_NFC)->Name("NFC/ours")->Arg(42)->Arg(4096);
BENCHMARK(BM_ICU_NFC)->Name("NFC/icu")->Arg(42)->Arg(4096);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(nlist), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm)};
  if (!units.ok()) return EXIT_FAILURE;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
