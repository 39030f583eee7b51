// The address picture: the preferred form laid out by the text engine in a
// font chosen by the address's network, cropped, and set white on dark blue.

#include <iterator>

#include "genznsl/genznsl_internal.h"
#include "libicuext/libicuext.h"

namespace {

// The network part of a reference form followed by "*", and its style. Row 0
// is the test network, row 1 the product word in Latin letters, the others
// the product word in other scripts; each is its own reference form.
struct internal_prefix_row {
  // Matched code point by code point up to the NUL. The closing "*" takes part, so a longer
  // network name that merely begins with the same letters does not match.
  const char32_t* prefix;
  int32_t style;
};
// Read by step 601 and by `genznsl_network_prefix`. A new style number also needs its row in the
// font table below and a wider range check in step 601.
constexpr internal_prefix_row internal_network_names_table[] = {
    {U"test*", 1},
    {U"zivaron*", 1},
    {U"\u6D4E\u74E6\u9686*", 2},                                     // Chinese
    {U"\u30B8\u30D0\u30ED\u30F3*", 3},                               // Japanese katakana
    {U"\uC9C0\uBC14\uB860*", 4},                                     // Korean hangul
    {U"\u0632\u064A\u0641\u0627\u0631\u0648\u0646*", 5},             // Arabic
    {U"\u0437\u0438\u0432\u0430\u0440\u043E\u043D*", 6},             // Cyrillic
    {U"\u05D6\u05D9\u05D1\u05E8\u05D5\u05DF*", 7},                   // Hebrew
    {U"\u091C\u093F\u0935\u0930\u094B\u0928*", 8},                   // Devanagari
    {U"\u0E0B\u0E34\u0E27\u0E32\u0E23\u0E2D\u0E19*", 9},             // Thai
    {U"\u03B6\u03B9\u03B2\u03B1\u03C1\u03BF\u03BD*", 10},            // Greek
};

struct internal_style_row {
  int32_t style;
  int32_t script_code;
  int32_t physical_font;
  float height;
};
// Indexed by style - 1, so the rows must stay in style order without gaps: style 5 reads the fifth
// row.
constexpr internal_style_row internal_genznsl_address_picture_lc_font_properties_table[] = {
    {1, 200, 1110001, 9.5f},   {2, 3601, 1220009, 9.5f}, {3, 3603, 1220006, 9.5f}, {4, 3604, 1220007, 9.5f},
    {5, 700, 1020004, 12.0f},  {6, 400, 1110001, 10.0f}, {7, 600, 1060001, 11.5f}, {8, 1000, 1040002, 13.0f},
    {9, 2000, 1060001, 11.5f}, {10, 300, 1060001, 12.5f},
};

constexpr uint8_t internal_white[3] = {255, 255, 255};
constexpr uint8_t internal_blue[3] = {0, 70, 153};

// A scale outside the list counts as 1000, so the size sums of the steps never see another value.
int32_t internal_scale(const genznsl_state_t* st) {
  switch (st->scale) {
    case 500: case 625: case 750: case 1000: case 1250: case 1500: case 2000: return st->scale;
    default: return 1000;
  }
}

genznsl_step_t* internal_step(genznsl_state_t* st) { return &st->steps[6]; }

// Ends the region by moving to zone state 9. The return value is that of the recording: a step
// that failed still returns 1 when its error was recorded.
int internal_fail(genznsl_state_t* st, int32_t code) {
  st->zone_state = 9;
  return internal_genznsl_raise_technical_error(st, code, genznsl_detail_none, 0);
}

// True when the same step has come round twice without moving on; the steps turn that into an
// error instead of looping. A fresh record holds 600 in both fields, so the caller must advance
// `current` to 601 before the first step.
bool internal_repeated(genznsl_state_t* st) {
  const genznsl_step_t* step = internal_step(st);
  return step->last == step->current;
}

// Finds the style by comparing the address's reference form with the prefix table, then leaves
// colours, script, font and scaling in the state for step 602.
int internal_step_601(genznsl_state_t* st) {
  if (internal_repeated(st)) return internal_fail(st, 10000);
  const int32_t scale = internal_scale(st);
  // Scale 1000 gives 192 pixels and a factor of 192 / 72, about 2.67; scale 500 gives 96 and about
  // 1.33.
  const int32_t pixels = 192 * scale / 1000;
  const float factor = static_cast<float>(pixels) / 72.0f;
  for (int i = 0; i < 3; ++i) st->text_colour[i] = st->background_colour[i] = 0;

  const nlist_int32_object_t reference = nlist_int32_object_create();
  int32_t status = 0;
  uint32_t n = 0;
  const int32_t* points = nullptr;
  if (reference != 0 &&
      internal_genznsl_zivaron_address_get_data(st->address, 0, reference, 0, 0, 0, &status) == 1) {
    points = nlist_int32_get_data(reference, &n);
  }
  int32_t style = 0;
  // The test on `k < n` comes before the read of `points`, so a form shorter than the prefix, or
  // an empty one, stops early and does not match.
  for (const internal_prefix_row& row : internal_network_names_table) {
    uint32_t k = 0;
    while (row.prefix[k] != 0 && k < n && static_cast<uint32_t>(points[k]) == row.prefix[k]) ++k;
    // Every row is tried; the first that matches gives the style.
    if (row.prefix[k] == 0 && style == 0) style = row.style;
  }
  // Destroyed only after the loop, because `points` was obtained from this list.
  if (reference != 0) nlist_int32_object_destroy(reference);
  // Also reached when the list could not be created or filled: `n` is then 0 and no row matches.
  if (style == 0) return internal_fail(st, 10001);
  if (style < 1 || style > 10) return internal_fail(st, 10002);
  st->address_style = style;
  for (int i = 0; i < 3; ++i) {
    st->text_colour[i] = internal_white[i];
    st->background_colour[i] = internal_blue[i];
  }
  const internal_style_row& row = internal_genznsl_address_picture_lc_font_properties_table[style - 1];
  libicuext_logicalfont_props_t& p = st->font_properties;
  // Cleared first so that nothing from an earlier run of the same object stays in the fields not
  // set here.
  p = {};
  p.height = row.height;
  p.scale_x = p.scale_y = factor;
  p.resolution = pixels;
  p.opacity = 100;
  p.colour = {st->text_colour[0], st->text_colour[1], st->text_colour[2]};
  st->script_code = row.script_code;
  st->physical_font = row.physical_font;
  internal_step(st)->progress = 25;
  internal_step(st)->next = 602;
  // The result is not needed: on abort the zone state is already 8, and the step has nothing left
  // to do either way.
  internal_genznsl_aborted(st);
  return 1;
}

// Builds the styled string from the preferred form and the chosen font and adds it to
// `styled_strings`, which step 603 lays out.
int internal_step_602(genznsl_state_t* st) {
  if (internal_repeated(st)) return internal_fail(st, 10003);
  const blist_object_t fonts = blist_object_create();
  if (fonts == 0) return internal_fail(st, 10004);
  const libicuext_logicalfont_object_t font = libicuext_logicalfont_object_create();
  const libicuext_string_object_t string = font == 0 ? 0 : libicuext_string_object_create();
  int32_t code = 0;
  // The first failure sets the code and skips the calls after it, so all clean-up happens in one
  // place below.
  if (font == 0) {
    code = 10005;
  } else if (string == 0) {
    code = 10006;
  } else if (libicuext_logicalfont_init(font, st->script_code, st->physical_font, &st->font_properties) != 1) {
    code = 10007;
  } else if (blist_add(fonts, font) < 0) {
    code = 10008;
  } else if (libicuext_string_init(string, st->preferred_form, fonts, libicuext_join_paragraph, libicuext_align_begin,
                                   0, libicuext_vertical_natural) != 1) {
    code = 10009;
  } else if (blist_add(st->styled_strings, string) < 0) {
    code = 10010;
  }
  // The string is destroyed only on failure; on success its handle is left to `styled_strings`.
  // The font and its list are released on both paths.
  if (code != 0 && string != 0) libicuext_string_object_destroy(string);
  if (font != 0) libicuext_logicalfont_object_destroy(font);
  blist_object_destroy(fonts);
  if (code != 0) return internal_fail(st, code);
  internal_step(st)->progress = 50;
  internal_step(st)->next = 603;
  internal_genznsl_aborted(st);
  return 1;
}

// Lays the text out on a temporary canvas, finds the smallest box around the drawn pixels and
// copies that box to `text_bitmap`.
int internal_step_603(genznsl_state_t* st) {
  if (internal_repeated(st)) return internal_fail(st, 10011);
  const int32_t scale = internal_scale(st);
  const bmp_rgba_object_t canvas = bmp_rgba_object_create();
  if (canvas == 0) return internal_fail(st, 10012);
  // Scale 1000 gives a canvas of 1254 by 80. Only scale 2000 reaches the cap: 2508 becomes 2048.
  int32_t width = scale * 1254 / 1000;
  if (width > 2048) width = 2048;
  const bmp_dim_t size{width, scale * 80 / 1000};
  int32_t code = 0;
  // Starts inside out, so the first drawn pixel sets all four edges. The far edges are exclusive:
  // a single pixel at (10, 4) gives 10, 4, 11, 5.
  bmp_area_t box{width, size.height, 0, 0};
  if (bmp_rgba_init(canvas, &size, 0, nullptr, 0) != 1) {
    code = 10013;
  } else if (libicuext_block_layout_rgba(canvas, st->styled_strings, 1) != 1) {
    code = 10014;
  } else {
    uint8_t* alpha = nullptr;
    bmp_dim_t got{};
    if (bmp_rgba_get_data(canvas, &got, nullptr, nullptr, nullptr, nullptr, &alpha) != 1 || alpha == nullptr) {
      code = 10015;
    } else {
      for (int32_t y = 0; y < got.height; ++y) {
        const uint8_t* row = alpha + static_cast<size_t>(y) * static_cast<size_t>(got.width);
        for (int32_t x = 0; x < got.width; ++x) {
          // Any alpha above 0 counts, so faint edge pixels of the glyphs stay inside the crop.
          if (row[x] == 0) continue;
          if (x < box.x0) box.x0 = x;
          if (y < box.y0) box.y0 = y;
          if (x + 1 > box.x1) box.x1 = x + 1;
          if (y + 1 > box.y1) box.y1 = y + 1;
        }
      }
      // With no pixel drawn the box is still inside out, and is replaced by an empty one.
      if (box.x1 <= box.x0 || box.y1 <= box.y0) box = {0, 0, 0, 0};
      if (bmp_rgba_area_copy(st->text_bitmap, canvas, &box) != 1) code = 10016;
    }
  }
  bmp_rgba_object_destroy(canvas);
  if (code != 0) return internal_fail(st, code);
  internal_step(st)->progress = 75;
  internal_step(st)->next = 604;
  internal_genznsl_aborted(st);
  return 1;
}

// Rounds down for negative `a` too, where plain division rounds towards zero; `b` must be
// positive. For -5 and 2 it gives -3, not -2.
int32_t internal_floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int internal_step_604(genznsl_state_t* st) {
  if (internal_repeated(st)) return internal_fail(st, 10017);
  const int32_t scale = internal_scale(st);
  bmp_dim_t text{};
  if (bmp_rgba_get_data(st->text_bitmap, &text, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) {
    return internal_fail(st, 10018);
  }
  const int32_t height = scale * 56 / 1000;
  // At scale 1000 the fitted width is the text plus 20, which leaves 10 on each side as the text
  // starts at 10. Any other kind gets the fixed width, 660.
  const int32_t width = st->picture_kind == genznsl_picture_fitted ? text.width + scale / 50 : scale * 660 / 1000;
  const bmp_dim_t size{width, height};
  const bmp_color_t background{st->background_colour[0], st->background_colour[1], st->background_colour[2]};
  if (bmp_rgba_init(st->picture, &size, 1, &background, 255) != 1) return internal_fail(st, 10019);
  // Text taller than the picture is centred too and clipped by the insert.
  const bmp_pos_t pos{scale / 100, internal_floor_div(height - text.height, 2) + 1};
  if (bmp_rgba_insert_rgba(st->picture, st->text_bitmap, &pos, 1, 0) != 1) return internal_fail(st, 10020);
  internal_step(st)->progress = 100;
  st->progress = 95;
  // The last step leaves the region itself, so `next` is not advanced and the abort flag is tested
  // here directly.
  st->zone_state = st->abort ? 8 : 7;
  return 1;
}

}  // namespace

// Dispatches on `current`, which the caller must have set from `next`; a value outside 601 to 604
// ends the run with an error.
int internal_genznsl_region_picture_do_zone(genznsl_state_t* st) {
  switch (internal_step(st)->current) {
    case 601: return internal_step_601(st);
    case 602: return internal_step_602(st);
    case 603: return internal_step_603(st);
    case 604: return internal_step_604(st);
    default: return internal_fail(st, 10021);
  }
}

uint32_t genznsl_network_prefix_count() { return std::size(internal_network_names_table); }

// `*style` is left untouched when the row is past the end. The returned text belongs to the
// constant table and must not be freed.
const char32_t* genznsl_network_prefix(uint32_t row, int32_t* style) {
  if (row >= genznsl_network_prefix_count()) return nullptr;
  if (style != nullptr) *style = internal_network_names_table[row].style;
  return internal_network_names_table[row].prefix;
}
