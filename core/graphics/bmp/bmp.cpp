// Bitmap kinds: life cycle, init, data access, rectangle copies, conversions
// and the placement rule shared with composition and transforms.
#include "bmp/bmp.h"

#include "bmp/bmp_private.h"
#include "platform/unit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Keeps mask, alpha, rgb and rgba bitmaps as records in four handle families and carries out each
// public operation on them. An entry point resolves its handles, checks state and arguments, and
// returns 0 on refusal. Operations that can change a target's size build the result in a fresh
// record and then install it, so the source is still whole while it is read; the two set functions
// and same-size full copies write into the target's own planes. Takeoff registers the families and
// landing unregisters them, so handles are useful only between the two.
rootclass_family<internal_bmp_m_record> internal_bmp_m_class;
rootclass_family<internal_bmp_a_record> internal_bmp_a_class;
rootclass_family<internal_bmp_rgb_record> internal_bmp_rgb_class;
rootclass_family<internal_bmp_rgba_record> internal_bmp_rgba_class;

namespace {

// Guards the registration state of all four families: they are registered and unregistered only
// inside the callbacks handed to this flag.
unit_flag internal_flag;

bool internal_side_ok(int32_t side) { return side >= 1 && side <= bmp_max_side; }
// Shared by the four init functions. It runs before anything is done to the record, so a null or
// out-of-range size leaves the old picture in place.
bool internal_size_ok(const bmp_dim_t* size) {
  return size != nullptr && internal_side_ok(size->width) && internal_side_ok(size->height);
}

// --- the life cycle shared by the four kinds ------------------------------------

template <class R>
int internal_destroy(const rootclass_family<R>& cls, rootclass_object_t h) {
  // An unresolved handle ends here with 0, before any pixel storage is touched.
  R* r = cls.get(h);
  if (r == nullptr) return 0;
  // The reset has to come before the destroy, while the handle still leads to the record; after
  // cls.destroy r must not be used.
  internal_bmp_reset(r);
  return cls.destroy(h);
}

// Drops the pixels but keeps the handle alive, unlike internal_destroy. Clearing an object that is
// already empty also returns 1.
template <class R>
int internal_clear(const rootclass_family<R>& cls, rootclass_object_t h) {
  R* r = cls.get(h);
  if (r == nullptr) return 0;
  internal_bmp_reset(r);
  return 1;
}

// Gives 0 both for an unresolved handle and for a live object without pixels; the object_is
// functions tell the two apart.
template <class R>
int internal_is_initialized(const rootclass_family<R>& cls, rootclass_object_t h) {
  const R* r = cls.get(h);
  return r != nullptr && r->initialized ? 1 : 0;
}

// Copies a whole record's pixels into a fresh block, or into the target's own
// when it has the source's size; target and source are never one object.
template <class R>
bool internal_copy_record(R* target, const R* source) {
  // With equal sizes the target's block stays where it is, so plane pointers handed out earlier by
  // a get_data call still hold and no allocation can fail. With different sizes those pointers go
  // stale.
  if (target->initialized && target->width == source->width && target->height == source->height) {
    platform_memcpy(target->block, source->block, source->byte_size);
    return true;
  }
  R fresh{};
  if (!internal_bmp_allocate(&fresh, source->width, source->height)) {
    // A failed allocation costs the target its former picture as well: it ends up uninitialised
    // rather than holding stale pixels. Callers cannot count on the old content after a 0.
    internal_bmp_reset(target);
    return false;
  }
  platform_memcpy(fresh.block, source->block, source->byte_size);
  internal_bmp_install(target, fresh);
  return true;
}

// Returns 0 for an unresolved handle or an uninitialised source, and the target is then unchanged.
// After an allocation failure, which also returns 0, it is not.
template <class R>
int internal_full_copy(const rootclass_family<R>& cls, rootclass_object_t target, rootclass_object_t source) {
  R* t = cls.get(target);
  const R* s = cls.get(source);
  if (t == nullptr || s == nullptr || !s->initialized) return 0;
  // Copying an object onto itself counts as done. It must not reach internal_copy_record, whose
  // memcpy needs blocks that do not overlap.
  if (t == s) return 1;
  return internal_copy_record(t, s) ? 1 : 0;
}

// The callers pass the result of get straight in, so the null test here also covers their later
// reads of r. The size is optional, and nothing is written on failure.
template <class R>
int internal_get_head(const R* r, bmp_dim_t* size) {
  if (r == nullptr || !r->initialized) return 0;
  if (size != nullptr) *size = bmp_dim_t{r->width, r->height};
  return 1;
}

// --- rectangle copies -------------------------------------------------------------

// The source rectangle an area copy takes; false when the area is refused.
bool internal_clip_area(const internal_bmp_head* s, const bmp_area_t* area, bmp_area_t* clipped) {
  // s is read without a null test, so callers must check it first. clipped is written only when
  // the result is true.
  if (area == nullptr || !s->initialized) return false;
  // x1 and y1 are exclusive. For a source 10 wide, an area from x0 = 8 to x1 = 12 is cut to 8..10,
  // two columns, while x0 = 10 lies wholly outside and is refused.
  if (area->x1 <= 0 || area->y1 <= 0 || area->x0 >= s->width || area->y0 >= s->height) return false;
  // Empty and reversed areas are refused before clipping. Together with the overlap test above
  // this leaves at least one column and one row in the clipped area, so the later allocation never
  // gets a zero side.
  if (area->x1 <= area->x0 || area->y1 <= area->y0) return false;
  clipped->x0 = area->x0 < 0 ? 0 : area->x0;
  clipped->y0 = area->y0 < 0 ? 0 : area->y0;
  clipped->x1 = area->x1 > s->width ? s->width : area->x1;
  clipped->y1 = area->y1 > s->height ? s->height : area->y1;
  return true;
}

template <class R>
int internal_plane_area_copy(const rootclass_family<R>& cls, rootclass_object_t target, rootclass_object_t source,
                             const bmp_area_t* area) {
  R* t = cls.get(target);
  const R* s = cls.get(source);
  bmp_area_t c;
  // The order of the tests matters: s must be known to be non-null before internal_clip_area reads
  // it, and c holds values only once that call has returned true.
  if (t == nullptr || s == nullptr || !internal_clip_area(s, area, &c)) return 0;
  const int32_t w = c.x1 - c.x0;
  const int32_t h = c.y1 - c.y0;
  // The result is built apart from the target, so target and source may be the same object, which
  // crops it in place. If the allocation fails in that case, the source is the one that loses its
  // pixels.
  R fresh{};
  if (!internal_bmp_allocate(&fresh, w, h)) {
    internal_bmp_reset(t);
    return 0;
  }
  // The planes of a block follow one another, each pixel_count bytes long, so plane p starts at p
  // * pixel_count. The two records have different pixel counts and need their own offsets.
  for (uint32_t p = 0; p < internal_bmp_kind<R>::planes; ++p) {
    const uint8_t* from = s->block + static_cast<uintptr_t>(p) * s->pixel_count;
    uint8_t* to = fresh.block + static_cast<uintptr_t>(p) * fresh.pixel_count;
    for (int32_t y = 0; y < h; ++y) {
      // Each row is taken from the full source width and packed to the new width w. With a source
      // 10 wide and the area starting at x0 = 3, y0 = 2, row y = 1 is read from offset 3 * 10 + 3
      // = 33 and written at 1 * w.
      platform_memcpy(to + static_cast<uintptr_t>(y) * w,
                      from + static_cast<uintptr_t>(c.y0 + y) * s->width + c.x0, static_cast<size_t>(w));
    }
  }
  internal_bmp_install(t, fresh);
  return 1;
}

// --- conversions ------------------------------------------------------------------

// Sizes a fresh block like `source` and lets `fill` write it; on success the
// target takes it, on allocation failure the target is left uninitialised.
template <class R, class Fill>
int internal_convert_new(R* target, const internal_bmp_head* source, Fill&& fill) {
  R fresh{};
  if (!internal_bmp_allocate(&fresh, source->width, source->height)) {
    internal_bmp_reset(target);
    return 0;
  }
  // fill runs before the install, while the target still has its old pixels. That is what allows a
  // conversion within one kind, such as bmp_m_invert_m, to name one object as both source and
  // target.
  fill(&fresh);
  internal_bmp_install(target, fresh);
  return 1;
}

// Packs the threshold test of an alpha plane into a mask, unused low bits of
// the last byte cleared.
void internal_threshold(internal_bmp_m_record* m, const uint8_t* alpha, uint8_t threshold, int32_t mode) {
  const uint32_t n = m->pixel_count;
  // A bit is set at alpha >= cut; mode 2 at 255 sets none.
  const uint32_t cut = mode == 1 ? threshold : threshold + 1u;
  // cut reaches 256 only for mode 2 with threshold 255. It has to be settled here, since 256
  // narrowed to a byte for the vector test would become 0 and set every bit. Otherwise threshold
  // 128 gives cut 128 in mode 1, where alpha 128 sets its bit, and 129 in mode 2, where it does
  // not.
  if (cut > 255) {
    platform_memset(m->bits, 0, m->byte_size);
    return;
  }
  uint32_t k = 0;
#if defined(__SSE2__)
  // Sixteen tests a step: the vector's mask has pixel 0 in its lowest bit,
  // the bitmap in the highest of its byte.
  static constexpr auto reversed = [] {
    struct table {
      uint8_t v[256];
    } t{};
    for (uint32_t b = 0; b < 256; ++b) {
      // Bit j moves to bit 7 - j: 0x01, only the first pixel on, becomes 0x80, and 0x06 becomes
      // 0x60. The table is built at compile time.
      for (uint32_t j = 0; j < 8; ++j) t.v[b] |= static_cast<uint8_t>(((b >> j) & 1) << (7 - j));
    }
    return t;
  }();
  const __m128i floor = _mm_set1_epi8(static_cast<char>(cut));
  // A step is taken only when sixteen alpha bytes remain, so the load stays within the plane. Up
  // to fifteen pixels are left to the scalar loops below.
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + k));
    // SSE2 has no unsigned byte comparison for "at least", so it is made from a maximum: max(v,
    // floor) equals v exactly when v >= floor. With floor 128, alpha 200 gives 200 and matches,
    // while alpha 100 gives 128 and does not.
    const uint32_t on = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, floor), v)));
    // k is a multiple of 16 here, so the sixteen results fill two whole mask bytes: the low half
    // of on holds pixels k..k+7, the high half the next eight.
    m->bits[k >> 3] = reversed.v[on & 0xFF];
    m->bits[(k >> 3) + 1] = reversed.v[on >> 8];
  }
#endif
  // Takes what the vector loop left, or the whole plane when built without SSE2. Shifting left
  // before each new bit puts the first pixel of the group in the highest bit, the same order the
  // table gives.
  for (; k + 8 <= n; k += 8) {
    uint32_t byte = 0;
    for (uint32_t j = 0; j < 8; ++j) byte = byte << 1 | (alpha[k + j] >= cut ? 1u : 0u);
    m->bits[k >> 3] = static_cast<uint8_t>(byte);
  }
  if (k < n) {
    uint32_t byte = 0;
    // The k + j < n test comes first so that alpha is not read past its end; missing pixels shift
    // in as 0. With n = 11, k is 8 and pixels 8, 9 and 10 land in bits 7, 6 and 5, the lower five
    // staying clear.
    for (uint32_t j = 0; j < 8; ++j) byte = byte << 1 | (k + j < n && alpha[k + j] >= cut ? 1u : 0u);
    m->bits[k >> 3] = static_cast<uint8_t>(byte);
  }
}

// Mode 1 sets a bit at alpha >= threshold, mode 2 at alpha > threshold. internal_threshold treats
// anything but 1 as mode 2, so other values must be stopped here.
bool internal_mode_ok(int32_t mode) { return mode == 1 || mode == 2; }

// Colour planes copied, black where the alpha is 0: one pass without
// branches, which the compiler vectorises. `to` may be `from` itself.
void internal_copy_blackened(uint8_t* const to[3], const uint8_t* const from[3], const uint8_t* alpha, uint32_t n) {
  for (int p = 0; p < 3; ++p) {
    uint8_t* d = to[p];
    const uint8_t* v = from[p];
    // Each result byte depends only on the colour and alpha at the same index, which is why
    // working in place is fine. The alpha plane must not be one of the planes written, as it is
    // read again for each colour.
    for (uint32_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>(v[k] & (alpha[k] != 0 ? 0xFF : 0));
  }
}

}  // namespace

// --- shared steps -----------------------------------------------------------------

bool internal_bmp_rgb_do_init(internal_bmp_rgb_record* r, int32_t width, int32_t height) {
  return internal_bmp_do_init(r, width, height);
}

bool internal_bmp_rgba_do_init(internal_bmp_rgba_record* r, int32_t width, int32_t height) {
  return internal_bmp_do_init(r, width, height);
}

bool internal_bmp_rgba_full_copy(internal_bmp_rgba_record* target, const internal_bmp_rgba_record* source) {
  // Adds the case of one object on both sides, which internal_copy_record does not accept. Whether
  // the source is initialised is not tested, so the caller has to know that it is.
  if (target == source) return true;
  return internal_copy_record(target, source);
}

// The target must already have planes of the source's size; nothing is allocated or checked here.
// The alpha is not stored, it only decides which pixels turn black.
void internal_bmp_rgb_fill_from_rgba(internal_bmp_rgb_record* target, const internal_bmp_rgba_record* source) {
  const uint32_t n = source->pixel_count;
  uint8_t* const to[3] = {target->red, target->green, target->blue};
  const uint8_t* const from[3] = {source->red, source->green, source->blue};
  internal_copy_blackened(to, from, source->alpha, n);
}

bool internal_bmp_place(int32_t w, int32_t h, const bmp_pos_t& pos, int32_t anchor, int32_t tw, int32_t th,
                        internal_bmp_span* span) {
  // Anchors run down the columns: 1, 2, 3 are left top, middle and bottom, and 6 gives column 5 /
  // 3 = 1 and row 5 % 3 = 2, centre bottom. The value is not checked here, so it must already be
  // within 1..9.
  const int32_t column = (anchor - 1) / 3;  // 0 left, 1 centre, 2 right
  const int32_t row = (anchor - 1) % 3;     // 0 top, 1 middle, 2 bottom
  // The offset names a pixel of the bitmap, so the right anchor is w - 1, the last column, and not
  // w. For w = 4 the offsets are 0, 2 and 3.
  const int64_t dx = column == 0 ? 0 : column == 1 ? w / 2 : w - 1;
  const int64_t dy = row == 0 ? 0 : row == 1 ? h / 2 : h - 1;
  // Worked in 64 bits because a position near the lower int32_t limit minus the offset would
  // overflow 32.
  const int64_t left = static_cast<int64_t>(pos.x) - dx;
  const int64_t top = static_cast<int64_t>(pos.y) - dy;
  // left = -w puts the last column at -1, just outside, hence the <=. Once this test has passed,
  // at least one pixel overlaps and all the values below fit in 32 bits. On false the span is left
  // unwritten.
  if (left <= -static_cast<int64_t>(w) || top <= -static_cast<int64_t>(h) || left >= tw || top >= th) return false;
  const int64_t i0 = left < 0 ? -left : 0;
  const int64_t j0 = top < 0 ? -top : 0;
  // i0 and i1 bound the visible source columns. With w = 10 and tw = 20, left = -3 gives i0 = 3,
  // i1 = 10: seven columns drawn at target column 0. left = 15 gives i0 = 0, i1 = 5: five columns
  // at target column 15.
  const int64_t i1 = w < tw - left ? w : tw - left;
  const int64_t j1 = h < th - top ? h : th - top;
  span->src_x = static_cast<int32_t>(i0);
  span->src_y = static_cast<int32_t>(j0);
  span->dst_x = static_cast<int32_t>(left + i0);
  span->dst_y = static_cast<int32_t>(top + j0);
  span->cols = static_cast<int32_t>(i1 - i0);
  span->rows = static_cast<int32_t>(j1 - j0);
  return true;
}

// --- unit -------------------------------------------------------------------------

int bmp_unit_takeoff() {
  return internal_flag.takeoff([] {
    // Registration is all or nothing: when one family fails, those already registered are taken
    // back in reverse order. A new kind needs its own step here, in each later rollback and in the
    // landing.
    if (!internal_bmp_m_class.register_class("bmp-m", 65536)) return false;
    if (!internal_bmp_a_class.register_class("bmp-a", 8192)) {
      internal_bmp_m_class.unregister_class();
      return false;
    }
    if (!internal_bmp_rgb_class.register_class("bmp-rgb", 8192)) {
      internal_bmp_a_class.unregister_class();
      internal_bmp_m_class.unregister_class();
      return false;
    }
    if (!internal_bmp_rgba_class.register_class("bmp-rgba", 8192)) {
      internal_bmp_rgb_class.unregister_class();
      internal_bmp_a_class.unregister_class();
      internal_bmp_m_class.unregister_class();
      return false;
    }
    return true;
  });
}

void bmp_unit_landing() {
  internal_flag.landing([] {
    internal_bmp_rgba_class.unregister_class();
    internal_bmp_rgb_class.unregister_class();
    internal_bmp_a_class.unregister_class();
    internal_bmp_m_class.unregister_class();
  });
}

int bmp_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- life cycle -------------------------------------------------------------------

bmp_m_object_t bmp_m_object_create() { return internal_bmp_m_class.create(); }
// The destroy functions go through internal_destroy rather than straight to the family, so that
// the pixels are released along with the handle.
int bmp_m_object_destroy(bmp_m_object_t mask) { return internal_destroy(internal_bmp_m_class, mask); }
int bmp_m_object_is(bmp_m_object_t mask) { return internal_bmp_m_class.is(mask); }
int bmp_m_clear(bmp_m_object_t mask) { return internal_clear(internal_bmp_m_class, mask); }
int bmp_m_is_initialized(bmp_m_object_t mask) { return internal_is_initialized(internal_bmp_m_class, mask); }
int bmp_m_full_copy(bmp_m_object_t target, bmp_m_object_t source) {
  return internal_full_copy(internal_bmp_m_class, target, source);
}

bmp_a_object_t bmp_a_object_create() { return internal_bmp_a_class.create(); }
int bmp_a_object_destroy(bmp_a_object_t alpha) { return internal_destroy(internal_bmp_a_class, alpha); }
int bmp_a_object_is(bmp_a_object_t alpha) { return internal_bmp_a_class.is(alpha); }
int bmp_a_clear(bmp_a_object_t alpha) { return internal_clear(internal_bmp_a_class, alpha); }
int bmp_a_is_initialized(bmp_a_object_t alpha) { return internal_is_initialized(internal_bmp_a_class, alpha); }
int bmp_a_full_copy(bmp_a_object_t target, bmp_a_object_t source) {
  return internal_full_copy(internal_bmp_a_class, target, source);
}

bmp_rgb_object_t bmp_rgb_object_create() { return internal_bmp_rgb_class.create(); }
int bmp_rgb_object_destroy(bmp_rgb_object_t rgb) { return internal_destroy(internal_bmp_rgb_class, rgb); }
int bmp_rgb_object_is(bmp_rgb_object_t rgb) { return internal_bmp_rgb_class.is(rgb); }
int bmp_rgb_clear(bmp_rgb_object_t rgb) { return internal_clear(internal_bmp_rgb_class, rgb); }
int bmp_rgb_is_initialized(bmp_rgb_object_t rgb) { return internal_is_initialized(internal_bmp_rgb_class, rgb); }
int bmp_rgb_full_copy(bmp_rgb_object_t target, bmp_rgb_object_t source) {
  return internal_full_copy(internal_bmp_rgb_class, target, source);
}

bmp_rgba_object_t bmp_rgba_object_create() { return internal_bmp_rgba_class.create(); }
int bmp_rgba_object_destroy(bmp_rgba_object_t rgba) { return internal_destroy(internal_bmp_rgba_class, rgba); }
int bmp_rgba_object_is(bmp_rgba_object_t rgba) { return internal_bmp_rgba_class.is(rgba); }
int bmp_rgba_clear(bmp_rgba_object_t rgba) { return internal_clear(internal_bmp_rgba_class, rgba); }
int bmp_rgba_is_initialized(bmp_rgba_object_t rgba) {
  return internal_is_initialized(internal_bmp_rgba_class, rgba);
}
int bmp_rgba_full_copy(bmp_rgba_object_t target, bmp_rgba_object_t source) {
  return internal_full_copy(internal_bmp_rgba_class, target, source);
}

// --- init -------------------------------------------------------------------------

int bmp_m_init(bmp_m_object_t mask, const bmp_dim_t* size, int32_t fill, int32_t value) {
  internal_bmp_m_record* r = internal_bmp_m_class.get(mask);
  // A value given without fill is refused rather than ignored. These checks precede the init, so a
  // refused call leaves the mask as it was.
  if (r == nullptr || !internal_size_ok(size) || (!fill && value != 0)) return 0;
  if (!internal_bmp_do_init(r, size->width, size->height)) return 0;
  // Any nonzero value counts as on. Whole bytes are set, including the unused low bits of the last
  // one, which internal_threshold leaves clear; masks with equal pixels can therefore differ in
  // their bytes.
  if (fill) platform_memset(r->bits, value != 0 ? 0xFF : 0, r->byte_size);
  return 1;
}

int bmp_a_init(bmp_a_object_t alpha, const bmp_dim_t* size, int32_t fill, uint8_t value) {
  internal_bmp_a_record* r = internal_bmp_a_class.get(alpha);
  // As for the mask, a nonzero value is accepted only together with fill.
  if (r == nullptr || !internal_size_ok(size) || (!fill && value != 0)) return 0;
  if (!internal_bmp_do_init(r, size->width, size->height)) return 0;
  if (fill) platform_memset(r->alpha, value, r->byte_size);
  return 1;
}

int bmp_rgb_init(bmp_rgb_object_t rgb, const bmp_dim_t* size, int32_t fill, const bmp_color_t* colour) {
  internal_bmp_rgb_record* r = internal_bmp_rgb_class.get(rgb);
  // The colour must be present exactly when fill is set; a colour without fill is refused too.
  if (r == nullptr || !internal_size_ok(size) || (fill ? colour == nullptr : colour != nullptr)) return 0;
  if (!internal_bmp_rgb_do_init(r, size->width, size->height)) return 0;
  if (fill) {
    platform_memset(r->red, colour->red, r->pixel_count);
    platform_memset(r->green, colour->green, r->pixel_count);
    platform_memset(r->blue, colour->blue, r->pixel_count);
  }
  return 1;
}

int bmp_rgba_init(bmp_rgba_object_t rgba, const bmp_dim_t* size, int32_t fill, const bmp_color_t* colour,
                  uint8_t alpha) {
  internal_bmp_rgba_record* r = internal_bmp_rgba_class.get(rgba);
  if (r == nullptr || !internal_size_ok(size)) return 0;
  // Without fill both the colour and the alpha must be left out, the alpha by passing 0, since it
  // has no null to mark it as absent.
  if (fill ? colour == nullptr : (colour != nullptr || alpha != 0)) return 0;
  if (!internal_bmp_rgba_do_init(r, size->width, size->height)) return 0;
  // The colour is stored as given even when alpha is 0; the blackening done by the conversions
  // does not take place here.
  if (fill) {
    platform_memset(r->red, colour->red, r->pixel_count);
    platform_memset(r->green, colour->green, r->pixel_count);
    platform_memset(r->blue, colour->blue, r->pixel_count);
    platform_memset(r->alpha, alpha, r->pixel_count);
  }
  return 1;
}

// --- get data ---------------------------------------------------------------------

int bmp_m_get_data(bmp_m_object_t mask, bmp_dim_t* size, uint32_t* byte_size, uint8_t** bits) {
  const internal_bmp_m_record* r = internal_bmp_m_class.get(mask);
  // This must come before the reads of r below, as r may be null. On failure none of the caller's
  // outputs is changed.
  if (!internal_get_head(r, size)) return 0;
  if (byte_size != nullptr) *byte_size = r->byte_size;
  // The caller gets the object's own storage, writable and not a copy. The pointer lasts only
  // until the object is cleared, destroyed or given new pixels.
  if (bits != nullptr) *bits = r->bits;
  return 1;
}

int bmp_a_get_data(bmp_a_object_t alpha, bmp_dim_t* size, uint32_t* byte_size, uint8_t** plane) {
  const internal_bmp_a_record* r = internal_bmp_a_class.get(alpha);
  if (!internal_get_head(r, size)) return 0;
  if (byte_size != nullptr) *byte_size = r->byte_size;
  if (plane != nullptr) *plane = r->alpha;
  return 1;
}

int bmp_rgb_get_data(bmp_rgb_object_t rgb, bmp_dim_t* size, uint32_t* pixel_count, uint8_t** red, uint8_t** green,
                     uint8_t** blue) {
  const internal_bmp_rgb_record* r = internal_bmp_rgb_class.get(rgb);
  if (!internal_get_head(r, size)) return 0;
  // The count is that of one plane, and so the number of bytes behind each of the pointers, not
  // their sum.
  if (pixel_count != nullptr) *pixel_count = r->pixel_count;
  if (red != nullptr) *red = r->red;
  if (green != nullptr) *green = r->green;
  if (blue != nullptr) *blue = r->blue;
  return 1;
}

int bmp_rgba_get_data(bmp_rgba_object_t rgba, bmp_dim_t* size, uint32_t* pixel_count, uint8_t** red,
                      uint8_t** green, uint8_t** blue, uint8_t** alpha) {
  const internal_bmp_rgba_record* r = internal_bmp_rgba_class.get(rgba);
  if (!internal_get_head(r, size)) return 0;
  if (pixel_count != nullptr) *pixel_count = r->pixel_count;
  if (red != nullptr) *red = r->red;
  if (green != nullptr) *green = r->green;
  if (blue != nullptr) *blue = r->blue;
  if (alpha != nullptr) *alpha = r->alpha;
  return 1;
}

int bmp_rgba_same_content(bmp_rgba_object_t a, bmp_rgba_object_t b) {
  const internal_bmp_rgba_record* ra = internal_bmp_rgba_class.get(a);
  const internal_bmp_rgba_record* rb = internal_bmp_rgba_class.get(b);
  if (ra == nullptr || rb == nullptr || !ra->initialized || !rb->initialized) return 0;
  if (ra->pixel_count != rb->pixel_count) return 0;
  // The whole block is compared at once, so a difference in a colour counts even where both alphas
  // are 0.
  return platform_memcmp(ra->block, rb->block, ra->byte_size) == 0 ? 1 : 0;
}

// --- rectangle copies -------------------------------------------------------------

int bmp_m_area_copy(bmp_m_object_t target, bmp_m_object_t source, const bmp_area_t* area) {
  internal_bmp_m_record* t = internal_bmp_m_class.get(target);
  const internal_bmp_m_record* s = internal_bmp_m_class.get(source);
  bmp_area_t c;
  if (t == nullptr || s == nullptr || !internal_clip_area(s, area, &c)) return 0;
  const int32_t w = c.x1 - c.x0;
  const int32_t h = c.y1 - c.y0;
  internal_bmp_m_record fresh{};
  if (!internal_bmp_allocate(&fresh, w, h)) {
    internal_bmp_reset(t);
    return 0;
  }
  // The loop below writes only w * h bits, so this clearing is what settles the unused ones in the
  // last byte.
  platform_memset(fresh.bits, 0, fresh.byte_size);
  for (int32_t y = 0; y < h; ++y) {
    // Mask rows follow each other without padding to a byte, so a row can start in the middle of
    // one: at width 10, row 1 starts at bit 10. That is why the bits are moved singly here, where
    // the other kinds copy whole rows.
    const uint64_t from = static_cast<uint64_t>(c.y0 + y) * static_cast<uint64_t>(s->width) + c.x0;
    const uint64_t to = static_cast<uint64_t>(y) * static_cast<uint64_t>(w);
    for (int32_t x = 0; x < w; ++x) internal_bmp_set_bit(fresh.bits, to + x, internal_bmp_bit(s->bits, from + x));
  }
  internal_bmp_install(t, fresh);
  return 1;
}

int bmp_a_area_copy(bmp_a_object_t target, bmp_a_object_t source, const bmp_area_t* area) {
  return internal_plane_area_copy(internal_bmp_a_class, target, source, area);
}

int bmp_rgba_area_copy(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_area_t* area) {
  return internal_plane_area_copy(internal_bmp_rgba_class, target, source, area);
}

// --- conversions ------------------------------------------------------------------

int bmp_m_init_from_a(bmp_m_object_t target, bmp_a_object_t source, uint8_t threshold, int32_t mode) {
  internal_bmp_m_record* t = internal_bmp_m_class.get(target);
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  // All refusals come before internal_convert_new, so a bad mode or an empty source leaves the
  // target untouched.
  if (t == nullptr || s == nullptr || !internal_mode_ok(mode) || !s->initialized) return 0;
  return internal_convert_new(t, s, [&](internal_bmp_m_record* f) { internal_threshold(f, s->alpha, threshold, mode); });
}

// The same operation under a second name: here too the target takes the source's size and need not
// be initialised beforehand.
int bmp_m_fill_from_a(bmp_m_object_t target, bmp_a_object_t source, uint8_t threshold, int32_t mode) {
  return bmp_m_init_from_a(target, source, threshold, mode);
}

int bmp_m_init_from_rgba(bmp_m_object_t target, bmp_rgba_object_t source, uint8_t threshold, int32_t mode) {
  internal_bmp_m_record* t = internal_bmp_m_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  if (t == nullptr || s == nullptr || !internal_mode_ok(mode) || !s->initialized) return 0;
  // Only the alpha plane decides the mask; the colours are not looked at.
  return internal_convert_new(t, s, [&](internal_bmp_m_record* f) { internal_threshold(f, s->alpha, threshold, mode); });
}

int bmp_m_fill_from_rgba(bmp_m_object_t target, bmp_rgba_object_t source, uint8_t threshold, int32_t mode) {
  return bmp_m_init_from_rgba(target, source, threshold, mode);
}

int bmp_a_init_from_rgba(bmp_a_object_t target, bmp_rgba_object_t source) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  if (t == nullptr || s == nullptr || !s->initialized) return 0;
  return internal_convert_new(t, s, [&](internal_bmp_a_record* f) { platform_memcpy(f->alpha, s->alpha, s->pixel_count); });
}

int bmp_a_fill_from_rgba(bmp_a_object_t target, bmp_rgba_object_t source) {
  return bmp_a_init_from_rgba(target, source);
}

int bmp_rgb_init_from_rgba(bmp_rgb_object_t target, bmp_rgba_object_t source) {
  internal_bmp_rgb_record* t = internal_bmp_rgb_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  if (t == nullptr || s == nullptr || !s->initialized) return 0;
  // The fresh record already has the source's size when the lambda runs, which is what
  // internal_bmp_rgb_fill_from_rgba requires.
  return internal_convert_new(t, s, [&](internal_bmp_rgb_record* f) { internal_bmp_rgb_fill_from_rgba(f, s); });
}

int bmp_rgb_fill_from_rgba(bmp_rgb_object_t target, bmp_rgba_object_t source) {
  return bmp_rgb_init_from_rgba(target, source);
}

int bmp_m_invert_m(bmp_m_object_t target, bmp_m_object_t source) {
  internal_bmp_m_record* t = internal_bmp_m_class.get(target);
  const internal_bmp_m_record* s = internal_bmp_m_class.get(source);
  if (t == nullptr || s == nullptr || !s->initialized) return 0;
  return internal_convert_new(t, s, [&](internal_bmp_m_record* f) {
    // Whole bytes are flipped, so the unused low bits of the last byte change as well: those that
    // were clear in the source come out set.
    for (uint32_t i = 0; i < f->byte_size; ++i) f->bits[i] = static_cast<uint8_t>(~s->bits[i]);
  });
}

int bmp_a_fill_from_m(bmp_a_object_t target, bmp_m_object_t source) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  const internal_bmp_m_record* s = internal_bmp_m_class.get(source);
  if (t == nullptr || s == nullptr || !s->initialized) return 0;
  return internal_convert_new(t, s, [&](internal_bmp_a_record* f) {
    for (uint32_t k = 0; k < f->pixel_count; ++k) f->alpha[k] = internal_bmp_bit(s->bits, k) ? 255 : 0;
  });
}

int bmp_rgba_fill_from_m(bmp_rgba_object_t target, bmp_m_object_t source, const bmp_color_t* colour_on,
                         uint8_t alpha_on, const bmp_color_t* colour_off, uint8_t alpha_off) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_m_record* s = internal_bmp_m_class.get(source);
  if (t == nullptr || s == nullptr || colour_on == nullptr || colour_off == nullptr || !s->initialized) return 0;
  const bmp_color_t black{0, 0, 0};
  // Blackening is settled once for the two possible results instead of per pixel, which keeps the
  // rule that conversions leave no colour under alpha 0.
  const bmp_color_t on = alpha_on == 0 ? black : *colour_on;
  const bmp_color_t off = alpha_off == 0 ? black : *colour_off;
  return internal_convert_new(t, s, [&](internal_bmp_rgba_record* f) {
    for (uint32_t k = 0; k < f->pixel_count; ++k) {
      const bool bit = internal_bmp_bit(s->bits, k) != 0;
      const bmp_color_t& c = bit ? on : off;
      f->red[k] = c.red;
      f->green[k] = c.green;
      f->blue[k] = c.blue;
      f->alpha[k] = bit ? alpha_on : alpha_off;
    }
  });
}

int bmp_rgba_init_from_a(bmp_rgba_object_t target, bmp_a_object_t source, const bmp_color_t* colour) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  if (t == nullptr || s == nullptr || colour == nullptr || !s->initialized) return 0;
  const bmp_color_t c = *colour;
  return internal_convert_new(t, s, [&](internal_bmp_rgba_record* f) {
    const uint32_t n = f->pixel_count;
    platform_memset(f->red, c.red, n);
    platform_memset(f->green, c.green, n);
    platform_memset(f->blue, c.blue, n);
    platform_memcpy(f->alpha, s->alpha, n);
    uint8_t* const colours[3] = {f->red, f->green, f->blue};
    // The planes serve as both source and destination. The alpha must have been copied into f
    // before this, because it selects the pixels that turn black.
    internal_copy_blackened(colours, colours, f->alpha, n);
  });
}

int bmp_rgba_set_from_rgb(bmp_rgba_object_t target, bmp_rgb_object_t source) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_rgb_record* s = internal_bmp_rgb_class.get(source);
  // Unlike the init and fill conversions, this one needs an initialised target of the same size:
  // it replaces the colours in place, keeps the target's alpha and allocates nothing.
  if (t == nullptr || s == nullptr || !s->initialized || !t->initialized) return 0;
  if (t->width != s->width || t->height != s->height) return 0;
  const uint32_t n = t->pixel_count;
  uint8_t* const to[3] = {t->red, t->green, t->blue};
  const uint8_t* const from[3] = {s->red, s->green, s->blue};
  // The target's own alpha decides here. A source colour that falls on alpha 0 is stored as black,
  // so raising that alpha later does not bring it back.
  internal_copy_blackened(to, from, t->alpha, n);
  return 1;
}

int bmp_rgba_set_from_a(bmp_rgba_object_t target, bmp_a_object_t source) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  if (t == nullptr || s == nullptr || !s->initialized || !t->initialized) return 0;
  if (t->width != s->width || t->height != s->height) return 0;
  const uint32_t n = t->pixel_count;
  // The new alpha must be in place before the blackening, which goes by it. A pixel dropping from
  // 255 to 0 loses its colour; one rising from 0 to 255 shows whatever colour was stored, black if
  // it had been blackened before.
  platform_memcpy(t->alpha, s->alpha, n);
  uint8_t* const colours[3] = {t->red, t->green, t->blue};
  internal_copy_blackened(colours, colours, t->alpha, n);
  return 1;
}
