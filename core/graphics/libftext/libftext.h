// Font objects: a physical font of the font pack opened at a size, slant,
// stretch, weight and one of four glyph rotations, whose glyphs are measured,
// rasterised and drawn one at a time. The font library is reached through the
// libft facade only, and reads the pack windows of the packfile unit.
//
// Faces are opened once per physical font and kept by the unit, in one
// font-library instance, between the font objects that use them: a font
// object borrows a face when it is opened and gives it back when it is
// cleared, so only one thread at a time uses a face. A context stands for
// one thread's set of fonts: reinitialising or clearing it makes its font
// objects fail until they are opened again. The font-table cache is shared
// between threads: tables are read once per physical font and tag and kept,
// unchanged, until the unit lands.
//
// Lengths in 26.6 fixed point are pixels × 64. "Pixels" of such a value are
// the value / 64 truncated toward zero. Glyph positions are in the target
// bitmap's grid, y growing downwards.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(libftext);

using libftext_context_object_t = rootclass_object_t;
using libftext_object_t = rootclass_object_t;

constexpr uint32_t libftext_max_contexts = 1024;
constexpr uint32_t libftext_max_fonts = 1024;
constexpr uint32_t libftext_max_tables = 1024;
constexpr int32_t libftext_max_glyph_index = 65535;

// The font properties shared by logical fonts and font objects. Accepted by
// libftext_init: height 8.0 to 72.0 points; scale_x and scale_y each one of
// 4/3, 5/3, 2, 8/3, 10/3, 4, 16/3 (as floats); resolution one of 96, 120, 144,
// 192, 240, 288, 384 dots per inch; spacing, stretching and xitalic -100 to
// 100; xbold and opacity 0 to 100; underline, strikeout and colour any value
// (the text engine's).
struct libicuext_logicalfont_props_t {
  float height;
  float scale_x;
  float scale_y;
  int32_t resolution;
  int32_t spacing;
  int32_t stretching;
  int32_t xbold;
  int32_t xitalic;
  int32_t underline;
  int32_t strikeout;
  int32_t opacity;
  bmp_color_t colour;
};

// --- contexts -----------------------------------------------------------------

// A new, uninitialised context; 0 when the class is full.
libftext_context_object_t libftext_context_object_create();
// Destroys the context; font objects opened in it then fail until opened
// again. 1/0.
int libftext_context_object_destroy(libftext_context_object_t context);
int libftext_context_object_is(libftext_context_object_t context);
// Leaves the context uninitialised, its font objects failing. 1/0.
int libftext_context_clear(libftext_context_object_t context);
// Initialises the context anew: font objects opened in it before fail until
// opened again. 1; 0 for a bad handle.
int libftext_context_init(libftext_context_object_t context);

// Closes the faces no font object is using; the number closed. The unit
// keeps at most 32 of them and closes the rest at landing.
uint32_t libftext_close_idle_faces();

// --- font objects -------------------------------------------------------------

// A new, uninitialised font object; 0 when the class is full.
libftext_object_t libftext_object_create();
// Close the face of an initialised object and reset it (destroy then frees it).
int libftext_object_destroy(libftext_object_t font);
int libftext_object_is(libftext_object_t font);
int libftext_clear(libftext_object_t font);

// 1 when `physical_font_id` names a record of the font pack (family × 10,000
// + number within the family).
int libftext_is_physical_font_id(int32_t physical_font_id);

// Opens face `physical_font_id` of the pack in the initialised `context`, at
// the given properties (copied) and glyph rotation 0 to 3 (quarter turns,
// counter-clockwise), and computes its metrics. 1 on success. 0 for a bad
// handle, a null or refused property, a bad rotation, an unknown id, a face
// the pack cannot supply, a size the face refuses, or an underline or
// strikeout thickness of -63 to -1 (26.6). Once both handles and the pointer
// are found good, an initialised object is cleared first, so a failure leaves
// it cleared. The context must outlive the object's use of it.
int libftext_init(libftext_object_t font, libftext_context_object_t context, int32_t physical_font_id,
                  const libicuext_logicalfont_props_t* properties, int32_t rotation);

// 1 when the font is initialised and maps `code_point` to a glyph other than 0.
int libftext_has_code_support(libftext_object_t font, uint32_t code_point);
// The glyph of U+0020 (0 when the face has none); 0 for a bad handle.
int32_t libftext_find_space_glyph_index(libftext_object_t font);

// Glyph operations. Glyph index 0 is the missing-glyph box: a hollow
// rectangle as high as the capital height and three quarters of it wide,
// advancing by that width; every other index up to 65,535 is the face's own
// glyph. Each call loads, transforms and renders the glyph afresh. They return
// 1 on success and 0 (drawing nothing) for a bad handle, an uninitialised font,
// a null required argument, an index above 65,535 or a glyph that cannot be
// loaded or rendered.

// Writes the size of the glyph's coverage (0 and 0 when it has no pixels) and
// where its top-left pixel lies relative to the pen position.
int libftext_find_glyph_box(libftext_object_t font, int32_t* width, int32_t* height, int32_t* x, int32_t* y,
                            int32_t glyph_index);
// As libftext_find_glyph_box, and the glyph's coverage (scaled by the font's
// opacity) copied into `coverage` (a live bitmap, left as it is for a glyph
// without pixels): one load and render for both. 0 also when the copy fails.
int libftext_find_glyph_box_and_coverage(libftext_object_t font, bmp_a_object_t coverage, int32_t* width,
                                         int32_t* height, int32_t* x, int32_t* y, int32_t glyph_index);
// Composes the glyph's coverage (scaled by the font's opacity) into `target`
// with the pen at `position`, keeping the greater coverage per pixel. A glyph
// without pixels changes nothing.
int libftext_rasterize_glyph_a(libftext_object_t font, bmp_a_object_t target, const bmp_pos_t* position,
                               int32_t glyph_index);
// The same into a colour-and-alpha bitmap, in the font's colour.
int libftext_rasterize_glyph_rgba(libftext_object_t font, bmp_rgba_object_t target, const bmp_pos_t* position,
                                  int32_t glyph_index);
// Draw each point of the glyph's transformed outline (on and off the curve) as
// one pixel of full coverage, copied into `target` or composed in `colour`.
// For inspecting outlines.
int libftext_rasterize_outline_points_a(libftext_object_t font, bmp_a_object_t target, const bmp_pos_t* position,
                                        int32_t glyph_index);
int libftext_rasterize_outline_points_rgba(libftext_object_t font, bmp_rgba_object_t target,
                                           const bmp_color_t* colour, const bmp_pos_t* position,
                                           int32_t glyph_index);
// Writes 0.0 to both, then, when the glyph loads and its advance is positive,
// the pixels of the advance to *advance_x (26.6 → whole pixels, as a float):
// the glyph's advance (the line height for rotations 1 and 2) times the
// stretch factor, plus the extra advance of spacing and bold. *advance_y stays 0.
int libftext_get_glyph_advance(libftext_object_t font, float* advance_x, float* advance_y, int32_t glyph_index);
// Writes 0.0 to both, then the pixels of point `point_index` of the glyph's
// transformed outline (y upwards); 0 when the index is not one of its points.
int libftext_get_glyph_point(libftext_object_t font, float* x, float* y, int32_t glyph_index, int32_t point_index);

// The face's sfnt table `tag` from the shared cache (read from the pack on
// first use). 1 with *data and *length set, or with null and 0 when the face
// has no such table; 0 for a bad handle, a null output, tag 0, an
// uninitialised font or a failure to read or cache it. The bytes stay valid,
// unchanged, until the unit lands; the caller must not free them.
int libftext_get_font_table(libftext_object_t font, const void** data, uint32_t* length, uint32_t tag);
// The same for the physical font `physical_font_id`, read through a face of
// the unit's when not cached yet; 0 also for an unknown id or while the unit
// is down.
int libftext_get_physical_font_table(int32_t physical_font_id, const void** data, uint32_t* length, uint32_t tag);

// Metrics, each 0 for a bad handle or an uninitialised font. Pixels of the
// 26.6 values; descent and underline position negated (below the baseline is
// positive).
int32_t libftext_get_units_per_em(libftext_object_t font);
int32_t libftext_get_ascent(libftext_object_t font);
int32_t libftext_get_descent(libftext_object_t font);
int32_t libftext_get_leading(libftext_object_t font);
int32_t libftext_get_underline_position(libftext_object_t font);
int32_t libftext_get_underline_thickness(libftext_object_t font);
int32_t libftext_get_strikeout_position(libftext_object_t font);
int32_t libftext_get_strikeout_thickness(libftext_object_t font);
int32_t libftext_get_capital_height(libftext_object_t font);
// The properties' height, as pixels per em in both directions.
float libftext_get_xpixels_per_em(libftext_object_t font);
float libftext_get_ypixels_per_em(libftext_object_t font);
// The properties' scale x and scale y.
float libftext_get_scale_factor_x(libftext_object_t font);
float libftext_get_scale_factor_y(libftext_object_t font);

// The context of the last successful libftext_init (0 for a bad handle), the
// physical font id and glyph rotation (-1 for a bad handle), and a copy of the
// stored properties (1, or 0 for a bad handle or null output).
libftext_context_object_t libftext_get_context(libftext_object_t font);
int32_t libftext_get_physical_font(libftext_object_t font);
int32_t libftext_get_glyph_rotation(libftext_object_t font);
int libftext_get_font_properties(libftext_object_t font, libicuext_logicalfont_props_t* properties);
