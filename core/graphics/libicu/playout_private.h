// What the paragraph layout's source files share and nobody else sees: the
// heap helpers, the run lists, the records of paragraphs, lines and visual
// runs, and the calls one file makes into another.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include "callmem/callmem.h"
#include "libicu/playout.h"

namespace playout_private {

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

struct internal_mapping {
  hb_codepoint_t unicode;
  hb_codepoint_t glyph;
  bool known;
};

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

// --- kept between paragraphs (playout_kept.cpp) -----------------------------------

// A new reference to the kept face of `font`, made on first use, and the
// shapers for it; null when the font has no face key, the list is full or
// memory runs out.
hb_face_t* internal_kept_face_of(const LEFontInstance* font, le_int32 upem, const char* const** shapers);

// A BiDi object, kept or new; null when memory runs out.
UBiDi* internal_take_bidi();
void internal_give_bidi(UBiDi* bidi);

// A line-break iterator over `text`, kept or new; null when none can be made.
UBreakIterator* internal_take_breaker(const UChar* text, int32_t count);
void internal_give_breaker(UBreakIterator* breaker);

}  // namespace playout_private

struct pl_fontRuns : playout_private::internal_runs<const LEFontInstance*> {};
struct pl_valueRuns : playout_private::internal_runs<le_int32> {};
// Runs point at copies of their locale names; runs of an equal name share
// one copy, as a paragraph's runs mostly repeat a few.
struct pl_localeRuns : playout_private::internal_runs<const char*> {
  playout_private::internal_buffer<char*> names;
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
  playout_private::internal_buffer<pl_visualRun> runs;
  playout_private::internal_buffer<float> store;  // every run's arrays, one after another

  // Points the run's arrays into the store where they are now.
  void point(pl_visualRun* run) {
    const le_int32 n = run->glyph_count;
    run->positions = store.data() + run->store;
    run->glyphs = reinterpret_cast<LEGlyphID*>(run->positions + 2 * (n + 1));
    run->chars = reinterpret_cast<le_int32*>(run->glyphs + n);
  }
};

struct pl_paragraph {
  playout_private::internal_buffer<UChar> text;
  playout_private::internal_buffer<UBiDiLevel> explicit_levels;  // kept: the BiDi object points into it
  // Null for plain left-to-right text (every level 0), which needs no BiDi objects.
  UBiDi* bidi = nullptr;
  UBiDi* line_bidi = nullptr;
  UBreakIterator* breaker = nullptr;
  playout_private::internal_buffer<playout_private::internal_style_run> runs;
  playout_private::internal_buffer<float> run_store;  // every run's arrays, one after another
  // The fonts HarfBuzz shapes with (owned), one for all instances that
  // answer alike, and the instance of every run with its font.
  playout_private::internal_buffer<playout_private::internal_font_data*> font_data;
  playout_private::internal_buffer<playout_private::internal_font_alias> font_aliases;
  hb_buffer_t* buffer = nullptr;  // reused from run to run
  // Runs of spaces shaped so far, whose results later such runs copy.
  playout_private::internal_buffer<le_int32> space_runs;
  // The last run's script and locale as HarfBuzz names them, as runs mostly
  // repeat one or two.
  le_int32 script_named = -1;
  hb_script_t hb_script = HB_SCRIPT_INVALID;
  const char* locale_named = nullptr;
  hb_language_t hb_language = HB_LANGUAGE_INVALID;
  // Logical glyph order, for line breaking.
  playout_private::internal_buffer<float> widths;
  playout_private::internal_buffer<le_int32> glyph_chars;
  playout_private::internal_buffer<le_int32> char_min_glyph;
  playout_private::internal_buffer<le_int32> char_max_glyph;
  le_int32 ascent = 0, descent = 0, leading = 0;
  le_int32 line_start = 0, line_end = 0;

  ~pl_paragraph() {
    for (le_int32 i = 0; i < font_data.size(); ++i) playout_private::internal_delete(font_data[i]);
    if (buffer != nullptr) hb_buffer_destroy(buffer);
    playout_private::internal_give_breaker(breaker);
    playout_private::internal_give_bidi(line_bidi);
    playout_private::internal_give_bidi(bidi);
  }

  le_int32 count() const { return text.size(); }

  playout_private::internal_font_data* data_for(const LEFontInstance* font);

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

namespace playout_private {

// Points the run's arrays into the run store where they are now.
inline void internal_point_run(pl_paragraph* p, internal_style_run* run) {
  static_assert(sizeof(float) == 4 && sizeof(LEGlyphID) == 4 && sizeof(le_int32) == 4);
  const auto count = static_cast<uint32_t>(run->glyph_count);
  run->pens = p->run_store.data() + run->store;
  run->origins = run->pens + count + 1;
  run->glyphs = reinterpret_cast<LEGlyphID*>(run->origins + 2 * count);
  run->chars = reinterpret_cast<le_int32*>(run->glyphs + count);
}

// The paragraph's or a line's metrics from the fonts of its runs.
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

// --- shaping (playout_shape.cpp) ----------------------------------------------------

bool internal_shape(pl_paragraph* p, internal_style_run* run);

}  // namespace playout_private
