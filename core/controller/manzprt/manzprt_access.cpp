// The open-address dialog's area: its state object, the events of the dialog
// and the controller's two address events, the pops, and the dialog's part of
// show all, hide all and the shutdown sequence. Checking and opening an
// address belong to the site windows' area.
#include "manzprt/manzprt_access.h"

#include "manizap/manizap.h"
#include "manzprt/manzprt_area_state.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_zsites.h"
#include "ustring/ustring.h"

namespace {

// The area's string is the text of the last reset-address pop.
using internal_area = manzprt_area_state<vuiaccess_object_t, manzprt_area_access, vuiaccess_object_create,
                                         vuiaccess_object_destroy, vuiaccess_init, manzprt_area_string>;
constexpr auto internal_get = internal_area::get;
constexpr auto internal_state = internal_area::state_of;

int internal_language(manzprt_object_t manager) { return vuiaccess_update_language(internal_state(manager)); }

// The parts of one address check, freed at its end.
struct internal_check_scope {
  manizap_zivaron_address_object_t address = manizap_zivaron_address_object_create();
  ustring_object_t text = ustring_object_create();
  ustring_object_t reference = ustring_object_create();
  internal_check_scope() = default;
  internal_check_scope(const internal_check_scope&) = delete;
  internal_check_scope& operator=(const internal_check_scope&) = delete;
  ~internal_check_scope() {
    if (address != 0) manizap_zivaron_address_object_destroy(address);
    if (text != 0) ustring_object_destroy(text);
    if (reference != 0) ustring_object_destroy(reference);
  }
  // The result of the first part that could not be made (`first` address,
  // then the two strings), 0 when all were.
  int32_t missing(int32_t first) const {
    if (address == 0) return first;
    if (text == 0) return first + 1;
    return reference == 0 ? first + 2 : 0;
  }
};

// Pushes each command, in order. 1, 0 with the queue-full error raised.
int internal_push(manzprt_object_t manager, std::initializer_list<int32_t> kinds) {
  for (int32_t kind : kinds) {
    if (!manzprt_push(manager, kind, 0)) return 0;
  }
  return 1;
}

// Whether every code point of `text` is a character: only such a text can be
// kept in the dialog, since what is kept is handed back to the client as text.
bool internal_all_characters(nlist_int32_object_t text) {
  uint32_t count = 0;
  const int32_t* points = nlist_int32_get_data(text, &count);
  for (uint32_t i = 0; i < count; ++i) {
    if (points[i] < 0 || !ustring_is_unicode_char(static_cast<uint32_t>(points[i]))) return false;
  }
  return true;
}

// Raises the rule that the address `text` breaks in the error dialog, without
// link; `failed` when the check finds no broken rule. A check that cannot run
// (its objects not made, the heap refusing the parse) or a raise that fails
// is an internal fault, never the user's: the internal result.
int32_t internal_raise_broken_rule(manzprt_object_t manager, nlist_int32_object_t text, int32_t failed) {
  internal_check_scope check;
  if (check.missing(1) != 0) return manzprt_result_internal;
  int32_t label = 0;  // stays 0 when the check cannot run
  if (internal_manzprt_zivaron_address_is_valid(text, check.address, check.text, check.reference, &label)) {
    return failed;
  }
  if (label == 0) return manzprt_result_internal;
  return internal_manzprt_ui_error_raise_error_zpuit(manager, label, 0) ? manzprt_success : manzprt_result_internal;
}

// Opens a checked address; a failure has its internal error raised.
int32_t internal_open(manzprt_object_t manager, internal_check_scope& check) {
  int32_t code = 0;
  return internal_manzprt_zivaron_address_do_open(manager, check.address, check.reference, check.text, 0, &code)
             ? manzprt_success
             : manzprt_result_internal;
}

// The user confirmed the typed text: a valid address opens its site and
// closes the dialog; otherwise the dialog shows the broken rule.
int32_t internal_ok(manzprt_object_t manager, vuiaccess_object_t state, nlist_int32_object_t text) {
  if (vuiaccess_is_visible(state) != 1) return 5;
  if (!nlist_int32_object_is(text)) return 207;
  // Typed or pasted text holding what is no character cannot be stored: it
  // is refused by the rule it breaks, the stored input left as it was.
  const bool storable = internal_all_characters(text);
  if (storable && !vuiaccess_set_input_address_value(state, text)) return 208;
  internal_check_scope check;
  if (const int32_t missing = check.missing(209)) return missing;
  int32_t label = 303;  // an unexpected error, when the check cannot run
  if (!internal_manzprt_zivaron_address_is_valid(text, check.address, check.text, check.reference, &label) ||
      !storable) {
    vuiaccess_raise_error(state, label);
    return manzprt_push(manager, manzprt_access_raise_error, 0) ? manzprt_success : manzprt_result_internal;
  }
  const int32_t opened = internal_open(manager, check);
  if (opened != manzprt_success) return opened;
  if (!vuiaccess_close(state)) return 212;
  if (!manzprt_push(manager, manzprt_access_hide, 0)) return manzprt_result_internal;
  if (!vuiaccess_reset_input_address_value(state)) return 213;
  return internal_push(manager, {manzprt_access_reset_error, manzprt_access_reset_address}) ? manzprt_success
                                                                                            : manzprt_result_internal;
}

int32_t internal_cancel(manzprt_object_t manager, vuiaccess_object_t state) {
  if (vuiaccess_is_visible(state) != 1) return 5;
  if (!vuiaccess_close(state)) return 207;
  if (!manzprt_push(manager, manzprt_access_hide, 0)) return manzprt_result_internal;
  if (!vuiaccess_reset_input_address_value(state)) return 208;
  return internal_push(manager, {manzprt_access_reset_error, manzprt_access_reset_address}) ? manzprt_success
                                                                                            : manzprt_result_internal;
}

// The user changed the field: an offered or refused address and its error
// clear at the first change, and every change gets an empty suggestion (the
// library offers no completion).
int32_t internal_input_text(manzprt_object_t manager, vuiaccess_object_t state, nlist_int32_object_t text) {
  if (vuiaccess_is_visible(state) != 1) return 5;
  if (!nlist_int32_object_is(text)) return 207;
  if (!nlist_int32_is_empty(vuiaccess_get_input_address_value(state))) {
    if (!vuiaccess_reset_input_address_value(state)) return 208;
    if (!manzprt_push(manager, manzprt_access_reset_error, 0)) return manzprt_result_internal;
  }
  const ustring_object_t empty = ustring_object_create();
  if (empty == 0) return 209;
  const bool stored = vuiaccess_set_address_suggestion(state, empty) == 1;
  ustring_object_destroy(empty);
  if (!stored) return 210;
  return manzprt_push(manager, manzprt_access_suggest, 0) ? manzprt_success : manzprt_result_internal;
}

// A leap-to link: the address goes into the dialog unchecked, and nothing
// opens until the user confirms it.
int32_t internal_open_ltz(manzprt_object_t manager, vuiaccess_object_t state, nlist_int32_object_t text) {
  if (!nlist_int32_object_is(text)) return 206;
  // A link comes from outside. One the dialog cannot hold (far longer than
  // any valid address, or holding what is no character) is never kept and
  // handed back to the client: like an address opened directly, it is told
  // in the error dialog by the rule it breaks, and the dialog stays as it is.
  if (static_cast<uint32_t>(nlist_int32_get_count(text)) > manzprt_access_max_offered ||
      !internal_all_characters(text)) {
    return internal_raise_broken_rule(manager, text, 207);
  }
  if (vuiaccess_is_visible(state) != 1 && !manzprt_push(manager, manzprt_access_show, 0)) {
    return manzprt_result_internal;
  }
  if (!vuiaccess_set_input_address_value(state, text)) return 207;
  return manzprt_push(manager, manzprt_access_reset_address, 0) ? manzprt_success : manzprt_result_internal;
}

// An entry chosen in the recents or favourites: opened at once, the dialog
// untouched; a broken rule is shown in the error dialog.
int32_t internal_open_directly(manzprt_object_t manager, nlist_int32_object_t text) {
  if (!nlist_int32_object_is(text)) return 206;
  internal_check_scope check;
  if (const int32_t missing = check.missing(207)) return missing;
  int32_t label = 303;  // an unexpected error, when the check cannot run
  if (internal_manzprt_zivaron_address_is_valid(text, check.address, check.text, check.reference, &label)) {
    return internal_open(manager, check);
  }
  return internal_manzprt_ui_error_raise_error_zpuit(manager, label, 0) ? manzprt_success : 210;
}

int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  const vuiaccess_object_t state = internal_state(manager);
  switch (event->kind) {
    case manzprt_access_event_ok:
      return internal_ok(manager, state, event->text);
    case manzprt_access_event_cancel:
      return internal_cancel(manager, state);
    case manzprt_access_event_input_text:
      return internal_input_text(manager, state, event->text);
    case manzprt_access_event_open_ltz:
      return internal_open_ltz(manager, state, event->text);
    case manzprt_access_event_open_directly:
      return internal_open_directly(manager, event->text);
    default:
      return manzprt_result_internal;
  }
}

// A pop with texts answers 207 for a state that cannot give its first text.
int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  internal_area* a = internal_get(manager);
  const vuiaccess_object_t state = a != nullptr ? a->state : 0;
  auto hand = [&](std::initializer_list<ustring_object_t> texts, std::initializer_list<int> results) {
    const int* result = results.begin();
    for (ustring_object_t t : texts) {
      if (t == 0) return *result;
      out->texts[out->text_count++] = t;
      ++result;
    }
    return 1;
  };
  switch (kind) {
    case manzprt_access_update_language:
      // The client's record has no 209.
      return hand({vuiaccess_get_title_label(state), vuiaccess_get_text_information_label(state),
                   vuiaccess_get_input_address_placeholder(state), vuiaccess_get_error_information_label(state),
                   vuiaccess_get_ok_button_label(state), vuiaccess_get_cancel_button_label(state)},
                  {207, 208, 210, 211, 212, 213});
    case manzprt_access_raise_error:
    case manzprt_access_reset_error:
      return hand({vuiaccess_get_error_information_label(state)}, {207});
    case manzprt_access_reset_address:
      if (vuiaccess_get_input_address_value(state) == 0) return 207;
      if (!vuiaccess_copy_input_address_text(state, a->text)) return 208;
      return hand({a->text}, {208});
    case manzprt_access_suggest:
      return hand({vuiaccess_get_address_suggestion(state)}, {207});
    case manzprt_access_show:
    case manzprt_access_hide:
      return state != 0 ? 1 : 207;
    default:
      return 0;
  }
}

void internal_apply(manzprt_object_t manager, int32_t kind, int32_t) {
  const vuiaccess_object_t state = internal_state(manager);
  if (kind == manzprt_access_show) {
    vuiaccess_set_visibility(state, 1);
    vuiaccess_open(state);
  } else if (kind == manzprt_access_hide) {
    vuiaccess_set_visibility(state, 0);
  }
}

int internal_show_all(manzprt_object_t manager) {
  const vuiaccess_object_t state = internal_state(manager);
  if (vuiaccess_is_opened(state) != 1 || vuiaccess_is_visible(state) != 0) return 1;
  return manzprt_push(manager, manzprt_access_show, 0);
}

int internal_hide_all(manzprt_object_t manager) {
  if (vuiaccess_is_visible(internal_state(manager)) != 1) return 1;
  return manzprt_push(manager, manzprt_access_hide, 0);
}

// Quit, exit and the close of a shutdown error: hidden when visible, and
// closed in every case.
int internal_shutdown(manzprt_object_t manager) {
  const vuiaccess_object_t state = internal_state(manager);
  if (vuiaccess_is_visible(state) == 1 && !manzprt_push(manager, manzprt_access_hide, 0)) return 0;
  vuiaccess_close(state);
  return 1;
}

constexpr manzprt_area_module_t internal_module = {
    .start = internal_area::start,  // the manager raises 320 on 0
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

const manzprt_area_module_t* internal_manzprt_access_module() { return &internal_module; }

vuiaccess_object_t manzprt_access_get_state(manzprt_object_t manager) { return internal_state(manager); }

int manzprt_access_offer_address(manzprt_object_t manager, nlist_int32_object_t code_points) {
  const vuiaccess_object_t state = internal_state(manager);
  if (state == 0 || !nlist_int32_object_is(code_points)) return 0;
  if (vuiaccess_is_opened(state) == 1) return 1;
  if (!vuiaccess_set_input_address_value(state, code_points)) return 0;
  return manzprt_push(manager, manzprt_access_reset_address, 0);
}
