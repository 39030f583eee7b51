// Shaping one style run of a paragraph with HarfBuzz through the run's font
// instance: the font functions over the instance, the HarfBuzz font of each
// instance (on a kept face where the font has one), script and language
// names, and the copying of runs of spaces. Paragraph building (playout.cpp)
// calls internal_shape for each style run.
#include <atomic>
#include <cmath>

#include <hb.h>
#include <unicode/uscript.h>

#include "callmem/callmem.h"
#include "libicu/le_extfont.h"
#include "libicu/playout.h"
#include "libicu/playout_private.h"

using namespace playout_private;

namespace {

// HarfBuzz positions are 26.6: the font's scale is its pixels per em × 64.
constexpr float internal_units_per_pixel = 64.0f;

hb_position_t internal_to_units(float pixels) {
  return static_cast<hb_position_t>(std::lround(pixels * internal_units_per_pixel));
}

// Tabs, line and paragraph ends and directional controls (marks, embeddings,
// overrides and isolates) have no glyph of their own: they become the deleted
// glyph, which takes no room and which drawers skip, rather than the font's
// missing-glyph box.
bool internal_is_deleted_character(hb_codepoint_t c) {
  return c == 0x0009 || c == 0x000A || c == 0x000D || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x206F);
}

bool internal_is_deleted_glyph(hb_codepoint_t glyph) {
  return glyph == le_deleted_glyph_low || glyph == le_deleted_glyph_high;
}

constexpr uint32_t internal_advance_slots = 1024;
constexpr uint32_t internal_mapping_slots = 256;

hb_bool_t internal_nominal_glyph(hb_font_t*, void* font_data, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*) {
  if (internal_is_deleted_character(unicode)) {
    *glyph = le_deleted_glyph_high;
    return true;
  }
  auto* data = static_cast<internal_font_data*>(font_data);
  if (data->mappings == nullptr && !data->mappings_refused) {
    data->mappings = callmem_allocate_array<internal_mapping>(internal_mapping_slots);
    if (data->mappings != nullptr) {
      platform_memset(data->mappings, 0, internal_mapping_slots * sizeof(internal_mapping));
    } else {
      data->mappings_refused = true;
    }
  }
  internal_mapping* slot = data->mappings != nullptr ? &data->mappings[unicode % internal_mapping_slots] : nullptr;
  if (slot != nullptr && slot->known && slot->unicode == unicode) {
    *glyph = slot->glyph;
  } else {
    *glyph = data->font->mapCharToGlyph(unicode);
    if (slot != nullptr) *slot = {unicode, *glyph, true};
  }
  return *glyph != 0;
}

hb_position_t internal_h_advance(hb_font_t*, void* font_data, hb_codepoint_t glyph, void*) {
  if (internal_is_deleted_glyph(glyph)) return 0;
  auto* data = static_cast<internal_font_data*>(font_data);
  if (data->advances == nullptr && !data->advances_refused) {
    data->advances = callmem_allocate_array<internal_advance>(internal_advance_slots);
    if (data->advances != nullptr) {
      platform_memset(data->advances, 0, internal_advance_slots * sizeof(internal_advance));
    } else {
      data->advances_refused = true;
    }
  }
  internal_advance* slot = data->advances != nullptr ? &data->advances[glyph % internal_advance_slots] : nullptr;
  if (slot != nullptr && slot->known && slot->glyph == glyph) return slot->x;
  LEPoint advance{0, 0};
  data->font->getGlyphAdvance(glyph, advance);
  const hb_position_t x = internal_to_units(advance.fX);
  if (slot != nullptr) *slot = {glyph, x, true};
  return x;
}

hb_bool_t internal_contour_point(hb_font_t*, void* font_data, hb_codepoint_t glyph, unsigned int point_index,
                                 hb_position_t* x, hb_position_t* y, void*) {
  LEPoint point{0, 0};
  if (point_index > INT32_MAX || internal_is_deleted_glyph(glyph)) return false;
  if (!static_cast<const internal_font_data*>(font_data)->font->getGlyphPoint(glyph, static_cast<le_int32>(point_index),
                                                                              point)) {
    return false;
  }
  *x = internal_to_units(point.fX);
  *y = internal_to_units(point.fY);
  return true;
}

// Only mapping, advances and outline points: no extents, so shaping never
// pulls whole outline tables in.
hb_font_funcs_t* internal_font_funcs() {
  static hb_font_funcs_t* const funcs = [] {
    hb_font_funcs_t* f = hb_font_funcs_create();
    hb_font_funcs_set_nominal_glyph_func(f, internal_nominal_glyph, nullptr, nullptr);
    hb_font_funcs_set_glyph_h_advance_func(f, internal_h_advance, nullptr, nullptr);
    hb_font_funcs_set_glyph_contour_point_func(f, internal_contour_point, nullptr, nullptr);
    hb_font_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

hb_blob_t* internal_reference_table(hb_face_t*, hb_tag_t tag, void* user_data) {
  if (tag == 0) return nullptr;  // the whole-file blob does not exist here
  size_t length = 0;
  const void* bytes = static_cast<const LEFontInstance*>(user_data)->getFontTable(tag, length);
  if (bytes == nullptr || length == 0 || length > UINT_MAX) return nullptr;
  return hb_blob_create(static_cast<const char*>(bytes), static_cast<unsigned>(length), HB_MEMORY_MODE_READONLY,
                        nullptr, nullptr);
}

hb_font_t* internal_make_hb_font(internal_font_data* data) {
  const LEFontInstance* font = data->font;
  const le_int32 upem = font->getUnitsPerEM();
  hb_face_t* face = internal_kept_face_of(font, upem, &data->shapers);
  if (face == nullptr) {
    face = hb_face_create_for_tables(internal_reference_table, const_cast<LEFontInstance*>(font), nullptr);
    if (upem > 0) hb_face_set_upem(face, static_cast<unsigned>(upem));
  }
  hb_font_t* hb = hb_font_create(face);
  hb_face_destroy(face);
  hb_font_set_funcs(hb, internal_font_funcs(), data, nullptr);
  const float sx = font->getScaleFactorX() != 0 ? font->getScaleFactorX() : 1.0f;
  const float sy = font->getScaleFactorY() != 0 ? font->getScaleFactorY() : 1.0f;
  hb_font_set_scale(hb, internal_to_units(font->getXPixelsPerEm() * sx), internal_to_units(font->getYPixelsPerEm() * sy));
  hb_font_set_ppem(hb, static_cast<unsigned>(std::lround(font->getXPixelsPerEm())),
                   static_cast<unsigned>(std::lround(font->getYPixelsPerEm())));
  return hb;
}

hb_script_t internal_hb_script(le_int32 script) {
  const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
  if (name == nullptr || script <= USCRIPT_INHERITED) return HB_SCRIPT_INVALID;
  return hb_script_from_string(name, -1);
}

// "sr_RS" -> "sr-RS"; an empty or missing locale leaves the language unset.
hb_language_t internal_hb_language(const char* locale) {
  if (locale == nullptr || locale[0] == '\0') return HB_LANGUAGE_INVALID;
  char tag[64];
  size_t i = 0;
  for (; locale[i] != '\0' && i + 1 < sizeof tag; ++i) tag[i] = locale[i] == '_' ? '-' : locale[i];
  tag[i] = '\0';
  return hb_language_from_string(tag, -1);
}

// Instances over equal callback tables answer every call alike.
bool internal_same_answers(const LEFontInstance* a, const LEFontInstance* b) {
  const ExternalCallBack* x = a->getCallBackTable();
  const ExternalCallBack* y = b->getCallBackTable();
  return x != nullptr && y != nullptr && x->user_data == y->user_data && x->get_font_table == y->get_font_table &&
         x->get_glyph_advance == y->get_glyph_advance && x->get_glyph_point == y->get_glyph_point &&
         x->get_units_per_em == y->get_units_per_em && x->get_ascent == y->get_ascent &&
         x->get_descent == y->get_descent && x->get_leading == y->get_leading &&
         x->get_xpixels_per_em == y->get_xpixels_per_em && x->get_ypixels_per_em == y->get_ypixels_per_em &&
         x->get_scale_factor_x == y->get_scale_factor_x && x->get_scale_factor_y == y->get_scale_factor_y;
}

}  // namespace

internal_font_data* pl_paragraph::data_for(const LEFontInstance* font) {
  for (le_int32 i = 0; i < font_aliases.size(); ++i) {
    if (font_aliases[i].font == font) return font_aliases[i].data;
  }
  if (!font_aliases.reserve_one()) return nullptr;
  internal_font_data* data = nullptr;
  for (le_int32 i = 0; i < font_data.size() && data == nullptr; ++i) {
    if (internal_same_answers(font, font_data[i]->font)) data = font_data[i];
  }
  if (data == nullptr) {
    if (!font_data.reserve_one()) return nullptr;
    data = internal_new<internal_font_data>();
    if (data == nullptr) return nullptr;
    data->font = font;
    data->hb = internal_make_hb_font(data);
    font_data.push(data);
  }
  font_aliases.push({font, data});
  return data;
}

namespace {

std::atomic<bool> internal_reuse_space_runs{true};
constexpr le_int32 internal_space_runs_max = 16;

// Room for the run's arrays at the end of the run store, which may move the
// arrays of earlier runs; false when memory runs out.
bool internal_allocate_run(pl_paragraph* p, internal_style_run* run, uint32_t count) {
  const le_int32 at = p->run_store.size();
  if (count > 0x7FFFFFF || !p->run_store.grow_by(static_cast<int32_t>(5 * count + 1))) return false;
  run->store = at;
  run->glyph_count = static_cast<le_int32>(count);
  internal_point_run(p, run);
  return true;
}

bool internal_is_space_run(const pl_paragraph* p, const internal_style_run* run) {
  for (le_int32 c = run->start; c < run->limit; ++c) {
    if (p->text[c] != 0x0020) return false;
  }
  return true;
}

bool internal_same_locale(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return platform_strcmp(a, b) == 0;
}

// A space between words of two directions or two fonts often makes a run of
// its own, and shaping even one space walks all the font's lookups. The
// shaper looks past a run's ends only to join letters, which spaces never
// do, so spaces of the same font, direction, script, language and count give
// the same glyphs and positions wherever they stand: such a run copies the
// first one the paragraph shaped. False when there is none to copy.
bool internal_copy_space_run(pl_paragraph* p, const internal_font_data* data, internal_style_run* run, bool* ok) {
  for (le_int32 i = 0; i < p->space_runs.size(); ++i) {
    internal_style_run& from = p->runs[p->space_runs[i]];
    if (p->data_for(from.font) != data || ((from.level ^ run->level) & 1) != 0 || from.script != run->script ||
        from.limit - from.start != run->limit - run->start || !internal_same_locale(from.locale, run->locale)) {
      continue;
    }
    const auto count = static_cast<uint32_t>(from.glyph_count);
    *ok = internal_allocate_run(p, run, count);
    if (*ok) {
      internal_point_run(p, &from);
      platform_memcpy(run->pens, from.pens, (4 * count + 1) * sizeof(float));
      for (uint32_t g = 0; g < count; ++g) run->chars[g] = from.chars[g] - from.start + run->start;
    }
    return true;
  }
  return false;
}

}  // namespace

namespace playout_private {

bool internal_shape(pl_paragraph* p, internal_style_run* run) {
  const internal_font_data* data = p->data_for(run->font);
  if (data == nullptr) return false;
  const bool spaces = internal_reuse_space_runs.load(std::memory_order_relaxed) && internal_is_space_run(p, run);
  bool copied = false;
  if (spaces && internal_copy_space_run(p, data, run, &copied)) return copied;
  hb_font_t* font = data->hb;
  if (p->buffer == nullptr) p->buffer = hb_buffer_create();
  hb_buffer_t* buffer = p->buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(p->text.data()), p->count(), static_cast<unsigned>(run->start),
                      run->limit - run->start);
  hb_buffer_set_direction(buffer, (run->level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (run->script != p->script_named) {
    p->script_named = run->script;
    p->hb_script = internal_hb_script(run->script);
  }
  if (run->locale != p->locale_named) {
    p->locale_named = run->locale;
    p->hb_language = internal_hb_language(run->locale);
  }
  hb_buffer_set_script(buffer, p->hb_script);
  hb_buffer_set_language(buffer, p->hb_language);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape_full(font, buffer, nullptr, 0, data->shapers);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  const auto count = static_cast<uint32_t>(n);
  const bool ok = internal_allocate_run(p, run, count);
  if (ok) {
    float pen_x = 0, pen_y = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // HarfBuzz hides a default-ignorable character behind the space glyph;
      // the deleted ones stay deleted, so that no drawer sees them.
      const uint32_t cluster = info[i].cluster;
      const bool deleted =
          cluster < static_cast<uint32_t>(p->count()) && internal_is_deleted_character(p->text[cluster]);
      run->glyphs[i] = deleted ? le_deleted_glyph_high : info[i].codepoint;
      run->chars[i] = static_cast<le_int32>(info[i].cluster);
      run->pens[i] = pen_x;
      run->origins[2 * i] = pen_x + pos[i].x_offset / internal_units_per_pixel;
      run->origins[2 * i + 1] = pen_y - pos[i].y_offset / internal_units_per_pixel;  // y grows downward
      pen_x += pos[i].x_advance / internal_units_per_pixel;
      pen_y -= pos[i].y_advance / internal_units_per_pixel;
    }
    run->pens[count] = pen_x;
  }
  // Without room to note it, later runs of spaces shape on their own.
  if (ok && spaces && p->space_runs.size() < internal_space_runs_max) {
    p->space_runs.push(static_cast<le_int32>(run - p->runs.data()));
  }
  return ok;
}

}  // namespace playout_private

void libicu_pl_setSpaceRunReuse(bool on) { internal_reuse_space_runs.store(on, std::memory_order_relaxed); }

void libicu_pl_prepareLocale(const char* locale) { internal_hb_language(locale); }
