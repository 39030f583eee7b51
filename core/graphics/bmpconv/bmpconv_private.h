// The vector steps of packing, for the tests that hold each form the
// processor runs to the one-pixel rule on its own.
#pragma once

#include <cstdint>

// Packs the whole steps of pixels from k on into `buffer`, 4 bytes a pixel;
// returns where it stopped.
using internal_bmpconv_step_fn = uint32_t (*)(const uint8_t* const planes[4], uint32_t k, uint32_t count,
                                              uint8_t* buffer);

struct internal_bmpconv_steps {
  const char* name;
  bool runs;  // whether this processor has the form
  uint32_t step;  // pixels a step
  // rgba, abgr, argb, bgra straight, then the same premultiplied.
  internal_bmpconv_step_fn pack[8];
};

// Widest first, as packing runs them.
extern const internal_bmpconv_steps internal_bmpconv_vector_steps[];
extern const uint32_t internal_bmpconv_vector_step_count;
