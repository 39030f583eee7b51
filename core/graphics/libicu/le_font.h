// The font interface the paragraph layout measures and shapes through. The
// text engine's font bridge implements it over the runtime's font objects.
#pragma once

#include <cstddef>
#include <cstdint>

using le_int32 = int32_t;
using le_uint32 = uint32_t;
using LETag = uint32_t;
using LEGlyphID = uint32_t;
using LEUnicode = uint16_t;
using LEUnicode32 = uint32_t;

struct ExternalCallBack;

// Status codes of the layout calls.
enum LEErrorCode : int32_t {
  LE_NO_ERROR = 0,
  LE_ILLEGAL_ARGUMENT_ERROR = 1,
  LE_MISSING_FONT_TABLE_ERROR = 2,
  LE_MEMORY_ALLOCATION_ERROR = 7,
};

// A point or a vector in pixels.
struct LEPoint {
  float fX;
  float fY;
};

// Glyph ids the layout marks as deleted; drawers skip them.
constexpr LEGlyphID le_deleted_glyph_low = 0xFFFE;
constexpr LEGlyphID le_deleted_glyph_high = 0xFFFF;

class LEFontInstance {
 public:
  virtual ~LEFontInstance() = default;

  // The bytes of the sfnt table `tag` and their length; null (length 0) when
  // the face has none. The bytes stay valid while the font instance lives.
  virtual const void* getFontTable(LETag tag, size_t& length) const = 0;
  virtual le_int32 getUnitsPerEM() const = 0;
  // The glyph of a code point; 0 when unmapped.
  virtual LEGlyphID mapCharToGlyph(LEUnicode32 ch) const = 0;
  // The glyph's advance in pixels, x to the right.
  virtual void getGlyphAdvance(LEGlyphID glyph, LEPoint& advance) const = 0;
  // Outline point `pointNumber` of the glyph in pixels; false when none.
  virtual bool getGlyphPoint(LEGlyphID glyph, le_int32 pointNumber, LEPoint& point) const = 0;
  virtual float getXPixelsPerEm() const = 0;
  virtual float getYPixelsPerEm() const = 0;
  virtual float getScaleFactorX() const = 0;
  virtual float getScaleFactorY() const = 0;
  // Pixels, all positive.
  virtual le_int32 getAscent() const = 0;
  virtual le_int32 getDescent() const = 0;
  virtual le_int32 getLeading() const = 0;
  virtual le_int32 getLineHeight() const { return getAscent() + getDescent() + getLeading(); }
  // The table of callbacks the instance answers from, when it answers from
  // one; instances over equal tables answer every call alike, and the
  // paragraph layout shapes them with one font.
  virtual const ExternalCallBack* getCallBackTable() const { return nullptr; }
};

// Builds a table tag from its four characters.
constexpr LETag le_make_tag(char a, char b, char c, char d) {
  return (LETag(uint8_t(a)) << 24) | (LETag(uint8_t(b)) << 16) | (LETag(uint8_t(c)) << 8) | LETag(uint8_t(d));
}
