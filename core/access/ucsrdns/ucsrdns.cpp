/*
 * Checks a domain name field, keeps the name as ASCII, and looks names up through DNS. Init must
 * come first, since both the field check and the lookup depend on the initialised flag. Validation
 * stores the name in the step, and the caller can hand that string to the resolve call, which
 * takes its name as an argument. A lookup that finds no name or no service leaves a detail in the
 * record, which ucsrdns_get_error passes on.
 */
#include "ucsrdns/ucsrdns.h"

#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "ucsrva/ucsrva.h"

namespace {

struct internal_record {
  int32_t initialised;
  int32_t version;
  int32_t detail;
  mstring_object_t domain;  // ASCII, owned
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// This also fixes the size of the copy made for a lookup: 254 characters and the zero fill its 255
// places.
constexpr uint32_t internal_max_name = 254;

}  // namespace

int ucsrdns_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ucsrdns", 1024); });
}

void ucsrdns_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int ucsrdns_unit_is_cruising() { return internal_flag.is_cruising(); }

ucsrdns_object_t ucsrdns_object_create() {
  const rootclass_object_t step = internal_class.create();
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  r->domain = mstring_object_create();
  if (r->domain == 0) {
    internal_class.destroy(step);
    return 0;
  }
  return step;
}

int ucsrdns_object_destroy(ucsrdns_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  mstring_object_destroy(r->domain);
  return internal_class.destroy(step) == 1 ? 1 : 0;
}

int ucsrdns_object_is(ucsrdns_object_t handle) { return internal_class.get(handle) != nullptr ? 1 : 0; }

int ucsrdns_clear(ucsrdns_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  r->initialised = 0;
  r->version = 0;
  r->detail = 0;
  return mstring_clear(r->domain) == 1 ? 1 : 0;
}

int ucsrdns_init(ucsrdns_object_t step, int32_t version) {
  // Clear doubles as the handle check, which is why the record needs no null test below.
  if (version != 1 || ucsrdns_clear(step) == 0) return 0;
  internal_record* r = internal_class.get(step);
  r->initialised = 1;
  r->version = 1;
  return 1;
}

int ucsrdns_validate_path_fields(ucsrdns_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result) {
  if (result == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  const ucsrip_field_reading reading(r != nullptr, reader, r != nullptr && r->initialised != 0, 305002, result);
  if (!reading.ready()) return 0;
  const ustring_object_t value = reading.value();
  int32_t code = 0;
  if (ucsrip_read_field(reader, "domain-name", 1, value, 305002, &code) == 1) {
    int32_t rule = 0;
    // The rule number picks the code: 2 gives 300011, 3 gives 300012, 4 to 8 give 300013 and the
    // rest 305001. A valid name that cannot be stored ends as 305002.
    if (ucsrva_is_domain_name(value, &rule) == 1) {
      code = stringconv_mstring_ascii_from_ustring(r->domain, value) == 1 ? 200 : 305002;
    } else if (rule == 2) {
      code = 300011;
    } else if (rule == 3) {
      code = 300012;
    } else if (rule >= 4 && rule <= 8) {
      code = 300013;
    } else {
      code = 305001;
    }
  }
  result->code = code;
  if (code != 200) return 0;
  result->count = 1;
  return 1;
}

mstring_object_t ucsrdns_get_domain_name_ref(ucsrdns_object_t step) {
  // The string stays the step's own: callers must not destroy it, and a clear empties it.
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->domain : 0;
}

int ucsrdns_resolve_domain_name(ucsrdns_object_t step, mstring_object_t name, callnet_ip_address_t* table,
                                uint32_t* count, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 1, 0;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (mstring_get_view(name, &bytes, &length) != 1) return *code = 2, 0;
  if (table == nullptr) return *code = 3, 0;
  if (count == nullptr) return *code = 4, 0;
  if (r->initialised == 0) return *code = 5, 0;
  if (length > internal_max_name) return *code = 6, 0;
  // Calls refused above return before this line and keep the detail of an earlier lookup; one that
  // gets this far drops it.
  r->detail = 0;
  // The lookup takes the name with its terminating zero.
  char copy[internal_max_name + 1];
  for (uint32_t i = 0; i < length; ++i) copy[i] = static_cast<char>(bytes[i]);
  copy[length] = 0;
  int32_t got = 0;
  uint32_t found = 0;
  // The caller's table must have room for ucsrip_table_size entries, as that is the size given to
  // the lookup. The count is written on success only.
  if (callnet_dns_lookup(length, copy, ucsrip_table_size, table, &found, &got) == 1) {
    *count = found;
    *code = 0;
    return 1;
  }
  if (got == 102) {
    r->detail = ucsrdns_detail_not_found;
    return *code = 8, 0;
  }
  if (got == 101) {
    r->detail = ucsrdns_detail_not_available;
    return *code = 7, 0;
  }
  // Failures other than 101 and 102 leave the detail at 0.
  return *code = 5004, 0;
}

int ucsrdns_get_error(ucsrdns_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code) {
  const internal_record* r = internal_class.get(step);
  return ucsrip_report_error(r != nullptr, 20, 2, r != nullptr ? 1 : 0, r != nullptr ? r->detail : 0, kind, record,
                             code);
}
