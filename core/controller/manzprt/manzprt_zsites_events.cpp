// The site windows' events: a slide button clicked, a window moved or
// resized, the entries of the windows' context menu and the answer to a
// site's notification. The manager has made the common checks; each handler
// checks the site id, then its own arguments, then acts. A refusal or an
// internal failure makes the manager drop the turn's queued commands.
#include "manzprt/manzprt_entry.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_extlink.h"
#include "manzprt/manzprt_viewsource.h"
#include "manzprt/manzprt_zsites_area.h"
#include "vuifavorites/vuifavorites.h"

namespace {

// Library kinds of the events.
constexpr int32_t internal_activate_button = 1101013;
constexpr int32_t internal_moved = 1101014;
constexpr int32_t internal_resized = 1101015;
constexpr int32_t internal_select_reload = 1101016;
constexpr int32_t internal_select_favorite_add = 1101017;
constexpr int32_t internal_select_favorite_remove = 1101018;
constexpr int32_t internal_select_shortcut = 1101019;
constexpr int32_t internal_select_copy_address = 1101020;
constexpr int32_t internal_select_copy_slide = 1101021;
constexpr int32_t internal_select_source = 1101022;
constexpr int32_t internal_select_info = 1101023;
constexpr int32_t internal_select_close = 1101024;
constexpr int32_t internal_notification_confirmation = 1101025;

// Library kinds of the other areas' commands the events queue.
constexpr int32_t internal_favorites_update_list = 2201042;
constexpr int32_t internal_favorites_update_menu = 2201043;

// Results shared by the events: a site id that names no window, and a menu
// entry of a window that is not shown.
constexpr int32_t internal_no_window = 5;
constexpr int32_t internal_not_visible = 6;

// Button kinds and file natures of a slide's button actions.
constexpr int32_t internal_button_slide = 101;
constexpr int32_t internal_button_site = 102;
constexpr int32_t internal_button_way_out = 103;
constexpr int32_t internal_nature_first = 201;
constexpr int32_t internal_nature_last = 203;

// A slide task that goes to another slide of the same site, by the button's
// form or file.
constexpr int32_t internal_navigation_button = 2;

constexpr const char* internal_favorites_full = "Error: The list of favorites is full.";
constexpr const char* internal_favorites_unsaved = "Error: The list of favorites could not be saved.";

int32_t internal_fail(manzprt_object_t manager, int32_t location) {
  manzprtinterr_raise_error(manzprt_get_interr(manager), location);
  return manzprt_result_internal;
}

// A result from a step that raised its own internal error (or the queue-full
// one) when it failed.
int32_t internal_step(int ok) { return ok ? manzprt_success : manzprt_result_internal; }

// The window an event names.
struct internal_site {
  uint32_t slot;
  int32_t id;
  vuizsite_object_t window;
};

// --- slide buttons ------------------------------------------------------------------

// A button's file, with an empty data set of its own when the button has
// none, destroyed with the holder.
class internal_button_file {
 public:
  internal_button_file() = default;
  internal_button_file(const internal_button_file&) = delete;
  internal_button_file& operator=(const internal_button_file&) = delete;
  ~internal_button_file() {
    if (own_ != 0) setdata_object_destroy(own_);
  }
  int make(const xbutton_data_t& data) {
    file_.file_name = data.file_name;
    file_.file_kind = data.file_nature >= internal_nature_first && data.file_nature <= internal_nature_last
                          ? data.file_nature + 200
                          : vuizsite_file_none;
    file_.cache = data.file_cache;
    file_.fields = data.file_fields;
    if (file_.fields == 0) file_.fields = own_ = setdata_object_create();
    return file_.fields != 0 && ustring_object_is(file_.file_name);
  }
  const vuizsite_file_info_t* get() const { return &file_; }

 private:
  vuizsite_file_info_t file_{};
  setdata_object_t own_ = 0;
};

// The commands of an error slide's buttons, by file name.
int32_t internal_error_slide_button(manzprt_object_t manager, const internal_site& s, ustring_object_t name) {
  if (ustring_same_string(name, "/try_again") == 1) {
    if (!vuizsite_set_refresh_error_representation(s.window, 1)) {
      return internal_fail(manager, manzprtinterr_zsites_event_error_button);
    }
    return internal_step(internal_manzprt_ui_zsites_task_slide_reload_begin(manager, s.slot));
  }
  if (ustring_same_string(name, "/go_back") == 1) {
    if (!vuizsite_set_refresh_error_representation(s.window, 1)) {
      return internal_fail(manager, manzprtinterr_zsites_event_error_button);
    }
    if (vuizsite_get_technical_state(s.window) == vuizsite_state_closing_shown) return manzprt_success;
    if (!vuizsite_load_goback_to_reload(s.window))
      return internal_fail(manager, manzprtinterr_zsites_event_error_button);
    return internal_step(internal_manzprt_ui_zsites_task_slide_reload_begin(manager, s.slot));
  }
  if (ustring_same_string(name, "/details") == 1 || ustring_same_string(name, "/message") == 1) {
    if (!vuizsite_switch_representations_error(s.window)) {
      return internal_fail(manager, manzprtinterr_zsites_event_error_button);
    }
    return internal_step(manzprt_push(manager, manzprt_zsites_site_update_slide, s.id));
  }
  return internal_fail(manager, manzprtinterr_zsites_event_error_button);
}

// Drops every slide, reload and timed-next task of the site, each with its
// progress bar, before the site's form is shown.
int32_t internal_cancel_slide_tasks(manzprt_object_t manager, const internal_site& s) {
  const taskmanager_object_t tasks = manzprt_zsites_get_tasks(manager);
  for (int32_t row = 0; row < taskmanager_max_tasks; ++row) {
    taskmanager_task_t task{};
    if (!taskmanager_get_task(tasks, row, &task)) continue;
    if (task.site_id != s.id || task.type < taskmanager_type_slide || task.type > taskmanager_type_timed_next ||
        task.status == taskmanager_cancelled || task.status == taskmanager_terminated) {
      continue;
    }
    if (!taskmanager_site_cancel_task(tasks, row) || !vuizsite_set_progression(s.window, -1)) {
      return internal_fail(manager, manzprtinterr_zsites_event_form);
    }
    if (!manzprt_push(manager, manzprt_zsites_update_progress, 0)) return manzprt_result_internal;
  }
  return manzprt_success;
}

// A button to another slide of the same site: its form, or the slide.
int32_t internal_slide_button(manzprt_object_t manager, const internal_site& s, int32_t button,
                              const xbutton_data_t& data) {
  internal_button_file file;
  if (!file.make(data)) return internal_fail(manager, manzprtinterr_zsites_event_button);
  if (entry_is_initialized(data.entry) == 1) {
    const int32_t cancelled = internal_cancel_slide_tasks(manager, s);
    if (cancelled != manzprt_success) return cancelled;
    return internal_step(
        manzprt_entry_form_request(manager, s.id, button, vuizsite_get_pref_form_za(s.window), data.entry, file.get()));
  }
  if (!manzprt_entry_dismiss(manager)) return manzprt_result_internal;
  if (vuizsite_get_technical_state(s.window) == vuizsite_state_closing_shown) return manzprt_success;
  const setdata_object_t session = vuizsite_get_actual_session(s.window);
  if (session == 0) return internal_fail(manager, manzprtinterr_zsites_event_slide);
  return internal_step(internal_manzprt_ui_zsites_task_slide_begin(
      manager, s.slot, taskmanager_type_slide, internal_navigation_button, session, data.entry, file.get()));
}

// The text and reference form of a button's address.
int internal_address_forms(manizap_zivaron_address_object_t address, ustring_object_t text,
                           ustring_object_t reference) {
  const nlist_int32_object_t points = nlist_int32_object_create();
  const nlist_int32_object_t ref = nlist_int32_object_create();
  manizap_zivaron_address_data_t data{};
  data.code_points = points;
  data.reference = ref;
  int32_t status = 0;
  bool ok = points != 0 && ref != 0 && manizap_zivaron_address_get_data(address, &data, &status) == 1;
  const struct {
    nlist_int32_object_t from;
    ustring_object_t to;
  } copies[] = {{points, text}, {ref, reference}};
  for (const auto& c : copies) {
    uint32_t count = 0;
    const int32_t* p = ok ? nlist_int32_get_data(c.from, &count) : nullptr;
    ok = ok && count > 0 && p != nullptr;
    for (uint32_t i = 0; ok && i < count; ++i) ok = ustring_char_extend(c.to, static_cast<uint32_t>(p[i])) == 1;
  }
  if (points != 0) nlist_int32_object_destroy(points);
  if (ref != 0) nlist_int32_object_destroy(ref);
  return ok ? 1 : 0;
}

// A button to another site: its open window shows its slide again, or the
// site opens from this one's network.
int32_t internal_site_button(manzprt_object_t manager, const internal_site& s, const xbutton_data_t& data) {
  const ustring_object_t text = ustring_object_create();
  const ustring_object_t reference = ustring_object_create();
  int32_t result = manzprt_success;
  if (text == 0 || reference == 0 || !internal_address_forms(data.address, text, reference)) {
    result = internal_fail(manager, manzprtinterr_zsites_event_other_site);
  } else if (const int32_t open = internal_manzprt_ui_zsites_site_open_at_this_address(manager, reference); open >= 0) {
    const int32_t state = vuizsite_get_technical_state(manzprt_zsites_get_window(manager, static_cast<uint32_t>(open)));
    if (state == vuizsite_state_open || state == vuizsite_state_closing_shown) {
      result = internal_step(manzprt_push(manager, manzprt_zsites_site_update_slide,
                                          manzprt_zsites_site_id(manager, static_cast<uint32_t>(open))));
    }
  } else if (const int32_t network = vuizsite_get_network_type(s.window); network == vuizsite_network_none) {
    result = internal_fail(manager, manzprtinterr_zsites_event_other_site);
  } else {
    int32_t too_many = 0;
    result = internal_step(internal_manzprt_ui_zsites_prepare_to_open(
        manager, data.address, text, reference, taskmanager_type_open_button, network, &too_many));
    if (result == manzprt_success && too_many != 0) {
      result = internal_step(internal_manzprt_ui_error_raise_error_zpuit(manager, 103, 0));
    }
  }
  if (text != 0) ustring_object_destroy(text);
  if (reference != 0) ustring_object_destroy(reference);
  return result;
}

int32_t internal_activate_button_event(manzprt_object_t manager, const internal_site& s, int32_t button) {
  const list_object_t buttons = vuizsite_get_button_list(s.window);
  if (buttons == 0) return 209;
  const int32_t count = list_get_count(buttons);
  if (button < 0 || button >= count) return 6;
  xbutton_data_t data{};
  if (!xbutton_get_data(list_get_item_object_by_ref(buttons, static_cast<uint32_t>(button)), &data)) {
    return internal_fail(manager, manzprtinterr_zsites_event_button);
  }
  switch (data.kind) {
    case internal_button_slide:
      if (vuizsite_get_error_slide(s.window) == 1) return internal_error_slide_button(manager, s, data.file_name);
      return internal_slide_button(manager, s, button, data);
    case internal_button_site:
      return internal_site_button(manager, s, data);
    case internal_button_way_out:
      if (!manzprt_extlink_set_way_out(manager, data.uri, data.uri_kind)) {
        return internal_fail(manager, manzprtinterr_zsites_event_way_out);
      }
      return internal_step(manzprt_push(manager, manzprt_extlink_launch_way_out, 0));
    default:
      return internal_fail(manager, manzprtinterr_zsites_event_button);
  }
}

// --- place, size and favourites ----------------------------------------------------------

// The favourite record of a window.
vuifavorites_site_t internal_favorite_of(vuizsite_object_t w) {
  vuifavorites_site_t site{vuizsite_get_address_ref_form(w), vuizsite_get_pref_form_za(w), 0, 0,
                           vuizsite_get_screen_id(w),        vuizsite_get_user_size(w)};
  vuizsite_get_window_position(w, &site.x, &site.y);
  return site;
}

// A favourite's stored place and size follow its window.
int internal_favorite_follows(manzprt_object_t manager, vuizsite_object_t w) {
  if (vuizsite_get_favourite(w) != 1) return 1;
  const vuifavorites_site_t site = internal_favorite_of(w);
  return vuifavorites_update_favorite(manzprt_favorites_get_state(manager), &site);
}

int32_t internal_moved_event(manzprt_object_t manager, const internal_site& s, const manzprt_event_t* event) {
  const manzprt_gui_t* gui = manzprt_get_gui(manager);
  const int32_t screen = event->values[1], desktop = event->values[2];
  // Compared as unsigned values, so -1 is refused with the ids too large.
  if (gui == nullptr || static_cast<uint32_t>(screen) >= static_cast<uint32_t>(gui->display_count)) return 7;
  if (static_cast<uint32_t>(desktop) >= static_cast<uint32_t>(gui->desktop_count)) return 8;
  if (!vuizsite_set_window_position(s.window, event->values[3], event->values[4])) return 210;
  if (!vuizsite_set_screen_id(s.window, screen)) return 211;
  if (!vuizsite_set_virtual_desktop_id(s.window, desktop)) return 212;
  return internal_favorite_follows(manager, s.window) ? manzprt_success : 213;
}

int32_t internal_resized_event(manzprt_object_t manager, const internal_site& s, int32_t size) {
  if (size < vuifavorites_min_user_size || size > vuifavorites_max_user_size) return 7;
  if (!vuizsite_set_user_size(s.window, size)) return 209;
  return internal_favorite_follows(manager, s.window) ? manzprt_success : 210;
}

// The favourites' menu when the list became empty or stopped being empty, the
// dialog's list unless it is closed, and the window's properties.
int32_t internal_favorites_changed(manzprt_object_t manager, const internal_site& s, bool menu) {
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(manager);
  const bool list = vuifavorites_get_technical_state(favorites) != vuifavorites_state_closed;
  return internal_step((!menu || manzprt_push(manager, internal_favorites_update_menu, 0)) &&
                       (!list || manzprt_push(manager, internal_favorites_update_list, s.id)) &&
                       manzprt_push(manager, manzprt_zsites_site_update_properties, s.id));
}

// The error dialog tells the user `text` (the favourites are full, or could
// not be saved); closing it ends nothing.
int32_t internal_favorites_raise(manzprt_object_t manager, const char* text) {
  const ustring_object_t message = ustring_object_create();
  bool ok = message != 0;
  for (const char* c = text; ok && *c != 0; ++c) ok = ustring_char_extend(message, *c) == 1;
  const int32_t result = ok ? internal_step(internal_manzprt_ui_error_raise_error_message(manager, message, 0, 0))
                            : internal_fail(manager, manzprtinterr_zsites_event_favorite);
  if (message != 0) ustring_object_destroy(message);
  return result;
}

int32_t internal_favorite_add(manzprt_object_t manager, const internal_site& s) {
  if (vuizsite_get_favourite(s.window) != 0) return 208;
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(manager);
  const int32_t before = vuifavorites_get_count(favorites);
  if (!vuizsite_set_favourite(s.window, 1)) return 210;
  const vuifavorites_site_t site = internal_favorite_of(s.window);
  int32_t full = 0;
  if (!vuifavorites_add_favorite(favorites, &site, &full)) {
    vuizsite_set_favourite(s.window, 0);
    // A full list is the user's to sort out: the site stays no favourite.
    if (full == 1) return internal_favorites_raise(manager, internal_favorites_full);
    return 211;
  }
  if (vuifavorites_last_save_failed(favorites)) {
    // Not kept: a favourite that would be gone at the next start is none,
    // and the undo leaves nothing of the add for a later merge.
    vuifavorites_undo_last_change(favorites);
    vuizsite_set_favourite(s.window, 0);
    return internal_favorites_raise(manager, internal_favorites_unsaved);
  }
  if (!manzprt_favorites_tell_set_aside(manager)) return internal_fail(manager, manzprtinterr_zsites_event_favorite);
  return internal_favorites_changed(manager, s, before == 0);
}

int32_t internal_favorite_remove(manzprt_object_t manager, const internal_site& s) {
  if (vuizsite_get_favourite(s.window) != 1) return 208;
  const int32_t mode = vuizsite_get_window_position_mode(s.window);
  if (!vuizsite_set_window_position_mode(s.window, vuizsite_position_centred)) return 209;
  if (!vuizsite_set_favourite(s.window, 0)) return 210;
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(manager);
  if (!vuifavorites_remove_favorite(favorites, vuizsite_get_address_ref_form(s.window))) return 211;
  if (vuifavorites_last_save_failed(favorites)) {
    // Kept: a removal that the next start would undo is none; the undo puts
    // the favourite back as it was, place and size, and never fails.
    vuifavorites_undo_last_change(favorites);
    if (!vuizsite_set_favourite(s.window, 1) ||
        (mode != vuizsite_position_none && !vuizsite_set_window_position_mode(s.window, mode))) {
      return internal_fail(manager, manzprtinterr_zsites_event_favorite);
    }
    return internal_favorites_raise(manager, internal_favorites_unsaved);
  }
  if (!manzprt_favorites_tell_set_aside(manager)) return internal_fail(manager, manzprtinterr_zsites_event_favorite);
  return internal_favorites_changed(manager, s, vuifavorites_get_count(favorites) == 0);
}

// The add or removal's save merged the list with the file: whatever the
// result, each open window's flag follows the list as it now stands.
int32_t internal_favorites_followed(manzprt_object_t manager, int32_t result) {
  return manzprt_zsites_favourites_follow(manager) ? result
                                                   : internal_fail(manager, manzprtinterr_zsites_event_favorite);
}

int32_t internal_favorite_add_event(manzprt_object_t manager, const internal_site& s) {
  return internal_favorites_followed(manager, internal_favorite_add(manager, s));
}

int32_t internal_favorite_remove_event(manzprt_object_t manager, const internal_site& s) {
  return internal_favorites_followed(manager, internal_favorite_remove(manager, s));
}

// --- the other menu entries ------------------------------------------------------------------

int32_t internal_source_event(manzprt_object_t manager, const internal_site& s) {
  if (manzprt_viewsource_get_state(manager) == 0) return 208;
  const ustring_object_t preferred = vuizsite_get_pref_form_za(s.window);
  if (ustring_length(preferred) <= 0) return 209;
  vuizsite_file_info_t file{};
  if (!vuizsite_get_reload_zsdl_file_info(s.window, &file) || ustring_length(file.file_name) <= 0) return 210;
  vuizsite_viewsource_t view{};
  if (!vuizsite_get_viewsource_ref(s.window, &view)) return internal_fail(manager, manzprtinterr_zsites_event_source);
  if (manzprt_viewsource_is_visible(manager) && !manzprt_push(manager, manzprt_viewsource_hide, s.id)) {
    return manzprt_result_internal;
  }
  const manzprt_viewsource_source_t source{preferred,    file.file_name, view.text,  view.status,
                                           view.message, view.line,      view.column};
  if (!manzprt_viewsource_fill(manager, s.id, &source))
    return internal_fail(manager, manzprtinterr_zsites_event_source);
  return internal_step(manzprt_push(manager, manzprt_viewsource_update_viewsource, s.id) &&
                       manzprt_push(manager, manzprt_viewsource_show, s.id));
}

int32_t internal_menu_event(manzprt_object_t manager, const internal_site& s, int32_t kind) {
  if (vuizsite_get_visibility(s.window) != 1) return internal_not_visible;
  switch (kind) {
    case internal_select_reload:
      if (!manzprt_entry_dismiss(manager)) return manzprt_result_internal;
      return internal_step(internal_manzprt_ui_zsites_task_slide_reload_begin(manager, s.slot));
    case internal_select_favorite_add:
      return internal_favorite_add_event(manager, s);
    case internal_select_favorite_remove:
      return internal_favorite_remove_event(manager, s);
    case internal_select_source:
      return internal_source_event(manager, s);
    case internal_select_close:
      return internal_step(internal_manzprt_ui_zsites_prepare_to_close(manager, s.slot));
    default:
      // Shortcut, copies and information are the front-end's to carry out.
      return manzprt_success;
  }
}

// A site kept hidden by its notification: declined, it closes; accepted, it
// is visited and shown. A shown window is left as it is.
int32_t internal_confirmation_event(manzprt_object_t manager, const internal_site& s, int32_t accepted) {
  if (vuizsite_get_visibility(s.window) != 0) return manzprt_success;
  if (accepted == 0) return internal_step(internal_manzprt_ui_zsites_prepare_to_close(manager, s.slot));
  if (!manzprt_recents_za_visited(manager, vuizsite_get_address_ref_form(s.window),
                                  vuizsite_get_pref_form_za(s.window))) {
    return 208;
  }
  return internal_step(manzprt_push(manager, manzprt_zsites_site_show, s.id));
}

}  // namespace

int32_t internal_manzprt_ui_zsites_event(manzprt_object_t manager, const manzprt_event_t* event) {
  if (event == nullptr) return internal_fail(manager, manzprtinterr_zsites_event_window);
  internal_site s{0, event->values[0], 0};
  if (!manzprt_zsites_slot_of(manager, s.id, &s.slot)) return internal_no_window;
  s.window = manzprt_zsites_get_window(manager, s.slot);
  if (s.window == 0) return internal_fail(manager, manzprtinterr_zsites_event_window);
  switch (event->kind) {
    case internal_activate_button:
      return internal_activate_button_event(manager, s, event->values[1]);
    case internal_moved:
      return internal_moved_event(manager, s, event);
    case internal_resized:
      return internal_resized_event(manager, s, event->values[1]);
    case internal_select_reload:
    case internal_select_favorite_add:
    case internal_select_favorite_remove:
    case internal_select_shortcut:
    case internal_select_copy_address:
    case internal_select_copy_slide:
    case internal_select_source:
    case internal_select_info:
    case internal_select_close:
      return internal_menu_event(manager, s, event->kind);
    case internal_notification_confirmation:
      return internal_confirmation_event(manager, s, event->values[1]);
    default:
      return internal_fail(manager, manzprtinterr_zsites_event_window);
  }
}
