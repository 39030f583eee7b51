/*
 * Holds one error at a time for a dialog and hands out its texts command by command. The three
 * raising helpers build message and link in local strings and end in vuierror_raise_error, which
 * swaps them into the record together with the shutdown flag. Raising shows nothing by itself:
 * vuierror_command_fill gives out the texts and vuierror_command_apply sets the flags when a show
 * or hide is carried out. vuierror_close_event then answers the user's close and passes the
 * shutdown flag on. Raises, texts and flags need a successful vuierror_init first.
 */
#include "vuierror/vuierror.h"

#include "platform/unit.h"
#include "vuidialog/vuidialog.h"

namespace {

// Indexes both internal_labels and the record's texts, so the two keep one order: label 500
// (title) at 0, label 102 (close) at 1.
enum internal_label { internal_title, internal_close, internal_label_count };
constexpr uint32_t internal_labels[internal_label_count] = {vuierror_label_title, vuierror_label_close};

struct internal_record {
  int32_t initialised;
  // Borrowed: clear drops the handle and destroy leaves the object alone. It is read again by a
  // language update and by a raise that wants a label or a link, so it has to outlive those calls.
  zpuit_object_t labels;
  int32_t visible;
  int32_t opened;
  // Goes with the text in `information` and is replaced along with it; vuierror_set_shutdown_error
  // can change it alone.
  int32_t shutdown;
  vuidialog_labelset<internal_label_count> texts;
  // The error raised last.
  ustring_object_t information;
  ustring_object_t link;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

internal_record* internal_ready(vuierror_object_t state) { return vuidialog_ready(internal_class, state); }

using internal_flags = vuidialog_flags<internal_ready>;

// The title and close texts, read in place: a missing label empties both.
bool internal_read_texts(internal_record* r) { return r->texts.read(r->labels, internal_labels); }

bool internal_flag_value(int32_t flag) { return flag == 0 || flag == 1; }

// A string destroyed at scope end.
struct internal_string {
  // 0 when the string cannot be made; the raising helpers test for that to answer a location of
  // its own.
  ustring_object_t handle = ustring_object_create();
  internal_string() = default;
  // Two copies would destroy the same handle twice.
  internal_string(const internal_string&) = delete;
  internal_string& operator=(const internal_string&) = delete;
  ~internal_string() { ustring_object_destroy(handle); }
};

// Fills `out` with label 501 when asked; it stays empty otherwise.
bool internal_read_link(vuierror_object_t state, int32_t link, ustring_object_t out) {
  // Answered before the state is looked at, so without a link an uninitialised state is noticed
  // only by the raise itself: vuierror_raise_message gives 344 for link 0 but 343 for link 1.
  if (link == 0) return true;
  const internal_record* r = internal_ready(state);
  return r != nullptr && zpuit_get_label_text_value(r->labels, vuierror_label_link, out) == 1;
}

// Number of texts for each command, indexed by the vuierror_command value: a new command needs its
// count here at the same position.
constexpr uint32_t internal_command_texts[] = {4, 2, 0, 0};

}  // namespace

int vuierror_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("vuierror", 1); });
}
void vuierror_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int vuierror_unit_is_cruising() { return internal_flag.is_cruising(); }

vuierror_object_t vuierror_object_create() {
  const vuierror_object_t state = internal_class.create();
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  // The chain stops at the first string that cannot be made; destroying the half-made state
  // releases the ones before it.
  if (!r->texts.make() || (r->information = ustring_object_create()) == 0 || (r->link = ustring_object_create()) == 0) {
    vuierror_object_destroy(state);
    return 0;
  }
  return state;
}

int vuierror_object_destroy(vuierror_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  r->texts.release();
  ustring_object_destroy(r->information);
  ustring_object_destroy(r->link);
  return internal_class.destroy(state);
}

int vuierror_object_is(vuierror_object_t handle) { return internal_class.is(handle); }

// Looks the record up in the class instead of through internal_ready, because vuierror_init runs
// it on a state that is not initialised yet. The strings are emptied, not destroyed, so the state
// can be initialised again.
int vuierror_clear(vuierror_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  r->texts.clear();
  ustring_clear(r->information);
  ustring_clear(r->link);
  r->initialised = 0;
  r->labels = 0;
  r->visible = 0;
  r->opened = 0;
  r->shutdown = 0;
  return 1;
}

int vuierror_init(vuierror_object_t state, zpuit_object_t labels) {
  return vuidialog_init(internal_class, state, labels, vuierror_clear, internal_read_texts);
}

// Only the title and close texts are read again. A raised error keeps the message and link text
// copied when it was raised, in the language of that moment.
int vuierror_update_language(vuierror_object_t state) {
  return vuidialog_update_language(internal_class, state, internal_read_texts);
}

int vuierror_set_visibility(vuierror_object_t state, int32_t visible) {
  return internal_flags::set_visibility(state, visible);
}
int vuierror_is_visible(vuierror_object_t state) { return internal_flags::is_visible(state); }
int vuierror_open(vuierror_object_t state) { return internal_flags::set_opened(state, 1); }
int vuierror_close(vuierror_object_t state) { return internal_flags::set_opened(state, 0); }
int vuierror_is_opened(vuierror_object_t state) { return internal_flags::is_opened(state); }

ustring_object_t vuierror_get_title_label(vuierror_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->texts[internal_title] : 0;
}

ustring_object_t vuierror_get_text_information_label(vuierror_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->information : 0;
}

ustring_object_t vuierror_get_error_link_label(vuierror_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->link : 0;
}

ustring_object_t vuierror_get_close_button_label(vuierror_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->texts[internal_close] : 0;
}

int vuierror_raise_error(vuierror_object_t state, ustring_object_t message, ustring_object_t link, int32_t shutdown) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(message) || !ustring_object_is(link) || !internal_flag_value(shutdown)) {
    return 0;
  }
  // Copied aside first so that a failed copy leaves the previous error whole.
  internal_string information;
  internal_string url;
  if (!ustring_full_copy(information.handle, message) || !ustring_full_copy(url.handle, link)) return 0;
  // The new strings move into the record and the old ones into the locals, whose destructors
  // destroy them on return. The getters therefore answer other handles after a raise than before
  // it. As both copies are complete by now, `message` may even be the record's own information.
  const ustring_object_t old_information = r->information;
  const ustring_object_t old_link = r->link;
  r->information = information.handle;
  r->link = url.handle;
  information.handle = old_information;
  url.handle = old_link;
  r->shutdown = shutdown;
  return 1;
}

// Judged by the text alone: closing or hiding the dialog leaves the information in place, so this
// stays 1 until a clear, a new init or a raise with an empty message.
int vuierror_error_raised(vuierror_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr && !ustring_is_empty(r->information) ? 1 : 0;
}

int vuierror_is_shutdown_error(vuierror_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->shutdown : 0;
}

int vuierror_set_shutdown_error(vuierror_object_t state, int32_t shutdown) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !internal_flag_value(shutdown)) return 0;
  r->shutdown = shutdown;
  return 1;
}

int32_t vuierror_raise_message(vuierror_object_t state, ustring_object_t message, int32_t link, int32_t shutdown) {
  internal_string url;
  if (url.handle == 0) return vuierror_interr_message_link;
  if (!internal_read_link(state, link, url.handle)) return vuierror_interr_message_link_read;
  return vuierror_raise_error(state, message, url.handle, shutdown) ? 0 : vuierror_interr_message_raise;
}

int32_t vuierror_raise_label(vuierror_object_t state, uint32_t label, int32_t link) {
  internal_string message;
  if (message.handle == 0) return vuierror_interr_label_message;
  internal_string url;
  if (url.handle == 0) return vuierror_interr_label_link;
  internal_record* r = internal_ready(state);
  // An uninitialised state and a label that cannot be read share location 339.
  if (r == nullptr || zpuit_get_label_text_value(r->labels, label, message.handle) != 1) {
    return vuierror_interr_label_read;
  }
  if (!internal_read_link(state, link, url.handle)) return vuierror_interr_label_link_read;
  return vuierror_raise_error(state, message.handle, url.handle, 0) ? 0 : vuierror_interr_label_raise;
}

int32_t vuierror_raise_text(vuierror_object_t state, const char* text) {
  internal_string message;
  if (message.handle == 0) return vuierror_interr_text_create;
  // An empty text would raise nothing, and the error would be lost.
  if (text == nullptr || text[0] == '\0' || ustring_from_string(message.handle, text, 0) != 1) {
    return vuierror_interr_text_fill;
  }
  internal_string url;
  // A link string that cannot be made and a refused raise share location 347. The link is left
  // empty, and the final 1 marks the error as a shutdown error.
  if (url.handle == 0 || !vuierror_raise_error(state, message.handle, url.handle, 1)) {
    return vuierror_interr_text_raise;
  }
  return 0;
}

int32_t vuierror_command_fill(vuierror_object_t state, int32_t command, ustring_object_t* texts, uint32_t capacity,
                              uint32_t* count) {
  if (command < vuierror_command_update_language || command > vuierror_command_hide || count == nullptr) return 0;
  const uint32_t n = internal_command_texts[command];
  // Arguments are judged before the state, so a bad one gives 0 even when the state is
  // uninitialised. Update language with capacity 3 fails here (4 > 3) with nothing written, while
  // show and hide pass with null `texts` and capacity 0.
  if (n > capacity || (n > 0 && texts == nullptr)) return 0;
  const internal_record* r = internal_ready(state);
  if (r == nullptr) return vuierror_result_close_failed;
  switch (command) {
    case vuierror_command_update_language:
      texts[0] = r->texts[internal_title];
      texts[1] = r->information;
      texts[2] = r->link;
      texts[3] = r->texts[internal_close];
      break;
    case vuierror_command_raise_error:
      texts[0] = r->information;
      texts[1] = r->link;
      break;
    default:
      break;
  }
  *count = n;
  return vuierror_result_success;
}

int vuierror_command_apply(vuierror_object_t state, int32_t command) {
  internal_record* r = internal_ready(state);
  if (r == nullptr) return 0;
  switch (command) {
    // These two only carry texts, so no flag changes.
    case vuierror_command_update_language:
    case vuierror_command_raise_error:
      return 1;
    case vuierror_command_show:
      r->visible = 1;
      r->opened = 1;
      return 1;
    case vuierror_command_hide:
      r->visible = 0;
      return 1;
    default:
      return 0;
  }
}

int32_t vuierror_close_event(vuierror_object_t state, int32_t* shutdown) {
  if (shutdown == nullptr) return 0;
  // Comes first, and an uninitialised state counts as not visible, so it gives 5 and not 207.
  if (vuierror_is_visible(state) != 1) return vuierror_result_not_visible;
  // Clears opened only; visible stays set until a hide is applied or the flag is set directly.
  if (vuierror_close(state) != 1) return vuierror_result_close_failed;
  *shutdown = vuierror_is_shutdown_error(state);
  return vuierror_result_success;
}
