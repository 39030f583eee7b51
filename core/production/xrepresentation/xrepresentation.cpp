/*
 * Keeps an image with its raw words and a two-level list: rollovers, each with its own pieces,
 * which may own a mask and an image. Lists are filled top down: the rollover extent, a rollover's
 * area, that rollover's piece extent, then its pieces, each append going to the next free slot.
 * Bitmaps enter either by copy or through the take functions, which move the caller's handle into
 * the record without copying pixels. Releases run the other way, pieces before the list that holds
 * them. The two bitmap copy functions also serve the xlayer unit.
 */
#include "xrepresentation/xrepresentation.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

struct internal_rollover {
  xrepresentation_rollover_data_t area;
  int32_t piece_capacity;
  int32_t piece_count;
  xrepresentation_piece_data_t* pieces;
};

struct internal_record {
  xrepresentation_raw_data_t raw;
  int32_t rollover_capacity;
  int32_t rollover_count;
  internal_rollover* rollovers;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

template <class T>
T* internal_new_array(int32_t n) {
  T* items = callmem_allocate_array<T>(static_cast<uint32_t>(n));
  // The zeros matter: appending a rollover writes only its area, so its piece pointer and counts
  // must already be 0 when xrepresentation_set_piece_extent releases the former pieces.
  if (items != nullptr) callmem_set(items, 0, static_cast<uint32_t>(n * sizeof(T)));
  return items;
}

void internal_release_pieces(internal_rollover* r) {
  for (int32_t i = 0; i < r->piece_count; ++i) {
    bmp_m_object_destroy(r->pieces[i].mask);
    bmp_rgba_object_destroy(r->pieces[i].image);
  }
  callmem_deallocate(r->pieces);
  r->pieces = nullptr;
  r->piece_capacity = 0;
  r->piece_count = 0;
}

void internal_release_rollovers(internal_record* r) {
  // Slots beyond the count cannot own pieces, since pieces are added only through
  // internal_rollover_at. Piece lists go before the array that holds their pointers.
  for (int32_t i = 0; i < r->rollover_count; ++i) internal_release_pieces(&r->rollovers[i]);
  callmem_deallocate(r->rollovers);
  r->rollovers = nullptr;
  r->rollover_capacity = 0;
  r->rollover_count = 0;
}

void internal_release(internal_record* r) {
  internal_release_rollovers(r);
  bmp_rgba_object_destroy(r->raw.image);
  *r = internal_record{};
}

// A filled rollover, or null.
internal_rollover* internal_rollover_at(internal_record* r, int32_t index) {
  return r != nullptr && index >= 0 && index < r->rollover_count ? &r->rollovers[index] : nullptr;
}

// Whether a bitmap is absent or of exactly the given size.
bool internal_fits(bool present, const bmp_dim_t& size, int32_t width, int32_t height) {
  return !present || (size.width == width && size.height == height);
}

// The rollover a piece may be appended to, when the piece passes the checks
// of set_piece_data; null otherwise.
internal_rollover* internal_piece_target(xrepresentation_object_t xr, int32_t rollover,
                                         const xrepresentation_piece_data_t* piece) {
  internal_rollover* ro = internal_rollover_at(internal_class.get(xr), rollover);
  // Without a piece list, count and capacity are both 0, so the append is refused until an extent
  // has been set.
  if (ro == nullptr || piece == nullptr || ro->piece_count >= ro->piece_capacity) return nullptr;
  if (piece->kind < xrepresentation_piece_selected || piece->kind > xrepresentation_piece_always) return nullptr;
  bmp_dim_t mask_size{}, image_size{};
  const bool has_mask = bmp_m_get_data(piece->mask, &mask_size, nullptr, nullptr) == 1;
  const bool has_image = bmp_rgba_get_data(piece->image, &image_size, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
  // A 40 by 20 piece with a 40 by 20 mask and no image passes; a 40 by 21 mask refuses it. A
  // bitmap whose size cannot be read counts as absent here.
  if (!internal_fits(has_mask, mask_size, piece->width, piece->height) ||
      !internal_fits(has_image, image_size, piece->width, piece->height)) {
    return nullptr;
  }
  return ro;
}

}  // namespace

int xrepresentation_unit_takeoff() {
  return internal_flag.takeoff(
      [] { return internal_class.register_class("xrepresentation", xrepresentation_max_instances); });
}
void xrepresentation_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xrepresentation_unit_is_cruising() { return internal_flag.is_cruising(); }

int xrepresentation_copy_rgba(bmp_rgba_object_t source, bmp_rgba_object_t* copy) {
  *copy = 0;
  // A source that is not initialised counts as no bitmap: the call succeeds and the copy is 0. A
  // return of 0 therefore means that a real copy failed.
  if (!bmp_rgba_is_initialized(source)) return 1;
  const bmp_rgba_object_t made = bmp_rgba_object_create();
  if (made == 0 || !bmp_rgba_full_copy(made, source)) {
    bmp_rgba_object_destroy(made);
    return 0;
  }
  *copy = made;
  return 1;
}

int xrepresentation_copy_m(bmp_m_object_t source, bmp_m_object_t* copy) {
  *copy = 0;
  if (!bmp_m_is_initialized(source)) return 1;
  const bmp_m_object_t made = bmp_m_object_create();
  if (made == 0 || !bmp_m_full_copy(made, source)) {
    bmp_m_object_destroy(made);
    return 0;
  }
  *copy = made;
  return 1;
}

xrepresentation_object_t xrepresentation_object_create() { return internal_class.create(); }

int xrepresentation_object_destroy(xrepresentation_object_t xr) {
  internal_record* r = internal_class.get(xr);
  if (r == nullptr) return 0;
  internal_release(r);
  return internal_class.destroy(xr);
}

int xrepresentation_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int xrepresentation_clear(xrepresentation_object_t xr) {
  internal_record* r = internal_class.get(xr);
  if (r == nullptr) return 0;
  internal_release(r);
  return 1;
}

int xrepresentation_clear_rollovers(xrepresentation_object_t xr) {
  internal_record* r = internal_class.get(xr);
  if (r == nullptr) return 0;
  internal_release_rollovers(r);
  return 1;
}

int xrepresentation_set_raw_data(xrepresentation_object_t xr, const xrepresentation_raw_data_t* raw) {
  internal_record* r = internal_class.get(xr);
  if (r == nullptr || raw == nullptr) return 0;
  // A slide's canvas is copied at every fill: into the former image when the
  // sizes match, a copy that cannot fail, instead of into a new bitmap.
  bmp_dim_t kept{}, given{};
  if (bmp_rgba_get_data(r->raw.image, &kept, nullptr, nullptr, nullptr, nullptr, nullptr) == 1 &&
      bmp_rgba_get_data(raw->image, &given, nullptr, nullptr, nullptr, nullptr, nullptr) == 1 &&
      kept.width == given.width && kept.height == given.height && r->raw.image != raw->image &&
      bmp_rgba_full_copy(r->raw.image, raw->image) == 1) {
    const bmp_rgba_object_t image = r->raw.image;
    // The assignment brings in the caller's image handle, so the record's own is saved above and
    // put back below; only pixels were copied into it.
    r->raw = *raw;
    r->raw.image = image;
    return 1;
  }
  bmp_rgba_object_t image = 0;
  // Copying before destroying leaves the record as it was on failure, and lets the record's own
  // image handle be passed in.
  if (!xrepresentation_copy_rgba(raw->image, &image)) return 0;
  bmp_rgba_object_destroy(r->raw.image);
  r->raw = *raw;
  r->raw.image = image;
  return 1;
}

int xrepresentation_take_raw_data(xrepresentation_object_t xr, const xrepresentation_raw_data_t* raw,
                                  bmp_rgba_object_t* given_back) {
  internal_record* r = internal_class.get(xr);
  // The image must be initialised and not already the record's own, or the same bitmap would be
  // both kept and given back.
  if (r == nullptr || raw == nullptr || given_back == nullptr || !bmp_rgba_is_initialized(raw->image) ||
      raw->image == r->raw.image) {
    return 0;
  }
  // The two sides trade bitmaps: the caller gets the former image, or a new one when there was
  // none. Creating it before the record changes means that on failure the caller still owns the
  // image it offered.
  const bmp_rgba_object_t back = r->raw.image != 0 ? r->raw.image : bmp_rgba_object_create();
  if (back == 0) return 0;
  r->raw = *raw;
  *given_back = back;
  return 1;
}

int xrepresentation_set_rollover_extent(xrepresentation_object_t xr, int32_t n) {
  internal_record* r = internal_class.get(xr);
  if (r == nullptr || n < 0 || n > xrepresentation_max_rollovers) return 0;
  // Zero does not empty the list: an existing one stays, and xrepresentation_clear_rollovers is
  // the call that drops it.
  if (n == 0) return 1;
  internal_rollover* rollovers = internal_new_array<internal_rollover>(n);
  if (rollovers == nullptr) return 0;
  // The new array is already in hand, so a failed allocation leaves the old list intact. From here
  // the former rollovers and their pieces are gone, even if n is the same.
  internal_release_rollovers(r);
  r->rollovers = rollovers;
  r->rollover_capacity = n;
  return 1;
}

int xrepresentation_set_rollover_data(xrepresentation_object_t xr, const xrepresentation_rollover_data_t* area) {
  internal_record* r = internal_class.get(xr);
  if (r == nullptr || area == nullptr || r->rollover_count >= r->rollover_capacity) return 0;
  // Later piece calls name this rollover by the count before the increment: the first append is
  // rollover 0, the second is 1.
  r->rollovers[r->rollover_count++].area = *area;
  return 1;
}

int xrepresentation_set_piece_extent(xrepresentation_object_t xr, int32_t rollover, int32_t n) {
  internal_rollover* ro = internal_rollover_at(internal_class.get(xr), rollover);
  if (ro == nullptr || n < 0 || n > xrepresentation_max_pieces) return 0;
  if (n == 0) return 1;
  xrepresentation_piece_data_t* pieces = internal_new_array<xrepresentation_piece_data_t>(n);
  if (pieces == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) pieces[i].kind = xrepresentation_piece_none;
  // Only this rollover's former pieces are dropped, and only once their replacement list exists.
  internal_release_pieces(ro);
  ro->pieces = pieces;
  ro->piece_capacity = n;
  return 1;
}

int xrepresentation_set_piece_data(xrepresentation_object_t xr, int32_t rollover,
                                   const xrepresentation_piece_data_t* piece) {
  internal_rollover* ro = internal_piece_target(xr, rollover, piece);
  if (ro == nullptr) return 0;
  xrepresentation_piece_data_t stored = *piece;
  if (!xrepresentation_copy_m(piece->mask, &stored.mask)) return 0;
  if (!xrepresentation_copy_rgba(piece->image, &stored.image)) {
    bmp_m_object_destroy(stored.mask);
    return 0;
  }
  ro->pieces[ro->piece_count++] = stored;
  return 1;
}

int xrepresentation_take_piece_data(xrepresentation_object_t xr, int32_t rollover,
                                    const xrepresentation_piece_data_t* piece) {
  internal_rollover* ro = internal_piece_target(xr, rollover, piece);
  if (ro == nullptr) return 0;
  // Only what the record can own: a bitmap or none.
  if ((piece->mask != 0 && !bmp_m_is_initialized(piece->mask)) ||
      (piece->image != 0 && !bmp_rgba_is_initialized(piece->image))) {
    // The copying setter turns such a handle into 0, but this function would store it as it is.
    // Nothing has been taken yet, so the caller still owns both bitmaps.
    return 0;
  }
  // The record owns the bitmaps from here and destroys them with the piece, so one bitmap must not
  // be given to two pieces.
  ro->pieces[ro->piece_count++] = *piece;
  return 1;
}

int xrepresentation_get_raw_data(xrepresentation_object_t xr, xrepresentation_raw_data_t* out) {
  const internal_record* r = internal_class.get(xr);
  if (r == nullptr || out == nullptr) return 0;
  *out = r->raw;
  return 1;
}

int32_t xrepresentation_get_rollover_count(xrepresentation_object_t xr) {
  const internal_record* r = internal_class.get(xr);
  return r != nullptr ? r->rollover_count : -1;
}

int xrepresentation_get_rollover_data(xrepresentation_object_t xr, int32_t index,
                                      xrepresentation_rollover_data_t* out) {
  const internal_rollover* ro = internal_rollover_at(internal_class.get(xr), index);
  if (ro == nullptr || out == nullptr) return 0;
  *out = ro->area;
  return 1;
}

int32_t xrepresentation_get_piece_count(xrepresentation_object_t xr, int32_t rollover) {
  const internal_rollover* ro = internal_rollover_at(internal_class.get(xr), rollover);
  return ro != nullptr ? ro->piece_count : -1;
}

int xrepresentation_get_piece_data(xrepresentation_object_t xr, int32_t rollover, int32_t index,
                                   xrepresentation_piece_data_t* out) {
  const internal_rollover* ro = internal_rollover_at(internal_class.get(xr), rollover);
  if (ro == nullptr || out == nullptr || index < 0 || index >= ro->piece_count) return 0;
  *out = ro->pieces[index];
  return 1;
}

int xrepresentation_full_copy(xrepresentation_object_t target, xrepresentation_object_t source) {
  internal_record* s = internal_class.get(source);
  internal_record* t = internal_class.get(target);
  if (s == nullptr || t == nullptr) return 0;
  if (s == t) return 1;
  // Emptying the target first makes its appends start at 0, so rollover i of the source lands at
  // index i and the piece calls below can use i.
  internal_release(t);
  bool ok = xrepresentation_set_raw_data(target, &s->raw) == 1;
  // Capacities are copied, not counts: a source with room for 4 rollovers and 2 filled gives a
  // target that can still take 2 more.
  if (ok && s->rollover_capacity > 0) ok = xrepresentation_set_rollover_extent(target, s->rollover_capacity) == 1;
  for (int32_t i = 0; ok && i < s->rollover_count; ++i) {
    const internal_rollover& ro = s->rollovers[i];
    ok = xrepresentation_set_rollover_data(target, &ro.area) &&
         xrepresentation_set_piece_extent(target, i, ro.piece_capacity);
    for (int32_t p = 0; ok && p < ro.piece_count; ++p) {
      ok = xrepresentation_set_piece_data(target, i, &ro.pieces[p]) == 1;
    }
  }
  // A failure midway leaves an empty target, not a partial one; its former content is gone either
  // way.
  if (!ok) internal_release(t);
  return ok ? 1 : 0;
}
