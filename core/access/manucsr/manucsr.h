// The resource-path manager: one object per open path. It checks the path
// block and every target name, picks the back-end's table from the network
// registry, creates the back-end object and forwards every fetch operation to
// it. It keeps no fetch state and takes no lock: during fetches its fields
// are only read, and the back-ends guard their own shared state.
//
// A fetch is driven by its caller: begin, then proceed again and again,
// acting on the state reported (102 hand over the request body, 103 take the
// response body, 104 take the question, 105 answer it, 107/109/110 end).
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "rootclass/rootclass.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrva/ucsrva.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(manucsr);

using manucsr_object_t = rootclass_object_t;

// Fetch kinds: 201 a static file, 202 with a request body, 203 and 204 as 201
// and 202, 205 as 202 with a body the caller may decline.
constexpr int32_t manucsr_kind_static = 201;
constexpr int32_t manucsr_kind_body = 202;
constexpr int32_t manucsr_kind_first = 201;
constexpr int32_t manucsr_kind_last = 205;

// Largest request or response body of a fetch.
constexpr uint32_t manucsr_max_body = 262144;

// Fetch states.
constexpr int32_t manucsr_state_idle = 100;
constexpr int32_t manucsr_state_running = 101;
constexpr int32_t manucsr_state_block_wanted = 102;
constexpr int32_t manucsr_state_block_ready = 103;
constexpr int32_t manucsr_state_question = 104;
constexpr int32_t manucsr_state_answer_awaited = 105;
constexpr int32_t manucsr_state_stopped = 106;
constexpr int32_t manucsr_state_done = 107;
constexpr int32_t manucsr_state_cancelling = 108;
constexpr int32_t manucsr_state_cancelled = 109;
constexpr int32_t manucsr_state_failed = 110;

// Failure kinds written by fetch_get_error.
constexpr int32_t manucsr_failure_unreachable = 1;
constexpr int32_t manucsr_failure_proxy = 2;
constexpr int32_t manucsr_failure_location = 3;
constexpr int32_t manucsr_failure_missing = 4;
constexpr int32_t manucsr_failure_too_large = 5;
constexpr int32_t manucsr_failure_unreadable = 6;
constexpr int32_t manucsr_failure_internal = 7;

// --- the object family ---------------------------------------------------------

// A new closed manager; 0 on failure.
manucsr_object_t manucsr_object_create();
// Destroys the back-end object of an open path (without closing it), then
// the manager. 1/0.
int manucsr_object_destroy(manucsr_object_t manager);
// 1 for a live manager.
int manucsr_object_is(manucsr_object_t handle);
// Destroys the back-end object of an open path (without closing it) and
// zeroes the manager, which can then be opened again. 1/0.
int manucsr_clear(manucsr_object_t manager);

// --- paths -----------------------------------------------------------------------

// Opens the path block `path` with at most `max_fetches` (1..64) concurrent
// fetches. 1 with code 200; else 0 with result->code: 100001 bad manager,
// 100002 path not a string or block refused, 100005 maximum out of range,
// 100006 a path already open, 1,000,000 plus the parser's code (with line and
// column) for an XML syntax error, 105001/105002 resource failures of the
// check, 100003 network not registered, 105003 back-end object not created,
// or the back-end's own open code. 0 without a code for a null `result`.
int manucsr_path_open(manucsr_object_t manager, ustring_object_t path, int32_t max_fetches,
                      ucsrva_check_result_t* result);
// The open flag; 0 for a bad handle.
int manucsr_path_is_open(manucsr_object_t manager);
// Closes the path and destroys the back-end object. 1 with code 200; else 0
// with 110001 bad manager, 110002 not open, or the back-end's code (the path
// then stays open).
int manucsr_path_close(manucsr_object_t manager, int32_t* code);

// --- fetches -----------------------------------------------------------------------
// Each takes the manager first and writes its code through its last argument
// (nothing at all, and 0, for a null code pointer). The manager's own tests
// come first, in the order given; then the back-end's operation runs and its
// result and code stand.

// The argument checks of every fetch_begin after its handle, in their order:
// 200 when all pass, else the code of the first that fails (200002 target
// name refused, 200003 kind outside 201..205, 200004 null limits, 200005 a
// limit above 262,144, 200006 null fetch id). The manager and each back-end
// make them, since a back-end's table may be called without the manager.
inline int32_t manucsr_check_fetch_arguments(ustring_object_t target, int32_t kind,
                                             const manucsr_fetch_limits_t* limits, const int32_t* fetch_id) {
  if (ucsrva_validate_target_name(target) != 1) return 200002;
  if (kind < manucsr_kind_first || kind > manucsr_kind_last) return 200003;
  if (limits == nullptr) return 200004;
  if (limits->request_limit > manucsr_max_body || limits->response_limit > manucsr_max_body) return 200005;
  if (fetch_id == nullptr) return 200006;
  return 200;
}

// 200001 bad manager, 200002 target name refused, 200003 kind outside
// 201..205, 200004 null limits, 200005 a limit above 262,144, 200006 null
// fetch id, 200007 no path open.
int manucsr_fetch_begin(manucsr_object_t manager, ustring_object_t target, int32_t kind,
                        const manucsr_fetch_limits_t* limits, int32_t* fetch_id, int32_t* code);
// 210001, 210002 null state, 210003 not open. `progress` may be null.
int manucsr_fetch_proceed(manucsr_object_t manager, int32_t fetch_id, int32_t* state,
                          manucsr_fetch_progress_t* progress, int32_t* code);
// 220001, 220002 not a stream, 220003 not open.
int manucsr_fetch_set_block(manucsr_object_t manager, int32_t fetch_id, mstream_object_t body, int32_t* code);
// 230001, 230002 not a stream, 230003 not open.
int manucsr_fetch_get_block(manucsr_object_t manager, int32_t fetch_id, mstream_object_t body, int32_t* code);
// 240001, 240002 not a string, 240003 not open.
int manucsr_fetch_get_question(manucsr_object_t manager, int32_t fetch_id, ustring_object_t question, int32_t* code);
// 250001, 250002 not a string, 250003 not open.
int manucsr_fetch_set_answer(manucsr_object_t manager, int32_t fetch_id, ustring_object_t answer, int32_t* code);
// 260001, 260002 not open.
int manucsr_fetch_stop(manucsr_object_t manager, int32_t fetch_id, int32_t* code);
// 270001, 270003 not open.
int manucsr_fetch_cancel(manucsr_object_t manager, int32_t fetch_id, int32_t* code);
// 280001, 280002 null failure kind, 280004 not open.
int manucsr_fetch_get_error(manucsr_object_t manager, int32_t fetch_id, int32_t* failure_kind,
                            manucsr_fetch_error_t* error, int32_t* code);
// 290001, 290002 not open.
int manucsr_fetch_end(manucsr_object_t manager, int32_t fetch_id, int32_t* code);

// --- checks without a manager -------------------------------------------------------

// The generic path check (310002 and 310003 for arguments that are not strings).
int manucsr_validate_path_generic(ustring_object_t path, ustring_object_t network, ucsrva_check_result_t* result);
// Runs the path check of the back-end registered under `network`: 1 when the
// block is a valid path for it. 300003 when none is registered; 0 without a
// code when `check` is null or an argument is not a string.
int manucsr_validate_path_for_network(ustring_object_t path, ustring_object_t network, ucsrswitch_path_check_t* check);
// 1 for a network identifier / target name; 0 otherwise and for a non-string.
int manucsr_validate_network_identifier_generic(ustring_object_t string);
int manucsr_validate_target_name(ustring_object_t string);
// The canonical form of a valid path block into `out`. 1/0.
int manucsr_normalize_path_generic(ustring_object_t path, ustring_object_t out);
