// Parsing addresses of 10 Latin, 20 mixed-script and 128 code points beside
// ICU's UTS #46 processing of the same text (nameToUnicode: mapping, NFKC
// with case folding, validity and bidi checks), the closest standard job;
// and the reference form alone beside ICU's NFKC_Casefold normaliser.
#include <benchmark/benchmark.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <vector>

#include "hash/hash.h"
#include "manizap/manizap.h"
#include "manizap/manizap_tables.h"
#include "mstream/mstream.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"

namespace {

// 0: "Zivar*Demo"; 1: Cyrillic, Greek and Devanagari; 2: 128 code points,
// whose site name is too long once formed, so every step but the last runs.
const std::vector<int32_t>& address(int which) {
  static const std::vector<int32_t> latin = {'Z', 'i', 'v', 'a', 'r', '*', 'D', 'e', 'm', 'o'};
  // Five Cyrillic letters, a hyphen, five Greek letters, the star, then eight Devanagari code
  // points: 5 + 1 + 5 + 1 + 8 = 20. Vowel signs count as code points of their own.
  static const std::vector<int32_t> mixed = {0x0417, 0x0438, 0x0432, 0x0430, 0x0440, '-',    0x0395,
                                             0x03BB, 0x03BB, 0x03AC, 0x03C2, '*',    0x0926, 0x0947,
                                             0x0935, 0x0928, 0x093E, 0x0917, 0x0930, 0x0940};
  static const std::vector<int32_t> long_one = [] {
    // Eight code points including the star, so the fill loop below starts at index 8 % 8 = 0 and
    // the site part begins with 'S'. The remaining 120 places take the eight-item pattern exactly
    // 15 times.
    std::vector<int32_t> v = {'Z', 0x00DF, 'v', 0x0101, 'r', 'o', 'n', '*'};
    const int32_t site[] = {'S', 'i', 't', 0x00E9, '-', 0x03B1, 0x03B2, 0x0393};
    while (v.size() < 128) v.push_back(site[v.size() % 8]);
    return v;
  }();
  // Any value other than 0 and 1 selects the long address. The result refers to a static vector,
  // so callers may hold the reference for as long as they like.
  return which == 0 ? latin : which == 1 ? mixed : long_one;
}

std::vector<UChar> utf16(const std::vector<int32_t>& text) {
  std::vector<UChar> out;
  for (int32_t c : text) {
    // Two units are the most one code point can need in UTF-16. The macro checks neither room nor
    // validity, so this size and valid input are what keep it in bounds. It moves n on by 1 below
    // 0x10000 and by 2 above; for example 0x0417 gives a single unit.
    UChar units16[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units16, n, c);
    out.insert(out.end(), units16, units16 + n);
  }
  return out;
}

// The caller owns the list and has to destroy it.
nlist_int32_object_t list_of(const std::vector<int32_t>& text) {
  const nlist_int32_object_t l = nlist_int32_object_create();
  for (int32_t c : text) nlist_int32_add(l, c);
  return l;
}

void BM_Ours_Parse(benchmark::State& state) {
  const std::vector<int32_t>& text = address(static_cast<int>(state.range(0)));
  const nlist_int32_object_t in = list_of(text);
  const manizap_zivaron_address_object_t a = manizap_zivaron_address_object_create();
  int32_t first = 0;
  // One untimed parse, done only to show beside the timing whether this address was accepted.
  state.SetLabel(manizap_zivaron_address_parse(a, in, &first) == 1 ? "compliant" : "not compliant");
  for (auto _ : state) {
    int32_t status = 0;
    benchmark::DoNotOptimize(manizap_zivaron_address_parse(a, in, &status));
    // A refusal for non-compliance is an expected outcome, since the long address is meant to end
    // that way. Any other nonzero status means the parse did not do its work and the timing would
    // be worthless.
    if (status != 0 && status != manizap_parse_not_compliant) state.SkipWithError("parse failed");
  }
  // Items are code points and not UTF-16 units, here and in the ICU runs, so the rates compare
  // directly across all four benchmarks.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  manizap_zivaron_address_object_destroy(a);
  nlist_int32_object_destroy(in);
}

void BM_ICU_UTS46(benchmark::State& state) {
  const std::vector<int32_t>& text = address(static_cast<int>(state.range(0)));
  const std::vector<UChar> name = utf16(text);
  // Generous room for text that grows when mapped: 10 units get 56 and 128 units get 528. It is
  // allocated once, outside the timed loop.
  std::vector<UChar> out(name.size() * 4 + 16);
  UErrorCode status = U_ZERO_ERROR;
  // The nontransitional option keeps characters such as the sharp s and the final sigma instead of
  // mapping them away. Opening the instance is left out of the timing.
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
  if (U_FAILURE(status)) return state.SkipWithError("no UTS #46 instance");
  for (auto _ : state) {
    // Must be set up again for each call. Faults in the name itself, such as a label that is too
    // long, are reported here and not through status.
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    // ICU functions return at once when they are handed a failed status, so a leftover error would
    // turn the later passes into empty calls.
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(uidna_nameToUnicode(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                                 static_cast<int32_t>(out.size()), &info, &status));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  uidna_close(idna);
}

void BM_Ours_ReferenceForm(benchmark::State& state) {
  const std::vector<int32_t>& text = address(static_cast<int>(state.range(0)));
  const nlist_int32_object_t in = list_of(text);
  const nlist_int32_object_t out = nlist_int32_object_create();
  for (auto _ : state) {
    // The same output list is used throughout; emptying it keeps the result of one pass out of the
    // next.
    nlist_int32_clear(out);
    if (manizap_test_reference_form(out, in) != 1) state.SkipWithError("reference form failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  nlist_int32_object_destroy(out);
  nlist_int32_object_destroy(in);
}

void BM_ICU_NFKCCasefold(benchmark::State& state) {
  const std::vector<int32_t>& text = address(static_cast<int>(state.range(0)));
  const std::vector<UChar> in = utf16(text);
  std::vector<UChar> out(in.size() * 4 + 16);
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, which is why there is no matching close at the end.
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status)) return state.SkipWithError("no NFKC_Casefold instance");
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(unorm2_normalize(fold, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                              static_cast<int32_t>(out.size()), &status));
    if (U_FAILURE(status)) state.SkipWithError("normalisation failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Argument: 0 the Latin address (10), 1 the mixed-script one (20), 2 the long one (128).
BENCHMARK(BM_Ours_Parse)->Name("parse/ours")->DenseRange(0, 2);
// DenseRange includes both ends, so the arguments are 0, 1 and 2. The name prefix puts each
// measurement next to its counterpart in the report.
BENCHMARK(BM_ICU_UTS46)->Name("parse/icu_uts46")->DenseRange(0, 2);
BENCHMARK(BM_Ours_ReferenceForm)->Name("reference/ours")->DenseRange(0, 2);
BENCHMARK(BM_ICU_NFKCCasefold)->Name("reference/icu_nfkc_casefold")->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
  // A local of main, so the units outlive every benchmark run below. They are checked before the
  // library is initialised, and a failed start ends the program without any timing.
  testkit_units units{TESTKIT_SPINE,         TESTKIT_UNIT(nlist),      TESTKIT_UNIT(mstring),
                      TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring),    TESTKIT_UNIT(stringconv),
                      TESTKIT_UNIT(hash),    TESTKIT_UNIT(unorm),      TESTKIT_UNIT(manizap)};
  if (!units.ok()) return EXIT_FAILURE;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
