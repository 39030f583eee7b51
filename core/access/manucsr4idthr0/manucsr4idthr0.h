// The network back-end, registered as network "IP_DNS_TCP_HTTP": a path names
// a location class, a host, a port and a directory, and each fetch gets one
// file from that web server over HTTP, one step per proceed (a lookup, one
// connect slice, one send or receive slice of at most 100 ms, one parse), so
// that the caller can watch its own time between calls. A path runs one fetch
// at a time (fetch id 42); the address table is reused for 60 seconds and a
// connection for as long as the server keeps it.
//
// No lock: an object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "manucsr/manucsr.h"
#include "rootclass/rootclass.h"
#include "ucsrswitch/ucsrswitch.h"

ZPRT_UNIT_DECLARE(manucsr4idthr0);

// The only fetch id.
constexpr int32_t manucsr4idthr0_fetch_id = 42;

// Failed components reported by fetch_get_error.
constexpr int32_t manucsr4idthr0_component_ip = 1;
constexpr int32_t manucsr4idthr0_component_dns = 2;
constexpr int32_t manucsr4idthr0_component_tcp = 3;
constexpr int32_t manucsr4idthr0_component_http = 5;

// The operations of the network table. Codes as the manager's families give
// them (see manucsr.h); in addition:
//   path_open: 100004 a field refused or left over, 105002..105009 resources;
//   fetch_begin: 200009 a fetch is running, 5001..5003 resources;
//   fetch_proceed: 210004 fetch id not 42, 210005 not in 101, 105, 106 or
//     108; 2150xx an internal failure (the connection is closed, the state
//     stays, so the fetch can still be cancelled or the path closed);
//   the other fetch operations: xx0004 (260003, 270004, 280005, 290003) fetch
//     id not 42, then the wrong state; 250002 an answer refused.
// A fetch that a server, the network or a response ends reaches state 110
// with fetch_get_error giving the kind and {component, 1, detail}. A fetch
// restarts on a new connection at most once after a lost connection; proxy
// credentials given in it go on the restart's first request, or its SOCKS 5
// negotiation, when its proxy answer names the same proxy, without a second
// question. They are wiped at the fetch's end, as they are when the proxy
// refuses them. fetch_set_answer wipes the caller's answer once it has read
// it, taken or refused (it is left empty), unless it is a proxy or a
// user-agent answer, the two that hold no secret.
rootclass_object_t manucsr4idthr0_object_create();
int manucsr4idthr0_object_destroy(rootclass_object_t backend);
int manucsr4idthr0_object_is(rootclass_object_t handle);
int manucsr4idthr0_clear(rootclass_object_t backend);
int manucsr4idthr0_path_open(rootclass_object_t backend, ustring_object_t path, int32_t max_fetches, int32_t* code);
int manucsr4idthr0_path_close(rootclass_object_t backend, int32_t* code);
int manucsr4idthr0_fetch_begin(rootclass_object_t backend, ustring_object_t target, int32_t kind,
                               const manucsr_fetch_limits_t* limits, int32_t* fetch_id, int32_t* code);
int manucsr4idthr0_fetch_proceed(rootclass_object_t backend, int32_t fetch_id, int32_t* state,
                                 manucsr_fetch_progress_t* progress, int32_t* code);
int manucsr4idthr0_fetch_set_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code);
// Copies the response body into `body` with its position at 0.
int manucsr4idthr0_fetch_get_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code);
int manucsr4idthr0_fetch_get_question(rootclass_object_t backend, int32_t fetch_id, ustring_object_t question,
                                      int32_t* code);
int manucsr4idthr0_fetch_set_answer(rootclass_object_t backend, int32_t fetch_id, ustring_object_t answer,
                                    int32_t* code);
int manucsr4idthr0_fetch_stop(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
int manucsr4idthr0_fetch_cancel(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
int manucsr4idthr0_fetch_get_error(rootclass_object_t backend, int32_t fetch_id, int32_t* failure_kind,
                                   manucsr_fetch_error_t* error, int32_t* code);
int manucsr4idthr0_fetch_end(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
// 1 with {200, 0} for a valid path of this network; else 0 with the code and
// the 0-based index of the field at fault: 300001 not a string, 300002 block
// refused, 300003 another network, 300004 too many fields, 300005 a required
// field missing or out of place, 300006 a field after the optional last one,
// 300007..300013 a value refused, 305001..305004 resources, 1,000,000 and
// above an XML syntax error. 0 without a code for a null `check`.
int manucsr4idthr0_validate_path(ustring_object_t path, ucsrswitch_path_check_t* check);

// Test seam: how many proxy credential strings the object's steps hold (see
// ucsrhttp_test_held_secrets, ucsrtcp_test_held_secrets); never what they
// hold. -1 for a bad handle.
int32_t manucsr4idthr0_test_held_secrets(rootclass_object_t backend);
