/*
 * Keeps one small error slot per handle, so that of several failures in a row the first is the one
 * reported. A raise fills the slot and later raises are refused until a clear empties it; readers
 * get the flag and the code separately.
 */
#include "manzprtinterr/manzprtinterr.h"

#include "platform/unit.h"

namespace {

struct internal_record {
  int32_t raised;
  int32_t code;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

}  // namespace

int manzprtinterr_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("manzprtinterr", 1024); });
}
void manzprtinterr_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int manzprtinterr_unit_is_cruising() { return internal_flag.is_cruising(); }

manzprtinterr_object_t manzprtinterr_object_create() {
  const manzprtinterr_object_t h = internal_class.create();
  // Only the code is set here, so raised has to be 0 already in the record that create hands out.
  if (h != 0) internal_class.get(h)->code = manzprtinterr_none_raised;
  return h;
}

int manzprtinterr_object_destroy(manzprtinterr_object_t record) { return internal_class.destroy(record); }

int manzprtinterr_object_is(manzprtinterr_object_t record) { return internal_class.is(record); }

int manzprtinterr_clear(manzprtinterr_object_t record) {
  internal_record* r = internal_class.get(record);
  if (r == nullptr) return 0;
  *r = {0, manzprtinterr_none_raised};
  return 1;
}

int manzprtinterr_raise_error(manzprtinterr_object_t record, int32_t code) {
  internal_record* r = internal_class.get(record);
  // After 317 has been raised, raising 320 returns 0 and 317 stays. 301 is accepted as a code too,
  // so raised and not the code tells an error from a cleared record.
  if (r == nullptr || code < manzprtinterr_none_raised || code > manzprtinterr_last || r->raised) return 0;
  *r = {1, code};
  return 1;
}

int manzprtinterr_error_raised(manzprtinterr_object_t record) {
  const internal_record* r = internal_class.get(record);
  return r != nullptr && r->raised ? 1 : 0;
}

int manzprtinterr_get_error_info(manzprtinterr_object_t record, int32_t* raised, int32_t* code) {
  const internal_record* r = internal_class.get(record);
  if (r == nullptr) return 0;
  if (raised != nullptr) *raised = r->raised;
  if (code != nullptr) *code = r->code;
  return 1;
}
