/*
 * Holds the state behind the about box: three label texts, a square logo and two flags, in one
 * record reached through a handle. Takeoff registers the class that states are created from; init
 * then reads the texts and draws the first logo, and the getters, flags and updates answer 0 until
 * it has succeeded. An update builds new strings or a new picture first and swaps them in once
 * complete, so a failed one keeps what was there. Logo requests go through one picture set shared
 * by the unit, which landing drops.
 */
#include "vuiabout/vuiabout.h"

#include "platform/unit.h"
#include "vuidialog/vuidialog.h"
#include "vuipictureset/vuipictureset.h"

namespace {

enum internal_text { internal_title, internal_information, internal_close, internal_text_count };

// Matched by position with internal_text, so both must keep the same order: texts[internal_close]
// is index 2 and therefore holds label 102.
constexpr uint32_t internal_labels[internal_text_count] = {vuiabout_label_title, vuiabout_label_information,
                                                           vuiabout_label_close};

struct internal_record {
  // Set to 1 by vuidialog_init after the texts and the logo were both had; while it is 0,
  // internal_ready finds no record.
  int32_t initialised;
  zpuit_object_t labels;
  int32_t visible;
  int32_t opened;
  int32_t scale;
  bmp_rgba_object_t logo;
  vuidialog_labelset<internal_text_count> texts;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// --- the logo, drawn at build time ------------------------------------------------

using internal_art_entry = vuipictureset_art;

#include "window_art_about.inc"

// The row count is checked first because internal_art_matches indexes the table up to
// vuiabout_scale_count.
static_assert(sizeof(internal_about_art) / sizeof(internal_about_art[0]) == vuiabout_scale_count);

// Compares row by row, so that an index found by scale also fits the header's tables: row 3 must
// be scale 1000 with a 64 by 64 picture.
constexpr bool internal_art_matches() {
  for (int32_t i = 0; i < vuiabout_scale_count; ++i) {
    const internal_art_entry& e = internal_about_art[i];
    if (e.scale != vuiabout_scales[i] || e.width != vuiabout_logo_sides[i] || e.height != vuiabout_logo_sides[i]) {
      return false;
    }
  }
  return true;
}
static_assert(internal_art_matches(), "the about logos do not match their scale rows");

// A handle destroyed at scope end unless released.
template <int (*destroy)(rootclass_object_t)>
struct internal_owned {
  // Open to the holder, which can put another handle here to have that one destroyed instead, or 0
  // to have nothing destroyed.
  rootclass_object_t handle;
  explicit internal_owned(rootclass_object_t h) : handle(h) {}
  internal_owned(const internal_owned&) = delete;
  internal_owned& operator=(const internal_owned&) = delete;
  ~internal_owned() {
    if (handle != 0) destroy(handle);
  }
};

internal_record* internal_ready(vuiabout_object_t state) { return vuidialog_ready(internal_class, state); }

using internal_flags = vuidialog_flags<internal_ready>;

// The three texts, read whole: a missing label leaves them as they were.
bool internal_read_texts(internal_record* r) { return r->texts.read_whole(r->labels, internal_labels); }

vuipictureset<vuiabout_scale_count, platform_fork_rank::vuiabout> internal_logos;

// Decodes the logo of `scale` into a new picture and puts it in place of the
// old one, which a failure leaves as it was.
bool internal_draw_logo(internal_record* r, int32_t scale) {
  // The row count stands for "not found". Scale 1000 gives k = 3, while 800 matches no row, leaves
  // k at 7 and is refused before anything is created.
  size_t k = vuiabout_scale_count;
  for (size_t i = 0; i < vuiabout_scale_count; ++i) {
    if (internal_about_art[i].scale == scale) k = i;
  }
  if (k == vuiabout_scale_count) return false;
  internal_owned<bmp_rgba_object_destroy> logo(bmp_rgba_object_create());
  const auto decode = [&](bmp_rgba_object_t to) { return vuipictureset_decode(internal_about_art[k], 2048, to); };
  if (logo.handle == 0 || !internal_logos.get(k, logo.handle, decode)) {
    return false;
  }
  // The guard takes the old picture in exchange, so leaving the function destroys that one and the
  // record owns the new one. The scale is stored only here, after the decode, so it agrees with
  // the picture held.
  const bmp_rgba_object_t old = r->logo;
  r->logo = logo.handle;
  logo.handle = old;
  r->scale = scale;
  return true;
}

}  // namespace

int vuiabout_unit_takeoff() {
  // The class is registered only if the hold on the picture set's lock was obtained, since &&
  // stops at the first failure.
  return internal_flag.takeoff(
      [] { return platform_fork_hold_lock<internal_logos>() == 1 && internal_class.register_class("vuiabout", 1); });
}
void vuiabout_unit_landing() {
  internal_flag.landing([] {
    internal_logos.drop();
    internal_class.unregister_class();
  });
}
int vuiabout_unit_is_cruising() { return internal_flag.is_cruising(); }

int vuiabout_pictures_hold() {
  internal_logos.hold();
  return 1;
}
int vuiabout_pictures_release() { return internal_logos.release() ? 1 : 0; }

vuiabout_object_t vuiabout_object_create() {
  const vuiabout_object_t state = internal_class.create();
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  // A failure here can leave some handles at 0. The ordinary destroy copes with that because it
  // skips the handles that are 0.
  if ((r->logo = bmp_rgba_object_create()) == 0 || !r->texts.make()) {
    vuiabout_object_destroy(state);
    return 0;
  }
  return state;
}

int vuiabout_object_destroy(vuiabout_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  r->texts.release();
  if (r->logo != 0) bmp_rgba_object_destroy(r->logo);
  return internal_class.destroy(state);
}

int vuiabout_object_is(vuiabout_object_t handle) { return internal_class.is(handle); }

int vuiabout_clear(vuiabout_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  // The strings and the picture are emptied but not destroyed, so a cleared state can go through
  // init again without making new ones.
  r->texts.clear();
  bmp_rgba_clear(r->logo);
  r->initialised = 0;
  r->labels = 0;
  r->visible = 0;
  r->opened = 0;
  r->scale = 0;
  return 1;
}

int vuiabout_init(vuiabout_object_t state, zpuit_object_t labels) {
  // The reader gets the record directly because initialised is still 0 while it runs. If the logo
  // fails after the texts were read, vuidialog_init clears the state again, so no half-read box
  // remains.
  return vuidialog_init(internal_class, state, labels, vuiabout_clear, [](internal_record* r) {
    return internal_read_texts(r) && internal_draw_logo(r, vuiabout_initial_scale);
  });
}

int vuiabout_update_language(vuiabout_object_t state) {
  return vuidialog_update_language(internal_class, state, internal_read_texts);
}

int vuiabout_update_image(vuiabout_object_t state, int32_t scale) {
  internal_record* r = internal_ready(state);
  // The && binds tighter than the conditional, so an uninitialised state gives 0 without trying to
  // draw.
  return r != nullptr && internal_draw_logo(r, scale) ? 1 : 0;
}

int vuiabout_set_visibility(vuiabout_object_t state, int32_t visible) {
  return internal_flags::set_visibility(state, visible);
}
int vuiabout_is_visible(vuiabout_object_t state) { return internal_flags::is_visible(state); }
int vuiabout_is_opened(vuiabout_object_t state) { return internal_flags::is_opened(state); }
int vuiabout_open(vuiabout_object_t state) { return internal_flags::set_opened(state, 1); }
int vuiabout_close(vuiabout_object_t state) { return internal_flags::set_opened(state, 0); }

ustring_object_t vuiabout_get_title_label(vuiabout_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->texts[internal_title] : 0;
}

ustring_object_t vuiabout_get_text_information_label(vuiabout_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->texts[internal_information] : 0;
}

ustring_object_t vuiabout_get_close_button_label(vuiabout_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->texts[internal_close] : 0;
}

bmp_rgba_object_t vuiabout_get_image_information(vuiabout_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->logo : 0;
}

int32_t vuiabout_get_image_scale(vuiabout_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->scale : 0;
}
