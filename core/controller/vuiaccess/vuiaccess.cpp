/*
 * Keeps the open-address dialog's state: its label texts, the typed address as code points, a
 * suggestion, and the error shown under the field. The label object given to init is kept, and
 * later language changes and raised errors read their texts from it. Input passes a character
 * check before it is stored, and is checked again when it is turned into a string. Setting the
 * input and raising an error both prepare a temporary copy first, so a refused value leaves the
 * stored one in place. The calls that use the dialog's content need a successful init, while
 * create, destroy and clear work on any live state.
 */
#include "vuiaccess/vuiaccess.h"

#include "platform/unit.h"
#include "vuidialog/vuidialog.h"

namespace {

// Indexes both internal_labels and the record's texts, so the order must match the table below:
// internal_ok is 3, and entry 3 there is label 100.
enum internal_label {
  internal_title,
  internal_information,
  internal_placeholder,
  internal_ok,
  internal_cancel,
  internal_label_count
};

// The label texts read at initialisation and at a change of language.
constexpr uint32_t internal_labels[internal_label_count] = {vuiaccess_label_title, vuiaccess_label_information,
                                                            vuiaccess_label_placeholder, vuiaccess_label_ok,
                                                            vuiaccess_label_cancel};

struct internal_record {
  int32_t initialised;
  zpuit_object_t labels;
  int32_t visible;
  int32_t opened;
  nlist_int32_object_t input;
  // 0 means that no error is set; otherwise it is a number vuiaccess_is_error_label accepts, which
  // makes the cast to unsigned in internal_read_labels harmless to its value.
  int32_t error_label;
  vuidialog_labelset<internal_label_count> texts;
  ustring_object_t error;  // the text of `error_label`
  ustring_object_t suggestion;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

internal_record* internal_ready(vuiaccess_object_t state) { return vuidialog_ready(internal_class, state); }

using internal_flags = vuidialog_flags<internal_ready>;

// Reads the label texts (and the error's when one is set); on a missing
// label the dialog's texts are emptied.
bool internal_read_labels(internal_record* r) {
  bool ok = r->texts.read(r->labels, internal_labels);
  // During init the clear has just set error_label to 0, so this step matters only for a change of
  // language while an error is showing.
  if (ok && r->error_label != 0) {
    ok = zpuit_get_label_text_value(r->labels, static_cast<uint32_t>(r->error_label), r->error) == 1;
  }
  if (ok) return true;
  // The label set empties itself when one of its own labels is missing, but if only the error's
  // text fails, the five texts have already been read and must be emptied here. The error number
  // is kept, so a later successful language change brings its text back.
  r->texts.clear();
  ustring_clear(r->error);
  return false;
}

// Works on a partly made record too, since handles that are 0 are skipped. Each handle is set to 0
// afterwards, so a second call would destroy nothing twice.
void internal_free(internal_record* r) {
  r->texts.release();
  for (ustring_object_t* s : {&r->error, &r->suggestion}) {
    if (*s != 0) ustring_object_destroy(*s);
    *s = 0;
  }
  if (r->input != 0) nlist_int32_object_destroy(r->input);
  r->input = 0;
}

// The member pointer selects which string to return, so the initialised check is written once for
// the error and the suggestion.
ustring_object_t internal_text_of(vuiaccess_object_t state, ustring_object_t internal_record::*text) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->*text : 0;
}

ustring_object_t internal_label_of(vuiaccess_object_t state, internal_label label) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->texts[label] : 0;
}

}  // namespace

int vuiaccess_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("vuiaccess", 1); });
}
void vuiaccess_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int vuiaccess_unit_is_cruising() { return internal_flag.is_cruising(); }

vuiaccess_object_t vuiaccess_object_create() {
  const vuiaccess_object_t state = internal_class.create();
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  // The parts are made in order and && stops at the first failure. The later handles are then
  // still 0 from the zeroed record, which is what internal_free relies on.
  const bool made = (r->input = nlist_int32_object_create()) != 0 && r->texts.make() &&
                    (r->error = ustring_object_create()) != 0 && (r->suggestion = ustring_object_create()) != 0;
  if (!made) {
    internal_free(r);
    internal_class.destroy(state);
    return 0;
  }
  return state;
}

int vuiaccess_object_destroy(vuiaccess_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  internal_free(r);
  return internal_class.destroy(state);
}

int vuiaccess_object_is(vuiaccess_object_t handle) { return internal_class.is(handle); }

int vuiaccess_clear(vuiaccess_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  r->texts.clear();
  ustring_clear(r->error);
  ustring_clear(r->suggestion);
  nlist_int32_clear(r->input);
  r->initialised = 0;
  r->labels = 0;
  r->visible = 0;
  r->opened = 0;
  r->error_label = 0;
  return 1;
}

int vuiaccess_init(vuiaccess_object_t state, zpuit_object_t labels) {
  // The reader empties the texts on failure, and vuidialog_init then clears the whole state, so
  // the kept label object is forgotten as well.
  return vuidialog_init(internal_class, state, labels, vuiaccess_clear, internal_read_labels);
}

int vuiaccess_update_language(vuiaccess_object_t state) {
  return vuidialog_update_language(internal_class, state, internal_read_labels);
}

int vuiaccess_set_visibility(vuiaccess_object_t state, int32_t visible) {
  // Values other than 0 and 1 are refused: 2 returns 0 and leaves the flag as it was.
  return internal_flags::set_visibility(state, visible);
}
int vuiaccess_is_visible(vuiaccess_object_t state) { return internal_flags::is_visible(state); }
int vuiaccess_open(vuiaccess_object_t state) { return internal_flags::set_opened(state, 1); }
int vuiaccess_close(vuiaccess_object_t state) { return internal_flags::set_opened(state, 0); }
int vuiaccess_is_opened(vuiaccess_object_t state) { return internal_flags::is_opened(state); }

ustring_object_t vuiaccess_get_title_label(vuiaccess_object_t state) {
  return internal_label_of(state, internal_title);
}
ustring_object_t vuiaccess_get_text_information_label(vuiaccess_object_t state) {
  return internal_label_of(state, internal_information);
}
ustring_object_t vuiaccess_get_input_address_placeholder(vuiaccess_object_t state) {
  return internal_label_of(state, internal_placeholder);
}
ustring_object_t vuiaccess_get_error_information_label(vuiaccess_object_t state) {
  return internal_text_of(state, &internal_record::error);
}
ustring_object_t vuiaccess_get_ok_button_label(vuiaccess_object_t state) {
  return internal_label_of(state, internal_ok);
}
ustring_object_t vuiaccess_get_cancel_button_label(vuiaccess_object_t state) {
  return internal_label_of(state, internal_cancel);
}
ustring_object_t vuiaccess_get_address_suggestion(vuiaccess_object_t state) {
  return internal_text_of(state, &internal_record::suggestion);
}

int vuiaccess_set_input_address_value(vuiaccess_object_t state, nlist_int32_object_t code_points) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !nlist_int32_object_is(code_points)) return 0;
  // Giving back the borrowed list is a success with nothing to do. Without this test the code
  // below would destroy the caller's own list when it replaces the input.
  if (code_points == r->input) return 1;
  // What is stored is handed back to the client as text: an address with a
  // code point that is no character could never be, and its pop would block
  // the turn.
  uint32_t count = 0;
  const int32_t* points = nlist_int32_get_data(code_points, &count);
  for (uint32_t i = 0; i < count; ++i) {
    // The sign is tested before the cast, because -1 would otherwise become 4294967295. One bad
    // code point refuses the whole list.
    if (points[i] < 0 || !ustring_is_unicode_char(static_cast<uint32_t>(points[i]))) return 0;
  }
  // Copied aside first so that a failed copy leaves the input whole.
  const nlist_int32_object_t copy = nlist_int32_object_create();
  if (copy == 0) return 0;
  if (nlist_int32_full_copy(copy, code_points) != 1) {
    nlist_int32_object_destroy(copy);
    return 0;
  }
  // The old list goes only once the copy is complete. The input's handle changes here, so a handle
  // borrowed before this call must be fetched again.
  nlist_int32_object_destroy(r->input);
  r->input = copy;
  return 1;
}

nlist_int32_object_t vuiaccess_get_input_address_value(vuiaccess_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->input : 0;
}

int vuiaccess_copy_input_address_text(vuiaccess_object_t state, ustring_object_t out) {
  const internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(out)) return 0;
  uint32_t count = 0;
  const int32_t* points = nlist_int32_get_data(r->input, &count);
  for (uint32_t i = 0; i < count; ++i) {
    // Checked again although the setter did so, because vuiaccess_get_input_address_value hands
    // out the list itself and its content can change without passing the setter.
    if (points[i] < 0 || !ustring_is_unicode_char(static_cast<uint32_t>(points[i]))) return 0;
  }
  const ustring_object_t text = ustring_object_create();
  if (text == 0) return 0;
  bool ok = true;
  // The text is built in a temporary string and the loop stops at the first failed append, so a
  // partial address does not reach `out`. An empty input gives an empty string and succeeds.
  for (uint32_t i = 0; ok && i < count; ++i) ok = ustring_char_extend(text, static_cast<uint32_t>(points[i])) == 1;
  ok = ok && ustring_full_copy(out, text) == 1;
  ustring_object_destroy(text);
  return ok ? 1 : 0;
}

int vuiaccess_set_address_suggestion(vuiaccess_object_t state, ustring_object_t suggestion) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(suggestion)) return 0;
  return ustring_full_copy(r->suggestion, suggestion) == 1 ? 1 : 0;
}

int vuiaccess_raise_error(vuiaccess_object_t state, int32_t label) {
  internal_record* r = internal_ready(state);
  // The number is checked before any lookup: 309 lies between the two accepted ranges and is
  // refused, while 310 goes on to be read.
  if (r == nullptr || !vuiaccess_is_error_label(label)) return 0;
  const ustring_object_t text = ustring_object_create();
  if (text == 0) return 0;
  // Reading into a temporary string keeps the current error text whole when the label is missing.
  // The number is stored last, so it changes only together with its text.
  const bool ok = zpuit_get_label_text_value(r->labels, static_cast<uint32_t>(label), text) == 1 &&
                  ustring_full_copy(r->error, text) == 1;
  ustring_object_destroy(text);
  if (!ok) return 0;
  r->error_label = label;
  return 1;
}

int32_t vuiaccess_get_error_label(vuiaccess_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->error_label : 0;
}

int vuiaccess_reset_input_address_value(vuiaccess_object_t state) {
  internal_record* r = internal_ready(state);
  // The tests run in order, so if the input cannot be cleared, the error's text and number are
  // left alone. The suggestion is not touched by a reset.
  if (r == nullptr || nlist_int32_clear(r->input) != 1 || ustring_clear(r->error) != 1) return 0;
  r->error_label = 0;
  return 1;
}
