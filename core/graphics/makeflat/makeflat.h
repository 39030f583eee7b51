// The flat bitmaps the image writers (makepng, maketiff) write in place of
// the ones they are given: a colour-and-alpha bitmap flattened onto a
// background, and a hit mask as a grey plane. Headers only.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

// A new colour bitmap holding `rgba` composed over the background pattern;
// 0 for an uninitialised source, a pattern refused or a lack of memory.
inline bmp_rgb_object_t makeflat_rgba(bmp_rgba_object_t rgba, const bmp_pattern_t* background) {
  bmp_dim_t size{};
  if (!bmp_rgba_get_data(rgba, &size, nullptr, nullptr, nullptr, nullptr, nullptr)) return 0;
  const bmp_rgb_object_t flat = bmp_rgb_object_create();
  if (flat == 0) return 0;
  const bmp_pos_t origin{0, 0};
  if (!bmp_rgb_init(flat, &size, 0, nullptr) || !bmp_rgb_fill_pattern(flat, background) ||
      !bmp_rgb_insert_rgba(flat, rgba, &origin, 1)) {
    bmp_rgb_object_destroy(flat);
    return 0;
  }
  return flat;
}

// `write(size, count, values)` over the mask as a grey plane (255 where a bit
// is set, 0 elsewhere) and its result; 0 without calling it for an
// uninitialised mask or a lack of memory.
template <class Write>
int makeflat_mask_as_grey(bmp_m_object_t mask, Write&& write) {
  if (!bmp_m_is_initialized(mask)) return 0;
  const bmp_a_object_t grey = bmp_a_object_create();
  if (grey == 0) return 0;
  bmp_dim_t size{};
  uint32_t n = 0;
  uint8_t* v = nullptr;
  int ok = bmp_a_fill_from_m(grey, mask) && bmp_a_get_data(grey, &size, &n, &v);
  if (ok) ok = write(size, n, v);
  bmp_a_object_destroy(grey);
  return ok;
}
