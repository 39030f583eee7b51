// What the text engine's source files share and nobody else sees.
#pragma once

#include <cstdint>

#include "libicuext/libicuext.h"

namespace libicuext_private {

// One trace line: the source path and the number of the failure site.
void internal_trace(int32_t site);

// The record behind a logical font handle; null when it does not resolve.
struct internal_logicalfont {
  int32_t initialised;
  int32_t script_code;
  int32_t physical_font_id;
  libicuext_logicalfont_props_t properties;
};
internal_logicalfont* internal_logicalfont_get(libicuext_logicalfont_object_t font);

struct internal_string {
  int32_t initialised;
  ustring_object_t characters;
  blist_object_t fonts;
  int32_t join;
  int32_t align;
  int32_t line_spacing;
  int32_t vertical_style;
};
internal_string* internal_string_get(libicuext_string_object_t string);

// The font callbacks of the paragraph layout's font instances; the user data
// is a font object handle. (The metrics' callbacks, one template over the
// font object's getters, are the bridge's own.)
const void* internal_func_get_font_table(uintptr_t user_data, LETag tag, size_t* length);
void internal_func_get_glyph_advance(uintptr_t user_data, LEGlyphID glyph, LEPoint* advance);
bool internal_func_get_glyph_point(uintptr_t user_data, LEGlyphID glyph, le_int32 point_number, LEPoint* point);
// The tables of the physical font `face_key`, for the paragraph layout's kept
// shaping faces.
const void* internal_func_get_face_table(uintptr_t face_key, LETag tag, size_t* length);
// Fills `table` with `font` as user data, its physical font as face key and
// the callbacks above.
void internal_fill_call_back(ExternalCallBack* table, libftext_object_t font);

// One drawn glyph of a line of the block layout.
struct internal_glyph {
  libftext_object_t font;
  int32_t glyph;  // 0 to 0xFFFD
  int32_t x;      // pen position: x from the line's start, y from the baseline
  int32_t y;
  int32_t box_present;
  int32_t box_width;  // the coverage box, when present
  int32_t box_height;
  int32_t box_x;
  int32_t box_y;
  int32_t code_point;  // the glyph's character
  int32_t space;       // 1 for U+0020
  int32_t run;         // 1-based number of the visual run in the line
  uint32_t entry;      // index of the glyph's run font entry in the paragraph
};

// Sorts `count` records by x, then run number, keeping the order of records
// equal in both (a stable merge sort); `scratch` holds `count` records.
void internal_sort_records(internal_glyph* records, internal_glyph* scratch, uint32_t count);

// The vertical presentation form of `c`; 0 when it has none.
uint32_t internal_vertical_form(uint32_t c);
// The partner of a bracket of the 27 mirror pairs; any other `c` itself.
uint32_t internal_mirror(uint32_t c);

}  // namespace libicuext_private
