// The pixel loops of the resize steps, shared by the unit's sources and its
// tests. Not for other units.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

// The mapping of a step's axis from n to m pixels, worked out once per step
// rather than once per line: result pixel k is drawn from source pixels i0[k]
// (weight 65536 - d[k]) and i1[k] (weight d[k]). For gathering eight result
// pixels at a time, block j (pixels 8j..8j+7) has its i0 taps within the
// sixteen source pixels from first0[j] and its i1 taps within those from
// first1[j], at places place[j][0..7] and place[j][8..15]; no window passes
// the row's end. first0[j] is internal_bilinear_no_window where the row is
// shorter than a window or the taps spread wider than one.
constexpr uint16_t internal_bilinear_no_window = 0xFFFF;
struct internal_bilinear_axis {
  uint16_t i0[bmp_max_side];
  uint16_t i1[bmp_max_side];
  uint16_t d[bmp_max_side];
  uint16_t first0[bmp_max_side / 8];
  uint16_t first1[bmp_max_side / 8];
  uint8_t place[bmp_max_side / 8][16];

  // n and m within 1..2048 and a factor of two of each other.
  internal_bilinear_axis(int32_t n, int32_t m);
};

// blend: result pixels k = 0..n-1 (red, green, blue, alpha planes) from pixel
// k of `a` and of `b`, b weighing d[k * step] / 65536 (step 0: one weight for
// the row, step 1: a weight a pixel), alpha-weighted so that a transparent
// neighbour does not tint the colour, clear results black. gather: the taps
// of result pixels x..x+n-1 (x a multiple of 8) of an axis in the four
// planes of a source row, i0's into a[p][0..n-1] and i1's into b[p][0..n-1].
struct internal_bilinear_kernels {
  void (*blend)(uint8_t* const o[4], const uint8_t* const a[4], const uint8_t* const b[4], const uint16_t* d,
                uint32_t step, uint32_t n);
  void (*gather)(uint8_t* const a[4], uint8_t* const b[4], const uint8_t* const row[4],
                 const internal_bilinear_axis& ax, uint32_t x, uint32_t n);
};

// The plain loops define the results; the vector forms give the same bytes.
// internal_bilinear_rows is the widest form platform_cpu_form allows, chosen
// once at load.
extern const internal_bilinear_kernels internal_bilinear_plain_rows;
extern const internal_bilinear_kernels internal_bilinear_sse2_rows;
extern const internal_bilinear_kernels internal_bilinear_avx2_rows;
extern const bool internal_bilinear_avx2;
extern const internal_bilinear_kernels& internal_bilinear_rows;
