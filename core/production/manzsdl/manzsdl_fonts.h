// How the renderer hands a slide's fonts and texts to the text engine: the
// script and font tables, the value mappings of a text resource and the
// making of a font set. Included by manzsdl_render.cpp and by the tests that
// lay out a page's texts as the renderer does, so that both map them alike.
#pragma once

#include <cstdint>

#include "restext/restext.h"
#include "zsdlelem/zsdlelem.h"

namespace manzsdl_internal {

// Script codes of the font sets, in the slide language's script order.
inline constexpr int32_t font_scripts[] = {
    100001, 100010, 100020, 100030, 100040, 100041, 100042, 100050, 100060, 100070, 100071, 100072, 100073, 100080,
    100090, 100100, 100110, 100120, 100130, 100140, 100150, 100160, 100170, 100180, 100200, 100210, 100220, 100230,
    100240, 100250, 100260, 100270, 100280, 100290, 100300, 100310, 100320, 100330, 100340, 100350, 100361, 100362,
    100363, 100364, 100370, 100430, 100450, 100520, 100530, 100540, 100570, 100640, 100650};
static_assert(sizeof font_scripts / sizeof font_scripts[0] == 53);

// The font pack's families in pack order, with the number of fonts of each.
struct font_family {
  int32_t family, fonts;
};
inline constexpr font_family font_families[] = {
    {101, 1}, {102, 5}, {103, 1}, {104, 2}, {105, 4},  {106, 1}, {107, 1}, {108, 1}, {109, 2}, {110, 2},
    {111, 2}, {112, 14}, {113, 2}, {114, 1}, {115, 1}, {116, 1}, {117, 1}, {118, 1}, {119, 1}, {120, 1},
    {121, 2}, {122, 33}, {123, 2}, {124, 1}, {125, 2}, {126, 1}, {127, 1}, {128, 4}};
inline constexpr int32_t font_pfont_first = 1400;

// The physical font code of the slide language's font number, 0 for none.
constexpr int32_t physical_font(int32_t pfont) {
  int32_t i = pfont - font_pfont_first;
  if (i < 0) return 0;
  for (const font_family& f : font_families) {
    if (i < f.fonts) return 210000 + (f.family - 100) * 100 + i + 1;
    i -= f.fonts;
  }
  return 0;
}
static_assert(physical_font(1399) == 0 && physical_font(1400) == 210101 && physical_font(1401) == 210201 &&
              physical_font(1490) == 212804 && physical_font(1491) == 0);

// `value` in first..first+count-1 moved to start at `to`; `otherwise` outside.
constexpr int32_t map_code(int32_t value, int32_t first, int32_t count, int32_t to, int32_t otherwise) {
  return value >= first && value < first + count ? to + (value - first) : otherwise;
}

// A text resource's and a text's values as the text engine takes them.
constexpr int32_t text_orientation(int32_t orientation) { return map_code(orientation, 1500, 8, 101, 100); }
constexpr int32_t text_align(int32_t talign) { return map_code(talign, 1800, 4, 300, 0); }
constexpr int32_t text_vstyle(int32_t vstyle) { return map_code(vstyle, 2100, 3, 400, 0); }
constexpr int32_t text_join(int32_t join) { return map_code(join, 1100, 3, 200, 0); }

// Fills `set`, made and not initialised, with the fonts of the setfont
// element `setfont`. 0, 103024 when a font does not read, or 103037 when the
// text engine refuses the set's size or a font.
int32_t fill_font_set(restext_setfont_object_t set, zsdlelem_element_object_t setfont);

}  // namespace manzsdl_internal
