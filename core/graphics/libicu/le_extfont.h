// Font instances answered from a table of plain callbacks, and the readers of
// a font's character map that give them their character-to-glyph mapping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libicu/le_font.h"

// The callbacks of one font; `user_data` (the font object handle) is passed to each.
struct ExternalCallBack {
  uintptr_t user_data;
  // The table's bytes and length (null when none); valid while the font lives.
  const void* (*get_font_table)(uintptr_t user_data, LETag tag, size_t* length);
  void (*get_glyph_advance)(uintptr_t user_data, LEGlyphID glyph, LEPoint* advance);
  bool (*get_glyph_point)(uintptr_t user_data, LEGlyphID glyph, le_int32 point_number, LEPoint* point);
  le_int32 (*get_units_per_em)(uintptr_t user_data);
  le_int32 (*get_ascent)(uintptr_t user_data);
  le_int32 (*get_descent)(uintptr_t user_data);
  le_int32 (*get_leading)(uintptr_t user_data);
  float (*get_xpixels_per_em)(uintptr_t user_data);
  float (*get_ypixels_per_em)(uintptr_t user_data);
  float (*get_scale_factor_x)(uintptr_t user_data);
  float (*get_scale_factor_y)(uintptr_t user_data);
  // Optional: a key, not 0, naming the face whose tables get_font_table
  // answers, and the reader of those tables by key. Every font with this
  // key and reader has the same tables, valid until the layout's faces are
  // released (libicu_pl_releaseFaces), so the paragraph layout keeps one shaping
  // face for them across paragraphs.
  uintptr_t face_key;
  const void* (*get_face_table)(uintptr_t face_key, LETag tag, size_t* length);
};

// Maps characters to glyphs by reading a 'cmap' subtable in place. Every
// offset and length is checked against the table it was made from.
class CMAPMapper {
 public:
  virtual ~CMAPMapper() = default;
  // The glyph of `c`; 0 when unmapped.
  virtual LEGlyphID unicodeToGlyph(LEUnicode32 c) const = 0;

  // A reader for the table's Windows subtable: (3, 10) when present, else
  // (3, 1); format 12 or 4. Null when there is none of those, the table is
  // damaged, or memory runs out. The reader keeps pointers into `cmap`.
  static CMAPMapper* createUnicodeMapper(const uint8_t* cmap, size_t length);
  static void destroy(CMAPMapper* mapper);
};

// The number of the highest set bit: 0 for 0 and 1, 1 for 2 and 3, 16 for 65,536.
le_int32 highBit(le_uint32 value);

// A font instance over a callback table. Construction reports 0 (ready),
// 1 (no table) or 2 (no usable character map); an instance that is not ready
// answers 0 to everything.
class ExternalFontInstance final : public LEFontInstance {
 public:
  ExternalFontInstance(const ExternalCallBack* table, LEErrorCode* status);
  ~ExternalFontInstance() override;
  ExternalFontInstance(const ExternalFontInstance&) = delete;
  ExternalFontInstance& operator=(const ExternalFontInstance&) = delete;

  const void* getFontTable(LETag tag, size_t& length) const override;
  le_int32 getUnitsPerEM() const override { return units_per_em_; }
  LEGlyphID mapCharToGlyph(LEUnicode32 ch) const override;
  void getGlyphAdvance(LEGlyphID glyph, LEPoint& advance) const override;
  bool getGlyphPoint(LEGlyphID glyph, le_int32 point_number, LEPoint& point) const override;
  float getXPixelsPerEm() const override { return x_ppem_; }
  float getYPixelsPerEm() const override { return y_ppem_; }
  float getScaleFactorX() const override { return scale_x_; }
  float getScaleFactorY() const override { return scale_y_; }
  le_int32 getAscent() const override { return ascent_; }
  le_int32 getDescent() const override { return descent_; }
  le_int32 getLeading() const override { return leading_; }
  // Null when the instance is not ready.
  const ExternalCallBack* getCallBackTable() const override { return mapper_ != nullptr ? &table_ : nullptr; }

 private:
  void forget();

  ExternalCallBack table_{};
  le_int32 units_per_em_ = 0, ascent_ = 0, descent_ = 0, leading_ = 0;
  float x_ppem_ = 0, y_ppem_ = 0, scale_x_ = 0, scale_y_ = 0;
  CMAPMapper* mapper_ = nullptr;
};

// A new instance on the runtime heap over `table` (copied), whatever the
// status; null only when memory runs out. Free it with le_extfontDestroy.
LEFontInstance* le_extfontCreate(const ExternalCallBack* table, LEErrorCode* status);
void le_extfontDestroy(LEFontInstance* instance);
