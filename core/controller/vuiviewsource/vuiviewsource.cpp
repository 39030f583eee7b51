/*
 * Keeps the state behind a source view in one record: label texts, four value texts, a position, a
 * status and a visible flag. The unit must have taken off before a state can be created, and init
 * must then succeed before the value setters and the getters work on it. Labels flow in from a
 * borrowed label object and are read again on a language update, while values are copied in by
 * setters and lent out by getters as the record's own strings. Clear returns the record to its
 * uninitialised form, whereas a value reset keeps labels and flags, ready for the next source.
 */
#include "vuiviewsource/vuiviewsource.h"

#include "platform/unit.h"
#include "vuidialog/vuidialog.h"

namespace {

// The order here indexes both internal_labels and label_texts, so the three change together. For
// example internal_close is 5, and entry 5 of internal_labels is label 102.
enum internal_label {
  internal_title,
  internal_address_label,
  internal_source_file_label,
  internal_line_label,
  internal_column_label,
  internal_close,
  internal_label_count
};
// The bound rejects a surplus id at build time, but a forgotten one would silently become 0, so
// add an id for each new enumerator.
constexpr uint32_t internal_labels[internal_label_count] = {
    vuiviewsource_label_title, vuiviewsource_label_address, vuiviewsource_label_source_file,
    vuiviewsource_label_line,  vuiviewsource_label_column,  vuiviewsource_label_close};

// Indexes the values array. A new text goes before internal_value_count, and the loops over the
// array then create, empty and destroy it without further change.
enum internal_value { internal_address, internal_file_name, internal_content, internal_message, internal_value_count };

struct internal_record {
  int32_t initialised;
  // Borrowed: kept so that a language update can read the labels again, and not destroyed here.
  // The label object has to outlive the initialised state.
  zpuit_object_t labels;
  int32_t visible;
  int32_t opened;  // kept with the state; no operation reads it
  int32_t line;
  int32_t column;
  // Either 100, which comes from a reset, or 101 to 106, which come from the setter.
  int32_t status;
  vuidialog_labelset<internal_label_count> label_texts;
  // Made once at creation and kept until destruction. Setters write into these strings instead of
  // swapping them, so a handle lent by a getter stays good and shows the newest text.
  ustring_object_t values[internal_value_count];
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// The gate for the setters and getters: null for a bad handle and also for a live state that has
// not been initialised, so callers need one test for both.
internal_record* internal_ready(vuiviewsource_object_t state) { return vuidialog_ready(internal_class, state); }

using internal_flags = vuidialog_flags<internal_ready>;

// The six labels, read whole: a missing label leaves them as they were.
bool internal_read_labels(internal_record* r) { return r->label_texts.read_whole(r->labels, internal_labels); }

// Shared by create, clear and the public reset. It is also the way back to status 100, since the
// status setter accepts nothing below 101.
void internal_reset_values(internal_record* r) {
  for (ustring_object_t s : r->values) ustring_clear(s);
  r->line = vuiviewsource_position_none;
  r->column = vuiviewsource_position_none;
  r->status = vuiviewsource_status_not_set;
}

// Only liveness of the text is tested, so an empty string passes and blanks the value.
int internal_set_value(vuiviewsource_object_t state, internal_value which, ustring_object_t text) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(text)) return 0;
  // ustring_full_copy leaves the target as it was when it fails.
  return ustring_full_copy(r->values[which], text) == 1 ? 1 : 0;
}

ustring_object_t internal_value_of(vuiviewsource_object_t state, internal_value which) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->values[which] : 0;
}

ustring_object_t internal_label_of(vuiviewsource_object_t state, internal_label which) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->label_texts[which] : 0;
}

}  // namespace

// One slot is registered: while a state lives, a second create fails, and it can succeed again
// after the first is destroyed.
int vuiviewsource_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("vuiviewsource", 1); });
}
void vuiviewsource_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int vuiviewsource_unit_is_cruising() { return internal_flag.is_cruising(); }

vuiviewsource_object_t vuiviewsource_object_create() {
  const vuiviewsource_object_t state = internal_class.create();
  // When the class had no free slot, the handle yields no record here, so this one test covers the
  // failed create.
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  bool ok = r->label_texts.make();
  // After the first failure ok stays false and the && skips the remaining creates. If the second
  // string fails, slot 0 is live, slot 1 is 0 and slots 2 and 3 were not assigned; the cleanup
  // relies on such slots being 0.
  for (ustring_object_t& s : r->values) ok = ok && (s = ustring_object_create()) != 0;
  if (!ok) {
    vuiviewsource_object_destroy(state);
    return 0;
  }
  // The unset position is -1 and the unset status 100, so a zeroed record would not yet be a valid
  // empty one.
  internal_reset_values(r);
  return state;
}

// Looks the record up without asking for initialisation, because create also calls it on a
// half-made state. The texts go first, as their handles are lost with the record. The borrowed
// label object is left alone.
int vuiviewsource_object_destroy(vuiviewsource_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  r->label_texts.release();
  for (ustring_object_t s : r->values) {
    if (s != 0) ustring_object_destroy(s);
  }
  return internal_class.destroy(state);
}

int vuiviewsource_object_is(vuiviewsource_object_t handle) { return internal_class.is(handle); }

// Accepts an uninitialised state, since init runs it as its clearing step before the labels are
// read. The string objects survive and only their content goes.
int vuiviewsource_clear(vuiviewsource_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  r->label_texts.clear();
  internal_reset_values(r);
  r->initialised = 0;
  r->labels = 0;
  r->visible = 0;
  r->opened = 0;
  return 1;
}

int vuiviewsource_init(vuiviewsource_object_t state, zpuit_object_t labels) {
  return vuidialog_init(internal_class, state, labels, vuiviewsource_clear, internal_read_labels);
}

int vuiviewsource_update_language(vuiviewsource_object_t state) {
  return vuidialog_update_language(internal_class, state, internal_read_labels);
}

int vuiviewsource_set_visibility(vuiviewsource_object_t state, int32_t visible) {
  return internal_flags::set_visibility(state, visible);
}
int vuiviewsource_is_visible(vuiviewsource_object_t state) { return internal_flags::is_visible(state); }

ustring_object_t vuiviewsource_get_title_label(vuiviewsource_object_t state) {
  return internal_label_of(state, internal_title);
}
ustring_object_t vuiviewsource_get_zivaron_address_label(vuiviewsource_object_t state) {
  return internal_label_of(state, internal_address_label);
}
ustring_object_t vuiviewsource_get_source_filename_label(vuiviewsource_object_t state) {
  return internal_label_of(state, internal_source_file_label);
}
ustring_object_t vuiviewsource_get_line_label(vuiviewsource_object_t state) {
  return internal_label_of(state, internal_line_label);
}
ustring_object_t vuiviewsource_get_column_label(vuiviewsource_object_t state) {
  return internal_label_of(state, internal_column_label);
}
ustring_object_t vuiviewsource_get_close_button_label(vuiviewsource_object_t state) {
  return internal_label_of(state, internal_close);
}

int vuiviewsource_set_zivaron_address_value(vuiviewsource_object_t state, ustring_object_t address) {
  return internal_set_value(state, internal_address, address);
}
ustring_object_t vuiviewsource_get_zivaron_address_value(vuiviewsource_object_t state) {
  return internal_value_of(state, internal_address);
}
int vuiviewsource_set_source_filename_value(vuiviewsource_object_t state, ustring_object_t file_name) {
  return internal_set_value(state, internal_file_name, file_name);
}
ustring_object_t vuiviewsource_get_source_filename_value(vuiviewsource_object_t state) {
  return internal_value_of(state, internal_file_name);
}
int vuiviewsource_set_source_content(vuiviewsource_object_t state, ustring_object_t content) {
  return internal_set_value(state, internal_content, content);
}
ustring_object_t vuiviewsource_get_source_content(vuiviewsource_object_t state) {
  return internal_value_of(state, internal_content);
}
int vuiviewsource_set_status_message(vuiviewsource_object_t state, ustring_object_t message) {
  return internal_set_value(state, internal_message, message);
}
ustring_object_t vuiviewsource_get_status_message(vuiviewsource_object_t state) {
  return internal_value_of(state, internal_message);
}

// No range check, so -1 may be stored and then reads the same as a position that was not set.
int vuiviewsource_set_line_col_values(vuiviewsource_object_t state, int32_t line, int32_t column) {
  internal_record* r = internal_ready(state);
  if (r == nullptr) return 0;
  r->line = line;
  r->column = column;
  return 1;
}

int32_t vuiviewsource_get_line_value(vuiviewsource_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->line : vuiviewsource_position_none;
}

int32_t vuiviewsource_get_column_value(vuiviewsource_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->column : vuiviewsource_position_none;
}

// Takes 101 and 106 but refuses 100 and 107, leaving the old status in place.
int vuiviewsource_set_status_code(vuiviewsource_object_t state, int32_t status) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || status < vuiviewsource_status_first || status > vuiviewsource_status_last) return 0;
  r->status = status;
  return 1;
}

// The two answers outside 101 to 106 differ: 100 means ready without a status, -1 means no usable
// state.
int32_t vuiviewsource_get_status_code(vuiviewsource_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->status : -1;
}

// Texts are emptied in place, so strings borrowed earlier remain live and now read as empty.
int vuiviewsource_reset_values(vuiviewsource_object_t state) {
  internal_record* r = internal_ready(state);
  if (r == nullptr) return 0;
  internal_reset_values(r);
  return 1;
}
