// The unit, the script codes, logical fonts and styled strings.
#include "libicuext/libicuext.h"

#include <unicode/uscript.h>

#include "callout/callout.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext_private.h"
#include "platform/unit.h"

using namespace libicuext_private;

namespace {

unit_flag internal_flag;
rootclass_family<internal_logicalfont> internal_font_class;
rootclass_family<internal_string> internal_string_class;

// Trace sites of this file.
enum : int32_t {
  // Numbers count up from 101 to 119 in this order, so a site put in the middle changes the
  // numbers of those after it.
  internal_site_font_copy_unknown = 101,
  internal_site_font_copy_uninitialised,
  internal_site_frame_height_font,
  internal_site_frame_height_context,
  internal_site_frame_height_object,
  internal_site_frame_height_init,
  internal_site_fonts_copy_empty,
  internal_site_fonts_copy_create,
  internal_site_fonts_copy_copy,
  internal_site_fonts_copy_append,
  internal_site_string_init_handles,
  internal_site_string_init_fonts,
  internal_site_string_init_settings,
  internal_site_string_init_clear,
  internal_site_string_init_characters,
  internal_site_string_init_temporary,
  internal_site_string_copy_handles,
  internal_site_string_copy_characters,
  internal_site_string_copy_clear,
};

// The script code of each of the Unicode library's scripts 0 to 103; the
// scripts not named here have none (0).
struct internal_script_pair {
  // Index into the code table, so it must stay below 104.
  UScriptCode uscript;
  int32_t code;
};
constexpr internal_script_pair internal_script_pairs[] = {
    {USCRIPT_COMMON, 100}, {USCRIPT_ARABIC, 700}, {USCRIPT_ARMENIAN, 500},
    {USCRIPT_BENGALI, 1100}, {USCRIPT_BOPOMOFO, 3500}, {USCRIPT_CHEROKEE, 2700},
    {USCRIPT_COPTIC, 5400}, {USCRIPT_CYRILLIC, 400}, {USCRIPT_DESERET, 4000},
    {USCRIPT_DEVANAGARI, 1000}, {USCRIPT_ETHIOPIC, 2600}, {USCRIPT_GEORGIAN, 2400},
    {USCRIPT_GOTHIC, 3900}, {USCRIPT_GREEK, 300}, {USCRIPT_GUJARATI, 1300},
    {USCRIPT_GURMUKHI, 1200}, {USCRIPT_HAN, 3600}, {USCRIPT_HANGUL, 2500},
    {USCRIPT_HEBREW, 600}, {USCRIPT_HIRAGANA, 3300}, {USCRIPT_KANNADA, 1700},
    {USCRIPT_KATAKANA, 3400}, {USCRIPT_KHMER, 3100}, {USCRIPT_LAO, 2100},
    {USCRIPT_LATIN, 200}, {USCRIPT_MALAYALAM, 1800}, {USCRIPT_MONGOLIAN, 3200},
    {USCRIPT_MYANMAR, 2300}, {USCRIPT_OGHAM, 2900}, {USCRIPT_OLD_ITALIC, 3800},
    {USCRIPT_ORIYA, 1400}, {USCRIPT_RUNIC, 3000}, {USCRIPT_SINHALA, 1900},
    {USCRIPT_SYRIAC, 800}, {USCRIPT_TAMIL, 1500}, {USCRIPT_TELUGU, 1600},
    {USCRIPT_THAANA, 900}, {USCRIPT_THAI, 2000}, {USCRIPT_TIBETAN, 2200},
    {USCRIPT_CANADIAN_ABORIGINAL, 2800}, {USCRIPT_YI, 3700}, {USCRIPT_TAGALOG, 4100},
    {USCRIPT_HANUNOO, 4200}, {USCRIPT_BUHID, 4300}, {USCRIPT_TAGBANWA, 4400},
    {USCRIPT_BRAILLE, 5200}, {USCRIPT_CYPRIOT, 5100}, {USCRIPT_LIMBU, 4500},
    {USCRIPT_LINEAR_B, 4700}, {USCRIPT_OSMANYA, 5000}, {USCRIPT_SHAVIAN, 4900},
    {USCRIPT_TAI_LE, 4600}, {USCRIPT_UGARITIC, 4800}, {USCRIPT_BUGINESE, 5300},
    {USCRIPT_GLAGOLITIC, 5600}, {USCRIPT_KHAROSHTHI, 6000}, {USCRIPT_SYLOTI_NAGRI, 5800},
    {USCRIPT_NEW_TAI_LUE, 5500}, {USCRIPT_TIFINAGH, 5700}, {USCRIPT_OLD_PERSIAN, 5900},
    {USCRIPT_BALINESE, 6100}, {USCRIPT_NKO, 6500}, {USCRIPT_PHAGS_PA, 6400},
    {USCRIPT_PHOENICIAN, 6300}, {USCRIPT_CUNEIFORM, 6200}, {USCRIPT_UNKNOWN, 9900},
};

struct internal_script_table {
  int32_t codes[104];
};
// Built at compile time, so the pairs may stand in any order. The table starts out as zeros, which
// is what gives unnamed scripts the code 0, and a pair with a script past 103 would not compile.
constexpr internal_script_table internal_libicuext_script_codes = [] {
  internal_script_table table{};
  for (const internal_script_pair& p : internal_script_pairs) table.codes[p.uscript] = p.code;
  return table;
}();

// The locales a script code can select, and the variant codes that select them.
constexpr const char* internal_locales[10] = {"en_US", "mk_MK", "sr_RS", "ku_IR", "sd_PK",
                                              "ur_PK", "zh_CN", "zh_TW", "ja_JP", "ko_KR"};
struct internal_variant {
  int32_t code;
  int32_t base;
  // Index into internal_locales: code 401 has 1, which is "mk_MK".
  int32_t locale;
};
// 3600 is its own base and is listed only for its locale, "zh_CN"; without the entry it would fall
// back to "en_US" as 400 and 700 do.
constexpr internal_variant internal_variants[] = {
    {401, 400, 1},   {402, 400, 2},   {701, 700, 3},   {702, 700, 4},   {703, 700, 5},
    {3600, 3600, 6}, {3601, 3600, 6}, {3602, 3600, 7}, {3603, 3600, 8}, {3604, 3600, 9},
};

// Each scale is the resolution at the same place in the next array divided by 72: 96 / 72 is 4/3
// and 384 / 72 is 16/3. A change to one array needs the same change in the other.
constexpr float internal_scales[] = {4.0f / 3.0f, 5.0f / 3.0f, 2.0f, 8.0f / 3.0f, 10.0f / 3.0f, 4.0f, 16.0f / 3.0f};
constexpr int32_t internal_resolutions[] = {96, 120, 144, 192, 240, 288, 384};

// The comparison is exact, so a caller must arrive at the very same float: 4.0f / 3.0f passes,
// 1.33f does not. A NaN equals none of them and is refused.
bool internal_scale_is_accepted(float scale) {
  for (float s : internal_scales) {
    if (scale == s) return true;
  }
  return false;
}

// Limits are inclusive, and each value is checked on its own, so scale_x and scale_y may differ.
// Underline, strikeout and colour are not checked here.
bool internal_properties_are_accepted(const libicuext_logicalfont_props_t& p) {
  bool resolution = false;
  for (int32_t r : internal_resolutions) resolution = resolution || p.resolution == r;
  // Written so that a NaN height is refused.
  return p.height >= 8.0f && p.height <= 72.0f && internal_scale_is_accepted(p.scale_x) &&
         internal_scale_is_accepted(p.scale_y) && resolution && p.spacing >= -100 && p.spacing <= 100 &&
         p.stretching >= -100 && p.stretching <= 100 && p.xitalic >= -100 && p.xitalic <= 100 && p.xbold >= 0 &&
         p.xbold <= 100 && p.opacity >= 0 && p.opacity <= 100;
}

// Goes field by field, so padding bytes in the structure play no part. A field added to the
// properties must be added here too, or fonts that differ only in it count as the same.
bool internal_same_properties(const libicuext_logicalfont_props_t& a, const libicuext_logicalfont_props_t& b) {
  return a.height == b.height && a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.resolution == b.resolution &&
         a.spacing == b.spacing && a.stretching == b.stretching && a.xbold == b.xbold && a.xitalic == b.xitalic &&
         a.underline == b.underline && a.strikeout == b.strikeout && a.opacity == b.opacity &&
         a.colour.red == b.colour.red && a.colour.green == b.colour.green && a.colour.blue == b.colour.blue;
}

// Destroys every logical font the list holds and empties it. false when an
// item is not a live logical font (the list is then left as it is).
bool internal_logicalfonts_empty(blist_object_t list) {
  const uint32_t* items = nullptr;
  uint32_t count = 0;
  if (blist_get_view(list, &items, &count) == 0) return false;
  // All items are checked before the first is destroyed, which is what lets a failure leave the
  // list whole.
  for (uint32_t i = 0; i < count; ++i) {
    if (libicuext_logicalfont_object_is(items[i]) == 0) return false;
  }
  for (uint32_t i = 0; i < count; ++i) libicuext_logicalfont_object_destroy(items[i]);
  // The list holds only handles, so it is cleared right after the fonts behind them are gone;
  // otherwise it would keep handles of destroyed fonts.
  return blist_clear(list) == 1;
}

// The target list's fonts are replaced by copies of the source list's fonts.
// On failure the target list is left empty. The lists must differ.
bool internal_logicalfonts_copy_from(blist_object_t target, blist_object_t source) {
  // Emptying comes first and destroys the fonts themselves, which is why one list given as both
  // source and target would lose everything before the first copy.
  if (!internal_logicalfonts_empty(target)) {
    internal_trace(internal_site_fonts_copy_empty);
    return false;
  }
  const int32_t count = blist_get_count(source);
  for (int32_t i = 0; i < count; ++i) {
    const libicuext_logicalfont_object_t copy = libicuext_logicalfont_object_create();
    // Doubles as the failure flag: site numbers start at 101, so 0 means that the copy was made
    // and added. The chain below stops at the first step that fails.
    int32_t site = 0;
    if (copy == 0) {
      site = internal_site_fonts_copy_create;
    } else if (libicuext_logicalfont_copy_from(copy, blist_get_item(source, static_cast<uint32_t>(i))) == 0) {
      site = internal_site_fonts_copy_copy;
    } else if (blist_add(target, copy) < 0) {
      site = internal_site_fonts_copy_append;
    }
    if (site != 0) {
      internal_trace(site);
      // This copy did not get into the target list, so emptying the list would miss it. The copies
      // added before it are destroyed through the list.
      if (copy != 0) libicuext_logicalfont_object_destroy(copy);
      internal_logicalfonts_empty(target);
      return false;
    }
  }
  return true;
}

// Empties the string's characters and fonts and zeroes its settings.
bool internal_string_reset(internal_string* s) {
  // The list only ever holds fonts the string made, so it is emptied whatever
  // the initialised flag says: nothing the string owns can leak.
  bool ok = ustring_clear(s->characters) == 1;
  // The call stands left of ok so that the fonts are emptied even when clearing the characters
  // failed.
  ok = internal_logicalfonts_empty(s->fonts) && ok;
  s->initialised = 0;
  // Join, align and vertical style start at 1 in an initialised string, so zero there is not a
  // valid setting; for line spacing it is.
  s->join = s->align = s->line_spacing = s->vertical_style = 0;
  return ok;
}

}  // namespace

namespace libicuext_private {

// Tells only which step failed; the caller still has to return its own failure value.
void internal_trace(int32_t site) {
  callout_string("core/libicuext", 0);
  callout_int32(site, 1);
}

// The class object is private to this source, so code elsewhere in the unit reaches a font's
// record through here. Null has to be expected, as the callers in this source do.
internal_logicalfont* internal_logicalfont_get(libicuext_logicalfont_object_t font) {
  return internal_font_class.get(font);
}

internal_string* internal_string_get(libicuext_string_object_t string) { return internal_string_class.get(string); }

}  // namespace libicuext_private

// --- unit ----------------------------------------------------------------------

int libicuext_unit_takeoff() {
  // The order matters for undoing: when the string class cannot be registered, the font class is
  // taken back, so a failed takeoff leaves neither registered.
  return internal_flag.takeoff([] {
    // Runs only ever carry these locales: made once here, shaping threads
    // never add to the shaper's list of languages.
    for (const char* locale : internal_locales) libicu_pl_prepareLocale(locale);
    if (!internal_font_class.register_class("icuextlogift", libicuext_logicalfont_max_instances)) return false;
    if (!internal_string_class.register_class("libicuextstring", libicuext_string_max_instances)) {
      internal_font_class.unregister_class();
      return false;
    }
    return true;
  });
}

void libicuext_unit_landing() {
  internal_flag.landing([] {
    // The shaping faces kept for the pack's fonts read the font unit's tables.
    libicu_pl_releaseFaces();
    // Classes go in the reverse order of takeoff: strings hold handles of logical fonts, so their
    // class goes first.
    internal_string_class.unregister_class();
    internal_font_class.unregister_class();
  });
}

int libicuext_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- script codes --------------------------------------------------------------

int libicuext_script_code_is_accepted(int32_t code) {
  // These two lie outside the run of hundreds: 0 is the code of scripts the table does not name,
  // and 9900 that of USCRIPT_UNKNOWN.
  if (code == 0 || code == 9900) return 1;
  // The table uses each hundred from 100 to 6500, so no list is needed: 1100 passes, 1150 does
  // not.
  if (code >= 100 && code <= 6500 && code % 100 == 0) return 1;
  // These are the entries of internal_variants other than 3600, which the line above already
  // accepts. A new variant has to be added in both places, or fonts with its code are refused.
  return (code == 401 || code == 402 || (code >= 701 && code <= 703) || (code >= 3601 && code <= 3604)) ? 1 : 0;
}

int32_t libicuext_script_code_from_uscript(int32_t uscript) {
  // The range check keeps negative values and scripts numbered 104 or more from reading outside
  // the table; they get 0, like scripts without a code.
  return (uscript >= 0 && uscript < 104) ? internal_libicuext_script_codes.codes[uscript] : 0;
}

// Maps a variant to the script it belongs to, 702 to 700 for example. Other codes come back
// unchanged, whether they are accepted or not.
int32_t libicuext_script_code_base(int32_t code) {
  for (const internal_variant& v : internal_variants) {
    if (v.code == code) return v.base;
  }
  return code;
}

// Gives "sd_PK" for 702 (index 4) and "en_US" for codes not in the variant list. The result is
// never null and points to a constant string that the caller must not free. It comes from the same
// array that takeoff prepares, so a locale added there is prepared as well.
const char* libicuext_script_code_locale(int32_t code) {
  for (const internal_variant& v : internal_variants) {
    if (v.code == code) return internal_locales[v.locale];
  }
  return internal_locales[0];
}

// --- logical fonts -------------------------------------------------------------

libicuext_logicalfont_object_t libicuext_logicalfont_object_create() { return internal_font_class.create(); }

int libicuext_logicalfont_object_destroy(libicuext_logicalfont_object_t font) {
  return internal_font_class.destroy(font);
}

int libicuext_logicalfont_object_is(rootclass_object_t handle) { return internal_font_class.is(handle); }

// The handle stays valid, but with the initialised flag zeroed the getters give 0 and the font
// can't be copied until it is initialised again.
int libicuext_logicalfont_clear(libicuext_logicalfont_object_t font) {
  internal_logicalfont* f = internal_font_class.get(font);
  if (f == nullptr) return 0;
  platform_memset(f, 0, sizeof(*f));
  return 1;
}

int libicuext_logicalfont_init(libicuext_logicalfont_object_t font, int32_t script_code, int32_t physical_font_id,
                               const libicuext_logicalfont_props_t* properties) {
  internal_logicalfont* f = internal_font_class.get(font);
  // All checks come before the first write, so a refused call leaves the font with what it held
  // before.
  if (f == nullptr || properties == nullptr || libicuext_script_code_is_accepted(script_code) == 0 ||
      libftext_is_physical_font_id(physical_font_id) == 0 || !internal_properties_are_accepted(*properties)) {
    return 0;
  }
  platform_memset(f, 0, sizeof(*f));
  f->script_code = script_code;
  f->physical_font_id = physical_font_id;
  f->properties = *properties;
  f->initialised = 1;
  return 1;
}

// The initialised flag is not looked at: two cleared fonts are all zeros and count as the same.
// Unknown handles are never the same, not even as each other.
int libicuext_logicalfont_is_same(libicuext_logicalfont_object_t a, libicuext_logicalfont_object_t b) {
  const internal_logicalfont* fa = internal_font_class.get(a);
  const internal_logicalfont* fb = internal_font_class.get(b);
  if (fa == nullptr || fb == nullptr) return 0;
  return (fa->script_code == fb->script_code && fa->physical_font_id == fb->physical_font_id &&
          internal_same_properties(fa->properties, fb->properties))
             ? 1
             : 0;
}

int libicuext_logicalfont_copy_from(libicuext_logicalfont_object_t target, libicuext_logicalfont_object_t source) {
  internal_logicalfont* t = internal_font_class.get(target);
  const internal_logicalfont* s = internal_font_class.get(source);
  if (t == nullptr || s == nullptr) {
    internal_trace(internal_site_font_copy_unknown);
    return 0;
  }
  // Refusing an uninitialised source means that a successful copy always yields an initialised
  // font. It also makes copying a whole list fail when one of its fonts is uninitialised.
  if (s->initialised != 1) {
    internal_trace(internal_site_font_copy_uninitialised);
    return 0;
  }
  // A font copied onto itself succeeds without being touched.
  if (t != s) *t = *s;
  return 1;
}

// 0 is also an accepted script code, so this result alone does not tell an unusable font from one
// initialised with code 0.
int32_t libicuext_logicalfont_get_uniscript(libicuext_logicalfont_object_t font) {
  const internal_logicalfont* f = internal_font_class.get(font);
  return (f != nullptr && f->initialised == 1) ? f->script_code : 0;
}

// Code here takes 0 to mean that there is no usable font; the frame height stops on it.
int32_t libicuext_logicalfont_get_physical_font(libicuext_logicalfont_object_t font) {
  const internal_logicalfont* f = internal_font_class.get(font);
  return (f != nullptr && f->initialised == 1) ? f->physical_font_id : 0;
}

int libicuext_logicalfont_get_font_properties(libicuext_logicalfont_object_t font,
                                              libicuext_logicalfont_props_t* properties) {
  const internal_logicalfont* f = internal_font_class.get(font);
  // On failure the caller's structure is not written to.
  if (f == nullptr || f->initialised != 1 || properties == nullptr) return 0;
  *properties = f->properties;
  return 1;
}

// Measures with a context and a font object made for this one call, using the logical font's
// physical font but the properties passed in, not those stored in the font. Gives 0 on failure.
int32_t libicuext_logicalfont_get_font_frame_height(libicuext_logicalfont_object_t font,
                                                    const libicuext_logicalfont_props_t* properties) {
  const int32_t id = libicuext_logicalfont_get_physical_font(font);
  if (id == 0) {
    internal_trace(internal_site_frame_height_font);
    return 0;
  }
  int32_t height = 0;
  const libftext_context_object_t context = libftext_context_object_create();
  libftext_object_t object = 0;
  // Each step needs the one before it, so the chain stops at the first failure with height still
  // 0. The handles made so far are non-zero, which tells the cleanup below what to destroy.
  if (context == 0 || libftext_context_init(context) == 0) {
    internal_trace(internal_site_frame_height_context);
  } else if ((object = libftext_object_create()) == 0) {
    internal_trace(internal_site_frame_height_object);
  } else if (libftext_init(object, context, id, properties, 0) == 0) {
    internal_trace(internal_site_frame_height_init);
  } else {
    height = libftext_get_ascent(object) + libftext_get_descent(object);
  }
  // The object was initialised with the context, so it is destroyed before it.
  if (object != 0) libftext_object_destroy(object);
  if (context != 0) libftext_context_object_destroy(context);
  return height;
}

// --- styled strings ------------------------------------------------------------

libicuext_string_object_t libicuext_string_object_create() {
  const libicuext_string_object_t string = internal_string_class.create();
  internal_string* s = internal_string_class.get(string);
  // A failed create is caught here as well, through the lookup of its handle.
  if (s == nullptr) return 0;
  s->characters = ustring_object_create();
  s->fonts = blist_object_create();
  // A string is handed out only with both parts in place, since the other functions use them
  // unchecked. If either is absent, the one that was made is destroyed, then the string itself.
  if (s->characters == 0 || s->fonts == 0) {
    if (s->characters != 0) ustring_object_destroy(s->characters);
    if (s->fonts != 0) blist_object_destroy(s->fonts);
    internal_string_class.destroy(string);
    return 0;
  }
  return string;
}

int libicuext_string_object_destroy(libicuext_string_object_t string) {
  internal_string* s = internal_string_class.get(string);
  if (s == nullptr) return 0;
  // Fonts must be destroyed while the list still exists, as their handles are kept only there.
  // Each later step runs even if an earlier one failed, and one failure makes the result 0.
  bool ok = internal_string_reset(s);
  ok = ustring_object_destroy(s->characters) == 1 && ok;
  ok = blist_object_destroy(s->fonts) == 1 && ok;
  ok = internal_string_class.destroy(string) == 1 && ok;
  return ok ? 1 : 0;
}

int libicuext_string_object_is(rootclass_object_t handle) { return internal_string_class.is(handle); }

// Characters and fonts are emptied but their objects are kept, so the same handle can be
// initialised again.
int libicuext_string_clear(libicuext_string_object_t string) {
  internal_string* s = internal_string_class.get(string);
  if (s == nullptr) return 0;
  return internal_string_reset(s) ? 1 : 0;
}

// Takes copies, so the caller keeps ownership of both arguments. Bad arguments are refused before
// anything changes; a failure after that leaves the string empty and uninitialised.
int libicuext_string_init(libicuext_string_object_t string, ustring_object_t characters, blist_object_t fonts,
                          int32_t join, int32_t align, int32_t line_spacing, int32_t vertical_style) {
  internal_string* s = internal_string_class.get(string);
  if (s == nullptr || ustring_object_is(characters) == 0) {
    internal_trace(internal_site_string_init_handles);
    return 0;
  }
  if (blist_object_is(fonts) == 0) {
    internal_trace(internal_site_string_init_fonts);
    return 0;
  }
  if (join < 1 || join > 3 || align < 1 || align > 4 || line_spacing < -100 || line_spacing > 100 ||
      vertical_style < 1 || vertical_style > 3) {
    internal_trace(internal_site_string_init_settings);
    return 0;
  }
  // The caller may hand the string its own characters or font list: those are
  // copied aside first, since clearing the string empties them.
  ustring_object_t source_characters = characters;
  blist_object_t source_fonts = fonts;
  bool ok = true;
  // This happens when a caller passes back the handle that libicuext_string_get_characters gave
  // out, for example to change only the alignment.
  if (characters == s->characters) {
    source_characters = ustring_object_create();
    ok = source_characters != 0 && ustring_full_copy(source_characters, characters) == 1;
  }
  if (ok && fonts == s->fonts) {
    source_fonts = blist_object_create();
    ok = source_fonts != 0 && internal_logicalfonts_copy_from(source_fonts, fonts);
  }
  // When copying aside failed, the string's own contents are not read again; the block at the end
  // resets the string.
  if (!ok) {
    internal_trace(internal_site_string_init_temporary);
  } else if (!internal_string_reset(s)) {
    internal_trace(internal_site_string_init_clear);
    ok = false;
  } else if (ustring_full_copy(s->characters, source_characters) == 0) {
    internal_trace(internal_site_string_init_characters);
    ok = false;
  } else if (!internal_logicalfonts_copy_from(s->fonts, source_fonts)) {
    ok = false;
  }
  // Differs from the argument only when a temporary was wanted, and is 0 when it could not be
  // made, so the caller's own object is never destroyed.
  if (source_characters != characters && source_characters != 0) ustring_object_destroy(source_characters);
  if (source_fonts != fonts && source_fonts != 0) {
    // The temporary list owns its font copies, so they are destroyed before the list goes.
    internal_logicalfonts_empty(source_fonts);
    blist_object_destroy(source_fonts);
  }
  if (!ok) {
    internal_string_reset(s);
    return 0;
  }
  s->join = join;
  s->align = align;
  s->line_spacing = line_spacing;
  s->vertical_style = vertical_style;
  // Set only after everything else is in place, because the getters and the copying rely on this
  // flag alone.
  s->initialised = 1;
  return 1;
}

// An uninitialised string is not the same as any other, not even itself. Contents are compared
// rather than handles, so a string and its copy are the same.
int libicuext_string_is_same(libicuext_string_object_t a, libicuext_string_object_t b) {
  const internal_string* sa = internal_string_class.get(a);
  const internal_string* sb = internal_string_class.get(b);
  if (sa == nullptr || sb == nullptr || sa->initialised != 1 || sb->initialised != 1) return 0;
  if (sa->join != sb->join || sa->align != sb->align || sa->line_spacing != sb->line_spacing ||
      sa->vertical_style != sb->vertical_style || ustring_same_value(sa->characters, sb->characters) != 1) {
    return 0;
  }
  const int32_t count = blist_get_count(sa->fonts);
  // A negative count means the list could not be read; without this check two such lists would
  // compare as equal.
  if (count < 0 || count != blist_get_count(sb->fonts)) return 0;
  // Fonts are compared place by place, so the same fonts in another order make a different string.
  for (int32_t i = 0; i < count; ++i) {
    if (libicuext_logicalfont_is_same(blist_get_item(sa->fonts, static_cast<uint32_t>(i)),
                                      blist_get_item(sb->fonts, static_cast<uint32_t>(i))) != 1) {
      return 0;
    }
  }
  return 1;
}

// The target gets its own characters and its own font objects, so later changes to either string
// do not reach the other. When copying fails after the target was cleared, it is left empty and
// uninitialised.
int libicuext_string_copy_from(libicuext_string_object_t target, libicuext_string_object_t source) {
  internal_string* t = internal_string_class.get(target);
  const internal_string* s = internal_string_class.get(source);
  if (t == nullptr || s == nullptr || s->initialised != 1) {
    internal_trace(internal_site_string_copy_handles);
    return 0;
  }
  // Has to come before the reset, which would otherwise empty the source.
  if (t == s) return 1;
  if (!internal_string_reset(t)) {
    internal_trace(internal_site_string_copy_clear);
    return 0;
  }
  if (ustring_full_copy(t->characters, s->characters) == 0) {
    internal_trace(internal_site_string_copy_characters);
    internal_string_reset(t);
    return 0;
  }
  if (!internal_logicalfonts_copy_from(t->fonts, s->fonts)) {
    internal_string_reset(t);
    return 0;
  }
  t->join = s->join;
  t->align = s->align;
  t->line_spacing = s->line_spacing;
  t->vertical_style = s->vertical_style;
  t->initialised = 1;
  return 1;
}

// Hands out the string's own object, not a copy: the caller must not destroy it, and clearing or
// initialising the string changes what it holds.
ustring_object_t libicuext_string_get_characters(libicuext_string_object_t string) {
  const internal_string* s = internal_string_class.get(string);
  return (s != nullptr && s->initialised == 1) ? s->characters : 0;
}

// The list and the fonts in it stay the string's own. Fonts put into it are destroyed along with
// the rest when the string is reset.
blist_object_t libicuext_string_get_logical_fonts(libicuext_string_object_t string) {
  const internal_string* s = internal_string_class.get(string);
  return (s != nullptr && s->initialised == 1) ? s->fonts : 0;
}

// -1 lies outside the valid 1 to 3, so it can't be mistaken for a setting.
int32_t libicuext_string_get_join(libicuext_string_object_t string) {
  const internal_string* s = internal_string_class.get(string);
  return (s != nullptr && s->initialised == 1) ? s->join : -1;
}

int32_t libicuext_string_get_align(libicuext_string_object_t string) {
  const internal_string* s = internal_string_class.get(string);
  return (s != nullptr && s->initialised == 1) ? s->align : -1;
}

int32_t libicuext_string_get_line_spacing(libicuext_string_object_t string) {
  const internal_string* s = internal_string_class.get(string);
  // -1 is a valid line spacing, so failure is shown by -101, one below the lowest accepted value
  // of -100.
  return (s != nullptr && s->initialised == 1) ? s->line_spacing : -101;
}

int32_t libicuext_string_get_vertical_style(libicuext_string_object_t string) {
  const internal_string* s = internal_string_class.get(string);
  return (s != nullptr && s->initialised == 1) ? s->vertical_style : -1;
}
