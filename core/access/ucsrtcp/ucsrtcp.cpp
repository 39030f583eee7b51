/*
 * Carries a fetch over TCP, directly or through a proxy, in short calls that the caller repeats
 * until one gives a final code. One record per handle holds the connection, its address table, the
 * proxy choice and the handshake state. After init the proxy question is answered, which can empty
 * the address table; then port and table are set, the transport is opened, the handshake is run,
 * and bytes are sent and received. Opening alternates between IPv6 and IPv4 addresses. The SOCKS
 * handshakes share that connection and the receive path with its idle watch, and a refused target
 * sends them back to opening.
 */
#include "ucsrtcp/ucsrtcp.h"

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "ucsrtoolbox/ucsrtoolbox.h"

namespace {

// Handshake states.
enum internal_state : int32_t {
  // No proxy answer has set up a handshake yet; running a SOCKS handshake from this state ends in
  // 5031.
  hs_none = 420,
  hs_greeting = 421,
  hs_method = 422,
  hs_login = 423,
  hs_login_reply = 424,
  hs_target = 425,
  hs_start4 = 426,
  hs_request = 427,
  hs_reply = 428,
  // The connection was closed after a refused target; the next handshake call reopens it and
  // starts over from the first message.
  hs_reconnect = 430,
  hs_done = 431,
};

// Milliseconds one send or receive may take, so that no call holds the caller for long.
constexpr uint32_t internal_slice = 100;
// Fits the longest message, a SOCKS 4 request with remote name: 2 bytes of version and command, 2
// of port, 4 of address, a 255 byte login with its zero, and a 255 byte host with its zero, 520 in
// all. The SOCKS 5 login needs at most 3 + 255 + 255 = 513.
constexpr uint32_t internal_buffer = 520;
constexpr int32_t internal_max_uri = 768;  // the longest value a block holds

// The state behind one handle. The record owns the connection and the strings, but only borrows
// the dns and http handles, which it never destroys.
struct internal_record {
  int32_t initialised;
  int32_t version;
  int32_t failure_kind;
  int32_t failure_detail;
  int32_t port;
  callnet_tcp_t tcp;
  // 0 when the next open has to pick an address, 1 while an attempt is running and must be
  // continued with the same address, 2 once connected.
  int32_t phase;
  int32_t peer_closed;  // the peer closed after the last bytes handed out
  // The addresses to connect to, which are the proxy's own when a proxy is used; the fetch
  // target's addresses are then in targets. Only the first count entries are valid.
  callnet_ip_address_t table[ucsrip_table_size];
  uint32_t count;
  // The next IPv4 and the next IPv6 entry to try. The value count means that the family has none
  // left; equal values mean that the order has to be set up anew.
  uint32_t next4, next6;
  // 1 when the last attempt was IPv6, so that IPv4 has the next turn.
  int32_t turn6;
  // 1 once no IPv4 address is left, or when there was none to begin with; IPv6 attempts then get
  // the long limit.
  int32_t exhausted4;
  uint32_t attempt;  // the record of the running attempt
  uint32_t attempt_limit;
  uint32_t attempts;  // since the order last started
  // Time of the first empty receive in a row; 0 while no silence is being timed.
  uint64_t idle_since;
  int32_t mode;
  mstring_object_t proxy_host;
  int32_t proxy_port;
  int32_t state;
  int32_t has_credentials;
  mstring_object_t login;
  mstring_object_t password;
  // The SOCKS 5 credentials the user gave in this fetch, for its restart
  // through the same proxy; the live pair above is wiped once used.
  int32_t given;
  mstring_object_t given_login;
  mstring_object_t given_password;
  int32_t question;
  // 2 when the proxy asked for a login and credentials were already held. It tells a refusal of
  // old credentials, which leads to a question, from a refusal of those just asked for.
  int32_t method;
  int32_t remote_dns;
  // What the open connection and the held table were made for: a fetch's
  // answer compares with these, not with the reset mode.
  int32_t made_mode;
  int32_t made_port;
  int32_t made_remote_dns;
  mstring_object_t made_host;
  callnet_ip_address_t targets[ucsrip_table_size];
  uint32_t target_count;
  uint32_t target_index;
  uint8_t buffer[internal_buffer];
  // Bytes of the current reply already in buffer. It outlives a call, so a reply that arrives in
  // pieces is gathered over several calls.
  uint32_t buffered;
  int32_t waiting;      // a handshake reply is awaited since wait_start
  uint32_t wait_start;  // millisecond tick
  ucsrdns_object_t dns;
  ucsrhttp_object_t http;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Wipes only the live pair; the copy kept for a restart has its own function, because the two end
// at different moments.
void internal_wipe_credentials(internal_record* r) {
  ucsrhttp_wipe_secret(r->login);
  ucsrhttp_wipe_secret(r->password);
  r->has_credentials = 0;
}

void internal_forget_given(internal_record* r) {
  ucsrhttp_wipe_secret(r->given_login);
  ucsrhttp_wipe_secret(r->given_password);
  r->given = 0;
}

// The credentials just answered, kept for a restart. Without room for them a
// restart asks again, as it would have anyway.
void internal_keep_given(internal_record* r) {
  const bool kept =
      mstring_full_copy(r->given_login, r->login) == 1 && mstring_full_copy(r->given_password, r->password) == 1;
  // A half-made copy is wiped too, so that given is 1 only when both strings are complete.
  if (!kept) return internal_forget_given(r);
  r->given = 1;
}

// Records the failure for ucsrtcp_get_error and passes the code through, so a caller can record
// and return in one statement.
int32_t internal_fail(internal_record* r, int32_t kind, int32_t detail, int32_t code) {
  r->failure_kind = kind;
  r->failure_detail = detail;
  return code;
}

// Makes the next open start at the top of the table. Both next fields become 0, and being equal
// they make internal_open look up the first address of each family again.
void internal_restart_order(internal_record* r) {
  r->attempts = 0;
  r->next4 = 0;
  r->next6 = 0;
  r->turn6 = 0;
  r->phase = 0;
}

// Closes the connection and forgets what belonged to it: a pending close, a running reply wait and
// the place in the address order. The table, the proxy choice and the handshake state stay.
// Returns false when the transport reports that the close failed.
bool internal_close(internal_record* r) {
  int32_t code = 0;
  const bool ok = callnet_tcp_close(r->tcp, &code) == 1;
  r->peer_closed = 0;
  r->waiting = 0;
  internal_restart_order(r);
  return ok;
}

// Puts the proxy question back and drops the answer with its live credentials. The connection, the
// table, the made_ fields and the given credentials are left alone, so that the next answer can be
// compared with them.
void internal_proxy_reset(internal_record* r) {
  r->mode = ucsrtcp_direct;
  mstring_clear(r->proxy_host);
  r->proxy_port = 0;
  r->state = hs_none;
  internal_wipe_credentials(r);
  r->question = ucsrtcp_question_proxy;
  r->method = 0;
  r->remote_dns = 0;
  r->target_count = 0;
  r->target_index = 0;
  r->buffered = 0;
  r->waiting = 0;
}

// Brings the record to its freshly created state. The secrets are wiped here, which is why
// destruction runs this before it releases the strings.
void internal_reset(internal_record* r) {
  internal_close(r);
  r->initialised = 0;
  r->version = 0;
  r->failure_kind = 0;
  r->failure_detail = 0;
  r->port = 0;
  platform_memset(r->table, 0, sizeof r->table);
  r->count = 0;
  r->exhausted4 = 0;
  r->attempt = 0;
  r->attempt_limit = 0;
  r->idle_since = 0;
  internal_proxy_reset(r);
  internal_forget_given(r);
  r->made_mode = ucsrtcp_direct;
  r->made_port = 0;
  r->made_remote_dns = 0;
  mstring_clear(r->made_host);
  platform_memset(r->targets, 0, sizeof r->targets);
  platform_memset(r->buffer, 0, sizeof r->buffer);
  r->dns = 0;
  r->http = 0;
}

// Frees the connection and the strings, each of them that was made.
void internal_release(internal_record* r) {
  callnet_tcp_destroy(r->tcp);
  for (mstring_object_t m : {r->proxy_host, r->login, r->password, r->made_host, r->given_login, r->given_password}) {
    mstring_object_destroy(m);
  }
}

// Finds the first entry of a family at or after `from`. Returning count for "none" lets the result
// be stored directly as an exhausted next4 or next6.
uint32_t internal_first(const internal_record* r, int32_t kind, uint32_t from) {
  for (uint32_t i = from; i < r->count; ++i) {
    if (r->table[i].kind == kind) return i;
  }
  return r->count;
}

// --- one connect slice -------------------------------------------------------

int32_t internal_open(internal_record* r) {
  if (callnet_tcp_is_open(r->tcp) == 1) return 4;
  // With a proxy the connection goes to the proxy's port; r->port is then sent inside the
  // handshake or request.
  const uint16_t port = static_cast<uint16_t>(r->mode == ucsrtcp_direct ? r->port : r->proxy_port);
  // A running attempt keeps its address and limit; choosing again here would swap the address
  // under it.
  if (r->phase != 1) {
    // An entry has one family, so the two can be equal only before the first lookup or after both
    // families ran out. Calling again after a 6 therefore walks the whole table anew.
    if (r->next4 == r->next6) {
      r->next4 = internal_first(r, callnet_kind_ipv4, 0);
      r->next6 = internal_first(r, callnet_kind_ipv6, 0);
      r->exhausted4 = r->next4 == r->count ? 1 : 0;
    }
    const bool left4 = r->next4 < r->count, left6 = r->next6 < r->count;
    if (!left4 && !left6) return 5001;
    // IPv6 goes first and then the families alternate while both have addresses left; once one has
    // run out, the other takes every turn.
    const bool six = !left4 || (r->turn6 == 0 && left6);
    r->turn6 = six ? 1 : 0;
    r->attempt = six ? r->next6 : r->next4;
    // The short limit applies only while IPv4 is still an alternative, so that a broken IPv6 route
    // doesn't delay the fetch for long.
    r->attempt_limit = six && r->exhausted4 == 0 ? ucsrtcp_short_attempt : ucsrtcp_long_attempt;
    ++r->attempts;
  }
  int32_t code = 0;
  if (callnet_tcp_open(r->tcp, &r->table[r->attempt], port, r->attempt_limit, &code) == 1) {
    r->phase = 2;
    r->peer_closed = 0;
    return 0;
  }
  // The attempt is still running: phase 1 makes the next call continue it.
  if (code == 303) {
    r->phase = 1;
    return 5;
  }
  // Only 304 counts as a failed address; with another code the order doesn't move on.
  if (code != 304) return 5003;
  r->phase = 0;
  if (r->turn6 == 1) {
    r->next6 = internal_first(r, callnet_kind_ipv6, r->attempt + 1);
  } else {
    r->next4 = internal_first(r, callnet_kind_ipv4, r->attempt + 1);
    if (r->next4 == r->count && r->exhausted4 == 0) {
      // Every IPv6 address gets one more, longer try.
      r->exhausted4 = 1;
      r->next6 = internal_first(r, callnet_kind_ipv6, 0);
    }
  }
  if (r->next4 == r->count && r->next6 == r->count) return internal_fail(r, 1, ucsrtcp_detail_connection_failed, 6);
  return 5;
}

// The address the connection uses, for the route probe.
const callnet_ip_address_t* internal_in_use(const internal_record* r) {
  return r->attempt < r->count ? &r->table[r->attempt] : nullptr;
}

// --- receive with the idle watch ---------------------------------------------

int32_t internal_receive(internal_record* r, uint32_t capacity, void* buffer, uint32_t* received) {
  *received = 0;
  if (r->peer_closed != 0) {
    r->peer_closed = 0;
    return 0;
  }
  uint32_t got = 0;
  int32_t closed = 0;
  int32_t code = 0;
  if (callnet_tcp_receive(r->tcp, capacity, buffer, 1, capacity, internal_slice, &got, &closed, &code) == 1) {
    *received = got;
    r->idle_since = 0;
    if (closed != 0) {
      r->phase = 0;
      // Bytes that came with the close go out first; the close comes next.
      if (got > 0) r->peer_closed = 1;
    }
    return 0;
  }
  if (code == 701 || code == 703) {
    r->phase = 0;
    return internal_fail(r, 1, ucsrtcp_detail_connection_lost, 23);
  }
  if (code != 704) return 5023;
  // The slice ran out after some bytes had come; they are handed out as a normal result and end
  // the silence.
  if (got > 0) {
    *received = got;
    r->idle_since = 0;
    return 0;
  }
  uint64_t now = 0;
  const bool clock = calltime_timestamp_now(&now) == 1;
  // The first empty slice only starts the watch. Without a clock, 1 is stored as a mark, and the
  // next empty slice then probes at once.
  if (r->idle_since == 0) {
    r->idle_since = clock ? now : 1;
    return 24;
  }
  // The clock was set back; the unsigned subtraction below would otherwise wrap to a huge silence.
  if (clock && now < r->idle_since) return 24;
  // With idle_since at 100, a receive at 102 still gives 24, and one at 103 probes. A route that
  // answers restarts the watch, so a slow but reachable server is not cut off; otherwise the
  // connection is closed and counts as lost.
  if (!clock || now - r->idle_since >= 3) {
    const callnet_ip_address_t* a = internal_in_use(r);
    const uint16_t port = static_cast<uint16_t>(r->mode == ucsrtcp_direct ? r->port : r->proxy_port);
    if (a != nullptr && callnet_tcp_check_connectivity(a, port) == 1) {
      r->idle_since = 0;
      return 24;
    }
    internal_close(r);
    return internal_fail(r, 1, ucsrtcp_detail_connection_lost, 23);
  }
  return 24;
}

}  // namespace

int ucsrtcp_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ucsrtcp", 1024); });
}

void ucsrtcp_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int ucsrtcp_unit_is_cruising() { return internal_flag.is_cruising(); }

// Gives 0 when the record or one of its parts can't be made. The parts are all assigned before the
// check, so the release sees either a made handle or an empty one.
ucsrtcp_object_t ucsrtcp_object_create() {
  const rootclass_object_t step = internal_class.create();
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  r->tcp = callnet_tcp_create();
  r->proxy_host = mstring_object_create();
  r->login = mstring_object_create();
  r->password = mstring_object_create();
  r->made_host = mstring_object_create();
  r->given_login = mstring_object_create();
  r->given_password = mstring_object_create();
  if (r->tcp == nullptr || r->proxy_host == 0 || r->login == 0 || r->password == 0 || r->made_host == 0 ||
      r->given_login == 0 || r->given_password == 0) {
    internal_release(r);
    internal_class.destroy(step);
    return 0;
  }
  internal_reset(r);
  return step;
}

int ucsrtcp_object_destroy(ucsrtcp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  internal_reset(r);
  internal_release(r);
  return internal_class.destroy(step) == 1 ? 1 : 0;
}

int ucsrtcp_object_is(ucsrtcp_object_t handle) { return internal_class.get(handle) != nullptr ? 1 : 0; }

int ucsrtcp_clear(ucsrtcp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

// The arguments are checked before the reset, so a refused call leaves the object as it was. The
// two handles stay the caller's and must outlive their use here.
int ucsrtcp_init(ucsrtcp_object_t step, int32_t version, ucsrdns_object_t dns, ucsrhttp_object_t http) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || version != 1 || ucsrdns_object_is(dns) != 1 || ucsrhttp_object_is(http) != 1) return 0;
  internal_reset(r);
  r->initialised = 1;
  r->version = 1;
  r->dns = dns;
  r->http = http;
  return 1;
}

// Gives 200 for a port from 1 to 65535 and an error code otherwise; a value of 70000, for example,
// gives 300010. The output is written only on success and may be null.
int32_t ucsrtcp_check_port(ustring_object_t text, int32_t* port) {
  int32_t value = 0;
  if (ucsrtoolbox_is_numeric(text, 1, 5, 1, &value) != 1) return 300013;
  if (value <= 0) return 300009;
  if (value > 65535) return 300010;
  if (port != nullptr) *port = value;
  return 200;
}

int ucsrtcp_validate_path_fields(ucsrtcp_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result) {
  if (result == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  // The reading is told whether the object exists and is initialised; the record is used only
  // after ready() has confirmed it.
  const ucsrip_field_reading reading(r != nullptr, reader, r != nullptr && r->initialised != 0, 305001, result);
  if (!reading.ready()) return 0;
  const ustring_object_t value = reading.value();
  int32_t code = 0;
  int32_t port = 0;
  if (ucsrip_read_field(reader, "port", 1, value, 305001, &code) == 1) code = ucsrtcp_check_port(value, &port);
  result->code = code;
  if (code != 200) return 0;
  // Stored only after the check, so a bad field leaves the earlier port in place.
  r->port = port;
  result->count = 1;
  return 1;
}

int32_t ucsrtcp_get_port(ucsrtcp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->port : 0;
}

int ucsrtcp_set_port(ucsrtcp_object_t step, int32_t port) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || port < 1 || port > 65535) return 0;
  r->port = port;
  return 1;
}

int ucsrtcp_address_is_required(ucsrtcp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr && r->count == 0 ? 1 : 0;
}

// Copies the table and zeroes the unused entries. A count of 0 with a null table is allowed and
// makes an address required again.
int ucsrtcp_set_address_table(ucsrtcp_object_t step, const callnet_ip_address_t* table, uint32_t count) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || count > ucsrip_table_size || (table == nullptr && count > 0)) return 0;
  for (uint32_t i = 0; i < ucsrip_table_size; ++i) r->table[i] = i < count ? table[i] : callnet_ip_address_t{};
  r->count = count;
  // The old indexes, including that of a running attempt, mean nothing in the new table.
  if (count > 0) internal_restart_order(r);
  return 1;
}

// Codes 1 to 3 name what is missing before a connect: the object, an address or a port. The others
// come from internal_open; on 5 the caller has to call again.
int ucsrtcp_open_transport(ucsrtcp_object_t step, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  // The comma expression stores the code and then returns 0; the functions below use the same
  // form.
  if (r == nullptr) return *code = 1, 0;
  if (r->count == 0) return *code = 2, 0;
  if (r->port == 0 || (r->mode != ucsrtcp_direct && r->proxy_port == 0)) return *code = 3, 0;
  const int32_t result = internal_open(r);
  *code = result;
  return result == 0 ? 1 : 0;
}

int ucsrtcp_close_transport(ucsrtcp_object_t step) {
  internal_record* r = internal_class.get(step);
  return r != nullptr && internal_close(r) ? 1 : 0;
}

int ucsrtcp_get_attempt(ucsrtcp_object_t step, int32_t* kind, uint32_t* limit, uint32_t* count) {
  const internal_record* r = internal_class.get(step);
  if (r == nullptr || kind == nullptr || limit == nullptr || count == nullptr) return 0;
  *kind = r->attempt < ucsrip_table_size ? r->table[r->attempt].kind : 0;
  *limit = r->attempt_limit;
  *count = r->attempts;
  return 1;
}

int ucsrtcp_transport_is_open(ucsrtcp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr && callnet_tcp_is_open(r->tcp) == 1 ? 1 : 0;
}

// Tells whether a kept connection can carry another request: it must be open and silent. Bytes
// that are already there belong to no request and are used up by the look, so they end the
// connection just as a close does.
int ucsrtcp_transport_check_idle(ucsrtcp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  if (callnet_tcp_is_open(r->tcp) != 1 || r->peer_closed != 0) {
    internal_close(r);
    return 0;
  }
  // A budget of 1 ms, the least the platform takes: data or a close already
  // there is seen at once.
  uint8_t scrap[64];
  uint32_t got = 0;
  int32_t closed = 0;
  int32_t code = 0;
  const int ok = callnet_tcp_receive(r->tcp, sizeof scrap, scrap, 1, sizeof scrap, 1, &got, &closed, &code);
  if (ok == 0 && code == 704 && got == 0) return 1;
  internal_close(r);
  return 0;
}

// Sends for one slice. Code 14 means that time ran out, and part of the data may have gone, so the
// caller goes on from the sent count; 13 means that the connection is lost.
int ucsrtcp_send_data(ucsrtcp_object_t step, uint32_t count, const void* bytes, uint32_t* sent, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 10, 0;
  if (count == 0 || bytes == nullptr) return *code = 11, 0;
  if (sent == nullptr) return *code = 12, 0;
  int32_t got = 0;
  *sent = 0;
  if (callnet_tcp_send(r->tcp, count, bytes, internal_slice, sent, &got) == 1) return *code = 0, 1;
  if (got == 601 || got == 603) {
    r->phase = 0;
    return *code = internal_fail(r, 1, ucsrtcp_detail_connection_lost, 13), 0;
  }
  return *code = got == 604 ? 14 : 5012, 0;
}

// A return of 1 with nothing received is the end of the stream, not an empty read; "nothing yet"
// is code 24 with a return of 0.
int ucsrtcp_receive_data(ucsrtcp_object_t step, uint32_t capacity, void* buffer, uint32_t* received, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 20, 0;
  if (capacity == 0 || buffer == nullptr) return *code = 21, 0;
  if (received == nullptr) return *code = 22, 0;
  const int32_t result = internal_receive(r, capacity, buffer, received);
  *code = result;
  return result == 0 ? 1 : 0;
}

// --- questions and answers -------------------------------------------------------

int ucsrtcp_has_question(ucsrtcp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr && r->question != ucsrtcp_question_none ? 1 : 0;
}

// Writes the pending question into `out`. Asking doesn't consume it: only an accepted answer
// clears it.
int ucsrtcp_get_question(ucsrtcp_object_t step, ustring_object_t out) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || !ustring_object_is(out)) return 0;
  if (r->question == ucsrtcp_question_socks5) {
    return ustring_from_string(
               out, "<ucsr-question component='TCP' subject='proxy_auth_socks_v5_cleartext'>\n</ucsr-question>", 0);
  }
  if (r->question != ucsrtcp_question_proxy) return 0;
  const mstring_object_t uri = mstring_object_create();
  const mstring_object_t text = mstring_object_create();
  bool ok = uri != 0 && text != 0 && ucsrhttp_get_uri(r->http, uri) == 1 &&
            mstring_from_string(text, "<ucsr-question component='TCP' subject='proxy_info'>\n", 0) == 1;
  // A target name too long for a block must not make the question unusable.
  if (ok && mstring_length(uri) <= internal_max_uri) {
    ok = mstring_from_string(text, "\t<uri>", 1) == 1 && mstring_concat(text, uri) == 1 &&
         mstring_from_string(text, "</uri>\n", 1) == 1;
  }
  // The extra zero byte ends the text, because the view is read below as a C string.
  ok = ok && mstring_from_string(text, "</ucsr-question>", 1) == 1 && mstring_byte_extend(text, 0) == 1;
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  ok = ok && mstring_get_view(text, &b, &n) == 1 && ustring_from_string(out, reinterpret_cast<const char*>(b), 0) == 1;
  mstring_object_destroy(uri);
  mstring_object_destroy(text);
  return ok ? 1 : 0;
}

namespace {

// The next field of an answer: 0 when read, else the step's code.
int32_t internal_field(ucsrfields_object_t reader, const char* key, ustring_object_t value, int32_t other) {
  int32_t got = 0;
  if (ucsrfields_get_fields_value(reader, key, value, 1, &got) == 1) return 0;
  return got == 7 || got == 8 ? 9 : other;
}

// A restart's proxy answer: the credentials given in the fetch go to its
// negotiation when it names the SOCKS 5 proxy they were given for (the one
// the last answer named: same kind, host and port), and are wiped for any
// other, which asks for its own.
void internal_resume_given(internal_record* r, int32_t mode, int32_t port) {
  if (r->given == 0) return;
  // The made_ fields must still describe the previous answer here, while proxy_host already holds
  // the new one. If a fetch logged in to a SOCKS 5 proxy on port 1080 and its restart names the
  // same host and port, the login is copied back and no new question is needed.
  const bool same = mode == ucsrtcp_socks5 && r->made_mode == mode && r->made_port == port &&
                    mstring_same_value(r->made_host, r->proxy_host) == 1;
  if (same && mstring_full_copy(r->login, r->given_login) == 1 && mstring_full_copy(r->password, r->given_password) == 1) {
    r->has_credentials = 1;
    return;
  }
  internal_wipe_credentials(r);
  internal_forget_given(r);
}

// Reads the fields in their order, then switches the record to the chosen proxy. The mode is
// stored late, and on a failure ucsrtcp_set_answer puts the record back to direct.
int32_t internal_proxy_answer(internal_record* r, ucsrfields_object_t reader, ustring_object_t value,
                              mstring_object_t work) {
  if (int32_t c = internal_field(reader, "proxy", value, 5003); c != 0) return c;
  constexpr const char* kinds[] = {"DIRECT", "HTTP", "SOCKS4", "SOCKS4A", "SOCKS5"};
  // The position in the list is added to ucsrtcp_direct, so the list must keep the order of the
  // mode constants: "SOCKS4A" at position 3 gives ucsrtcp_direct + 3. 0 stays for a name that
  // isn't in the list.
  int32_t mode = 0;
  for (int32_t i = 0; i < 5; ++i) {
    if (ustring_same_string(value, kinds[i]) == 1) mode = ucsrtcp_direct + i;
  }
  if (mode == 0) return 7;
  if (mode == ucsrtcp_direct) {
    if (ucsrfields_get_remaining_field_count(reader) != 0) return 10;
    internal_forget_given(r);
    // A connection or table made for a proxy is of no use to a direct fetch.
    if (r->made_mode != ucsrtcp_direct) {
      if (!internal_close(r)) return 5004;
      r->count = 0;
    }
    r->made_mode = ucsrtcp_direct;
    mstring_clear(r->made_host);
    if (ucsrhttp_request_set_proxy_infos(r->http, ucsrhttp_form_direct) != 1) return 5005;
    r->mode = ucsrtcp_direct;
    return 0;
  }
  if (int32_t c = internal_field(reader, "host", value, 5006); c != 0) return c;
  if (stringconv_mstring_utf8_from_ustring(work, value, 0) != 1) return 5007;
  if (mstring_full_copy(r->proxy_host, work) != 1) return 5008;
  if (int32_t c = internal_field(reader, "port", value, 5009); c != 0) return c;
  int32_t port = 0;
  if (ucsrtoolbox_is_numeric(value, 1, 5, 0, &port) != 1 || port < 1 || port > 65535) return 6;
  // Stays 0 for HTTP and SOCKS 4, whose answers carry no remote-dns field.
  int32_t remote = 0;
  if (mode == ucsrtcp_socks4a || mode == ucsrtcp_socks5) {
    if (int32_t c = internal_field(reader, "remote-dns", value, 5010); c != 0) return c;
    if (ustring_same_string(value, "yes") == 1) {
      remote = 1;
    } else if (ustring_same_string(value, "no") != 1) {
      return 8;
    }
  }
  if (ucsrfields_get_remaining_field_count(reader) != 0) return 10;
  // Must come before made_mode, made_port and made_host are overwritten below, since it compares
  // the new answer with them.
  internal_resume_given(r, mode, port);
  // Every proxy answer starts a connection of its own: the handshake runs on a
  // fresh one.
  if (!internal_close(r)) return 5011;
  // The proxy's own addresses have to be supplied before the next open.
  r->count = 0;
  // Only an HTTP proxy reads the request itself and needs the proxy form; a SOCKS proxy passes the
  // bytes on, so the request looks like a direct one.
  if (ucsrhttp_request_set_proxy_infos(r->http, mode == ucsrtcp_http ? ucsrhttp_form_proxy : ucsrhttp_form_direct) !=
      1) {
    return 5011;
  }
  r->state = mode == ucsrtcp_socks4 || mode == ucsrtcp_socks4a ? hs_start4 : hs_greeting;
  r->target_count = 0;
  r->target_index = 0;
  r->buffered = 0;
  r->mode = mode;
  r->proxy_port = port;
  r->remote_dns = remote;
  r->made_mode = mode;
  r->made_port = port;
  r->made_remote_dns = remote;
  mstring_full_copy(r->made_host, r->proxy_host);
  return 0;
}

// Takes login and password into the live pair and keeps a copy for a restart. One string object
// serves both fields, so it is wiped after each. On a failure the caller wipes what was already
// stored.
int32_t internal_credentials_answer(internal_record* r, ucsrfields_object_t reader, ustring_object_t value) {
  if (int32_t c = internal_field(reader, "login", value, 5013); c != 0) return c;
  if (stringconv_mstring_utf8_from_ustring(r->login, value, 0) != 1) return 5014;
  ucsrtoolbox_wipe_value(value);
  if (int32_t c = internal_field(reader, "password", value, 5015); c != 0) return c;
  const int stored = stringconv_mstring_utf8_from_ustring(r->password, value, 0);
  ucsrtoolbox_wipe_value(value);
  if (stored != 1) return 5016;
  if (ucsrfields_get_remaining_field_count(reader) != 0) return 10;
  r->has_credentials = 1;
  internal_keep_given(r);
  return 0;
}

}  // namespace

// Applies an answer to the pending question, whose kind decides which subject is accepted. The
// question is cleared only on success, so after an error it can be answered again.
int ucsrtcp_set_answer(ucsrtcp_object_t step, ucsrfields_object_t reader, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 1, 0;
  if (!ucsrfields_object_is(reader)) return *code = 2, 0;
  if (r->initialised == 0) return *code = 3, 0;
  if (r->question == ucsrtcp_question_none) return *code = 4, 0;
  const ustring_object_t subject = ucsrfields_get_qa_subject_ref(reader);
  if (ustring_length(subject) < 1) return *code = 5015, 0;
  int32_t result = 0;
  if (r->question == ucsrtcp_question_proxy) {
    const ustring_object_t value = ustring_object_create();
    const mstring_object_t work = mstring_object_create();
    if (ustring_same_string(subject, "proxy_info") != 1) {
      result = 5;
    } else if (value == 0 || work == 0) {
      result = 5001;
    } else {
      result = internal_proxy_answer(r, reader, value, work);
    }
    ustring_object_destroy(value);
    mstring_object_destroy(work);
    if (result != 0) {
      // Undoes a half-read proxy choice, so that no mode is left without its host and port.
      r->mode = ucsrtcp_direct;
      r->remote_dns = 0;
      mstring_clear(r->proxy_host);
    }
  } else if (r->question == ucsrtcp_question_socks5) {
    const ustring_object_t value = ustring_object_create();
    if (ustring_same_string(subject, "proxy_auth_socks_v5_cleartext") != 1) {
      result = 5;
    } else if (value == 0) {
      result = 5012;
    } else {
      result = internal_credentials_answer(r, reader, value);
    }
    if (value != 0) ucsrtoolbox_wipe_value(value);
    ustring_object_destroy(value);
    if (result != 0) internal_wipe_credentials(r);
  } else {
    result = 5016;
  }
  if (result != 0) return *code = result, 0;
  r->question = ucsrtcp_question_none;
  *code = 0;
  return 1;
}

// For a new fetch: the credentials given earlier are forgotten as well.
int ucsrtcp_proxy_reset(ucsrtcp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  internal_proxy_reset(r);
  internal_forget_given(r);
  return 1;
}

// For a restart of the same fetch: the given credentials stay and are used again if the answer
// names the same proxy.
int ucsrtcp_proxy_restart(ucsrtcp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  internal_proxy_reset(r);
  return 1;
}

int32_t ucsrtcp_get_proxy_type(ucsrtcp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->mode : 0;
}

mstring_object_t ucsrtcp_get_proxy_url_ref(ucsrtcp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->proxy_host : 0;
}

// --- the SOCKS handshakes ----------------------------------------------------------

namespace {

int32_t internal_start(const internal_record* r) { return r->mode == ucsrtcp_socks5 ? hs_greeting : hs_start4; }

// A loss of the proxy connection in the handshake.
int32_t internal_lost(internal_record* r, int32_t kind, int32_t detail) {
  r->phase = 0;
  r->state = internal_start(r);
  r->buffered = 0;
  return internal_fail(r, kind, detail, 7);
}

// Sends the whole message, then wipes it. Once sent, the reply is awaited in
// state `next` with an empty buffer: 3.
int32_t internal_send(internal_record* r, uint8_t* message, uint32_t n, int32_t kind, int32_t detail,
                      int32_t partial, int32_t next) {
  uint32_t sent = 0;
  int32_t code = 0;
  const int ok = callnet_tcp_send(r->tcp, n, message, internal_slice, &sent, &code);
  // A stack copy of the login: a plain fill of a dying buffer may be dropped.
  callmem_zero_secure(message, n);
  if (ok == 1) {
    r->state = next;
    r->buffered = 0;
    return 3;
  }
  if (code == 601 || code == 603) return internal_lost(r, kind, detail);
  // Nothing left yet, so the state is unchanged and the same step can be repeated.
  if (code == 604 && sent == 0) return 8;
  // Part of the message is out and the rest was wiped, so it can't be continued; the caller's own
  // code reports this.
  return partial;
}

// Reads the reply until `need` bytes are buffered; 0 then, 3 while waiting.
// A proxy silent for as long as a connect may take counts as lost.
int32_t internal_read(internal_record* r, uint32_t need, int32_t kind, int32_t detail) {
  while (r->buffered < need) {
    uint32_t got = 0;
    // Asks only for what is missing and never beyond the reply, so the first bytes of the
    // tunnelled stream stay in the connection for ucsrtcp_receive_data. With 5 needed and 3
    // buffered it asks for 2.
    const int32_t code = internal_receive(r, need - r->buffered, r->buffer + r->buffered, &got);
    if (code == 24) {
      uint32_t now = 0;
      if (calltime_tick_now(&now) != 1) return 3;
      if (r->waiting == 0) {
        r->waiting = 1;
        r->wait_start = now;
      } else if (now - r->wait_start >= ucsrtcp_long_attempt) {
        internal_close(r);
        return internal_lost(r, kind, detail);
      }
      return 3;
    }
    // Any outcome other than silence ends the wait, so the limit covers one silence and not the
    // whole reply.
    r->waiting = 0;
    if (code == 23 || (code == 0 && got == 0)) {
      if (code == 0) internal_close(r);
      return internal_lost(r, kind, detail);
    }
    if (code != 0) return 5029;
    r->buffered += got;
  }
  return 0;
}

// Whether another target address is left to try. A grant with a zero bound
// address moves on to it; with none left the grant is taken, since many
// proxies never fill in the bound address.
bool internal_more_targets(const internal_record* r) {
  return r->remote_dns == 0 && r->target_index + 1 < r->target_count;
}

// The proxy refused, or cannot carry, the request: the handshake ends on a
// closed connection.
int32_t internal_refused(internal_record* r) {
  internal_close(r);
  return internal_fail(r, 2, ucsrtcp_detail_socks_failed, 12);
}

// The proxy took the request: the handshake is done.
int32_t internal_granted(internal_record* r) {
  r->state = hs_done;
  internal_wipe_credentials(r);
  return 0;
}

// The target address was refused: the next one, or the end.
int32_t internal_next_target(internal_record* r) {
  r->buffered = 0;
  if (r->remote_dns != 0 || r->target_index + 1 >= r->target_count) return internal_refused(r);
  ++r->target_index;
  // Each request needs a connection of its own. Closing also restarts the address order, so the
  // reconnect begins at the top of the proxy's table.
  internal_close(r);
  r->state = hs_reconnect;
  return 3;
}

bool internal_zero(const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Resolves the target here because the proxy will be given an address and not a name. Returns 3 on
// success, so the request goes out with the next call.
int32_t internal_target(internal_record* r) {
  uint32_t found = 0;
  int32_t code = 0;
  if (ucsrdns_resolve_domain_name(r->dns, ucsrdns_get_domain_name_ref(r->dns), r->targets, &found, &code) != 1) {
    if (code == 7) return internal_fail(r, 2, ucsrtcp_detail_socks_failed, 5);
    if (code == 8) return internal_fail(r, 2, ucsrtcp_detail_socks_failed, 6);
    return 5033;
  }
  if (r->mode == ucsrtcp_socks4) {
    // SOCKS 4 carries IPv4 addresses only.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < found; ++i) {
      // Packs the list in place; kept never passes i, so no entry is overwritten before it is
      // read. {IPv6, A, B} becomes A, B with a count of 2.
      if (r->targets[i].kind == callnet_kind_ipv4) r->targets[kept++] = r->targets[i];
    }
    found = kept;
    if (found == 0) return internal_fail(r, 2, ucsrtcp_detail_socks_failed, 12);
  }
  r->target_count = found;
  r->target_index = 0;
  r->state = hs_request;
  return 3;
}

// Runs one step of the SOCKS 5 handshake: 0 when done, 3 to call again, 4 when credentials must be
// answered first, other codes for failures.
int32_t internal_socks5(internal_record* r) {
  uint8_t m[internal_buffer];
  switch (r->state) {
    case hs_greeting: {
      // Version 5 with two methods: 0 for no login and 2 for login and password. The second is
      // offered even without credentials, since they can still be asked for.
      m[0] = 5, m[1] = 2, m[2] = 0, m[3] = 2;
      return internal_send(r, m, 4, 1, ucsrtcp_detail_socks_lost, 5030, hs_method);
    }
    case hs_method: {
      if (int32_t c = internal_read(r, 2, 1, ucsrtcp_detail_socks_lost); c != 0) return c;
      // Empties the count for the next reply; the bytes themselves stay readable below.
      r->buffered = 0;
      if (r->buffer[0] != 5) return internal_fail(r, 2, ucsrtcp_detail_socks_version, 10);
      if (r->buffer[1] == 0) {
        // The target is resolved only when its address is needed and none is held; after a
        // reconnect the earlier list goes on being used.
        r->state = r->remote_dns != 0 || r->target_count > 0 ? hs_request : hs_target;
        return 3;
      }
      if (r->buffer[1] != 2) return internal_fail(r, 2, ucsrtcp_detail_socks_no_method, 11);
      // Set before the question, so the handshake continues with the login once the answer is in.
      r->state = hs_login;
      if (r->has_credentials == 0) {
        r->question = ucsrtcp_question_socks5;
        return 4;
      }
      r->method = 2;
      return 3;
    }
    case hs_login: {
      const uint8_t* login = nullptr;
      const uint8_t* password = nullptr;
      uint32_t ln = 0, pn = 0;
      mstring_get_view(r->login, &login, &ln);
      mstring_get_view(r->password, &password, &pn);
      // Each length travels in a single byte.
      if (ln > 255 || pn > 255) {
        // RFC 1929 carries neither: the proxy cannot be logged in to.
        internal_wipe_credentials(r);
        internal_forget_given(r);
        return internal_refused(r);
      }
      m[0] = 1;
      m[1] = static_cast<uint8_t>(ln);
      if (ln > 0) platform_memcpy(m + 2, login, ln);
      m[2 + ln] = static_cast<uint8_t>(pn);
      if (pn > 0) platform_memcpy(m + 3 + ln, password, pn);
      return internal_send(r, m, 3 + ln + pn, 2, ucsrtcp_detail_socks_failed, 5036, hs_login_reply);
    }
    case hs_login_reply: {
      if (int32_t c = internal_read(r, 2, 2, ucsrtcp_detail_socks_failed); c != 0) return c;
      r->buffered = 0;
      if (r->buffer[0] != 1) return 9;
      // Wiped whether accepted or refused; the reply is in, so the pair has been used.
      internal_wipe_credentials(r);
      if (r->buffer[1] == 0) {
        r->state = r->remote_dns != 0 || r->target_count > 0 ? hs_request : hs_target;
        return 3;
      }
      // Refused: never offered again, not even to a restart.
      internal_forget_given(r);
      // Only records the failure for ucsrtcp_get_error; the step itself returns 4 or 12 below.
      internal_fail(r, 2, ucsrtcp_detail_socks_failed, 0);
      r->state = hs_login;
      if (r->method == 2) {
        // Credentials held from before: ask for new ones once.
        r->method = 0;
        r->question = ucsrtcp_question_socks5;
        return 4;
      }
      // The credentials just asked for were refused: the handshake ends.
      return 12;
    }
    case hs_target:
      return internal_target(r);
    case hs_request: {
      uint32_t n = 0;
      // Version 5, command 1 for connect, and a reserved zero.
      m[n++] = 5, m[n++] = 1, m[n++] = 0;
      if (r->remote_dns != 0) {
        const uint8_t* host = nullptr;
        uint32_t hn = 0;
        mstring_get_view(ucsrdns_get_domain_name_ref(r->dns), &host, &hn);
        if (hn == 0 || hn > 255) return 5034;
        // Address type 3 is a name led by its length byte; below, 1 is IPv4 with 4 bytes and 4 is
        // IPv6 with 16.
        m[n++] = 3;
        m[n++] = static_cast<uint8_t>(hn);
        platform_memcpy(m + n, host, hn);
        n += hn;
      } else {
        const callnet_ip_address_t& a = r->targets[r->target_index];
        const uint32_t an = a.kind == callnet_kind_ipv4 ? 4 : 16;
        m[n++] = a.kind == callnet_kind_ipv4 ? 1 : 4;
        platform_memcpy(m + n, a.address, an);
        n += an;
      }
      // The target's port, high byte first: 443 goes out as 1, 187.
      m[n++] = static_cast<uint8_t>(r->port >> 8);
      m[n++] = static_cast<uint8_t>(r->port & 0xFF);
      return internal_send(r, m, n, 2, ucsrtcp_detail_socks_lost, 5033, hs_reply);
    }
    case hs_reply: {
      // Version, code, reserved, address type and the first address byte
      // tell the length of the whole reply.
      if (int32_t c = internal_read(r, 5, 2, ucsrtcp_detail_socks_lost); c != 0) return c;
      const uint8_t type = r->buffer[3];
      // Four leading bytes, the address and two port bytes: 4 + 4 + 2 = 10 for IPv4, 4 + 16 + 2 =
      // 22 for IPv6, and 4 + 1 + n + 2 = 7 + n for a name of n bytes. Type and length survive
      // between calls, since the first read returns at once when 5 bytes are buffered.
      const uint32_t length = type == 1 ? 10 : type == 4 ? 22 : type == 3 ? 7u + r->buffer[4] : 0;
      if (length == 0) {
        r->buffered = 0;
        if (r->buffer[0] != 5) return internal_fail(r, 2, ucsrtcp_detail_socks_version, 10);
        return internal_fail(r, 2, ucsrtcp_detail_socks_invalid, 9);
      }
      if (int32_t c = internal_read(r, length, 2, ucsrtcp_detail_socks_lost); c != 0) return c;
      r->buffered = 0;
      if (r->buffer[0] != 5) return internal_fail(r, 2, ucsrtcp_detail_socks_version, 10);
      const uint8_t reply = r->buffer[1];
      // Network unreachable ends the handshake at once, without trying the other targets.
      if (reply == 3) return internal_refused(r);
      // A bound address given as a name counts as missing, like an all-zero one.
      const bool bound = type == 1 ? !internal_zero(r->buffer + 4, 4) : type == 4 ? !internal_zero(r->buffer + 4, 16) : false;
      if (reply == 0 && (bound || !internal_more_targets(r))) return internal_granted(r);
      return internal_next_target(r);
    }
    default:
      return 5031;
  }
}

// Runs one step of the SOCKS 4 handshake, with the same result codes as the SOCKS 5 one. There is
// no greeting: one request and one reply of 8 bytes.
int32_t internal_socks4(internal_record* r) {
  uint8_t m[internal_buffer];
  switch (r->state) {
    case hs_start4:
      r->question = ucsrtcp_question_socks5;  // asked, not waited for
      r->state = r->remote_dns != 0 ? hs_request : hs_target;
      return 3;
    case hs_target:
      return internal_target(r);
    case hs_request: {
      uint32_t n = 0;
      m[n++] = 4, m[n++] = 1;
      m[n++] = static_cast<uint8_t>(r->port >> 8);
      m[n++] = static_cast<uint8_t>(r->port & 0xFF);
      if (r->remote_dns != 0) {
        m[n++] = 0, m[n++] = 0, m[n++] = 0, m[n++] = 0xFF;
      } else {
        platform_memcpy(m + n, r->targets[r->target_index].address, 4);
        n += 4;
      }
      // The user id is the login; a password never goes out in clear here.
      const uint8_t* login = nullptr;
      uint32_t ln = 0;
      mstring_get_view(r->login, &login, &ln);
      if (ln > 255) return 5034;
      if (ln > 0) platform_memcpy(m + n, login, ln);
      n += ln;
      // Ends the user id, and is sent for an empty one too, since the proxy reads up to this zero.
      m[n++] = 0;
      if (r->remote_dns != 0) {
        const uint8_t* host = nullptr;
        uint32_t hn = 0;
        mstring_get_view(ucsrdns_get_domain_name_ref(r->dns), &host, &hn);
        if (hn == 0 || hn > 255) return 5035;
        platform_memcpy(m + n, host, hn);
        n += hn;
        m[n++] = 0;
      }
      return internal_send(r, m, n, 2, ucsrtcp_detail_socks_failed, 5033, hs_reply);
    }
    case hs_reply: {
      if (int32_t c = internal_read(r, 8, 2, ucsrtcp_detail_socks_lost); c != 0) return c;
      r->buffered = 0;
      if (r->buffer[0] != 0) return internal_fail(r, 2, ucsrtcp_detail_socks_version, 10);
      // 0x5A means granted. Any other code ends the handshake without trying a further target,
      // unlike most SOCKS 5 refusals.
      if (r->buffer[1] != 0x5A) return internal_refused(r);
      // The bound address is in the last four bytes; the port before it isn't looked at.
      if (!internal_zero(r->buffer + 4, 4) || !internal_more_targets(r)) return internal_granted(r);
      return internal_next_target(r);
    }
    default:
      return 5031;
  }
}

}  // namespace

// Advances the handshake by one step and is called until it returns 1. Direct and HTTP modes need
// no handshake and succeed at once, as does one already done. Code 3 asks for another call, and 4
// for an answer to the question first.
int ucsrtcp_proxy_handshake(ucsrtcp_object_t step, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 1, 0;
  if (r->initialised == 0) return *code = 2, 0;
  if (r->mode == ucsrtcp_direct || r->mode == ucsrtcp_http) return *code = 0, 1;
  if (r->mode < ucsrtcp_direct || r->mode > ucsrtcp_socks5) return *code = 5021, 0;
  if (r->state == hs_done) return *code = 0, 1;
  int32_t result = 0;
  if (r->state == hs_reconnect) {
    // The reopening is also done in slices: 5 keeps the state and asks for another call. A failure
    // of every proxy address is reported as a refusal, with code 12.
    const int32_t open = internal_open(r);
    if (open == 0 || open == 4) {
      r->state = internal_start(r);
      result = 3;
    } else if (open == 5) {
      result = 3;
    } else {
      result = internal_refused(r);
    }
  } else {
    result = r->mode == ucsrtcp_socks5 ? internal_socks5(r) : internal_socks4(r);
  }
  *code = result;
  return result == 0 ? 1 : 0;
}

// Counts the login and password strings that aren't empty, from 0 to 4, or gives -1 for an unknown
// handle. It shows whether the wiping above took place.
int32_t ucsrtcp_test_held_secrets(ucsrtcp_object_t step) {
  const internal_record* r = internal_class.get(step);
  if (r == nullptr) return -1;
  int32_t held = 0;
  for (mstring_object_t m : {r->login, r->password, r->given_login, r->given_password}) {
    held += mstring_is_empty(m) == 1 ? 0 : 1;
  }
  return held;
}

int ucsrtcp_get_error(ucsrtcp_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code) {
  const internal_record* r = internal_class.get(step);
  return ucsrip_report_error(r != nullptr, 30, 3, r != nullptr ? r->failure_kind : 0, r != nullptr ? r->failure_detail : 0, kind, record,
                             code);
}
