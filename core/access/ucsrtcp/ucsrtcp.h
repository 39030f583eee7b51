// The TCP step of the network back-end: the path's `port` field, the
// connection over an address table (IPv6 and IPv4 in turn, one slice per
// call), sends and receives in 100 ms slices with a watch on silent
// connections, the proxy question of every fetch and the SOCKS 4, 4A and 5
// handshakes. No lock: a step belongs to one back-end object.
#pragma once

#include <cstdint>

#include "callnet/callnet.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "ucsrdns/ucsrdns.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrip/ucsrip.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(ucsrtcp);

using ucsrtcp_object_t = rootclass_object_t;

// Proxy modes.
constexpr int32_t ucsrtcp_direct = 400;
constexpr int32_t ucsrtcp_http = 401;
constexpr int32_t ucsrtcp_socks4 = 402;
constexpr int32_t ucsrtcp_socks4a = 403;
constexpr int32_t ucsrtcp_socks5 = 404;

// Question states.
constexpr int32_t ucsrtcp_question_none = 500;
constexpr int32_t ucsrtcp_question_proxy = 501;
constexpr int32_t ucsrtcp_question_socks5 = 504;

// Failure details (component 3).
constexpr int32_t ucsrtcp_detail_connection_failed = 1;
constexpr int32_t ucsrtcp_detail_connection_lost = 2;
constexpr int32_t ucsrtcp_detail_socks_failed = 3;
constexpr int32_t ucsrtcp_detail_socks_lost = 4;
constexpr int32_t ucsrtcp_detail_socks_version = 6;
constexpr int32_t ucsrtcp_detail_socks_invalid = 7;
constexpr int32_t ucsrtcp_detail_socks_no_method = 8;

// Time limits of one connect attempt, in ms.
constexpr uint32_t ucsrtcp_short_attempt = 300;
constexpr uint32_t ucsrtcp_long_attempt = 20000;

// A new step with its connection record and strings; 0 on failure.
ucsrtcp_object_t ucsrtcp_object_create();
// Closes the connection, wipes the credentials and frees the step. 1/0.
int ucsrtcp_object_destroy(ucsrtcp_object_t step);
// 1 for a live step.
int ucsrtcp_object_is(ucsrtcp_object_t handle);
// Closes the connection and resets every field (question state 501). 1/0.
int ucsrtcp_clear(ucsrtcp_object_t step);
// Clears, takes profile `version` (1 only) and the DNS and HTTP steps it uses
// (not owned). 1/0.
int ucsrtcp_init(ucsrtcp_object_t step, int32_t version, ucsrdns_object_t dns, ucsrhttp_object_t http);

// Reads `port`: 1 to 5 digits with an optional "-" (else 300013), 1..65,535
// (300009 for 0 or less, 300010 above); 304999/304998/304997 and the reading
// rule's codes. 1 with {200, 1}.
int ucsrtcp_validate_path_fields(ucsrtcp_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result);
// The port checks of a path's text: 200 or the codes above.
int32_t ucsrtcp_check_port(ustring_object_t text, int32_t* port);

// The path's port (0 for a bad handle); set it (1..65,535). 1/0.
int32_t ucsrtcp_get_port(ucsrtcp_object_t step);
int ucsrtcp_set_port(ucsrtcp_object_t step, int32_t port);

// 1 when no address table is held.
int ucsrtcp_address_is_required(ucsrtcp_object_t step);
// Copies `count` (0..12) records and zeroes the rest; a count above 0 starts
// the connect order afresh. 1/0.
int ucsrtcp_set_address_table(ucsrtcp_object_t step, const callnet_ip_address_t* table, uint32_t count);

// One slice of the connection work. 1 when connected. 0 with *code: 1 no
// step, 2 no table, 3 no port, 4 a connection is already open, 5 still
// trying (call again), 6 every address failed ({1, 1} recorded), 5001 and
// above internal.
int ucsrtcp_open_transport(ucsrtcp_object_t step, int32_t* code);
// Closes the connection; the connect order starts again. 1, 0 for a bad
// handle or a failed close.
int ucsrtcp_close_transport(ucsrtcp_object_t step);
// 1 while connected.
int ucsrtcp_transport_is_open(ucsrtcp_object_t step);
// Whether a kept connection can carry a new request: 1 when it is open and
// nothing has arrived on it, checked without waiting. Otherwise 0, and the
// connection is closed with whatever arrived (the connect order starts again).
int ucsrtcp_transport_check_idle(ucsrtcp_object_t step);
// The address family (1 IPv4, 2 IPv6) and time limit of the running or last
// connect attempt, and how many attempts the table has had since it was set
// or the connection closed. 1/0.
int ucsrtcp_get_attempt(ucsrtcp_object_t step, int32_t* kind, uint32_t* limit, uint32_t* count);

// Sends within one 100 ms slice. 1 when all `count` bytes went. 0 with
// *code: 10 no step, 11 no bytes, 12 no output, 13 connection lost ({1, 2}),
// 14 the slice ran out (*sent tells how much went), 5012 internal.
int ucsrtcp_send_data(ucsrtcp_object_t step, uint32_t count, const void* bytes, uint32_t* sent, int32_t* code);
// Receives within one 100 ms slice: 1 with the bytes that came, 0 of them
// when the peer closed. 0 with *code: 20 no step, 21 no buffer, 22 no
// output, 23 connection lost ({1, 2}; also a silent connection whose route
// is gone), 24 nothing came, 5023 internal.
int ucsrtcp_receive_data(ucsrtcp_object_t step, uint32_t capacity, void* buffer, uint32_t* received, int32_t* code);

// 1 when a question is pending.
int ucsrtcp_has_question(ucsrtcp_object_t step);
// The pending question into `out`. 1/0.
int ucsrtcp_get_question(ucsrtcp_object_t step, ustring_object_t out);
// Takes the answer read by `reader`. 1, or 0 with *code: 1 no step, 2 no
// reader, 3 not initialised, 4 no question, 5 another subject, 6 a bad port,
// 7 an unknown proxy kind, 8 a bad remote-dns value, 9 a field missing, 10 a
// field too many, 5001 and above internal. A refused proxy answer leaves the
// step direct; refused credentials are wiped.
int ucsrtcp_set_answer(ucsrtcp_object_t step, ucsrfields_object_t reader, int32_t* code);

// Back to direct with the proxy question pending, credentials wiped, those
// the user gave included; the connection stays. For a new fetch, or at the
// end of one. 1/0.
int ucsrtcp_proxy_reset(ucsrtcp_object_t step);
// As ucsrtcp_proxy_reset, for a restart of the fetch: the SOCKS credentials
// the user gave in it are held, and the restart's SOCKS 5 negotiation uses
// them without asking when its proxy answer names the same SOCKS 5 proxy
// (host and port); an answer naming any other way wipes them. Credentials the
// proxy refused are never held. 1/0.
int ucsrtcp_proxy_restart(ucsrtcp_object_t step);
// The proxy mode (0 for a bad handle).
int32_t ucsrtcp_get_proxy_type(ucsrtcp_object_t step);
// The proxy's host (UTF-8), still owned by the step; 0 for a bad handle.
mstring_object_t ucsrtcp_get_proxy_url_ref(ucsrtcp_object_t step);

// One slice of the proxy handshake. 1 when done (at once for direct and HTTP
// proxies). 0 with *code: 1 no step, 2 not initialised, 3 in progress, 4 the
// credentials question is pending, 5/6 the server's name cannot be resolved
// (lookup failed / no such host), 7 the connection to the proxy was lost or
// a reply did not come within the long connect limit (closed), 8 a send
// slice ran out, 9 to 12 the proxy's replies end the handshake (12 also for
// a SOCKS 5 login or password over 255 bytes, {2, 3}), 5021 and above
// internal. Every code from 5 to 12 records a failure.
int ucsrtcp_proxy_handshake(ucsrtcp_object_t step, int32_t* code);

// The recorded failure: its kind and {3, 1, detail}. 0 with *code: 30 no
// step, 31 no kind output, 32 no record output, 33 nothing recorded.
int ucsrtcp_get_error(ucsrtcp_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code);

// Test seam: how many of the step's credential strings (the pair in use and
// the pair held for a restart) are not empty; never what they hold. -1 for a
// bad handle.
int32_t ucsrtcp_test_held_secrets(ucsrtcp_object_t step);
