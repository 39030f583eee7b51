// The text engine: logical fonts and styled strings that describe a text, and
// the block layout that sets a list of styled strings into a bitmap in one of
// eight orientations, drawing every glyph from the font objects.
//
// Logical fonts and styled strings are registry objects. A styled string owns
// its characters, its font list and the logical fonts in that list; the
// layout keeps nothing of a call. Failures write one trace line each (the
// source path and a number naming the failure site).
#pragma once

#include <cstdint>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "libftext/libftext.h"
#include "libicu/le_extfont.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(libicuext);

using libicuext_logicalfont_object_t = rootclass_object_t;
using libicuext_string_object_t = rootclass_object_t;

constexpr uint32_t libicuext_logicalfont_max_instances = 2048;
constexpr uint32_t libicuext_string_max_instances = 1024;

// --- script codes --------------------------------------------------------------
// A script code is 0 (inherited), a multiple of 100 from 100 (Common) to 6500,
// the language variants 401, 402 (Cyrillic), 701 to 703 (Arabic), 3601 to 3604
// (Han), or 9900 (unknown).

constexpr int32_t libicuext_script_common = 100;
constexpr int32_t libicuext_script_latin = 200;
constexpr int32_t libicuext_script_cyrillic = 400;
constexpr int32_t libicuext_script_arabic = 700;
constexpr int32_t libicuext_script_devanagari = 1000;
constexpr int32_t libicuext_script_thai = 2000;
constexpr int32_t libicuext_script_hiragana = 3300;
constexpr int32_t libicuext_script_han = 3600;
constexpr int32_t libicuext_script_unknown = 9900;

// 1 when `code` is an accepted script code.
int libicuext_script_code_is_accepted(int32_t code);
// The script code of the Unicode library's script `uscript` (0 to 103, Common
// 0, Inherited 1, Unknown 103); 0 for the scripts without a code and for any
// other value.
int32_t libicuext_script_code_from_uscript(int32_t uscript);
// The base code of a language variant (401 -> 400, 703 -> 700, 3602 -> 3600);
// any other code is its own base.
int32_t libicuext_script_code_base(int32_t code);
// The locale a script code selects ("sr_RS" for 402, "zh_CN" for 3600 and
// 3601, "en_US" for every code without a variant); a static string.
const char* libicuext_script_code_locale(int32_t code);

// --- logical fonts -------------------------------------------------------------
// Which physical font, with which properties, draws the text of one script.
// A fresh or cleared logical font has every field 0 and is not initialised.

// A new cleared logical font; 0 when the class is full or memory is short.
libicuext_logicalfont_object_t libicuext_logicalfont_object_create();
// Destroys the font. 1/0.
int libicuext_logicalfont_object_destroy(libicuext_logicalfont_object_t font);
// 1 when `handle` names a live logical font.
int libicuext_logicalfont_object_is(rootclass_object_t handle);
// Sets every field to 0. 1/0.
int libicuext_logicalfont_clear(libicuext_logicalfont_object_t font);

// Initialises the font with an accepted script code, one of the physical font
// ids of the font pack and a copy of `properties`, which must hold height 8.0
// to 72.0, scales and resolution from their sets, spacing, stretching and
// xitalic -100 to 100, xbold and opacity 0 to 100 (underline, strikeout and
// colour are taken as given). 1; 0 with the font unchanged when any check
// fails.
int libicuext_logicalfont_init(libicuext_logicalfont_object_t font, int32_t script_code, int32_t physical_font_id,
                               const libicuext_logicalfont_props_t* properties);
// 1 when both handles resolve and every field but the initialised flag is
// equal (two fresh fonts are the same); else 0.
int libicuext_logicalfont_is_same(libicuext_logicalfont_object_t a, libicuext_logicalfont_object_t b);
// `target` becomes a copy of `source`, which must be initialised. 1; 0 (traced)
// with the target unchanged otherwise.
int libicuext_logicalfont_copy_from(libicuext_logicalfont_object_t target, libicuext_logicalfont_object_t source);
// The script code / physical font id; 0 for an unknown or uninitialised font.
int32_t libicuext_logicalfont_get_uniscript(libicuext_logicalfont_object_t font);
int32_t libicuext_logicalfont_get_physical_font(libicuext_logicalfont_object_t font);
// Copies the stored properties to `properties`. 1; 0 for an unknown or
// uninitialised font or a null pointer.
int libicuext_logicalfont_get_font_properties(libicuext_logicalfont_object_t font,
                                              libicuext_logicalfont_props_t* properties);
// Ascent + descent in pixels of the font's physical font opened with the given
// `properties` (not the stored ones), upright. 0 (traced) for an unknown or
// uninitialised font, or when the font cannot be opened.
int32_t libicuext_logicalfont_get_font_frame_height(libicuext_logicalfont_object_t font,
                                                    const libicuext_logicalfont_props_t* properties);

// --- styled strings ------------------------------------------------------------
// A piece of text, its logical fonts (the first is the default font, the
// others serve the scripts their codes name) and the paragraph settings.

// Joins: the string begins a paragraph / continues the one before after one
// U+0020 / continues it directly.
constexpr int32_t libicuext_join_paragraph = 1;
constexpr int32_t libicuext_join_space = 2;
constexpr int32_t libicuext_join_direct = 3;
// Alignments.
constexpr int32_t libicuext_align_begin = 1;
constexpr int32_t libicuext_align_end = 2;
constexpr int32_t libicuext_align_center = 3;
constexpr int32_t libicuext_align_justify = 4;
// Vertical styles of runs in vertical text.
constexpr int32_t libicuext_vertical_natural = 1;
constexpr int32_t libicuext_vertical_opposite = 2;
constexpr int32_t libicuext_vertical_upright = 3;

// A new cleared string with its own empty characters and font list; 0 when
// the record, the string or the list cannot be made.
libicuext_string_object_t libicuext_string_object_create();
// Clears the string, destroys its characters and its list, then the record.
// 1 only when every step succeeds.
int libicuext_string_object_destroy(libicuext_string_object_t string);
// 1 when `handle` names a live styled string.
int libicuext_string_object_is(rootclass_object_t handle);
// Empties the characters, destroys the owned logical fonts, empties the list
// and sets every setting to 0 (not initialised). 1/0.
int libicuext_string_clear(libicuext_string_object_t string);

// Initialises the string with a copy of `characters`, copies of the
// (initialised) logical fonts in the handle list `fonts`, join 1 to 3, align 1
// to 4, line spacing -100 to 100 (percent) and vertical style 1 to 3. The
// caller keeps its own objects. 1; 0 (traced) when a check fails (the string
// is then unchanged) or a copy fails (the string is then cleared).
int libicuext_string_init(libicuext_string_object_t string, ustring_object_t characters, blist_object_t fonts,
                          int32_t join, int32_t align, int32_t line_spacing, int32_t vertical_style);
// 1 when both strings are initialised and hold equal characters, pairwise
// equal fonts and equal settings; else 0.
int libicuext_string_is_same(libicuext_string_object_t a, libicuext_string_object_t b);
// `target` becomes a copy of the initialised `source` (characters, fresh
// copies of the fonts, settings). 1; 0 (traced) with the target unchanged for
// a bad handle or an uninitialised source, and cleared when a copy fails.
int libicuext_string_copy_from(libicuext_string_object_t target, libicuext_string_object_t source);

// The string's own characters / font list (still owned by the string); 0 for
// an unknown or uninitialised string.
ustring_object_t libicuext_string_get_characters(libicuext_string_object_t string);
blist_object_t libicuext_string_get_logical_fonts(libicuext_string_object_t string);
// The settings; -1 (-101 for the line spacing) for an unknown or
// uninitialised string.
int32_t libicuext_string_get_join(libicuext_string_object_t string);
int32_t libicuext_string_get_align(libicuext_string_object_t string);
int32_t libicuext_string_get_line_spacing(libicuext_string_object_t string);
int32_t libicuext_string_get_vertical_style(libicuext_string_object_t string);

// --- font bridge ---------------------------------------------------------------

// Fills `table` with the font object `font` as user data and the callbacks
// that answer the paragraph layout from it: font tables, glyph advances and
// outline points, units per em, ascent, descent, leading, pixels per em and
// scale factors, and the font's physical font as face key with a reader of its
// tables (key 0 when the font is not initialised). A callback answers zeros
// (null, false) for a handle that is not a font object and for glyphs above
// 0xFFFD. 1; 0 for a null table.
int libicuext_setup_external_call_back(ExternalCallBack* table, libftext_object_t font);

// --- block layout --------------------------------------------------------------

// Orientations: how lines run, one after the other. In the vertical ones (5
// to 8) Han and Hiragana stand upright; other runs lie along the line one way
// (natural) or the other (opposite), or stand upright too (upright, except
// Arabic, Devanagari and Thai), by the paragraph's vertical style. Upright
// runs take the vertical forms of punctuation and brackets that their font
// has, and mirror brackets where lines run bottom to top.
constexpr int32_t libicuext_h_ttb_ltr = 1;
constexpr int32_t libicuext_h_ttb_rtl = 2;
constexpr int32_t libicuext_h_btt_ltr = 3;
constexpr int32_t libicuext_h_btt_rtl = 4;
constexpr int32_t libicuext_v_ltr_ttb = 5;
constexpr int32_t libicuext_v_ltr_btt = 6;
constexpr int32_t libicuext_v_rtl_ttb = 7;
constexpr int32_t libicuext_v_rtl_btt = 8;

// Lays the styled strings of the handle list `strings` out into `bitmap` in
// orientation 1 to 8 and draws them in their fonts' colours and opacities, with
// underlines and strikeouts. A string with join 1 begins a paragraph; the first
// string of a paragraph gives its alignment, line spacing and vertical style.
// The bitmap keeps its size and its content is replaced. Lines stop where the
// block is full. 1; 0 (traced) for a bad argument or a failure, after which
// the target of orientations 1 to 4 is cleared and may hold part of the text,
// and the target of orientations 5 to 8 keeps its old content. The caller
// keeps its strings.
int libicuext_block_layout_rgba(bmp_rgba_object_t bitmap, blist_object_t strings, int32_t orientation);
// The same into a coverage plane: glyph coverage only (the greater wins), no
// underline or strikeout.
int libicuext_block_layout_a(bmp_a_object_t bitmap, blist_object_t strings, int32_t orientation);
