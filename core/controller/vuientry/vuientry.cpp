/*
 * Holds the state of an entry form: nine label texts, a title, the entry being edited, and the
 * details of an attached file. Create makes every part at once, and init reads the texts and makes
 * the form usable. A reset empties the form's content but keeps the texts, the flag and the
 * initialised state, whereas a clear takes those away too. Getters lend handles that the state
 * still owns. New file details are copied in full before they replace the old ones.
 */
#include "vuientry/vuientry.h"

#include "platform/unit.h"
#include "vuidialog/vuidialog.h"

namespace {

struct internal_record {
  int32_t initialised;
  zpuit_object_t labels;
  int32_t visible;
  vuidialog_labelset<vuientry_text_count> texts;
  ustring_object_t title;
  entry_object_t entry;
  ustring_object_t file_name;
  // Kept between vuientry_file_none and vuientry_file_embedded by vuientry_set_file_info; creation
  // and reset put it back to none.
  int32_t file_kind;
  int32_t cache;
  setdata_object_t fields;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

internal_record* internal_ready(vuientry_object_t state) { return vuidialog_ready(internal_class, state); }

using internal_flags = vuidialog_flags<internal_ready>;

// The nine texts, read in place: a missing label empties them all.
bool internal_read_texts(internal_record* r) { return r->texts.read(r->labels, vuientry_labels); }

// Destroys whatever part was made (the entry's destroy wipes a concealed value).
void internal_free_parts(internal_record* r) {
  r->texts.release();
  if (r->title != 0) ustring_object_destroy(r->title);
  if (r->entry != 0) entry_object_destroy(r->entry);
  if (r->file_name != 0) ustring_object_destroy(r->file_name);
  if (r->fields != 0) setdata_object_destroy(r->fields);
}

// Shared by clear and reset. It empties the objects in place, so handles borrowed from the state
// stay the same across a reset.
void internal_reset_form(internal_record* r) {
  ustring_clear(r->title);
  entry_clear(r->entry);
  ustring_clear(r->file_name);
  r->file_kind = vuientry_file_none;
  r->cache = 0;
  setdata_clear(r->fields);
}

// A handle of one class destroyed at scope end unless released.
template <rootclass_object_t (*create)(), int (*destroy)(rootclass_object_t)>
struct internal_owned {
  // Created together with the guard, and 0 when creation fails, so the user must test it before
  // use.
  rootclass_object_t handle = create();
  internal_owned() = default;
  internal_owned(const internal_owned&) = delete;
  internal_owned& operator=(const internal_owned&) = delete;
  ~internal_owned() {
    if (handle != 0) destroy(handle);
  }
  // Hands ownership to the caller; setting the handle to 0 is what keeps the destructor from
  // destroying it.
  rootclass_object_t release() {
    const rootclass_object_t h = handle;
    handle = 0;
    return h;
  }
};

}  // namespace

int vuientry_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("vuientry", 1); });
}
void vuientry_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int vuientry_unit_is_cruising() { return internal_flag.is_cruising(); }

vuientry_object_t vuientry_object_create() {
  const vuientry_object_t state = internal_class.create();
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  *r = internal_record{};
  // The record was zeroed just before, so whichever step fails, the parts not yet reached are 0
  // and internal_free_parts passes over them.
  const bool ok = r->texts.make() && (r->title = ustring_object_create()) != 0 &&
                  (r->entry = entry_object_create()) != 0 && (r->file_name = ustring_object_create()) != 0 &&
                  (r->fields = setdata_object_create()) != 0;
  if (!ok) {
    internal_free_parts(r);
    internal_class.destroy(state);
    return 0;
  }
  // Set by name so that a new state has the same file kind as a reset one, whatever value the
  // constant has.
  r->file_kind = vuientry_file_none;
  return state;
}

int vuientry_object_destroy(vuientry_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  internal_free_parts(r);
  return internal_class.destroy(state);
}

int vuientry_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int vuientry_clear(vuientry_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  r->texts.clear();
  internal_reset_form(r);
  r->initialised = 0;
  r->labels = 0;
  r->visible = 0;
  return 1;
}

int vuientry_init(vuientry_object_t state, zpuit_object_t labels) {
  // A missing label makes vuidialog_init run vuientry_clear a second time, leaving the state
  // uninitialised and without its label object.
  return vuidialog_init(internal_class, state, labels, vuientry_clear, internal_read_texts);
}

int vuientry_update_language(vuientry_object_t state) {
  return vuidialog_update_language(internal_class, state, internal_read_texts);
}

int vuientry_set_visibility(vuientry_object_t state, int32_t visible) {
  return internal_flags::set_visibility(state, visible);
}
int vuientry_is_visible(vuientry_object_t state) { return internal_flags::is_visible(state); }

ustring_object_t vuientry_get_text(vuientry_object_t state, vuientry_text text) {
  const internal_record* r = internal_ready(state);
  // The count is itself a value of the enum type, so it is refused here before it could index past
  // the last text.
  return r != nullptr && text < vuientry_text_count ? r->texts[text] : 0;
}
ustring_object_t vuientry_get_previous_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_previous);
}
ustring_object_t vuientry_get_next_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_next);
}
ustring_object_t vuientry_get_reset_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_reset);
}
ustring_object_t vuientry_get_continue_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_continue);
}
ustring_object_t vuientry_get_submit_button_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_submit);
}
ustring_object_t vuientry_get_cancel_button_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_cancel);
}
ustring_object_t vuientry_get_notice_mandatory_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_mandatory);
}
ustring_object_t vuientry_get_notice_optional_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_optional);
}
ustring_object_t vuientry_get_notice_none_label(vuientry_object_t state) {
  return vuientry_get_text(state, vuientry_text_none);
}

int vuientry_set_title(vuientry_object_t state, ustring_object_t title) {
  internal_record* r = internal_ready(state);
  // An empty title is refused and the old one stays; emptying the title is done through a reset or
  // a clear.
  if (r == nullptr || ustring_length(title) <= 0) return 0;
  return ustring_full_copy(r->title, title);
}

ustring_object_t vuientry_get_title(vuientry_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->title : 0;
}

entry_object_t vuientry_get_entry_read_write(vuientry_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->entry : 0;
}

// Gives the same handle as the read-write getter, so a change made through one is seen through the
// other.
entry_object_t vuientry_get_entry_read_only(vuientry_object_t state) { return vuientry_get_entry_read_write(state); }

int vuientry_set_file_info(vuientry_object_t state, const vuientry_file_info_t* info) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || info == nullptr || ustring_length(info->file_name) <= 0) return 0;
  // Both ends are included, which relies on the kinds being numbered without gaps from none to
  // embedded.
  if (info->file_kind < vuientry_file_none || info->file_kind > vuientry_file_embedded) return 0;
  // Fields may be left out by passing 0, but a handle that is given must be a live data set.
  if (info->fields != 0 && !setdata_object_is(info->fields)) return 0;
  // Both copies are made aside first, so that a refused set (an incomplete
  // data set, the heap running out) leaves the old file info whole.
  internal_owned<ustring_object_create, ustring_object_destroy> name;
  internal_owned<setdata_object_create, setdata_object_destroy> fields;
  if (name.handle == 0 || fields.handle == 0 || !ustring_full_copy(name.handle, info->file_name)) return 0;
  // With no fields given, the new set stays empty and still replaces the old one, so fields from
  // an earlier file do not linger.
  if (info->fields != 0 && !setdata_full_copy(fields.handle, info->fields)) return 0;
  // Every step that can be refused is behind us, so the old objects can go. Handles that
  // vuientry_get_file_info lent before this call end here, and callers must ask again.
  ustring_object_destroy(r->file_name);
  setdata_object_destroy(r->fields);
  r->file_name = name.release();
  r->fields = fields.release();
  r->file_kind = info->file_kind;
  r->cache = info->cache;
  return 1;
}

int vuientry_get_file_info(vuientry_object_t state, vuientry_file_info_t* out) {
  // The name and the fields are lent, not copied, so the caller must not destroy them. Before any
  // file is set, both are live but empty objects rather than 0.
  const internal_record* r = internal_ready(state);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->file_name, r->file_kind, r->cache, r->fields};
  return 1;
}

int vuientry_reset_entry_value(vuientry_object_t state) {
  internal_record* r = internal_ready(state);
  if (r == nullptr) return 0;
  // The form stays initialised and its visibility is unchanged, so it can be filled again at once
  // without another init.
  internal_reset_form(r);
  return 1;
}
