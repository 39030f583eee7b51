// The network registry: each back-end registers the table of its 17
// operations under its network identifier when its unit takes off; the
// resource-path manager looks a table up by the identifier of the path it
// opens. One recursive mutex guards every operation.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(ucsrswitch);

// Most networks registered at once.
constexpr uint32_t ucsrswitch_max_networks = 16;

// The request and response body limits of a fetch, each at most 262,144.
struct manucsr_fetch_limits_t {
  uint32_t request_limit;
  uint32_t response_limit;
};

// What fetch_proceed reports when given a record: request size (-1 while not
// known or without a request), request bytes sent, response size (-1 while
// not known), response bytes received.
struct manucsr_fetch_progress_t {
  int32_t request_size;
  int32_t request_sent;
  int32_t response_size;
  int32_t response_received;
};

// A failed fetch: the failing component (1 IP, 2 DNS, 3 TCP, 5 HTTP, 6 local
// folder), its version, and a detail that component defines.
struct manucsr_fetch_error_t {
  int32_t component;
  int32_t version;
  int32_t detail;
};

// A back-end's verdict on a path block: a code and the 0-based index of the
// field it concerns.
struct ucsrswitch_path_check_t {
  int32_t code;
  int32_t field_index;
};

// The 17 operations of one back-end, in this order. All but the last take the
// back-end object first; operations that can fail write a code through their
// last argument and return 1/0.
struct ucsrswitch_network_functions_t {
  rootclass_object_t (*object_create)();
  int (*object_destroy)(rootclass_object_t backend);
  int (*object_is)(rootclass_object_t backend);
  int (*clear)(rootclass_object_t backend);
  int (*path_open)(rootclass_object_t backend, ustring_object_t path, int32_t max_fetches, int32_t* code);
  int (*path_close)(rootclass_object_t backend, int32_t* code);
  int (*fetch_begin)(rootclass_object_t backend, ustring_object_t target, int32_t kind,
                     const manucsr_fetch_limits_t* limits, int32_t* fetch_id, int32_t* code);
  int (*fetch_proceed)(rootclass_object_t backend, int32_t fetch_id, int32_t* state, manucsr_fetch_progress_t* progress,
                       int32_t* code);
  int (*fetch_set_block)(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code);
  int (*fetch_get_block)(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code);
  int (*fetch_get_question)(rootclass_object_t backend, int32_t fetch_id, ustring_object_t question, int32_t* code);
  int (*fetch_set_answer)(rootclass_object_t backend, int32_t fetch_id, ustring_object_t answer, int32_t* code);
  int (*fetch_stop)(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
  int (*fetch_cancel)(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
  int (*fetch_get_error)(rootclass_object_t backend, int32_t fetch_id, int32_t* failure_kind,
                         manucsr_fetch_error_t* error, int32_t* code);
  int (*fetch_end)(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
  int (*validate_path)(ustring_object_t path, ucsrswitch_path_check_t* check);
};

// Registers a copy of `*table` under a copy of `network`. 1; 0 with nothing
// changed when `network` is not a non-empty string, `table` is null or any of
// its 17 slots is null, an equal identifier is registered, 16 networks are
// registered already, the unit does not cruise, or memory runs out.
int ucsrswitch_network_register(ustring_object_t network, const ucsrswitch_network_functions_t* table);

// Removes the entry of `network`; later entries move up one place. 1 when one
// was removed, else 0.
int ucsrswitch_network_unregister(ustring_object_t network);

// The two above with the identifier as ASCII text, for a back-end unit's
// takeoff and landing; 0 for a null `network`.
int ucsrswitch_network_register_named(const char* network, const ucsrswitch_network_functions_t* table);
int ucsrswitch_network_unregister_named(const char* network);

// 1 with a copy of the table registered under `network` in `*table`; 0 (table
// untouched) when none is, or for a bad argument.
int ucsrswitch_get_network_functions(ustring_object_t network, ucsrswitch_network_functions_t* table);

// Networks registered now.
uint32_t ucsrswitch_get_network_count();
