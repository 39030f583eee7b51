// The parameters the layer tests and the layer benchmarks start from: a layer
// or a merge item placed at (x, y), anchored top-left, unmirrored, fully
// opaque and without effects.
#pragma once

#include <cstdint>

#include "layer/layer.h"
#include "resmerge/resmerge.h"

// Combine add, reacting to the pointer (127).
inline layer_param_t layer_plain_at(int32_t x, int32_t y) {
  layer_param_t p{};
  p.x = x;
  p.y = y;
  p.align = 1;
  p.flip = layer_flip_t::none;
  p.opacity = 100;
  p.combine = layer_combine_t::add;
  p.reactivity = 127;
  return p;
}

inline resmerge_item_param_t merge_item_at(int32_t x, int32_t y, resmerge_combine_t combine) {
  resmerge_item_param_t p{};
  p.x = x;
  p.y = y;
  p.align = 1;
  p.flip = resmerge_flip_t::none;
  p.opacity = 100;
  p.combine = combine;
  return p;
}
