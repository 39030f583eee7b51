// The entry form's area: its state made at controller start, its texts, the
// submit and cancel events, its pops, and its steps of quit, show all and
// hide all. The form's site id and button are kept by the site windows' area,
// whose beat holds a site's timed next slide while its form is pending.
#include "manzprt/manzprt_entry.h"

#include "manzprt/manzprt_area_state.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_zsites.h"
#include "taskmanager/taskmanager.h"

namespace {

// The task a submit starts: a slide of the same site, asked for as a button
// click asks for it.
constexpr int32_t internal_navigation_button = 2;

// The area's string is the preset a concealed entry's update hands over:
// always empty.
using internal_area = manzprt_area_state<vuientry_object_t, manzprt_area_entry, vuientry_object_create,
                                         vuientry_object_destroy, vuientry_init, manzprt_area_string>;
constexpr auto internal_get = internal_area::get;
constexpr auto internal_state = internal_area::state_of;

int internal_fail(manzprt_object_t manager, int32_t location) {
  manzprtinterr_raise_error(manzprt_get_interr(manager), location);
  return 0;
}

// The form goes away: hide, then reset.
int32_t internal_hide_and_reset(manzprt_object_t manager) {
  return manzprt_push(manager, manzprt_entry_hide, 0) && manzprt_push(manager, manzprt_entry_reset, 0)
             ? manzprt_success
             : manzprt_result_internal;
}

// Submit: the value goes into the form's entry, then a slide task of the
// form's site asks for the button's file with it. A window closing while it
// was shown gets no task; the form goes away in both cases.
int32_t internal_submit(manzprt_object_t manager, vuientry_object_t state, const manzprt_event_t* event) {
  const int32_t site_id = event->values[0];
  if (site_id != manzprt_zsites_get_entry_site_id(manager)) return manzprt_entry_result_other_site;
  const entry_object_t entry = vuientry_get_entry_read_write(state);
  if (entry == 0) return manzprt_entry_result_no_entry;
  // A value whose string stops short of its code points holds what is no
  // character (a pasted control character): it cannot be sent, so the user
  // is told and the form stays up.
  if (event->text != 0 && ustring_length(event->input) != nlist_int32_get_count(event->text)) {
    return internal_manzprt_ui_error_raise_error_zpuit(manager, manzprt_entry_label_not_text, 0)
               ? manzprt_success
               : manzprt_result_internal;
  }
  // The entry keeps its maximum: a longer value is refused, not cut.
  if (!entry_set_text_value(entry, event->input)) return manzprt_entry_result_value_refused;
  vuientry_file_info_t file{};
  if (!vuientry_get_file_info(state, &file)) return manzprt_entry_result_file_unreadable;
  uint32_t slot = 0;
  if (!manzprt_zsites_slot_of(manager, site_id, &slot)) return manzprt_entry_result_no_window;
  const vuizsite_object_t window = manzprt_zsites_get_window(manager, slot);
  if (vuizsite_get_technical_state(window) != vuizsite_state_closing_shown) {
    const setdata_object_t session = vuizsite_get_actual_session(window);
    if (session == 0) {
      internal_fail(manager, manzprtinterr_entry_session);
      return manzprt_result_internal;
    }
    const vuizsite_file_info_t request{file.file_name, file.file_kind, file.cache, file.fields};
    if (!internal_manzprt_ui_zsites_task_slide_begin(manager, slot, taskmanager_type_slide,
                                                     internal_navigation_button, session, entry, &request)) {
      internal_fail(manager, manzprtinterr_entry_task);
      return manzprt_result_internal;
    }
  }
  return internal_hide_and_reset(manager);
}

int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  const vuientry_object_t state = internal_state(manager);
  if (event->kind == manzprt_entry_submit) {
    return state != 0 ? internal_submit(manager, state, event) : manzprt_entry_result_no_entry;
  }
  if (event->kind != manzprt_entry_cancel) return manzprt_success;
  if (!vuientry_is_visible(state)) return manzprt_entry_result_not_visible;
  return internal_hide_and_reset(manager);
}

int internal_shutdown(manzprt_object_t manager) {
  return !manzprt_entry_is_visible(manager) || manzprt_push(manager, manzprt_entry_hide, 0);
}

int internal_show_all(manzprt_object_t manager) {
  const vuientry_object_t state = internal_state(manager);
  const bool active = manzprt_zsites_get_entry_site_id(manager) != 0;
  return state == 0 || !active || vuientry_is_visible(state) || manzprt_push(manager, manzprt_entry_show, 0);
}

int internal_hide_all(manzprt_object_t manager) { return internal_shutdown(manager); }

int internal_language(manzprt_object_t manager) { return vuientry_update_language(internal_state(manager)); }

// The form's field: title, key and preset (empty for a concealed entry, whose
// record carries none); the concealed flag and the maximum. 1, or the pop's
// failure: 207 no title, 208 no entry, 209 no key, 210 entry unreadable, 211
// text data unreadable, 212 no preset, 213 concealed data unreadable, 214 an
// entry of neither kind.
int internal_fill_entry(const internal_area* a, manzprt_command_t* out) {
  const entry_object_t entry = vuientry_get_entry_read_only(a->state);
  const ustring_object_t title = vuientry_get_title(a->state);
  if (ustring_length(title) <= 0) return 207;
  if (!entry_is_initialized(entry)) return 208;
  const ustring_object_t key = entry_get_common_data_key_ref(entry);
  if (key == 0) return 209;
  int32_t type = 0;
  int32_t max = 0;
  if (!entry_get_common_data(entry, 0, &type)) return 210;
  ustring_object_t preset = a->text;  // the area's empty string
  if (type == entry_type_text) {
    if (!entry_get_text_data(entry, &max, 0, 0)) return 211;
    if ((preset = entry_get_text_data_preset_ref(entry)) == 0) return 212;
  } else if (type == entry_type_concealed_text) {
    if (!entry_get_concealed_text_data(entry, &max, 0)) return 213;
  } else {
    return 214;
  }
  out->texts[0] = title;
  out->texts[1] = key;
  out->texts[2] = preset;
  out->text_count = 3;
  out->values[0] = type == entry_type_concealed_text ? 1 : 0;
  out->values[1] = max;
  return 1;
}

// The language pop's failure for each missing text, in text order: the
// Reset and Continue texts share one.
constexpr int internal_language_failures[vuientry_text_count] = {207, 208, 209, 209, 210, 211, 212, 213, 214};

// 1, or the pop's own failure (207 on).
int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr) return 0;
  // Only an initialised state has a title string.
  const bool ready = vuientry_get_title(a->state) != 0;
  switch (kind) {
    case manzprt_entry_update_language:
      for (uint32_t i = 0; i < vuientry_text_count; ++i) {
        const ustring_object_t text = vuientry_get_text(a->state, static_cast<vuientry_text>(i));
        if (ustring_length(text) <= 0) return internal_language_failures[i];
        out->texts[out->text_count++] = text;
      }
      return 1;
    case manzprt_entry_update_entry:
      // The record names the form's site, whatever the queued argument.
      out->argument = manzprt_zsites_get_entry_site_id(manager);
      return internal_fill_entry(a, out);
    case manzprt_entry_reset:
    case manzprt_entry_show:
    case manzprt_entry_hide:
      return ready ? 1 : 207;
    default:
      return 0;
  }
}

void internal_apply(manzprt_object_t manager, int32_t kind, int32_t) {
  const vuientry_object_t state = internal_state(manager);
  if (kind == manzprt_entry_show || kind == manzprt_entry_hide) {
    vuientry_set_visibility(state, kind == manzprt_entry_show ? 1 : 0);
  } else if (kind == manzprt_entry_reset) {
    manzprt_zsites_set_entry(manager, 0, -1);
    vuientry_reset_entry_value(state);
  }
}

constexpr manzprt_area_module_t internal_module = {
    .start = internal_area::start,
    .clear = internal_area::clear,
    .event = internal_event,
    .shutdown = internal_shutdown,
    .fill = internal_fill,
    .apply = internal_apply,
    .language = internal_language,
    .show_all = internal_show_all,
    .hide_all = internal_hide_all,
};

}  // namespace

const manzprt_area_module_t* internal_manzprt_entry_module() { return &internal_module; }

vuientry_object_t manzprt_entry_get_state(manzprt_object_t manager) { return internal_state(manager); }

int manzprt_entry_is_visible(manzprt_object_t manager) { return vuientry_is_visible(internal_state(manager)); }

int manzprt_entry_form_request(manzprt_object_t manager, int32_t site_id, int32_t button, ustring_object_t title,
                               entry_object_t entry, const vuizsite_file_info_t* file) {
  const vuientry_object_t state = internal_state(manager);
  if (state == 0 || site_id == 0 || button < 0 || file == nullptr) {
    return internal_fail(manager, manzprtinterr_entry_request);
  }
  if (site_id == manzprt_zsites_get_entry_site_id(manager) && button == manzprt_zsites_get_entry_button(manager)) {
    return manzprt_push(manager, manzprt_entry_show, 0);
  }
  const vuientry_file_info_t copy{file->file_name, file->file_kind, file->cache, file->fields};
  const entry_object_t form = vuientry_get_entry_read_write(state);
  // The form is emptied first: a refused title, entry or file leaves it
  // belonging to no site rather than half replaced.
  manzprt_zsites_set_entry(manager, 0, -1);
  vuientry_reset_entry_value(state);
  if (!vuientry_set_title(state, title)) return internal_fail(manager, manzprtinterr_entry_request);
  if (!entry_is_initialized(entry) || !entry_full_copy(form, entry)) {
    vuientry_reset_entry_value(state);
    return internal_fail(manager, manzprtinterr_entry_copy);
  }
  if (!vuientry_set_file_info(state, &copy)) {
    vuientry_reset_entry_value(state);
    return internal_fail(manager, manzprtinterr_entry_file);
  }
  manzprt_zsites_set_entry(manager, site_id, button);
  return manzprt_push(manager, manzprt_entry_update_entry, 0) && manzprt_push(manager, manzprt_entry_show, 0);
}

int manzprt_entry_dismiss(manzprt_object_t manager) {
  const vuientry_object_t state = internal_state(manager);
  if (state == 0) return 1;
  return (!vuientry_is_visible(state) || manzprt_push(manager, manzprt_entry_hide, 0)) &&
         manzprt_push(manager, manzprt_entry_reset, 0);
}
