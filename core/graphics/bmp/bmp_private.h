// What the sources of the bmp unit share: the object records, the class
// families and the steps several operations build on. Not for other units.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "callmem/callmem.h"

// Fields every kind starts with; a zeroed record is an uninitialised object.
struct internal_bmp_head {
  int32_t initialized;
  int32_t width;
  int32_t height;
  uint32_t byte_size;
  uint8_t* block;
  uint32_t pixel_count;
};

struct internal_bmp_m_record : internal_bmp_head {
  uint8_t* bits;
};
struct internal_bmp_a_record : internal_bmp_head {
  uint8_t* alpha;
};
struct internal_bmp_rgb_record : internal_bmp_head {
  uint8_t* red;
  uint8_t* green;
  uint8_t* blue;
};
struct internal_bmp_rgba_record : internal_bmp_head {
  uint8_t* red;
  uint8_t* green;
  uint8_t* blue;
  uint8_t* alpha;
};

extern rootclass_family<internal_bmp_m_record> internal_bmp_m_class;
extern rootclass_family<internal_bmp_a_record> internal_bmp_a_class;
extern rootclass_family<internal_bmp_rgb_record> internal_bmp_rgb_class;
extern rootclass_family<internal_bmp_rgba_record> internal_bmp_rgba_class;

// Planes per kind (0 for the mask, whose block is a bit array).
template <class R>
struct internal_bmp_kind;
template <>
struct internal_bmp_kind<internal_bmp_m_record> {
  static constexpr uint32_t planes = 0;
};
template <>
struct internal_bmp_kind<internal_bmp_a_record> {
  static constexpr uint32_t planes = 1;
};
template <>
struct internal_bmp_kind<internal_bmp_rgb_record> {
  static constexpr uint32_t planes = 3;
};
template <>
struct internal_bmp_kind<internal_bmp_rgba_record> {
  static constexpr uint32_t planes = 4;
};

inline void internal_bmp_set_planes(internal_bmp_m_record* r) { r->bits = r->block; }
inline void internal_bmp_set_planes(internal_bmp_a_record* r) { r->alpha = r->block; }
inline void internal_bmp_set_planes(internal_bmp_rgb_record* r) {
  r->red = r->block;
  r->green = r->block + r->pixel_count;
  r->blue = r->block + 2 * static_cast<uintptr_t>(r->pixel_count);
}
inline void internal_bmp_set_planes(internal_bmp_rgba_record* r) {
  r->red = r->block;
  r->green = r->block + r->pixel_count;
  r->blue = r->block + 2 * static_cast<uintptr_t>(r->pixel_count);
  r->alpha = r->block + 3 * static_cast<uintptr_t>(r->pixel_count);
}

// Frees the pixels; the record becomes uninitialised.
template <class R>
void internal_bmp_reset(R* r) {
  callmem_deallocate(r->block);
  *r = R{};
}

// Fills `fresh` (a zeroed record) with a new block for width x height pixels,
// contents undefined. Sides must be >= 1; no upper limit is applied here.
// false when the block cannot be had.
template <class R>
bool internal_bmp_allocate(R* fresh, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint32_t planes = internal_bmp_kind<R>::planes;
  const uint64_t bytes = planes == 0 ? (pixels + 7) / 8 : pixels * planes;
  if (bytes > 0x7FFFFFFEu) return false;
  auto* block = static_cast<uint8_t*>(callmem_allocate(1, static_cast<uint32_t>(bytes)));
  if (block == nullptr) return false;
  *fresh = R{};
  fresh->initialized = 1;
  fresh->width = width;
  fresh->height = height;
  fresh->byte_size = static_cast<uint32_t>(bytes);
  fresh->block = block;
  fresh->pixel_count = static_cast<uint32_t>(pixels);
  internal_bmp_set_planes(fresh);
  return true;
}

// Drops the object's pixels and gives it new undefined ones; false with the
// object uninitialised when the allocation fails. An object already of that
// size keeps its block: a slide-sized canvas set up again costs no new one.
template <class R>
bool internal_bmp_do_init(R* r, int32_t width, int32_t height) {
  if (r->initialized && r->width == width && r->height == height) return true;
  internal_bmp_reset(r);
  R fresh{};
  if (!internal_bmp_allocate(&fresh, width, height)) return false;
  *r = fresh;
  return true;
}

// Replaces the object's pixels with those of `fresh` (which may have been
// computed from the object itself).
template <class R>
void internal_bmp_install(R* r, const R& fresh) {
  callmem_deallocate(r->block);
  *r = fresh;
}

// The unchecked init steps the unit's own operations size their targets with.
bool internal_bmp_rgb_do_init(internal_bmp_rgb_record* r, int32_t width, int32_t height);
bool internal_bmp_rgba_do_init(internal_bmp_rgba_record* r, int32_t width, int32_t height);
// Target becomes a copy of an initialised source; false (target
// uninitialised) when the allocation fails.
bool internal_bmp_rgba_full_copy(internal_bmp_rgba_record* target, const internal_bmp_rgba_record* source);
// Colour planes of an RGBA record into an initialised RGB record of its size,
// black where the alpha is 0.
void internal_bmp_rgb_fill_from_rgba(internal_bmp_rgb_record* target, const internal_bmp_rgba_record* source);
// Paints the placed rectangle; the target is initialised and the anchor valid.
// false for a side outside 1..2048.
bool internal_bmp_rgb_do_insert_color(internal_bmp_rgb_record* target, const bmp_dim_t& size,
                                      const bmp_color_t& colour, const bmp_pos_t& pos, int32_t anchor);

// --- placement --------------------------------------------------------------------

// The overlap of a placed w x h rectangle with the target: placed columns
// src_x..src_x+cols-1 and rows src_y..src_y+rows-1 meet target pixels from
// (dst_x, dst_y) on.
struct internal_bmp_span {
  int32_t src_x;
  int32_t src_y;
  int32_t dst_x;
  int32_t dst_y;
  int32_t cols;
  int32_t rows;
};

inline bool internal_bmp_anchor_ok(int32_t anchor) { return anchor >= 1 && anchor <= 9; }

// The overlap of a w x h rectangle (sides >= 1) placed on a tw x th target with
// `anchor` (1..9) on `pos`; false when it misses. Computed in 64 bits, so any
// position is safe.
bool internal_bmp_place(int32_t w, int32_t h, const bmp_pos_t& pos, int32_t anchor, int32_t tw, int32_t th,
                        internal_bmp_span* span);

// Division by 255, rounded to nearest, for t in 0..65025.
constexpr uint32_t internal_bmp_div255(uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; }

// Bit k of a mask array, most significant bit first.
inline int internal_bmp_bit(const uint8_t* bits, uint64_t k) { return (bits[k >> 3] >> (7 - (k & 7))) & 1; }
inline void internal_bmp_set_bit(uint8_t* bits, uint64_t k, int on) {
  const uint8_t m = static_cast<uint8_t>(0x80u >> (k & 7));
  if (on) {
    bits[k >> 3] |= m;
  } else {
    bits[k >> 3] &= static_cast<uint8_t>(~m);
  }
}

// --- rotation geometry ------------------------------------------------------------

extern const double internal_bmp_normalized_cosinus_angle_table[91];

// cos and sin of whole degrees (-180..180) in 16.16, from the table.
void internal_bmp_trig(int32_t degrees, int32_t* c, int32_t* s);
void internal_bmp_rotate_get_source_rotation_center(const bmp_dim_t& size, int32_t anchor, int32_t* point);
void internal_bmp_rotate_get_target_dim(const bmp_dim_t& size, const int32_t* point, int32_t degrees,
                                        bmp_dim_t* size_out, int32_t* shift, bmp_pos_t* position);

// --- row loops --------------------------------------------------------------------

// The per-row pixel loops of composition, `n` pixels from the given plane
// pointers on. over_rgba: a straight-alpha source (red, green, blue, alpha)
// over a colour-and-alpha target. over_rgb: the same source over an opaque
// colour target (three planes). over_colour: as over_rgba for one colour,
// whose planes s[0..2] are each sixteen bytes of its value.
struct internal_bmp_row_kernels {
  void (*over_rgba)(uint8_t* const t[4], const uint8_t* const s[4], uint32_t n);
  void (*over_rgb)(uint8_t* const t[3], const uint8_t* const s[4], uint32_t n);
  void (*over_colour)(uint8_t* const t[4], const uint8_t* const s[4], uint32_t n);
};

// The plain loops define the results; the vector forms give the same bytes.
// internal_bmp_rows is the widest form platform_cpu_form allows, chosen once
// at load.
extern const internal_bmp_row_kernels internal_bmp_plain_rows;
extern const internal_bmp_row_kernels internal_bmp_sse2_rows;
extern const internal_bmp_row_kernels internal_bmp_avx2_rows;
extern const bool internal_bmp_avx2;
extern const internal_bmp_row_kernels& internal_bmp_rows;
