// Regions 2 and 4: the slide document's fetch and the image files' fetches,
// one resource-path step per task step. Both share one fetch machine; what
// differs between them (states, codes, where the body goes) is a table row.
#include <algorithm>

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "genzsdl/genzsdl_internal.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "zsdlreq/zsdlreq.h"

namespace {

// The states and technical codes of one fetching region.
struct internal_site {
  // Also the index of the region's entry in the record's r array. The shared functions test it
  // against 2 to tell the document's fetch from an image's.
  int32_t region;
  // states
  int32_t fetch, cancel_technical, cancel_time, answer, end, cancelled, after_technical, after_slide;
  // codes of the fetch state
  int32_t step, question, answer_hand, body, cancel_begun, response, cancel_ready, read_failure;
  // Reported by internal_failed as a technical error, and only when the path error slide itself
  // can't be raised. When the slide is raised, these codes go unused.
  int32_t slide_missing, slide_too_large, slide_unreachable, slide_other;  // building the error slide
  // kind7 and kind_other report failures that have no slide, status106 a stopped fetch.
  // status_other covers an unknown status, a cancellation nobody asked for, and one that outlasts
  // its grace after a technical error. time_slide stands in for a time-limit slide that could not
  // be raised or was lost while cancelling.
  int32_t kind7, kind_other, status106, status_other, time_slide;
  // codes of the answer state
  int32_t a_rerun, a_reading, a_folder, a_building, a_other, a_cancel;
  // error-slide codes of a missing and a too large file
  int32_t missing, too_large;
};

// States 207 and 208 are missing from the row because only the document is counted and decoded
// after its fetch; the shared functions never go there. The row holds only the states and codes
// that internal_fetch_state, internal_cancelling_state, internal_answer_state and their helpers
// need.
constexpr internal_site internal_document_site{.region = 2,
                                               .fetch = 202,
                                               .cancel_technical = 203,
                                               .cancel_time = 204,
                                               .answer = 205,
                                               .end = 206,
                                               .cancelled = 209,
                                               .after_technical = 210,
                                               .after_slide = 211,
                                               .step = 10065,
                                               .question = 10066,
                                               .answer_hand = 10067,
                                               .body = 10068,
                                               .cancel_begun = 10069,
                                               .response = 10070,
                                               .cancel_ready = 10071,
                                               .read_failure = 10072,
                                               .slide_missing = 10073,
                                               .slide_too_large = 10074,
                                               .slide_unreachable = 10075,
                                               .slide_other = 10076,
                                               .kind7 = 10077,
                                               .kind_other = 10078,
                                               .status106 = 10079,
                                               .status_other = 10080,
                                               .time_slide = 10081,
                                               .a_rerun = 10082,
                                               .a_reading = 10083,
                                               .a_folder = 10084,
                                               .a_building = 10085,
                                               .a_other = 10086,
                                               .a_cancel = 10087,
                                               .missing = 3003,
                                               .too_large = 3004};
// An image's failures share one code for every error slide and kind.
constexpr internal_site internal_file_site{.region = 4,
                                           .fetch = 405,
                                           .cancel_technical = 406,
                                           .cancel_time = 407,
                                           .answer = 408,
                                           .end = 409,
                                           .cancelled = 410,
                                           .after_technical = 411,
                                           .after_slide = 412,
                                           .step = 10026,
                                           .question = 10027,
                                           .answer_hand = 10028,
                                           .body = 10029,
                                           .cancel_begun = 10030,
                                           .response = 10031,
                                           .cancel_ready = 10032,
                                           .read_failure = 10033,
                                           .slide_missing = 10034,
                                           .slide_too_large = 10034,
                                           .slide_unreachable = 10034,
                                           .slide_other = 10034,
                                           .kind7 = 10034,
                                           .kind_other = 10034,
                                           .status106 = 10035,
                                           .status_other = 10036,
                                           .time_slide = 10037,
                                           .a_rerun = 10038,
                                           .a_reading = 10039,
                                           .a_folder = 10040,
                                           .a_building = 10041,
                                           .a_other = 10042,
                                           .a_cancel = 10043,
                                           .missing = 3001,
                                           .too_large = 3002};

// A fetch stuck in cancellation is given up once this much time has passed
// beyond the task's budget, so no back-end can hold the worker for ever.
constexpr uint32_t internal_cancel_grace_ms = 60000;

// The fetch under way: the document's, or the current image file's.
struct internal_fetch {
  // The pointers lead into the record or into the current item, so clearing the flag or updating
  // the progress through them changes the stored state. For an image they are valid only until
  // internal_genzsdl_free_items runs.
  int32_t* id;
  int32_t* fetching;
  manucsr_fetch_progress_t* progress;
  internal_file_item* item;  // null for the document
};

// For an image the index is not checked here. The region's entry function refuses states 402 to
// 412 without items, and internal_files_next moves on to 403 only while file_index is below
// file_count.
internal_fetch internal_current_fetch(genzsdl_record* r, const internal_site& s) {
  if (s.region == 2) return {&r->fetch_id, &r->fetching, &r->fetch_progress, nullptr};
  internal_file_item* item = &r->items[r->file_index];
  return {&item->fetch_id, &item->fetching, &item->progress, item};
}

// When ok comes back false the returned time means nothing, so callers must look at ok first; here
// they all treat an unreadable clock as a spent budget. Across a wrap, a start of 0xFFFFFF00 and a
// now of 0x100 give 0x200, that is 512 ms.
uint32_t internal_elapsed(const genzsdl_record* r, bool* ok) {
  uint32_t now = 0;
  *ok = calltime_tick_now(&now) == 1;
  // Unsigned difference: the budget holds across the wrap of the 32-bit tick.
  return static_cast<uint32_t>(now - r->start_tick);
}

// Local progress of a file's step s (0..100) among n files.
int32_t internal_file_share(const genzsdl_record* r, int64_t s) {
  // A count of 0 is taken as 1 to avoid dividing by zero. With 4 files, index 1 and step 50 the
  // result is (100 + 50) / 4 = 37. The 64-bit arithmetic keeps 100 times the index from
  // overflowing.
  const int64_t n = r->file_count == 0 ? 1 : r->file_count;
  return static_cast<int32_t>((100 * static_cast<int64_t>(r->file_index) + s) / n);
}

// The delta is the moving part of the progress, added to the region's fixed progress by
// internal_genzsdl_fetch_progress. It is computed afresh from the totals at each step, never
// accumulated.
void internal_update_delta(genzsdl_record* r, const internal_site& s, const manucsr_fetch_progress_t& p) {
  internal_region& g = r->r[s.region];
  const int64_t received = std::max<int32_t>(p.response_received, 0);
  if (s.region == 2) {
    // Without a known size 65536 bytes are assumed. From progress 10 the room is 75, so 32768
    // bytes received give a delta of 37, and anything beyond the expected size stays at 75. Once
    // the progress stands at 85 the room is 0 and so is the delta.
    const int64_t expected = p.response_size > 0 ? p.response_size : 65536;
    const int64_t room = std::max<int32_t>(85 - g.progress, 0);
    g.delta = static_cast<int32_t>(std::min<int64_t>(room * received / expected, room));
  } else {
    // An image's bytes cover steps 10 to 90 of its own share. For the second of 2 files, half
    // received: the fixed progress is (100 + 10) / 2 = 55, the share at step 50 is 75, and the
    // delta is 20.
    const int64_t expected = p.response_size > 0 ? p.response_size : 262144;
    const int64_t arrived = std::min<int64_t>(80 * received / expected, 80);
    g.delta = std::max<int32_t>(internal_file_share(r, 10 + arrived) - g.progress, 0);
  }
}

// The flag is set only when the cancellation was accepted. It keeps later steps from asking twice
// and lets the fetch state tell a requested cancellation from one that came unasked. Callers need
// code only on a 0 return.
int internal_cancel(genzsdl_record* r, const internal_fetch& f, int32_t* code) {
  *code = 0;
  if (manucsr_fetch_cancel(r->path, *f.id, code) != 1) return 0;
  r->cancel_requested = 1;
  return 1;
}

// A technical error inside the fetch state: recorded, the fetch cancelled,
// then the cancelling state waits for it to stop.
int internal_technical_then_cancel(genzsdl_record* r, const internal_site& s, const internal_fetch& f, int32_t code,
                                   int32_t kind, int32_t detail) {
  // Returns 0, failing the step, only when the error can't even be recorded; no cancellation is
  // tried then.
  if (!internal_genzsdl_raise_technical_error(r, code, kind, detail)) return 0;
  int32_t ignored = 0;
  // A refused cancellation may be ignored, since the error is already recorded. If the fetch then
  // shows a status other than cancelling or cancelled, internal_cancelling_state goes straight on
  // to the state that ends it.
  if (!r->cancel_requested) internal_cancel(r, f, &ignored);
  internal_genzsdl_next(r, s.cancel_technical);
  return 1;
}

// Builds the request document of the fetch into a fresh stream and hands it
// over; the stream is wiped before it is freed, since an entry's concealed
// value travels in it.
int internal_hand_body(genzsdl_record* r, const internal_fetch& f, int32_t* code) {
  *code = 0;
  // The code is still 0 when no stream can be had or the request can't be built, and the caller
  // then reports the error without a resource-path suffix.
  const mstream_object_t body = mstream_object_create();
  if (body == 0) return 0;
  int built = 0;
  // An image is requested under actual_session, whereas the document requests below use
  // ctx_session. An unknown navigation leaves built at 0, so nothing is handed over and the caller
  // reports the failure.
  if (f.item != nullptr) {
    built = zsdlreq_forge_request_image_file(body, r->actual_session, f.item->file.fields, r->encoding);
  } else {
    switch (r->ctx_navigation) {
      case genzsdl_navigation_open:
        built = zsdlreq_forge_request_document_open(body, r->ctx_session, r->encoding);
        break;
      case genzsdl_navigation_button:
        built =
            zsdlreq_forge_request_document_button(body, r->ctx_session, r->ctx_file.fields, r->ctx_entry, r->encoding);
        break;
      case genzsdl_navigation_next:
        built = zsdlreq_forge_request_document_next(body, r->ctx_session, r->ctx_file.fields, r->encoding);
        break;
      case genzsdl_navigation_redirect:
        built = zsdlreq_forge_request_document_redirect(body, r->ctx_session, r->ctx_file.fields, r->encoding);
        break;
      default:
        break;
    }
  }
  // The block is handed over only if it was built completely; a failed build still falls through
  // to the wiping below, as part of the request may already be in the stream.
  const int handed = built == 1 && manucsr_fetch_set_block(r->path, *f.id, body, code) == 1;
  uint8_t* bytes = nullptr;
  const int32_t size = mstream_get_size(body);
  // Setting the stream to the size it already has yields a writable pointer to its bytes, so the
  // whole content is zeroed in place. An empty or unreadable stream skips this.
  if (size > 0 && mstream_set_size_for_overwrite(body, static_cast<uint32_t>(size), &bytes) == 1) {
    callmem_zero_secure(bytes, static_cast<uint32_t>(size));
  }
  mstream_object_destroy(body);
  if (!built) *code = 0;
  return handed;
}

// What the fetch state does when the fetch goes on: an abort asks for
// cancellation at once and then waits for it, but only as long as the
// budget lasts; without an abort a spent budget becomes the time-limit slide.
int internal_continue(genzsdl_record* r, const internal_site& s, const internal_fetch& f, int32_t cancel_code) {
  // Returning 1 without choosing a next state leaves the region in the fetch state, so the
  // following task step drives the same fetch again.
  bool clock = false;
  const uint32_t elapsed = internal_elapsed(r, &clock);
  // An unreadable clock counts as spent, since a fetch whose time can't be measured would
  // otherwise have no limit.
  const bool spent = !clock || elapsed >= genzsdl_time_limit_ms;
  // An abort is tested before the budget, so an aborted task gets no time-limit slide. The
  // cancel_code passed in tells which point of the fetch state the failed cancellation came from.
  if (r->abort) {
    if (!r->cancel_requested) {
      int32_t code = 0;
      if (!internal_cancel(r, f, &code))
        return internal_technical_then_cancel(r, s, f, cancel_code, internal_suffix_ucsr, code);
    }
    // The fetch may still be cancelling at this point. The cancelled state ends it without waiting
    // further.
    if (spent) internal_genzsdl_next(r, s.cancelled);
    return 1;
  }
  if (!spent) return 1;
  int32_t code = 0;
  // The slide is raised before the cancellation is asked for, so that a slide that can't be raised
  // is replaced by a technical error while the fetch is still to be stopped. The file name is 0
  // for the document, which has no item.
  if (!internal_genzsdl_raise_task_slide_error(r, 1007, f.item != nullptr ? f.item->file.name : 0)) {
    return internal_technical_then_cancel(r, s, f, s.time_slide, internal_suffix_none, 0);
  }
  // The result is ignored because the next state copes with either outcome: it waits while the
  // fetch is cancelling, and any status but cancelling or cancelled makes it report the lost
  // slide.
  internal_cancel(r, f, &code);
  internal_genzsdl_next(r, s.cancel_time);
  return 1;
}

// Status 110: the failure becomes an error slide, or a technical error.
int internal_failed(genzsdl_record* r, const internal_site& s, const internal_fetch& f) {
  // A failed fetch needs no cancellation, so this function goes directly to after_technical or
  // after_slide, whose handlers end the fetch.
  int32_t kind = 0, code = 0;
  manucsr_fetch_error_t error{};
  if (manucsr_fetch_get_error(r->path, *f.id, &kind, &error, &code) != 1) {
    if (!internal_genzsdl_raise_technical_error(r, s.read_failure, internal_suffix_ucsr, code)) return 0;
    internal_genzsdl_next(r, s.after_technical);
    return 1;
  }
  int32_t slide = 0, slide_code = 0;
  // The table row supplies the slide numbers for missing and too large, which differ between
  // document and images; 3005, 3006 and 3007 are the same for both. Any other kind has no slide
  // and becomes a technical error with the kind as its detail.
  switch (kind) {
    case manucsr_failure_unreachable:
    case manucsr_failure_proxy:
      slide = 3006, slide_code = s.slide_unreachable;
      break;
    case manucsr_failure_location:
      slide = 3007, slide_code = s.slide_other;
      break;
    case manucsr_failure_missing:
      slide = s.missing, slide_code = s.slide_missing;
      break;
    case manucsr_failure_too_large:
      slide = s.too_large, slide_code = s.slide_too_large;
      break;
    case manucsr_failure_unreadable:
      slide = 3005, slide_code = s.slide_other;
      break;
    default: {
      const int32_t technical = kind == manucsr_failure_internal ? s.kind7 : s.kind_other;
      if (!internal_genzsdl_raise_technical_error(r, technical, internal_suffix_ucsr, kind)) return 0;
      internal_genzsdl_next(r, s.after_technical);
      return 1;
    }
  }
  // The error read from the fetch is passed along for the slide. If the slide can't be raised, the
  // task must still end with some error, so slide_code is raised as a technical one.
  if (!internal_genzsdl_raise_path_slide_error(r, slide, f.item != nullptr ? f.item->file.name : 0, &error)) {
    if (!internal_genzsdl_raise_technical_error(r, slide_code, internal_suffix_none, 0)) return 0;
    internal_genzsdl_next(r, s.after_technical);
    return 1;
  }
  internal_genzsdl_next(r, s.after_slide);
  return 1;
}

// States 202 and 405: one step of the fetch, acted on by its status.
int internal_fetch_state(genzsdl_record* r, const internal_site& s) {
  const internal_fetch f = internal_current_fetch(r, s);
  int32_t status = 0, code = 0;
  // Each task step makes one call to proceed, and the status it returns decides what happens.
  // f.progress is filled here and read just below for the delta.
  if (manucsr_fetch_proceed(r->path, *f.id, &status, f.progress, &code) != 1) {
    return internal_technical_then_cancel(r, s, f, s.step, internal_suffix_ucsr, code);
  }
  internal_update_delta(r, s, *f.progress);
  internal_region& g = r->r[s.region];
  switch (status) {
    case manucsr_state_running:
      return internal_continue(r, s, f, s.cancel_begun);
    case manucsr_state_block_wanted:
      // The region stays in the fetch state after the body is handed over. Budget and abort are
      // checked as after any other step, so sending gets no time of its own.
      if (!internal_hand_body(r, f, &code)) {
        return internal_technical_then_cancel(r, s, f, s.body, code != 0 ? internal_suffix_ucsr : internal_suffix_none,
                                              code);
      }
      return internal_continue(r, s, f, s.cancel_begun);
    case manucsr_state_block_ready: {
      // An image's bytes stay in its item until internal_files_end passes them to the slide. The
      // document goes through the scratch stream into r->document, and the scratch is then
      // emptied. The target is cleared first so that nothing left from before can precede the
      // answer.
      const mstream_object_t into = f.item != nullptr ? f.item->content : r->scratch;
      code = 0;
      int taken = mstream_clear(into) == 1 && manucsr_fetch_get_block(r->path, *f.id, into, &code) == 1;
      if (taken && f.item == nullptr) taken = mstream_save_to_mstring(r->document, 0, into) == 1 && mstream_clear(into);
      if (!taken) {
        return internal_technical_then_cancel(r, s, f, s.response,
                                              code != 0 ? internal_suffix_ucsr : internal_suffix_none, code);
      }
      return internal_continue(r, s, f, s.cancel_ready);
    }
    case manucsr_state_question:
      // A back-end asking again and again is held to the budget as well.
      if (internal_genzsdl_time_spent(r)) return internal_continue(r, s, f, s.cancel_begun);
      // Both are emptied first so that nothing from an earlier question of the same fetch mixes
      // with this one. The answer state then parses the question, leaves the reply in r->answer
      // and returns here, where the answer_awaited status hands it over.
      ustring_clear(r->question);
      ucsranswer_clear(r->answerer);
      if (manucsr_fetch_get_question(r->path, *f.id, r->question, &code) != 1) {
        return internal_technical_then_cancel(r, s, f, s.question, internal_suffix_ucsr, code);
      }
      internal_genzsdl_next(r, s.answer);
      return 1;
    case manucsr_state_answer_awaited:
      if (manucsr_fetch_set_answer(r->path, *f.id, r->answer, &code) != 1) {
        return internal_technical_then_cancel(r, s, f, s.answer_hand, internal_suffix_ucsr, code);
      }
      // The answer is dropped as soon as it is handed over, and the answerer with it, so neither
      // stays in the record for the rest of the fetch.
      ustring_clear(r->answer);
      ucsranswer_clear(r->answerer);
      return internal_continue(r, s, f, s.cancel_begun);
    case manucsr_state_stopped:
      return internal_technical_then_cancel(r, s, f, s.status106, internal_suffix_ucsr, status);
    case manucsr_state_done:
      // Only the document's progress is fixed here; internal_files_end sets an image's to step 95
      // of its share. 85 is the ceiling of the document's delta, so the shown progress doesn't
      // fall.
      if (s.region == 2) g.progress = 85, g.delta = 0;
      internal_genzsdl_next(r, s.end);
      return 1;
    case manucsr_state_cancelling:
      return internal_continue(r, s, f, s.cancel_begun);
    case manucsr_state_cancelled:
      if (s.region == 2) g.progress = 85, g.delta = 0;
      if (!r->cancel_requested) {
        // Cancelled without being asked: ending as an abort would leave the
        // task with neither result nor error.
        if (!internal_genzsdl_raise_technical_error(r, s.status_other, internal_suffix_ucsr, status)) return 0;
        internal_genzsdl_next(r, s.after_technical);
        return 1;
      }
      // Reached for an abort, whose cancellation was requested in this state or in the answer
      // state. Cancellations after a technical error or a spent budget are awaited in
      // internal_cancelling_state instead.
      internal_genzsdl_next(r, s.cancelled);
      return 1;
    case manucsr_state_failed:
      if (s.region == 2) g.progress = 85, g.delta = 0;
      return internal_failed(r, s, f);
    default:
      return internal_technical_then_cancel(r, s, f, s.status_other, internal_suffix_ucsr, status);
  }
}

// States 203, 204, 406 and 407: waiting for a cancelled fetch to stop.
int internal_cancelling_state(genzsdl_record* r, const internal_site& s, bool after_time_slide) {
  // after_time_slide tells which error is already recorded: the time-limit slide when true, a
  // technical error when false. It decides both where the region goes once the fetch has stopped
  // and which code reports a fetch that doesn't stop.
  const internal_fetch f = internal_current_fetch(r, s);
  int32_t status = 0, code = 0;
  const int stepped = manucsr_fetch_proceed(r->path, *f.id, &status, f.progress, &code);
  if (stepped == 1) internal_update_delta(r, s, *f.progress);
  if (stepped == 1 && status == manucsr_state_cancelling) {
    bool clock = false;
    const uint32_t elapsed = internal_elapsed(r, &clock);
    // An aborted task waits only as long as the budget lasts. Without an abort the wait runs 60000
    // ms longer, since after a time-limit slide the budget is already spent on arrival and the
    // fetch would get no time to stop.
    if (r->abort && (!clock || elapsed >= genzsdl_time_limit_ms)) {
      internal_genzsdl_next(r, s.cancelled);
    } else if (!clock || elapsed >= genzsdl_time_limit_ms + internal_cancel_grace_ms) {
      if (!internal_genzsdl_raise_technical_error(r, after_time_slide ? s.time_slide : s.status_other,
                                                  internal_suffix_ucsr, status)) {
        return 0;
      }
      internal_genzsdl_next(r, s.after_technical);
    }
    return 1;
  }
  if (stepped == 1 && status == manucsr_state_cancelled) {
    if (s.region == 2) r->r[2].progress = 85, r->r[2].delta = 0;
    // The fetch stopped as asked, so the error recorded earlier stands: the slide goes on to
    // after_slide, a technical error to after_technical.
    internal_genzsdl_next(r, after_time_slide ? s.after_slide : s.after_technical);
    return 1;
  }
  // The time-limit slide is lost: the task ends with a message of its own.
  if (after_time_slide && !internal_genzsdl_raise_technical_error(r, s.time_slide, internal_suffix_none, 0)) return 0;
  // Comes here when proceed failed or the fetch reported a status other than cancelling and
  // cancelled. Without a time-limit slide a technical error is already recorded, so no second one
  // is raised.
  internal_genzsdl_next(r, s.after_technical);
  return 1;
}

// States 205 and 408: the resource path's question answered.
int internal_answer_state(genzsdl_record* r, const internal_site& s) {
  const internal_fetch f = internal_current_fetch(r, s);
  // Set before any of the exits below. On the return to the fetch state the document's progress is
  // then at its ceiling, and internal_update_delta yields 0 from there on.
  if (s.region == 2) r->r[2].progress = 85, r->r[2].delta = 0;
  if (internal_genzsdl_rerun(r)) return internal_technical_then_cancel(r, s, f, s.a_rerun, internal_suffix_none, 0);
  if (ucsranswer_init(r->answerer, r->question) != 1) {
    return internal_technical_then_cancel(r, s, f, s.a_reading, internal_suffix_none, 0);
  }
  const int32_t component = ucsranswer_get_component_id(r->answerer);
  const int32_t subject = ucsranswer_get_subject_id(r->answerer);
  // Only three kinds of question are answered. A file-system question must ask for the folder
  // path, which is filled in here; TCP and HTTP questions go directly to building the answer.
  // Anything else ends as a technical error.
  if (component == ucsranswer_component_fs && subject == ucsranswer_subject_folder_path) {
    // A relative site folder stands in the output folder.
    char folder[4096];
    int32_t code = 0;
    // The code stays 0 when the folder can't be copied, because the second call is then skipped; a
    // nonzero code comes from the answerer.
    if (srvrootpaths_copy_path(2, sizeof folder, folder, nullptr) != 1 ||
        ucsranswer_set_folder_path(r->answerer, folder, &code) != 1) {
      return internal_technical_then_cancel(r, s, f, s.a_folder, internal_suffix_answer, code);
    }
  } else if (component != ucsranswer_component_tcp && component != ucsranswer_component_http) {
    return internal_technical_then_cancel(r, s, f, s.a_other, internal_suffix_none, 0);
  }
  if (ucsranswer_build_answer(r->answerer, r->answer) != 1) {
    return internal_technical_then_cancel(r, s, f, s.a_building, internal_suffix_ucsr, manucsr_state_question);
  }
  // An abort that came in while the question was open is passed on before returning to the fetch
  // state, so the fetch learns of it before its next step.
  if (r->abort && !r->cancel_requested) {
    int32_t code = 0;
    if (!internal_cancel(r, f, &code)) {
      return internal_technical_then_cancel(r, s, f, s.a_cancel, internal_suffix_ucsr, code);
    }
  }
  internal_genzsdl_next(r, s.fetch);
  return 1;
}

// Ends the fetch; 1 when it ended (or none was running).
int internal_end_fetch(genzsdl_record* r, const internal_fetch& f, int32_t* code) {
  *code = 0;
  // Ending a fetch that isn't running succeeds, which lets the leaving states call this without
  // knowing whether one was begun. If the call fails the flag stays set, and for an image
  // internal_genzsdl_free_items tries once more.
  if (!*f.fetching) return 1;
  if (manucsr_fetch_end(r->path, *f.id, code) != 1) return 0;
  *f.fetching = 0;
  return 1;
}

// The end states that only end the fetch: on a re-run the fetch is ended all
// the same and the re-run code tells whether that worked.
int internal_rerun_end(genzsdl_record* r, const internal_fetch& f, int32_t failed_code, int32_t ended_code) {
  int32_t code = 0;
  // ended_code tells that the fetch was ended, failed_code that it was not, the latter with the
  // resource path's own code as detail. Both ways the step is reported through
  // internal_genzsdl_fail.
  if (internal_end_fetch(r, f, &code)) return internal_genzsdl_fail(r, ended_code);
  return internal_genzsdl_fail(r, failed_code, internal_suffix_ucsr, code);
}

// --- region 2 ----------------------------------------------------------------------

int internal_document_begin(genzsdl_record* r) {
  internal_region& g = r->r[2];
  if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10060);
  if (ustring_clear(r->text) != 1) return internal_genzsdl_fail(r, 10061);
  int32_t kind = 0;
  // A static document is fetched without a request body, a dynamic one with a body that
  // internal_hand_body builds when the fetch asks for it. Any other kind is refused before a fetch
  // exists.
  if (r->ctx_file.kind == genzsdl_kind_static) {
    kind = manucsr_kind_static;
  } else if (r->ctx_file.kind == genzsdl_kind_dynamic) {
    kind = manucsr_kind_body;
  } else {
    return internal_genzsdl_fail(r, 10062);
  }
  if (kind == manucsr_kind_body && ustring_same_string(r->network, "FS") == 1) {
    // A local folder cannot take a request body.
    if (!internal_genzsdl_raise_task_slide_error(r, 1005, 0)) return internal_genzsdl_fail(r, 10063);
    internal_genzsdl_enter(r, 1, 101);
    return 1;
  }
  const manucsr_fetch_limits_t limits{genzsdl_document_limit, genzsdl_document_limit};
  int32_t code = 0;
  r->fetch_progress = {-1, 0, -1, 0};
  // The flag belongs to one fetch. Left at 1 from an earlier one, it would suppress the
  // cancellation of this fetch and make an unasked one look requested.
  r->cancel_requested = 0;
  if (mstring_clear(r->document) != 1) return internal_genzsdl_fail(r, 10061);
  if (manucsr_fetch_begin(r->path, r->ctx_file.name, kind, &limits, &r->fetch_id, &code) != 1) {
    return internal_genzsdl_fail(r, 10064, internal_suffix_ucsr, code);
  }
  // Set only after a successful begin, because internal_end_fetch relies on it to know that there
  // is a fetch to end.
  r->fetching = 1;
  g.progress = 10, g.delta = 0;
  internal_genzsdl_next(r, 202);
  return 1;
}

// State 206: ends the finished fetch. The document's text is already in r->document, so the states
// after it work without the fetch.
int internal_document_end(genzsdl_record* r) {
  const internal_fetch f = internal_current_fetch(r, internal_document_site);
  internal_region& g = r->r[2];
  if (internal_genzsdl_rerun(r)) return internal_rerun_end(r, f, 10088, 10089);
  int32_t code = 0;
  if (!internal_end_fetch(r, f, &code)) return internal_genzsdl_fail(r, 10090, internal_suffix_ucsr, code);
  g.progress = 90, g.delta = 0;
  internal_genzsdl_next(r, 207);
  return 1;
}

// State 207: counts the document into bytes_held. internal_files_begin subtracts that sum from the
// total limit, so a large document leaves less for the images.
int internal_document_count(genzsdl_record* r) {
  if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10091);
  const int32_t length = mstring_length(r->document);
  if (length < 0) return internal_genzsdl_fail(r, 10091);
  r->bytes_held += length;
  r->r[2].progress = 95;
  internal_genzsdl_next(r, 208);
  return 1;
}

// State 208: turns the document's bytes into r->text and enters region 3. The failure code is
// chosen first, and 10094 doubles as the mark of an encoding that is neither UTF-8 nor UTF-16,
// which fails without decoding.
int internal_document_decode(genzsdl_record* r) {
  const int32_t failed = r->encoding == zsdlreq_encoding_utf8    ? 10092
                         : r->encoding == zsdlreq_encoding_utf16 ? 10093
                                                                 : 10094;
  if (internal_genzsdl_rerun(r) || failed == 10094) return internal_genzsdl_fail(r, failed);
  const int decoded = r->encoding == zsdlreq_encoding_utf8
                          ? stringconv_ustring_from_mstring_utf8_protected(r->text, r->document)
                          : stringconv_ustring_from_mstring_utf16_protected(r->text, r->document);
  if (decoded != 1) return internal_genzsdl_fail(r, failed);
  r->r[2].progress = 100;
  internal_genzsdl_enter(r, 3, 301);
  return 1;
}

// 209, 210 and 211: the fetch ended on the way to another region.
int internal_document_leave(genzsdl_record* r, int32_t state) {
  // All three states end the fetch and differ in the region they enter: 209 goes to region 8, 210
  // to region 7, and 211 to region 1 at state 101.
  const internal_fetch f = internal_current_fetch(r, internal_document_site);
  r->r[2].progress = 100, r->r[2].delta = 0;
  int32_t code = 0;
  switch (state) {
    case 209:
      if (internal_genzsdl_rerun(r)) return internal_rerun_end(r, f, 10095, 10096);
      // A cancelled fetch that can't be ended is recorded as a technical error, yet the task still
      // goes on to region 8. In 210 and 211 the same failure makes the step return 0.
      if (!internal_end_fetch(r, f, &code) &&
          !internal_genzsdl_raise_technical_error(r, 10097, internal_suffix_ucsr, code)) {
        return 0;
      }
      internal_genzsdl_enter(r, 8, 0);
      return 1;
    case 210:
      if (internal_genzsdl_rerun(r)) return internal_rerun_end(r, f, 10098, 10099);
      if (!internal_end_fetch(r, f, &code)) return 0;
      internal_genzsdl_enter(r, 7, 0);
      return 1;
    default:
      if (internal_genzsdl_rerun(r)) return internal_rerun_end(r, f, 10100, 10101);
      if (!internal_end_fetch(r, f, &code)) return 0;
      internal_genzsdl_enter(r, 1, 101);
      return 1;
  }
}

// --- region 4 ----------------------------------------------------------------------

int internal_files_to_technical(genzsdl_record* r, int32_t code, int32_t kind = internal_suffix_none,
                                int32_t detail = 0) {
  // Goes by way of 414 and not directly to region 7, because 414 frees the items and thereby ends
  // an image fetch that is still running.
  if (!internal_genzsdl_raise_technical_error(r, code, kind, detail)) return 0;
  internal_genzsdl_next(r, 414);
  return 1;
}

// State 401: sets up one item per image. With nothing to fetch, or a negative count, no array is
// allocated and region 5 is entered at once.
int internal_files_prepare(genzsdl_record* r) {
  if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10016);
  r->file_index = 0;
  // Lets the first call of internal_files_next keep index 0; later calls advance it.
  r->first_pass = 1;
  r->r[4].progress = 0, r->r[4].delta = 0;
  const int32_t count = r->info.files_to_fetch;
  if (count <= 0) {
    r->file_count = 0;
    internal_genzsdl_enter(r, 5, 501);
    return 1;
  }
  internal_file_item* items = callmem_allocate_array<internal_file_item>(static_cast<uint32_t>(count));
  if (items == nullptr) return internal_genzsdl_fail(r, 10017);
  for (int32_t i = 0; i < count; ++i) {
    // Every item is given a defined state before the array is attached to the record, since
    // internal_genzsdl_free_items reads the fetching flag and the content handle of all of them.
    items[i] = internal_file_item{0, 0, 0, {0, genzsdl_kind_none, 0, 0}, 0, {-1, 0, -1, 0}};
  }
  // Attached before the streams are created, so that a failure halfway through the loop below can
  // hand the whole array to internal_genzsdl_free_items.
  r->items = items;
  r->file_count = static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    items[i].content = mstream_object_create();
    if (items[i].content == 0) {
      internal_genzsdl_free_items(r);
      return internal_genzsdl_fail(r, 10017);
    }
  }
  internal_genzsdl_next(r, r->abort ? 413 : 402);
  return 1;
}

// State 402: the head of the loop over the images, which runs through 403, 404, 405 and 409 and
// back. With 3 files the index takes 0, 1 and 2; at 3 it equals file_count, the items are freed
// and region 5 follows.
int internal_files_next(genzsdl_record* r) {
  if (internal_genzsdl_rerun(r)) return internal_files_to_technical(r, 10018);
  if (!r->first_pass) ++r->file_index;
  r->first_pass = 0;
  if (r->abort) {
    internal_genzsdl_next(r, 413);
  } else if (r->file_index < r->file_count) {
    r->r[4].progress = internal_file_share(r, 0), r->r[4].delta = 0;
    internal_genzsdl_next(r, 403);
  } else {
    internal_genzsdl_free_items(r);
    r->r[4].progress = 100;
    internal_genzsdl_enter(r, 5, 501);
  }
  return 1;
}

// State 403: asks the slide for the identifier belonging to the index, then for the file's
// description. The identifier is kept because internal_files_end needs it to store the content
// under the right file.
int internal_files_identify(genzsdl_record* r) {
  if (internal_genzsdl_rerun(r)) return internal_files_to_technical(r, 10019);
  internal_file_item& item = r->items[r->file_index];
  int32_t status = 0;
  if (manzsdl_helper_get_auxiliary_file_identifier(r->slide, static_cast<int32_t>(r->file_index), &item.identifier,
                                                   &status) != 1) {
    return internal_files_to_technical(r, 10020, internal_suffix_zsdl, status);
  }
  manzsdl_file_info_t info{};
  if (manzsdl_helper_get_file_info(r->slide, item.identifier, &info, &status) != 1) {
    return internal_files_to_technical(r, 10021, internal_suffix_zsdl, status);
  }
  item.file = {info.name, info.kind, info.cache, info.fields};
  r->r[4].progress = internal_file_share(r, 5);
  internal_genzsdl_next(r, r->abort ? 413 : 404);
  return 1;
}

// State 404: checks the kind and begins the current image's fetch. Errors go through
// internal_files_to_technical, as the items exist by now and must be freed.
int internal_files_begin(genzsdl_record* r) {
  if (internal_genzsdl_rerun(r)) return internal_files_to_technical(r, 10022);
  internal_file_item& item = r->items[r->file_index];
  int32_t kind = 0;
  if (item.file.kind == genzsdl_kind_static) {
    kind = manucsr_kind_static;
  } else if (item.file.kind == genzsdl_kind_dynamic) {
    kind = manucsr_kind_body;
  } else {
    return internal_files_to_technical(r, 10023);
  }
  if (kind == manucsr_kind_body && ustring_same_string(r->network, "FS") == 1) {
    if (!internal_genzsdl_raise_task_slide_error(r, 1004, item.file.name)) return internal_files_to_technical(r, 10024);
    // No fetch was begun: 412 frees the items without ending one.
    internal_genzsdl_next(r, 412);
    return 1;
  }
  const uint32_t held = r->bytes_held > 0 ? static_cast<uint32_t>(r->bytes_held) : 0;
  // The image may use what the document and the earlier images have left. Were the total 100 bytes
  // with 30 held, the limit would be 70; at 100 or more held it is 0, so the unsigned subtraction
  // can't wrap.
  const uint32_t limit = held >= genzsdl_total_limit ? 0 : genzsdl_total_limit - held;
  const manucsr_fetch_limits_t limits{limit, limit};
  int32_t code = 0;
  item.progress = {-1, 0, -1, 0};
  r->cancel_requested = 0;
  if (manucsr_fetch_begin(r->path, item.file.name, kind, &limits, &item.fetch_id, &code) != 1) {
    return internal_files_to_technical(r, 10025, internal_suffix_ucsr, code);
  }
  item.fetching = 1;
  r->r[4].progress = internal_file_share(r, 10), r->r[4].delta = 0;
  internal_genzsdl_next(r, 405);
  return 1;
}

// State 409: ends the fetch, then checks the content and hands it to the slide. A re-run ends the
// fetch too, but goes to 414 without storing anything.
int internal_files_end(genzsdl_record* r) {
  const internal_fetch f = internal_current_fetch(r, internal_file_site);
  internal_file_item& item = *f.item;
  int32_t code = 0;
  if (internal_genzsdl_rerun(r)) {
    if (internal_end_fetch(r, f, &code)) return internal_files_to_technical(r, 10045);
    return internal_files_to_technical(r, 10044, internal_suffix_ucsr, code);
  }
  if (!internal_end_fetch(r, f, &code)) return internal_files_to_technical(r, 10046, internal_suffix_ucsr, code);
  r->r[4].progress = internal_file_share(r, 95), r->r[4].delta = 0;
  const int32_t size = mstream_get_size(item.content);
  if (size < 0) return internal_files_to_technical(r, 10047);
  // An empty image is an error slide, not a technical error. The items are freed here because
  // region 1 is entered directly, without passing 413 or 414.
  if (size == 0) {
    if (!internal_genzsdl_raise_task_slide_error(r, 1001, item.file.name)) return internal_files_to_technical(r, 10048);
    internal_genzsdl_free_items(r);
    internal_genzsdl_enter(r, 1, 101);
    return 1;
  }
  // Counted as soon as the size is known, so the next image's limit takes this one into account.
  r->bytes_held += size;
  int32_t status = 0;
  if (manzsdl_hold_auxiliary_file_content(r->slide, item.identifier, item.content, &status) != 1) {
    return internal_files_to_technical(r, 10049, internal_suffix_zsdl, status);
  }
  // The manager keeps its own copy.
  mstream_clear(item.content);
  internal_genzsdl_next(r, 402);
  return 1;
}

// The three ways out after a fetch. 410 and 411 leave freeing the items to 413 and 414, which lead
// to regions 8 and 7; 412 goes directly to region 1 and so frees them itself.
int internal_files_leave(genzsdl_record* r, int32_t state) {
  const internal_fetch f = internal_current_fetch(r, internal_file_site);
  int32_t code = 0;
  switch (state) {
    case 410:
      if (internal_genzsdl_rerun(r)) {
        if (internal_end_fetch(r, f, &code)) return internal_files_to_technical(r, 10051);
        return internal_files_to_technical(r, 10050, internal_suffix_ucsr, code);
      }
      // As the task is being aborted anyway, a failed end is only recorded and the way to 413
      // stays open. The item's fetching flag is still set then, so freeing the items tries to end
      // the fetch again.
      if (!internal_end_fetch(r, f, &code) &&
          !internal_genzsdl_raise_technical_error(r, 10052, internal_suffix_ucsr, code)) {
        return 0;
      }
      internal_genzsdl_next(r, 413);
      return 1;
    case 411:
      if (internal_genzsdl_rerun(r)) {
        if (internal_end_fetch(r, f, &code)) return internal_files_to_technical(r, 10054);
        return internal_files_to_technical(r, 10053, internal_suffix_ucsr, code);
      }
      if (!internal_end_fetch(r, f, &code)) return internal_files_to_technical(r, 10055, internal_suffix_ucsr, code);
      internal_genzsdl_next(r, 414);
      return 1;
    default:  // 412
      if (internal_genzsdl_rerun(r)) {
        if (internal_end_fetch(r, f, &code)) return internal_files_to_technical(r, 10057);
        return internal_files_to_technical(r, 10056, internal_suffix_ucsr, code);
      }
      if (!internal_end_fetch(r, f, &code)) return internal_files_to_technical(r, 10058, internal_suffix_ucsr, code);
      internal_genzsdl_free_items(r);
      internal_genzsdl_enter(r, 1, 101);
      return 1;
  }
}

// 413 and 414: the items freed on the way out; a second run fails the step.
int internal_files_out(genzsdl_record* r, int32_t region) {
  // The re-run is noted first but acted on only after the freeing, so a second run leaves no items
  // behind either. Freeing twice does no harm, because the first call sets the array pointer to
  // null.
  const bool again = internal_genzsdl_rerun(r);
  internal_genzsdl_free_items(r);
  if (again) return 0;
  internal_genzsdl_enter(r, region, 0);
  return 1;
}

}  // namespace

// For callers that need only a yes or no. It follows the same rule as internal_continue: a clock
// that can't be read means the time is spent.
bool internal_genzsdl_time_spent(const genzsdl_record* r) {
  bool clock = false;
  const uint32_t elapsed = internal_elapsed(r, &clock);
  return !clock || elapsed >= genzsdl_time_limit_ms;
}

// Owns the teardown of the image array: running fetches are ended before their streams are
// destroyed, and the array goes last. Pointer, count and index are reset together, so a later call
// finds nothing to do. Any internal_fetch taken from an item is invalid afterwards.
void internal_genzsdl_free_items(genzsdl_record* r) {
  if (r->items != nullptr) {
    for (uint32_t i = 0; i < r->file_count; ++i) {
      internal_file_item& item = r->items[i];
      int32_t code = 0;
      // The outcome is ignored, since the item is given up whatever the call reports.
      if (item.fetching) manucsr_fetch_end(r->path, item.fetch_id, &code);
      mstream_object_destroy(item.content);
    }
    callmem_deallocate(r->items);
  }
  r->items = nullptr;
  r->file_count = 0;
  r->file_index = 0;
}

// Runs one step of region 2, chosen by its current state. A return of 0 means that the step
// failed.
int internal_genzsdl_region_fetch_document(genzsdl_record* r) {
  const internal_site& s = internal_document_site;
  const int32_t state = r->r[2].current;
  switch (state) {
    case 201:
      return internal_document_begin(r);
    case 202:
      return internal_fetch_state(r, s);
    case 203:
      return internal_cancelling_state(r, s, false);
    case 204:
      return internal_cancelling_state(r, s, true);
    case 205:
      return internal_answer_state(r, s);
    case 206: {
      const int ok = internal_document_end(r);
      // The end state itself doesn't look at the abort, so it is honoured here, after the fetch
      // was ended. The region test leaves a step alone that has already moved elsewhere.
      if (ok && r->abort && r->region == 2) internal_genzsdl_enter(r, 8, 0);
      return ok;
    }
    case 207:
    case 208: {
      const int ok = state == 207 ? internal_document_count(r) : internal_document_decode(r);
      // A successful decode has already entered region 3, and an abort overrides that with region
      // 8. A task that has moved to region 7 stays there.
      if (ok && r->abort && r->region != 7) internal_genzsdl_enter(r, 8, 0);
      return ok;
    }
    case 209:
    case 210:
    case 211:
      return internal_document_leave(r, state);
    default:
      return internal_genzsdl_fail(r, 10102);
  }
}

int internal_genzsdl_region_fetch_files(genzsdl_record* r) {
  const internal_site& s = internal_file_site;
  const int32_t state = r->r[4].current;
  // The states from 402 to 412 index the items, so without an array they would dereference null.
  // 401 creates the array, and 413 and 414 accept a missing one.
  if (state >= 402 && state <= 412 && r->items == nullptr) return internal_genzsdl_fail(r, 10059);
  switch (state) {
    case 401:
      return internal_files_prepare(r);
    case 402:
      return internal_files_next(r);
    case 403:
      return internal_files_identify(r);
    case 404:
      return internal_files_begin(r);
    case 405:
      return internal_fetch_state(r, s);
    case 406:
      return internal_cancelling_state(r, s, false);
    case 407:
      return internal_cancelling_state(r, s, true);
    case 408:
      return internal_answer_state(r, s);
    case 409:
      return internal_files_end(r);
    case 410:
    case 411:
    case 412:
      return internal_files_leave(r, state);
    case 413:
      return internal_files_out(r, 8);
    case 414:
      return internal_files_out(r, 7);
    default:
      return internal_genzsdl_fail(r, 10059);
  }
}

// Only the states in which a fetch can be running add the delta, capped at 100; elsewhere the
// fixed progress stands alone, so a leftover delta doesn't show. A region other than 2 is read by
// region 4's state numbers, and an unknown state gives -1.
int32_t internal_genzsdl_fetch_progress(const genzsdl_record* r) {
  const internal_region& g = r->r[r->region];
  const int32_t state = g.current;
  if (r->region == 2) {
    if (state == 200) return 0;
    if (state == 201 || (state >= 206 && state <= 211)) return g.progress;
    if (state >= 202 && state <= 205) return std::min(g.progress + g.delta, 100);
    return -1;
  }
  if (state == 400) return 0;
  if ((state >= 401 && state <= 404) || (state >= 409 && state <= 414)) return g.progress;
  if (state >= 405 && state <= 408) return std::min(g.progress + g.delta, 100);
  return -1;
}
