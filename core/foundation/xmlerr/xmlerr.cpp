/*
 * Holds the first error of a parse in registry records that callers reach by handle. A record is
 * either clear or carries one error: raising fills a clear one, and it then refuses further errors
 * until it is cleared. Takeoff registers the class these records belong to, and landing
 * unregisters it.
 */
#include "xmlerr/xmlerr.h"

#include "platform/unit.h"

namespace {

struct internal_record {
  int32_t raised;
  int32_t code;
  int32_t line;
  int32_t column;
};

struct internal_range {
  int32_t first;
  int32_t last;
};

// Every code a record accepts, one range per family.
constexpr internal_range internal_known_codes[] = {
    {100000, 100000}, {101001, 101015}, {102001, 102001}, {103001, 103013}, {104001, 104002},
    {105001, 105004}, {106001, 106001}, {107001, 107006}, {108001, 108010}, {109001, 109011},
    {110001, 110002}, {111001, 111003}, {112001, 112008}, {120001, 129998},
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Creation does not zero the record, so a field added to it must be set here too, or a new record
// would start with an undefined value.
void internal_reset(internal_record* r) {
  r->raised = 0;
  r->code = xmlerr_no_error;
  r->line = 0;
  r->column = 0;
}

}  // namespace

int xmlerr_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xmlerr", 1024); });
}
void xmlerr_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xmlerr_unit_is_cruising() { return internal_flag.is_cruising(); }

xmlerr_object_t xmlerr_object_create() {
  // The reset below writes every field: nothing to zero first.
  const xmlerr_object_t err = internal_class.create_zeroing(0);
  internal_record* r = internal_class.get(err);
  if (r == nullptr) return 0;
  internal_reset(r);
  return err;
}

int xmlerr_object_destroy(xmlerr_object_t err) { return internal_class.destroy(err); }

int xmlerr_object_is(xmlerr_object_t handle) { return internal_class.is(handle); }

int xmlerr_clear(xmlerr_object_t err) {
  internal_record* r = internal_class.get(err);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int xmlerr_is_known_code(int32_t code) {
  for (const internal_range& range : internal_known_codes) {
    // Both ends count: 101015 is accepted, while 101016 falls between two families and is refused.
    if (code >= range.first && code <= range.last) return 1;
  }
  return 0;
}

int xmlerr_raise_error(xmlerr_object_t err, int32_t code, int32_t line, int32_t column) {
  internal_record* r = internal_class.get(err);
  // After 107002 is recorded, a reader's closing 122005 gets 0 here and the more precise code
  // stays. An unknown code leaves the record clear, so a later valid one can still be recorded.
  if (r == nullptr || r->raised != 0 || !xmlerr_is_known_code(code)) return 0;
  r->raised = 1;
  r->code = code;
  r->line = line;
  r->column = column;
  return 1;
}

int xmlerr_error_raised(xmlerr_object_t err) {
  const internal_record* r = internal_class.get(err);
  // A bad handle reads like a clear record; xmlerr_get_error_info tells the two apart.
  return r == nullptr ? 0 : r->raised;
}

int xmlerr_get_error_info(xmlerr_object_t err, int32_t* raised, int32_t* code, int32_t* line, int32_t* column) {
  const internal_record* r = internal_class.get(err);
  if (r == nullptr) return 0;
  if (raised != nullptr) *raised = r->raised;
  if (code != nullptr) *code = r->code;
  if (line != nullptr) *line = r->line;
  if (column != nullptr) *column = r->column;
  return 1;
}
