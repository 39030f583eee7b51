// The row loops of composition over planes: the plain form, which defines
// every result, and vector forms giving the same bytes, sixteen pixels at a
// time, with SSE2 and, where the processor has it, AVX2.
#include "bmp/bmp_private.h"
#include "platform/platform.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Puts (cr, cg, cb) with alpha s over pixel k of the target planes.
inline void internal_over_pixel(uint8_t* const t[4], uint32_t k, uint32_t cr, uint32_t cg, uint32_t cb, uint32_t s) {
  if (s == 0) return;
  const uint32_t a = t[3][k];
  if (a == 0) {
    t[0][k] = static_cast<uint8_t>(cr);
    t[1][k] = static_cast<uint8_t>(cg);
    t[2][k] = static_cast<uint8_t>(cb);
    t[3][k] = static_cast<uint8_t>(s);
    return;
  }
  const int32_t d = static_cast<int32_t>(a + s - internal_bmp_div255(a * s));
  const int32_t si = static_cast<int32_t>(s);
  const uint32_t c[3] = {cr, cg, cb};
  for (int p = 0; p < 3; ++p) {
    const int32_t v = t[p][k];
    t[p][k] = static_cast<uint8_t>(v + (si * (static_cast<int32_t>(c[p]) - v)) / d);
  }
  t[3][k] = static_cast<uint8_t>(d);
}

// Step 1 reads the source's colour planes; step 0 one colour from their first bytes.
template <uint32_t Step>
void internal_over_rgba_plain(uint8_t* const t[4], const uint8_t* const s[4], uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) internal_over_pixel(t, k, s[0][k * Step], s[1][k * Step], s[2][k * Step], s[3][k]);
}

void internal_over_rgb_plain(uint8_t* const t[3], const uint8_t* const s[4], uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t a = s[3][k];
    if (a == 0) continue;
    for (int p = 0; p < 3; ++p) {
      t[p][k] = static_cast<uint8_t>(internal_bmp_div255(s[p][k] * a + t[p][k] * (255 - a)));
    }
  }
}

#if defined(__SSE2__)

// The vector forms rest on two exact rewrites of the plain loops:
// - over a coloured pixel, c + s*(cs - c)/d (truncated) equals c plus the high
//   half of |cs - c| * W, signed as the difference, W = ceil(s * 65536 / d)
//   < 65536 (s < d): the excess of W/65536 over s/d, times at most 255, stays
//   below 1/255 <= 1/d, the least distance of an inexact quotient from the
//   next whole number (checked over the whole range by the unit's tests).
//   W comes from a single-precision quotient, exact enough for its ceiling:
//   an inexact s*65536/d lies at least 1/d from a whole number. A
//   transparent target (d = s) takes the source colour, a transparent source
//   gives W = 0, and d = 0 leaves the pixel as is;
// - over an opaque pixel, alpha 0 is div255(c * 255) = c, the formula again.

inline __m128i internal_div255_epi16(__m128i t) {
  const __m128i half = _mm_set1_epi16(128);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(_mm_add_epi16(t, half), 8)), half), 8);
}

inline __m128i internal_load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void internal_store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// ceil(s * 65536 / d) for four 32-bit lanes, d >= 1.
inline __m128i internal_multiplier4(__m128i s, __m128i d) {
  const __m128 x = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), _mm_set1_ps(65536.0f)), _mm_cvtepi32_ps(d));
  const __m128i t = _mm_cvttps_epi32(x);
  return _mm_sub_epi32(t, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t), x)));
}

// The multipliers W of eight 16-bit (s, d) pairs, as 16-bit lanes: 65536
// (s = d, where the source colour is taken) becomes 65535.
inline __m128i internal_multipliers(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(32768);
  const __m128i dd = _mm_max_epi16(d, _mm_set1_epi16(1));
  const __m128i lo = internal_multiplier4(_mm_unpacklo_epi16(s, zero), _mm_unpacklo_epi16(dd, zero));
  const __m128i hi = internal_multiplier4(_mm_unpackhi_epi16(s, zero), _mm_unpackhi_epi16(dd, zero));
  // packs is signed: the lanes are moved down by 32768 and back.
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
  return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}

// Eight pixels in 16-bit lanes: the new colours of one plane, the source
// colour where `take` is set.
inline __m128i internal_mix8(__m128i tc, __m128i sc, __m128i w, __m128i take) {
  const __m128i diff = _mm_sub_epi16(sc, tc);
  const __m128i sign = _mm_srai_epi16(diff, 15);
  const __m128i size = _mm_sub_epi16(_mm_xor_si128(diff, sign), sign);
  const __m128i q = _mm_sub_epi16(_mm_xor_si128(_mm_mulhi_epu16(size, w), sign), sign);
  return _mm_or_si128(_mm_and_si128(take, sc), _mm_andnot_si128(take, _mm_add_epi16(tc, q)));
}

// Sixteen source alphas all 0 (1), all 255 (2) or mixed (0).
inline int internal_alpha_run(__m128i sa) {
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(sa, _mm_setzero_si128())) == 0xFFFF) return 1;
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(sa, _mm_set1_epi8(-1))) == 0xFFFF) return 2;
  return 0;
}

// The pixels from i on, sixteen at a time, whose source alphas are all 0
// (left alone) or all 255 (the source's planes copied over the `P` target
// planes): 0 when the sixteen at i (alphas `sa`) are a mixture. A long run,
// as inside a filled shape, is copied a plane at a time.
template <int P, uint32_t Step = 1>
inline uint32_t internal_plain_span(uint8_t* const t[], const uint8_t* const s[4], uint32_t i, uint32_t n,
                                    __m128i sa) {
  const int run = internal_alpha_run(sa);
  if (run == 0) return 0;
  const __m128i same = run == 1 ? _mm_setzero_si128() : _mm_set1_epi8(-1);
  uint32_t end = i + 16;
  while (end + 16 <= n && _mm_movemask_epi8(_mm_cmpeq_epi8(internal_load16(s[3] + end), same)) == 0xFFFF) end += 16;
  if (run == 1) return end - i;
  if (end - i >= 64) {
    for (int p = 0; p < P; ++p) {
      if (p == 3 || Step == 1) {
        platform_memcpy(t[p] + i, s[p] + i, end - i);
      } else {
        platform_memset(t[p] + i, s[p][0], end - i);  // one colour a plane
      }
    }
    return end - i;
  }
  for (uint32_t k = i; k < end; k += 16) {
    for (int p = 0; p < P; ++p) internal_store16(t[p] + k, internal_load16(s[p] + (p == 3 ? k : k * Step)));
  }
  return end - i;
}

// Sixteen pixels from i on over a clear target (all alphas `ta` 0): each
// takes the source where its alpha is above 0 and is left alone elsewhere.
// False when some target alpha is above 0.
template <uint32_t Step>
inline bool internal_onto_clear(uint8_t* const t[4], const uint8_t* const s[4], uint32_t i, __m128i sa, __m128i ta) {
  const __m128i zero = _mm_setzero_si128();
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(ta, zero)) != 0xFFFF) return false;
  const __m128i keep = _mm_cmpeq_epi8(sa, zero);
  for (int p = 0; p < 3; ++p) {
    const __m128i from = internal_load16(s[p] + i * Step), to = internal_load16(t[p] + i);
    internal_store16(t[p] + i, _mm_or_si128(_mm_and_si128(keep, to), _mm_andnot_si128(keep, from)));
  }
  internal_store16(t[3] + i, sa);
  return true;
}

// The plain loop `over` on the pixels from i to n.
template <int P, uint32_t Step = 1>
inline void internal_finish(void (*over)(uint8_t* const*, const uint8_t* const*, uint32_t), uint8_t* const t[],
                            const uint8_t* const s[4], uint32_t i, uint32_t n) {
  uint8_t* tt[P];
  for (int p = 0; p < P; ++p) tt[p] = t[p] + i;
  const uint8_t* const ss[4] = {s[0] + i * Step, s[1] + i * Step, s[2] + i * Step, s[3] + i};
  over(tt, ss, n - i);
}

template <uint32_t Step>
void internal_over_rgba_sse2(uint8_t* const t[4], const uint8_t* const s[4], uint32_t n) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i sa = internal_load16(s[3] + i);
    if (const uint32_t plain = internal_plain_span<4, Step>(t, s, i, n, sa)) {
      i += plain - 16;
      continue;
    }
    const __m128i ta = internal_load16(t[3] + i);
    if (internal_onto_clear<Step>(t, s, i, sa, ta)) continue;
    // Over opaque pixels d = 255 and, as 65536 = 255 * 257 + 1, W = s * 257
    // + 1 for s below 255 (s = 255 takes the source colour).
    const bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(ta, _mm_set1_epi8(-1))) == 0xFFFF;
    __m128i d[2], w[2], take[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i s16 = h == 0 ? _mm_unpacklo_epi8(sa, zero) : _mm_unpackhi_epi8(sa, zero);
      if (opaque) {
        d[h] = _mm_set1_epi16(255);
        w[h] = _mm_add_epi16(_mm_mullo_epi16(s16, _mm_set1_epi16(257)), _mm_set1_epi16(1));
      } else {
        const __m128i a16 = h == 0 ? _mm_unpacklo_epi8(ta, zero) : _mm_unpackhi_epi8(ta, zero);
        d[h] = _mm_sub_epi16(_mm_add_epi16(s16, a16), internal_div255_epi16(_mm_mullo_epi16(s16, a16)));
        w[h] = internal_multipliers(s16, d[h]);
      }
      take[h] = _mm_andnot_si128(_mm_cmpeq_epi16(s16, zero), _mm_cmpeq_epi16(s16, d[h]));
    }
    for (int p = 0; p < 3; ++p) {
      const __m128i tc = internal_load16(t[p] + i), sc = internal_load16(s[p] + i * Step);
      const __m128i lo = internal_mix8(_mm_unpacklo_epi8(tc, zero), _mm_unpacklo_epi8(sc, zero), w[0], take[0]);
      const __m128i hi = internal_mix8(_mm_unpackhi_epi8(tc, zero), _mm_unpackhi_epi8(sc, zero), w[1], take[1]);
      internal_store16(t[p] + i, _mm_packus_epi16(lo, hi));
    }
    internal_store16(t[3] + i, _mm_packus_epi16(d[0], d[1]));
  }
  internal_finish<4, Step>(internal_over_rgba_plain<Step>, t, s, i, n);
}

// div255(cs * a + c * (255 - a)) on eight 16-bit lanes (at most 65,025).
inline __m128i internal_blend8(__m128i c, __m128i cs, __m128i a) {
  const __m128i b = _mm_sub_epi16(_mm_set1_epi16(255), a);
  return internal_div255_epi16(_mm_add_epi16(_mm_mullo_epi16(cs, a), _mm_mullo_epi16(c, b)));
}

void internal_over_rgb_sse2(uint8_t* const t[3], const uint8_t* const s[4], uint32_t n) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i sa = internal_load16(s[3] + i);
    if (const uint32_t plain = internal_plain_span<3>(t, s, i, n, sa)) {
      i += plain - 16;
      continue;
    }
    for (int p = 0; p < 3; ++p) {
      const __m128i tc = internal_load16(t[p] + i), sc = internal_load16(s[p] + i);
      const __m128i lo =
          internal_blend8(_mm_unpacklo_epi8(tc, zero), _mm_unpacklo_epi8(sc, zero), _mm_unpacklo_epi8(sa, zero));
      const __m128i hi =
          internal_blend8(_mm_unpackhi_epi8(tc, zero), _mm_unpackhi_epi8(sc, zero), _mm_unpackhi_epi8(sa, zero));
      internal_store16(t[p] + i, _mm_packus_epi16(lo, hi));
    }
  }
  internal_finish<3>(internal_over_rgb_plain, t, s, i, n);
}

// --- AVX2 -------------------------------------------------------------------------

[[gnu::target("avx2")]] inline __m256i internal_div255_avx2(__m256i t) {
  const __m256i half = _mm256_set1_epi16(128);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(_mm256_add_epi16(t, half), 8)), half),
                           8);
}

// ceil(s * 65536 / d) for eight 16-bit pairs, as 32-bit lanes.
[[gnu::target("avx2")]] inline __m256i internal_multiplier_avx2(__m128i s16, __m128i d16) {
  const __m256 num = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(s16)), _mm256_set1_ps(65536.0f));
  return _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_div_ps(num, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(d16)))));
}

// Sixteen 16-bit lanes (in order) packed to sixteen bytes.
[[gnu::target("avx2")]] inline __m128i internal_pack_avx2(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The AVX2 loops stop before the tail and return where: the plain tail is
// called from code without AVX, so that no 256-bit state reaches the SSE
// code after them (the compiler may use 256-bit registers between a
// vzeroupper and a call).
template <uint32_t Step>
[[gnu::target("avx2"), gnu::noinline]] uint32_t internal_over_rgba_avx2_run(uint8_t* const t[4],
                                                                           const uint8_t* const s[4], uint32_t n) {
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i sa8 = internal_load16(s[3] + i);
    if (const uint32_t plain = internal_plain_span<4, Step>(t, s, i, n, sa8)) {
      i += plain - 16;  // the step adds the last sixteen
      continue;
    }
    const __m128i ta8 = internal_load16(t[3] + i);
    if (internal_onto_clear<Step>(t, s, i, sa8, ta8)) continue;
    const __m256i sa = _mm256_cvtepu8_epi16(sa8);
    __m256i d, w;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(ta8, _mm_set1_epi8(-1))) == 0xFFFF) {
      // Over opaque pixels d = 255 and, as 65536 = 255 * 257 + 1, W = s * 257
      // + 1 for s below 255 (s = 255 takes the source colour below).
      d = _mm256_set1_epi16(255);
      w = _mm256_add_epi16(_mm256_mullo_epi16(sa, _mm256_set1_epi16(257)), _mm256_set1_epi16(1));
    } else {
      const __m256i ta = _mm256_cvtepu8_epi16(ta8);
      d = _mm256_sub_epi16(_mm256_add_epi16(sa, ta), internal_div255_avx2(_mm256_mullo_epi16(sa, ta)));
      // The multiplier W = ceil(s * 65536 / d) as 16-bit lanes; where s = d
      // (W would be 65536) the pixel takes the source colour.
      const __m256i dd = _mm256_max_epi16(d, _mm256_set1_epi16(1));
      const __m256i wlo = internal_multiplier_avx2(_mm256_castsi256_si128(sa), _mm256_castsi256_si128(dd));
      const __m256i whi = internal_multiplier_avx2(_mm256_extracti128_si256(sa, 1), _mm256_extracti128_si256(dd, 1));
      // packus works within 128-bit halves: the quarters are put back in order.
      w = _mm256_permute4x64_epi64(_mm256_packus_epi32(wlo, whi), 0xD8);
    }
    const __m256i take = _mm256_andnot_si256(_mm256_cmpeq_epi16(sa, _mm256_setzero_si256()), _mm256_cmpeq_epi16(sa, d));
    for (int p = 0; p < 3; ++p) {
      const __m256i tc = _mm256_cvtepu8_epi16(internal_load16(t[p] + i));
      const __m256i sc = _mm256_cvtepu8_epi16(internal_load16(s[p] + i * Step));
      const __m256i diff = _mm256_sub_epi16(sc, tc);
      const __m256i q = _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(diff), w), diff);
      const __m256i mixed = _mm256_blendv_epi8(_mm256_add_epi16(tc, q), sc, take);
      internal_store16(t[p] + i, internal_pack_avx2(mixed));
    }
    internal_store16(t[3] + i, internal_pack_avx2(d));
  }
  _mm256_zeroupper();
  return i;
}

template <uint32_t Step>
void internal_over_rgba_avx2(uint8_t* const t[4], const uint8_t* const s[4], uint32_t n) {
  internal_finish<4, Step>(internal_over_rgba_plain<Step>, t, s, internal_over_rgba_avx2_run<Step>(t, s, n), n);
}

[[gnu::target("avx2"), gnu::noinline]] uint32_t internal_over_rgb_avx2_run(uint8_t* const t[3],
                                                                          const uint8_t* const s[4], uint32_t n) {
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i sa8 = internal_load16(s[3] + i);
    if (const uint32_t plain = internal_plain_span<3>(t, s, i, n, sa8)) {
      i += plain - 16;
      continue;
    }
    const __m256i a = _mm256_cvtepu8_epi16(sa8);
    const __m256i b = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    for (int p = 0; p < 3; ++p) {
      const __m256i tc = _mm256_cvtepu8_epi16(internal_load16(t[p] + i));
      const __m256i sc = _mm256_cvtepu8_epi16(internal_load16(s[p] + i));
      const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(sc, a), _mm256_mullo_epi16(tc, b));
      internal_store16(t[p] + i, internal_pack_avx2(internal_div255_avx2(v)));
    }
  }
  _mm256_zeroupper();
  return i;
}

void internal_over_rgb_avx2(uint8_t* const t[3], const uint8_t* const s[4], uint32_t n) {
  internal_finish<3>(internal_over_rgb_plain, t, s, internal_over_rgb_avx2_run(t, s, n), n);
}

#endif

}  // namespace

const internal_bmp_row_kernels internal_bmp_plain_rows{internal_over_rgba_plain<1>, internal_over_rgb_plain,
                                                       internal_over_rgba_plain<0>};
#if defined(__SSE2__)
const internal_bmp_row_kernels internal_bmp_sse2_rows{internal_over_rgba_sse2<1>, internal_over_rgb_sse2,
                                                      internal_over_rgba_sse2<0>};
const internal_bmp_row_kernels internal_bmp_avx2_rows{internal_over_rgba_avx2<1>, internal_over_rgb_avx2,
                                                      internal_over_rgba_avx2<0>};
// Asked once at load.
const bool internal_bmp_avx2 = platform_cpu_form() >= platform_cpu_avx2;
const internal_bmp_row_kernels& internal_bmp_rows = internal_bmp_avx2 ? internal_bmp_avx2_rows : internal_bmp_sse2_rows;
#else
const internal_bmp_row_kernels internal_bmp_sse2_rows = internal_bmp_plain_rows;
const internal_bmp_row_kernels internal_bmp_avx2_rows = internal_bmp_plain_rows;
const bool internal_bmp_avx2 = false;
const internal_bmp_row_kernels& internal_bmp_rows = internal_bmp_plain_rows;
#endif
