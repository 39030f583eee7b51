/*
 * Drives an HTTP exchange over TCP, direct or through a proxy, as a state machine that the caller
 * advances one step per proceed. Opening a path hands its fields to four helper objects (ip, dns,
 * tcp, http), and a fetch then runs through questions, resolving, connecting, building, sending,
 * receiving and parsing. `state` tells the caller what is wanted of it, while `step` holds the
 * next action, so the caller's set and get calls mostly just move the state back to running. One
 * record serves one fetch at a time; the address table and a kept connection outlive the fetch and
 * serve the next one. The code takes no lock of its own.
 */
#include "manucsr4idthr0/manucsr4idthr0.h"

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "platform/unit.h"
#include "ucsrdns/ucsrdns.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrip/ucsrip.h"
#include "ucsrtcp/ucsrtcp.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"

namespace {

// The next action of a fetch, which the caller does not see. A step that has to wait returns with
// `step` unchanged, so the next proceed runs it again.
enum internal_step : int32_t {
  step_idle = 300,
  step_questions = 301,
  step_resolve = 302,
  step_connect = 303,
  step_handshake = 304,
  step_build = 305,
  step_send = 306,
  step_receive = 307,
  step_parse = 308,
  step_close = 309,
  step_keep = 310,
};

// Upper bound of one send or one receive, and the size of the record's buffer. A request of 40000
// bytes takes at least three send steps: 15360, 15360 and 9280.
constexpr uint32_t internal_chunk = 15360;
constexpr uint64_t internal_reuse_seconds = 60;
constexpr const char* internal_network = "IP_DNS_TCP_HTTP";

struct internal_record {
  int32_t open;
  int32_t max_fetches;
  ucsrip_object_t ip;
  ucsrdns_object_t dns;
  ucsrtcp_object_t tcp;
  ucsrhttp_object_t http;
  // The component whose question is open, tcp or http. It routes both the reading of the question
  // and the answer, and goes back to 0 once an answer is taken.
  int32_t question;
  // The component that ended the fetch. It selects whose error is reported and has a meaning only
  // in the failed state.
  int32_t failed;
  int32_t kind;
  int32_t request_limit;
  int32_t response_limit;
  int32_t state;
  // -1 while unknown. Between set_block and the build it is the size of the client's body; after
  // the build it is the size of the whole request.
  int32_t request_size;
  int32_t sent;
  int32_t content_length;
  int32_t body_length;
  int32_t step;
  int32_t restarts;     // restarts of this fetch after a lost connection
  int32_t peer_closed;  // the server closed the connection of this exchange
  int32_t lost;         // a loss the driver saw itself, reported as {1, 2}
  // Time of the last resolving whose table the tcp object took; 0 means that the table must not be
  // reused.
  uint64_t resolved_at;
  ustring_object_t proxy_answer;  // the proxy answer of this fetch's first attempt
  // Shared by sending and receiving, which never overlap because a proceed runs a single step.
  uint8_t chunk[internal_chunk];
  mstream_object_t request;
  mstream_object_t response;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Asks for the bytes at their present size and zeroes them before shrinking, since setting the
// size to 0 is not by itself an erasure. An empty or invalid stream skips the zeroing.
void internal_wipe_stream(mstream_object_t s) {
  const int32_t size = mstream_get_size(s);
  uint8_t* bytes = nullptr;
  if (size > 0 && mstream_set_size_for_overwrite(s, static_cast<uint32_t>(size), &bytes) == 1) {
    callmem_zero_secure(bytes, static_cast<uint32_t>(size));
  }
  mstream_set_size(s, 0);
  mstream_set_position(s, 0);
}

// The response holds no secret: emptied, its array kept for the next one.
void internal_empty_stream(mstream_object_t s) {
  mstream_set_size(s, 0);
  mstream_set_position(s, 0);
}

// -1 marks a size not known yet, because 0 is a valid size for a body.
void internal_progress_reset(internal_record* r) {
  r->request_size = -1;
  r->sent = 0;
  r->content_length = -1;
  r->body_length = 0;
}

// Brings the record back to a closed path with no fetch. The record's handles must exist already.
// A failure does not stop the work: the remaining parts are still reset, and false is returned at
// the end.
bool internal_reset(internal_record* r) {
  r->open = 0;
  r->max_fetches = 0;
  r->question = 0;
  r->failed = 0;
  r->kind = 200;
  r->request_limit = 0;
  r->response_limit = 0;
  r->state = manucsr_state_idle;
  internal_progress_reset(r);
  r->step = step_idle;
  r->restarts = 0;
  r->peer_closed = 0;
  r->lost = 0;
  r->resolved_at = 0;
  ustring_clear(r->proxy_answer);
  platform_memset(r->chunk, 0, sizeof r->chunk);
  bool ok = ucsrip_clear(r->ip) == 1 && ucsrip_init(r->ip, 1) == 1;
  // `ok` stands last in the condition so that an earlier failure cannot skip the calls on this
  // line; the lines below do the same.
  ok = ucsrdns_clear(r->dns) == 1 && ucsrdns_init(r->dns, 1) == 1 && ok;
  ok = ucsrhttp_clear(r->http) == 1 && ucsrhttp_init(r->http, 1) == 1 && ok;
  // Comes after dns and http because the tcp object is initialised with their handles.
  ok = ucsrtcp_clear(r->tcp) == 1 && ucsrtcp_init(r->tcp, 1, r->dns, r->http) == 1 && ok;
  internal_wipe_stream(r->request);
  internal_empty_stream(r->response);
  return ok;
}

bool internal_now(uint64_t* now) { return calltime_timestamp_now(now) == 1; }

// --- the path check ------------------------------------------------------------

using internal_value_check = int32_t (*)(ustring_object_t value);

// Like the other checks of the table, returns 200 for an accepted value and otherwise the code
// that becomes the verdict on the path.
int32_t internal_check_location(ustring_object_t v) {
  for (const char* w : {"public", "private", "loopback"}) {
    if (ustring_same_string(v, w) == 1) return 200;
  }
  return 300007;
}
int32_t internal_check_domain(ustring_object_t v) { return ucsrva_is_domain_name(v, nullptr) == 1 ? 200 : 300013; }
int32_t internal_check_port(ustring_object_t v) { return ucsrtcp_check_port(v, nullptr); }
int32_t internal_check_version(ustring_object_t v) {
  return ustring_same_string(v, "1.0") == 1 || ustring_same_string(v, "1.1") == 1 ? 200 : 300007;
}

// One field a path may hold. The check runs only when the field is present; an optional field may
// be absent without a refusal.
struct internal_path_item {
  const char* key;
  bool optional;
  internal_value_check check;
};

// The order is part of the rule: fields are matched row by row, so the same fields in another
// order are refused. An optional row in the middle would need care, as an unmatched one ends the
// walk while fields remain.
constexpr internal_path_item _internal_manucsr4idthr0_path_items_table[] = {
    {"location", false, internal_check_location},   {"domain-name", false, internal_check_domain},
    {"port", false, internal_check_port},           {"directory", false, ucsrhttp_check_directory},
    {"http-version", true, internal_check_version},
};

// Judges a path without touching any back-end object, in two passes: the general form and network
// name first, then the fields against the table. The second number of the verdict is the index of
// the field at fault, 0 where no field is concerned.
ucsrswitch_path_check_t internal_check_path(ustring_object_t path) {
  if (!ustring_object_is(path)) return {300001, 0};
  const ustring_object_t network = ustring_object_create();
  if (network == 0) return {305001, 0};
  ucsrva_check_result_t result{};
  const int generic = ucsrva_validate_path_generic(path, network, &result);
  // Compared before the string is destroyed but judged only after the general result, so a
  // malformed block is reported as such and not as another network.
  const bool ours = ustring_same_string(network, internal_network) == 1;
  ustring_object_destroy(network);
  if (generic != 1) {
    // Codes from the XML base upwards pass through unchanged, resource codes 305000 to 309998
    // become 305001, and the rest become 300002.
    const int32_t c = result.code;
    if (c >= ucsrva_xml_error_base) return {c, 0};
    if (c >= 305000 && c <= 309998) return {305001, 0};
    return {300002, 0};
  }
  if (!ours) return {300003, 0};
  ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(5);
  if (set == nullptr) return {305002, 0};
  int32_t code = 0;
  ucsrswitch_path_check_t verdict{200, 0};
  if (ucsrva_fieldset_from_ucsr_block(set, ucsrva_kind_path, path, &code) != 1) {
    verdict = {code == 8 ? 300004 : 305003, 0};
  } else {
    // `f` counts matched fields and moves only on a match. With location, domain-name and
    // directory given, the port row meets directory at f = 2 and gives {300005, 2}. With the four
    // required fields followed by an unknown one, the optional row gives {300006, 4}. With just
    // the four, f equals `used` and the verdict stays 200.
    uint32_t f = 0;
    for (const internal_path_item& row : _internal_manucsr4idthr0_path_items_table) {
      if (f < set->used && ustring_same_string(set->items[f].key, row.key) == 1) {
        const int32_t c = row.check(set->items[f].value);
        if (c != 200) {
          verdict = {c, static_cast<int32_t>(f)};
          break;
        }
        ++f;
      } else if (!row.optional) {
        verdict = {300005, static_cast<int32_t>(f)};
        break;
      } else if (f < set->used) {
        verdict = {300006, static_cast<int32_t>(f)};
        break;
      }
    }
    if (verdict.code == 200 && f < set->used) verdict = {300006, static_cast<int32_t>(f)};
  }
  ucsrtoolbox_fieldset_destroy(set);
  return verdict;
}

// --- fetch helpers ---------------------------------------------------------------

// Ends the fetch: a server, the network or a response failed.
void internal_fail(internal_record* r, int32_t component) {
  // The caller gets this state from a proceed that returns 1: a failed fetch is a regular outcome,
  // unlike an internal failure, which returns 0 with a code.
  r->state = manucsr_state_failed;
  r->failed = component;
  r->step = step_idle;
}

// A machinery failure: the connection is closed, the state stays.
int internal_internal(internal_record* r, int32_t code, int32_t* out) {
  ucsrtcp_close_transport(r->tcp);
  *out = code;
  return 0;
}

// A GET may be sent twice; a POST may have been taken before the loss.
bool internal_repeatable(const internal_record* r) { return r->kind == manucsr_kind_static || r->kind == 203; }

// A lost connection: a repeatable exchange starts again once per fetch, from
// the proxy question, so that a restart takes the same way as the first
// attempt; any other ends as a second loss would.
void internal_restart(internal_record* r, bool close) {
  // With restarts at 0, a lost GET goes on below and the count becomes 1; a second loss ends here.
  // `lost` makes get_error build the error itself, since the tcp object may have none to report
  // for a loss noticed here.
  if (r->restarts >= 1 || !internal_repeatable(r)) {
    if (close) ucsrtcp_close_transport(r->tcp);
    r->lost = 1;
    internal_fail(r, manucsr4idthr0_component_tcp);
    return;
  }
  ++r->restarts;
  if (close) ucsrtcp_close_transport(r->tcp);
  // Part of a response may have arrived before the loss; the new attempt must not append to it or
  // parse on from it.
  internal_empty_stream(r->response);
  ucsrhttp_response_clear(r->http);
  ucsrtcp_proxy_restart(r->tcp);
  r->sent = 0;
  r->peer_closed = 0;
  r->step = step_questions;
}

// A proxy answer taken. The restart of a fetch sends the credentials the user
// gave in it again, without asking, only through the proxy they were given
// for: an answer naming another one gets them only if it asks.
void internal_proxy_taken(internal_record* r, ustring_object_t answer) {
  // First attempt: just remember the answer. A failed copy is cleared so that nothing partial can
  // match later.
  if (r->restarts == 0) {
    if (ustring_full_copy(r->proxy_answer, answer) != 1) ustring_clear(r->proxy_answer);
    return;
  }
  // An empty memory means that no answer was kept, so it must not count as equal to anything.
  if (ustring_is_empty(r->proxy_answer) != 1 && ustring_same_value(r->proxy_answer, answer) == 1) {
    ucsrhttp_request_resume_credentials(r->http);
  }
}

// Runs the current step and chooses the next. Returns 1 for progress, waiting, a question and also
// a failed fetch, which shows only in the state; returns 0 with a code for an internal failure.
int internal_step_once(internal_record* r, int32_t* code) {
  switch (r->step) {
    case step_questions: {
      // Questions come one per proceed, tcp before http. `step` stays here, so after each answer
      // all the tests run again until nothing is open.
      if (ucsrtcp_has_question(r->tcp) == 1) {
        r->state = manucsr_state_question;
        r->question = manucsr4idthr0_component_tcp;
        return 1;
      }
      if (ucsrhttp_has_question(r->http) == 1) {
        r->state = manucsr_state_question;
        r->question = manucsr4idthr0_component_http;
        return 1;
      }
      // Kinds other than the two GET kinds need a body first. The test is for -1, not for 0, so an
      // empty body given by the client counts as given and is not asked for again.
      if (r->kind != manucsr_kind_static && r->kind != 203 && r->request_size == -1) {
        r->state = manucsr_state_block_wanted;
        return 1;
      }
      r->state = manucsr_state_running;
      ucsrhttp_response_set_maximal_size(r->http, r->response_limit);
      // A body over its limit is refused by the build, before any connection.
      r->step = r->request_size > r->request_limit ? step_build : step_resolve;
      return 1;
    }
    case step_resolve: {
      // Set in advance because both the reuse of the old addresses and a fresh resolving lead
      // there; a failure below replaces it.
      r->step = step_connect;
      uint64_t now = 0;
      const bool clock = internal_now(&now);
      // Without a clock the age of the table is unknown, so it is resolved anew, and the new table
      // is not marked for reuse either.
      if (!clock) r->resolved_at = 0;
      // Resolved at 1000, the table is reused while the clock shows 1000 to 1059 and resolved
      // again from 1060. A clock set back to 990 also resolves again, as the age would be
      // meaningless.
      if (r->resolved_at != 0 && ucsrtcp_address_is_required(r->tcp) == 0 && now >= r->resolved_at &&
          now < r->resolved_at + internal_reuse_seconds) {
        return 1;
      }
      // Through a proxy, the connection goes to the proxy, so its name is the one to resolve here.
      const bool direct = ucsrtcp_get_proxy_type(r->tcp) == ucsrtcp_direct;
      const mstring_object_t name = direct ? ucsrdns_get_domain_name_ref(r->dns) : ucsrtcp_get_proxy_url_ref(r->tcp);
      callnet_ip_address_t table[ucsrip_table_size] = {};
      uint32_t count = 0;
      int32_t got = 0;
      if (ucsrdns_resolve_domain_name(r->dns, name, table, &count, &got) != 1) {
        if (got == 7 || got == 8) return internal_fail(r, manucsr4idthr0_component_dns), 1;
        return internal_internal(r, 215011, code);
      }
      // The filter applies to the addresses of the path's domain. Through a proxy the table holds
      // the proxy's own addresses, so it is not run.
      if (direct && ucsrip_filter_address_table(r->ip, table, &count, &got) != 1) {
        if (got == 17) return internal_fail(r, manucsr4idthr0_component_ip), 1;
        return internal_internal(r, 215012, code);
      }
      if (ucsrtcp_set_address_table(r->tcp, table, count) != 1) return internal_internal(r, 215013, code);
      // Set only after the tcp object has taken the table, so the time belongs to the table in
      // use.
      r->resolved_at = clock ? now : 0;
      return 1;
    }
    case step_connect: {
      int32_t got = 0;
      if (ucsrtcp_open_transport(r->tcp, &got) == 1) {
        // The mark belonged to the previous connection; left at 1 it would make the parser treat
        // the new one as closed.
        r->peer_closed = 0;
        // Only a new connection through a proxy needs the handshake. A kept one, result 4 below,
        // goes straight to the build.
        r->step = ucsrtcp_get_proxy_type(r->tcp) == ucsrtcp_direct ? step_build : step_handshake;
        return 1;
      }
      if (got == 5) return 1;
      if (got == 4) {
        // Bytes or a close on the kept connection would pass for the next
        // response: such a connection is dropped and a new one made.
        if (ucsrtcp_transport_check_idle(r->tcp) == 1) r->step = step_build;
        return 1;
      }
      if (got == 6) return internal_fail(r, manucsr4idthr0_component_tcp), 1;
      return internal_internal(r, 215021, code);
    }
    case step_handshake: {
      int32_t got = 0;
      // Results 3 and 8 wait and come back here. Result 4 raises a question and also leaves the
      // step, so the handshake goes on once the answer is in.
      if (ucsrtcp_proxy_handshake(r->tcp, &got) == 1) return r->step = step_build, 1;
      switch (got) {
        case 3: case 8: return 1;
        case 4:
          r->state = manucsr_state_question;
          r->question = manucsr4idthr0_component_tcp;
          return 1;
        case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 13:
          return internal_fail(r, manucsr4idthr0_component_tcp), 1;
        default:
          return internal_internal(r, 215031, code);
      }
    }
    case step_build: {
      r->step = step_send;
      // The build also runs again after a 407 or a restart. The old request may hold credentials
      // and is wiped, and the old response must be gone before new bytes are appended.
      internal_wipe_stream(r->request);
      internal_empty_stream(r->response);
      // Drops the body's size too. That does not ask for the body again, since after a 407 the
      // fetch continues at the connect step and does not pass the questions step.
      internal_progress_reset(r);
      r->peer_closed = 0;
      int32_t got = 0;
      if (ucsrhttp_request_build(r->http, r->request, &got) != 1) {
        if (got == 27) return internal_fail(r, manucsr4idthr0_component_http), 1;
        return internal_internal(r, 215042, code);
      }
      r->request_size = mstream_get_size(r->request);
      return 1;
    }
    case step_send: {
      // Each send starts from `sent` and not from where the last read ended. For a request of
      // 20000 bytes, a first chunk of 15360 of which 10000 went out leaves `sent` at 10000; the
      // next read takes the remaining 10000 and the step moves on to receiving.
      if (mstream_set_position(r->request, static_cast<uint32_t>(r->sent)) != 1) {
        return internal_internal(r, 215051, code);
      }
      uint32_t n = 0;
      if (mstream_read_to_buffer(r->request, internal_chunk, r->chunk, &n) != 1 || n == 0) {
        return internal_internal(r, 215052, code);
      }
      uint32_t sent = 0;
      int32_t got = 0;
      const int ok = ucsrtcp_send_data(r->tcp, n, r->chunk, &sent, &got);
      // The chunk may hold a credentials line.
      platform_memset(r->chunk, 0, n);
      if (ok == 1 || got == 14) {
        // A slice that ran out still sent part of the chunk: go on from there.
        r->sent += static_cast<int32_t>(ok == 1 ? n : sent);
        if (r->sent >= r->request_size) r->step = step_receive;
        return 1;
      }
      // Result 13 is a lost connection. The restart decides by kind: a GET may begin again, a POST
      // ends the fetch.
      if (got == 13) return internal_restart(r, true), 1;
      return internal_internal(r, 215053, code);
    }
    case step_receive: {
      uint32_t n = 0;
      int32_t got = 0;
      if (ucsrtcp_receive_data(r->tcp, internal_chunk, r->chunk, &n, &got) == 1) {
        if (n > 0) {
          // Bytes are appended at the end whatever position the stream was left at, as the parser
          // needs the response whole from its first byte.
          const bool appended = mstream_set_position(r->response, static_cast<uint32_t>(mstream_get_size(r->response))) == 1 &&
                                mstream_write_from_buffer(r->response, n, r->chunk) == 1;
          if (!appended) return internal_internal(r, 215063, code);
          r->step = step_parse;
          return 1;
        }
        // Success with no bytes means that the server closed. What has come is parsed once more,
        // since for some responses the close itself marks the end of the body.
        r->peer_closed = 1;
        if (mstream_get_size(r->response) > 0) return r->step = step_parse, 1;
        // Closed before a byte of the response: once more on a new connection.
        return internal_restart(r, true), 1;
      }
      // Nothing has come yet; the step stays, and the next proceed tries again.
      if (got == 24) return 1;
      // For a POST, `lost` stays 0 here, so get_error asks the tcp object for the error it
      // recorded itself.
      if (got == 23) {
        if (internal_repeatable(r)) return internal_restart(r, true), 1;
        return internal_fail(r, manucsr4idthr0_component_tcp), 1;
      }
      return internal_internal(r, 215062, code);
    }
    case step_parse: {
      // The default for an incomplete response, result 35, which returns below without choosing a
      // step.
      r->step = step_receive;
      int32_t got = 0;
      // Saved and put back around the parse, so the parser's reading does not move the stream for
      // the rest of the driver. A negative position, a failed call, becomes 0.
      const int32_t position = mstream_get_position(r->response);
      const int ok = ucsrhttp_response_parse(r->http, r->response, r->peer_closed == 0 ? 1 : 0, &got);
      mstream_set_position(r->response, static_cast<uint32_t>(position < 0 ? 0 : position));
      // Read after each parse, also an incomplete one, so that progress can be reported while the
      // body is still arriving.
      r->content_length = ucsrhttp_response_get_content_length(r->http);
      r->body_length = ucsrhttp_response_get_body_length(r->http);
      const bool closing = ucsrhttp_response_get_connection_field(r->http) == ucsrhttp_connection_close;
      if (ok == 1) {
        r->state = manucsr_state_block_ready;
        // Chosen now but run later: proceed refuses this state, and only after get_block has taken
        // the body does the fetch go on to close or keep the connection.
        r->step = closing || r->peer_closed != 0 ? step_close : step_keep;
        return 1;
      }
      if (got == 35) return 1;
      if (got == 54) {
        r->state = manucsr_state_question;
        r->question = manucsr4idthr0_component_http;
        // The request with the credentials goes on this connection only if
        // nothing has come on it since the 407 (the connect step checks),
        // else on a new one.
        r->step = step_connect;
        if (closing || r->peer_closed != 0) ucsrtcp_close_transport(r->tcp);
        return 1;
      }
      // These codes count as internal failures. Other refusals are blamed on the response, and the
      // connection is closed because unread bytes of it could be taken for the next response.
      if (got == 30 || got == 31 || got == 32 || got > 5029) return internal_internal(r, 215071, code);
      ucsrtcp_close_transport(r->tcp);
      return internal_fail(r, manucsr4idthr0_component_http), 1;
    }
    case step_close: {
      r->step = step_idle;
      // Set before the close, so that a close failing twice, code 215081, still leaves the fetch
      // in a state that fetch_end accepts. A cancelled fetch ends as cancelled, a stopped or
      // completed one as done.
      r->state = r->state == manucsr_state_cancelling ? manucsr_state_cancelled : manucsr_state_done;
      if (ucsrtcp_close_transport(r->tcp) != 1 && ucsrtcp_close_transport(r->tcp) != 1) {
        *code = 215081;
        return 0;
      }
      return 1;
    }
    case step_keep:
      // Leaves the connection open; the connect step of the next fetch finds it and checks it
      // before use.
      r->step = step_idle;
      r->state = manucsr_state_done;
      return 1;
    default:
      return internal_internal(r, 215001, code);
  }
}

// The record of an object with an open path and the fetch `id`, after the
// tests every fetch operation makes: the object, its argument, the open flag
// and the fetch id, each with its code.
struct internal_codes {
  // Operations without an argument of their own pass 0 as `argument`; it cannot be returned,
  // because they also pass true for the test.
  int32_t bad_object, argument, not_open, bad_id;
};

// The order of the tests decides which code wins when several things are wrong. The id is a fixed
// value, so a match does not prove that a fetch is running; each caller tests the state itself.
internal_record* internal_resolve(rootclass_object_t backend, int32_t id, bool argument_ok, internal_codes codes,
                                  int32_t* code) {
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = codes.bad_object, nullptr;
  if (!argument_ok) return *code = codes.argument, nullptr;
  if (r->open == 0) return *code = codes.not_open, nullptr;
  if (id != manucsr4idthr0_fetch_id) return *code = codes.bad_id, nullptr;
  return r;
}

void internal_free(internal_record* r) {
  // Destroyed first because it was initialised with the dns and http handles. A failed
  // object_create also comes here, so some of these handles may be 0.
  ucsrtcp_object_destroy(r->tcp);
  ucsrhttp_object_destroy(r->http);
  ucsrdns_object_destroy(r->dns);
  ucsrip_object_destroy(r->ip);
  ustring_object_destroy(r->proxy_answer);
  internal_wipe_stream(r->request);
  mstream_object_destroy(r->request);
  mstream_object_destroy(r->response);
}

}  // namespace

// --- unit and object family ------------------------------------------------------

int manucsr4idthr0_unit_takeoff() {
  return internal_flag.takeoff([] {
    // The class must exist before the network is registered, since from then on objects can be
    // asked for. A refused registration takes the class back.
    if (!internal_class.register_class("manucsr4idthr0", 1024)) return false;
    // Filled by position: the order must follow the members of the table type.
    const ucsrswitch_network_functions_t table = {
        manucsr4idthr0_object_create,   manucsr4idthr0_object_destroy,     manucsr4idthr0_object_is,
        manucsr4idthr0_clear,           manucsr4idthr0_path_open,          manucsr4idthr0_path_close,
        manucsr4idthr0_fetch_begin,     manucsr4idthr0_fetch_proceed,      manucsr4idthr0_fetch_set_block,
        manucsr4idthr0_fetch_get_block, manucsr4idthr0_fetch_get_question, manucsr4idthr0_fetch_set_answer,
        manucsr4idthr0_fetch_stop,      manucsr4idthr0_fetch_cancel,       manucsr4idthr0_fetch_get_error,
        manucsr4idthr0_fetch_end,       manucsr4idthr0_validate_path};
    const bool registered = ucsrswitch_network_register_named(internal_network, &table) == 1;
    if (!registered) internal_class.unregister_class();
    return registered;
  });
}

void manucsr4idthr0_unit_landing() {
  internal_flag.landing([] {
    // The reverse of the takeoff: the network goes first, so that no object is requested from a
    // class already gone.
    ucsrswitch_network_unregister_named(internal_network);
    internal_class.unregister_class();
  });
}

int manucsr4idthr0_unit_is_cruising() { return internal_flag.is_cruising(); }

rootclass_object_t manucsr4idthr0_object_create() {
  const rootclass_object_t backend = internal_class.create();
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return 0;
  r->ip = ucsrip_object_create();
  r->dns = ucsrdns_object_create();
  r->http = ucsrhttp_object_create();
  r->tcp = ucsrtcp_object_create();
  r->request = mstream_object_create();
  r->response = mstream_object_create();
  r->proxy_answer = ustring_object_create();
  // The reset stands last and so runs only when each handle exists.
  if (r->ip == 0 || r->dns == 0 || r->http == 0 || r->tcp == 0 || r->request == 0 || r->response == 0 ||
      r->proxy_answer == 0 || !internal_reset(r)) {
    internal_free(r);
    internal_class.destroy(backend);
    return 0;
  }
  return backend;
}

int manucsr4idthr0_object_destroy(rootclass_object_t backend) {
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return 0;
  // The result is ignored on purpose of the order: secrets and connections are cleared as far as
  // possible, and the object is freed in any case.
  internal_reset(r);
  internal_free(r);
  return internal_class.destroy(backend) == 1 ? 1 : 0;
}

int manucsr4idthr0_object_is(rootclass_object_t handle) { return internal_class.get(handle) != nullptr ? 1 : 0; }

// Works in any state, also during a fetch; afterwards the path is closed and must be opened again.
int manucsr4idthr0_clear(rootclass_object_t backend) {
  internal_record* r = internal_class.get(backend);
  return r != nullptr && internal_reset(r) ? 1 : 0;
}

int manucsr4idthr0_validate_path(ustring_object_t path, ucsrswitch_path_check_t* check) {
  if (check == nullptr) return 0;
  *check = internal_check_path(path);
  return check->code == 200 ? 1 : 0;
}

// One reader passes through the ip, dns, tcp and http objects, each validating the fields it
// knows. The first failure fixes the code, and a refusal resets the whole record, since some
// objects may already have taken their fields.
int manucsr4idthr0_path_open(rootclass_object_t backend, ustring_object_t path, int32_t max_fetches, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = 100001, 0;
  if (max_fetches < 1 || max_fetches > 64) return *code = 100005, 0;
  if (r->open != 0) return *code = 100006, 0;
  const ucsrfields_object_t reader = ucsrfields_object_create();
  if (reader == 0) return *code = 105002, 0;
  int32_t result = 0;
  ucsrva_check_result_t check{};
  if (ucsrfields_init(reader, ucsrva_kind_path, path, &check) != 1) {
    result = check.code >= 305000 && check.code <= 309998 ? 105003 : 100002;
  } else {
    const ustring_object_t network = ucsrfields_get_path_network_ref(reader);
    if (network == 0) {
      result = 105004;
    } else if (ustring_same_string(network, internal_network) != 1) {
      result = 100003;
    }
  }
  ucsrip_fields_result_t fields{};
  // Turns a helper's refusal into this operation's codes. A fields.code of 300013 gives 100004;
  // 305001 from the dns call gives 105006.
  auto step = [&](int ok, int32_t resource) {
    if (result != 0 || ok == 1) return;
    result = fields.code < 305000 ? 100004 : resource;
  };
  // The test out here is needed besides the one in `step`: the validating call is an argument and
  // would run before `step` could refuse it.
  if (result == 0) step(ucsrip_validate_path_fields(r->ip, reader, &fields), 105005);
  if (result == 0) step(ucsrdns_validate_path_fields(r->dns, reader, &fields), 105006);
  if (result == 0) step(ucsrtcp_validate_path_fields(r->tcp, reader, &fields), 105007);
  if (result == 0) step(ucsrhttp_validate_path_fields(r->http, reader, &fields), 105008);
  // Needs the domain name and the port, so it follows the dns and tcp validation.
  if (result == 0 && ucsrhttp_request_set_host_infos(r->http, ucsrdns_get_domain_name_ref(r->dns),
                                                     ucsrtcp_get_port(r->tcp), 0) != 1) {
    result = 105009;
  }
  // A field that no helper took is an unknown one, and the path is refused for it.
  if (result == 0 && ucsrfields_get_remaining_field_count(reader) != 0) result = 100004;
  ucsrfields_object_destroy(reader);
  if (result != 0) {
    internal_reset(r);
    return *code = result, 0;
  }
  r->resolved_at = 0;
  r->max_fetches = max_fetches;
  r->open = 1;
  return 1;
}

int manucsr4idthr0_path_close(rootclass_object_t backend, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = 110001, 0;
  if (r->open == 0) return *code = 110002, 0;
  // The reset sets `open` to 0 first, so even with 115000 the path counts as closed and a second
  // close gives 110002.
  if (!internal_reset(r)) return *code = 115000, 0;
  return 1;
}

int manucsr4idthr0_fetch_begin(rootclass_object_t backend, ustring_object_t target, int32_t kind,
                               const manucsr_fetch_limits_t* limits, int32_t* fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = 200001, 0;
  // On success `*code` is left at 200, so a caller must go by the return value and not by a code
  // of 0.
  if ((*code = manucsr_check_fetch_arguments(target, kind, limits, fetch_id)) != 200) return 0;
  if (r->open == 0) return *code = 200007, 0;
  // The state returns to idle only through fetch_end or a reset, so a finished fetch blocks the
  // next one until it is ended.
  if (r->state != manucsr_state_idle) return *code = 200009, 0;
  const bool post = kind == 202 || kind == 204 || kind == 205;
  if (ucsrhttp_request_set_target_infos(r->http, target, post ? ucsrhttp_method_post : ucsrhttp_method_get) != 1) {
    return *code = post ? 5002 : 5001, 0;
  }
  *fetch_id = manucsr4idthr0_fetch_id;
  if (ucsrtcp_proxy_reset(r->tcp) != 1) return *code = 5003, 0;
  if (ucsrhttp_request_set_maximal_size(r->http, static_cast<int32_t>(limits->request_limit)) != 1) {
    return *code = 5002, 0;
  }
  // The counters of the last fetch are renewed here, which gives each fetch its own restart.
  // `resolved_at` is left alone on purpose: it lets this fetch reuse the addresses of an earlier
  // one.
  internal_progress_reset(r);
  r->request_limit = static_cast<int32_t>(limits->request_limit);
  r->response_limit = static_cast<int32_t>(limits->response_limit);
  r->kind = kind;
  r->state = manucsr_state_running;
  r->step = step_questions;
  r->question = 0;
  r->failed = 0;
  r->restarts = 0;
  r->lost = 0;
  r->peer_closed = 0;
  return 1;
}

int manucsr4idthr0_fetch_proceed(rootclass_object_t backend, int32_t fetch_id, int32_t* state,
                                 manucsr_fetch_progress_t* progress, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_resolve(backend, fetch_id, state != nullptr, {210001, 210002, 210003, 210004}, code);
  if (r == nullptr) return 0;
  int ok = 1;
  // Waiting for an answer is no error: the call reports the state and does nothing, so a caller
  // may keep polling.
  if (r->state == manucsr_state_answer_awaited) {
    ok = 1;
  } else if (r->state == manucsr_state_running || r->state == manucsr_state_stopped ||
             r->state == manucsr_state_cancelling) {
    ok = internal_step_once(r, code);
  } else {
    return *code = 210005, 0;
  }
  *state = r->state;
  // State and progress are written even when the step failed internally; only the return value and
  // the code show that.
  if (progress != nullptr) *progress = {r->request_size, r->sent, r->content_length, r->body_length};
  return ok;
}

int manucsr4idthr0_fetch_set_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body,
                                   int32_t* code) {
  if (code == nullptr) return 0;
  // A negative size stands for an invalid stream and doubles as the argument test below. Size 0 is
  // accepted.
  const int32_t size = mstream_get_size(body);
  internal_record* r = internal_resolve(backend, fetch_id, size >= 0, {220001, 220002, 220003, 220004}, code);
  if (r == nullptr) return 0;
  if (r->state != manucsr_state_block_wanted) return *code = 220005, 0;
  if (ucsrhttp_request_set_client_block(r->http, body) != 1) return *code = 225001, 0;
  r->request_size = size;
  r->state = manucsr_state_running;
  return 1;
}

int manucsr4idthr0_fetch_get_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body,
                                   int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r =
      internal_resolve(backend, fetch_id, mstream_object_is(body) == 1, {230001, 230002, 230003, 230004}, code);
  if (r == nullptr) return 0;
  if (r->state != manucsr_state_block_ready) return *code = 230005, 0;
  // If the copy fails the state stays, so the caller can try again. After a success the response
  // is cleared and the body cannot be fetched twice.
  if (ucsrhttp_response_get_body_content(r->http, body) != 1) return *code = 235001, 0;
  ucsrhttp_response_clear(r->http);
  r->state = manucsr_state_running;
  return 1;
}

int manucsr4idthr0_fetch_get_question(rootclass_object_t backend, int32_t fetch_id, ustring_object_t question,
                                      int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r =
      internal_resolve(backend, fetch_id, ustring_object_is(question) == 1, {240001, 240002, 240003, 240004}, code);
  if (r == nullptr) return 0;
  if (r->state != manucsr_state_question) return *code = 240005, 0;
  // Stays 0 for an unknown component, which then reports 245001. The state moves on only when the
  // question was delivered; a second call without a new question gives 240005.
  int ok = 0;
  if (r->question == manucsr4idthr0_component_http) ok = ucsrhttp_get_question(r->http, question);
  if (r->question == manucsr4idthr0_component_tcp) ok = ucsrtcp_get_question(r->tcp, question);
  if (ok != 1) return *code = 245001, 0;
  r->state = manucsr_state_answer_awaited;
  return 1;
}

// Parses the answer and hands it to the component that asked. A refused answer leaves the state as
// it was, so the caller can give another without fetching the question again.
int manucsr4idthr0_fetch_set_answer(rootclass_object_t backend, int32_t fetch_id, ustring_object_t answer,
                                    int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r =
      internal_resolve(backend, fetch_id, ustring_object_is(answer) == 1, {250001, 250002, 250003, 250004}, code);
  if (r == nullptr) return 0;
  if (r->state != manucsr_state_answer_awaited) return *code = 250005, 0;
  if (ustring_length(answer) < 1) return *code = 250002, 0;
  const ucsrfields_object_t reader = ucsrfields_object_create();
  if (reader == 0) return *code = 255002, 0;
  int32_t result = 0;
  ucsrva_check_result_t check{};
  const bool parsed = ucsrfields_init(reader, ucsrva_kind_answer, answer, &check) == 1;
  // Only the proxy and user-agent answers are known to hold no secret.
  const ustring_object_t subject = ucsrfields_get_qa_subject_ref(reader);
  // An answer that did not parse counts as holding a secret, whatever its subject seems to be.
  const bool plain =
      parsed && (ustring_same_string(subject, "proxy_info") == 1 || ustring_same_string(subject, "user_agent") == 1);
  if (!parsed) {
    result = check.code >= 305000 && check.code <= 309998 ? 250005 : 250002;
  } else if (r->question == manucsr4idthr0_component_http) {
    int32_t got = 0;
    // Results 4 to 8 blame the answer, 250002; others count as a failure of the machinery.
    if (ucsrhttp_set_answer(r->http, reader, &got) != 1) result = got >= 4 && got <= 8 ? 250002 : 255006;
  } else if (r->question == manucsr4idthr0_component_tcp) {
    int32_t got = 0;
    const bool proxy = ustring_same_string(ucsrfields_get_qa_subject_ref(reader), "proxy_info") == 1;
    if (ucsrtcp_set_answer(r->tcp, reader, &got) != 1) {
      result = got >= 5 && got <= 10 ? 250002 : 255004;
    } else if (proxy) {
      internal_proxy_taken(r, answer);
    }
  } else {
    result = 255006;
  }
  ucsrfields_clear(reader);
  ucsrfields_object_destroy(reader);
  // Clears the caller's own string, also when the answer was refused; a caller that wants to retry
  // needs its own copy.
  if (!plain) ustring_clear_secure(answer);
  if (result != 0) return *code = result, 0;
  r->question = 0;
  r->state = manucsr_state_running;
  return 1;
}

int manucsr4idthr0_fetch_stop(rootclass_object_t backend, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_resolve(backend, fetch_id, true, {260001, 0, 260002, 260003}, code);
  if (r == nullptr) return 0;
  if (r->state != manucsr_state_block_wanted) return *code = 260004, 0;
  // Only kind 205 can end without a further body. The next proceed closes the connection and
  // reports done, where a cancel would report cancelled.
  if (r->kind != 205) return *code = 260005, 0;
  r->state = manucsr_state_stopped;
  r->step = step_close;
  return 1;
}

int manucsr4idthr0_fetch_cancel(rootclass_object_t backend, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_resolve(backend, fetch_id, true, {270001, 0, 270003, 270004}, code);
  if (r == nullptr) return 0;
  // Relies on the numeric order of the state constants, so a new state must be placed with this
  // range in mind. With a body ready the caller has to take it first.
  if (r->state < manucsr_state_running || r->state > manucsr_state_answer_awaited ||
      r->state == manucsr_state_block_ready) {
    return *code = 270005, 0;
  }
  // Only marks the fetch; the connection is closed by the next proceed, which must still be called
  // before fetch_end.
  r->state = manucsr_state_cancelling;
  r->step = step_close;
  return 1;
}

int manucsr4idthr0_fetch_get_error(rootclass_object_t backend, int32_t fetch_id, int32_t* failure_kind,
                                   manucsr_fetch_error_t* error, int32_t* code) {
  if (code == nullptr) return 0;
  // A null `error` has a code of its own, which the shared test cannot give. The object and
  // `failure_kind` are tested along with it so that their codes keep precedence.
  if (internal_class.get(backend) != nullptr && failure_kind != nullptr && error == nullptr) return *code = 280003, 0;
  internal_record* r =
      internal_resolve(backend, fetch_id, failure_kind != nullptr, {280001, 280002, 280004, 280005}, code);
  if (r == nullptr) return 0;
  if (r->state != manucsr_state_failed) return *code = 280006, 0;
  ucsrip_error_t record{};
  int32_t got = 0;
  int ok = 0;
  switch (r->failed) {
    case manucsr4idthr0_component_ip: ok = ucsrip_get_error(r->ip, failure_kind, &record, &got); break;
    case manucsr4idthr0_component_dns: ok = ucsrdns_get_error(r->dns, failure_kind, &record, &got); break;
    case manucsr4idthr0_component_tcp:
      // A loss noticed by the driver has no record in the tcp object, so the error is composed
      // here.
      if (r->lost != 0) {
        *failure_kind = 1;
        record = {3, 1, ucsrtcp_detail_connection_lost};
        ok = 1;
      } else {
        ok = ucsrtcp_get_error(r->tcp, failure_kind, &record, &got);
      }
      break;
    case manucsr4idthr0_component_http: ok = ucsrhttp_get_error(r->http, failure_kind, &record, &got); break;
    default: return *code = 285001, 0;
  }
  if (ok != 1) return *code = 285002, 0;
  *error = {record.component, record.version, record.detail};
  return 1;
}

// Frees the slot for the next fetch while the path stays open. A fetch still under way must be
// cancelled and driven to its end first.
int manucsr4idthr0_fetch_end(rootclass_object_t backend, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_resolve(backend, fetch_id, true, {290001, 0, 290002, 290003}, code);
  if (r == nullptr) return 0;
  if (r->state != manucsr_state_done && r->state != manucsr_state_cancelled && r->state != manucsr_state_failed) {
    return *code = 290004, 0;
  }
  // Must be read before the response is cleared below, as the field belongs to that response.
  if (ucsrhttp_response_get_connection_field(r->http) == ucsrhttp_connection_close) {
    ucsrtcp_close_transport(r->tcp);
  }
  // The credentials given in the fetch, and those held for its restart, go
  // with it.
  ucsrhttp_request_clear(r->http);
  ucsrhttp_response_clear(r->http);
  ucsrtcp_proxy_reset(r->tcp);
  internal_wipe_stream(r->request);
  internal_empty_stream(r->response);
  r->state = manucsr_state_idle;
  r->kind = 200;
  r->step = step_idle;
  r->question = 0;
  return 1;
}

int32_t manucsr4idthr0_test_held_secrets(rootclass_object_t backend) {
  const internal_record* r = internal_class.get(backend);
  if (r == nullptr) return -1;
  // Sums what the http and tcp objects report; the record's own streams are not counted. -1 for an
  // invalid object keeps that case apart from a count of 0.
  return ucsrhttp_test_held_secrets(r->http) + ucsrtcp_test_held_secrets(r->tcp);
}
