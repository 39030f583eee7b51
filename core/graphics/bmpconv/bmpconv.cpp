/*
 * Converts bitmaps held as four byte planes (red, green, blue, alpha) to and from flat byte
 * buffers, interleaved or plane after plane, and also copies mask bits out and fills a bitmap from
 * PNG bytes. Packing checks its arguments, borrows the bitmap's planes and runs the widest vector
 * loop the processor has, then narrower ones, then single pixels, all passing on one pixel index.
 * Unpacking goes the other way through one shared routine that validates first, then sizes the
 * bitmap, then lets a callback write the planes. The vector loops rely on their callers having
 * checked that the buffer holds four bytes a pixel.
 */
#include "bmpconv/bmpconv.h"

#include "bmpconv/bmpconv_private.h"

#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "platform/unit.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

ZPRT_DEFINE_FLAG_ONLY_UNIT(bmpconv)

namespace {

// Which plane (0 red, 1 green, 2 blue, 3 alpha) each of a pixel's four bytes holds.
struct internal_layout {
  // One table serves both directions: packing reads byte i from plane[i], unpacking stores byte i
  // into plane[i]. The four entries must be a permutation of 0..3, or unpacking would leave a
  // channel unset.
  uint8_t plane[4];
};
constexpr internal_layout internal_rgba{{0, 1, 2, 3}};
constexpr internal_layout internal_abgr{{3, 2, 1, 0}};
// A pixel of red 10, green 20, blue 30, alpha 40 is laid out here as 40, 10, 20, 30.
constexpr internal_layout internal_argb{{3, 0, 1, 2}};
constexpr internal_layout internal_bgra{{2, 1, 0, 3}};

// t / 255 rounded to nearest without a division, for products of two bytes (up to 65025). For 100
// * 130 = 13000 the inner shift gives 51, and (13000 + 51 + 128) >> 8 = 51, where 13000 / 255 is
// 50.98.
constexpr uint32_t internal_div255(uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; }

// The pointers are in the order red, green, blue, alpha, each to `count` bytes. They are the
// bitmap's own storage, so unpacking writes through them straight into the bitmap.
struct internal_planes {
  bmp_dim_t dim;
  uint32_t count;
  uint8_t* plane[4];
};

// Fills `p` as a side effect, so callers test this before they read p->count, and leave `p` alone
// when it returns false.
bool internal_source(bmp_rgba_object_t rgba, internal_planes* p) {
  return bmp_rgba_get_data(rgba, &p->dim, &p->count, &p->plane[0], &p->plane[1], &p->plane[2], &p->plane[3]) == 1;
}

// 4 x count bytes, in 64 bits so that no count can wrap.
bool internal_fits(uint32_t size, uint32_t count) { return static_cast<uint64_t>(size) >= 4ull * count; }

// One pixel in `L`'s byte order, premultiplied when asked.
template <internal_layout L, bool Premultiplied>
inline void internal_pack_pixel(const uint8_t* const* planes, uint32_t k, uint8_t* out) {
  const uint32_t a = planes[3][k];
  uint32_t v[4] = {planes[0][k], planes[1][k], planes[2][k], a};
  if constexpr (Premultiplied) {
    // Stops before index 3: alpha scales the colours but is itself written unchanged.
    for (int c = 0; c < 3; ++c) v[c] = internal_div255(v[c] * a);
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v[L.plane[i]]);
}

#if defined(__SSE2__)
// x * a / 255 rounded, on eight 16-bit lanes: internal_div255 as the high
// half of (x * a + 128) * 257, the same value for every pair of bytes, in one
// multiply instead of two shifts and an add.
inline __m128i internal_mul_div255(__m128i x, __m128i a) {
  // The largest sum is 65025 + 128 = 65153, which still fits an unsigned 16-bit lane, so the low
  // half of the product loses nothing.
  const __m128i u = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(128));
  // The high half must be the unsigned one, as sums above 32767 would count as negative in a
  // signed multiply. For 200 * 128 the sum is 25728, and 25728 * 257 >> 16 = 100.
  return _mm_mulhi_epu16(u, _mm_set1_epi16(257));
}
// Even and odd bytes taken apart by masks and shifts and put back the same
// way: no unpacking and packing, which compete with the interleave for the
// one shuffle port.
inline __m128i internal_premultiply(__m128i c, __m128i a) {
  // Each 16-bit lane holds two neighbouring bytes. The mask keeps the lower one and the shift by 8
  // brings the upper one down with zeros above it, so both products start from clean 0..255
  // values.
  const __m128i even = _mm_set1_epi16(0x00FF);
  const __m128i lo = internal_mul_div255(_mm_and_si128(c, even), _mm_and_si128(a, even));
  const __m128i hi = internal_mul_div255(_mm_srli_epi16(c, 8), _mm_srli_epi16(a, 8));
  // Each result is at most 255, so the shifted odd bytes and the even ones never overlap in the
  // OR.
  return _mm_or_si128(lo, _mm_slli_epi16(hi, 8));
}
#endif

#if defined(__SSE2__)
// Sixteen pixels at a time from k on, the count's whole blocks of them;
// returns where it stopped.
template <internal_layout L, bool Premultiplied>
uint32_t internal_pack_sse2(const uint8_t* const planes[4], uint32_t k, uint32_t count, uint8_t* buffer) {
  const uint8_t* const in[4] = {planes[0], planes[1], planes[2], planes[3]};
  // internal_fits has held `count` below 2^30 by the time internal_pack_planes calls this, so k +
  // 16 cannot wrap.
  for (; k + 16 <= count; k += 16) {
    __m128i v[4];
    // Unaligned loads, because neither the planes nor a starting k left by a wider loop promises
    // 16-byte alignment.
    for (int c = 0; c < 4; ++c) v[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[c] + k));
    if constexpr (Premultiplied) {
      for (int c = 0; c < 3; ++c) v[c] = internal_premultiply(v[c], v[3]);
    }
    const __m128i b0 = v[L.plane[0]], b1 = v[L.plane[1]], b2 = v[L.plane[2]], b3 = v[L.plane[3]];
    // First bytes 0 and 1 of each pixel are paired, and bytes 2 and 3 likewise; then the pairs are
    // joined as 16-bit units into whole pixels. The `lo` pairs cover pixels 0-7 and the `hi` pairs
    // 8-15, so the four stores run in pixel order.
    const __m128i lo01 = _mm_unpacklo_epi8(b0, b1), hi01 = _mm_unpackhi_epi8(b0, b1);
    const __m128i lo23 = _mm_unpacklo_epi8(b2, b3), hi23 = _mm_unpackhi_epi8(b2, b3);
    __m128i* out = reinterpret_cast<__m128i*>(buffer + 4ull * k);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lo01, lo23));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));
  }
  // Fewer than 16 pixels remain from here, and they are left to the caller.
  return k;
}

// Whether the AVX2 and AVX-512 forms run, asked once at load.
const bool internal_avx2 = platform_cpu_form() >= platform_cpu_avx2;
// Both flags must stay defined above internal_bmpconv_vector_steps, which copies them: globals in
// one source file that need run-time initialisation are set in the order they are defined.
const bool internal_avx512 = platform_cpu_form() >= platform_cpu_avx512;

// The target attribute allows AVX2 instructions in this function alone, whatever the rest of the
// file is built for. Such functions may therefore run only behind a test of internal_avx2;
// elsewhere the processor could meet an instruction it does not have.
[[gnu::target("avx2")]] inline __m256i internal_mul_div255_avx2(__m256i x, __m256i a) {
  const __m256i u = _mm256_add_epi16(_mm256_mullo_epi16(x, a), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(u, _mm256_set1_epi16(257));
}
// As internal_premultiply, thirty-two bytes at a time.
[[gnu::target("avx2")]] inline __m256i internal_premultiply_avx2(__m256i c, __m256i a_even, __m256i a_odd) {
  const __m256i lo = internal_mul_div255_avx2(_mm256_and_si256(c, _mm256_set1_epi16(0x00FF)), a_even);
  const __m256i hi = internal_mul_div255_avx2(_mm256_srli_epi16(c, 8), a_odd);
  return _mm256_or_si256(lo, _mm256_slli_epi16(hi, 8));
}

// As internal_pack_sse2, thirty-two pixels at a time. Unpacking and packing
// both work within 128-bit halves, so the four results hold pixels 0-3 and
// 16-19, 4-7 and 20-23, and so on. Opaque runs keep their colours and clear
// ones become zero without a multiply: div255(c * 255) = c and
// div255(c * 0) = 0.
template <internal_layout L, bool Premultiplied>
[[gnu::target("avx2")]] uint32_t internal_pack_avx2(const uint8_t* const planes[4], uint32_t k, uint32_t count,
                                                    uint8_t* buffer) {
  const __m256i zero = _mm256_setzero_si256();
  // Held in locals: the stores could otherwise alias the caller's array.
  const uint8_t* const in[4] = {planes[0], planes[1], planes[2], planes[3]};
  for (; k + 32 <= count; k += 32) {
    __m256i v[4];
    for (int c = 0; c < 4; ++c) v[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[c] + k));
    if constexpr (Premultiplied) {
      // One bit per pixel, set where alpha is 255 (all bits one, hence the comparison with -1).
      // The shortcuts need all 32 bits: a block with even one differing alpha takes the multiply,
      // which gives the same values for its opaque and clear pixels.
      const uint32_t opaque = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v[3], _mm256_set1_epi8(-1))));
      const uint32_t clear = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v[3], zero)));
      if (clear == 0xFFFFFFFFu) {
        v[0] = v[1] = v[2] = zero;
      } else if (opaque != 0xFFFFFFFFu) {
        // Alpha is split into even and odd bytes once per block and shared by the three colours,
        // rather than split again inside each call.
        const __m256i a_even = _mm256_and_si256(v[3], _mm256_set1_epi16(0x00FF));
        const __m256i a_odd = _mm256_srli_epi16(v[3], 8);
        for (int c = 0; c < 3; ++c) v[c] = internal_premultiply_avx2(v[c], a_even, a_odd);
      }
    }
    const __m256i b0 = v[L.plane[0]], b1 = v[L.plane[1]], b2 = v[L.plane[2]], b3 = v[L.plane[3]];
    const __m256i lo01 = _mm256_unpacklo_epi8(b0, b1), hi01 = _mm256_unpackhi_epi8(b0, b1);
    const __m256i lo23 = _mm256_unpacklo_epi8(b2, b3), hi23 = _mm256_unpackhi_epi8(b2, b3);
    const __m256i q0 = _mm256_unpacklo_epi16(lo01, lo23), q1 = _mm256_unpackhi_epi16(lo01, lo23);
    const __m256i q2 = _mm256_unpacklo_epi16(hi01, hi23), q3 = _mm256_unpackhi_epi16(hi01, hi23);
    __m256i* out = reinterpret_cast<__m256i*>(buffer + 4ull * k);
    // 0x20 joins the low halves of its two inputs and 0x31 the high halves. With q0 holding pixels
    // 0-3 and 16-19 and q1 holding 4-7 and 20-23, the first store gets pixels 0-7 and the third
    // 16-23; q2 and q3 supply 8-15 and 24-31.
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
  }
  // The caller goes on in legacy SSE code, slowed by dirty upper halves.
  _mm256_zeroupper();
  return k;
}

// Both features are needed: the byte and 16-bit operations belong to avx512bw, the 64-bit permutes
// to avx512f.
#define INTERNAL_AVX512 gnu::target("avx512f,avx512bw")

[[INTERNAL_AVX512]] inline __m512i internal_mul_div255_avx512(__m512i x, __m512i a) {
  const __m512i u = _mm512_add_epi16(_mm512_mullo_epi16(x, a), _mm512_set1_epi16(128));
  return _mm512_mulhi_epu16(u, _mm512_set1_epi16(257));
}
[[INTERNAL_AVX512]] inline __m512i internal_premultiply_avx512(__m512i c, __m512i a_even, __m512i a_odd) {
  const __m512i lo = internal_mul_div255_avx512(_mm512_and_si512(c, _mm512_set1_epi16(0x00FF)), a_even);
  const __m512i hi = internal_mul_div255_avx512(_mm512_srli_epi16(c, 8), a_odd);
  return _mm512_or_si512(lo, _mm512_slli_epi16(hi, 8));
}

// As internal_pack_avx2, sixty-four pixels at a time: packing is bound by its
// multiplies and shuffles rather than by memory, and the doubled width packs
// a slide about a quarter faster. Each 128-bit quarter j of q0..q3 holds
// pixels 16j+0-3, 16j+4-7, 16j+8-11 and 16j+12-15; two rounds of 64-bit moves
// gather each quarter's four into one store.
template <internal_layout L, bool Premultiplied>
[[INTERNAL_AVX512]] uint32_t internal_pack_avx512(const uint8_t* const planes[4], uint32_t k, uint32_t count,
                                                  uint8_t* buffer) {
  const __m512i zero = _mm512_setzero_si512();
  // _mm512_set_epi64 lists its lanes from the highest down, so read these right to left. Indices
  // 0-7 pick 64-bit lanes of the first operand and 8-15 those of the second: 0, 1, 8, 9, 2, 3, 10,
  // 11 takes quarters 0 and 1 of each, alternating.
  const __m512i low_quarters = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
  const __m512i high_quarters = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  const __m512i low_halves = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
  const __m512i high_halves = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  const uint8_t* const in[4] = {planes[0], planes[1], planes[2], planes[3]};
  for (; k + 64 <= count; k += 64) {
    __m512i v[4];
    for (int c = 0; c < 4; ++c) v[c] = _mm512_loadu_si512(in[c] + k);
    if constexpr (Premultiplied) {
      // Comparison yields a 64-bit mask directly, one bit a pixel. An entirely opaque block
      // matches neither branch below and keeps its colours as loaded.
      const __mmask64 opaque = _mm512_cmpeq_epi8_mask(v[3], _mm512_set1_epi8(-1));
      const __mmask64 clear = _mm512_cmpeq_epi8_mask(v[3], zero);
      if (clear == ~__mmask64{0}) {
        v[0] = v[1] = v[2] = zero;
      } else if (opaque != ~__mmask64{0}) {
        const __m512i a_even = _mm512_and_si512(v[3], _mm512_set1_epi16(0x00FF));
        const __m512i a_odd = _mm512_srli_epi16(v[3], 8);
        for (int c = 0; c < 3; ++c) v[c] = internal_premultiply_avx512(v[c], a_even, a_odd);
      }
    }
    const __m512i b0 = v[L.plane[0]], b1 = v[L.plane[1]], b2 = v[L.plane[2]], b3 = v[L.plane[3]];
    const __m512i lo01 = _mm512_unpacklo_epi8(b0, b1), hi01 = _mm512_unpackhi_epi8(b0, b1);
    const __m512i lo23 = _mm512_unpacklo_epi8(b2, b3), hi23 = _mm512_unpackhi_epi8(b2, b3);
    const __m512i q0 = _mm512_unpacklo_epi16(lo01, lo23), q1 = _mm512_unpackhi_epi16(lo01, lo23);
    const __m512i q2 = _mm512_unpacklo_epi16(hi01, hi23), q3 = _mm512_unpackhi_epi16(hi01, hi23);
    // q0.0 q1.0 q0.1 q1.1, q0.2 q1.2 q0.3 q1.3, and the same of q2 and q3.
    const __m512i q01_low = _mm512_permutex2var_epi64(q0, low_quarters, q1);
    const __m512i q01_high = _mm512_permutex2var_epi64(q0, high_quarters, q1);
    const __m512i q23_low = _mm512_permutex2var_epi64(q2, low_quarters, q3);
    const __m512i q23_high = _mm512_permutex2var_epi64(q2, high_quarters, q3);
    // A byte pointer here, so the offsets below step by 64 bytes, or 16 pixels.
    uint8_t* out = buffer + 4ull * k;
    // q01_low holds pixels 0-3, 4-7, 16-19 and 20-23, and q23_low holds 8-11, 12-15, 24-27 and
    // 28-31. Joining their low halves gives 0-15 and their high halves 16-31; the `high` pair
    // gives 32-47 and 48-63 in the same way.
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(q01_low, low_halves, q23_low));
    _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi64(q01_low, high_halves, q23_low));
    _mm512_storeu_si512(out + 128, _mm512_permutex2var_epi64(q01_high, low_halves, q23_high));
    _mm512_storeu_si512(out + 192, _mm512_permutex2var_epi64(q01_high, high_halves, q23_high));
  }
  _mm256_zeroupper();
  return k;
}
#undef INTERNAL_AVX512

#endif

}  // namespace

#if defined(__SSE2__)
// Each form's eight layouts in the public order, straight then premultiplied.
#define INTERNAL_STEPS(form)                                                                                        \
  {                                                                                                                 \
    form<internal_rgba, false>, form<internal_abgr, false>, form<internal_argb, false>, form<internal_bgra, false>, \
        form<internal_rgba, true>, form<internal_abgr, true>, form<internal_argb, true>, form<internal_bgra, true>  \
  }
// Widest first, the order in which internal_pack_planes runs them. Each row carries a name,
// whether this processor can run it, its block size in pixels and its eight functions; the block
// size must agree with the step of the loop it describes. SSE2 is marked true because this branch
// is compiled only where it is available.
const internal_bmpconv_steps internal_bmpconv_vector_steps[] = {
    {"avx512", internal_avx512, 64, INTERNAL_STEPS(internal_pack_avx512)},
    {"avx2", internal_avx2, 32, INTERNAL_STEPS(internal_pack_avx2)},
    {"sse2", true, 16, INTERNAL_STEPS(internal_pack_sse2)},
};
#undef INTERNAL_STEPS
// Has to equal the number of rows above.
const uint32_t internal_bmpconv_vector_step_count = 3;
#else
// One empty element, since C++ has no zero-length arrays; the count of 0 says that there is
// nothing in it to use.
const internal_bmpconv_steps internal_bmpconv_vector_steps[1] = {};
const uint32_t internal_bmpconv_vector_step_count = 0;
#endif

namespace {

// The planes interleaved into `L`'s byte order by the widest vector steps the
// processor runs, each narrower one taking what the wider left, then one by
// one.
template <internal_layout L, bool Premultiplied>
int internal_pack_planes(const uint8_t* const planes[4], uint32_t count, uint8_t* buffer) {
  // k runs through all the stages. With 117 pixels and every form available, AVX-512 stops at 64,
  // AVX2 at 96 and SSE2 at 112, leaving five for the last loop. A stage with less than a full
  // block left returns k unchanged.
  uint32_t k = 0;
#if defined(__SSE2__)
  if (internal_avx512) k = internal_pack_avx512<L, Premultiplied>(planes, k, count, buffer);
  if (internal_avx2) k = internal_pack_avx2<L, Premultiplied>(planes, k, count, buffer);
  k = internal_pack_sse2<L, Premultiplied>(planes, k, count, buffer);
#endif
  // Without SSE2 this loop does all the work. It must give the same bytes as the vector forms,
  // since one image can be packed partly by each.
  for (; k < count; ++k) internal_pack_pixel<L, Premultiplied>(planes, k, buffer + 4ull * k);
  return 1;
}

// Bitmap-to-buffer path shared by the eight public packers. Layout and premultiplication are
// template arguments, so the pixel loops carry no run-time test for them.
template <internal_layout L, bool Premultiplied>
int internal_pack(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  internal_planes p;
  // The order matters: internal_source fills p.count, which internal_fits then reads. Nothing is
  // written to the buffer until every test has passed.
  if (size == 0 || buffer == nullptr || !internal_source(rgba, &p) || !internal_fits(size, p.count)) return 0;
  const uint8_t* const planes[4] = {p.plane[0], p.plane[1], p.plane[2], p.plane[3]};
  return internal_pack_planes<L, Premultiplied>(planes, p.count, buffer);
}

using internal_planes_fn = int (*)(const uint8_t* const*, uint32_t, uint8_t*);
// In the order of the public layout numbers.
constexpr internal_planes_fn internal_planes_packers[] = {
    internal_pack_planes<internal_rgba, false>, internal_pack_planes<internal_abgr, false>,
    internal_pack_planes<internal_argb, false>, internal_pack_planes<internal_bgra, false>,
    internal_pack_planes<internal_rgba, true>,  internal_pack_planes<internal_abgr, true>,
    internal_pack_planes<internal_argb, true>,  internal_pack_planes<internal_bgra, true>,
};

// The straight colour of a premultiplied byte under alpha a > 0.
uint8_t internal_unpremultiply(uint32_t c, uint32_t a) {
  // Adding a / 2 rounds to nearest: 50 under alpha 128 gives (12750 + 64) / 128 = 100. A colour
  // larger than its alpha goes past the range, such as 200 under 100 giving 510, and is capped at
  // 255.
  const uint32_t v = (c * 255 + a / 2) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The upper bound also keeps width * height, and four times that, within 32 bits for
// internal_unpack.
bool internal_dim_ok(const bmp_dim_t* dim) {
  return dim != nullptr && dim->width >= 1 && dim->width <= bmp_max_side && dim->height >= 1 &&
         dim->height <= bmp_max_side;
}

// Checks everything before the bitmap is touched, then sizes it and hands its
// planes to `fill`.
template <class Fill>
int internal_unpack(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer, Fill&& fill) {
  // The dimensions are checked before they are multiplied, and the buffer size before
  // bmp_rgba_init, so a rejected call leaves the bitmap's present contents alone.
  if (!bmp_rgba_object_is(rgba) || !internal_dim_ok(dim) || buffer == nullptr) return 0;
  const uint32_t count = static_cast<uint32_t>(dim->width) * static_cast<uint32_t>(dim->height);
  if (!internal_fits(size, count)) return 0;
  if (!bmp_rgba_init(rgba, dim, 0, nullptr, 0)) return 0;
  internal_planes p;
  internal_source(rgba, &p);
  // `fill` cannot report failure, so anything that could go wrong with the input has to be tested
  // above.
  fill(p);
  return 1;
}

// Unlike packing, the layout is a run-time argument and pixels are handled one at a time.
int internal_unpack_interleaved(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer,
                                internal_layout layout, bool premultiplied) {
  return internal_unpack(rgba, dim, size, buffer, [&](const internal_planes& p) {
    for (uint32_t k = 0; k < p.count; ++k) {
      const uint8_t* in = buffer + 4ull * k;
      uint8_t v[4];
      // The packing table used in reverse. For BGRA bytes 30, 20, 10, 40 the first goes to v[2],
      // the second to v[1] and the third to v[0], giving red 10, green 20, blue 30, alpha 40.
      for (int b = 0; b < 4; ++b) v[layout.plane[b]] = in[b];
      if (premultiplied) {
        // Alpha 0 has to be taken apart here, because internal_unpremultiply divides by it.
        // Whatever colour bytes the buffer held for such a pixel are dropped.
        if (v[3] == 0) {
          v[0] = v[1] = v[2] = 0;
        } else {
          // The round trip is not exact at low alpha: 200 under alpha 1 is packed as 1 and comes
          // back as 255.
          for (int c = 0; c < 3; ++c) v[c] = internal_unpremultiply(v[c], v[3]);
        }
      }
      for (int c = 0; c < 4; ++c) p.plane[c][k] = v[c];
    }
  });
}

}  // namespace

int bmpconv_buffer_rgba_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_rgba, false>(size, buffer, rgba);
}
int bmpconv_buffer_abgr_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_abgr, false>(size, buffer, rgba);
}
int bmpconv_buffer_argb_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_argb, false>(size, buffer, rgba);
}
int bmpconv_buffer_bgra_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_bgra, false>(size, buffer, rgba);
}
// A pixel (200, 100, 50) with alpha 128 is written as 100, 50, 25, 128.
int bmpconv_buffer_rgba_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_rgba, true>(size, buffer, rgba);
}
int bmpconv_buffer_abgr_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_abgr, true>(size, buffer, rgba);
}
int bmpconv_buffer_argb_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_argb, true>(size, buffer, rgba);
}
int bmpconv_buffer_bgra_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack<internal_bgra, true>(size, buffer, rgba);
}

int bmpconv_buffer_from_planes(int32_t layout, uint32_t count, const uint8_t* const planes[4], uint32_t size,
                               uint8_t* buffer) {
  // The highest layout constant must remain the last index of internal_planes_packers; a new
  // layout needs an entry in both. A count of 0 with a non-zero size passes and returns 1 with
  // nothing written.
  if (layout < 0 || layout > bmpconv_layout_bgra_premultiplied || planes == nullptr || size == 0 ||
      buffer == nullptr || !internal_fits(size, count)) {
    return 0;
  }
  // All four are required even for straight layouts, since every packer reads alpha as well as the
  // colours.
  for (int c = 0; c < 4; ++c) {
    if (planes[c] == nullptr) return 0;
  }
  return internal_planes_packers[layout](planes, count, buffer);
}

int bmpconv_buffer_planes_rgba_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  internal_planes p;
  if (size == 0 || buffer == nullptr || !internal_source(rgba, &p) || !internal_fits(size, p.count)) return 0;
  // Planes are spaced by the pixel count, not by `size`: for 10 pixels red fills bytes 0-9, green
  // 10-19, blue 20-29 and alpha 30-39, and any bytes beyond stay as they were.
  for (int c = 0; c < 4; ++c) platform_memcpy(buffer + static_cast<uint64_t>(c) * p.count, p.plane[c], p.count);
  return 1;
}

int bmpconv_buffer_plane_m_from_bmp_m(uint32_t size, uint8_t* buffer, bmp_m_object_t mask) {
  uint32_t bytes = 0;
  uint8_t* bits = nullptr;
  // bmp_m_get_data sets `bytes` before the last test compares it, so the size check must come
  // after the call.
  if (size == 0 || buffer == nullptr || !bmp_m_get_data(mask, nullptr, &bytes, &bits) || size < bytes) return 0;
  // The bits are copied as they are stored, without expanding them to a byte a pixel.
  platform_memcpy(buffer, bits, bytes);
  return 1;
}

int bmpconv_bmp_from_buffer_rgba(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_rgba, false);
}
int bmpconv_bmp_from_buffer_abgr(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_abgr, false);
}
int bmpconv_bmp_from_buffer_argb(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_argb, false);
}
int bmpconv_bmp_from_buffer_bgra(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_bgra, false);
}
int bmpconv_bmp_from_buffer_rgba_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_rgba, true);
}
int bmpconv_bmp_from_buffer_abgr_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_abgr, true);
}
int bmpconv_bmp_from_buffer_argb_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_argb, true);
}
int bmpconv_bmp_from_buffer_bgra_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_bgra, true);
}

// Straight colours only: a pixel of alpha 0 keeps the colour bytes the buffer gave it, unlike in
// the premultiplied readers.
int bmpconv_bmp_from_buffer_planes_rgba(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                        const uint8_t* buffer) {
  return internal_unpack(rgba, dim, size, buffer, [&](const internal_planes& p) {
    // internal_unpack has already checked that `size` covers 4 x count bytes, so the alpha copy
    // ends within the buffer.
    for (int c = 0; c < 4; ++c) platform_memcpy(p.plane[c], buffer + static_cast<uint64_t>(c) * p.count, p.count);
  });
}

int bmpconv_bmp_from_buffer_png(bmp_rgba_object_t rgba, uint32_t length, const uint8_t* bytes) {
  // Everything is tested before the stream exists, so these early returns have nothing to release.
  if (bytes == nullptr || length == 0 || length > mstream_max_size || !bmp_rgba_object_is(rgba)) return 0;
  const mstream_object_t stream = mstream_object_create();
  if (stream == 0) return 0;
  const bmp_dim_t max{bmp_max_side, bmp_max_side};
  int32_t code = 0;
  // The decoder runs only if the whole input was accepted by the stream; otherwise the bitmap is
  // not touched.
  const int ok = mstream_write_from_buffer(stream, length, bytes) && decpng_to_rgba(rgba, stream, &max, &code);
  // The stream belongs to this function and is destroyed on success and failure alike, which is
  // why the result is kept in `ok` instead of being returned at once.
  mstream_object_destroy(stream);
  return ok;
}
