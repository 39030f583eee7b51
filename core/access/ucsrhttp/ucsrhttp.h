// The HTTP step of the network back-end: the path's `directory` and
// `http-version` fields, the request built into a byte stream, and the
// response parsed as its bytes accumulate (status, header fields, sized,
// chunked and close-delimited bodies). It asks for the user agent on the
// first fetch of a path and for proxy credentials after a 407, answering the
// proxy with Basic or Digest (MD5, qop auth). No input or output of its own,
// no lock: a step belongs to one back-end object.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrip/ucsrip.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(ucsrhttp);

using ucsrhttp_object_t = rootclass_object_t;

// Versions, methods, question states, request forms, connection values.
constexpr int32_t ucsrhttp_version_none = 410;
constexpr int32_t ucsrhttp_version_10 = 411;
constexpr int32_t ucsrhttp_version_11 = 412;
constexpr int32_t ucsrhttp_method_none = 200;
constexpr int32_t ucsrhttp_method_get = 201;
constexpr int32_t ucsrhttp_method_post = 202;
constexpr int32_t ucsrhttp_question_none = 470;
constexpr int32_t ucsrhttp_question_user_agent = 471;
constexpr int32_t ucsrhttp_question_credentials = 472;
constexpr int32_t ucsrhttp_form_unset = 420;
constexpr int32_t ucsrhttp_form_direct = 421;
constexpr int32_t ucsrhttp_form_proxy = 422;
constexpr int32_t ucsrhttp_form_basic = 423;
constexpr int32_t ucsrhttp_form_digest = 424;
constexpr int32_t ucsrhttp_connection_none = 440;
constexpr int32_t ucsrhttp_connection_keep_alive = 441;
constexpr int32_t ucsrhttp_connection_close = 442;

// Largest response body and header.
constexpr int32_t ucsrhttp_max_body = 262144;
constexpr uint32_t ucsrhttp_max_header = 10240;

// Failure details (component 5).
constexpr int32_t ucsrhttp_detail_proxy_detected = 1;
constexpr int32_t ucsrhttp_detail_no_auth_method = 2;
constexpr int32_t ucsrhttp_detail_credentials_refused = 3;
constexpr int32_t ucsrhttp_detail_not_found = 5;
constexpr int32_t ucsrhttp_detail_too_large = 6;
constexpr int32_t ucsrhttp_detail_invalid = 7;

// The user-agent question, exactly.
constexpr const char* ucsrhttp_user_agent_question = "<ucsr-question component='HTTP' subject='user_agent'/>";

// A new step with its strings and streams, not initialised; 0 on failure.
ucsrhttp_object_t ucsrhttp_object_create();
// Wipes the credentials and frees the step. 1/0.
int ucsrhttp_object_destroy(ucsrhttp_object_t step);
// 1 for a live step.
int ucsrhttp_object_is(ucsrhttp_object_t handle);
// Every field to its initial value (question state 471, no user agent),
// credentials wiped, owned objects emptied; uninitialised. 1/0.
int ucsrhttp_clear(ucsrhttp_object_t step);
// Clears and takes profile `version` (1 only). 1/0.
int ucsrhttp_init(ucsrhttp_object_t step, int32_t version);

// The directory rule of a path: 200, or 300011 empty, 300012 256 characters
// or more, 300008 "..", "./", "/." or "//" inside, 300013 another character
// or a wrong first or last one, 305004 no string.
int32_t ucsrhttp_check_directory(ustring_object_t directory);

// Reads `directory` and, when present, `http-version` ("1.0" or "1.1", else
// 300007); codes as the other steps (304999, 304998, 304997, 305005 storage,
// the reading rule with 305001). 1 with {200, fields read}.
int ucsrhttp_validate_path_fields(ucsrhttp_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result);

// Host (3..255 bytes), port (1..65,535) and TLS flag of every request. 1/0,
// nothing changed on refusal.
int ucsrhttp_request_set_host_infos(ucsrhttp_object_t step, mstring_object_t host, int32_t port, int32_t tls);
// The target name (ASCII, not empty) and the method (201/202) of a new fetch;
// empties the request body, forgets the last fetch's challenge and given
// credentials form and wipes its credentials. 1/0.
int ucsrhttp_request_set_target_infos(ucsrhttp_object_t step, ustring_object_t target, int32_t method);
// The request form 421..424; 423 and 424 make the credentials question
// pending. 1/0.
int ucsrhttp_request_set_proxy_infos(ucsrhttp_object_t step, int32_t form);
// For a restart of the fetch through the same proxy: form 422 (set again by
// the proxy answer) goes back to the form of the credentials the user gave in
// this fetch, so that the first request carries them without asking again.
// 1 when done; 0, nothing changed, when none were given since the target was
// set, the form is not 422 or a question is pending.
int ucsrhttp_request_resume_credentials(ucsrhttp_object_t step);
// Copies the request body. 1/0.
int ucsrhttp_request_set_client_block(ucsrhttp_object_t step, mstream_object_t body);
// Method none, the path's version, form 420, no target, no body, the fetch's
// challenge and given credentials form forgotten (they are not sent again),
// its credentials wiped. For the end of a fetch. 1/0.
int ucsrhttp_request_clear(ucsrhttp_object_t step);
// The largest request body sent, 0..262,144 (262,144 until set). 1/0.
int ucsrhttp_request_set_maximal_size(ucsrhttp_object_t step, int32_t size);
// Appends the request to `out`; Content-length only with a body or for a
// POST. 1, or 0 with *code: 20 no step, 21 not a stream, 22 no user agent, 23
// no target or method, 24 no host, 25 form not set, 26 a question pending,
// 27 a body over the maximal size ({5, 6} recorded, nothing written), 5001
// and above internal (the partial request is wiped off the stream again).
// Resets the response state.
int ucsrhttp_request_build(ucsrhttp_object_t step, mstream_object_t out, int32_t* code);
// The request URI into `out`: origin form for form 421, else absolute form
// "http://" host, ":" port unless it is 80, directory, target. 1/0.
int ucsrhttp_get_uri(ucsrhttp_object_t step, mstring_object_t out);

// The largest body accepted, 1..262,144. 1/0.
int ucsrhttp_response_set_maximal_size(ucsrhttp_object_t step, int32_t size);
// Parses the whole response received so far in `raw`; `open` tells whether
// more bytes can come. Interim 1xx responses are skipped; of the 2xx only
// 200 to 204 are taken, whose body is the whole file (or none);
// a body without length or chunking ends at the close. Of several proxy
// challenges the first usable Digest one is answered, else the first Basic
// one. 1 when complete and acceptable. 0 with *code: 30 no step, 31 not a
// stream, 32 no maximal size, 35 more bytes needed, 54 proxy credentials
// needed, 5001 and above internal; the other codes record a failure for
// ucsrhttp_get_error (33 header too long, 34 a SOCKS reply, 36 to 53 refused
// responses, 55 body too large, 56 a 407 for the realm whose credentials the
// request carried, {2, 3}, which wipes them). A response whose connection
// cannot carry another one (surplus bytes, an unfinished chunked ending, a
// body ended by the close) reports the connection value close.
int ucsrhttp_response_parse(ucsrhttp_object_t step, mstream_object_t raw, int32_t open, int32_t* code);
// Forgets the response. 1/0.
int ucsrhttp_response_clear(ucsrhttp_object_t step);
// Copies the complete body into `out`. 1/0.
int ucsrhttp_response_get_body_content(ucsrhttp_object_t step, mstream_object_t out);
// Body bytes so far; Content-Length (-1 none); status code; connection value.
// -1 (0 for the connection) for a bad handle.
int32_t ucsrhttp_response_get_body_length(ucsrhttp_object_t step);
int32_t ucsrhttp_response_get_content_length(ucsrhttp_object_t step);
int32_t ucsrhttp_response_get_status_code(ucsrhttp_object_t step);
int32_t ucsrhttp_response_get_connection_field(ucsrhttp_object_t step);

// 1 when a question is pending: no user agent, or credentials needed.
int ucsrhttp_has_question(ucsrhttp_object_t step);
// The pending question into `out`. 1/0 (0 also when the realm is not
// printable 7-bit text).
int ucsrhttp_get_question(ucsrhttp_object_t step, ustring_object_t out);
// Takes the answer read by `reader`. 1, or 0 with *code: 1 no step, 2 no
// reader, 3 no question, 4 another subject, 5 no user-agent field, 6 no
// login, 7 no password, 8 a field too many, 5001 and above internal.
int ucsrhttp_set_answer(ucsrhttp_object_t step, ucsrfields_object_t reader, int32_t* code);

// The recorded failure: its kind and {5, 1, detail}. 0 with *code: 60 no
// step, 61 no kind output, 62 no record output, 63 nothing recorded.
int ucsrhttp_get_error(ucsrhttp_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code);

// Overwrites a string that held a secret where its bytes lie, then frees its
// array, spare capacity included. The TCP step's credentials go through it
// too. 1/0.
int ucsrhttp_wipe_secret(mstring_object_t secret);

// Test seam: `watch` sees the bytes of every non-empty string given to
// ucsrhttp_wipe_secret once they are overwritten, before their array is
// freed; null stops it. For every thread.
using ucsrhttp_wipe_watch_t = void (*)(const uint8_t* bytes, uint32_t length);
void ucsrhttp_test_watch_wipes(ucsrhttp_wipe_watch_t watch);
// Test seam: how many of the step's credential strings (login, password,
// Digest key) are not empty; never what they hold. -1 for a bad handle.
int32_t ucsrhttp_test_held_secrets(ucsrhttp_object_t step);
