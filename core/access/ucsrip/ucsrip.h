// The IP step of the network back-end: the path's `location` field, and the
// filter that keeps the addresses of the wanted class from a resolved table.
// Also the field-reading rule that every step of that back-end shares. No
// lock: a step belongs to one back-end object.
#pragma once

#include <cstdint>

#include "callnet/callnet.h"
#include "rootclass/rootclass.h"
#include "ucsrfields/ucsrfields.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(ucsrip);

using ucsrip_object_t = rootclass_object_t;

// Records of an address table.
constexpr uint32_t ucsrip_table_size = 12;

// Location classes.
constexpr int32_t ucsrip_public = 1;
constexpr int32_t ucsrip_private = 2;
constexpr int32_t ucsrip_loopback = 3;

// What a step's validate_path_fields reports: its code (200 on success) and
// the fields it read.
struct ucsrip_fields_result_t {
  int32_t code;
  int32_t count;
};

// A failure record as the back-end reports it: component, version, detail.
struct ucsrip_error_t {
  int32_t component;
  int32_t version;
  int32_t detail;
};

// The rule every step reads its fields by: reads `key` into `value`. 1 when
// read. 0 with *code 0 for an absent optional field; otherwise 0 with *code
// 300006 (another key comes next) or 300005 (no field left) for a required
// field, 304996 (reader not ready or already stopped), 304998 (no reader) or
// `other` for any other failure.
int ucsrip_read_field(ucsrfields_object_t reader, const char* key, int32_t required, ustring_object_t value,
                      int32_t other, int32_t* code);

// The checks every step makes before it reads its fields, and the work
// string it reads them into. When ready() is false the result holds 304999
// (no step), 304998 (no reader), 304997 (not initialised) or `other` (no
// string).
class ucsrip_field_reading {
 public:
  ucsrip_field_reading(bool step, ucsrfields_object_t reader, bool initialised, int32_t other,
                       ucsrip_fields_result_t* result);
  ~ucsrip_field_reading();
  ucsrip_field_reading(const ucsrip_field_reading&) = delete;
  ucsrip_field_reading& operator=(const ucsrip_field_reading&) = delete;
  bool ready() const { return value_ != 0; }
  ustring_object_t value() const { return value_; }

 private:
  ustring_object_t value_ = 0;
};

// Every step's get_error: 0 with *code `base` (no step), base + 1 (no kind
// output), base + 2 (no record output) or base + 3 (nothing recorded: detail
// 0); else 1 with `kind` and {component, 1, detail}. 0 without a code for a
// null `code`.
int ucsrip_report_error(bool step, int32_t base, int32_t component, int32_t kind, int32_t detail, int32_t* out_kind,
                        ucsrip_error_t* record, int32_t* code);

// A new step, not initialised; 0 on failure.
ucsrip_object_t ucsrip_object_create();
// Frees the step. 1/0.
int ucsrip_object_destroy(ucsrip_object_t step);
// 1 for a live step.
int ucsrip_object_is(ucsrip_object_t handle);
// Back to uninitialised. 1/0.
int ucsrip_clear(ucsrip_object_t step);
// Resets the fields and takes profile `version` (1 only). 1/0.
int ucsrip_init(ucsrip_object_t step, int32_t version);

// Reads `location` from the reader: "public", "private" or "loopback",
// compared exactly (else 300007). 1 with {200, fields read}; 0 with the code:
// 304999 no step, 304998 no reader, 304997 not initialised, the reading rule's
// codes. Nothing changes on refusal. 0 without a code for a null `result`.
int ucsrip_validate_path_fields(ucsrip_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result);

// The location class read (0 none).
int32_t ucsrip_get_location(ucsrip_object_t step);

// Keeps the addresses of the location class at the front of `table` (12
// records), in their order, zeroes the rest and sets *count to the number
// kept. 1 when one was kept. 0 with *code: 10 no step, 11 no table, 12 no
// count, 13 not initialised, 14 no class, 15 count 0, 16 count above 12
// (nothing changed for these), 17 none kept (the failure detail becomes the
// class). 0 without a code for a null `code`.
int ucsrip_filter_address_table(ucsrip_object_t step, callnet_ip_address_t* table, uint32_t* count, int32_t* code);

// Whether `address` belongs to class 1..3.
bool ucsrip_address_in_class(const callnet_ip_address_t& address, int32_t location);

// The recorded failure: kind 3 and {1, 1, detail}. 0 with *code: 20 no step,
// 21 no kind output, 22 no record output, 23 nothing recorded.
int ucsrip_get_error(ucsrip_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code);
