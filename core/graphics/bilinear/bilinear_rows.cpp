// The pixel loops of the resize steps, the alpha-weighted blend and the
// gathering of a width step's taps: the plain forms, which define every
// result, and vector forms giving the same bytes, with SSE2 and, where the
// processor has it, AVX2.
#include "bilinear/bilinear_rows.h"

#include "platform/platform.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// floor(n / g) for the weighted colour sums (n < 2^32, 0 < g < 2^24, quotient
// below 256) by one reciprocal shared by the three planes. It is exact: the
// rounding errors stay below 2^-43, a quotient that is not whole lies at least
// 1/g > 2^-24 from the next integer, and the 2^-32 nudge lifts a whole
// quotient that came out just below itself.
struct internal_divider {
  double r;
  explicit internal_divider(uint32_t g) : r(1.0 / static_cast<double>(g)) {}
  uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>(static_cast<double>(n) * r + 0x1p-32); }
};

void internal_blend_plain(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4],
                          const uint16_t* d, uint32_t step, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t dk = d[k * step];
    const uint32_t e = 65536 - dk;
    const uint32_t a0 = a[3][k];
    const uint32_t a1 = b[3][k];
    const uint32_t g = e * a0 + dk * a1;
    const uint32_t alpha = g >> 16;
    o[3][k] = static_cast<uint8_t>(alpha);
    if (alpha == 0) {
      o[0][k] = o[1][k] = o[2][k] = 0;
    } else if (alpha == 255) {
      for (int p = 0; p < 3; ++p) o[p][k] = static_cast<uint8_t>((e * a[p][k] + dk * b[p][k]) >> 16);
    } else {
      const internal_divider div(g);
      const uint32_t w0 = e * a0, w1 = dk * a1;
      for (int p = 0; p < 3; ++p) o[p][k] = static_cast<uint8_t>(div(w0 * a[p][k] + w1 * b[p][k]));
    }
  }
}

void internal_gather_plain(uint8_t* const a[4], uint8_t* const b[4], const uint8_t* const row[4],
                           const internal_bilinear_axis& ax, uint32_t x, uint32_t n) {
  for (int p = 0; p < 4; ++p) {
    for (uint32_t k = 0; k < n; ++k) {
      a[p][k] = row[p][ax.i0[x + k]];
      b[p][k] = row[p][ax.i1[x + k]];
    }
  }
}

#if defined(__SSE2__)

// Two rewrites of the plain loop, both exact, carry the vector forms.
// - Equal alphas a0 = a1 = a give g = 65536 * a, so the colour is the plain
//   mix floor((e * c0 + d * c1) / 65536) = c0 + floor(d * (c1 - c0) / 65536)
//   (black for a = 0), and the alpha is a. This takes opaque and clear runs,
//   and uniformly translucent ones. An unsigned 16-bit multiply takes a
//   negative difference as 65536 more, which adds d to the high half:
//   floor(d * diff / 65536) = mulhi_epu16(d, diff) - (diff < 0 ? d : 0).
// - Otherwise, with w1 = d * a1 and g = e * a0 + w1, the colour n / g is
//   c0 + v, v = w1 * (c1 - c0) / g in -255..255; an opaque result
//   (g = 255 * 65536, every pixel that weighs opaque) is the same formula. In
//   double precision t = (w1 / g) * (c1 - c0) + (256 + 2^-32) is off from
//   v + 256 + 2^-32 by less than 2^-43 (three roundings of numbers below
//   512), so its truncation is floor(v) + 256: a whole v lands within
//   (v + 256, v + 257), any other lies at least 1/g > 2^-24 from a whole
//   number. A clear result (g < 65536) is masked to black, and g = 0 is taken
//   as 1 to keep the division finite.
constexpr double internal_offset = 256.0 + 0x1p-32;

inline __m128i internal_load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i internal_load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void internal_store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void internal_store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The plain loop on the pixels from i to n.
inline void internal_finish(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4],
                            const uint16_t* d, uint32_t step, uint32_t i, uint32_t n) {
  const uint8_t* const at[4] = {a[0] + i, a[1] + i, a[2] + i, a[3] + i};
  const uint8_t* const bt[4] = {b[0] + i, b[1] + i, b[2] + i, b[3] + i};
  uint8_t* const ot[4] = {o[0] + i, o[1] + i, o[2] + i, o[3] + i};
  internal_blend_plain(ot, at, bt, d + i * step, step, n - i);
}

// Eight plain mixes in 16-bit lanes.
inline __m128i internal_mix8(__m128i c0, __m128i c1, __m128i d) {
  const __m128i diff = _mm_sub_epi16(c1, c0);
  return _mm_add_epi16(c0, _mm_sub_epi16(_mm_mulhi_epu16(d, diff), _mm_and_si128(_mm_srai_epi16(diff, 15), d)));
}

// The eight colours of one plane from v + 256 (32-bit lanes, low and high
// four), c0 (16-bit lanes) and the clear mask, as bytes.
inline __m128i internal_colours(__m128i q_lo, __m128i q_hi, __m128i c0, __m128i clear) {
  const __m128i v = _mm_add_epi16(_mm_sub_epi16(_mm_packs_epi32(q_lo, q_hi), _mm_set1_epi16(256)), c0);
  const __m128i kept = _mm_andnot_si128(clear, v);
  return _mm_packus_epi16(kept, kept);
}

// Two 32-bit lanes (0, 1 or 2, 3) as doubles.
inline __m128d internal_low_pd(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d internal_high_pd(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE)); }

// Sixteen pixels from i on whose alphas are equal in both rows; d in 16-bit
// lanes (low and high eight).
inline void internal_equal16_sse2(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4],
                                  uint32_t i, __m128i alpha, __m128i d_lo, __m128i d_hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i clear = _mm_cmpeq_epi8(alpha, zero);
  for (int p = 0; p < 3; ++p) {
    const __m128i c0 = internal_load16(a[p] + i), c1 = internal_load16(b[p] + i);
    const __m128i lo = internal_mix8(_mm_unpacklo_epi8(c0, zero), _mm_unpacklo_epi8(c1, zero), d_lo);
    const __m128i hi = internal_mix8(_mm_unpackhi_epi8(c0, zero), _mm_unpackhi_epi8(c1, zero), d_hi);
    internal_store16(o[p] + i, _mm_andnot_si128(clear, _mm_packus_epi16(lo, hi)));
  }
  internal_store16(o[3] + i, alpha);
}

// Eight pixels from i on of any alpha; d in 16-bit lanes.
inline void internal_any8_sse2(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4], uint32_t i,
                               __m128i dd) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a0 = _mm_unpacklo_epi8(internal_load8(a[3] + i), zero);
  const __m128i a1 = _mm_unpacklo_epi8(internal_load8(b[3] + i), zero);
  // d * a0 and d * a1 as 32-bit lanes; g = a0 * 65536 - d * a0 + d * a1.
  const __m128i l0 = _mm_mullo_epi16(dd, a0), h0 = _mm_mulhi_epu16(dd, a0);
  const __m128i l1 = _mm_mullo_epi16(dd, a1), h1 = _mm_mulhi_epu16(dd, a1);
  const __m128i w1[2] = {_mm_unpacklo_epi16(l1, h1), _mm_unpackhi_epi16(l1, h1)};
  const __m128i g[2] = {
      _mm_add_epi32(_mm_sub_epi32(_mm_unpacklo_epi16(zero, a0), _mm_unpacklo_epi16(l0, h0)), w1[0]),
      _mm_add_epi32(_mm_sub_epi32(_mm_unpackhi_epi16(zero, a0), _mm_unpackhi_epi16(l0, h0)), w1[1])};
  const __m128i alpha = _mm_packs_epi32(_mm_srli_epi32(g[0], 16), _mm_srli_epi32(g[1], 16));
  const __m128i clear = _mm_cmpeq_epi16(alpha, zero);
  __m128d s[4];
  for (int h = 0; h < 2; ++h) {
    const __m128i gs = _mm_sub_epi32(g[h], _mm_cmpeq_epi32(g[h], zero));
    s[2 * h] = _mm_div_pd(internal_low_pd(w1[h]), internal_low_pd(gs));
    s[2 * h + 1] = _mm_div_pd(internal_high_pd(w1[h]), internal_high_pd(gs));
  }
  const __m128d offset = _mm_set1_pd(internal_offset);
  for (int p = 0; p < 3; ++p) {
    const __m128i c0 = _mm_unpacklo_epi8(internal_load8(a[p] + i), zero);
    const __m128i diff = _mm_sub_epi16(_mm_unpacklo_epi8(internal_load8(b[p] + i), zero), c0);
    const __m128i wide[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(diff, diff), 16),
                             _mm_srai_epi32(_mm_unpackhi_epi16(diff, diff), 16)};
    __m128i q[4];
    for (int h = 0; h < 2; ++h) {
      q[2 * h] = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(s[2 * h], internal_low_pd(wide[h])), offset));
      q[2 * h + 1] = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(s[2 * h + 1], internal_high_pd(wide[h])), offset));
    }
    internal_store8(o[p] + i,
                    internal_colours(_mm_unpacklo_epi64(q[0], q[1]), _mm_unpacklo_epi64(q[2], q[3]), c0, clear));
  }
  internal_store8(o[3] + i, _mm_packus_epi16(alpha, alpha));
}

template <bool PerPixel>
void internal_blend_sse2(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4],
                         const uint16_t* d, uint32_t step, uint32_t n) {
  const __m128i row_weight = n >= 16 ? _mm_set1_epi16(static_cast<int16_t>(d[0])) : _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i d_lo = PerPixel ? internal_load16(reinterpret_cast<const uint8_t*>(d + i)) : row_weight;
    const __m128i d_hi = PerPixel ? internal_load16(reinterpret_cast<const uint8_t*>(d + i + 8)) : row_weight;
    const __m128i a0 = internal_load16(a[3] + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(a0, internal_load16(b[3] + i))) == 0xFFFF) {
      internal_equal16_sse2(o, a, b, i, a0, d_lo, d_hi);
    } else {
      internal_any8_sse2(o, a, b, i, d_lo);
      internal_any8_sse2(o, a, b, i + 8, d_hi);
    }
  }
  internal_finish(o, a, b, d, step, i, n);
}

void internal_blend_sse2_any(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4],
                             const uint16_t* d, uint32_t step, uint32_t n) {
  if (step == 0) {
    internal_blend_sse2<false>(o, a, b, d, step, n);
  } else {
    internal_blend_sse2<true>(o, a, b, d, step, n);
  }
}

// --- AVX2 -------------------------------------------------------------------------

// Sixteen pixels from i on whose alphas are equal in both rows; d in 16-bit
// lanes.
[[gnu::target("avx2")]] inline void internal_equal16_avx2(uint8_t* const o[4], const uint8_t* const a[4],
                                                          const uint8_t* const b[4], uint32_t i, __m128i alpha,
                                                          __m256i dd) {
  const __m128i clear = _mm_cmpeq_epi8(alpha, _mm_setzero_si128());
  for (int p = 0; p < 3; ++p) {
    const __m256i c0 = _mm256_cvtepu8_epi16(internal_load16(a[p] + i));
    const __m256i diff = _mm256_sub_epi16(_mm256_cvtepu8_epi16(internal_load16(b[p] + i)), c0);
    const __m256i v = _mm256_add_epi16(
        c0, _mm256_sub_epi16(_mm256_mulhi_epu16(dd, diff), _mm256_and_si256(_mm256_srai_epi16(diff, 15), dd)));
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    internal_store16(o[p] + i, _mm_andnot_si128(clear, bytes));
  }
  internal_store16(o[3] + i, alpha);
}

// Eight pixels from i on of any alpha; d in 32-bit lanes.
[[gnu::target("avx2")]] inline void internal_any8_avx2(uint8_t* const o[4], const uint8_t* const a[4],
                                                       const uint8_t* const b[4], uint32_t i, __m256i dd) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a0 = _mm256_cvtepu8_epi32(internal_load8(a[3] + i));
  const __m256i a1 = _mm256_cvtepu8_epi32(internal_load8(b[3] + i));
  const __m256i w1 = _mm256_mullo_epi32(dd, a1);
  const __m256i g = _mm256_add_epi32(_mm256_slli_epi32(a0, 16), _mm256_mullo_epi32(dd, _mm256_sub_epi32(a1, a0)));
  const __m256i alpha32 = _mm256_srli_epi32(g, 16);
  const __m128i alpha = _mm_packs_epi32(_mm256_castsi256_si128(alpha32), _mm256_extracti128_si256(alpha32, 1));
  const __m128i clear = _mm_cmpeq_epi16(alpha, _mm_setzero_si128());
  const __m256i gs = _mm256_sub_epi32(g, _mm256_cmpeq_epi32(g, zero));
  const __m256d s_lo = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(w1)),
                                     _mm256_cvtepi32_pd(_mm256_castsi256_si128(gs)));
  const __m256d s_hi = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(w1, 1)),
                                     _mm256_cvtepi32_pd(_mm256_extracti128_si256(gs, 1)));
  const __m256d offset = _mm256_set1_pd(internal_offset);
  for (int p = 0; p < 3; ++p) {
    const __m128i c0 = _mm_cvtepu8_epi16(internal_load8(a[p] + i));
    const __m256i diff = _mm256_cvtepi16_epi32(_mm_sub_epi16(_mm_cvtepu8_epi16(internal_load8(b[p] + i)), c0));
    const __m256d t_lo = _mm256_add_pd(_mm256_mul_pd(s_lo, _mm256_cvtepi32_pd(_mm256_castsi256_si128(diff))), offset);
    const __m256d t_hi =
        _mm256_add_pd(_mm256_mul_pd(s_hi, _mm256_cvtepi32_pd(_mm256_extracti128_si256(diff, 1))), offset);
    internal_store8(o[p] + i, internal_colours(_mm256_cvttpd_epi32(t_lo), _mm256_cvttpd_epi32(t_hi), c0, clear));
  }
  internal_store8(o[3] + i, _mm_packus_epi16(alpha, alpha));
}

// The AVX2 loop stops before the tail and returns where: the plain tail is
// called from code without AVX, so that no 256-bit state reaches the SSE code
// after it (the compiler may use 256-bit registers between a vzeroupper and a
// call).
template <bool PerPixel>
[[gnu::target("avx2"), gnu::noinline]] uint32_t internal_blend_avx2_run(uint8_t* const o[4],
                                                                       const uint8_t* const a[4],
                                                                       const uint8_t* const b[4], const uint16_t* d,
                                                                       uint32_t n) {
  if (n < 16) return 0;
  const __m256i row_weight = _mm256_set1_epi16(static_cast<int16_t>(d[0]));
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i dd = PerPixel ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)) : row_weight;
    const __m128i a0 = internal_load16(a[3] + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(a0, internal_load16(b[3] + i))) == 0xFFFF) {
      internal_equal16_avx2(o, a, b, i, a0, dd);
    } else {
      internal_any8_avx2(o, a, b, i, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(dd)));
      internal_any8_avx2(o, a, b, i + 8, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(dd, 1)));
    }
  }
  _mm256_zeroupper();
  return i;
}

// Byte shuffles came with SSSE3, which every AVX2 processor has.
[[gnu::target("avx2"), gnu::noinline]] uint32_t internal_gather_avx2_run(uint8_t* const a[4], uint8_t* const b[4],
                                                                        const uint8_t* const row[4],
                                                                        const internal_bilinear_axis& ax, uint32_t x,
                                                                        uint32_t n) {
  // Local copies: the byte stores could otherwise alias the pointers and the table.
  uint8_t* const ta[4] = {a[0], a[1], a[2], a[3]};
  uint8_t* const tb[4] = {b[0], b[1], b[2], b[3]};
  const uint8_t* const from[4] = {row[0], row[1], row[2], row[3]};
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const uint32_t j = (x + k) / 8;
    const uint32_t first0 = ax.first0[j], first1 = ax.first1[j];
    if (first0 == internal_bilinear_no_window) {
      for (int p = 0; p < 4; ++p) {
        for (uint32_t q = k; q < k + 8; ++q) {
          ta[p][q] = from[p][ax.i0[x + q]];
          tb[p][q] = from[p][ax.i1[x + q]];
        }
      }
      continue;
    }
    const __m128i place = internal_load16(ax.place[j]);
    for (int p = 0; p < 4; ++p) {
      internal_store8(ta[p] + k, _mm_shuffle_epi8(internal_load16(from[p] + first0), place));
      const __m128i high = _mm_shuffle_epi8(internal_load16(from[p] + first1), place);
      internal_store8(tb[p] + k, _mm_unpackhi_epi64(high, high));
    }
  }
  _mm256_zeroupper();
  return k;
}

void internal_gather_avx2(uint8_t* const a[4], uint8_t* const b[4], const uint8_t* const row[4],
                          const internal_bilinear_axis& ax, uint32_t x, uint32_t n) {
  const uint32_t k = internal_gather_avx2_run(a, b, row, ax, x, n);
  uint8_t* const at[4] = {a[0] + k, a[1] + k, a[2] + k, a[3] + k};
  uint8_t* const bt[4] = {b[0] + k, b[1] + k, b[2] + k, b[3] + k};
  internal_gather_plain(at, bt, row, ax, x + k, n - k);
}

void internal_blend_avx2(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4],
                         const uint16_t* d, uint32_t step, uint32_t n) {
  const uint32_t i = step == 0 ? internal_blend_avx2_run<false>(o, a, b, d, n)
                               : internal_blend_avx2_run<true>(o, a, b, d, n);
  internal_finish(o, a, b, d, step, i, n);
}

#endif

}  // namespace

const internal_bilinear_kernels internal_bilinear_plain_rows{internal_blend_plain, internal_gather_plain};
#if defined(__SSE2__)
const internal_bilinear_kernels internal_bilinear_sse2_rows{internal_blend_sse2_any, internal_gather_plain};
const internal_bilinear_kernels internal_bilinear_avx2_rows{internal_blend_avx2, internal_gather_avx2};
// Asked once at load.
const bool internal_bilinear_avx2 = platform_cpu_form() >= platform_cpu_avx2;
const internal_bilinear_kernels& internal_bilinear_rows =
    internal_bilinear_avx2 ? internal_bilinear_avx2_rows : internal_bilinear_sse2_rows;
#else
const internal_bilinear_kernels internal_bilinear_sse2_rows = internal_bilinear_plain_rows;
const internal_bilinear_kernels internal_bilinear_avx2_rows = internal_bilinear_plain_rows;
const bool internal_bilinear_avx2 = false;
const internal_bilinear_kernels& internal_bilinear_rows = internal_bilinear_plain_rows;
#endif
