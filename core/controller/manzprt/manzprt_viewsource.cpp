// The source view's area: the state made at controller start with the site
// whose source it holds, its close event, its pops and its shutdown step.
#include "manzprt/manzprt_viewsource.h"

#include "manzprt/manzprt_area_state.h"

namespace {

// Beside the state: the site whose source the view holds.
struct internal_extra {
  // 0 stands for no site. The close event and a failed manzprt_viewsource_fill put it back to 0,
  // while the hide queued at shutdown leaves it as it was.
  int32_t site_id;
};

using internal_area = manzprt_area_state<vuiviewsource_object_t, manzprt_area_viewsource, vuiviewsource_object_create,
                                         vuiviewsource_object_destroy, vuiviewsource_init, internal_extra>;
constexpr auto internal_get = internal_area::get;

int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  internal_area* a = internal_get(manager);
  // Another kind is answered with success and changes nothing, even when there is no state yet.
  if (event->kind != manzprt_viewsource_event_close) return manzprt_success;
  if (a == nullptr || !vuiviewsource_is_visible(a->state)) return manzprt_viewsource_result_not_visible;
  // The site is let go at once, but the view still counts as visible until the queued hide is
  // popped and internal_apply clears the flag.
  a->site_id = 0;
  return manzprt_push(manager, manzprt_viewsource_hide, 0) ? manzprt_success : manzprt_result_internal;
}

// The pops' own failures, from 207 on in the order of their texts and values.
constexpr int internal_first_failure = 207;

// Hands `texts` over in order; the failure of the first one missing.
template <size_t N>
int internal_texts(const ustring_object_t (&texts)[N], int first_failure, manzprt_command_t* out) {
  // The failure number tells which text was missing: with 207 as the first, a missing third text
  // (i = 2) gives 209. Texts before it have already been put into the command by then.
  for (size_t i = 0; i < N; ++i) {
    if (texts[i] == 0) return first_failure + static_cast<int>(i);
    out->texts[out->text_count++] = texts[i];
  }
  return 1;
}

// Answers 1 for a filled command, 0 when there is no usable state or the kind is unknown, and a
// number from 207 on when a value is missing.
int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr || !vuiviewsource_object_is(a->state)) return 0;
  const vuiviewsource_object_t s = a->state;
  switch (kind) {
    case manzprt_viewsource_update_language: {
      // The order is both that of the texts handed over and that of the failures: a missing title
      // gives 207, a missing close button label 212. Moving an entry changes both.
      const ustring_object_t texts[] = {
          vuiviewsource_get_title_label(s),           vuiviewsource_get_zivaron_address_label(s),
          vuiviewsource_get_source_filename_label(s), vuiviewsource_get_line_label(s),
          vuiviewsource_get_column_label(s),          vuiviewsource_get_close_button_label(s)};
      return internal_texts(texts, internal_first_failure, out);
    }
    case manzprt_viewsource_update_viewsource: {
      // 207 address, 208 file name, 209 content, 210 no source put in yet,
      // 211 status message.
      const ustring_object_t texts[] = {vuiviewsource_get_zivaron_address_value(s),
                                        vuiviewsource_get_source_filename_value(s),
                                        vuiviewsource_get_source_content(s)};
      const int shown = internal_texts(texts, internal_first_failure, out);
      if (shown != 1) return shown;
      // manzprt_viewsource_fill sets the status code last and only for a window status from 1 to
      // 6, so a source put in with any other status is also stopped here, although its texts are
      // present.
      if (vuiviewsource_get_status_code(s) == vuiviewsource_status_not_set) return manzprt_viewsource_result_no_source;
      const ustring_object_t message[] = {vuiviewsource_get_status_message(s)};
      // The offset 4 leaves out 210, which the status check above uses, so a missing message gives
      // 211. The message follows the three earlier texts as the fourth.
      const int told = internal_texts(message, internal_first_failure + 4, out);
      if (told != 1) return told;
      out->values[0] = vuiviewsource_get_status_code(s);
      out->values[1] = vuiviewsource_get_line_value(s);
      out->values[2] = vuiviewsource_get_column_value(s);
      return 1;
    }
    case manzprt_viewsource_show:
    case manzprt_viewsource_hide:
      // Only an initialised state takes the flag its apply sets.
      return vuiviewsource_get_title_label(s) != 0 ? 1 : internal_first_failure;
    default:
      return 0;
  }
}

// The visible flag changes only here, not when a command is queued. The two update kinds have
// nothing to record.
void internal_apply(manzprt_object_t manager, int32_t kind, int32_t) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr) return;
  if (kind == manzprt_viewsource_show) {
    vuiviewsource_set_visibility(a->state, 1);
  } else if (kind == manzprt_viewsource_hide) {
    vuiviewsource_set_visibility(a->state, 0);
  }
}

// A view that is not visible needs no command and counts as done.
int internal_shutdown(manzprt_object_t manager) {
  const internal_area* a = internal_get(manager);
  if (a == nullptr || !vuiviewsource_is_visible(a->state)) return 1;
  return manzprt_push(manager, manzprt_viewsource_hide, 0);
}

// Without a state this answers 0, which makes the run event's labels step raise its internal
// error.
int internal_language(manzprt_object_t manager) {
  const internal_area* a = internal_get(manager);
  return a != nullptr && vuiviewsource_update_language(a->state);
}

// The pastille's show all and hide all leave the source view as it is.
constexpr manzprt_area_module_t internal_module = {
    .start = internal_area::start,
    .clear = internal_area::clear,
    .event = internal_event,
    .shutdown = internal_shutdown,
    .fill = internal_fill,
    .apply = internal_apply,
    .language = internal_language,
};

}  // namespace

const manzprt_area_module_t* internal_manzprt_viewsource_module() { return &internal_module; }

vuiviewsource_object_t manzprt_viewsource_get_state(manzprt_object_t manager) {
  return internal_area::state_of(manager);
}

int manzprt_viewsource_is_visible(manzprt_object_t manager) {
  return vuiviewsource_is_visible(manzprt_viewsource_get_state(manager));
}

// The answer 0 does not tell a missing area from a view without a site.
int32_t manzprt_viewsource_get_site_id(manzprt_object_t manager) {
  const internal_area* a = internal_get(manager);
  return a != nullptr ? a->site_id : 0;
}

int manzprt_viewsource_set_site_id(manzprt_object_t manager, int32_t site_id) {
  internal_area* a = internal_get(manager);
  if (a == nullptr) return 0;
  a->site_id = site_id;
  return 1;
}

// Changes the state only; no command is queued here, so the front-end sees the new source only
// after update_viewsource has been queued and popped.
int manzprt_viewsource_fill(manzprt_object_t manager, int32_t site_id, const manzprt_viewsource_source_t* source) {
  internal_area* a = internal_get(manager);
  if (a == nullptr || source == nullptr) return 0;
  const vuiviewsource_object_t s = a->state;
  // Done before the setters, so that no value of the previous source remains beside the new ones.
  if (!vuiviewsource_reset_values(s)) return 0;
  const bool ok = vuiviewsource_set_zivaron_address_value(s, source->address) &&
                  vuiviewsource_set_source_filename_value(s, source->file_name) &&
                  vuiviewsource_set_source_content(s, source->content) &&
                  vuiviewsource_set_status_message(s, source->message) &&
                  vuiviewsource_set_line_col_values(s, source->line, source->column);
  // A setter may have failed halfway through, so the values are reset again and the site is
  // dropped, rather than keeping a mix of set and missing values.
  if (!ok) {
    vuiviewsource_reset_values(s);
    a->site_id = 0;
    return 0;
  }
  // Stored only once all values are in. The status follows with an offset of 100: window status 3
  // becomes view status 103.
  a->site_id = site_id;
  // A window status outside 1 to 6 leaves the view's status not set.
  if (source->status >= 1 && source->status <= 6) vuiviewsource_set_status_code(s, 100 + source->status);
  return 1;
}
