/*
 * Maps characters to glyphs from a font's cmap table and presents a font, reached through a table
 * of callbacks, as a layout-engine font instance. Construction copies the callbacks, reads the
 * metrics once, fetches the cmap and picks a mapper for its format 4 or format 12 subtable;
 * character lookups then go to that mapper, while tables, advances and points are asked of the
 * callbacks on each call. A zero user_data marks an instance without a font, whose lookups find
 * nothing. Mappers point into the cmap bytes without owning them, so those bytes must outlive the
 * instance.
 */
#include "libicu/le_extfont.h"

#include <new>

#include "callmem/callmem.h"

namespace {

constexpr LETag internal_cmap_tag = le_make_tag('c', 'm', 'a', 'p');

// Bytes are combined high byte first, as font tables store them, so the result depends on neither
// the host's byte order nor the pointer's alignment.
uint16_t internal_u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t internal_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Returns null without running the constructor when allocation fails. Objects made here are
// released by an explicit destructor call followed by callmem_deallocate, not by delete.
template <class T, class... Args>
T* internal_new(Args&&... args) {
  void* memory = callmem_allocate(1, sizeof(T));
  return memory == nullptr ? nullptr : new (memory) T(static_cast<Args&&>(args)...);
}

// Format 4: segments of 16-bit characters mapped through deltas or a glyph array.
class CMAPFormat4Mapper final : public CMAPMapper {
 public:
  // Reads the header without checking length, so the caller must have made sure of at least 14
  // bytes.
  CMAPFormat4Mapper(const uint8_t* subtable, size_t length, uint16_t segments)
      : table_(subtable), length_(length), segments_(segments) {
    entry_selector_ = internal_u16(subtable + 10);
    // The stored shift counts bytes of a two-byte array; halving it gives a segment index.
    half_range_shift_ = static_cast<uint16_t>(internal_u16(subtable + 12) / 2);
    // Four parallel arrays of two-byte entries follow the header. With 6 segments they start at
    // 14, 28, 40 and 52.
    end_codes_ = 14;
    start_codes_ = end_codes_ + 2u * segments + 2;  // past the reserved pad
    deltas_ = start_codes_ + 2u * segments;
    range_offsets_ = deltas_ + 2u * segments;
  }

  LEGlyphID unicodeToGlyph(LEUnicode32 c) const override {
    if (c > 0xFFFF) return 0;
    // Finds the last segment starting at or below c, in steps of halving powers of two. With 6
    // segments, a selector of 2 and a half shift of 2, the search begins at 0 or 2 and then tries
    // steps of 2 and 1, so it can reach index 5.
    uint32_t i = start(half_range_shift_) <= c ? half_range_shift_ : 0;
    // The selector comes from the font, so it is capped to keep the shift within the width of the
    // type.
    for (uint32_t p = entry_selector_ < 16 ? 1u << entry_selector_ : 1u << 15; p > 1;) {
      p /= 2;
      if (start(i + p) <= c) i += p;
    }
    if (i >= segments_) return 0;
    if (c < start(i) || c > read(end_codes_ + 2 * i)) return 0;
    const uint16_t delta = read(deltas_ + 2 * i);
    const uint16_t range_offset = read(range_offsets_ + 2 * i);
    // The delta is added modulo 65,536, which lets it act as a negative number: 0x41 + 0xFFE4
    // gives glyph 0x25.
    if (range_offset == 0) return (c + delta) & 0xFFFF;
    // The offset counts from the position of its own entry, not from the start of the subtable.
    // With the array at 52, segment 1, an offset of 12 and a character 3 past the segment's start,
    // the glyph is read at 52 + 2 + 12 + 6 = 72.
    const size_t at = range_offsets_ + 2 * i + range_offset + 2 * (c - start(i));
    if (at + 2 > length_) return 0;  // a glyph id beyond the subtable maps nothing
    const uint16_t g = internal_u16(table_ + at);
    // A stored 0 means no glyph and must stay 0, so the delta is not added to it.
    return g == 0 ? 0 : (g + delta) & 0xFFFF;
  }

 private:
  // A field of the subtable; reads past its end give 0xFFFF, which no search
  // or lookup ever accepts as a match.
  uint16_t read(size_t at) const { return at + 2 <= length_ ? internal_u16(table_ + at) : 0xFFFF; }
  // Past the last segment this gives a value above any 16-bit character, so the search never steps
  // there.
  uint32_t start(uint32_t segment) const { return segment < segments_ ? read(start_codes_ + 2 * segment) : 0x10000; }

  const uint8_t* table_;
  size_t length_;
  uint32_t segments_;
  uint16_t entry_selector_ = 0, half_range_shift_ = 0;
  size_t end_codes_, start_codes_, deltas_, range_offsets_;
};

// Format 12: groups of consecutive characters mapped to consecutive glyphs.
class CMAPGroupMapper final : public CMAPMapper {
 public:
  CMAPGroupMapper(const uint8_t* groups, uint32_t count) : groups_(groups), count_(count) {
    // Splits the count into its highest power of two and the rest, for the same kind of search as
    // in format 4: 6 groups give 4 and 2. An empty list never gets that far, since lookups return
    // 0 first.
    power_ = count == 0 ? 1 : 1 << highBit(count);
    extra_ = static_cast<int32_t>(count) - power_;
  }

  LEGlyphID unicodeToGlyph(LEUnicode32 c) const override {
    if (count_ == 0) return 0;
    const auto ch = static_cast<int32_t>(c);
    int32_t i = extra_ >= 0 && start(extra_) <= ch ? extra_ : 0;
    for (int32_t p = power_; p > 1;) {
      p /= 2;
      if (static_cast<uint32_t>(i + p) < count_ && start(i + p) <= ch) i += p;
    }
    // The search only finds the nearest start, so characters in a gap between groups, or before
    // the first one, are turned away here.
    if (ch < start(i) || ch > static_cast<int32_t>(internal_u32(groups_ + 12 * i + 4))) return 0;
    // For a group starting at 0x1F600 with first glyph 500, character 0x1F603 gives 503.
    return static_cast<LEGlyphID>(ch - start(i)) + internal_u32(groups_ + 12 * i + 8);
  }

 private:
  int32_t start(int32_t i) const { return static_cast<int32_t>(internal_u32(groups_ + 12 * i)); }

  const uint8_t* groups_;
  uint32_t count_;
  int32_t power_ = 1, extra_ = 0;
};

}  // namespace

// Index of the highest set bit: 6 gives 2, while 0 and 1 both give 0.
le_int32 highBit(le_uint32 value) {
  le_int32 bit = 0;
  while (value > 1) {
    value >>= 1;
    ++bit;
  }
  return bit;
}

CMAPMapper* CMAPMapper::createUnicodeMapper(const uint8_t* cmap, size_t length) {
  if (cmap == nullptr || length < 4) return nullptr;
  const uint16_t records = internal_u16(cmap + 2);
  if (records == 0 || 4 + 8 * size_t{records} > length) return nullptr;
  // Zero stands for "not found". Encoding 10 is preferred wherever it comes in the list, and a
  // later record of the same encoding replaces an earlier one.
  uint32_t offset_10 = 0, offset_1 = 0;
  for (uint16_t r = 0; r < records; ++r) {
    const uint8_t* record = cmap + 4 + 8 * r;
    if (internal_u16(record) != 3) continue;
    const uint16_t encoding = internal_u16(record + 2);
    if (encoding == 10) offset_10 = internal_u32(record + 4);
    if (encoding == 1) offset_1 = internal_u32(record + 4);
  }
  const uint32_t offset = offset_10 != 0 ? offset_10 : offset_1;
  // The offset is compared with length first, so the subtraction cannot wrap.
  if (offset == 0 || offset >= length || length - offset < 4) return nullptr;
  const uint8_t* subtable = cmap + offset;
  const size_t room = length - offset;
  switch (internal_u16(subtable)) {
    case 4: {
      if (room < 14) return nullptr;
      size_t declared = internal_u16(subtable + 2);
      if (declared > room) declared = room;  // read only what the table holds
      const uint16_t segments = static_cast<uint16_t>(internal_u16(subtable + 6) / 2);
      // Header, pad and four arrays take 16 + 8 × segments bytes, 64 for 6 segments; the mapper's
      // fixed arrays therefore lie within the declared length.
      if (segments == 0 || 16 + 8 * size_t{segments} > declared) return nullptr;
      return internal_new<CMAPFormat4Mapper>(subtable, declared, segments);
    }
    case 12: {
      if (room < 16) return nullptr;
      const uint32_t groups = internal_u32(subtable + 12);
      // Dividing the room instead of multiplying the count avoids overflow: 40 bytes of room allow
      // at most 2 groups.
      if (groups > (room - 16) / 12) return nullptr;
      return internal_new<CMAPGroupMapper>(subtable + 16, groups);
    }
    default:
      return nullptr;
  }
}

void CMAPMapper::destroy(CMAPMapper* mapper) {
  if (mapper == nullptr) return;
  mapper->~CMAPMapper();
  callmem_deallocate(mapper);
}

ExternalFontInstance::ExternalFontInstance(const ExternalCallBack* table, LEErrorCode* status) {
  LEErrorCode result = LE_NO_ERROR;
  if (table == nullptr) {
    result = LE_ILLEGAL_ARGUMENT_ERROR;
  } else {
    // The copy must come before the cmap request below, because getFontTable works from the
    // member.
    table_ = *table;
    const uintptr_t u = table_.user_data;
    units_per_em_ = table_.get_units_per_em ? table_.get_units_per_em(u) : 0;
    ascent_ = table_.get_ascent ? table_.get_ascent(u) : 0;
    descent_ = table_.get_descent ? table_.get_descent(u) : 0;
    leading_ = table_.get_leading ? table_.get_leading(u) : 0;
    x_ppem_ = table_.get_xpixels_per_em ? table_.get_xpixels_per_em(u) : 0;
    y_ppem_ = table_.get_ypixels_per_em ? table_.get_ypixels_per_em(u) : 0;
    scale_x_ = table_.get_scale_factor_x ? table_.get_scale_factor_x(u) : 0;
    scale_y_ = table_.get_scale_factor_y ? table_.get_scale_factor_y(u) : 0;
    size_t length = 0;
    const void* cmap = getFontTable(internal_cmap_tag, length);
    mapper_ = CMAPMapper::createUnicodeMapper(static_cast<const uint8_t*>(cmap), length);
    // Also reached when the cmap has no usable subtable or the mapper could not be allocated;
    // these share one status.
    if (mapper_ == nullptr) {
      result = LE_MISSING_FONT_TABLE_ERROR;
      forget();
    }
  }
  if (status != nullptr) *status = result;
}

ExternalFontInstance::~ExternalFontInstance() { CMAPMapper::destroy(mapper_); }

// Clearing the callbacks zeroes user_data, which the lookup methods test, so a failed instance can
// still be called and answers with nothing.
void ExternalFontInstance::forget() {
  table_ = ExternalCallBack{};
  units_per_em_ = ascent_ = descent_ = leading_ = 0;
  x_ppem_ = y_ppem_ = scale_x_ = scale_y_ = 0;
}

const void* ExternalFontInstance::getFontTable(LETag tag, size_t& length) const {
  length = 0;
  if (table_.user_data == 0 || table_.get_font_table == nullptr) return nullptr;
  const void* bytes = table_.get_font_table(table_.user_data, tag, &length);
  // Keeps the rule that a null result comes with length 0, even if the callback wrote a length.
  if (bytes == nullptr) length = 0;
  return bytes;
}

LEGlyphID ExternalFontInstance::mapCharToGlyph(LEUnicode32 ch) const {
  return table_.user_data == 0 || mapper_ == nullptr ? 0 : mapper_->unicodeToGlyph(ch);
}

void ExternalFontInstance::getGlyphAdvance(LEGlyphID glyph, LEPoint& advance) const {
  // Zeroed first, so the caller gets a defined advance when there is no callback.
  advance = {0, 0};
  if (table_.user_data != 0 && table_.get_glyph_advance != nullptr) table_.get_glyph_advance(table_.user_data, glyph, &advance);
}

bool ExternalFontInstance::getGlyphPoint(LEGlyphID glyph, le_int32 point_number, LEPoint& point) const {
  if (table_.user_data == 0 || table_.get_glyph_point == nullptr) return false;
  return table_.get_glyph_point(table_.user_data, glyph, point_number, &point);
}

// A failed construction still returns an instance, which must be destroyed. Null means allocation
// failed and status was not written, so callers must check both.
LEFontInstance* le_extfontCreate(const ExternalCallBack* table, LEErrorCode* status) {
  LEErrorCode ignored = LE_NO_ERROR;
  return internal_new<ExternalFontInstance>(table, status != nullptr ? status : &ignored);
}

void le_extfontDestroy(LEFontInstance* instance) {
  if (instance == nullptr) return;
  instance->~LEFontInstance();
  callmem_deallocate(instance);
}
