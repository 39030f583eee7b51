/*
 * Copies and frees generator start records so that a row of the task table does not depend on the
 * caller's objects. The two entry functions choose by generator type between a lookup pair and a
 * slide pair of helpers. Each copy starts as a plain struct assignment, which brings the simple
 * fields along, and then gets new objects in place of the source's handles. The pointer carries no
 * type of its own, so a copy must be freed with the generator type it was made with.
 */
#include "callmem/callmem.h"
#include "entry/entry.h"
#include "gen/gen.h"
#include "genznsl/genznsl.h"
#include "genzsdl/genzsdl.h"
#include "manizap/manizap.h"
#include "setdata/setdata.h"
#include "taskmanager/taskmanager_internal.h"
#include "ustring/ustring.h"

namespace {

void internal_free_lookup(genznsl_input_t* copy) {
  if (copy == nullptr) return;
  manizap_zivaron_address_object_destroy(copy->address);
  callmem_deallocate(copy);
}

genznsl_input_t* internal_copy_lookup(const genznsl_input_t* source) {
  if (!manizap_zivaron_address_object_is(source->address)) return nullptr;
  auto* copy = callmem_allocate_array<genznsl_input_t>(1);
  if (copy == nullptr) return nullptr;
  *copy = *source;
  // The struct assignment left the source's handle in this field. It is replaced before the
  // failure path can run, so internal_free_lookup never destroys the caller's address.
  copy->address = manizap_zivaron_address_object_create();
  if (copy->address == 0 || !manizap_zivaron_address_full_copy(copy->address, source->address)) {
    internal_free_lookup(copy);
    return nullptr;
  }
  return copy;
}

void internal_free_slide(genzsdl_input_t* copy) {
  if (copy == nullptr) return;
  for (ustring_object_t s : {copy->network, copy->file_name, copy->address, copy->network_name, copy->site_name}) {
    ustring_object_destroy(s);
  }
  setdata_object_destroy(copy->file_fields);
  setdata_object_destroy(copy->session);
  entry_object_destroy(copy->entry);
  callmem_deallocate(copy);
}

// A new string holding `source`, or an empty one for 0.
bool internal_copy_text(ustring_object_t* target, ustring_object_t source) {
  *target = ustring_object_create();
  // When the copy fails, the new string stays in `*target`; internal_copy_slide then releases it
  // along with the rest.
  return *target != 0 && (source == 0 || ustring_full_copy(*target, source));
}

// A new set holding `source`, or an uninitialised one for 0.
bool internal_copy_set(setdata_object_t* target, setdata_object_t source) {
  *target = setdata_object_create();
  return *target != 0 && (source == 0 || setdata_full_copy(*target, source));
}

genzsdl_input_t* internal_copy_slide(const genzsdl_input_t* source) {
  // Only these two texts are required. The other handles may be 0 and then become empty objects in
  // the copy, while a handle that is not 0 and cannot be copied fails the whole record.
  if (!ustring_object_is(source->network) || !ustring_object_is(source->file_name)) return nullptr;
  auto* copy = callmem_allocate_array<genzsdl_input_t>(1);
  if (copy == nullptr) return nullptr;
  *copy = *source;
  // Every handle the copy owns starts at 0 so a failed copy frees only what it made.
  copy->network = copy->file_name = copy->address = copy->network_name = copy->site_name = 0;
  copy->file_fields = copy->session = 0;
  copy->entry = 0;
  // The chain stops at the first failure, leaving later handles at 0. If file_name fails, for
  // example, address, both names, both sets and entry are still 0 when internal_free_slide runs.
  bool ok = internal_copy_text(&copy->network, source->network) &&
            internal_copy_text(&copy->file_name, source->file_name) &&
            internal_copy_text(&copy->address, source->address) &&
            internal_copy_text(&copy->network_name, source->network_name) &&
            internal_copy_text(&copy->site_name, source->site_name) &&
            internal_copy_set(&copy->file_fields, source->file_fields) &&
            internal_copy_set(&copy->session, source->session);
  if (ok) {
    copy->entry = entry_object_create();
    ok = copy->entry != 0 && (source->entry == 0 || entry_full_copy(copy->entry, source->entry));
  }
  if (!ok) {
    internal_free_slide(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

void* internal_taskmanager_copy_start_record(int32_t generator_type, const void* record) {
  if (record == nullptr) return nullptr;
  if (generator_type == gen_type_address_lookup) {
    return internal_copy_lookup(static_cast<const genznsl_input_t*>(record));
  }
  if (generator_type == gen_type_slide) return internal_copy_slide(static_cast<const genzsdl_input_t*>(record));
  return nullptr;
}

// A type that is neither lookup nor slide frees nothing, matching the copy function, which returns
// null for it.
void internal_taskmanager_free_start_record(int32_t generator_type, void* copy) {
  if (generator_type == gen_type_address_lookup) {
    internal_free_lookup(static_cast<genznsl_input_t*>(copy));
  } else if (generator_type == gen_type_slide) {
    internal_free_slide(static_cast<genzsdl_input_t*>(copy));
  }
}
