// The DNS step of the network back-end: the path's `domain-name` field and
// the lookup of a host name into an address table. No lock: a step belongs to
// one back-end object; a lookup blocks its thread for as long as it takes.
#pragma once

#include <cstdint>

#include "callnet/callnet.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrip/ucsrip.h"

ZPRT_UNIT_DECLARE(ucsrdns);

using ucsrdns_object_t = rootclass_object_t;

// Failure details.
constexpr int32_t ucsrdns_detail_not_available = 1;
constexpr int32_t ucsrdns_detail_not_found = 2;

// A new step with its domain-name string, not initialised; 0 on failure.
ucsrdns_object_t ucsrdns_object_create();
// Frees the step and its string. 1/0.
int ucsrdns_object_destroy(ucsrdns_object_t step);
// 1 for a live step.
int ucsrdns_object_is(ucsrdns_object_t handle);
// Back to uninitialised, the domain name emptied. 1/0.
int ucsrdns_clear(ucsrdns_object_t step);
// Resets and takes profile `version` (1 only). 1/0.
int ucsrdns_init(ucsrdns_object_t step, int32_t version);

// Reads `domain-name` and checks it as a domain name: 300011 (5 characters
// or fewer), 300012 (255 or more), 300013 (another breach), 305002 (it
// cannot be stored); 304999/304998/304997 no step/no reader/not initialised,
// and the reading rule's codes (other failures 305002). 1 with {200, 1}.
int ucsrdns_validate_path_fields(ucsrdns_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result);

// The domain name read (ASCII), still owned by the step; 0 for a bad handle.
mstring_object_t ucsrdns_get_domain_name_ref(ucsrdns_object_t step);

// Looks `name` up into `table` (12 records), *count the number found, in the
// platform's order. 1 on success. 0 with *code: 1 no step, 2 `name` not a
// byte string, 3 no table, 4 no count, 5 not initialised, 6 a name of 255
// bytes or more, 7 the lookup failed (detail 1), 8 no such host (detail 2),
// 5004 another platform failure. 0 without a code for a null `code`.
int ucsrdns_resolve_domain_name(ucsrdns_object_t step, mstring_object_t name, callnet_ip_address_t* table,
                                uint32_t* count, int32_t* code);

// The recorded failure: kind 1 and {2, 1, detail}. 0 with *code: 20 no step,
// 21 no kind output, 22 no record output, 23 nothing recorded.
int ucsrdns_get_error(ucsrdns_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code);
