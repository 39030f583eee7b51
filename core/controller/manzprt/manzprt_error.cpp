// The error dialog's area: its state object, the raising operations, the
// close event, the pops and the dialog's part of show all, hide all and the
// shutdown sequence. The text side of each step is vuierror's; this file
// pushes the commands and records the failing location.
#include "manzprt/manzprt_error.h"

#include "manzprt/manzprt_area_state.h"

namespace {

// The state unit names the same locations as the manager's table.
constexpr bool internal_same(vuierror_location a, manzprtinterr_location b) {
  return static_cast<int32_t>(a) == static_cast<int32_t>(b);
}
static_assert(internal_same(vuierror_interr_init, manzprtinterr_error_init));
static_assert(internal_same(vuierror_interr_shutdown, manzprtinterr_error_close));
static_assert(internal_same(vuierror_interr_label_message, manzprtinterr_error_label_message));
static_assert(internal_same(vuierror_interr_label_raise, manzprtinterr_error_label_raise));
static_assert(internal_same(vuierror_interr_message_link, manzprtinterr_error_message_link));
static_assert(internal_same(vuierror_interr_message_raise, manzprtinterr_error_message_raise));
static_assert(internal_same(vuierror_interr_text_create, manzprtinterr_error_text_create));
static_assert(internal_same(vuierror_interr_text_raise, manzprtinterr_error_text_raise));

using internal_area = manzprt_area_state<vuierror_object_t, manzprt_area_error, vuierror_object_create,
                                         vuierror_object_destroy, vuierror_init>;
constexpr auto internal_state = internal_area::state_of;

int internal_fail(manzprt_object_t manager, int32_t location) {
  manzprtinterr_raise_error(manzprt_get_interr(manager), location);
  return 0;
}

// The client gets the texts (second queue) before the show (third queue).
int internal_push_raise(manzprt_object_t manager) {
  return manzprt_push(manager, manzprt_error_raise_error, 0) && manzprt_push(manager, manzprt_error_show, 0);
}

// The command of a library kind; -1 for a kind of another area.
int32_t internal_command(int32_t kind) {
  switch (kind) {
    case manzprt_error_update_language:
      return vuierror_command_update_language;
    case manzprt_error_raise_error:
      return vuierror_command_raise_error;
    case manzprt_error_show:
      return vuierror_command_show;
    case manzprt_error_hide:
      return vuierror_command_hide;
    default:
      return -1;
  }
}

int internal_language(manzprt_object_t manager) { return vuierror_update_language(internal_state(manager)); }

// The user closed the dialog. After a shutdown error the player ends as by
// quit; the manager then runs the beats, whose pastille step queues the end.
int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  if (event->kind != manzprt_error_event_close) return manzprt_result_internal;
  int32_t shutdown = 0;
  const int32_t result = vuierror_close_event(internal_state(manager), &shutdown);
  if (result != vuierror_result_success) return result;
  if (!manzprt_push(manager, manzprt_error_hide, 0)) return manzprt_result_internal;
  if (shutdown == 1 && !manzprt_shutdown_sequence(manager)) return manzprt_result_internal;
  return manzprt_success;
}

int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  const int32_t command = internal_command(kind);
  if (command < 0) return 0;
  uint32_t count = 0;
  const int32_t result = vuierror_command_fill(internal_state(manager), command, out->texts + out->text_count,
                                               manzprt_max_command_texts - out->text_count, &count);
  if (result != vuierror_result_success) return result;
  out->text_count += count;
  return 1;
}

void internal_apply(manzprt_object_t manager, int32_t kind, int32_t) {
  const int32_t command = internal_command(kind);
  if (command >= 0) vuierror_command_apply(internal_state(manager), command);
}

int internal_raise_shutdown(manzprt_object_t manager, ustring_object_t message) {
  return internal_manzprt_ui_error_raise_error_message(manager, message, 0, 1);
}

constexpr manzprt_area_module_t internal_module = {
    .start = internal_area::start,  // the manager raises 334 on 0
    .clear = internal_area::clear,
    .event = internal_event,
    .shutdown = internal_manzprt_ui_error_shutdown_ordered,
    .fill = internal_fill,
    .apply = internal_apply,
    .language = internal_language,
    .raise_shutdown = internal_raise_shutdown,
    .show_all = internal_manzprt_ui_error_show_all,
    .hide_all = internal_manzprt_ui_error_hide_all,
};

}  // namespace

const manzprt_area_module_t* internal_manzprt_error_module() { return &internal_module; }

vuierror_object_t manzprt_error_get_state(manzprt_object_t manager) { return internal_state(manager); }

int internal_manzprt_ui_error_raise_error_message(manzprt_object_t manager, ustring_object_t message, int32_t link,
                                                  int32_t shutdown) {
  if (!manzprt_object_is(manager)) return 0;
  const int32_t location = vuierror_raise_message(internal_state(manager), message, link, shutdown);
  if (location != 0) return internal_fail(manager, location);
  return internal_push_raise(manager);
}

int internal_manzprt_ui_error_raise_error_zpuit(manzprt_object_t manager, int32_t label, int32_t link) {
  if (!manzprt_object_is(manager)) return 0;
  if (label < 0) return internal_fail(manager, vuierror_interr_label_read);
  const int32_t location = vuierror_raise_label(internal_state(manager), static_cast<uint32_t>(label), link);
  if (location != 0) return internal_fail(manager, location);
  return internal_push_raise(manager);
}

int internal_manzprt_ui_error_raise_error_string(manzprt_object_t manager, const char* text) {
  if (!manzprt_object_is(manager)) return 0;
  const ustring_object_t message = ustring_object_create();
  if (message == 0) return internal_fail(manager, vuierror_interr_text_create);
  // An empty text would raise nothing, and the error would be lost.
  int ok = 0;
  if (text == nullptr || text[0] == '\0' || ustring_from_string(message, text, 0) != 1) {
    internal_fail(manager, vuierror_interr_text_fill);
  } else {
    ok = manzprt_raise_shutdown_error(manager, message);
    // A refused record keeps the more precise location raised inside.
    if (!ok) internal_fail(manager, vuierror_interr_text_raise);
  }
  ustring_object_destroy(message);
  return ok;
}

int internal_manzprt_ui_error_show_all(manzprt_object_t manager) {
  const vuierror_object_t state = internal_state(manager);
  if (vuierror_is_opened(state) != 1 || vuierror_is_visible(state) != 0) return 1;
  return manzprt_push(manager, manzprt_error_show, 0);
}

int internal_manzprt_ui_error_hide_all(manzprt_object_t manager) {
  if (vuierror_is_visible(internal_state(manager)) != 1) return 1;
  return manzprt_push(manager, manzprt_error_hide, 0);
}

int internal_manzprt_ui_error_shutdown_ordered(manzprt_object_t manager) {
  const vuierror_object_t state = internal_state(manager);
  if (state == 0) return 1;
  if (vuierror_is_visible(state) == 1 && !manzprt_push(manager, manzprt_error_hide, 0)) return 0;
  if (vuierror_close(state) != 1) return internal_fail(manager, vuierror_interr_shutdown);
  return 1;
}
