// The lookup region: the lookup file of the address fetched over HTTP from
// the name-system servers, one after another, and read as a lookup document.

#include "calltime/calltime.h"
#include "genznsl/genznsl_internal.h"
#include "hash/hash.h"
#include "mstream/mstream.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "znslva/znslva.h"

namespace {

constexpr int32_t internal_lookup_kind = 101;
constexpr int32_t internal_document_kind = 201;
constexpr int32_t internal_max_fetches = 64;
// Upper end of the progress shown while fetching. Step 505 sets progress to 20, so the bonus can
// add up to 40.
constexpr int32_t internal_bonus_ceiling = 60;
// Stands in for the response size while that is unknown: with 131072 bytes received the bonus is
// half of the room, 40 * 131072 / 262144 = 20.
constexpr int32_t internal_default_expected = 262144;

genznsl_step_t* internal_step(genznsl_state_t* st) { return &st->steps[5]; }

// Fails the run: records the technical error and leaves for `next` (513 to
// close up, 507 after a cancel, or 0 for zone state 9 at once).
int internal_technical(genznsl_state_t* st, int32_t code, int32_t source, int32_t detail, int32_t next) {
  // The callers choose next by what is still open: 507 after asking for a cancel, 513 when a fetch
  // or path may need closing, and 0 when nothing is open or the manager has been cleared.
  const int ok = internal_genznsl_raise_technical_error(st, code, source, detail);
  if (next == 0) {
    st->zone_state = 9;
  } else {
    internal_step(st)->next = next;
  }
  return ok;
}

// Follows the same three exits as internal_technical, but with a labelled message for the user.
int internal_user(genznsl_state_t* st, uint32_t label, int32_t rejected, int32_t next) {
  const int ok = internal_genznsl_raise_error(st, label, rejected);
  if (next == 0) {
    st->zone_state = 9;
  } else {
    internal_step(st)->next = next;
  }
  return ok;
}

void internal_cancel(genznsl_state_t* st) {
  // The outcome is dropped on purpose, as the callers report the problem that led to the cancel.
  // Where an abort is the reason, the code calls manucsr_fetch_cancel directly and does report a
  // failure.
  int32_t code = 0;
  manucsr_fetch_cancel(st->paths, st->fetch_id, &code);
}

// A step met twice in a row; true when it may run.
bool internal_fresh(genznsl_state_t* st, int32_t code, int* ok, bool clear_manager = false) {
  // Leaves *ok alone when the step may run, so callers start it at 1. Steps 506 and 507 do not
  // ask, because they repeat while the fetch goes on, and 508 has its own test since a fetch is
  // open there.
  genznsl_step_t* step = internal_step(st);
  if (step->last != step->current) return true;
  if (clear_manager) {
    // For steps that are entered with a fetch or path still open. Clearing the manager drops both,
    // and the flag is reset so that nobody tries to end a fetch that is gone.
    manucsr_clear(st->paths);
    st->fetch_begun = 0;
  }
  *ok = internal_technical(st, code, genznsl_detail_none, 0, 0);
  return false;
}

// True when the fetch has run for the time-out or the tick cannot be read.
bool internal_timed_out(const genznsl_state_t* st) {
  uint32_t now = 0;
  // An unreadable clock counts as a time-out, since otherwise the fetch could run without a limit.
  if (calltime_tick_now(&now) != 1) return true;
  // Unsigned subtraction survives the wrap of the tick counter: a start of 4294967290 and a
  // present tick of 10 give 16 elapsed milliseconds.
  return static_cast<uint32_t>(now - st->fetch_start) >= genznsl_fetch_timeout_ms;
}

void internal_update_bonus(genznsl_state_t* st) {
  // A size of zero or less is replaced by the default, which also keeps the divisor below
  // positive.
  const int64_t expected =
      st->fetch_progress.response_size > 0 ? st->fetch_progress.response_size : internal_default_expected;
  int64_t received = st->fetch_progress.response_received;
  // Clamped to 0 up to expected, so a response longer than announced cannot push progress past the
  // ceiling.
  if (received < 0) received = 0;
  if (received > expected) received = expected;
  const int64_t room = internal_bonus_ceiling - internal_step(st)->progress;
  // Multiplies in 64 bits before dividing, as the fraction alone would truncate to 0. With
  // progress 20, 250 of 1000 bytes give 40 * 250 / 1000 = 10.
  st->fetch_bonus = room > 0 ? static_cast<int32_t>(room * received / expected) : 0;
}

// Ends the fetch and closes the path. 1, or 0 with the manager cleared and the
// failing operation's code in *code (1 ending, 2 closing) and *status.
int internal_end_and_close(genznsl_state_t* st, int32_t* which, int32_t* status) {
  // The fetch is ended before its path is closed. Calling this with nothing open does nothing and
  // returns 1, so the final steps can use it without knowing how far the run came.
  int32_t code = 0;
  if (st->fetch_begun) {
    // Reset before the call, so a fetch whose ending fails is not ended a second time.
    st->fetch_begun = 0;
    if (manucsr_fetch_end(st->paths, st->fetch_id, &code) != 1) {
      manucsr_clear(st->paths);
      *which = 1;
      *status = code;
      return 0;
    }
  }
  if (manucsr_path_is_open(st->paths) && manucsr_path_close(st->paths, &code) != 1) {
    manucsr_clear(st->paths);
    *which = 2;
    *status = code;
    return 0;
  }
  return 1;
}

// The network identifier and location of a path block, read by the field
// reader. 1/0.
int internal_path_location(ustring_object_t path, ustring_object_t network, ustring_object_t location) {
  // The reader is initialised first, then gives up its two values into the caller's strings, and
  // is destroyed on success and failure alike.
  const ucsrfields_object_t reader = ucsrfields_object_create();
  if (reader == 0) return 0;
  ucsrva_check_result_t result{};
  int32_t code = 0;
  const int ok = ucsrfields_init(reader, ucsrva_kind_path, path, &result) == 1 &&
                 ustring_full_copy(network, ucsrfields_get_path_network_ref(reader)) == 1 &&
                 ucsrfields_get_fields_value(reader, "location", location, 1, &code) == 1;
  ucsrfields_object_destroy(reader);
  return ok;
}

// Builds the request target from the lookup file name: three folders taken from the SHA-1 of the
// name, then the name itself. A name abc, whose digest starts a9 99 3e, would give /a9/99/3e/abc.
int internal_step_501(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10029, &ok)) return ok;
  const mstring_object_t name = mstring_object_create();
  if (name == 0) return internal_technical(st, 10030, genznsl_detail_none, 0, 0);
  const mstring_object_t folder = mstring_object_create();
  if (folder == 0) {
    mstring_object_destroy(name);
    return internal_technical(st, 10031, genznsl_detail_none, 0, 0);
  }
  int32_t status = 0;
  int32_t code = 0;
  if (znslva_build_lookup_file_name(st->address, name, &status) != 1) {
    // A status from the address code selects 10032, the one code that is reported with that status
    // as its detail.
    code = status != 0 ? 10032 : 10033;
  }
  uint8_t digest[20] = {};
  // The name has to fit these 256 bytes to be hashed; a failed copy or hash ends in 10034.
  uint8_t buffer[256] = {};
  uint32_t written = 0;
  if (code == 0 && (mstring_save_to_buffer(sizeof buffer, buffer, name, &written) != 1 ||
                    hash_sha1_from_buffer(digest, written, buffer) != 1)) {
    code = 10034;
  }
  if (code == 0) {
    static constexpr char hex[] = "0123456789abcdef";
    // Three of the twenty digest bytes are used, each as a slash and two lower-case hex digits,
    // high half first. Servers are asked for exactly this layout, so changing it changes which
    // file is found.
    for (int i = 0; i < 3 && code == 0; ++i) {
      if (mstring_multi_byte_extend3(folder, '/', static_cast<uint8_t>(hex[digest[i] >> 4]),
                                     static_cast<uint8_t>(hex[digest[i] & 15])) != 1) {
        code = 10034;
      }
    }
    if (code == 0 && mstring_byte_extend(folder, '/') != 1) code = 10034;
  }
  if (code == 0 && (mstring_concat(folder, name) != 1 || stringconv_ustring_from_mstring_ascii(st->target, folder) != 1)) {
    code = 10035;
  }
  // Released before the code is examined, so each failure above leaves through the same place
  // without leaking the strings.
  mstring_object_destroy(name);
  mstring_object_destroy(folder);
  if (code != 0) {
    return internal_technical(st, code, code == 10032 ? genznsl_detail_izap : genznsl_detail_none, status, 0);
  }
  internal_step(st)->progress = 5;
  internal_step(st)->next = 502;
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_502(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10036, &ok)) return ok;
  // The limit is checked before the loop writes to server_slots. An empty list is accepted here
  // and answered by step 504 with user error 957.
  const int32_t n = blist_get_count(st->servers);
  if (n < 0) return internal_technical(st, 10037, genznsl_detail_none, 0, 0);
  if (n > genznsl_max_servers) return internal_technical(st, 10038, genznsl_detail_none, 0, 0);
  for (int32_t i = 0; i < n; ++i) {
    const ustring_object_t s = blist_get_item(st->servers, static_cast<uint32_t>(i));
    if (!ustring_object_is(s) || ustring_is_empty(s)) return internal_technical(st, 10038, genznsl_detail_none, 0, 0);
    // The slot takes the handle the list returns; no new string is created and none is destroyed
    // in this region.
    st->server_slots[i] = s;
  }
  st->server_count = n;
  st->server_index = 0;
  internal_step(st)->progress = 10;
  // Skips 503, which cleans up after a server, because none has been asked yet.
  internal_step(st)->next = 504;
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_503(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10039, &ok, true)) return ok;
  int32_t which = 0, status = 0;
  // Gets rid of a failed server's fetch and path before the next server is tried, since step 505
  // opens a new path in the same manager.
  if (internal_end_and_close(st, &which, &status) != 1) {
    return internal_technical(st, which == 1 ? 10040 : 10041, genznsl_detail_ucsr, status, 0);
  }
  // Blocks already taken from the failed server must not end up in the next server's document, so
  // both the text and the parsed lookup are emptied.
  manznsl_clear(st->lookup);
  mstring_clear(st->document);
  internal_step(st)->progress = 10;
  internal_step(st)->next = 504;
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_504(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10042, &ok)) return ok;
  // The first visit keeps index 0 and later visits advance by one. With two servers the visits see
  // 0, 1 and then 2, which reaches the count and ends the run with 957.
  if (!st->first_server_taken) {
    st->first_server_taken = 1;
  } else {
    ++st->server_index;
  }
  if (st->server_index >= st->server_count) return internal_user(st, 957, 0, 0);
  internal_step(st)->progress = 15;
  internal_step(st)->next = 505;
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_505(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10043, &ok)) return ok;
  ucsrva_check_result_t result{};
  // Opens the path of the chosen server, begins the fetch and starts the clock, in that order. A
  // failure after the opening clears the manager, so the run can end at once without passing
  // through 513.
  if (manucsr_path_open(st->paths, st->server_slots[st->server_index], internal_max_fetches, &result) != 1) {
    return internal_technical(st, 10044, genznsl_detail_ucsr, result.code, 0);
  }
  const manucsr_fetch_limits_t limits{manucsr_max_body, manucsr_max_body};
  int32_t code = 0;
  if (manucsr_fetch_begin(st->paths, st->target, manucsr_kind_static, &limits, &st->fetch_id, &code) != 1) {
    manucsr_clear(st->paths);
    return internal_technical(st, 10045, genznsl_detail_ucsr, code, 0);
  }
  // Set as soon as the fetch exists; internal_end_and_close relies on this flag to know there is
  // something to end.
  st->fetch_begun = 1;
  if (calltime_tick_now(&st->fetch_start) != 1) {
    manucsr_clear(st->paths);
    st->fetch_begun = 0;
    return internal_technical(st, 10046, genznsl_detail_none, 0, 0);
  }
  st->fetch_bonus = 0;
  internal_step(st)->progress = 20;
  internal_step(st)->next = 506;
  // Returns without calling internal_genznsl_aborted, unlike the steps before it. With a fetch
  // open, step 506 reads st->abort itself and turns it into a cancel.
  return 1;
}

// The time-out asks the cancel first, so that step 513 ends a cancelled fetch.
int internal_time_out(genznsl_state_t* st) {
  internal_cancel(st);
  return internal_user(st, 968, 0, 507);
}

int internal_failure(genznsl_state_t* st) {
  int32_t kind = 0, code = 0;
  manucsr_fetch_error_t error{};
  // Being unable to learn the reason is an error of its own, and still goes to 513 so that the
  // fetch is closed.
  if (manucsr_fetch_get_error(st->paths, st->fetch_id, &kind, &error, &code) != 1) {
    return internal_technical(st, 10053, genznsl_detail_ucsr, code, 513);
  }
  switch (kind) {
    // These two failures move on to the next server through 503. The remaining kinds end the run,
    // so a file reported missing by one server is not looked for on another.
    case manucsr_failure_location:
    case manucsr_failure_unreadable:
      internal_step(st)->next = 503;
      return 1;
    case manucsr_failure_missing: return internal_user(st, 958, 1, 513);
    case manucsr_failure_too_large: return internal_user(st, 960, 0, 513);
    case manucsr_failure_unreachable:
    case manucsr_failure_proxy: return internal_user(st, 957, 0, 513);
    case manucsr_failure_internal: return internal_technical(st, 10054, genznsl_detail_ucsr, 7, 513);
    default: return internal_technical(st, 10055, genznsl_detail_ucsr, kind, 513);
  }
}

// Takes one block from the fetch through a temporary stream into st->document. Step 506 has
// already set next to 506, so a plain return of 1 carries on with the fetch.
int internal_take_block(genznsl_state_t* st) {
  const mstream_object_t body = mstream_object_create();
  if (body == 0) {
    internal_cancel(st);
    return internal_technical(st, 10049, genznsl_detail_none, 0, 507);
  }
  int32_t code = 0;
  if (manucsr_fetch_get_block(st->paths, st->fetch_id, body, &code) != 1) {
    mstream_object_destroy(body);
    internal_cancel(st);
    return internal_technical(st, 10050, genznsl_detail_ucsr, code, 507);
  }
  const int copied = mstream_save_to_mstring(st->document, 0, body);
  mstream_object_destroy(body);
  if (!copied) return internal_technical(st, 10051, genznsl_detail_none, 0, 513);
  // An abort cancels the fetch but stays on step 506, which then watches it pass through
  // cancelling to cancelled and leaves for 512.
  if (st->abort) {
    if (manucsr_fetch_cancel(st->paths, st->fetch_id, &code) != 1) {
      return internal_technical(st, 10052, genznsl_detail_ucsr, code, 507);
    }
    return 1;
  }
  // Checked after each block too, since a server that keeps delivering data might otherwise never
  // meet the limit.
  if (internal_timed_out(st)) return internal_time_out(st);
  return 1;
}

int internal_step_506(genznsl_state_t* st) {
  // Reset before each call, so figures from an earlier round cannot be taken for new ones when the
  // bonus is worked out.
  st->fetch_progress = {-1, 0, -1, 0};
  int32_t state = 0, code = 0;
  if (manucsr_fetch_proceed(st->paths, st->fetch_id, &state, &st->fetch_progress, &code) != 1) {
    return internal_technical(st, 10047, genznsl_detail_ucsr, code, 513);
  }
  internal_update_bonus(st);
  genznsl_step_t* step = internal_step(st);
  // Staying on 506 is the default. The branches below overwrite next when the state calls for
  // another step, and the error helpers do the same.
  step->next = 506;
  switch (state) {
    case manucsr_state_running:
      if (st->abort) {
        // Just asks for the cancel. The run ends as cancelled, not failed, once a later round sees
        // the cancelled state and goes to 512.
        if (manucsr_fetch_cancel(st->paths, st->fetch_id, &code) != 1) {
          return internal_technical(st, 10048, genznsl_detail_ucsr, code, 513);
        }
        return 1;
      }
      return internal_timed_out(st) ? internal_time_out(st) : 1;
    case manucsr_state_block_ready: return internal_take_block(st);
    case manucsr_state_question:
      // Question and answerer are emptied first, so step 508 starts with nothing left from an
      // earlier question.
      ustring_clear(st->question);
      ucsranswer_clear(st->answerer);
      if (manucsr_fetch_get_question(st->paths, st->fetch_id, st->question, &code) != 1) {
        internal_cancel(st);
        return internal_technical(st, 10056, genznsl_detail_ucsr, code, 507);
      }
      step->next = 508;
      return 1;
    case manucsr_state_answer_awaited: {
      // Hands over the answer built by step 508. The question and its answerer have served their
      // purpose and are cleared whether or not the answer was taken.
      const int set = manucsr_fetch_set_answer(st->paths, st->fetch_id, st->answer, &code);
      ustring_clear(st->question);
      ucsranswer_clear(st->answerer);
      if (set != 1) {
        internal_cancel(st);
        return internal_technical(st, 10057, genznsl_detail_ucsr, code, 507);
      }
      return 1;
    }
    case manucsr_state_done: step->next = 509; return 1;
    case manucsr_state_cancelling: return 1;
    case manucsr_state_cancelled: step->next = 512; return 1;
    case manucsr_state_failed: return internal_failure(st);
    // Neither state belongs in this exchange, so reaching one is a technical error; the fetch is
    // cancelled because it is still open.
    case manucsr_state_block_wanted:
    case manucsr_state_stopped:
      internal_cancel(st);
      return internal_technical(st, 10058, genznsl_detail_none, 0, 507);
    default:
      internal_cancel(st);
      return internal_technical(st, 10059, genznsl_detail_ucsr, state, 507);
  }
}

int internal_step_507(genznsl_state_t* st) {
  // Waits out a cancel that follows an error. It repeats while the fetch reports cancelling, then
  // goes to 513; a failed proceed also goes there and is not recorded, since the run already has
  // its error.
  st->fetch_progress = {-1, 0, -1, 0};
  int32_t state = 0, code = 0;
  const int proceeded = manucsr_fetch_proceed(st->paths, st->fetch_id, &state, &st->fetch_progress, &code);
  internal_update_bonus(st);
  internal_step(st)->next = (proceeded == 1 && state == manucsr_state_cancelling) ? 507 : 513;
  return 1;
}

int internal_step_508(genznsl_state_t* st) {
  int ok = 1;
  genznsl_step_t* step = internal_step(st);
  // The repeat test is written out here because a fetch is open: it must be cancelled and waited
  // for in 507, while internal_fresh would end the zone at once.
  if (step->last == step->current) {
    internal_cancel(st);
    return internal_technical(st, 10060, genznsl_detail_none, 0, 507);
  }
  if (ucsranswer_init(st->answerer, st->question) != 1) {
    internal_cancel(st);
    return internal_technical(st, 10061, genznsl_detail_none, 0, 507);
  }
  const int32_t component = ucsranswer_get_component_id(st->answerer);
  // Answers are built just for the tcp, http and fs components. A question from another one ends
  // the run with 10063.
  if (component != ucsranswer_component_tcp && component != ucsranswer_component_http &&
      component != ucsranswer_component_fs) {
    internal_cancel(st);
    return internal_technical(st, 10063, genznsl_detail_none, 0, 507);
  }
  // Emptied before building, so it holds this answer alone when step 506 passes it on in the
  // awaited state.
  ustring_clear(st->answer);
  if (ucsranswer_build_answer(st->answerer, st->answer) != 1) {
    internal_cancel(st);
    return internal_technical(st, 10062, genznsl_detail_ucsr, 0, 507);
  }
  // An abort noticed here goes back to 506 like the normal case, and that step follows the
  // cancelled fetch to its end.
  if (st->abort) {
    int32_t code = 0;
    if (manucsr_fetch_cancel(st->paths, st->fetch_id, &code) != 1) {
      ok = internal_technical(st, 10064, genznsl_detail_ucsr, code, 507);
      return ok;
    }
  }
  step->next = 506;
  return ok;
}

int internal_step_509(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10065, &ok, true)) return ok;
  int32_t which = 0, status = 0;
  // The document is complete in st->document, so the connection is given up before parsing. A
  // later failure that goes to 513 then finds nothing left to close.
  if (internal_end_and_close(st, &which, &status) != 1) {
    return internal_technical(st, which == 1 ? 10066 : 10067, genznsl_detail_ucsr, status, 0);
  }
  internal_step(st)->progress = 75;
  internal_step(st)->next = 510;
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_510(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10068, &ok)) return ok;
  int32_t status = 0;
  internal_step(st)->progress = 90;
  // The requested address goes in with the document, and an answer about another address comes
  // back as its own status. Faults of the document become user errors; wrong arguments or a second
  // run become technical errors that carry the status.
  if (manznsl_parse_lookup_perform(st->lookup, st->address, internal_lookup_kind, internal_document_kind, st->document,
                                   &status) != 1) {
    switch (status) {
      case manznsl_empty: return internal_user(st, 959, 0, 513);
      case manznsl_too_large: return internal_user(st, 960, 0, 513);
      case manznsl_not_utf8: return internal_user(st, 961, 0, 513);
      case manznsl_xml_error: return internal_user(st, 962, 0, 513);
      case manznsl_protected: return internal_user(st, 965, 0, 513);
      case manznsl_invalid: return internal_user(st, 964, 0, 513);
      case manznsl_other_address: return internal_user(st, 966, 0, 513);
      case manznsl_bad_argument:
      case manznsl_bad_lookup_kind:
      case manznsl_bad_document_kind:
      case manznsl_already_performed: return internal_technical(st, 10069, genznsl_detail_znsl, status, 513);
      default: return internal_technical(st, 10070, genznsl_detail_znsl, status, 513);
    }
  }
  internal_step(st)->next = 511;
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_511(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10071, &ok)) return ok;
  const manizap_zivaron_address_object_t preferred = manizap_zivaron_address_object_create();
  if (preferred == 0) return internal_technical(st, 10072, genznsl_detail_none, 0, 513);
  int32_t code = 0, status = 0;
  const nlist_int32_object_t points = nlist_int32_object_create();
  int result = 1;
  int32_t online = 0, count = 0;
  // Each branch runs just when the ones before it succeeded, so one failure is recorded at most
  // and the fields after it are not read. The online test comes before the documents and the home
  // slide, so an offline site is reported as such.
  if (manznsl_parse_lookup_get_preferred_form(st->lookup, preferred, &code) != 1) {
    result = internal_technical(st, 10073, genznsl_detail_znsl, code, 513);
  } else if (points == 0 ||
             internal_genznsl_zivaron_address_get_data(preferred, points, 0, 0, 0, 0, &status) != 1 ||
             stringconv_ustring_from_nlist(st->preferred_form, points) != 1) {
    result = internal_technical(st, 10074, genznsl_detail_izap, status, 513);
  } else if (manznsl_parse_lookup_get_site_is_online(st->lookup, &online, &code) != 1) {
    result = internal_technical(st, 10075, genznsl_detail_znsl, code, 513);
  } else if (!online) {
    result = internal_user(st, 967, 1, 513);
  } else if (manznsl_parse_lookup_get_zsdl_documents_info(st->lookup, &st->zsdl_version, &st->zsdl_encoding,
                                                          &code) != 1) {
    result = internal_technical(st, 10076, genznsl_detail_znsl, code, 513);
  } else if (manznsl_parse_lookup_get_zsdl_home_slide(st->lookup, st->home_slide_file, &code) != 1) {
    result = internal_technical(st, 10077, genznsl_detail_znsl, code, 513);
  } else if (manznsl_parse_lookup_get_site_root_dir_count(st->lookup, &count, &code) != 1 || count < 1 ||
             count > genznsl_max_root_paths) {
    result = internal_technical(st, 10078, genznsl_detail_znsl, code, 513);
  } else {
    st->root_path_count = count;
    // next doubles as the failure mark: step 510 left it at 511, and the error helpers change it
    // to 513, which stops the loop and is tested again after the clean-up. Setting next earlier in
    // this step would break both tests.
    for (int32_t i = 0; i < count && internal_step(st)->next == 511; ++i) {
      if (manznsl_parse_lookup_get_site_root_dir(st->lookup, i, st->root_paths[i], &code) != 1) {
        result = internal_technical(st, 10079, genznsl_detail_znsl, code, 513);
      } else if (genznsl_lookup_root_allowed(st->server_slots[st->server_index], st->root_paths[i]) != 1) {
        result = internal_user(st, 964, 0, 513);
      }
    }
  }
  if (points != 0) nlist_int32_object_destroy(points);
  manizap_zivaron_address_object_destroy(preferred);
  if (internal_step(st)->next != 511) return result;
  internal_step(st)->progress = 100;
  internal_genznsl_enter(st, 6);
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_512(genznsl_state_t* st) {
  int ok = 1;
  if (!internal_fresh(st, 10080, &ok, true)) return ok;
  int32_t which = 0, status = 0;
  if (internal_end_and_close(st, &which, &status) != 1) {
    return internal_technical(st, which == 1 ? 10081 : 10082, genznsl_detail_ucsr, status, 0);
  }
  internal_step(st)->progress = 100;
  // State 8 marks a run that was cancelled, reached through the cancelled state in step 506;
  // failures end in 9.
  st->zone_state = 8;
  return 1;
}

int internal_step_513(genznsl_state_t* st) {
  int32_t which = 0, status = 0;
  // The result is ignored because the error that led here has been recorded already, and a failed
  // close clears the manager anyway.
  internal_end_and_close(st, &which, &status);
  internal_step(st)->progress = 100;
  st->zone_state = 9;
  return 1;
}

}  // namespace

// A lookup document arrives unsigned over plain HTTP: its root may only name a
// web server of the same location class as the name server that sent it, so
// that a forged document cannot make the player read local folders or reach
// loopback or private hosts.
int genznsl_lookup_root_allowed(ustring_object_t server_path, ustring_object_t root_path) {
  // Strings 0 and 1 take network and location of the root, 2 and 3 those of the server. Both
  // networks must be IP_DNS_TCP_HTTP and both locations equal; an unreadable path or a failed
  // creation also gives 0, so doubt means refusal.
  const ustring_object_t strings[4] = {ustring_object_create(), ustring_object_create(), ustring_object_create(),
                                       ustring_object_create()};
  bool ok = strings[0] != 0 && strings[1] != 0 && strings[2] != 0 && strings[3] != 0;
  ok = ok && internal_path_location(root_path, strings[0], strings[1]) == 1 &&
       internal_path_location(server_path, strings[2], strings[3]) == 1 &&
       ustring_same_string(strings[0], "IP_DNS_TCP_HTTP") == 1 && ustring_same_string(strings[2], "IP_DNS_TCP_HTTP") == 1 &&
       ustring_same_value(strings[1], strings[3]) == 1;
  for (ustring_object_t s : strings) {
    if (s != 0) ustring_object_destroy(s);
  }
  return ok ? 1 : 0;
}

int internal_genznsl_zal_release(genznsl_state_t* st) {
  int32_t which = 0, status = 0;
  // A failed end or close still counts as released when the manager object is valid, because
  // internal_end_and_close has cleared it by then.
  return internal_end_and_close(st, &which, &status) == 1 || manucsr_object_is(st->paths) ? 1 : 0;
}

// Runs one step per call. The plain course is 501, 502, 504, 505, 506, 509, 510, 511, with 508
// answering questions and returning to 506, and 503 leading back to 504 for the next server.
// Errors during a fetch leave through 507 or 513, an abort through 512.
int internal_genznsl_region_zal_do_zone(genznsl_state_t* st) {
  switch (internal_step(st)->current) {
    case 501: return internal_step_501(st);
    case 502: return internal_step_502(st);
    case 503: return internal_step_503(st);
    case 504: return internal_step_504(st);
    case 505: return internal_step_505(st);
    case 506: return internal_step_506(st);
    case 507: return internal_step_507(st);
    case 508: return internal_step_508(st);
    case 509: return internal_step_509(st);
    case 510: return internal_step_510(st);
    case 511: return internal_step_511(st);
    case 512: return internal_step_512(st);
    case 513: return internal_step_513(st);
    default: return internal_technical(st, 10083, genznsl_detail_none, 0, 0);
  }
}
