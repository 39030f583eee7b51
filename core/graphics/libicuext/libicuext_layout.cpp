// The block layout: styled strings cut into paragraphs, each paragraph into
// script runs with a font object and a font instance per run, shaped and
// broken into lines by the paragraph layout, and every line aligned,
// justified, drawn glyph by glyph and underlined or struck out. Vertical
// orientations lay out upright into a working bitmap that is turned at the end.
#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "callout/callout.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "libicuext/libicuext_private.h"
#include "mstring/mstring.h"
#include "stringconv/stringconv.h"

using namespace libicuext_private;

namespace libicuext_private {

// Stable merge sort of the records by x, then run number; `scratch` holds as
// many records. Records equal in both keys keep their order.
void internal_sort_records(internal_glyph* records, internal_glyph* scratch, uint32_t count) {
  // Run numbers are the run's visual index plus 1, so glyphs that land on the same x keep the
  // left-to-right order of their runs. The merge below asks only whether the right item is
  // strictly before the left one, so this must stay a strict order: answering true for equal
  // records would swap them.
  const auto before = [](const internal_glyph& a, const internal_glyph& b) {
    return a.x < b.x || (a.x == b.x && a.run < b.run);
  };
  // Bottom-up merge: each pass merges neighbouring blocks of `width` sorted records from one
  // buffer into the other, then the buffers swap roles. With 5 records the widths are 1, 2 and 4,
  // three passes, so the sorted result ends up in `scratch`.
  internal_glyph* from = records;
  internal_glyph* to = scratch;
  for (uint32_t width = 1; width < count; width *= 2) {
    for (uint32_t left = 0; left < count; left += 2 * width) {
      // Both bounds are held to `count`, so a short or missing right half is handled by the copy
      // loops alone. With 5 records and width 2, the block at left 4 gets mid 5 and right 5, and
      // its single record is just carried over.
      const uint32_t mid = left + width < count ? left + width : count;
      const uint32_t right = left + 2 * width < count ? left + 2 * width : count;
      uint32_t i = left;
      uint32_t j = mid;
      uint32_t k = left;
      // Take from the right half only when it is strictly before: ties keep order.
      while (i < mid && j < right) to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < right) to[k++] = from[j++];
    }
    internal_glyph* t = from;
    from = to;
    to = t;
  }
  // After an odd number of passes the sorted records lie in `scratch` and must come back, since
  // the caller frees that buffer and goes on with `records`. With 0 or 1 records no pass runs and
  // nothing is copied.
  if (from != records) platform_memcpy(records, from, count * sizeof(internal_glyph));
}

namespace {

// Vertical presentation forms of punctuation and brackets.
struct internal_form {
  uint16_t character;
  uint16_t form;
};
// Several characters may share one form: U+002C, U+FE50 and U+FF0C all give U+FE10. Both columns
// are 16 bits wide, so replacing a character by its form keeps the number of UTF-16 units, and the
// run limits counted from the original text still fit.
constexpr internal_form internal_vertical_forms[61] = {
    {0x002C, 0xFE10}, {0xFE50, 0xFE10}, {0xFF0C, 0xFE10}, {0x3001, 0xFE11}, {0xFE51, 0xFE11}, {0xFF64, 0xFE11},
    {0x3002, 0xFE12}, {0xFF61, 0xFE12}, {0x003A, 0xFE13}, {0xFE55, 0xFE13}, {0xFF1A, 0xFE13}, {0x003B, 0xFE14},
    {0xFE54, 0xFE14}, {0xFF1B, 0xFE14}, {0x0021, 0xFE15}, {0xFE57, 0xFE15}, {0xFF01, 0xFE15}, {0x003F, 0xFE16},
    {0xFE56, 0xFE16}, {0xFF1F, 0xFE16}, {0x3016, 0xFE17}, {0x3017, 0xFE18}, {0x2026, 0xFE19}, {0x2025, 0xFE30},
    {0x2014, 0xFE31}, {0xFE58, 0xFE31}, {0x2013, 0xFE32}, {0x005F, 0xFE33}, {0xFF3F, 0xFE33}, {0x0028, 0xFE35},
    {0xFE59, 0xFE35}, {0xFF08, 0xFE35}, {0x0029, 0xFE36}, {0xFE5A, 0xFE36}, {0xFF09, 0xFE36}, {0x007B, 0xFE37},
    {0xFE5B, 0xFE37}, {0xFF5B, 0xFE37}, {0x007D, 0xFE38}, {0xFE5C, 0xFE38}, {0xFF5D, 0xFE38}, {0x3014, 0xFE39},
    {0xFE5D, 0xFE39}, {0x3015, 0xFE3A}, {0xFE5E, 0xFE3A}, {0x3010, 0xFE3B}, {0x3011, 0xFE3C}, {0x300A, 0xFE3D},
    {0x300B, 0xFE3E}, {0x3008, 0xFE3F}, {0x3009, 0xFE40}, {0x300C, 0xFE41}, {0xFF62, 0xFE41}, {0x300D, 0xFE42},
    {0xFF63, 0xFE42}, {0x300E, 0xFE43}, {0x300F, 0xFE44}, {0x005B, 0xFE47}, {0xFF3B, 0xFE47}, {0x005D, 0xFE48},
    {0xFF3D, 0xFE48},
};

// Brackets that swap with their partner when the text runs bottom to top.
constexpr uint16_t internal_mirror_pairs[27][2] = {
    {0x0028, 0x0029}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x3008, 0x3009}, {0x300A, 0x300B}, {0x300C, 0x300D},
    {0x300E, 0x300F}, {0x3010, 0x3011}, {0x3014, 0x3015}, {0x3016, 0x3017}, {0xFE17, 0xFE18}, {0xFE35, 0xFE36},
    {0xFE37, 0xFE38}, {0xFE39, 0xFE3A}, {0xFE3B, 0xFE3C}, {0xFE3D, 0xFE3E}, {0xFE3F, 0xFE40}, {0xFE41, 0xFE42},
    {0xFE43, 0xFE44}, {0xFE47, 0xFE48}, {0xFE59, 0xFE5A}, {0xFE5B, 0xFE5C}, {0xFE5D, 0xFE5E}, {0xFF08, 0xFF09},
    {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF5D}, {0xFF62, 0xFF63},
};

}  // namespace

// 0 means that the character has no vertical form. Characters above U+FFFF never match, as the
// table holds 16-bit values.
uint32_t internal_vertical_form(uint32_t c) {
  for (const internal_form& f : internal_vertical_forms) {
    if (f.character == c) return f.form;
  }
  return 0;
}

// Looks at both sides of each pair, so applying it twice gives the character back. The pairs
// include the vertical forms, because the caller mirrors after it has chosen the form: U+0028 may
// have become U+FE35 by then, and must turn into U+FE36.
uint32_t internal_mirror(uint32_t c) {
  for (const auto& pair : internal_mirror_pairs) {
    if (pair[0] == c) return pair[1];
    if (pair[1] == c) return pair[0];
  }
  return c;
}


}  // namespace libicuext_private

namespace {

// Trace sites of the layout.
enum : int32_t {
  // The numbers run on from 301 in the order listed, up to 335 for the last. A name inserted in
  // the middle renumbers all those after it, so the numbers in existing traces would point to
  // other sites; new names belong at the end.
  internal_site_bad_bitmap = 301,
  internal_site_bad_strings,
  internal_site_bad_orientation,
  internal_site_target_size,
  internal_site_working_bitmap,
  internal_site_planes,
  internal_site_objects,
  internal_site_empty_list,
  internal_site_bad_string,
  internal_site_first_string,
  internal_site_run_lists,
  internal_site_piece,
  internal_site_utf16,
  internal_site_font_list,
  internal_site_first_font,
  internal_site_later_font,
  internal_site_value_runs,
  internal_site_font_object,
  internal_site_font_init,
  internal_site_font_instance,
  internal_site_font_run,
  internal_site_run_entries,
  internal_site_paragraph_text,
  internal_site_no_visual_run,
  internal_site_unreadable_run,
  internal_site_glyph_records,
  internal_site_font_properties,
  internal_site_strikeout_metrics,
  internal_site_compose,
  internal_site_opacity,
  internal_site_rotation,
  internal_site_vertical_style,
  internal_site_append_character,
  internal_site_turn,
  internal_site_sort,
};

constexpr uint32_t internal_array_step = 32;
constexpr uint32_t internal_array_max = 65536;
constexpr int32_t internal_piece_max = 4096;
// Glyph positions are held to this range, far outside any bitmap, so that
// sums of positions, shifts and baselines never overflow.
constexpr double internal_position_limit = 16777216.0;

// trunc() of a position into the held range; 0 for NaN.
int32_t internal_trunc(double v) {
  // NaN is the only value unequal to itself. Converting NaN or a value outside the integer's range
  // is undefined in C++, so both are dealt with before the cast. The cast cuts toward zero:
  // callers that add 0.5 get 3 for 2.6, but -2 for -2.6.
  if (!(v == v)) return 0;
  if (v > internal_position_limit) v = internal_position_limit;
  if (v < -internal_position_limit) v = -internal_position_limit;
  return static_cast<int32_t>(v);
}

// A heap array that grows by 32 items up to 65,536 items (trivial items only).
template <class T>
class internal_array {
 public:
  internal_array() = default;
  // The destructor frees the block, so a copy sharing the pointer would free it twice.
  internal_array(const internal_array&) = delete;
  internal_array& operator=(const internal_array&) = delete;
  ~internal_array() { callmem_deallocate(items_); }

  // false at the limit or when the heap refuses; the array is then unchanged.
  bool push(const T& item) {
    // Growing may move the block. `item` must therefore not refer to an element of this same
    // array, and references or pointers to elements taken earlier must not be used after a push.
    if (count_ >= internal_array_max) return false;
    if (count_ == capacity_) {
      const uint32_t capacity = capacity_ + internal_array_step;
      void* grown = callmem_reallocate(items_, capacity, sizeof(T));
      if (grown == nullptr) return false;
      items_ = static_cast<T*>(grown);
      capacity_ = capacity;
    }
    items_[count_++] = item;
    return true;
  }
  // Gives the block back and leaves an empty array that can be filled again; calling it twice in a
  // row does no harm, as the pointer and both counts are zeroed.
  void reset() {
    callmem_deallocate(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }
  // Empties the array, keeping its block for the next items.
  void clear() { count_ = 0; }
  uint32_t count() const { return count_; }
  T& operator[](uint32_t i) { return items_[i]; }
  const T& operator[](uint32_t i) const { return items_[i]; }
  T* data() { return items_; }

 private:
  T* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// One script run of the current paragraph, with what its font object was
// opened with and the properties read back once it opened. Runs whose font
// would open alike share the font object and font instance of the first of
// them (their owner), which answer alike for every run.
struct internal_run_font {
  // `font` is destroyed and `instance` released only through the entry with `owner` set; the other
  // entries borrow both. `requested` is what the logical font asked for and is what later runs are
  // compared with, while `properties` is what the opened font reports and is what drawing uses.
  libftext_object_t font;
  LEFontInstance* instance;
  int32_t script_code;
  int32_t rotation;
  bool owner;
  int32_t physical_font;
  libicuext_logicalfont_props_t requested;
  libicuext_logicalfont_props_t properties;
};

// Colour, opacity, underline and strikeout count as well, although they do not alter the shapes:
// drawing reads them through the shared entry, so two runs that differ only in colour need entries
// and font objects of their own.
bool internal_same_properties(const libicuext_logicalfont_props_t& a, const libicuext_logicalfont_props_t& b) {
  return a.height == b.height && a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.resolution == b.resolution &&
         a.spacing == b.spacing && a.stretching == b.stretching && a.xbold == b.xbold && a.xitalic == b.xitalic &&
         a.underline == b.underline && a.strikeout == b.strikeout && a.opacity == b.opacity &&
         a.colour.red == b.colour.red && a.colour.green == b.colour.green && a.colour.blue == b.colour.blue;
}

// What the layout learnt of one glyph of one font object in the current
// paragraph: its box, and its coverage once drawn. A glyph recurs many times
// in a paragraph; loading and rendering it once gives the same pixels, as a
// font object always renders a glyph alike.
struct internal_cached_glyph {
  // Slots are cleared with zero bytes, so a zero handle is what marks a slot as free, and no
  // lookup may be made for font 0.
  libftext_object_t font;  // 0: a free slot
  int32_t glyph;
  int32_t box_present;
  int32_t box_width;
  int32_t box_height;
  int32_t box_x;
  int32_t box_y;
  int32_t coverage;  // offset in the coverage bytes, or one of the marks below
};
// Copies the glyph box between a record and a kept glyph.
template <class From, class To>
void internal_copy_box(const From& from, To* to) {
  to->box_present = from.box_present;
  to->box_width = from.box_width;
  to->box_height = from.box_height;
  to->box_x = from.box_x;
  to->box_y = from.box_y;
}

// Both marks are negative, so a test for `coverage >= 0` is enough to tell a kept offset from
// either of them.
constexpr int32_t internal_coverage_unknown = -1;  // not drawn yet
constexpr int32_t internal_coverage_direct = -2;   // drawn by the font object each time

// Glyphs by font object and index, in an open-addressed table, and their
// coverage bytes. Bounded, so that a paragraph of large glyphs in many fonts
// keeps to a modest amount of memory; past the bounds (or when the heap
// refuses) glyphs simply go uncached.
class internal_glyph_cache {
 public:
  internal_glyph_cache() = default;
  internal_glyph_cache(const internal_glyph_cache&) = delete;
  internal_glyph_cache& operator=(const internal_glyph_cache&) = delete;
  ~internal_glyph_cache() {
    callmem_deallocate(slots_);
    callmem_deallocate(bytes_);
  }

  // The slot of (font, glyph), a new one (font 0 and *fresh) when unknown;
  // null when the table is full.
  internal_cached_glyph* find(libftext_object_t font, int32_t glyph, bool* fresh) {
    *fresh = false;
    // The table is first allocated when a glyph is looked up, so a layout without glyphs costs
    // nothing here.
    if (capacity_ == 0 && !grow()) return nullptr;
    internal_cached_glyph* s = probe(font, glyph);
    if (s->font != 0) return s;
    // At most half the slots are filled: with 256 slots the 129th glyph makes the table grow. The
    // free half is what ends the search in probe(). Growing moves the slots, so the place is
    // looked up again, and a slot pointer from an earlier call is no longer valid after it.
    if (2 * (count_ + 1) > capacity_) {
      if (!grow()) return nullptr;
      s = probe(font, glyph);
    }
    *s = {};
    s->font = font;
    s->glyph = glyph;
    s->coverage = internal_coverage_unknown;
    ++count_;
    *fresh = true;
    return s;
  }

  // Keeps `n` coverage bytes; their offset, or -1 past the bounds.
  int32_t keep(const uint8_t* coverage, uint32_t n) {
    // The size of the single glyph is tested first, so `used_ + n` stays far below the range of 32
    // bits. A refused glyph changes nothing in the cache.
    if (n > internal_glyph_bytes_max || used_ + n > internal_bytes_max) return -1;
    if (used_ + n > room_) {
      // The room starts at 16384 bytes and doubles until the new bytes fit: with 16000 bytes used,
      // 1000 more need 17000, so the room becomes 32768. Callers get an offset instead of a
      // pointer because the reallocation may move the bytes.
      uint32_t room = room_ == 0 ? 16384 : room_;
      while (room < used_ + n) room *= 2;
      if (room > internal_bytes_max) room = internal_bytes_max;
      void* grown = callmem_reallocate(bytes_, room, 1);
      if (grown == nullptr) return -1;
      bytes_ = static_cast<uint8_t*>(grown);
      room_ = room;
    }
    platform_memcpy(bytes_ + used_, coverage, n);
    const int32_t at = static_cast<int32_t>(used_);
    used_ += n;
    return at;
  }
  // The pointer holds only until the next keep(), which may move the block. `at` must be an offset
  // that keep() returned, not one of the negative marks.
  const uint8_t* coverage(int32_t at) const { return bytes_ + at; }

  // Forgets every glyph (their font objects are going), keeping the memory.
  void clear() {
    // With no glyph stored the slots are already all free, or not allocated at all, so there is
    // nothing to wipe. Resetting `used_` makes every offset handed out before meaningless, which
    // is why the slots holding them have to go in the same step.
    if (count_ > 0) platform_memset(slots_, 0, capacity_ * sizeof(internal_cached_glyph));
    count_ = 0;
    used_ = 0;
  }

 private:
  // The slot limit must stay a power of two, as the table doubles from 256 and probe() masks with
  // the capacity minus 1. With half the slots in use at most, 65536 slots hold 32768 glyphs. One
  // glyph may keep up to 16384 bytes, all of them together 4 MiB.
  static constexpr uint32_t internal_slots_max = 1u << 16;
  static constexpr uint32_t internal_glyph_bytes_max = 128 * 128;
  static constexpr uint32_t internal_bytes_max = 4u << 20;

  // Both factors are odd, so under a power-of-two mask different low bits of the glyph index give
  // different start slots: glyphs 0 to 255 of one font start at 256 different slots of the
  // smallest table. Collisions come mainly from mixing several fonts.
  static uint32_t hash(libftext_object_t font, int32_t glyph) {
    return (font * 0x9E3779B1u) ^ (static_cast<uint32_t>(glyph) * 0x85EBCA77u);
  }
  // The slot holding (font, glyph), else the free slot where it would go.
  internal_cached_glyph* probe(libftext_object_t font, int32_t glyph) {
    // Steps on by one slot, wrapping at the end through the mask, until the key or a free slot
    // turns up. It needs a table with at least one free slot; find() sees to that by growing in
    // time.
    const uint32_t mask = capacity_ - 1;
    uint32_t i = hash(font, glyph) & mask;
    while (slots_[i].font != 0 && (slots_[i].font != font || slots_[i].glyph != glyph)) i = (i + 1) & mask;
    return &slots_[i];
  }
  // The new table is filled before the old one is freed, so a refusal by the heap or the limit
  // leaves the cache as it was. Glyphs are placed anew because the mask has changed; no key
  // comparison is needed, as keys in the old table are unique.
  bool grow() {
    const uint32_t capacity = capacity_ == 0 ? 256 : 2 * capacity_;
    if (capacity > internal_slots_max) return false;
    auto* slots = callmem_allocate_array<internal_cached_glyph>(capacity);
    if (slots == nullptr) return false;
    platform_memset(slots, 0, capacity * sizeof(internal_cached_glyph));
    const uint32_t mask = capacity - 1;
    for (uint32_t k = 0; k < capacity_; ++k) {
      const internal_cached_glyph& s = slots_[k];
      if (s.font == 0) continue;
      uint32_t i = hash(s.font, s.glyph) & mask;
      while (slots[i].font != 0) i = (i + 1) & mask;
      slots[i] = s;
    }
    callmem_deallocate(slots_);
    slots_ = slots;
    capacity_ = capacity;
    return true;
  }

  internal_cached_glyph* slots_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  uint8_t* bytes_ = nullptr;
  uint32_t used_ = 0;
  uint32_t room_ = 0;
};

// How the glyphs of each run stand in the vertical orientations 5 to 8.
struct internal_vertical {
  // `upright`, `natural` and `opposite` are rotation codes handed to the font object: 0 lies along
  // the line, 3 is half turned, 1 and 2 stand upright once the bitmap is turned. `mirror` asks for
  // swapped brackets and `clockwise` is the direction of the final turn.
  int32_t upright;
  int32_t natural;
  int32_t opposite;
  bool mirror;
  bool clockwise;
};
// The columns of a row depend on each other. Upright glyphs are drawn lying in the working bitmap,
// so code 1 goes with the clockwise turn and code 2 with the other; changing `clockwise` alone
// would put them upside down.
constexpr internal_vertical internal_verticals[4] = {
    {1, 3, 0, false, true},  // 5 v-ltr-ttb
    {2, 0, 3, true, false},  // 6 v-ltr-btt
    {1, 0, 3, false, true},  // 7 v-rtl-ttb
    {2, 3, 0, true, false},  // 8 v-rtl-btt
};

bool internal_is_complex(int32_t script_code) {
  return script_code == libicuext_script_arabic || script_code == libicuext_script_devanagari ||
         script_code == libicuext_script_thai;
}

// run() prepares the bitmaps, takes one paragraph at a time and turns the result at the end.
// paragraph() gathers text and runs through add_piece() and add_script_run(), then lines() calls
// build_records() and draw_line() for each line. Only the baseline, the stop flag and reusable
// buffers pass from one paragraph to the next. A false result fails the call, while the stop flag
// ends it early with what has been drawn.
class internal_layout {
 public:
  internal_layout(rootclass_object_t target, bool alpha, int32_t orientation)
      : target_(target), alpha_(alpha), o_(orientation) {}
  internal_layout(const internal_layout&) = delete;
  internal_layout& operator=(const internal_layout&) = delete;
  // Also the clean-up for every early return of run(). The paragraph goes first, because its font
  // objects were initialised with `context_`, which is destroyed further down.
  ~internal_layout() {
    end_paragraph();
    if (working_ != 0) {
      if (alpha_) {
        bmp_a_object_destroy(working_);
      } else {
        bmp_rgba_object_destroy(working_);
      }
    }
    if (paragraph_text_ != 0) ustring_object_destroy(paragraph_text_);
    if (piece_ != 0) ustring_object_destroy(piece_);
    if (bytes_ != 0) mstring_object_destroy(bytes_);
    if (context_ != 0) libftext_context_object_destroy(context_);
    if (scratch_ != 0) bmp_a_object_destroy(scratch_);
    for (bmp_a_object_t sized : sized_scratch_) {
      if (sized != 0) bmp_a_object_destroy(sized);
    }
    callmem_deallocate(piece_units_);
  }

  // The whole layout; 1 or 0 (traced).
  int run(blist_object_t strings);

 private:
  bool vertical() const { return o_ >= 5; }
  // Only valid in the vertical orientations; a smaller `o_` would index before the table.
  const internal_vertical& vertical_row() const { return internal_verticals[o_ - 5]; }
  bool fail(int32_t site) {
    internal_trace(site);
    return false;
  }
  // Ends the layout early without failing.
  void stop(int32_t site) {
    internal_trace(site);
    stop_ = true;
  }

  bool set_up(blist_object_t strings);
  bool paragraph(blist_object_t strings, uint32_t first, uint32_t end);
  bool add_piece(const internal_string* s, bool first_of_paragraph, int32_t* offset);
  bool add_script_run(const internal_string* s, const UChar* units, int32_t start, int32_t limit, int32_t offset,
                      UScriptCode script);
  bool append_run_characters(const UChar* units, int32_t start, int32_t limit, libftext_object_t font,
                             int32_t rotation);
  bool to_utf16(ustring_object_t text, UChar** units, int32_t* count);
  bool lines();
  bool build_records(const pl_line* line);
  bool read_run(const pl_line* line, int32_t index, const pl_visualRun** run, int32_t* count,
                const LEGlyphID** glyphs, const float** positions, const le_int32** map, uint32_t* entry);
  int32_t code_point_at(int32_t index) const;
  void find_box(internal_glyph* record);
  void draw_glyph(const internal_glyph& record, const bmp_pos_t& position);
  bmp_a_object_t sized_scratch(const bmp_dim_t& size);
  bool draw_line(bool first_line, bool last_line);
  bool draw_lines_under_and_through(uint32_t lo, uint32_t hi, int32_t shift, bool strikeout);
  bool compose_rectangle(int32_t left, int32_t right, int32_t y, int32_t height, const bmp_color_t& colour,
                         int32_t opacity);
  void end_paragraph();
  bool turn();

  // The call.
  rootclass_object_t target_;
  bool alpha_;
  int32_t o_;

  // The drawing bitmap (the target, or the working bitmap for o 5 to 8).
  rootclass_object_t drawing_ = 0;
  rootclass_object_t working_ = 0;
  // Measured on the drawing bitmap, so for vertical text the line length is the height of the
  // target and the depth its width.
  int32_t line_length_ = 0;
  int32_t depth_ = 0;

  ustring_object_t paragraph_text_ = 0;
  ustring_object_t piece_ = 0;
  mstring_object_t bytes_ = 0;
  libftext_context_object_t context_ = 0;
  UChar* piece_units_ = nullptr;

  // The current paragraph.
  pl_fontRuns* font_runs_ = nullptr;
  pl_valueRuns* script_runs_ = nullptr;
  pl_localeRuns* locale_runs_ = nullptr;
  pl_paragraph* paragraph_ = nullptr;
  internal_array<internal_run_font> run_fonts_;
  // Holds the text the paragraph was created from and is also read by code_point_at(), so it has
  // to live until the paragraph is closed.
  UChar* text_units_ = nullptr;
  int32_t text_count_ = 0;
  int32_t align_ = 0;
  int32_t vertical_style_ = 0;
  int32_t ascent_ = 0;
  int32_t descent_ = 0;
  int32_t line_height_ = 0;
  int32_t underline_offset_ = 0;
  int32_t underline_thickness_ = 0;

  // The glyphs of the paragraph met so far, and a bitmap to compose a kept
  // coverage from (made on first use).
  internal_glyph_cache glyphs_;
  bmp_a_object_t scratch_ = 0;
  static constexpr uint32_t internal_sized_scratch_count = 16;
  bmp_a_object_t sized_scratch_[internal_sized_scratch_count] = {};

  // The current line.
  internal_array<internal_glyph> records_;
  // Set when the line has a run with rotation 3. It makes build_records() sort the glyphs and
  // moves underlines and strikeouts to the turned side.
  bool half_turned_line_ = false;

  // Across paragraphs.
  bool baseline_set_ = false;
  int32_t baseline_ = 0;
  bool stop_ = false;
};

// The first string opens a paragraph whatever its join says, since the inner loop starts looking
// one further on. Joins 1, 3, 2, 1 give the paragraphs [0, 3) and [3, 4).
int internal_layout::run(blist_object_t strings) {
  if (!set_up(strings)) return 0;
  const uint32_t count = static_cast<uint32_t>(blist_get_count(strings));
  uint32_t first = 0;
  while (first < count && !stop_) {
    uint32_t end = first + 1;
    while (end < count && libicuext_string_get_join(blist_get_item(strings, end)) != libicuext_join_paragraph) ++end;
    const bool ok = paragraph(strings, first, end);
    // Comes before the result is tested, so the fonts and run lists of a paragraph are released
    // whether it succeeded or not.
    end_paragraph();
    if (!ok) return 0;
    first = end;
  }
  // Reached after an early stop as well, so vertical text laid out so far still gets to the
  // target; after a failure the turn is skipped and the target keeps its content.
  return turn() ? 1 : 0;
}

bool internal_layout::set_up(blist_object_t strings) {
  bmp_dim_t size{};
  const int got = alpha_ ? bmp_a_get_data(target_, &size, nullptr, nullptr)
                         : bmp_rgba_get_data(target_, &size, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (got == 0) return fail(internal_site_target_size);
  drawing_ = target_;
  if (vertical()) {
    // Width and height are swapped: a target 300 wide and 500 high gets a working bitmap 500 wide
    // and 300 high, in which the vertical lines run horizontally.
    const bmp_dim_t turned{size.height, size.width};
    working_ = alpha_ ? bmp_a_object_create() : bmp_rgba_object_create();
    if (working_ == 0) return fail(internal_site_working_bitmap);
    const int made = alpha_ ? bmp_a_init(working_, &turned, 0, 0) : bmp_rgba_init(working_, &turned, 0, nullptr, 0);
    if (made == 0) return fail(internal_site_working_bitmap);
    drawing_ = working_;
  }
  uint32_t bytes = 0;
  uint8_t* planes[4] = {};
  bmp_dim_t drawing_size{};
  const int planes_ok =
      alpha_ ? bmp_a_get_data(drawing_, &drawing_size, &bytes, &planes[0])
             : bmp_rgba_get_data(drawing_, &drawing_size, &bytes, &planes[0], &planes[1], &planes[2], &planes[3]);
  if (planes_ok == 0) return fail(internal_site_planes);
  // Clears the bitmap that is drawn into. For the horizontal orientations that is the target
  // itself, so a failure from here on leaves it without its old content. A coverage bitmap fills
  // only the first entry, and the others stay null and are skipped.
  for (uint8_t* plane : planes) {
    if (plane != nullptr) platform_memset(plane, 0, bytes);
  }
  line_length_ = drawing_size.width;
  depth_ = drawing_size.height;

  paragraph_text_ = ustring_object_create();
  piece_ = ustring_object_create();
  bytes_ = mstring_object_create();
  context_ = libftext_context_object_create();
  if (paragraph_text_ == 0 || piece_ == 0 || bytes_ == 0 || context_ == 0 || libftext_context_init(context_) == 0) {
    return fail(internal_site_objects);
  }
  const int32_t count = blist_get_count(strings);
  if (count <= 0) return fail(internal_site_empty_list);
  // A negative join means a bad handle or an uninitialised string, so a bad later string fails the
  // call before anything is drawn. The first string is left to paragraph(), which traces it under
  // a site of its own.
  for (int32_t i = 1; i < count; ++i) {
    if (libicuext_string_get_join(blist_get_item(strings, static_cast<uint32_t>(i))) < 0) {
      return fail(internal_site_bad_string);
    }
  }
  return true;
}

bool internal_layout::paragraph(blist_object_t strings, uint32_t first, uint32_t end) {
  if (ustring_clear(paragraph_text_) == 0) return fail(internal_site_paragraph_text);
  // The lists are filled run by run in add_script_run() and released by end_paragraph(), also when
  // one of them could not be made.
  font_runs_ = libicu_pl_openEmptyFontRuns(8);
  script_runs_ = libicu_pl_openEmptyValueRuns(8);
  locale_runs_ = libicu_pl_openEmptyLocaleRuns(8);
  if (font_runs_ == nullptr || script_runs_ == nullptr || locale_runs_ == nullptr) {
    return fail(internal_site_run_lists);
  }
  const internal_string* head = internal_string_get(blist_get_item(strings, first));
  if (head == nullptr || head->initialised != 1) return fail(internal_site_first_string);
  align_ = head->align;
  int32_t spacing = head->line_spacing;
  if (spacing < -100) spacing = -100;
  if (spacing > 100) spacing = 100;
  if (vertical()) {
    vertical_style_ = libicuext_string_get_vertical_style(blist_get_item(strings, first));
    if (vertical_style_ == -1) return fail(internal_site_vertical_style);
  }
  // add_script_run() raises both to the largest value among the paragraph's runs, so they have to
  // start from 0 for every paragraph.
  underline_offset_ = underline_thickness_ = 0;

  int32_t offset = 0;
  for (uint32_t i = first; i < end; ++i) {
    const internal_string* s = internal_string_get(blist_get_item(strings, i));
    if (s == nullptr || s->initialised != 1) return fail(internal_site_bad_string);
    if (!add_piece(s, i == first, &offset)) return false;
  }
  // A paragraph without text takes no line: the baseline stays where it is for the next one.
  if (ustring_is_empty(paragraph_text_) == 1) return true;
  if (!to_utf16(paragraph_text_, &text_units_, &text_count_)) return false;
  if (text_count_ < 1) return true;

  // Level 1 makes the paragraph right to left. The vertical orientations use 0, as their direction
  // comes from the rotation codes and the final turn.
  const UBiDiLevel level = (o_ == 2 || o_ == 4) ? 1 : 0;
  LEErrorCode status = LE_NO_ERROR;
  paragraph_ = libicu_pl_create(text_units_, text_count_, font_runs_, nullptr, script_runs_, locale_runs_, level,
                                false, &status);
  // A paragraph that cannot be created is left out without a trace, and the layout goes on with
  // the next one.
  if (paragraph_ == nullptr) return true;

  ascent_ = libicu_pl_getAscent(paragraph_);
  descent_ = libicu_pl_getDescent(paragraph_);
  const int32_t leading = libicu_pl_getLeading(paragraph_);
  int32_t h = ascent_ + descent_ + leading;
  // Positive spacing widens up to double the height, negative spacing narrows down to half. With a
  // height of 20, spacing 50 gives 1.5 * 20 + 0.5, cut to 30; -50 gives 0.75 * 20 + 0.5, cut to
  // 15; -100 gives 10.
  if (spacing != 0) {
    const double v = spacing;
    h = internal_trunc((v / (v > 0 ? 100.0 : 200.0) + 1.0) * h + 0.5);
  }
  // A negative height makes the lines climb. For 5 and 8 this follows from the final turn: the
  // clockwise turn brings the bottom of the working bitmap to the left of the target, where
  // orientation 5 begins, and the other turn brings it to the right, where 8 begins.
  if (o_ == 3 || o_ == 4 || o_ == 5 || o_ == 8) h = -h;
  line_height_ = h;
  // Only the first paragraph with a layout places the baseline; later ones go on from where the
  // lines before them ended. With depth 100 and descent 4, climbing lines start at 100 - 4 - 2 =
  // 94.
  if (!baseline_set_) {
    baseline_ = (o_ == 1 || o_ == 2 || o_ == 6 || o_ == 7) ? ascent_ + 1 : depth_ - descent_ - 2;
    baseline_set_ = true;
  }
  return lines();
}

// The UTF-16 units of `text` in a new heap block; count 0 (and no block) for
// an empty conversion.
bool internal_layout::to_utf16(ustring_object_t text, UChar** units, int32_t* count) {
  *units = nullptr;
  *count = 0;
  // `bytes_` is one buffer shared by all conversions and is overwritten by the next, which is why
  // the units are copied into a block of their own below. The caller owns that block and must have
  // freed its previous one, as the pointer is overwritten.
  if (stringconv_mstring_utf16_from_ustring(bytes_, text, 0, 0) == 0) return fail(internal_site_utf16);
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (mstring_get_view(bytes_, &bytes, &length) == 0) return fail(internal_site_utf16);
  const uint32_t n = length / 2;
  if (n == 0) return true;
  *units = callmem_allocate_array<UChar>(n);
  if (*units == nullptr) return fail(internal_site_utf16);
  platform_memcpy(*units, bytes, n * sizeof(UChar));
  *count = static_cast<int32_t>(n);
  return true;
}

bool internal_layout::add_piece(const internal_string* s, bool first_of_paragraph, int32_t* offset) {
  if (ustring_clear(piece_) == 0) return fail(internal_site_piece);
  // The joining space becomes part of this string's piece, so it is set in this string's fonts and
  // counts toward the 4096 characters kept below. On the first string of a paragraph the join is
  // ignored.
  if (!first_of_paragraph && s->join == libicuext_join_space && ustring_char_extend(piece_, 0x20) == 0) {
    return fail(internal_site_piece);
  }
  if (ustring_concat(piece_, s->characters) == 0) return fail(internal_site_piece);
  if (ustring_is_empty(piece_) == 1) return true;
  if (ustring_length(piece_) > internal_piece_max && ustring_trunc(piece_, internal_piece_max, 0) == 0) {
    return fail(internal_site_piece);
  }
  if (ustring_remove_eol(piece_, piece_) == 0) return fail(internal_site_piece);
  // Tested again because a piece made of line ends alone is empty only after they are removed.
  if (ustring_is_empty(piece_) == 1) return true;

  callmem_deallocate(piece_units_);
  piece_units_ = nullptr;
  int32_t units = 0;
  if (!to_utf16(piece_, &piece_units_, &units)) return false;
  if (units < 1) return true;
  const int32_t fonts = blist_get_count(s->fonts);
  if (fonts < 0) return fail(internal_site_font_list);
  // A string without fonts adds neither text nor runs. The offset stays put too, so the runs of
  // the next string still match the paragraph text.
  if (fonts == 0) return true;

  UErrorCode status = U_ZERO_ERROR;
  scriptrun_t* runs = libicu_uscript_openRun(piece_units_, units, &status);
  if (runs != nullptr && U_SUCCESS(status)) {
    int32_t start = 0;
    int32_t limit = 0;
    UScriptCode script = USCRIPT_COMMON;
    // `start` and `limit` count UTF-16 units within this piece; `*offset`, the units of the pieces
    // before it, turns them into positions in the paragraph.
    while (libicu_uscript_nextRun(runs, &start, &limit, &script)) {
      if (!add_script_run(s, piece_units_, start, limit, *offset, script)) {
        libicu_uscript_closeRun(runs);
        return false;
      }
    }
  }
  if (runs != nullptr) libicu_uscript_closeRun(runs);
  // Horizontal text is added whole, after its runs. Vertical text has already gone in, run by run
  // with its characters exchanged, through append_run_characters(); adding it here would double
  // it.
  if (!vertical() && ustring_concat(paragraph_text_, piece_) == 0) return fail(internal_site_paragraph_text);
  *offset += units;
  return true;
}

bool internal_layout::add_script_run(const internal_string* s, const UChar* units, int32_t start, int32_t limit,
                                     int32_t offset, UScriptCode script) {
  const int32_t code = libicuext_script_code_from_uscript(script);
  // Font choice: the first later font whose script has the run's base script,
  // else the default font.
  const libicuext_logicalfont_object_t default_font = blist_get_item(s->fonts, 0);
  if (libicuext_logicalfont_object_is(default_font) == 0) return fail(internal_site_first_font);
  libicuext_logicalfont_object_t chosen = default_font;
  const char* locale = libicuext_script_code_locale(code);
  const int32_t fonts = blist_get_count(s->fonts);
  // Bases are compared, so a font for 3602 serves a run with code 3600. The locale then comes from
  // the font's own code, which may name the variant more closely; with the default font it comes
  // from the run's code.
  for (int32_t k = 1; k < fonts; ++k) {
    const libicuext_logicalfont_object_t f = blist_get_item(s->fonts, static_cast<uint32_t>(k));
    if (libicuext_logicalfont_object_is(f) == 0) return fail(internal_site_later_font);
    const int32_t font_code = libicuext_logicalfont_get_uniscript(f);
    if (libicuext_script_code_base(font_code) == libicuext_script_code_base(code)) {
      chosen = f;
      locale = libicuext_script_code_locale(font_code);
      break;
    }
  }
  const int32_t id = libicuext_logicalfont_get_physical_font(chosen);
  libicuext_logicalfont_props_t properties{};
  if (libicuext_logicalfont_get_font_properties(chosen, &properties) == 0) return fail(internal_site_first_font);

  // The run lists take the end of each run in units of the whole paragraph: with 10 units before
  // this piece, a run from 3 to 8 ends at 18. Limits must rise from call to call, which the order
  // of pieces and runs provides.
  const int32_t run_limit = offset + limit;
  if (libicu_pl_addValueRun(script_runs_, script, run_limit) < 0 ||
      libicu_pl_addLocaleRun(locale_runs_, locale, run_limit) < 0) {
    return fail(internal_site_value_runs);
  }
  // Complex scripts are shaped from the face as it is.
  if (internal_is_complex(code)) properties.spacing = properties.stretching = properties.xbold = properties.xitalic = 0;

  int32_t rotation = 0;
  if (vertical()) {
    const internal_vertical& row = vertical_row();
    // The order of the tests matters: Han and Hiragana stand upright under every vertical style,
    // and only the other scripts look at the style. Under the upright style the complex scripts
    // still lie along the line, the natural way.
    if (code == libicuext_script_han || code == libicuext_script_hiragana) {
      rotation = row.upright;
    } else if (vertical_style_ == libicuext_vertical_upright) {
      rotation = internal_is_complex(code) ? row.natural : row.upright;
    } else if (vertical_style_ == libicuext_vertical_opposite) {
      rotation = row.opposite;
    } else if (vertical_style_ == libicuext_vertical_natural) {
      rotation = row.natural;
    }
  }

  // The same physical font, properties and rotation open the same font: an
  // earlier run's object serves (its glyphs, measures and drawing are alike).
  const internal_run_font* same = nullptr;
  // Only owners are compared, as the other entries repeat an owner. The comparison takes the
  // properties as requested, after the complex scripts had theirs zeroed, so two such runs can
  // share a font although their logical fonts differ in spacing.
  for (uint32_t k = 0; k < run_fonts_.count() && same == nullptr; ++k) {
    const internal_run_font& e = run_fonts_[k];
    if (e.owner && e.physical_font == id && e.rotation == rotation && internal_same_properties(e.requested, properties)) {
      same = &e;
    }
  }
  const libftext_object_t font = same != nullptr ? same->font : libftext_object_create();
  if (font == 0) return fail(internal_site_font_object);
  // Copied out before the push, because `same` points into the array and the push may move it.
  // After the push `same` is only tested for null.
  const libicuext_logicalfont_props_t opened = same != nullptr ? same->properties : libicuext_logicalfont_props_t{};
  LEFontInstance* const shared = same != nullptr ? same->instance : nullptr;
  // A new font enters the array before it is initialised, so that whatever fails from here on,
  // end_paragraph() finds and destroys it. Only when the push itself fails does the font have to
  // be destroyed on the spot.
  if (!run_fonts_.push({font, shared, code, rotation, same == nullptr, id, properties, opened})) {
    if (same == nullptr) libftext_object_destroy(font);
    return fail(internal_site_run_entries);
  }
  internal_run_font& entry = run_fonts_[run_fonts_.count() - 1];
  if (same == nullptr) {
    if (libftext_init(font, context_, id, &properties, rotation) == 0) return fail(internal_site_font_init);
    if (libftext_get_font_properties(font, &entry.properties) == 0) return fail(internal_site_font_properties);
  }
  if (same == nullptr) {
    ExternalCallBack table{};
    internal_fill_call_back(&table, font);
    LEErrorCode status = LE_NO_ERROR;
    entry.instance = libicu_le_extfontCreate(&table, &status);
  }
  if (entry.instance == nullptr) return fail(internal_site_font_instance);
  if (libicu_pl_addFontRun(font_runs_, entry.instance, run_limit) < 0) return fail(internal_site_font_run);

  // The offset is two thirds of the descent, in whole pixels: descent 10 gives 20 / 3 = 6. Taking
  // the largest over the runs puts all underlines of a paragraph at one height, even where font
  // sizes change.
  const int32_t under = 2 * libftext_get_descent(font) / 3;
  if (under > underline_offset_) underline_offset_ = under;
  const int32_t thickness = libftext_get_underline_thickness(font);
  if (thickness > underline_thickness_) underline_thickness_ = thickness;

  if (vertical()) return append_run_characters(units, start, limit, font, rotation);
  return true;
}

// Vertical text: the run's characters go into the paragraph text, upright
// runs with the vertical forms the font has and, read bottom to top, with
// their brackets mirrored.
bool internal_layout::append_run_characters(const UChar* units, int32_t start, int32_t limit, libftext_object_t font,
                                            int32_t rotation) {
  const bool upright = rotation == 1 || rotation == 2;
  for (int32_t i = start; i < limit; ++i) {
    uint32_t c = units[i];
    // Joins a surrogate pair into one character, so that D840 DC0B becomes 0x2000B. The second
    // unit is looked for within the run only, and an unpaired surrogate goes on as it is.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < limit && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (upright) {
      const uint32_t form = internal_vertical_form(c);
      // The form is used only if this run's font has it, otherwise the plain character stays.
      // Mirroring comes second and works on either of them. Both replacements keep the number of
      // UTF-16 units.
      if (form != 0 && libftext_has_code_support(font, form) == 1) c = form;
      if (vertical_row().mirror) c = internal_mirror(c);
    }
    if (ustring_char_extend(paragraph_text_, c) == 0) return fail(internal_site_append_character);
  }
  return true;
}

bool internal_layout::lines() {
  // Lines break one ascent short of the full length: a length of 300 with ascent 20 breaks at 280.
  const float width = static_cast<float>(line_length_ - ascent_);
  pl_line* line = libicu_pl_nextLine(paragraph_, width);
  bool first_line = true;
  bool ok = true;
  while (true) {
    // Tested before the end of the text, so that when the last line fills the block the stop flag
    // is set and no further paragraph is prepared. With depth 100 and descent 5, a baseline at 96
    // reaches 101 and stops; climbing lines stop when the baseline is less than one ascent from
    // the top. A height of 0 would set all lines on top of each other.
    if (line_height_ == 0 || (line_height_ > 0 && baseline_ + descent_ > depth_) ||
        (line_height_ < 0 && baseline_ < ascent_)) {
      stop_ = true;
      break;
    }
    if (line == nullptr) break;
    // The next line is fetched before this one is drawn, because only its absence tells that this
    // is the paragraph's last line, which is not justified. Every way out of the loop past this
    // point closes `next`, and `line` is closed after the loop.
    pl_line* next = libicu_pl_nextLine(paragraph_, width);
    if (libicu_pl_countLineRuns(line) < 1) {
      stop(internal_site_no_visual_run);
      libicu_pl_closeLine(next);
      break;
    }
    ok = build_records(line);
    // build_records() also returns true when it met an unreadable run and set the stop flag; the
    // records are incomplete then, so the line is not drawn.
    if (ok && !stop_) ok = draw_line(first_line, next == nullptr);
    if (!ok || stop_) {
      libicu_pl_closeLine(next);
      break;
    }
    // Moves on after the last line too, so the baseline is already in place for the next
    // paragraph.
    baseline_ += line_height_;
    libicu_pl_closeLine(line);
    line = next;
    first_line = false;
  }
  libicu_pl_closeLine(line);
  records_.reset();
  return ok;
}

// Reads visual run `index` of the line; false (stop flag set) when it has no
// glyphs or lacks glyphs, positions, map or font, or its font instance is not
// one of the paragraph's.
bool internal_layout::read_run(const pl_line* line, int32_t index, const pl_visualRun** run, int32_t* count,
                               const LEGlyphID** glyphs, const float** positions, const le_int32** map,
                               uint32_t* entry) {
  *run = libicu_pl_getLineVisualRun(line, index);
  *count = *run == nullptr ? 0 : libicu_pl_getVisualRunGlyphCount(*run);
  if (*count <= 0) {
    stop(internal_site_unreadable_run);
    return false;
  }
  *glyphs = libicu_pl_getVisualRunGlyphs(*run);
  *positions = libicu_pl_getVisualRunPositions(*run);
  *map = libicu_pl_getVisualRunGlyphToCharMap(*run);
  const LEFontInstance* instance = libicu_pl_getVisualRunFont(*run);
  *entry = run_fonts_.count();
  // Runs that share an instance all resolve to the first entry with it, the owner, as owners are
  // pushed before their sharers. Neighbouring runs with the same font thus get the same entry
  // number, which lets an underline pass through them in one piece.
  for (uint32_t i = 0; i < run_fonts_.count() && instance != nullptr; ++i) {
    if (run_fonts_[i].instance == instance) {
      *entry = i;
      break;
    }
  }
  if (*glyphs == nullptr || *positions == nullptr || *map == nullptr || *entry == run_fonts_.count()) {
    stop(internal_site_unreadable_run);
    return false;
  }
  return true;
}

// The character of the paragraph text at UTF-16 index `index`.
int32_t internal_layout::code_point_at(int32_t index) const {
  // 0 stands for no character, both for an index outside the text and for a high surrogate without
  // its partner. The result decides whether a glyph counts as a space.
  if (index < 0 || index >= text_count_) return 0;
  const uint32_t u = text_units_[index];
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (index + 1 < text_count_ && text_units_[index + 1] >= 0xDC00 && text_units_[index + 1] <= 0xDFFF) {
      return static_cast<int32_t>(0x10000 + ((u - 0xD800) << 10) + (text_units_[index + 1] - 0xDC00));
    }
    return 0;
  }
  return static_cast<int32_t>(u);
}

bool internal_layout::build_records(const pl_line* line) {
  records_.clear();
  half_turned_line_ = false;
  // A group of half-turned runs: its mirror sum and y offset.
  bool group_open = false;
  double mirror_sum = 0.0;
  double group_y = 0.0;
  const int32_t runs = libicu_pl_countLineRuns(line);
  for (int32_t r = 0; r < runs; ++r) {
    const pl_visualRun* run = nullptr;
    int32_t count = 0;
    const LEGlyphID* glyphs = nullptr;
    const float* positions = nullptr;
    const le_int32* map = nullptr;
    uint32_t entry = 0;
    if (!read_run(line, r, &run, &count, &glyphs, &positions, &map, &entry)) return true;
    const libftext_object_t font = run_fonts_[entry].font;

    int32_t rotation = 0;
    double y_offset = 0.0;
    if (vertical()) {
      // Rotation is read back from the font object for each run. Upright glyphs have their pen
      // moved to the middle of the line's band: with ascent 20 and descent 5 that is 15 / 2 = 7
      // rows above the baseline.
      rotation = libftext_get_glyph_rotation(font);
      if (rotation < 0) return fail(internal_site_rotation);
      if (rotation == 1 || rotation == 2) y_offset = -internal_trunc((ascent_ - descent_) / 2);
      if (group_open && rotation != 3) {
        group_open = false;
        mirror_sum = group_y = 0.0;
      }
      // Neighbouring half-turned runs are mirrored as one group, so that their order along the
      // line is reversed as a whole and not only within each run. The end of the group has to be
      // known before its first glyph is placed, hence the look ahead.
      if (!group_open && rotation == 3) {
        // The group ends where the first following run that is not half
        // turned starts, or at the line's end.
        double group_end = libicu_pl_getLineWidth(line);
        for (int32_t f = r + 1; f < runs; ++f) {
          const pl_visualRun* following = nullptr;
          int32_t following_count = 0;
          const LEGlyphID* following_glyphs = nullptr;
          const float* following_positions = nullptr;
          const le_int32* following_map = nullptr;
          uint32_t following_entry = 0;
          if (!read_run(line, f, &following, &following_count, &following_glyphs, &following_positions,
                        &following_map, &following_entry)) {
            return true;
          }
          const int32_t following_rotation = libftext_get_glyph_rotation(run_fonts_[following_entry].font);
          if (following_rotation < 0) return fail(internal_site_rotation);
          if (following_rotation != 3) {
            group_end = following_positions[0];
            break;
          }
        }
        group_open = true;
        // Subtracting a position from start plus end reflects it within the group. In a group from
        // 100 to 160 the sum is 260, so a pen at 100 moves to 160 and one at 120 to 140.
        mirror_sum = static_cast<double>(positions[0]) + group_end;
        // Half-turned glyphs rise downward. With ascent 20 and descent 5 their pen goes 15 rows
        // above the baseline, and they reach from 20 above it to 5 below, the same band as glyphs
        // that are not turned.
        group_y = descent_ - ascent_;
        half_turned_line_ = true;
      }
      if (group_open) y_offset = group_y;
    }

    for (int32_t g = 0; g < count; ++g) {
      // Only the low 16 bits are a glyph index of the font. The values 0xFFFE and 0xFFFF mark
      // deleted glyphs, which get no record and so take no part in alignment or drawing.
      const int32_t glyph = static_cast<int32_t>(glyphs[g] & 0xFFFF);
      if (glyph > 0xFFFD) continue;
      internal_glyph record{};
      record.font = font;
      record.glyph = glyph;
      // Positions come as pairs, x at 2g and y at 2g + 1.
      const double px = positions[2 * g];
      const double py = positions[2 * g + 1];
      if (group_open) {
        record.x = internal_trunc(mirror_sum - px + 0.5);
        record.y = internal_trunc(py + (descent_ - ascent_) + 0.5);
      } else {
        record.x = internal_trunc(px + 0.5);
        record.y = internal_trunc(py + y_offset + 0.5);
      }
      find_box(&record);
      record.code_point = code_point_at(map[g]);
      record.space = record.code_point == 0x20 ? 1 : 0;
      record.run = r + 1;
      record.entry = entry;
      if (!records_.push(record)) return fail(internal_site_glyph_records);
    }
  }
  // Mirroring reverses the x order within a group, while draw_line() and the underlines walk the
  // records from left to right. Without the sort, justified spaces would push the wrong glyphs.
  if (half_turned_line_ && records_.count() > 1) {
    internal_glyph* scratch = callmem_allocate_array<internal_glyph>(records_.count());
    if (scratch == nullptr) return fail(internal_site_sort);
    internal_sort_records(records_.data(), scratch, records_.count());
    callmem_deallocate(scratch);
  }
  return true;
}

// The glyph's box from the font object, once per glyph of the paragraph.
void internal_layout::find_box(internal_glyph* record) {
  bool fresh = false;
  internal_cached_glyph* known = glyphs_.find(record->font, record->glyph, &fresh);
  // A slot that is not fresh had its box filled in when the glyph was first met, even if that box
  // was found to be missing.
  if (known != nullptr && !fresh) {
    internal_copy_box(*known, record);
    return;
  }
  // A glyph new to the paragraph is rendered for its box; drawn in colour, it
  // keeps that coverage for drawing instead of rendering it again.
  if (known != nullptr && !alpha_ && scratch_ == 0) scratch_ = bmp_a_object_create();
  uint8_t* plane = nullptr;
  // In one call the font object gives the box and renders the glyph into `scratch_`. For a
  // coverage target, or when no slot or bitmap is to be had, only the box is asked for.
  if (known != nullptr && !alpha_ && scratch_ != 0 &&
      libftext_find_glyph_box_and_coverage(record->font, scratch_, &record->box_width, &record->box_height,
                                           &record->box_x, &record->box_y, record->glyph) == 1) {
    record->box_present = 1;
    if (record->box_width > 0 && record->box_height > 0 &&
        bmp_a_get_data(scratch_, nullptr, nullptr, &plane) == 1) {
      known->coverage = glyphs_.keep(
          plane, static_cast<uint32_t>(record->box_width) * static_cast<uint32_t>(record->box_height));
      // A coverage that was refused leaves the glyph as not drawn yet, and draw_glyph() makes one
      // more attempt before it turns to drawing directly.
      if (known->coverage < 0) known->coverage = internal_coverage_unknown;
    }
  } else if (libftext_find_glyph_box(record->font, &record->box_width, &record->box_height, &record->box_x,
                                     &record->box_y, record->glyph) == 1) {
    record->box_present = 1;
  } else {
    record->box_present = 0;
    record->box_width = record->box_height = record->box_x = record->box_y = 0;
  }
  // The box is stored even when none was found, so the font object is not asked again about a
  // glyph that fails to load.
  if (known != nullptr) internal_copy_box(*record, known);
}

// Draws the glyph with the pen at `position`, as the font object would:
// its coverage in the font's colour, composed at the box's offset. The
// coverage is rendered once per glyph of the paragraph and kept; a glyph
// that cannot be drawn is left out and the line goes on.
void internal_layout::draw_glyph(const internal_glyph& record, const bmp_pos_t& position) {
  // Coverage targets bypass the cache: the font object draws straight into the plane, and a glyph
  // it cannot draw is skipped.
  if (alpha_) {
    libftext_rasterize_glyph_a(record.font, drawing_, &position, record.glyph);
    return;
  }
  // Glyphs without a box fail to load; glyphs with an empty box draw nothing.
  if (record.box_present == 0 || record.box_width <= 0 || record.box_height <= 0) return;
  bool fresh = false;
  internal_cached_glyph* known = glyphs_.find(record.font, record.glyph, &fresh);
  // Not kept when its box was found (the table could not grow then).
  if (known != nullptr && fresh) internal_copy_box(record, known);
  bmp_a_object_t source = scratch_;  // what the coverage is composed from
  if (known != nullptr && known->coverage == internal_coverage_unknown) {
    // Set ahead of the attempt, so that a failure at any step below leaves the glyph to the font
    // object from then on. Left as unknown, it would be tried again at every occurrence.
    known->coverage = internal_coverage_direct;
    if (scratch_ == 0) scratch_ = bmp_a_object_create();
    const bmp_dim_t size{record.box_width, record.box_height};
    // This pen puts the top left corner of the box at 0, 0 of the bitmap: a box at 2, -15 needs
    // the pen at -2, 15. Composing adds the box offset back, so with the pen at 100, 50 the
    // coverage lands at 102, 35.
    const bmp_pos_t pen{-record.box_x, -record.box_y};
    uint8_t* plane = nullptr;
    if (scratch_ != 0 && bmp_a_init(scratch_, &size, 1, 0) == 1 &&
        libftext_rasterize_glyph_a(record.font, scratch_, &pen, record.glyph) == 1 &&
        bmp_a_get_data(scratch_, nullptr, nullptr, &plane) == 1) {
      const int32_t at =
          glyphs_.keep(plane, static_cast<uint32_t>(record.box_width) * static_cast<uint32_t>(record.box_height));
      if (at >= 0) known->coverage = at;
    }
  } else if (known != nullptr && known->coverage >= 0) {
    const bmp_dim_t size{record.box_width, record.box_height};
    source = sized_scratch(size);
    uint8_t* plane = nullptr;
    // Every byte is copied over: a bitmap already of the size is not sized again.
    bmp_dim_t held{};
    // Several sizes can share one of the bitmaps, so the size it holds now is compared before it
    // is reused. A mismatch would copy the rows with the wrong width.
    const bool sized = source != 0 && bmp_a_get_data(source, &held, nullptr, &plane) == 1 &&
                       held.width == size.width && held.height == size.height;
    if (sized || (source != 0 && bmp_a_init(source, &size, 0, 0) == 1 &&
                  bmp_a_get_data(source, nullptr, nullptr, &plane) == 1)) {
      platform_memcpy(plane, glyphs_.coverage(known->coverage),
                      static_cast<size_t>(record.box_width) * static_cast<size_t>(record.box_height));
    } else {
      known->coverage = internal_coverage_direct;
    }
  }
  // Without a slot or kept coverage the font object draws the glyph into the bitmap itself, which
  // costs a rendering each time.
  if (known == nullptr || known->coverage < 0) {
    libftext_rasterize_glyph_rgba(record.font, drawing_, &position, record.glyph);
    return;
  }
  const bmp_pos_t at{position.x + record.box_x, position.y + record.box_y};
  bmp_rgba_insert_a_and_color_compose(drawing_, source, &run_fonts_[record.entry].properties.colour, &at, 1);
}

// A bitmap to copy kept coverage of `size` into: one per size met, up to
// 16, so that drawing a glyph again sizes no bitmap anew; 0 when none.
bmp_a_object_t internal_layout::sized_scratch(const bmp_dim_t& size) {
  // Different sizes may meet in one slot: 10 by 12 gives 322 and 12 by 14 gives 386, and both
  // leave 2 modulo 16. The caller then sizes the bitmap anew.
  const uint32_t slot = (static_cast<uint32_t>(size.width) * 31u + static_cast<uint32_t>(size.height)) %
                        internal_sized_scratch_count;
  if (sized_scratch_[slot] == 0) sized_scratch_[slot] = bmp_a_object_create();
  return sized_scratch_[slot];
}

bool internal_layout::draw_line(bool first_line, bool last_line) {
  const uint32_t count = records_.count();
  // `count` serves as the mark for none found. A line of nothing but spaces draws nothing, yet
  // lines() still moves the baseline past it.
  uint32_t first = count;
  uint32_t last = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (records_[i].space == 0) {
      if (first == count) first = i;
      last = i;
    }
  }
  if (first == count) return true;  // nothing but spaces
  uint32_t lo = first;
  uint32_t hi = last;
  // Spaces at both ends of a line are dropped, except those that open the paragraph, which act as
  // an indent. In right-to-left text these stand at the right end of the records, so the range is
  // extended there instead.
  if (first_line) {
    if (o_ == 2 || o_ == 4) {
      hi = count - 1;
    } else {
      lo = 0;
    }
  }

  int32_t left_free = line_length_;   // Lmin
  int32_t right_free = line_length_;  // Rmin
  int32_t spaces = 0;
  for (uint32_t i = lo; i <= hi; ++i) {
    const internal_glyph& g = records_[i];
    // Only spaces between the first and last visible glyph can take up free room; the indent keeps
    // its width.
    if (g.space == 1 && i > first && i < last) ++spaces;
    if (g.box_present == 0) continue;
    const int32_t ink_left = g.x + g.box_x;
    if (ink_left < left_free) left_free = ink_left;
    // Measured from the ink, not from the pen positions. On a line of 300 with ink from 5 to 250,
    // `left_free` is 5 and `right_free` is 50.
    const int32_t free_right = line_length_ - ink_left - g.box_width;
    if (free_right < right_free) right_free = free_right;
  }

  int32_t align = align_;
  // The last line of a paragraph and lines without an inner space cannot be stretched sensibly and
  // are set like the begin alignment.
  if (align == libicuext_align_justify && (last_line || spaces == 0)) align = libicuext_align_begin;
  const bool rtl = o_ == 2 || o_ == 4;
  int32_t shift = 0;
  switch (align) {
    case libicuext_align_begin:
      shift = rtl ? right_free : -left_free;
      break;
    case libicuext_align_end:
      shift = rtl ? -left_free : right_free;
      break;
    case libicuext_align_center:
      // With 5 free on the left and 50 on the right the shift is 22.5 + 0.5 = 23, which puts the
      // ink at 28 to 273 and leaves 28 and 27.
      shift = internal_trunc((right_free - left_free) * 0.5 + 0.5);
      break;
    case libicuext_align_justify: {
      // The free room of both sides is spread over the inner spaces. With 55 free and 3 spaces,
      // the glyphs after them move by 18, 37 and 55. The last step takes the whole amount instead
      // of a rounded share, so the ink ends exactly at the line's end once the shift has removed
      // the free room on the left.
      const double free = static_cast<double>(right_free) + left_free;
      int32_t passed = 0;
      int32_t offset = 0;
      bool after_space = false;
      for (uint32_t i = lo; i <= hi; ++i) {
        internal_glyph& g = records_[i];
        if (after_space) {
          offset = passed == spaces ? internal_trunc(free) : internal_trunc(passed * free / spaces + 0.5);
          after_space = false;
        }
        // Changes the record itself, so the underlines drawn later follow the stretched positions.
        // A space still moves with the word before it; the larger offset starts with the glyph
        // after it.
        g.x += offset;
        if (g.space == 1 && i >= first && i <= last) {
          ++passed;
          after_space = true;
        }
      }
      shift = -left_free;
      break;
    }
    default:
      break;
  }

  for (uint32_t i = lo; i <= hi; ++i) {
    const internal_glyph& g = records_[i];
    draw_glyph(g, bmp_pos_t{g.x + shift, g.y + baseline_});
  }
  if (alpha_) return true;
  // Lines are drawn after all glyphs and so lie over them, first the underlines, then the
  // strikeouts. A failure in the first pass skips the second.
  return draw_lines_under_and_through(lo, hi, shift, false) && draw_lines_under_and_through(lo, hi, shift, true);
}

bool internal_layout::compose_rectangle(int32_t left, int32_t right, int32_t y, int32_t height,
                                        const bmp_color_t& colour, int32_t opacity) {
  // Held to the bitmap, so that the rectangle always has a size the bitmap
  // calls accept.
  int32_t top = y;
  int32_t bottom = y + height;
  if (left < 0) left = 0;
  if (right > line_length_) right = line_length_;
  if (top < 0) top = 0;
  if (bottom > depth_) bottom = depth_;
  // A rectangle entirely outside the bitmap counts as drawn.
  if (right <= left || bottom <= top) return true;
  uint8_t alpha = 0;
  // The sign is tested before the cast, which would turn a negative opacity into a huge one.
  if (opacity < 0 || bmp_opacity_to_alpha(static_cast<uint32_t>(opacity), &alpha) == 0) {
    return fail(internal_site_opacity);
  }
  const bmp_dim_t size{right - left, bottom - top};
  const bmp_pos_t position{left, top};
  if (bmp_rgba_insert_alpha_and_color_compose(drawing_, &size, alpha, &colour, &position, 1) == 0) {
    return fail(internal_site_compose);
  }
  return true;
}

bool internal_layout::draw_lines_under_and_through(uint32_t lo, uint32_t hi, int32_t shift, bool strikeout) {
  // The segment drawn just before, while segments join.
  bool joined = false;
  int32_t previous_right = 0;
  int32_t previous_y = 0;
  int32_t previous_height = 0;
  int32_t previous_opacity = 0;
  bmp_color_t previous_colour{};

  uint32_t i = lo;
  while (i <= hi) {
    const internal_glyph& g = records_[i];
    const internal_run_font& run_font = run_fonts_[g.entry];
    const libicuext_logicalfont_props_t& properties = run_font.properties;
    const int32_t flag = strikeout ? properties.strikeout : properties.underline;
    bool can_start = flag != 0 && g.box_present == 1 && g.space == 0;
    // In vertical text upright runs get neither underline nor strikeout.
    if (can_start && vertical()) can_start = run_font.rotation != 1 && run_font.rotation != 2;
    if (!can_start) {
      // A visible glyph without a line breaks the chain, so the next segment starts at its own
      // ink. A space does not, and the gap between two lined words is therefore closed.
      if (g.space == 0) joined = false;
      ++i;
      continue;
    }
    int32_t left = g.x + shift + g.box_x;
    int32_t right = left + g.box_width;
    uint32_t j = i + 1;
    // Extends the segment over all following glyphs of the same font entry and takes the outermost
    // ink edges. Spaces and glyphs without a box add nothing but do not end it, so the line runs
    // on beneath them.
    for (; j <= hi && records_[j].entry == g.entry; ++j) {
      const internal_glyph& n = records_[j];
      if (n.space == 1 || n.box_present == 0) continue;
      const int32_t n_left = n.x + shift + n.box_x;
      if (n_left < left) left = n_left;
      if (n_left + n.box_width > right) right = n_left + n.box_width;
    }

    int32_t y = 0;
    int32_t height = 0;
    // In a line with half-turned glyphs the lines change sides as well. With baseline 100, ascent
    // 20, descent 5 and an underline of offset 3 and thickness 2, the underline starts at 100 - 15
    // - 3 = 82 instead of 100 + 3 - 1 = 102.
    const int32_t mirrored = half_turned_line_ ? descent_ - ascent_ : 0;
    if (strikeout) {
      const int32_t position = libftext_get_strikeout_position(g.font);
      height = libftext_get_strikeout_thickness(g.font);
      // A font without a strikeout position or thickness fails the whole layout, not just the
      // line.
      if (position == 0 || height == 0) return fail(internal_site_strikeout_metrics);
      y = half_turned_line_ ? baseline_ + mirrored + position - (height - 1) / 2 : baseline_ - position - height / 2;
    } else {
      height = underline_thickness_;
      y = half_turned_line_ ? baseline_ + mirrored - underline_offset_ - (height - 1) / 2
                            : baseline_ + underline_offset_ - height / 2;
    }

    // Neighbouring segments meet halfway, each in its own colour and height. If the previous one
    // ended at 50 and this one starts at 58, the previous is extended to 54 and this one starts
    // there. If they overlap, 60 against 56, this one starts at 58.
    if (joined && left != previous_right) {
      const int32_t middle = (left + previous_right) / 2;
      if (previous_right < left) {
        if (!compose_rectangle(previous_right, middle, previous_y, previous_height, previous_colour,
                               previous_opacity)) {
          return false;
        }
        left = middle;
      } else {
        left = left > middle ? left : middle;
      }
    }
    if (!compose_rectangle(left, right, y, height, properties.colour, properties.opacity)) return false;
    joined = true;
    previous_right = right;
    previous_y = y;
    previous_height = height;
    previous_opacity = properties.opacity;
    previous_colour = properties.colour;
    i = j;
  }
  return true;
}

// Runs after every paragraph and again from the destructor. All pointers and counts are reset, so
// a second call finds nothing to release.
void internal_layout::end_paragraph() {
  records_.reset();
  // The cache is keyed by font handle, and the handles end here. An entry left behind could answer
  // for a later font that was given the same handle.
  glyphs_.clear();
  // The paragraph is closed before the run lists, font instances and text it was created from,
  // which are released below in that order.
  if (paragraph_ != nullptr) libicu_pl_close(paragraph_);
  paragraph_ = nullptr;
  if (font_runs_ != nullptr) libicu_pl_closeFontRuns(font_runs_);
  if (script_runs_ != nullptr) libicu_pl_closeValueRuns(script_runs_);
  if (locale_runs_ != nullptr) libicu_pl_closeLocaleRuns(locale_runs_);
  font_runs_ = nullptr;
  script_runs_ = nullptr;
  locale_runs_ = nullptr;
  // Every instance goes before the font object whose handle it carries,
  // which may serve several runs.
  for (uint32_t i = 0; i < run_fonts_.count(); ++i) {
    if (run_fonts_[i].owner && run_fonts_[i].instance != nullptr) libicu_le_extfontDestroy(run_fonts_[i].instance);
  }
  for (uint32_t i = 0; i < run_fonts_.count(); ++i) {
    if (run_fonts_[i].owner) libftext_object_destroy(run_fonts_[i].font);
  }
  run_fonts_.reset();
  callmem_deallocate(text_units_);
  text_units_ = nullptr;
  text_count_ = 0;
}

// The only step that writes to the target of a vertical orientation.
bool internal_layout::turn() {
  if (!vertical()) return true;
  const int32_t clockwise = vertical_row().clockwise ? 1 : 0;
  const int turned = alpha_ ? bmp_a_quarter_turn(target_, working_, clockwise)
                            : bmp_rgba_quarter_turn(target_, working_, clockwise);
  if (turned == 0) return fail(internal_site_turn);
  return true;
}

}  // namespace

int libicuext_block_layout_rgba(bmp_rgba_object_t bitmap, blist_object_t strings, int32_t orientation) {
  if (bmp_rgba_object_is(bitmap) == 0) {
    internal_trace(internal_site_bad_bitmap);
    return 0;
  }
  if (blist_object_is(strings) == 0) {
    internal_trace(internal_site_bad_strings);
    return 0;
  }
  if (orientation < 1 || orientation > 8) {
    internal_trace(internal_site_bad_orientation);
    return 0;
  }
  // The layout is a local object, so its destructor releases the working bitmap, fonts and buffers
  // on success and failure alike. The arguments are checked before it, which leaves the bitmap
  // untouched when one of them is bad.
  internal_layout layout(bitmap, false, orientation);
  return layout.run(strings);
}

int libicuext_block_layout_a(bmp_a_object_t bitmap, blist_object_t strings, int32_t orientation) {
  if (bmp_a_object_is(bitmap) == 0 || blist_object_is(strings) == 0 || orientation < 1 || orientation > 8) return 0;
  callout_string("########## ATTENTION !!!!! ##########", 1);
  callout_string("le rendering de glyphe dans un bmp_a_object_t n'est pas encore gere par libicuext !!!", 1);
  internal_layout layout(bitmap, true, orientation);
  return layout.run(strings);
}
