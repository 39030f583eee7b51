// Decoding text into a Unicode string and encoding it back, beside ICU's
// converters on the same text (Latin, CJK, mixed; 1 KiB to 1 MiB of UTF-8),
// and strict Base64 decoding beside OpenSSL's block decoder.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "stringconv/stringconv.h"
#include "testkit.h"

namespace {

// The values index kind_names and the first dimension of fixtures, and arrive as the benchmarks'
// first argument; keep all of them in step.
enum text_kind { latin = 0, cjk = 1, mixed = 2 };
const char* const kind_names[] = {"latin", "cjk", "mixed"};

// A text of at most `bytes` bytes of UTF-8 (a few short of it), as code points.
std::u32string make_text(text_kind kind, size_t bytes) {
  // A fixed seed for each kind (42, 43, 44) gives the same text in every run, and makes a shorter
  // text of a kind the beginning of its longer ones.
  std::mt19937 rng(42 + kind);
  std::u32string t;
  size_t size = 0;
  while (size < bytes) {
    char32_t c = 0;
    const uint32_t pick = rng() % 100;
    // Latin is about 90% letters, 7% spaces and 3% two-byte é. The CJK text is three bytes a
    // character throughout. The mixed one has about 40% one-byte, 20% two-byte, 35% three-byte and
    // 5% four-byte characters, the last of which need surrogate pairs in UTF-16.
    if (kind == latin) c = pick < 90 ? U'a' + rng() % 26 : pick < 97 ? U' ' : U'\u00E9';
    else if (kind == cjk) c = pick < 90 ? U'\u4E00' + rng() % 0x5000 : U'\u3002';
    else c = pick < 40 ? U'a' + rng() % 26 : pick < 60 ? U'\u0430' + rng() % 32 : pick < 95 ? U'\u4E00' + rng() % 0x5000 : U'\U0001F600' + rng() % 64;
    // Stay within the bytes asked: a decoder takes at most 1 MiB of UTF-8.
    const size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // For CJK and 1024 bytes, 341 characters take 1023 bytes and the next would make 1026, so the
    // text ends there.
    if (size + length > bytes) break;
    size += length;
    t += c;
  }
  return t;
}

// One text in every form the benchmarks read, so that both sides of a comparison convert the same
// characters.
struct fixture {
  ustring_object_t text = 0;  // the code points
  mstring_object_t utf8 = 0, utf16 = 0;
  std::vector<UChar> icu16;  // the same text as ICU's UTF-16
  std::vector<UChar32> icu32;
};

// Indexed by kind, then by position in sizes.
fixture fixtures[3][3];
const size_t sizes[] = {1024, 32 * 1024, 1024 * 1024};

// Fills the entry at its first use and returns the same one afterwards. There is no lock: the
// benchmarks here run on one thread, and call this before their timed loops.
fixture& get_fixture(int kind, int size_index) {
  fixture& f = fixtures[kind][size_index];
  // A nonzero text handle marks the entry as filled.
  if (f.text != 0) return f;
  const std::u32string t = make_text(static_cast<text_kind>(kind), sizes[size_index]);
  f.text = ustring_object_create();
  std::vector<uint32_t> items(t.begin(), t.end());
  ustring_load_from_buffer(f.text, {static_cast<uint32_t>(items.size()), items.data()}, 0);
  f.utf8 = mstring_object_create();
  f.utf16 = mstring_object_create();
  stringconv_mstring_utf8_from_ustring(f.utf8, f.text, 0);
  stringconv_mstring_utf16_from_ustring(f.utf16, f.text, 0, 0);
  f.icu32.assign(t.begin(), t.end());
  // Room for the worst case, two units for each code point, and a terminator: 341 CJK characters
  // get 683 units, of which 341 are kept below.
  f.icu16.resize(2 * t.size() + 1);
  int32_t length = 0;
  // ICU functions return at once when the status passed in is already a failure, so it is set
  // afresh before each call, here and in the timed loops.
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF32(f.icu16.data(), static_cast<int32_t>(f.icu16.size()), &length, f.icu32.data(),
                 static_cast<int32_t>(f.icu32.size()), &status);
  if (U_FAILURE(status)) abort();
  // Cut to the units written, so that size() is the length the ICU benchmarks pass on.
  f.icu16.resize(length);
  return f;
}

const uint8_t* view(mstring_object_t s, uint32_t* n) {
  const uint8_t* b = nullptr;
  mstring_get_view(s, &b, n);
  return b;
}

// `bytes` is the size of the encoded text for one iteration. Encoding and decoding, ours and
// ICU's, all count that side, so their rates can be compared directly.
void name_case(benchmark::State& state, const fixture& f, uint32_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetLabel(std::string(kind_names[state.range(0)]) + "/" + std::to_string(ustring_length(f.text)) + "cp");
}

void BM_Utf8Decode(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const ustring_object_t out = ustring_object_create();
  for (auto _ : state) {
    // A failed conversion ends the whole process, so no time is reported for it.
    if (stringconv_ustring_from_mstring_utf8(out, f.utf8) != 1) abort();
  }
  ustring_object_destroy(out);
  name_case(state, f, static_cast<uint32_t>(mstring_length(f.utf8)));
}

void BM_Utf8Decode_icu(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  uint32_t n = 0;
  const char* bytes = reinterpret_cast<const char*>(view(f.utf8, &n));
  // UTF-8 of n bytes never needs more than n UTF-16 units (one byte gives one unit, four bytes
  // give two); the extra one is for the terminator. ICU decodes to UTF-16 here, while our decoder
  // fills a string of code points.
  std::vector<UChar> out(n + 1);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, bytes, static_cast<int32_t>(n), &status);
    if (U_FAILURE(status)) abort();
    benchmark::DoNotOptimize(out.data());
  }
  name_case(state, f, n);
}

void BM_Utf8Encode(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const mstring_object_t out = mstring_object_create();
  for (auto _ : state) {
    if (stringconv_mstring_utf8_from_ustring(out, f.text, 0) != 1) abort();
  }
  mstring_object_destroy(out);
  name_case(state, f, static_cast<uint32_t>(mstring_length(f.utf8)));
}

void BM_Utf8Encode_icu(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // The exact size of the result, known from the fixture, and a terminator.
  std::vector<char> out(static_cast<size_t>(mstring_length(f.utf8)) + 1);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The source is UTF-16, the form of ICU's own strings, where our encoder starts from the code
    // point string.
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, f.icu16.data(),
                static_cast<int32_t>(f.icu16.size()), &status);
    if (U_FAILURE(status)) abort();
    benchmark::DoNotOptimize(out.data());
  }
  name_case(state, f, static_cast<uint32_t>(mstring_length(f.utf8)));
}

void BM_Utf16Decode(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const ustring_object_t out = ustring_object_create();
  for (auto _ : state) {
    if (stringconv_ustring_from_mstring_utf16(out, f.utf16) != 1) abort();
  }
  ustring_object_destroy(out);
  name_case(state, f, static_cast<uint32_t>(mstring_length(f.utf16)));
}

// ICU's peer for UTF-16 to code points: u_strToUTF32 on the same units.
void BM_Utf16Decode_icu(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Each unit gives at most one code point, and a surrogate pair gives one for two units, so the
  // unit count is enough.
  std::vector<UChar32> out(f.icu16.size() + 1);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF32(out.data(), static_cast<int32_t>(out.size()), &length, f.icu16.data(),
                 static_cast<int32_t>(f.icu16.size()), &status);
    if (U_FAILURE(status)) abort();
    benchmark::DoNotOptimize(out.data());
  }
  name_case(state, f, static_cast<uint32_t>(mstring_length(f.utf16)));
}

void BM_Utf16Encode(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const mstring_object_t out = mstring_object_create();
  for (auto _ : state) {
    if (stringconv_mstring_utf16_from_ustring(out, f.text, 0, 0) != 1) abort();
  }
  mstring_object_destroy(out);
  name_case(state, f, static_cast<uint32_t>(mstring_length(f.utf16)));
}

void BM_Utf16Encode_icu(benchmark::State& state) {
  fixture& f = get_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<UChar> out(f.icu16.size() + 1);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF32(out.data(), static_cast<int32_t>(out.size()), &length, f.icu32.data(),
                   static_cast<int32_t>(f.icu32.size()), &status);
    if (U_FAILURE(status)) abort();
    benchmark::DoNotOptimize(out.data());
  }
  name_case(state, f, static_cast<uint32_t>(mstring_length(f.utf16)));
}

// Nine cases. The second argument is an index into sizes, not a byte count.
void text_cases(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 3; ++kind) {
    for (int size = 0; size < 3; ++size) b->Args({kind, size});
  }
}
BENCHMARK(BM_Utf8Decode)->Apply(text_cases);
BENCHMARK(BM_Utf8Decode_icu)->Apply(text_cases);
BENCHMARK(BM_Utf8Encode)->Apply(text_cases);
BENCHMARK(BM_Utf8Encode_icu)->Apply(text_cases);
BENCHMARK(BM_Utf16Decode)->Apply(text_cases);
BENCHMARK(BM_Utf16Decode_icu)->Apply(text_cases);
BENCHMARK(BM_Utf16Encode)->Apply(text_cases);
BENCHMARK(BM_Utf16Encode_icu)->Apply(text_cases);

// Base64: a Unicode string holds at most 1,048,576 code points of text
// (768 KiB decoded); byte strings decode 4 MiB of text.
struct base64_fixture {
  std::string text;
  // Made only for the text that fits a Unicode string; it stays 0 in the larger fixture.
  ustring_object_t utext = 0;
  mstring_object_t mtext = 0;
};

// There are two slots, chosen only by whether the text fits a Unicode string, and a filled slot is
// returned whatever size is asked. A further size would therefore need a slot of its own; the
// callers use just the two maximum lengths.
base64_fixture& get_base64(size_t text_bytes) {
  static base64_fixture small, large;
  base64_fixture& f = text_bytes <= static_cast<size_t>(ustring_max_length) ? small : large;
  if (!f.text.empty()) return f;
  std::mt19937 rng(3);
  // Three bytes make four characters, so 1,048,576 characters come from 786,432 bytes, with no
  // padding at the end.
  std::string raw(text_bytes / 4 * 3, '\0');
  for (char& c : raw) c = static_cast<char>(rng());
  // EVP_EncodeBlock writes a null after the text. The extra byte holds it, and the second resize
  // drops it.
  f.text.resize(text_bytes + 1);
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(f.text.data()), reinterpret_cast<const unsigned char*>(raw.data()),
                  static_cast<int>(raw.size()));
  f.text.resize(text_bytes);
  f.mtext = mstring_object_create();
  mstring_load_from_buffer(f.mtext, static_cast<uint32_t>(f.text.size()), f.text.data());
  if (text_bytes <= static_cast<size_t>(ustring_max_length)) {
    f.utext = ustring_object_create();
    if (stringconv_ustring_from_mstring_ascii(f.utext, f.mtext) != 1) abort();
  }
  return f;
}

void BM_Base64DecodeUstring(benchmark::State& state) {
  base64_fixture& f = get_base64(ustring_max_length);
  const mstring_object_t out = mstring_object_create();
  for (auto _ : state) {
    // Every iteration starts from an empty output string.
    mstring_clear(out);
    if (stringconv_mstring_from_ustring_base64(out, f.utext) != 1) abort();
  }
  mstring_object_destroy(out);
  // The rate counts Base64 characters read, not bytes decoded, in all three Base64 benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_Base64DecodeUstring);

void BM_Base64DecodeMstring(benchmark::State& state) {
  base64_fixture& f = get_base64(mstring_max_length);
  const mstring_object_t out = mstring_object_create();
  for (auto _ : state) {
    if (mstring_from_mstring_base64(out, f.mtext) != 1) abort();
  }
  mstring_object_destroy(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_Base64DecodeMstring);

void BM_Base64Decode_openssl(benchmark::State& state) {
  base64_fixture& f = get_base64(static_cast<size_t>(state.range(0)));
  // Larger than needed, since four characters decode to three bytes.
  std::vector<unsigned char> out(f.text.size());
  for (auto _ : state) {
    // A negative result means the text was rejected; otherwise it is the decoded length.
    if (EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(f.text.data()),
                        static_cast<int>(f.text.size())) < 0) {
      abort();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
// The same two lengths as the benchmarks above, so OpenSSL decodes the very same texts.
BENCHMARK(BM_Base64Decode_openssl)->Arg(ustring_max_length)->Arg(mstring_max_length);

}  // namespace

int main(int argc, char** argv) {
  // The units stay up until main returns, and the fixtures create their objects only once the
  // benchmarks run.
  testkit_units units{TESTKIT_SPINE,          TESTKIT_UNIT(nlist),   TESTKIT_UNIT(mstring),
                      TESTKIT_UNIT(mstream),  TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
