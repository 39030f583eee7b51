// Text resources. Font sets and runs are checked as they are added; a render
// turns them into the text engine's logical fonts and styled strings and
// frees every one of them before it returns.
#include "restext/restext.h"

#include "blist/blist.h"
#include "libicuext/libicuext.h"
#include "platform/unit.h"
#include "resowned/resowned.h"

namespace {

// Checks font sets and text runs as they are added, then at render translates them into logical
// fonts and styled strings that the text engine lays out into the target bitmap. Both kinds of
// object follow the same order: init fixes a capacity, adds fill it, and the object is usable only
// when the count equals the capacity. A run copies its text but keeps only the handle of its font
// set, so the set must outlive the renders and is checked again by each one. What a render creates
// belongs to a local state object that destroys it on every return.
struct internal_font {
  int32_t scripts[restext_max_scripts];
  int32_t script_count;
  int32_t physical_font;
  double height;
  int32_t spacing;
  int32_t stretching;
  uint32_t extra_bold;
  int32_t extra_italic;
  int32_t underline;
  int32_t strikeout;
  uint32_t opacity;
  bmp_color_t colour;
};

// The set is complete when count reaches capacity; fonts beyond count are zeroed and not read.
struct internal_setfont {
  int32_t initialized;
  int32_t capacity;
  int32_t count;
  internal_font fonts[restext_max_fonts];
};

struct internal_run {
  ustring_object_t text;  // owned, made with the resource
  // Borrowed and looked up again at each render, so a set refilled after the run was added changes
  // what is drawn.
  restext_setfont_object_t set;
  int32_t talign;
  int32_t linespace;
  int32_t vstyle;
  int32_t join;
};

struct internal_restext {
  int32_t initialized;
  bmp_dim_t size;
  int32_t orientation;
  int32_t capacity;
  int32_t count;
  internal_run runs[restext_max_runs];
};

unit_flag internal_flag;
rootclass_family<internal_setfont> internal_set_class;
rootclass_family<internal_restext> internal_class;

// The font pack's fonts: the highest index of each family 101..128.
constexpr int32_t internal_family_first = 101;
// Position 0 stands for family 101, so the 28 entries cover 101 to 128 and add up to 91 fonts. The
// entries must stay in family order.
constexpr int32_t internal_family_sizes[] = {1, 5, 1, 2, 4, 1, 1, 1, 2, 2, 2, 14, 2, 1,
                                             1, 1, 1, 1, 1, 1, 2, 33, 2, 1, 2, 1, 1, 4};
constexpr int32_t internal_family_count = sizeof internal_family_sizes / sizeof internal_family_sizes[0];

// The scripts of 100010..100650 (code / 10 - 10000) the engine tells apart;
// the rest of that range reaches it as unknown.
constexpr bool internal_engine_knows(int32_t tens) {
  if ((tens >= 1 && tens <= 18) || (tens >= 20 && tens <= 35)) return true;
  for (int32_t t : {37, 43, 45, 52, 53, 54, 57, 64, 65}) {
    if (t == tens) return true;
  }
  return false;
}

// These are the accepted codes in the main range whose last digit is not 0.
constexpr int32_t internal_variants[] = {100041, 100042, 100071, 100072, 100073, 100361, 100362, 100363, 100364};

// Returns 0 for the default script and -1 for a refused code, so callers must test for a negative
// result and not for zero. The variants are looked up before the range check, which would refuse
// them for their last digit.
constexpr int32_t internal_engine_script(int32_t code) {
  if (code == restext_script_default) return 0;
  if (code == 109999) return libicuext_script_unknown;
  for (int32_t v : internal_variants) {
    // For 100042 this is 4 * 100 + 2 = 402.
    if (v == code) return (code - 100000) / 10 * 100 + code % 10;
  }
  if (code < 100010 || code > 100650 || code % 10 != 0) return -1;
  // 100190 gives 19, which the engine does not tell apart, so it becomes unknown; 100200 gives 20
  // and so 2000.
  const int32_t tens = (code - 100000) / 10;
  return internal_engine_knows(tens) ? tens * 100 : libicuext_script_unknown;
}
static_assert(internal_engine_script(100041) == 401 && internal_engine_script(100361) == 3601);
static_assert(internal_engine_script(100190) == 9900 && internal_engine_script(100650) == 6500);

// For 212224 the family is 100 + 22 = 122 and the index 24, giving 1220024. An index of 34 in that
// family exceeds its 33 fonts and gives 0.
constexpr int32_t internal_engine_font(int32_t code) {
  const int32_t family = 100 + (code - 210000) / 100;
  const int32_t index = (code - 210000) % 100;
  // The family range is tested before the table is read, since the family is used as its
  // subscript.
  if (code < 210000 || family < internal_family_first || family >= internal_family_first + internal_family_count ||
      index < 1 || index > internal_family_sizes[family - internal_family_first]) {
    return 0;
  }
  return family * 10000 + index;
}
static_assert(internal_engine_font(210201) == 1020001 && internal_engine_font(212224) == 1220024);

// Also false for a set that has been destroyed or cleared, which lets render use it to recheck
// borrowed handles.
bool internal_set_complete(restext_setfont_object_t set) {
  const internal_setfont* s = internal_set_class.get(set);
  return s != nullptr && s->initialized && s->count == s->capacity;
}

bool internal_served_before(const internal_setfont& s, int32_t code) {
  for (int32_t f = 0; f < s.count; ++f) {
    for (int32_t k = 0; k < s.fonts[f].script_count; ++k) {
      if (s.fonts[f].scripts[k] == code) return true;
    }
  }
  return false;
}

// Resets field by field because the run strings live as long as the resource: they are emptied and
// their handles carried over. Assigning a blank record would lose all of them.
void internal_reset(internal_restext* r) {
  for (internal_run& run : r->runs) {
    ustring_clear(run.text);
    run = internal_run{run.text, 0, 0, 0, 0, 0};
  }
  r->initialized = 0;
  r->size = bmp_dim_t{0, 0};
  r->orientation = 0;
  r->capacity = 0;
  r->count = 0;
}

// Handles a render made, destroyed on every way out: the styled strings, the
// logical fonts of the run being built, their two lists and the working text.
class internal_render_state {
 public:
  // The lists hold bare handles, so their items are destroyed here one by one. The lists
  // themselves are members, released only after this body has run.
  ~internal_render_state() {
    drop_fonts();
    const uint32_t* items = nullptr;
    uint32_t count = 0;
    if (blist_get_view(strings_.get(), &items, &count)) {
      for (uint32_t k = 0; k < count; ++k) libicuext_string_object_destroy(items[k]);
    }
  }
  bool make() { return strings_.make() && fonts_.make() && text_.make(); }

  void drop_fonts() {
    const uint32_t* items = nullptr;
    uint32_t count = 0;
    if (blist_get_view(fonts_.get(), &items, &count)) {
      for (uint32_t k = 0; k < count; ++k) libicuext_logicalfont_object_destroy(items[k]);
    }
    // Emptying the list lets the next run start afresh and keeps the destructor from destroying
    // the same fonts again.
    blist_clear(fonts_.get());
  }

  // Appends a logical font for one script of one font of the run's set.
  bool add_font(const internal_font& f, int32_t script) {
    const libicuext_logicalfont_object_t font = libicuext_logicalfont_object_create();
    if (font == 0) return false;
    // The font joins the list before it is initialised, so if a later step fails the destructor
    // still frees it. Only a failed append has to free it by hand.
    if (blist_add(fonts_.get(), font) < 0) {
      libicuext_logicalfont_object_destroy(font);
      return false;
    }
    libicuext_logicalfont_props_t p{};
    p.height = static_cast<float>(f.height);
    // 8/3 is 192 / 72, the pixels per point at the resolution set below.
    p.scale_x = 8.0f / 3.0f;
    p.scale_y = 8.0f / 3.0f;
    p.resolution = 192;
    p.spacing = f.spacing;
    p.stretching = f.stretching;
    p.xbold = static_cast<int32_t>(f.extra_bold);
    p.xitalic = f.extra_italic;
    p.underline = f.underline;
    p.strikeout = f.strikeout;
    p.opacity = static_cast<int32_t>(f.opacity);
    p.colour = f.colour;
    // Both codes were accepted when the font was added to its set, so neither translation can give
    // its refusal value here.
    return libicuext_logicalfont_init(font, internal_engine_script(script), internal_engine_font(f.physical_font),
                                      &p) == 1;
  }

  // The run's text with its white space normalised, as a styled string over
  // the fonts added since the last run.
  bool add_string(const internal_run& run) {
    const ustring_object_t text = text_.get();
    // Works on a copy, so the stored run keeps its original white space and can be rendered again.
    if (!ustring_full_copy(text, run.text)) return false;
    // Must come before the collapse, which then sees only spaces: a tab and a line feed between
    // two words end up as one space.
    for (uint32_t c : {0x09u, 0x0Du, 0x0Au}) {
      if (!ustring_char_find_and_replace(text, c, 0x20)) return false;
    }
    if (!ustring_collapse_spaces(text, text) || !ustring_trim_spaces(text, text)) return false;
    // Only a run that starts a new paragraph gets the filler space; an empty run that joins the
    // one before stays empty.
    if (run.join == restext_join_none && ustring_is_empty(text) && !ustring_from_string(text, " ", 0)) return false;
    const libicuext_string_object_t string = libicuext_string_object_create();
    if (string == 0) return false;
    // Same ownership order as for the fonts: once listed, the string is freed by the destructor
    // even if its init fails.
    if (blist_add(strings_.get(), string) < 0) {
      libicuext_string_object_destroy(string);
      return false;
    }
    // The subtractions turn the public codes into numbers counted from 1: joins 200..202 become
    // 1..3, alignments 300..303 become 1..4 and vertical styles 400..402 become 1..3.
    const bool ok = libicuext_string_init(string, text, fonts_.get(), run.join - 199, run.talign - 299,
                                          run.linespace, run.vstyle - 399) == 1;
    // The fonts are dropped whether or not the init succeeded, so the result is kept in a variable
    // first.
    drop_fonts();
    return ok;
  }

  blist_object_t strings() const { return strings_.get(); }

 private:
  resowned_handle<blist_object_create, blist_object_destroy> strings_;
  resowned_handle<blist_object_create, blist_object_destroy> fonts_;
  resowned_handle<ustring_object_create, ustring_object_destroy> text_;
};

}  // namespace

int restext_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (!internal_set_class.register_class("restext-setfont", restext_max_instances)) return false;
    if (internal_class.register_class("restext", restext_max_instances)) return true;
    // If the second class cannot be registered the first is withdrawn, so a failed takeoff leaves
    // neither behind.
    internal_set_class.unregister_class();
    return false;
  });
}

void restext_unit_landing() {
  internal_flag.landing([] {
    internal_class.unregister_class();
    internal_set_class.unregister_class();
  });
}

int restext_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- font sets -------------------------------------------------------------------

restext_setfont_object_t restext_setfont_object_create() { return internal_set_class.create(); }
int restext_setfont_object_destroy(restext_setfont_object_t set) { return internal_set_class.destroy(set); }
int restext_setfont_object_is(restext_setfont_object_t set) { return internal_set_class.is(set); }

int restext_setfont_clear(restext_setfont_object_t set) {
  internal_setfont* s = internal_set_class.get(set);
  if (s == nullptr) return 0;
  *s = internal_setfont{};
  return 1;
}

int restext_setfont_init(restext_setfont_object_t set, int32_t capacity) {
  internal_setfont* s = internal_set_class.get(set);
  // The capacity is checked before the wipe, so a refused call keeps the fonts the set already
  // had.
  if (s == nullptr || capacity < 1 || capacity > restext_max_fonts) return 0;
  *s = internal_setfont{};
  s->initialized = 1;
  s->capacity = capacity;
  return 1;
}

int restext_setfont_add(restext_setfont_object_t set, const int32_t* scripts, int32_t script_count,
                        int32_t physical_font, double height, int32_t spacing, int32_t stretching, uint32_t extra_bold,
                        int32_t extra_italic, int32_t underline, int32_t strikeout, uint32_t opacity,
                        const bmp_color_t* colour) {
  internal_setfont* s = internal_set_class.get(set);
  if (s == nullptr || !s->initialized || scripts == nullptr || colour == nullptr || script_count < 1 ||
      script_count > restext_max_scripts || s->count >= s->capacity) {
    return 0;
  }
  // Three passes check that each code is accepted, that none repeats within this list and that no
  // earlier font serves it. Nothing is written until every check has passed, so a refusal leaves
  // the set as it was.
  for (int32_t k = 0; k < script_count; ++k) {
    if (internal_engine_script(scripts[k]) < 0) return 0;
  }
  for (int32_t k = 0; k < script_count; ++k) {
    for (int32_t j = 0; j < k; ++j) {
      if (scripts[j] == scripts[k]) return 0;
    }
  }
  for (int32_t k = 0; k < script_count; ++k) {
    if (internal_served_before(*s, scripts[k])) return 0;
  }
  // The first font must list the default script and nothing else. The pass above then refuses that
  // code for later fonts, so it is served exactly once.
  if (s->count == 0 && (script_count != 1 || scripts[0] != restext_script_default)) return 0;
  if (internal_engine_font(physical_font) == 0) return 0;
  // The height test is written as a negated range so that a NaN, which fails both comparisons, is
  // refused too.
  if (extra_bold > 100 || !(height >= 8.0 && height <= 72.0) || spacing < -100 || spacing > 100 ||
      stretching < -100 || stretching > 100 || extra_italic < -100 || extra_italic > 100 || opacity > 100) {
    return 0;
  }
  internal_font& f = s->fonts[s->count];
  f = internal_font{};
  for (int32_t k = 0; k < script_count; ++k) f.scripts[k] = scripts[k];
  f.script_count = script_count;
  f.physical_font = physical_font;
  f.height = height;
  f.spacing = spacing;
  f.stretching = stretching;
  f.extra_bold = extra_bold;
  f.extra_italic = extra_italic;
  f.underline = underline;
  f.strikeout = strikeout;
  f.opacity = opacity;
  f.colour = *colour;
  // The count moves last, after the slot is filled, because it is what makes the font visible to
  // the lookups and to render.
  ++s->count;
  return 1;
}

int32_t restext_engine_script(int32_t script) { return internal_engine_script(script); }
int32_t restext_engine_font(int32_t physical_font) { return internal_engine_font(physical_font); }

// --- text resources ----------------------------------------------------------------

restext_object_t restext_object_create() {
  const restext_object_t res = internal_class.create();
  internal_restext* r = internal_class.get(res);
  if (r == nullptr) return 0;
  for (internal_run& run : r->runs) {
    run.text = ustring_object_create();
    if (run.text == 0) {
      // Destroy copes with a half-made resource by skipping runs whose handle is still 0.
      restext_object_destroy(res);
      return 0;
    }
  }
  return res;
}

int restext_object_destroy(restext_object_t res) {
  internal_restext* r = internal_class.get(res);
  if (r == nullptr) return 0;
  // Frees the strings before the record that holds their handles; the font sets are left to their
  // owner.
  for (internal_run& run : r->runs) {
    if (run.text != 0) ustring_object_destroy(run.text);
  }
  return internal_class.destroy(res);
}

int restext_object_is(restext_object_t res) { return internal_class.is(res); }

int restext_clear(restext_object_t res) {
  internal_restext* r = internal_class.get(res);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int restext_init(restext_object_t res, const bmp_dim_t* size, int32_t orientation, int32_t run_capacity) {
  internal_restext* r = internal_class.get(res);
  if (r == nullptr) return 0;
  // The reset comes before the checks, so a refused value leaves the resource cleared and not in
  // its former state.
  internal_reset(r);
  if (size == nullptr || size->width < 1 || size->width > restext_max_width || size->height < 1 ||
      size->height > restext_max_height) {
    return 0;
  }
  if (orientation < restext_orientation_first || orientation > restext_orientation_last || run_capacity < 1 ||
      run_capacity > restext_max_runs) {
    return 0;
  }
  r->initialized = 1;
  r->size = *size;
  r->orientation = orientation;
  r->capacity = run_capacity;
  return 1;
}

int restext_add(restext_object_t res, ustring_object_t text, restext_setfont_object_t set, int32_t talign,
                int32_t linespace, int32_t vstyle, int32_t join) {
  internal_restext* r = internal_class.get(res);
  if (r == nullptr || !r->initialized || !ustring_object_is(text) || !internal_set_complete(set) ||
      r->count >= r->capacity) {
    return 0;
  }
  if (join < restext_join_none || join > restext_join_nospace || vstyle < restext_vstyle_natural ||
      vstyle > restext_vstyle_upright || talign < restext_talign_begin || talign > restext_talign_justify ||
      linespace < -100 || linespace > 100) {
    return 0;
  }
  internal_run& run = r->runs[r->count];
  // The copy is the one step here that can fail, so it comes before the other fields and the
  // count; on failure the run is not counted.
  if (!ustring_full_copy(run.text, text)) return 0;
  run.set = set;
  run.talign = talign;
  run.linespace = linespace;
  run.vstyle = vstyle;
  run.join = join;
  ++r->count;
  return 1;
}

int restext_render(restext_object_t res, bmp_rgba_object_t target) {
  const internal_restext* r = internal_class.get(res);
  if (r == nullptr || !r->initialized || r->count != r->capacity || !bmp_rgba_object_is(target)) return 0;
  // Every set is checked before the target is touched, and this is also what allows the loop below
  // to use the looked-up set without a null test.
  for (int32_t k = 0; k < r->count; ++k) {
    if (!internal_set_complete(r->runs[k].set)) return 0;
  }
  internal_render_state state;
  // From here on a failure returns 0 with the target already re-initialised.
  if (!state.make() || !bmp_rgba_init(target, &r->size, 0, nullptr, 0)) return 0;
  for (int32_t k = 0; k < r->count; ++k) {
    const internal_run& run = r->runs[k];
    const internal_setfont* s = internal_set_class.get(run.set);
    // Makes one logical font per script, in the order of the set: a default font followed by one
    // serving three scripts gives four, the default first.
    for (int32_t f = 0; f < s->count; ++f) {
      for (int32_t j = 0; j < s->fonts[f].script_count; ++j) {
        if (!state.add_font(s->fonts[f], s->fonts[f].scripts[j])) return 0;
      }
    }
    if (!state.add_string(run)) return 0;
  }
  // Orientations 101..108 become 1..8. The strings stay alive through the call, as the state is
  // destroyed only when the function returns.
  return libicuext_block_layout_rgba(target, state.strings(), r->orientation - 100);
}
