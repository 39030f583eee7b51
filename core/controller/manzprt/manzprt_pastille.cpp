// The pastille's area: one state object made at controller start, the menu
// selections and placement events, the pops, and the beat that animates the
// picture and ends the run.
#include "manzprt/manzprt_pastille.h"

#include "manzprt/manzprt_area_state.h"
#include "manzprt/manzprt_zsites.h"

namespace {

// Library kinds of the events.
constexpr int32_t internal_reposed = 1101026;
constexpr int32_t internal_select_open = 1101027;
constexpr int32_t internal_select_recents = 1101028;
constexpr int32_t internal_select_favorites = 1101029;
constexpr int32_t internal_select_show_all = 1101030;
constexpr int32_t internal_select_hide_all = 1101031;
constexpr int32_t internal_select_close_all = 1101032;
constexpr int32_t internal_select_options = 1101033;
constexpr int32_t internal_select_help = 1101034;
constexpr int32_t internal_select_exit = 1101035;
constexpr int32_t internal_moved = 1101036;

// Commands of other areas the menu queues.
constexpr int32_t internal_about_show = 2201004;
constexpr int32_t internal_access_show = 2201010;
constexpr int32_t internal_controller_shutdown = 2201001;

// Handler results: not shown; screen and desktop beyond the GUI's counts;
// place, screen and desktop not stored.
constexpr int32_t internal_not_shown = 5;
constexpr int32_t internal_bad_screen = 6;
constexpr int32_t internal_bad_desktop = 7;
constexpr int32_t internal_place_not_stored = 209;
constexpr int32_t internal_screen_not_stored = 210;
constexpr int32_t internal_desktop_not_stored = 211;

// The order in which show all and hide all visit the areas (the source view
// is never touched).
constexpr manzprt_area internal_all_order[] = {manzprt_area_about,  manzprt_area_access, manzprt_area_error,
                                               manzprt_area_zsites, manzprt_area_entry,  manzprt_area_recents,
                                               manzprt_area_favorites};

using internal_area = manzprt_area_state<vuipastille_object_t, manzprt_area_pastille, vuipastille_object_create,
                                         vuipastille_object_destroy, vuipastille_init>;
constexpr auto internal_state = internal_area::state_of;

bool internal_opened_or_shown(int32_t technical) {
  return technical == vuipastille_state_opened || technical == vuipastille_state_shown;
}

// The run event's step: the texts again, and the client's default place.
int internal_language(manzprt_object_t manager) {
  const vuipastille_object_t state = internal_state(manager);
  return state != 0 && vuipastille_update_language(state) &&
         vuipastille_set_pos_mode(state, vuipastille_pos_default);
}

// A placement reported by the front-end: kept as given once checked against
// the GUI information.
int32_t internal_place(manzprt_object_t manager, vuipastille_object_t state, const manzprt_event_t* event) {
  const manzprt_gui_t* gui = manzprt_get_gui(manager);
  const int32_t screen = event->values[0];
  const int32_t desktop = event->values[1];
  // Compared as unsigned numbers, so a negative id is beyond any count.
  if (static_cast<uint32_t>(screen) >= static_cast<uint32_t>(gui->display_count)) return internal_bad_screen;
  if (static_cast<uint32_t>(desktop) >= static_cast<uint32_t>(gui->desktop_count)) return internal_bad_desktop;
  if (!vuipastille_set_pos(state, event->values[2], event->values[3])) return internal_place_not_stored;
  if (!vuipastille_set_screen_id(state, screen)) return internal_screen_not_stored;
  if (!vuipastille_set_virtual_desktop_id(state, desktop)) return internal_desktop_not_stored;
  return manzprt_success;
}

// Show all (`show` set) or hide all: each area's own step, in order.
int internal_all(manzprt_object_t manager, bool show) {
  for (manzprt_area area : internal_all_order) {
    const manzprt_area_module_t* module = manzprt_get_area_module(area);
    int (*op)(manzprt_object_t) = show ? module->show_all : module->hide_all;
    if (op != nullptr && !op(manager)) return 0;
  }
  return 1;
}

int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  const vuipastille_object_t state = internal_state(manager);
  if (vuipastille_get_technical_state(state) != vuipastille_state_shown) return internal_not_shown;
  int ok = 1;
  switch (event->kind) {
    case internal_reposed:
    case internal_moved:
      return internal_place(manager, state, event);
    case internal_select_open:
      ok = manzprt_push(manager, internal_access_show, 0);
      break;
    case internal_select_recents:
      ok = manzprt_list_dialog_request(manager, manzprt_area_recents);
      break;
    case internal_select_favorites:
      ok = manzprt_list_dialog_request(manager, manzprt_area_favorites);
      break;
    case internal_select_show_all:
    case internal_select_hide_all:
      ok = internal_all(manager, event->kind == internal_select_show_all);
      break;
    case internal_select_close_all:
      ok = internal_manzprt_ui_zsites_close_all_sites(manager);
      break;
    case internal_select_options:
      break;
    case internal_select_help:
      ok = manzprt_push(manager, internal_about_show, 0);
      break;
    case internal_select_exit:
      ok = manzprt_shutdown_sequence(manager);
      break;
    default:
      break;
  }
  return ok ? manzprt_success : manzprt_result_internal;
}

// The shutdown sequence's step: a shown pastille is hidden.
int internal_shutdown(manzprt_object_t manager) {
  if (manzprt_pastille_get_technical_state(manager) != vuipastille_state_shown) return 1;
  return manzprt_push(manager, manzprt_pastille_hide, 0);
}

// The picture at the main display's new scale; 2 when the front-end's copy
// went stale.
int internal_rescale(manzprt_object_t manager, int32_t scale) {
  const vuipastille_object_t state = internal_state(manager);
  int32_t changed = 0;
  if (state == 0 || !vuipastille_update_image(state, scale, 0, 0, &changed)) return 0;
  return changed && internal_opened_or_shown(vuipastille_get_technical_state(state)) ? 2 : 1;
}

// A refused pop answers its own 207 (the technical state, or the first text
// of update language), 208 (no position mode; no picture), 209 (the place
// unreadable), and 208 to 215 for the later texts.
int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  constexpr int refused = 207;
  const vuipastille_object_t state = internal_state(manager);
  const int32_t technical = vuipastille_get_technical_state(state);
  auto allowed = [](bool ok) { return ok ? 1 : refused; };
  switch (kind) {
    case manzprt_pastille_open: {
      if (technical != vuipastille_state_closed) return refused;
      const int32_t mode = vuipastille_get_pos_mode(state);
      if (mode == vuipastille_pos_unset) return refused + 1;
      int32_t x = 0, y = 0;
      if (!vuipastille_get_pos(state, &x, &y)) return refused + 2;
      const int32_t values[] = {mode, vuipastille_get_screen_id(state), vuipastille_get_virtual_desktop_id(state), x,
                                y};
      for (uint32_t i = 0; i < 5; ++i) out->values[i] = values[i];
      return 1;
    }
    case manzprt_pastille_close:
    case manzprt_pastille_show:
      return allowed(technical == vuipastille_state_opened);
    case manzprt_pastille_hide:
      return allowed(technical == vuipastille_state_shown);
    case manzprt_pastille_update_language:
      for (uint32_t i = 0; i < vuipastille_label_count; ++i) {
        const ustring_object_t text = vuipastille_get_label(state, vuipastille_first_index + static_cast<int32_t>(i));
        if (text == 0) return refused + static_cast<int>(i);
        out->texts[out->text_count++] = text;
      }
      return 1;
    case manzprt_pastille_update_image: {
      if (!internal_opened_or_shown(technical)) return refused;
      const bmp_rgba_object_t image = vuipastille_get_image(state);
      if (image == 0) return refused + 1;
      out->images[out->image_count++] = image;
      return 1;
    }
    default:
      return 0;
  }
}

void internal_apply(manzprt_object_t manager, int32_t kind, int32_t) {
  const vuipastille_object_t state = internal_state(manager);
  switch (kind) {
    case manzprt_pastille_open:
    case manzprt_pastille_hide:
      vuipastille_set_technical_state(state, vuipastille_state_opened);
      if (kind == manzprt_pastille_hide) vuipastille_set_visibility(state, 0);
      break;
    case manzprt_pastille_close:
      vuipastille_set_technical_state(state, vuipastille_state_closed);
      break;
    case manzprt_pastille_show:
      vuipastille_set_technical_state(state, vuipastille_state_shown);
      vuipastille_set_visibility(state, 1);
      break;
    default:
      break;
  }
}

// The animation step of the beat: with the turn's request the picture runs
// on, without it a moving picture finishes its cycle.
int internal_animate(manzprt_object_t manager, vuipastille_object_t state) {
  const bool requested = manzprt_pastille_animation_requested(manager) != 0;
  if (!requested && !vuipastille_is_update_image_in_motion(state)) return 1;
  if (!internal_opened_or_shown(vuipastille_get_technical_state(state))) return 1;
  const int32_t scale = manzprt_get_gui(manager)->displays[0].scale_factor;
  int32_t changed = 0;
  if (!vuipastille_update_image(state, scale, manzprt_get_tick_interval(manager), requested ? 0 : 1, &changed)) {
    manzprtinterr_raise_error(manzprt_get_interr(manager), manzprt_interr_pastille_step);
    return 0;
  }
  if (changed && !manzprt_push(manager, manzprt_pastille_update_image, 0)) return 0;
  manzprt_request_delay(manager, manzprt_area_pastille, manzprt_pastille_animation_delay_ms);
  return 1;
}

constexpr manzprt_area_module_t internal_module = {
    .start = internal_area::start,
    .clear = internal_area::clear,
    .event = internal_event,
    .beat = internal_manzprt_ui_pastille_beat,
    .shutdown = internal_shutdown,
    .fill = internal_fill,
    .apply = internal_apply,
    .language = internal_language,
    .rescale = internal_rescale,
};

}  // namespace

const manzprt_area_module_t* internal_manzprt_pastille_module() { return &internal_module; }

vuipastille_object_t manzprt_pastille_get_state(manzprt_object_t manager) { return internal_state(manager); }

int32_t manzprt_pastille_get_technical_state(manzprt_object_t manager) {
  return vuipastille_get_technical_state(internal_state(manager));
}

int internal_manzprt_ui_pastille_beat(manzprt_object_t manager) {
  const vuipastille_object_t state = internal_state(manager);
  if (state == 0) return 1;
  if (!internal_animate(manager, state)) return 0;
  if (manzprt_get_phase(manager) < manzprt_phase_shutting_down || manzprt_get_used_window_slots(manager) != 0) {
    return 1;
  }
  if (!internal_opened_or_shown(vuipastille_get_technical_state(state))) return 1;
  return manzprt_push(manager, manzprt_pastille_close, 0) && manzprt_push(manager, internal_controller_shutdown, 0);
}
