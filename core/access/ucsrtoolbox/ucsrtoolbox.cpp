/*
 * Builds, empties and frees the field sets that blocks are read into, and parses bounded decimal
 * integers from field values. A set owns two strings per item from creation on, so filling it only
 * replaces their contents. Freeing and clearing both walk the whole capacity, not the used count,
 * and wipe each value on the way.
 */
#include "ucsrtoolbox/ucsrtoolbox.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(ucsrtoolbox)

namespace {

void internal_free_items(ucsrtoolbox_fieldset_t* set) {
  for (uint32_t i = 0; i < set->capacity; ++i) {
    ustring_object_destroy(set->items[i].key);
    ustring_clear_secure(set->items[i].value);
    ustring_object_destroy(set->items[i].value);
  }
}

}  // namespace

ucsrtoolbox_fieldset_t* ucsrtoolbox_fieldset_create(uint32_t capacity) {
  if (capacity == 0 || capacity > ucsrtoolbox_max_fields) return nullptr;
  callmem_ptr<ucsrtoolbox_fieldset_t> set(callmem_allocate_array<ucsrtoolbox_fieldset_t>(1));
  if (!set) return nullptr;
  set->items = callmem_allocate_array<ucsrtoolbox_fielditem_t>(capacity);
  if (set->items == nullptr) return nullptr;
  set->used = 0;
  set->capacity = capacity;
  // internal_free_items walks the whole capacity, so when a string cannot be created half way, the
  // items the loop never reached must hold 0 and not leftover heap bytes.
  platform_memset(set->items, 0, capacity * sizeof(ucsrtoolbox_fielditem_t));
  bool ok = true;
  for (uint32_t i = 0; i < capacity && ok; ++i) {
    set->items[i].key = ustring_object_create();
    set->items[i].value = ustring_object_create();
    ok = set->items[i].key != 0 && set->items[i].value != 0;
  }
  if (!ok) {
    internal_free_items(set.get());
    callmem_deallocate(set->items);
    return nullptr;
  }
  return set.release();
}

int ucsrtoolbox_fieldset_destroy(ucsrtoolbox_fieldset_t* set) {
  if (set == nullptr) return 0;
  internal_free_items(set);
  callmem_deallocate(set->items);
  callmem_deallocate(set);
  return 1;
}

int ucsrtoolbox_fieldset_clear(ucsrtoolbox_fieldset_t* set) {
  if (set == nullptr) return 0;
  for (uint32_t i = 0; i < set->capacity; ++i) {
    ustring_clear(set->items[i].key);
    ustring_clear_secure(set->items[i].value);
    set->items[i].value_kind = 0;
    set->items[i].value_int = 0;
  }
  set->used = 0;
  return 1;
}

void ucsrtoolbox_wipe_value(ustring_object_t value) { ustring_clear_secure(value); }

int ucsrtoolbox_is_numeric(ustring_object_t string, int32_t min_digits, int32_t max_digits, int32_t minus_allowed,
                           int32_t* value) {
  int32_t length = 0;
  const uint32_t* c = ustring_get_data(string, &length);
  if (c == nullptr || value == nullptr || min_digits < 0 || min_digits > max_digits || max_digits > 10) return 0;
  int32_t first = 0;
  const bool negative = minus_allowed != 0 && length > 0 && c[0] == '-';
  if (negative) first = 1;
  // For "-40" length is 3 and first is 1, so digits is 2: the sign does not count towards the
  // limits.
  const int32_t digits = length - first;
  if (digits > max_digits || digits < min_digits) return 0;
  if (digits > 1 && c[first] == '0') return 0;
  if (digits == 1 && c[first] == '0' && min_digits > 1) return 0;
  // 64 bits: ten digits can exceed the 32-bit range and must be refused, not wrapped.
  int64_t magnitude = 0;
  // An empty digit run skips the loop and gives 0, which only min_digits 0 lets through.
  for (int32_t i = first; i < length; ++i) {
    if (c[i] < '0' || c[i] > '9') return 0;
    magnitude = magnitude * 10 + (c[i] - '0');
  }
  // The limit is the same for both signs, so 2147483648 and -2147483648 are both refused. Ten
  // digits reach at most 9,999,999,999, which fits easily in 64 bits.
  if (magnitude > 2147483647) return 0;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 1;
}
