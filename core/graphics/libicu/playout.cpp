#include "libicu/playout.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libicu/le_extfont.h"
#include "libicu/script_run.h"

namespace {

// --- heap helpers ---------------------------------------------------------------

template <class T>
T* internal_new() {
  void* memory = callmem_allocate(1, sizeof(T));
  return memory == nullptr ? nullptr : new (memory) T{};
}

template <class T>
void internal_delete(T* object) {
  if (object == nullptr) return;
  object->~T();
  callmem_deallocate(object);
}

// A growable array of trivially copyable items on the runtime heap.
template <class T>
class internal_buffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  internal_buffer() = default;
  internal_buffer(const internal_buffer&) = delete;
  internal_buffer& operator=(const internal_buffer&) = delete;
  ~internal_buffer() { callmem_deallocate(data_); }

  // Makes room for `capacity` items; false (nothing changed) when memory runs out.
  bool reserve(int32_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > INT32_MAX / 2 || static_cast<uint64_t>(capacity) * sizeof(T) > 0x7FFFFFFE) return false;
    void* grown = callmem_reallocate(data_, static_cast<uint32_t>(capacity), sizeof(T));
    if (grown == nullptr) return false;
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
  }
  // Sets the size, filling new items with `fill`.
  bool resize(int32_t size, const T& fill = T{}) {
    if (!reserve(size)) return false;
    for (int32_t i = size_; i < size; ++i) data_[i] = fill;
    size_ = size;
    return true;
  }
  // Makes room for one more item, doubling the capacity when full, so that
  // adding items one by one moves each only a few times.
  bool reserve_one() { return size_ < capacity_ || reserve(capacity_ < 8 ? 8 : capacity_ * 2); }
  // Adds `n` items left as they are (their old contents, if any), doubling
  // the capacity when short.
  bool grow_by(int32_t n) {
    if (n < 0 || n > INT32_MAX - size_) return false;
    if (size_ + n > capacity_) {
      const int32_t doubled = capacity_ > INT32_MAX / 2 ? INT32_MAX : std::max(2 * capacity_, 8);
      if (!reserve(std::max(size_ + n, doubled)) && !reserve(size_ + n)) return false;
    }
    size_ += n;
    return true;
  }
  bool push(const T& item) {
    if (!reserve_one()) return false;
    data_[size_++] = item;
    return true;
  }
  void clear() { size_ = 0; }
  int32_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
};

// Runs of one kind of value, each ending at its limit.
template <class V>
struct internal_runs {
  internal_buffer<V> values;
  internal_buffer<le_int32> limits;

  le_int32 add(const V& value, le_int32 limit) {
    if (limit < 0 || !values.reserve_one() || !limits.reserve_one()) return -1;
    values.push(value);
    limits.push(limit);
    return values.size() - 1;
  }
  le_int32 last_limit() const { return limits.size() == 0 ? 0 : limits[limits.size() - 1]; }
  bool valid(le_int32 run) const { return run >= 0 && run < limits.size(); }
  // Strictly ascending limits that reach `count`.
  bool covers(le_int32 count) const {
    for (le_int32 i = 0; i < limits.size(); ++i) {
      if (limits[i] <= (i == 0 ? 0 : limits[i - 1])) return false;
    }
    return limits.size() > 0 && last_limit() >= count;
  }
};

template <class List>
List* internal_open_empty(le_int32 capacity) {
  List* runs = internal_new<List>();
  if (runs == nullptr) return nullptr;
  const le_int32 room = capacity > 0 ? capacity : 1;
  if (!runs->values.reserve(room) || !runs->limits.reserve(room)) {
    internal_delete(runs);
    return nullptr;
  }
  return runs;
}

}  // namespace

struct pl_fontRuns : internal_runs<const LEFontInstance*> {};
struct pl_valueRuns : internal_runs<le_int32> {};
// Runs point at copies of their locale names; runs of an equal name share
// one copy, as a paragraph's runs mostly repeat a few.
struct pl_localeRuns : internal_runs<const char*> {
  internal_buffer<char*> names;
  ~pl_localeRuns() { release(); }
  void release() {
    for (le_int32 i = 0; i < names.size(); ++i) callmem_deallocate(names[i]);
    names.clear();
    values.clear();
    limits.clear();
  }
  // A copy of `locale` held by the list; null when memory runs out.
  const char* name(const char* locale, size_t length) {
    // The last few names are looked at, which keeps adding runs linear.
    for (le_int32 i = names.size() - 1; i >= 0 && i >= names.size() - 4; --i) {
      if (platform_strcmp(names[i], locale) == 0) return names[i];
    }
    if (!names.reserve_one()) return nullptr;
    auto* copy = static_cast<char*>(callmem_allocate(1, static_cast<uint32_t>(length + 1)));
    if (copy == nullptr) return nullptr;
    platform_memcpy(copy, locale, length + 1);
    names.push(copy);
    return copy;
  }
};

// --- font runs ------------------------------------------------------------------

pl_fontRuns* pl_openEmptyFontRuns(le_int32 capacity) { return internal_open_empty<pl_fontRuns>(capacity); }

pl_fontRuns* pl_openFontRuns(const LEFontInstance* const* fonts, const le_int32* limits, le_int32 count) {
  if (count < 0 || (count > 0 && (fonts == nullptr || limits == nullptr))) return nullptr;
  pl_fontRuns* runs = pl_openEmptyFontRuns(count);
  for (le_int32 i = 0; runs != nullptr && i < count; ++i) {
    if (runs->add(fonts[i], limits[i]) < 0) {
      pl_closeFontRuns(runs);
      runs = nullptr;
    }
  }
  return runs;
}

void pl_closeFontRuns(pl_fontRuns* runs) { internal_delete(runs); }
le_int32 pl_getFontRunCount(const pl_fontRuns* runs) { return runs == nullptr ? -1 : runs->limits.size(); }
void pl_resetFontRuns(pl_fontRuns* runs) {
  if (runs == nullptr) return;
  runs->values.clear();
  runs->limits.clear();
}
le_int32 pl_getFontRunLastLimit(const pl_fontRuns* runs) { return runs == nullptr ? -1 : runs->last_limit(); }
le_int32 pl_getFontRunLimit(const pl_fontRuns* runs, le_int32 run) {
  return runs != nullptr && runs->valid(run) ? runs->limits[run] : -1;
}
const LEFontInstance* pl_getFontRunFont(const pl_fontRuns* runs, le_int32 run) {
  return runs != nullptr && runs->valid(run) ? runs->values[run] : nullptr;
}
le_int32 pl_addFontRun(pl_fontRuns* runs, const LEFontInstance* font, le_int32 limit) {
  return runs == nullptr || font == nullptr ? -1 : runs->add(font, limit);
}

// --- value runs -----------------------------------------------------------------

pl_valueRuns* pl_openEmptyValueRuns(le_int32 capacity) { return internal_open_empty<pl_valueRuns>(capacity); }

pl_valueRuns* pl_openValueRuns(const le_int32* values, const le_int32* limits, le_int32 count) {
  if (count < 0 || (count > 0 && (values == nullptr || limits == nullptr))) return nullptr;
  pl_valueRuns* runs = pl_openEmptyValueRuns(count);
  for (le_int32 i = 0; runs != nullptr && i < count; ++i) {
    if (runs->add(values[i], limits[i]) < 0) {
      pl_closeValueRuns(runs);
      runs = nullptr;
    }
  }
  return runs;
}

void pl_closeValueRuns(pl_valueRuns* runs) { internal_delete(runs); }
le_int32 pl_getValueRunCount(const pl_valueRuns* runs) { return runs == nullptr ? -1 : runs->limits.size(); }
void pl_resetValueRuns(pl_valueRuns* runs) {
  if (runs == nullptr) return;
  runs->values.clear();
  runs->limits.clear();
}
le_int32 pl_getValueRunLastLimit(const pl_valueRuns* runs) { return runs == nullptr ? -1 : runs->last_limit(); }
le_int32 pl_getValueRunLimit(const pl_valueRuns* runs, le_int32 run) {
  return runs != nullptr && runs->valid(run) ? runs->limits[run] : -1;
}
le_int32 pl_getValueRunValue(const pl_valueRuns* runs, le_int32 run) {
  return runs != nullptr && runs->valid(run) ? runs->values[run] : -1;
}
le_int32 pl_addValueRun(pl_valueRuns* runs, le_int32 value, le_int32 limit) {
  return runs == nullptr ? -1 : runs->add(value, limit);
}

// --- locale runs ----------------------------------------------------------------

pl_localeRuns* pl_openEmptyLocaleRuns(le_int32 capacity) { return internal_open_empty<pl_localeRuns>(capacity); }

pl_localeRuns* pl_openLocaleRuns(const char* const* locales, const le_int32* limits, le_int32 count) {
  if (count < 0 || (count > 0 && (locales == nullptr || limits == nullptr))) return nullptr;
  pl_localeRuns* runs = pl_openEmptyLocaleRuns(count);
  for (le_int32 i = 0; runs != nullptr && i < count; ++i) {
    if (pl_addLocaleRun(runs, locales[i], limits[i]) < 0) {
      pl_closeLocaleRuns(runs);
      runs = nullptr;
    }
  }
  return runs;
}

void pl_closeLocaleRuns(pl_localeRuns* runs) { internal_delete(runs); }
le_int32 pl_getLocaleRunCount(const pl_localeRuns* runs) { return runs == nullptr ? -1 : runs->limits.size(); }
void pl_resetLocaleRuns(pl_localeRuns* runs) {
  if (runs != nullptr) runs->release();
}
le_int32 pl_getLocaleRunLastLimit(const pl_localeRuns* runs) { return runs == nullptr ? -1 : runs->last_limit(); }
le_int32 pl_getLocaleRunLimit(const pl_localeRuns* runs, le_int32 run) {
  return runs != nullptr && runs->valid(run) ? runs->limits[run] : -1;
}
const char* pl_getLocaleRunLocale(const pl_localeRuns* runs, le_int32 run) {
  return runs != nullptr && runs->valid(run) ? runs->values[run] : nullptr;
}
le_int32 pl_addLocaleRun(pl_localeRuns* runs, const char* locale, le_int32 limit) {
  if (runs == nullptr || locale == nullptr) return -1;
  const size_t length = platform_strlen(locale);
  if (length > 255) return -1;
  const char* copy = runs->name(locale, length);
  return copy == nullptr ? -1 : runs->add(copy, limit);
}

// --- shaping through a font instance ------------------------------------------------

namespace {

// HarfBuzz positions are 26.6: the font's scale is its pixels per em × 64.
constexpr float internal_units_per_pixel = 64.0f;

hb_position_t internal_to_units(float pixels) {
  return static_cast<hb_position_t>(std::lround(pixels * internal_units_per_pixel));
}

// Tabs, line and paragraph ends and directional controls (marks, embeddings,
// overrides and isolates) have no glyph of their own: they become the deleted
// glyph, which takes no room and which drawers skip, rather than the font's
// missing-glyph box.
bool internal_is_deleted_character(hb_codepoint_t c) {
  return c == 0x0009 || c == 0x000A || c == 0x000D || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x206F);
}

bool internal_is_deleted_glyph(hb_codepoint_t glyph) {
  return glyph == le_deleted_glyph_low || glyph == le_deleted_glyph_high;
}

// What HarfBuzz shapes with for one font: the instance it asks, and the
// advances and glyphs the instance gave, so that shaping asks each glyph's
// advance and each character's glyph once per paragraph rather than at every
// occurrence. Each sits in a direct-mapped table made on first use; a clash
// simply asks again.
struct internal_advance {
  hb_codepoint_t glyph;
  hb_position_t x;
  bool known;
};
constexpr uint32_t internal_advance_slots = 1024;

struct internal_mapping {
  hb_codepoint_t unicode;
  hb_codepoint_t glyph;
  bool known;
};
constexpr uint32_t internal_mapping_slots = 256;

struct internal_font_data {
  const LEFontInstance* font;
  hb_font_t* hb;
  const char* const* shapers;  // null: HarfBuzz's whole list
  internal_advance* advances;
  bool advances_refused;
  internal_mapping* mappings;
  bool mappings_refused;
  ~internal_font_data() {
    if (hb != nullptr) hb_font_destroy(hb);
    callmem_deallocate(advances);
    callmem_deallocate(mappings);
  }
};

hb_bool_t internal_nominal_glyph(hb_font_t*, void* font_data, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*) {
  if (internal_is_deleted_character(unicode)) {
    *glyph = le_deleted_glyph_high;
    return true;
  }
  auto* data = static_cast<internal_font_data*>(font_data);
  if (data->mappings == nullptr && !data->mappings_refused) {
    data->mappings = callmem_allocate_array<internal_mapping>(internal_mapping_slots);
    if (data->mappings != nullptr) {
      platform_memset(data->mappings, 0, internal_mapping_slots * sizeof(internal_mapping));
    } else {
      data->mappings_refused = true;
    }
  }
  internal_mapping* slot = data->mappings != nullptr ? &data->mappings[unicode % internal_mapping_slots] : nullptr;
  if (slot != nullptr && slot->known && slot->unicode == unicode) {
    *glyph = slot->glyph;
  } else {
    *glyph = data->font->mapCharToGlyph(unicode);
    if (slot != nullptr) *slot = {unicode, *glyph, true};
  }
  return *glyph != 0;
}

hb_position_t internal_h_advance(hb_font_t*, void* font_data, hb_codepoint_t glyph, void*) {
  if (internal_is_deleted_glyph(glyph)) return 0;
  auto* data = static_cast<internal_font_data*>(font_data);
  if (data->advances == nullptr && !data->advances_refused) {
    data->advances = callmem_allocate_array<internal_advance>(internal_advance_slots);
    if (data->advances != nullptr) {
      platform_memset(data->advances, 0, internal_advance_slots * sizeof(internal_advance));
    } else {
      data->advances_refused = true;
    }
  }
  internal_advance* slot = data->advances != nullptr ? &data->advances[glyph % internal_advance_slots] : nullptr;
  if (slot != nullptr && slot->known && slot->glyph == glyph) return slot->x;
  LEPoint advance{0, 0};
  data->font->getGlyphAdvance(glyph, advance);
  const hb_position_t x = internal_to_units(advance.fX);
  if (slot != nullptr) *slot = {glyph, x, true};
  return x;
}

hb_bool_t internal_contour_point(hb_font_t*, void* font_data, hb_codepoint_t glyph, unsigned int point_index,
                                 hb_position_t* x, hb_position_t* y, void*) {
  LEPoint point{0, 0};
  if (point_index > INT32_MAX || internal_is_deleted_glyph(glyph)) return false;
  if (!static_cast<const internal_font_data*>(font_data)->font->getGlyphPoint(glyph, static_cast<le_int32>(point_index),
                                                                              point)) {
    return false;
  }
  *x = internal_to_units(point.fX);
  *y = internal_to_units(point.fY);
  return true;
}

// Only mapping, advances and outline points: no extents, so shaping never
// pulls whole outline tables in.
hb_font_funcs_t* internal_font_funcs() {
  static hb_font_funcs_t* const funcs = [] {
    hb_font_funcs_t* f = hb_font_funcs_create();
    hb_font_funcs_set_nominal_glyph_func(f, internal_nominal_glyph, nullptr, nullptr);
    hb_font_funcs_set_glyph_h_advance_func(f, internal_h_advance, nullptr, nullptr);
    hb_font_funcs_set_glyph_contour_point_func(f, internal_contour_point, nullptr, nullptr);
    hb_font_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

hb_blob_t* internal_reference_table(hb_face_t*, hb_tag_t tag, void* user_data) {
  if (tag == 0) return nullptr;  // the whole-file blob does not exist here
  size_t length = 0;
  const void* bytes = static_cast<const LEFontInstance*>(user_data)->getFontTable(tag, length);
  if (bytes == nullptr || length == 0 || length > UINT_MAX) return nullptr;
  return hb_blob_create(static_cast<const char*>(bytes), static_cast<unsigned>(length), HB_MEMORY_MODE_READONLY,
                        nullptr, nullptr);
}

// Shaping faces kept across paragraphs, one per face key, reader and units
// per em, so that table loading and shape plans (which HarfBuzz keeps on the
// face) are paid once. HarfBuzz faces may be shared between threads; the
// list is locked.
struct internal_face_source {
  const void* (*reader)(uintptr_t face_key, LETag tag, size_t* length);
  uintptr_t key;
};
struct internal_kept_face {
  internal_face_source source;
  le_int32 upem;
  hb_face_t* face;
  bool graphite;  // has a Graphite table
};
// Without a Graphite table the Graphite shaper declines every run, after
// looking for the table again each time: such faces skip it.
constexpr const char* internal_shapers_without_graphite[] = {"ot", "fallback", nullptr};
constexpr uint32_t internal_kept_faces_max = 64;
internal_kept_face internal_kept_faces[internal_kept_faces_max];
uint32_t internal_kept_face_count = 0;
callthrd_mutex_t internal_kept_faces_mutex = nullptr;

hb_blob_t* internal_reference_kept_table(hb_face_t*, hb_tag_t tag, void* user_data) {
  if (tag == 0) return nullptr;
  const auto* source = static_cast<const internal_face_source*>(user_data);
  size_t length = 0;
  const void* bytes = source->reader(source->key, tag, &length);
  if (bytes == nullptr || length == 0 || length > UINT_MAX) return nullptr;
  return hb_blob_create(static_cast<const char*>(bytes), static_cast<unsigned>(length), HB_MEMORY_MODE_READONLY,
                        nullptr, nullptr);
}

void internal_free_face_source(void* source) { callmem_deallocate(source); }

// A new reference to the kept face of `font`, made on first use, and the
// shapers for it; null when the font has no face key, the list is full or
// memory runs out.
hb_face_t* internal_kept_face_of(const LEFontInstance* font, le_int32 upem, const char* const** shapers) {
  const ExternalCallBack* table = font->getCallBackTable();
  if (table == nullptr || table->face_key == 0 || table->get_face_table == nullptr ||
      internal_kept_faces_mutex == nullptr) {
    return nullptr;
  }
  callthrd_lock hold(internal_kept_faces_mutex);
  for (uint32_t i = 0; i < internal_kept_face_count; ++i) {
    const internal_kept_face& k = internal_kept_faces[i];
    if (k.source.key == table->face_key && k.source.reader == table->get_face_table && k.upem == upem) {
      if (!k.graphite) *shapers = internal_shapers_without_graphite;
      return hb_face_reference(k.face);
    }
  }
  if (internal_kept_face_count == internal_kept_faces_max) return nullptr;
  // The face owns a copy of its source, as paragraphs may hold it past a release.
  auto* source = callmem_allocate_array<internal_face_source>(1);
  if (source == nullptr) return nullptr;
  *source = {table->get_face_table, table->face_key};
  hb_face_t* face = hb_face_create_for_tables(internal_reference_kept_table, source, internal_free_face_source);
  if (upem > 0) hb_face_set_upem(face, static_cast<unsigned>(upem));
  hb_face_make_immutable(face);
  size_t length = 0;
  const bool graphite = source->reader(source->key, le_make_tag('S', 'i', 'l', 'f'), &length) != nullptr;
  internal_kept_faces[internal_kept_face_count++] = {*source, upem, face, graphite};
  if (!graphite) *shapers = internal_shapers_without_graphite;
  return hb_face_reference(face);
}

// ICU objects kept between paragraphs: opening a line-break iterator reads
// the locale's rules each time, and BiDi objects grow their arrays once.
// Locked; closed at landing.
constexpr uint32_t internal_spares_max = 8;
UBiDi* internal_spare_bidi[internal_spares_max];
uint32_t internal_spare_bidi_count = 0;
UBreakIterator* internal_spare_breakers[internal_spares_max];
uint32_t internal_spare_breaker_count = 0;
callthrd_mutex_t internal_spares_mutex = nullptr;

// A BiDi object, kept or new; null when memory runs out.
UBiDi* internal_take_bidi() {
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_bidi_count > 0) return internal_spare_bidi[--internal_spare_bidi_count];
  }
  return ubidi_open();
}

void internal_give_bidi(UBiDi* bidi) {
  if (bidi == nullptr) return;
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_bidi_count < internal_spares_max) {
      internal_spare_bidi[internal_spare_bidi_count++] = bidi;
      return;
    }
  }
  ubidi_close(bidi);
}

// A line-break iterator over `text`, kept or new; null when none can be made.
UBreakIterator* internal_take_breaker(const UChar* text, int32_t count) {
  UBreakIterator* breaker = nullptr;
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_breaker_count > 0) breaker = internal_spare_breakers[--internal_spare_breaker_count];
  }
  UErrorCode error = U_ZERO_ERROR;
  if (breaker != nullptr) {
    ubrk_setText(breaker, text, count, &error);
    if (U_SUCCESS(error)) return breaker;
    ubrk_close(breaker);
    error = U_ZERO_ERROR;
  }
  // The Thai locale brings the dictionary breaks of Thai, Lao, Khmer and Myanmar.
  breaker = ubrk_open(UBRK_LINE, "th", text, count, &error);
  if (U_SUCCESS(error)) return breaker;
  if (breaker != nullptr) ubrk_close(breaker);
  return nullptr;
}

void internal_give_breaker(UBreakIterator* breaker) {
  if (breaker == nullptr) return;
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_breaker_count < internal_spares_max) {
      internal_spare_breakers[internal_spare_breaker_count++] = breaker;
      return;
    }
  }
  ubrk_close(breaker);
}

// True when every level of `text` at paragraph level 0 is 0, as the BiDi
// algorithm would find: no right-to-left or Arabic letter, no Arabic
// number, no embedding, override or isolate control.
bool internal_is_plain_ltr(const UChar* text, le_int32 count) {
  for (le_int32 i = 0; i < count;) {
    UChar32 c;
    U16_NEXT(text, i, count, c);
    switch (u_charDirection(c)) {
      case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_ARABIC_NUMBER: case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_LEFT_TO_RIGHT_OVERRIDE: case U_RIGHT_TO_LEFT_EMBEDDING: case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_POP_DIRECTIONAL_FORMAT: case U_LEFT_TO_RIGHT_ISOLATE: case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE: case U_POP_DIRECTIONAL_ISOLATE:
        return false;
      default:
        break;
    }
  }
  return true;
}

hb_font_t* internal_make_hb_font(internal_font_data* data) {
  const LEFontInstance* font = data->font;
  const le_int32 upem = font->getUnitsPerEM();
  hb_face_t* face = internal_kept_face_of(font, upem, &data->shapers);
  if (face == nullptr) {
    face = hb_face_create_for_tables(internal_reference_table, const_cast<LEFontInstance*>(font), nullptr);
    if (upem > 0) hb_face_set_upem(face, static_cast<unsigned>(upem));
  }
  hb_font_t* hb = hb_font_create(face);
  hb_face_destroy(face);
  hb_font_set_funcs(hb, internal_font_funcs(), data, nullptr);
  const float sx = font->getScaleFactorX() != 0 ? font->getScaleFactorX() : 1.0f;
  const float sy = font->getScaleFactorY() != 0 ? font->getScaleFactorY() : 1.0f;
  hb_font_set_scale(hb, internal_to_units(font->getXPixelsPerEm() * sx), internal_to_units(font->getYPixelsPerEm() * sy));
  hb_font_set_ppem(hb, static_cast<unsigned>(std::lround(font->getXPixelsPerEm())),
                   static_cast<unsigned>(std::lround(font->getYPixelsPerEm())));
  return hb;
}

hb_script_t internal_hb_script(le_int32 script) {
  const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
  if (name == nullptr || script <= USCRIPT_INHERITED) return HB_SCRIPT_INVALID;
  return hb_script_from_string(name, -1);
}

// "sr_RS" -> "sr-RS"; an empty or missing locale leaves the language unset.
hb_language_t internal_hb_language(const char* locale) {
  if (locale == nullptr || locale[0] == '\0') return HB_LANGUAGE_INVALID;
  char tag[64];
  size_t i = 0;
  for (; locale[i] != '\0' && i + 1 < sizeof tag; ++i) tag[i] = locale[i] == '_' ? '-' : locale[i];
  tag[i] = '\0';
  return hb_language_from_string(tag, -1);
}

struct internal_style_run {
  le_int32 start;
  le_int32 limit;
  const LEFontInstance* font;
  UBiDiLevel level;
  le_int32 script;       // ICU script code
  const char* locale;    // owned by the caller's locale runs; null when none
  le_int32 glyph_base;   // index of the run's first glyph in the logical glyph order
  le_int32 glyph_count;
  // The four arrays sit in the paragraph's run store from `store` on,
  // `pens` first; the pointers are set again whenever the store moves.
  le_int32 store;
  LEGlyphID* glyphs;     // visual order
  float* origins;        // (x, y) per glyph, visual order, offsets applied
  float* pens;           // pen x before each glyph, then after the last (glyph_count + 1)
  le_int32* chars;       // character of each glyph, visual order
};

// A font instance of the paragraph and the font data it is shaped with.
struct internal_font_alias {
  const LEFontInstance* font;
  internal_font_data* data;
};

// Instances over equal callback tables answer every call alike.
bool internal_same_answers(const LEFontInstance* a, const LEFontInstance* b) {
  const ExternalCallBack* x = a->getCallBackTable();
  const ExternalCallBack* y = b->getCallBackTable();
  return x != nullptr && y != nullptr && x->user_data == y->user_data && x->get_font_table == y->get_font_table &&
         x->get_glyph_advance == y->get_glyph_advance && x->get_glyph_point == y->get_glyph_point &&
         x->get_units_per_em == y->get_units_per_em && x->get_ascent == y->get_ascent &&
         x->get_descent == y->get_descent && x->get_leading == y->get_leading &&
         x->get_xpixels_per_em == y->get_xpixels_per_em && x->get_ypixels_per_em == y->get_ypixels_per_em &&
         x->get_scale_factor_x == y->get_scale_factor_x && x->get_scale_factor_y == y->get_scale_factor_y;
}

}  // namespace

// The positions, then the glyphs and characters, sit in the line's store
// from `store` on.
struct pl_visualRun {
  const LEFontInstance* font;
  UBiDiDirection direction;
  le_int32 glyph_count;
  le_int32 store;
  LEGlyphID* glyphs;
  float* positions;
  le_int32* chars;
};

struct pl_line {
  internal_buffer<pl_visualRun> runs;
  internal_buffer<float> store;  // every run's arrays, one after another

  // Points the run's arrays into the store where they are now.
  void point(pl_visualRun* run) {
    const le_int32 n = run->glyph_count;
    run->positions = store.data() + run->store;
    run->glyphs = reinterpret_cast<LEGlyphID*>(run->positions + 2 * (n + 1));
    run->chars = reinterpret_cast<le_int32*>(run->glyphs + n);
  }
};

struct pl_paragraph {
  internal_buffer<UChar> text;
  internal_buffer<UBiDiLevel> explicit_levels;  // kept: the BiDi object points into it
  // Null for plain left-to-right text (every level 0), which needs no BiDi objects.
  UBiDi* bidi = nullptr;
  UBiDi* line_bidi = nullptr;
  UBreakIterator* breaker = nullptr;
  internal_buffer<internal_style_run> runs;
  internal_buffer<float> run_store;  // every run's arrays, one after another
  // The fonts HarfBuzz shapes with (owned), one for all instances that
  // answer alike, and the instance of every run with its font.
  internal_buffer<internal_font_data*> font_data;
  internal_buffer<internal_font_alias> font_aliases;
  hb_buffer_t* buffer = nullptr;  // reused from run to run
  // Runs of spaces shaped so far, whose results later such runs copy.
  internal_buffer<le_int32> space_runs;
  // The last run's script and locale as HarfBuzz names them, as runs mostly
  // repeat one or two.
  le_int32 script_named = -1;
  hb_script_t hb_script = HB_SCRIPT_INVALID;
  const char* locale_named = nullptr;
  hb_language_t hb_language = HB_LANGUAGE_INVALID;
  // Logical glyph order, for line breaking.
  internal_buffer<float> widths;
  internal_buffer<le_int32> glyph_chars;
  internal_buffer<le_int32> char_min_glyph;
  internal_buffer<le_int32> char_max_glyph;
  le_int32 ascent = 0, descent = 0, leading = 0;
  le_int32 line_start = 0, line_end = 0;

  ~pl_paragraph() {
    for (le_int32 i = 0; i < font_data.size(); ++i) internal_delete(font_data[i]);
    if (buffer != nullptr) hb_buffer_destroy(buffer);
    internal_give_breaker(breaker);
    internal_give_bidi(line_bidi);
    internal_give_bidi(bidi);
  }

  le_int32 count() const { return text.size(); }

  internal_font_data* data_for(const LEFontInstance* font) {
    for (le_int32 i = 0; i < font_aliases.size(); ++i) {
      if (font_aliases[i].font == font) return font_aliases[i].data;
    }
    if (!font_aliases.reserve_one()) return nullptr;
    internal_font_data* data = nullptr;
    for (le_int32 i = 0; i < font_data.size() && data == nullptr; ++i) {
      if (internal_same_answers(font, font_data[i]->font)) data = font_data[i];
    }
    if (data == nullptr) {
      if (!font_data.reserve_one()) return nullptr;
      data = internal_new<internal_font_data>();
      if (data == nullptr) return nullptr;
      data->font = font;
      data->hb = internal_make_hb_font(data);
      font_data.push(data);
    }
    font_aliases.push({font, data});
    return data;
  }

  // The style run holding character `ch`.
  le_int32 run_of(le_int32 ch) const {
    le_int32 low = 0, high = runs.size() - 1;
    while (low < high) {
      const le_int32 mid = (low + high) / 2;
      if (runs[mid].limit <= ch) low = mid + 1; else high = mid;
    }
    return low;
  }
};

namespace {

std::atomic<bool> internal_reuse_space_runs{true};
constexpr le_int32 internal_space_runs_max = 16;

// Points the run's arrays into the run store where they are now.
void internal_point_run(pl_paragraph* p, internal_style_run* run) {
  static_assert(sizeof(float) == 4 && sizeof(LEGlyphID) == 4 && sizeof(le_int32) == 4);
  const auto count = static_cast<uint32_t>(run->glyph_count);
  run->pens = p->run_store.data() + run->store;
  run->origins = run->pens + count + 1;
  run->glyphs = reinterpret_cast<LEGlyphID*>(run->origins + 2 * count);
  run->chars = reinterpret_cast<le_int32*>(run->glyphs + count);
}

// Room for the run's arrays at the end of the run store, which may move the
// arrays of earlier runs; false when memory runs out.
bool internal_allocate_run(pl_paragraph* p, internal_style_run* run, uint32_t count) {
  const le_int32 at = p->run_store.size();
  if (count > 0x7FFFFFF || !p->run_store.grow_by(static_cast<int32_t>(5 * count + 1))) return false;
  run->store = at;
  run->glyph_count = static_cast<le_int32>(count);
  internal_point_run(p, run);
  return true;
}

bool internal_is_space_run(const pl_paragraph* p, const internal_style_run* run) {
  for (le_int32 c = run->start; c < run->limit; ++c) {
    if (p->text[c] != 0x0020) return false;
  }
  return true;
}

bool internal_same_locale(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return platform_strcmp(a, b) == 0;
}

// A space between words of two directions or two fonts often makes a run of
// its own, and shaping even one space walks all the font's lookups. The
// shaper looks past a run's ends only to join letters, which spaces never
// do, so spaces of the same font, direction, script, language and count give
// the same glyphs and positions wherever they stand: such a run copies the
// first one the paragraph shaped. False when there is none to copy.
bool internal_copy_space_run(pl_paragraph* p, const internal_font_data* data, internal_style_run* run, bool* ok) {
  for (le_int32 i = 0; i < p->space_runs.size(); ++i) {
    internal_style_run& from = p->runs[p->space_runs[i]];
    if (p->data_for(from.font) != data || ((from.level ^ run->level) & 1) != 0 || from.script != run->script ||
        from.limit - from.start != run->limit - run->start || !internal_same_locale(from.locale, run->locale)) {
      continue;
    }
    const auto count = static_cast<uint32_t>(from.glyph_count);
    *ok = internal_allocate_run(p, run, count);
    if (*ok) {
      internal_point_run(p, &from);
      platform_memcpy(run->pens, from.pens, (4 * count + 1) * sizeof(float));
      for (uint32_t g = 0; g < count; ++g) run->chars[g] = from.chars[g] - from.start + run->start;
    }
    return true;
  }
  return false;
}

bool internal_shape(pl_paragraph* p, internal_style_run* run) {
  const internal_font_data* data = p->data_for(run->font);
  if (data == nullptr) return false;
  const bool spaces = internal_reuse_space_runs.load(std::memory_order_relaxed) && internal_is_space_run(p, run);
  bool copied = false;
  if (spaces && internal_copy_space_run(p, data, run, &copied)) return copied;
  hb_font_t* font = data->hb;
  if (p->buffer == nullptr) p->buffer = hb_buffer_create();
  hb_buffer_t* buffer = p->buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(p->text.data()), p->count(), static_cast<unsigned>(run->start),
                      run->limit - run->start);
  hb_buffer_set_direction(buffer, (run->level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (run->script != p->script_named) {
    p->script_named = run->script;
    p->hb_script = internal_hb_script(run->script);
  }
  if (run->locale != p->locale_named) {
    p->locale_named = run->locale;
    p->hb_language = internal_hb_language(run->locale);
  }
  hb_buffer_set_script(buffer, p->hb_script);
  hb_buffer_set_language(buffer, p->hb_language);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape_full(font, buffer, nullptr, 0, data->shapers);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  const auto count = static_cast<uint32_t>(n);
  const bool ok = internal_allocate_run(p, run, count);
  if (ok) {
    float pen_x = 0, pen_y = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // HarfBuzz hides a default-ignorable character behind the space glyph;
      // the deleted ones stay deleted, so that no drawer sees them.
      const uint32_t cluster = info[i].cluster;
      const bool deleted =
          cluster < static_cast<uint32_t>(p->count()) && internal_is_deleted_character(p->text[cluster]);
      run->glyphs[i] = deleted ? le_deleted_glyph_high : info[i].codepoint;
      run->chars[i] = static_cast<le_int32>(info[i].cluster);
      run->pens[i] = pen_x;
      run->origins[2 * i] = pen_x + pos[i].x_offset / internal_units_per_pixel;
      run->origins[2 * i + 1] = pen_y - pos[i].y_offset / internal_units_per_pixel;  // y grows downward
      pen_x += pos[i].x_advance / internal_units_per_pixel;
      pen_y -= pos[i].y_advance / internal_units_per_pixel;
    }
    run->pens[count] = pen_x;
  }
  // Without room to note it, later runs of spaces shape on their own.
  if (ok && spaces && p->space_runs.size() < internal_space_runs_max) {
    p->space_runs.push(static_cast<le_int32>(run - p->runs.data()));
  }
  return ok;
}

}  // namespace

// --- paragraphs -----------------------------------------------------------------

namespace {

// Walks one run list alongside the text.
template <class Runs>
struct internal_cursor {
  const Runs* runs;
  le_int32 index = 0;
  le_int32 limit_at(le_int32 position) {
    while (runs != nullptr && index < runs->limits.size() && runs->limits[index] <= position) ++index;
    return runs == nullptr || index >= runs->limits.size() ? INT32_MAX : runs->limits[index];
  }
};

// Fills the logical glyph order and the character-to-glyph maps.
bool internal_index_glyphs(pl_paragraph* p) {
  le_int32 total = 0;
  for (le_int32 r = 0; r < p->runs.size(); ++r) {
    p->runs[r].glyph_base = total;
    if (p->runs[r].glyph_count > INT32_MAX - total) return false;
    total += p->runs[r].glyph_count;
  }
  const le_int32 n = p->count();
  if (!p->widths.resize(total) || !p->glyph_chars.resize(total) || !p->char_min_glyph.resize(n, total) ||
      !p->char_max_glyph.resize(n, -1)) {
    return false;
  }
  for (le_int32 r = 0; r < p->runs.size(); ++r) {
    const internal_style_run& run = p->runs[r];
    for (le_int32 i = 0; i < run.glyph_count; ++i) {
      // Right-to-left runs come out of shaping in visual order; breaking needs logical.
      const le_int32 logical = run.glyph_base + ((run.level & 1) != 0 ? run.glyph_count - 1 - i : i);
      p->widths[logical] = run.pens[i + 1] - run.pens[i];
      le_int32 ch = run.chars[i];
      if (ch < 0 || ch >= n) ch = run.start;
      p->glyph_chars[logical] = ch;
      if (logical < p->char_min_glyph[ch]) p->char_min_glyph[ch] = logical;
      if (logical > p->char_max_glyph[ch]) p->char_max_glyph[ch] = logical;
    }
  }
  // A character without a glyph of its own (inside a ligature, a trailing
  // surrogate) shares the glyphs of the character before it, or after it at
  // the start of the text.
  for (le_int32 c = 1; c < n; ++c) {
    if (p->char_max_glyph[c] < 0) {
      p->char_min_glyph[c] = p->char_min_glyph[c - 1];
      p->char_max_glyph[c] = p->char_max_glyph[c - 1];
    }
  }
  for (le_int32 c = n - 2; c >= 0; --c) {
    if (p->char_max_glyph[c] < 0) {
      p->char_min_glyph[c] = p->char_min_glyph[c + 1];
      p->char_max_glyph[c] = p->char_max_glyph[c + 1];
    }
  }
  return true;
}

template <class Visit>
void internal_metrics(le_int32 count, Visit font_at, le_int32* ascent, le_int32* descent, le_int32* leading) {
  le_int32 a = 0, d = 0, l = 0, max_dl = 0;
  for (le_int32 i = 0; i < count; ++i) {
    const LEFontInstance* font = font_at(i);
    if (font == nullptr) continue;
    const le_int32 fa = font->getAscent(), fd = font->getDescent(), fl = font->getLeading();
    if (fa > a) a = fa;
    if (fd > d) d = fd;
    if (fl > l) l = fl;
    if (fd + fl > max_dl) max_dl = fd + fl;
  }
  *ascent = a;
  *descent = d;
  *leading = max_dl - d;
}

bool internal_build(pl_paragraph* p, const UChar* chars, le_int32 count, const pl_fontRuns* fonts,
                    const pl_valueRuns* levels, const pl_valueRuns* scripts, const pl_localeRuns* locales,
                    UBiDiLevel paragraph_level, LEErrorCode* status) {
  *status = LE_MEMORY_ALLOCATION_ERROR;
  if (!p->text.resize(count)) return false;
  platform_memcpy(p->text.data(), chars, static_cast<size_t>(count) * sizeof(UChar));

  UErrorCode error = U_ZERO_ERROR;
  const bool plain = paragraph_level == 0 && levels == nullptr && internal_is_plain_ltr(p->text.data(), count);
  if (!plain) {
    p->bidi = internal_take_bidi();
    p->line_bidi = internal_take_bidi();
    if (p->bidi == nullptr || p->line_bidi == nullptr) return false;
  }
  UBiDiLevel* explicit_levels = nullptr;
  if (levels != nullptr) {
    if (!p->explicit_levels.resize(count)) return false;
    internal_cursor<pl_valueRuns> at{levels};
    for (le_int32 c = 0; c < count; ++c) {
      at.limit_at(c);
      const le_int32 level = levels->values[at.index];
      p->explicit_levels[c] = static_cast<UBiDiLevel>(level < 0 ? 0 : (level > UBIDI_MAX_EXPLICIT_LEVEL ? UBIDI_MAX_EXPLICIT_LEVEL : level));
    }
    explicit_levels = p->explicit_levels.data();
  }
  if (!plain) ubidi_setPara(p->bidi, p->text.data(), count, paragraph_level, explicit_levels, &error);
  if (U_FAILURE(error)) {
    *status = error == U_MEMORY_ALLOCATION_ERROR ? LE_MEMORY_ALLOCATION_ERROR : LE_ILLEGAL_ARGUMENT_ERROR;
    return false;
  }

  // Scripts from the iterator when the caller gives none.
  pl_valueRuns* own_scripts = nullptr;
  if (scripts == nullptr) {
    own_scripts = pl_openEmptyValueRuns(8);
    scriptrun_t* iterator = own_scripts != nullptr ? scriptrun_open(p->text.data(), count, &error) : nullptr;
    int32_t start = 0, limit = 0;
    UScriptCode code = USCRIPT_COMMON;
    bool ok = iterator != nullptr;
    while (ok && scriptrun_next(iterator, &start, &limit, &code)) ok = pl_addValueRun(own_scripts, code, limit) >= 0;
    scriptrun_close(iterator);
    if (!ok) {
      pl_closeValueRuns(own_scripts);
      return false;
    }
    scripts = own_scripts;
  }

  // Mostly a glyph a character: the store grows if the guess falls short.
  if (count < INT32_MAX / 8) p->run_store.reserve(5 * count + 64);
  // Style runs: where any of font, level, script or locale changes.
  internal_cursor<pl_fontRuns> font_at{fonts};
  internal_cursor<pl_valueRuns> script_at{scripts};
  internal_cursor<pl_localeRuns> locale_at{locales};
  // The BiDi runs in logical order: asking for the run at each style run
  // would walk the runs from the first every time.
  struct bidi_run {
    le_int32 start, limit;
  };
  internal_buffer<bidi_run> bidi_runs;
  const int32_t bidi_count = plain ? 0 : ubidi_countRuns(p->bidi, &error);
  if (U_FAILURE(error) || !bidi_runs.resize(bidi_count)) {
    pl_closeValueRuns(own_scripts);
    return false;
  }
  for (int32_t v = 0; v < bidi_count; ++v) {
    int32_t run_start = 0, length = 0;
    ubidi_getVisualRun(p->bidi, v, &run_start, &length);
    bidi_runs[v] = {run_start, run_start + length};
  }
  std::sort(bidi_runs.data(), bidi_runs.data() + bidi_count,
            [](const bidi_run& a, const bidi_run& b) { return a.start < b.start; });
  bool ok = true;
  for (le_int32 start = 0, at = 0; ok && start < count;) {
    int32_t bidi_limit = count;
    UBiDiLevel level = 0;
    if (!plain) {
      while (at < bidi_count && bidi_runs[at].limit <= start) ++at;
      if (at < bidi_count) bidi_limit = bidi_runs[at].limit;
      level = ubidi_getLevelAt(p->bidi, start);
    }
    le_int32 limit = bidi_limit;
    limit = std::min(limit, font_at.limit_at(start));
    limit = std::min(limit, script_at.limit_at(start));
    limit = std::min(limit, locale_at.limit_at(start));
    limit = std::min(limit, count);
    internal_style_run run{};
    run.start = start;
    run.limit = limit;
    run.font = fonts->values[font_at.index];
    run.level = level;
    run.script = scripts->values[script_at.index];
    run.locale = locales != nullptr ? locales->values[locale_at.index] : nullptr;
    ok = p->runs.push(run) && internal_shape(p, &p->runs[p->runs.size() - 1]);
    start = limit;
  }
  pl_closeValueRuns(own_scripts);
  for (le_int32 r = 0; ok && r < p->runs.size(); ++r) internal_point_run(p, &p->runs[r]);
  if (!ok || !internal_index_glyphs(p)) return false;
  internal_metrics(fonts->values.size(), [fonts](le_int32 i) { return fonts->values[i]; }, &p->ascent, &p->descent,
                   &p->leading);
  *status = LE_NO_ERROR;
  return true;
}

}  // namespace

pl_paragraph* pl_create(const UChar* chars, le_int32 count, const pl_fontRuns* fontRuns, const pl_valueRuns* levelRuns,
                        const pl_valueRuns* scriptRuns, const pl_localeRuns* localeRuns, UBiDiLevel paragraphLevel,
                        bool vertical, LEErrorCode* status) {
  if (status == nullptr) return nullptr;
  if (chars == nullptr || count <= 0 || fontRuns == nullptr || vertical || !fontRuns->covers(count) ||
      (levelRuns != nullptr && !levelRuns->covers(count)) || (scriptRuns != nullptr && !scriptRuns->covers(count)) ||
      (localeRuns != nullptr && !localeRuns->covers(count))) {
    *status = LE_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  for (le_int32 i = 0; i < fontRuns->values.size(); ++i) {
    if (fontRuns->values[i] == nullptr) {
      *status = LE_ILLEGAL_ARGUMENT_ERROR;
      return nullptr;
    }
  }
  pl_paragraph* p = internal_new<pl_paragraph>();
  if (p == nullptr) {
    *status = LE_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  if (!internal_build(p, chars, count, fontRuns, levelRuns, scriptRuns, localeRuns, paragraphLevel, status)) {
    internal_delete(p);
    return nullptr;
  }
  return p;
}

void pl_close(pl_paragraph* paragraph) { internal_delete(paragraph); }

void pl_setSpaceRunReuse(bool on) { internal_reuse_space_runs.store(on, std::memory_order_relaxed); }

void pl_prepareLocale(const char* locale) { internal_hb_language(locale); }

bool pl_takeoff() {
  // HarfBuzz makes its default language on first use; make it here, before
  // any thread shapes (see pl_prepareLocale).
  hb_language_get_default();
  if (internal_kept_faces_mutex == nullptr) internal_kept_faces_mutex = callthrd_mutex_create();
  if (internal_spares_mutex == nullptr) internal_spares_mutex = callthrd_mutex_create();
  return internal_kept_faces_mutex != nullptr && internal_spares_mutex != nullptr;
}

void pl_releaseFaces() {
  if (internal_kept_faces_mutex == nullptr) return;
  callthrd_lock hold(internal_kept_faces_mutex);
  for (uint32_t i = 0; i < internal_kept_face_count; ++i) hb_face_destroy(internal_kept_faces[i].face);
  internal_kept_face_count = 0;
}

void pl_landing() {
  pl_releaseFaces();
  callthrd_mutex_destroy(internal_kept_faces_mutex);
  internal_kept_faces_mutex = nullptr;
  if (internal_spares_mutex == nullptr) return;
  {
    callthrd_lock hold(internal_spares_mutex);
    while (internal_spare_bidi_count > 0) ubidi_close(internal_spare_bidi[--internal_spare_bidi_count]);
    while (internal_spare_breaker_count > 0) ubrk_close(internal_spare_breakers[--internal_spare_breaker_count]);
  }
  callthrd_mutex_destroy(internal_spares_mutex);
  internal_spares_mutex = nullptr;
}

bool pl_isComplex(const UChar* chars, le_int32 count) {
  if (chars == nullptr) return false;
  for (le_int32 i = 0; i < count;) {
    UChar32 c;
    U16_NEXT(chars, i, count, c);
    const UCharDirection direction = u_charDirection(c);
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_RIGHT_TO_LEFT_EMBEDDING ||
        direction == U_RIGHT_TO_LEFT_OVERRIDE || direction == U_RIGHT_TO_LEFT_ISOLATE) {
      return true;
    }
    // Marks and scripts beyond the simple alphabets need shaping.
    const int8_t category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK || category == U_ENCLOSING_MARK) {
      return true;
    }
    UErrorCode error = U_ZERO_ERROR;
    switch (uscript_getScript(c, &error)) {
      case USCRIPT_COMMON: case USCRIPT_INHERITED: case USCRIPT_LATIN: case USCRIPT_GREEK: case USCRIPT_CYRILLIC:
      case USCRIPT_ARMENIAN: case USCRIPT_GEORGIAN: case USCRIPT_HAN: case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA:
      case USCRIPT_BOPOMOFO: case USCRIPT_HANGUL: case USCRIPT_ETHIOPIC: case USCRIPT_CHEROKEE: case USCRIPT_YI:
        break;
      default:
        return true;
    }
  }
  return false;
}

UBiDiLevel pl_getParagraphLevel(pl_paragraph* paragraph) {
  return paragraph == nullptr || paragraph->bidi == nullptr ? 0 : ubidi_getParaLevel(paragraph->bidi);
}

UBiDiDirection pl_getTextDirection(pl_paragraph* paragraph) {
  return paragraph == nullptr || paragraph->bidi == nullptr ? UBIDI_LTR : ubidi_getDirection(paragraph->bidi);
}

le_int32 pl_getAscent(const pl_paragraph* paragraph) { return paragraph == nullptr ? 0 : paragraph->ascent; }
le_int32 pl_getDescent(const pl_paragraph* paragraph) { return paragraph == nullptr ? 0 : paragraph->descent; }
le_int32 pl_getLeading(const pl_paragraph* paragraph) { return paragraph == nullptr ? 0 : paragraph->leading; }

void pl_reflow(pl_paragraph* paragraph) {
  if (paragraph != nullptr) paragraph->line_start = paragraph->line_end = 0;
}

namespace {

// The line-break opportunity at or before `ch`, once trailing white space and
// control characters (which may hang in the margin) are passed.
le_int32 internal_previous_break(pl_paragraph* p, le_int32 ch) {
  const le_int32 n = p->count();
  while (ch < n) {
    UChar32 c;
    le_int32 next = ch;
    U16_NEXT(p->text.data(), next, n, c);
    if (!u_isWhitespace(c) && !u_iscntrl(c)) break;
    ch = next;
  }
  if (ch >= n) return n;
  if (p->breaker == nullptr) {
    p->breaker = internal_take_breaker(p->text.data(), n);
    if (p->breaker == nullptr) return ch;  // no iterator: break where the text stopped fitting
  }
  const int32_t at = ubrk_preceding(p->breaker, ch + 1);
  return at == UBRK_DONE ? 0 : at;
}

bool internal_append_run(pl_paragraph* p, pl_line* line, le_int32 r, le_int32 first_char, le_int32 last_char,
                         float* last_x) {
  const internal_style_run& run = p->runs[r];
  le_int32 left = INT32_MAX, right = -1;
  for (le_int32 c = first_char; c <= last_char; ++c) {
    // Local reorderings (pre-base matras) put a character's glyph anywhere in the run.
    if (p->char_min_glyph[c] < left) left = p->char_min_glyph[c];
    if (p->char_max_glyph[c] > right) right = p->char_max_glyph[c];
  }
  // Only glyphs of this run count: clamp to it, then turn logical indexes into visual ones.
  const le_int32 base = run.glyph_base, last = run.glyph_base + run.glyph_count - 1;
  if (left < base) left = base;
  if (right > last) right = last;
  if (run.glyph_count == 0 || left > right) return true;  // nothing drawable
  if ((run.level & 1) != 0) {
    const le_int32 swap = right;
    right = last - left;
    left = last - swap;
  } else {
    left -= base;
    right -= base;
  }
  const le_int32 n = right - left + 1;
  pl_visualRun out{};
  out.font = run.font;
  out.direction = (run.level & 1) != 0 ? UBIDI_RTL : UBIDI_LTR;
  out.glyph_count = n;
  out.store = line->store.size();
  if (n > 0x7FFFFFF || !line->runs.reserve_one() || !line->store.grow_by(4 * n + 2)) return false;
  line->point(&out);
  // Flush with the previous run; the line's first glyph starts at x 0.
  const float bias = *last_x - run.pens[left];
  for (le_int32 i = 0; i < n; ++i) {
    out.glyphs[i] = run.glyphs[left + i];
    out.positions[2 * i] = run.origins[2 * (left + i)] + bias;
    out.positions[2 * i + 1] = run.origins[2 * (left + i) + 1];
    out.chars[i] = run.chars[left + i];
  }
  out.positions[2 * n] = run.pens[right + 1] + bias;
  out.positions[2 * n + 1] = 0;
  *last_x = out.positions[2 * n];
  line->runs.push(out);
  return true;
}

pl_line* internal_visual_runs(pl_paragraph* p) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t count = 1;  // plain text: one left-to-right run
  if (p->bidi != nullptr) {
    ubidi_setLine(p->bidi, p->line_start, p->line_end, p->line_bidi, &error);
    count = U_SUCCESS(error) ? ubidi_countRuns(p->line_bidi, &error) : -1;
  }
  if (U_FAILURE(error) || count < 0) return nullptr;
  pl_line* line = internal_new<pl_line>();
  if (line == nullptr) return nullptr;
  // Mostly a glyph a character: the store grows if the guess falls short.
  const le_int32 chars = p->line_end - p->line_start;
  if (chars < INT32_MAX / 8 && count < INT32_MAX / 8) line->store.reserve(4 * chars + 2 * count);
  float last_x = 0;
  for (int32_t v = 0; v < count; ++v) {
    int32_t relative_start = 0, length = 0;
    UBiDiDirection direction = UBIDI_LTR;
    if (p->bidi != nullptr) {
      direction = ubidi_getVisualRun(p->line_bidi, v, &relative_start, &length);
    } else {
      length = p->line_end - p->line_start;
    }
    const le_int32 run_start = p->line_start + relative_start;
    const le_int32 run_end = run_start + length - 1;
    const le_int32 first = p->run_of(run_start), last = p->run_of(run_end);
    const bool ltr = direction == UBIDI_LTR;
    for (le_int32 r = ltr ? first : last; ltr ? r <= last : r >= first; r += ltr ? 1 : -1) {
      const le_int32 first_char = r == first ? run_start : p->runs[r].start;
      const le_int32 last_char = r == last ? run_end : p->runs[r].limit - 1;
      if (!internal_append_run(p, line, r, first_char, last_char, &last_x)) {
        pl_closeLine(line);
        return nullptr;
      }
    }
  }
  // The store may have moved as it grew.
  for (le_int32 r = 0; r < line->runs.size(); ++r) line->point(&line->runs[r]);
  return line;
}

}  // namespace

pl_line* pl_nextLine(pl_paragraph* p, float width) {
  if (p == nullptr || p->line_end >= p->count()) return nullptr;
  p->line_start = p->line_end;
  const le_int32 glyph_count = p->widths.size();
  if (width > 0 && glyph_count > 0) {
    le_int32 glyph = p->char_min_glyph[p->line_start];
    const le_int32 first_glyph = glyph;
    float so_far = 0;
    while (glyph < glyph_count && so_far + p->widths[glyph] <= width) so_far += p->widths[glyph++];
    if (glyph == first_glyph) ++glyph;  // at least one glyph on every line
    if (glyph >= glyph_count) {
      p->line_end = p->count();
    } else {
      p->line_end = internal_previous_break(p, p->glyph_chars[glyph]);
      // No opportunity after the line's start: cut at the glyph that did not fit.
      while (p->line_end <= p->line_start) {
        if (glyph >= glyph_count) {
          p->line_end = p->count();
          break;
        }
        p->line_end = p->glyph_chars[glyph++];
      }
    }
  } else {
    p->line_end = p->count();
  }
  if (p->line_end > p->count()) p->line_end = p->count();
  return internal_visual_runs(p);
}

void pl_closeLine(pl_line* line) { internal_delete(line); }
le_int32 pl_countLineRuns(const pl_line* line) { return line == nullptr ? 0 : line->runs.size(); }

le_int32 pl_getLineAscent(const pl_line* line) {
  le_int32 a = 0, d = 0, l = 0;
  if (line != nullptr) internal_metrics(line->runs.size(), [line](le_int32 i) { return line->runs[i].font; }, &a, &d, &l);
  return a;
}
le_int32 pl_getLineDescent(const pl_line* line) {
  le_int32 a = 0, d = 0, l = 0;
  if (line != nullptr) internal_metrics(line->runs.size(), [line](le_int32 i) { return line->runs[i].font; }, &a, &d, &l);
  return d;
}
le_int32 pl_getLineLeading(const pl_line* line) {
  le_int32 a = 0, d = 0, l = 0;
  if (line != nullptr) internal_metrics(line->runs.size(), [line](le_int32 i) { return line->runs[i].font; }, &a, &d, &l);
  return l;
}

le_int32 pl_getLineWidth(const pl_line* line) {
  if (line == nullptr || line->runs.size() == 0) return 0;
  const pl_visualRun& last = line->runs[line->runs.size() - 1];
  return static_cast<le_int32>(last.positions[2 * last.glyph_count]);
}

const pl_visualRun* pl_getLineVisualRun(const pl_line* line, le_int32 run) {
  return line != nullptr && run >= 0 && run < line->runs.size() ? &line->runs[run] : nullptr;
}
const LEFontInstance* pl_getVisualRunFont(const pl_visualRun* run) { return run == nullptr ? nullptr : run->font; }
UBiDiDirection pl_getVisualRunDirection(const pl_visualRun* run) { return run == nullptr ? UBIDI_LTR : run->direction; }
le_int32 pl_getVisualRunGlyphCount(const pl_visualRun* run) { return run == nullptr ? -1 : run->glyph_count; }
const LEGlyphID* pl_getVisualRunGlyphs(const pl_visualRun* run) { return run == nullptr ? nullptr : run->glyphs; }
const float* pl_getVisualRunPositions(const pl_visualRun* run) { return run == nullptr ? nullptr : run->positions; }
const le_int32* pl_getVisualRunGlyphToCharMap(const pl_visualRun* run) { return run == nullptr ? nullptr : run->chars; }
le_int32 pl_getVisualRunAscent(const pl_visualRun* run) {
  return run == nullptr || run->font == nullptr ? 0 : run->font->getAscent();
}
le_int32 pl_getVisualRunDescent(const pl_visualRun* run) {
  return run == nullptr || run->font == nullptr ? 0 : run->font->getDescent();
}
le_int32 pl_getVisualRunLeading(const pl_visualRun* run) {
  return run == nullptr || run->font == nullptr ? 0 : run->font->getLeading();
}
