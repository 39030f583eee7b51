// The callbacks through which the paragraph layout's font instances measure
// and shape with the runtime's font objects. Each takes the font object
// handle as its user data and answers zeros for anything it cannot resolve.
#include "libicuext/libicuext.h"
#include "libicuext/libicuext_private.h"

namespace libicuext_private {

namespace {

libftext_object_t internal_font_of(uintptr_t user_data) {
  if (user_data > UINT32_MAX) return 0;
  const libftext_object_t font = static_cast<libftext_object_t>(user_data);
  return libftext_object_is(font) == 1 ? font : 0;
}

// The paragraph layout marks deleted glyphs with 0xFFFE and 0xFFFF; no font
// object is asked about those or anything above.
constexpr LEGlyphID internal_last_glyph = 0xFFFD;

// The font object's metric `get`; 0 when the user data does not resolve.
template <auto get>
auto internal_func_get_metric(uintptr_t user_data) -> decltype(get(libftext_object_t{})) {
  const libftext_object_t font = internal_font_of(user_data);
  return font == 0 ? 0 : get(font);
}

}  // namespace

const void* internal_func_get_font_table(uintptr_t user_data, LETag tag, size_t* length) {
  if (length != nullptr) *length = 0;
  const libftext_object_t font = internal_font_of(user_data);
  if (font == 0) return nullptr;
  const void* data = nullptr;
  uint32_t size = 0;
  if (libftext_get_font_table(font, &data, &size, tag) == 0 || data == nullptr) return nullptr;
  if (length != nullptr) *length = size;
  return data;
}

void internal_func_get_glyph_advance(uintptr_t user_data, LEGlyphID glyph, LEPoint* advance) {
  if (advance == nullptr) return;
  advance->fX = advance->fY = 0.0f;
  const libftext_object_t font = internal_font_of(user_data);
  if (glyph > internal_last_glyph || font == 0) return;
  float x = 0.0f;
  float y = 0.0f;
  if (libftext_get_glyph_advance(font, &x, &y, static_cast<int32_t>(glyph)) == 1) {
    advance->fX = x;
    advance->fY = y;
  }
}

bool internal_func_get_glyph_point(uintptr_t user_data, LEGlyphID glyph, le_int32 point_number, LEPoint* point) {
  if (point == nullptr) return false;
  point->fX = point->fY = 0.0f;
  const libftext_object_t font = internal_font_of(user_data);
  if (glyph > internal_last_glyph || font == 0) return false;
  float x = 0.0f;
  float y = 0.0f;
  if (libftext_get_glyph_point(font, &x, &y, static_cast<int32_t>(glyph), point_number) == 0) return false;
  point->fX = x;
  point->fY = y;
  return true;
}

const void* internal_func_get_face_table(uintptr_t face_key, LETag tag, size_t* length) {
  if (length != nullptr) *length = 0;
  if (face_key == 0 || face_key > INT32_MAX) return nullptr;
  const void* data = nullptr;
  uint32_t size = 0;
  if (libftext_get_physical_font_table(static_cast<int32_t>(face_key), &data, &size, tag) == 0 || data == nullptr) {
    return nullptr;
  }
  if (length != nullptr) *length = size;
  return data;
}

void internal_fill_call_back(ExternalCallBack* table, libftext_object_t font) {
  table->user_data = font;
  // The physical font names the tables, whatever the size and style.
  const int32_t physical_font = libftext_get_physical_font(font);
  table->face_key = physical_font > 0 ? static_cast<uintptr_t>(physical_font) : 0;
  table->get_face_table = internal_func_get_face_table;
  table->get_font_table = internal_func_get_font_table;
  table->get_glyph_advance = internal_func_get_glyph_advance;
  table->get_glyph_point = internal_func_get_glyph_point;
  table->get_units_per_em = internal_func_get_metric<libftext_get_units_per_em>;
  table->get_ascent = internal_func_get_metric<libftext_get_ascent>;
  table->get_descent = internal_func_get_metric<libftext_get_descent>;
  table->get_leading = internal_func_get_metric<libftext_get_leading>;
  table->get_xpixels_per_em = internal_func_get_metric<libftext_get_xpixels_per_em>;
  table->get_ypixels_per_em = internal_func_get_metric<libftext_get_ypixels_per_em>;
  table->get_scale_factor_x = internal_func_get_metric<libftext_get_scale_factor_x>;
  table->get_scale_factor_y = internal_func_get_metric<libftext_get_scale_factor_y>;
}

}  // namespace libicuext_private

int libicuext_setup_external_call_back(ExternalCallBack* table, libftext_object_t font) {
  if (table == nullptr) return 0;
  libicuext_private::internal_fill_call_back(table, font);
  return 1;
}
