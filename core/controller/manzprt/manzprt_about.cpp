// The about box's area: the state made at controller start, its close event,
// its pops, the logo at the main display's scale, and its steps of the
// shutdown sequence and of show all and hide all.
#include "manzprt/manzprt_about.h"

#include "manzprt/manzprt_area_state.h"

namespace {

using internal_area = manzprt_area_state<vuiabout_object_t, manzprt_area_about, vuiabout_object_create,
                                         vuiabout_object_destroy, vuiabout_init>;
// The area's data is null until its start and again after its clear, so each operation below tests
// the pointer before it reads a->state.
constexpr auto internal_get = internal_area::get;

// The checks run before any change: a box that is not visible gives 5 and a failed close gives
// 207, both with nothing queued. After a successful close the visible flag is left to the hide's
// pop, through internal_apply.
int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  const internal_area* a = internal_get(manager);
  if (event->kind != manzprt_about_event_close) return manzprt_success;
  if (a == nullptr || !vuiabout_is_visible(a->state)) return manzprt_about_result_not_visible;
  if (!vuiabout_close(a->state)) return manzprt_about_result_not_closed;
  return manzprt_push(manager, manzprt_about_hide, 0) ? manzprt_success : manzprt_result_internal;
}

constexpr int internal_missing = manzprt_about_result_pop_missing;

// Writes only to `out`, since the pop may still be refused. A 0 leaves the failure to the
// function's catch-all, while 207 and up are the pop's own results.
int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr || !vuiabout_object_is(a->state)) return 0;
  switch (kind) {
    case manzprt_about_update_language: {
      // 207 title, 208 information, 209 close button.
      int missing = internal_missing;
      // `missing` moves on with each text handed over: with a title but no information text, one
      // text is already in `out` and the result is 208. The order of this list therefore fixes the
      // result numbers.
      for (ustring_object_t text : {vuiabout_get_title_label(a->state), vuiabout_get_text_information_label(a->state),
                                    vuiabout_get_close_button_label(a->state)}) {
        if (text == 0) return missing;
        out->texts[out->text_count++] = text;
        ++missing;
      }
      return 1;
    }
    case manzprt_about_update_image: {
      const bmp_rgba_object_t logo = vuiabout_get_image_information(a->state);
      // A logo handle is not enough: a bitmap that is not initialised is refused as well.
      if (logo == 0 || !bmp_rgba_is_initialized(logo)) return internal_missing;
      out->images[out->image_count++] = logo;
      return 1;
    }
    case manzprt_about_show:
    case manzprt_about_hide:
      // Only an initialised state takes the flags its apply sets.
      return vuiabout_get_title_label(a->state) != 0 ? 1 : internal_missing;
    default:
      return 0;
  }
}

// Has no way to report a failure, so internal_fill must refuse a state that cannot take the flags.
void internal_apply(manzprt_object_t manager, int32_t kind, int32_t) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr) return;
  if (kind == manzprt_about_show) {
    vuiabout_set_visibility(a->state, 1);
    vuiabout_open(a->state);
  } else if (kind == manzprt_about_hide) {
    // The opened flag is not touched here, so a box hidden by hide all can be brought back by show
    // all.
    vuiabout_set_visibility(a->state, 0);
  }
}

int internal_language(manzprt_object_t manager) {
  const internal_area* a = internal_get(manager);
  return a != nullptr && vuiabout_update_language(a->state);
}

// Gives 1 or 0, never the 2 that marks a stale front-end copy.
int internal_rescale(manzprt_object_t manager, int32_t scale_factor) {
  const internal_area* a = internal_get(manager);
  return a != nullptr && vuiabout_update_image(a->state, scale_factor) ? 1 : 0;
}

// Having nothing to show counts as success; only a failed push gives 0.
int internal_show_all(manzprt_object_t manager) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr || !vuiabout_is_opened(a->state) || vuiabout_is_visible(a->state)) return 1;
  return manzprt_push(manager, manzprt_about_show, 0);
}

int internal_hide_all(manzprt_object_t manager) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr || !vuiabout_is_visible(a->state)) return 1;
  return manzprt_push(manager, manzprt_about_hide, 0);
}

// Operations left out stay null, which the manager treats as success. Designated initialisers must
// follow the declaration order of the struct.
constexpr manzprt_area_module_t internal_module = {
    .start = internal_area::start,
    .clear = internal_area::clear,
    .event = internal_event,
    .shutdown = manzprt_about_shutdown,
    .fill = internal_fill,
    .apply = internal_apply,
    .language = internal_language,
    .rescale = internal_rescale,
    .show_all = internal_show_all,
    .hide_all = internal_hide_all,
};

}  // namespace

const manzprt_area_module_t* internal_manzprt_about_module() { return &internal_module; }

vuiabout_object_t manzprt_about_get_state(manzprt_object_t manager) { return internal_area::state_of(manager); }

// Before the start this passes handle 0 on, relying on vuiabout_is_visible to answer 0 for it.
int manzprt_about_is_visible(manzprt_object_t manager) { return vuiabout_is_visible(manzprt_about_get_state(manager)); }

int manzprt_about_is_opened(manzprt_object_t manager) { return vuiabout_is_opened(manzprt_about_get_state(manager)); }

int manzprt_about_shutdown(manzprt_object_t manager) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr) return 1;
  // A failed push returns before the close, leaving the state as it was.
  if (vuiabout_is_visible(a->state) && !manzprt_push(manager, manzprt_about_hide, 0)) return 0;
  return vuiabout_close(a->state);
}
