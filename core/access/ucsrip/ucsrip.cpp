/*
 * Reads the wanted address class from a path's fields and narrows a table of resolved addresses to
 * that class by comparing leading bits with constant range lists. Each step is one record behind a
 * handle. Initialising it comes first, then reading the fields, which stores the class, and only
 * then can the table be filtered. A filter run that keeps nothing leaves the class behind as the
 * failure detail, which the error getter hands out. The field-reading and error-reporting helpers
 * work on their arguments alone, so the other steps can share them.
 */
#include "ucsrip/ucsrip.h"

#include "platform/unit.h"

namespace {

// An all-zero record is the uninitialised state, so clearing is a plain value-initialisation.
struct internal_record {
  int32_t initialised;
  int32_t version;
  int32_t detail;    // 0 none, else the class that found no address
  int32_t location;  // 0 until read
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// A prefix of `bits` leading bits, first address byte first. Bytes left out of an initialiser are
// zero, and IPv4 ranges use the first four bytes only.
struct internal_range {
  uint8_t prefix[16];
  uint32_t bits;
};

bool internal_in(const callnet_ip_address_t& a, const internal_range& r) {
  uint32_t bits = r.bits;
  for (uint32_t i = 0; bits > 0; ++i) {
    const uint32_t take = bits >= 8 ? 8 : bits;
    // Keeps the top `take` bits of the byte. For 172.16 with 12 bits the masks are 0xFF, then
    // 0xF0: 172.31 matches since 31 & 0xF0 is 16, while 172.32 gives 32 and fails.
    const uint8_t mask = static_cast<uint8_t>(0xFF00u >> take);
    if ((a.address[i] & mask) != (r.prefix[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

template <size_t N>
bool internal_in_any(const callnet_ip_address_t& a, const internal_range (&ranges)[N]) {
  for (const internal_range& r : ranges) {
    if (internal_in(a, r)) return true;
  }
  return false;
}

// IPv4 ranges that are never public; 224.0.0.0 and above are refused apart.
constexpr internal_range internal_v4_not_public[] = {
    {{0}, 8},          {{10}, 8},          {{100, 64}, 10},   {{127}, 8},         {{169, 254}, 16},
    {{172, 16}, 12},   {{192, 0, 2}, 24},  {{192, 88, 99}, 24}, {{192, 168}, 16}, {{198, 18}, 15},
    {{198, 51, 100}, 24}, {{203, 0, 113}, 24}, {{224}, 3},
};
// These ranges also stand in the list above. Some refused ranges, such as 169.254 with 16 bits,
// are in neither this list nor the loopback one, so such an address belongs to no class.
constexpr internal_range internal_v4_private[] = {{{10}, 8}, {{172, 16}, 12}, {{192, 168}, 16}};
constexpr internal_range internal_v4_loopback[] = {{{127}, 8}};
// IPv6 works the other way round from IPv4: public is what lies inside this range (first byte 0x20
// to 0x3F), not what is left after exclusions.
constexpr internal_range internal_v6_public[] = {{{0x20}, 3}};
constexpr internal_range internal_v6_private[] = {{{0xFC}, 7}};
constexpr internal_range internal_v6_loopback[] = {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128}};

}  // namespace

int ucsrip_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ucsrip", 1024); });
}

void ucsrip_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int ucsrip_unit_is_cruising() { return internal_flag.is_cruising(); }

int ucsrip_read_field(ucsrfields_object_t reader, const char* key, int32_t required, ustring_object_t value,
                      int32_t other, int32_t* code) {
  if (!ucsrfields_object_is(reader)) return *code = 304998, 0;
  int32_t got = 0;
  if (ucsrfields_get_fields_value(reader, key, value, required, &got) == 1) return *code = 200, 1;
  // Both codes mean that the field is absent, which is a failure only when it is required. The
  // return value is 0 either way, so a caller with an optional field must look at *code to tell
  // absence from an error.
  if (got == 7 || got == 8) {
    *code = required != 0 ? (got == 7 ? 300006 : 300005) : 0;
  } else if (got == 5 || got == 6) {
    *code = 304996;
  } else {
    *code = other;
  }
  return 0;
}

// Writes through `result` at once, so the caller must have ruled out null. The first failing check
// decides the code, and value_ then stays 0, which is what ready() tests.
ucsrip_field_reading::ucsrip_field_reading(bool step, ucsrfields_object_t reader, bool initialised, int32_t other,
                                           ucsrip_fields_result_t* result) {
  *result = {0, 0};
  if (!step) {
    result->code = 304999;
  } else if (!ucsrfields_object_is(reader)) {
    result->code = 304998;
  } else if (!initialised) {
    result->code = 304997;
  } else {
    value_ = ustring_object_create();
    if (value_ == 0) result->code = other;
  }
}

ucsrip_field_reading::~ucsrip_field_reading() { ustring_object_destroy(value_); }

// The outputs are written only when every check has passed. With base 20, as this step uses it, a
// missing record output gives 22 and an empty failure 23.
int ucsrip_report_error(bool step, int32_t base, int32_t component, int32_t kind, int32_t detail, int32_t* out_kind,
                        ucsrip_error_t* record, int32_t* code) {
  if (code == nullptr) return 0;
  if (!step) return *code = base, 0;
  if (out_kind == nullptr) return *code = base + 1, 0;
  if (record == nullptr) return *code = base + 2, 0;
  if (detail == 0) return *code = base + 3, 0;
  *out_kind = kind;
  *record = {component, 1, detail};
  *code = 0;
  return 1;
}

ucsrip_object_t ucsrip_object_create() { return internal_class.create(); }

int ucsrip_object_destroy(ucsrip_object_t step) { return internal_class.destroy(step) == 1 ? 1 : 0; }

int ucsrip_object_is(ucsrip_object_t handle) { return internal_class.get(handle) != nullptr ? 1 : 0; }

int ucsrip_clear(ucsrip_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  *r = internal_record{};
  return 1;
}

// Another version leaves the record as it was. A repeated call drops the class read before, so the
// fields must be read again before filtering.
int ucsrip_init(ucsrip_object_t step, int32_t version) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || version != 1) return 0;
  *r = internal_record{1, 1, 0, 0};
  return 1;
}

int ucsrip_validate_path_fields(ucsrip_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result) {
  if (result == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  // The checks take a null record as "no step", hence the guarded look at `initialised`. The work
  // string lives until this function returns.
  const ucsrip_field_reading reading(r != nullptr, reader, r != nullptr && r->initialised != 0, 305001, result);
  if (!reading.ready()) return 0;
  const ustring_object_t value = reading.value();
  int32_t code = 0;
  if (ucsrip_read_field(reader, "location", 1, value, 305001, &code) == 1) {
    constexpr const char* words[] = {"public", "private", "loopback"};
    // Stands unless one of the words matches; a class read earlier is then kept.
    code = 300007;
    for (int32_t i = 0; i < 3; ++i) {
      if (ustring_same_string(value, words[i]) == 1) {
        // The position in `words` plus one is the class constant, so the word order must follow
        // ucsrip_public, ucsrip_private, ucsrip_loopback: "private" at index 1 gives 2.
        r->location = i + 1;
        result->count = 1;
        code = 200;
      }
    }
  }
  result->code = code;
  return code == 200 ? 1 : 0;
}

int32_t ucsrip_get_location(ucsrip_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->location : 0;
}

// An address of another kind, or a class outside 1 to 3, belongs nowhere and gives false.
bool ucsrip_address_in_class(const callnet_ip_address_t& a, int32_t location) {
  if (a.kind == callnet_kind_ipv4) {
    switch (location) {
      case ucsrip_public: return !internal_in_any(a, internal_v4_not_public);
      case ucsrip_private: return internal_in_any(a, internal_v4_private);
      case ucsrip_loopback: return internal_in_any(a, internal_v4_loopback);
      default: return false;
    }
  }
  if (a.kind == callnet_kind_ipv6) {
    switch (location) {
      case ucsrip_public: return internal_in_any(a, internal_v6_public);
      case ucsrip_private: return internal_in_any(a, internal_v6_private);
      case ucsrip_loopback: return internal_in_any(a, internal_v6_loopback);
      default: return false;
    }
  }
  return false;
}

int ucsrip_filter_address_table(ucsrip_object_t step, callnet_ip_address_t* table, uint32_t* count, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 10, 0;
  if (table == nullptr) return *code = 11, 0;
  if (count == nullptr) return *code = 12, 0;
  if (r->initialised == 0) return *code = 13, 0;
  if (r->location == 0) return *code = 14, 0;
  if (*count == 0) return *code = 15, 0;
  // Bounds the loop below, which reads *count records of the table.
  if (*count > ucsrip_table_size) return *code = 16, 0;
  // Cleared only after the argument checks, so a refused call keeps the failure recorded by an
  // earlier run.
  r->detail = 0;
  if (r->location < ucsrip_public || r->location > ucsrip_loopback) return *count = 0, *code = 305001, 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    // Compacts in place: `kept` never passes `i`, so no record is overwritten before it is read.
    // With A, B, C and B refused, C moves to index 1 and kept ends at 2.
    if (ucsrip_address_in_class(table[i], r->location)) table[kept++] = table[i];
  }
  // Runs to the full table size, not to the old *count, so the caller's array must have room for
  // 12 records even when fewer are filled.
  for (uint32_t i = kept; i < ucsrip_table_size; ++i) table[i] = callnet_ip_address_t{};
  *count = kept;
  // *count is already 0 here and the whole table zeroed.
  if (kept == 0) {
    r->detail = r->location;
    return *code = 17, 0;
  }
  *code = 0;
  return 1;
}

int ucsrip_get_error(ucsrip_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code) {
  const internal_record* r = internal_class.get(step);
  // A null record is passed on as `step` false, which makes the helper return before it uses the
  // zeros given in place of the record's values.
  return ucsrip_report_error(r != nullptr, 20, 1, r != nullptr ? 3 : 0, r != nullptr ? r->detail : 0, kind, record,
                             code);
}
