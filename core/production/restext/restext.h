// Text resources: runs of text, each with a font set, an alignment, a line
// spacing, a vertical style and a way of joining the run before, laid out by
// the text engine into a bitmap of the resource's size in one of eight block
// orientations.
//
// A font set names up to 16 fonts, each serving a list of scripts; its first
// font serves the default script alone. Slide text is always laid out at one
// scale (8/3 at 192 dots per inch).
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(restext);

using restext_setfont_object_t = rootclass_object_t;
using restext_object_t = rootclass_object_t;

constexpr uint32_t restext_max_instances = 1024;
constexpr int32_t restext_max_fonts = 16;
constexpr int32_t restext_max_scripts = 16;
constexpr int32_t restext_max_runs = 16;
constexpr int32_t restext_max_width = 640;
constexpr int32_t restext_max_height = 480;

// The default script, which the first font of a set serves alone.
constexpr int32_t restext_script_default = 100001;

// Block orientations: 101 "h-ttb-ltr" to 108 "v-rtl-btt".
constexpr int32_t restext_orientation_first = 101;
constexpr int32_t restext_orientation_last = 108;
// Alignments: 300 begin, 301 end, 302 center, 303 justify.
constexpr int32_t restext_talign_begin = 300;
constexpr int32_t restext_talign_justify = 303;
// Vertical styles: 400 natural, 401 opposite, 402 upright.
constexpr int32_t restext_vstyle_natural = 400;
constexpr int32_t restext_vstyle_upright = 402;
// Joins: 200 none (a new paragraph), 201 space, 202 nospace.
constexpr int32_t restext_join_none = 200;
constexpr int32_t restext_join_space = 201;
constexpr int32_t restext_join_nospace = 202;

// --- font sets -------------------------------------------------------------------

// A new uninitialised font set; 0 when the class is full or not registered.
restext_setfont_object_t restext_setfont_object_create();
// Destroys the set. 1, or 0 for a bad handle.
int restext_setfont_object_destroy(restext_setfont_object_t set);
// 1 when the handle is a live font set.
int restext_setfont_object_is(restext_setfont_object_t set);
// Forgets every font; the set becomes uninitialised. 1, or 0 for a bad handle.
int restext_setfont_clear(restext_setfont_object_t set);
// Empties the set and makes room for `capacity` (1..16) fonts. 1, or 0 with
// nothing changed for a bad handle or capacity.
int restext_setfont_init(restext_setfont_object_t set, int32_t capacity);
// Appends the next font: `scripts` holds `script_count` (1..16) distinct
// accepted script codes not served by an earlier font (the first font serves
// 100001 alone); `physical_font` one of the font pack's 91 codes
// (210000 + (family - 100) x 100 + index); `height` 8.0..72.0 points;
// `spacing`, `stretching` and `extra_italic` -100..100; `extra_bold` and
// `opacity` 0..100; `colour` required. 1, or 0 with nothing changed for a bad
// handle, an uninitialised or complete set, or a value refused.
int restext_setfont_add(restext_setfont_object_t set, const int32_t* scripts, int32_t script_count,
                        int32_t physical_font, double height, int32_t spacing, int32_t stretching, uint32_t extra_bold,
                        int32_t extra_italic, int32_t underline, int32_t strikeout, uint32_t opacity,
                        const bmp_color_t* colour);

// The text engine's script code for an accepted script code of a font set
// (0 for the default script, 9900 for scripts the engine does not tell
// apart); -1 for a code that is not accepted.
int32_t restext_engine_script(int32_t script);
// The text engine's font id (family x 10000 + index) for a physical font code
// of the pack; 0 for any other code.
int32_t restext_engine_font(int32_t physical_font);

// --- text resources ----------------------------------------------------------------

// A new uninitialised resource with its 16 run strings, all or nothing; 0
// when the class is full or the strings cannot be made.
restext_object_t restext_object_create();
// Destroys the resource and its run strings (never the font sets). 1, or 0
// for a bad handle.
int restext_object_destroy(restext_object_t res);
// 1 when the handle is a live text resource.
int restext_object_is(restext_object_t res);
// Empties the run strings and resets every field; the resource becomes
// uninitialised. 1, or 0 for a bad handle.
int restext_clear(restext_object_t res);
// Clears the resource, then sets its `size` (width 1..640, height 1..480),
// `orientation` 101..108 and room for `run_capacity` (1..16) runs. 1; 0 with
// the resource cleared for a value refused (0 and nothing changed for a bad
// handle).
int restext_init(restext_object_t res, const bmp_dim_t* size, int32_t orientation, int32_t run_capacity);
// Appends a run: a copy of `text`, the font set `set` (borrowed: it must be
// complete now and stay alive until the last render), `talign` 300..303,
// `linespace` -100..100 (percent), `vstyle` 400..402 and `join` 200..202.
// 1, or 0 with nothing changed for a bad handle, an uninitialised or full
// resource, an incomplete set, a value out of range or an exhausted heap.
int restext_add(restext_object_t res, ustring_object_t text, restext_setfont_object_t set, int32_t talign,
                int32_t linespace, int32_t vstyle, int32_t join);
// Re-initialises `target` at the resource's size and lets the text engine
// lay out and paint every run: tabs, carriage returns and line feeds become
// spaces, runs of spaces one space, leading and trailing spaces go, and a
// run that joins as a new paragraph and is left empty becomes one space. The
// resource is not changed. 1; 0 for a bad handle, a resource whose runs are
// not all added, a font set no longer complete, a failure of the text engine
// or an exhausted heap.
int restext_render(restext_object_t res, bmp_rgba_object_t target);
