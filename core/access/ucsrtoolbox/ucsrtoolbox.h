// The field set that blocks are read into, the bounded decimal parser that
// back-ends apply to field values, and the wipe of a value that held a
// secret. No state of its own: every call works on what its caller owns.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(ucsrtoolbox);

// Most items of a field set (and fields of a block).
constexpr uint32_t ucsrtoolbox_max_fields = 16;

// Value kinds of an item.
constexpr int32_t ucsrtoolbox_value_integer = 2;
constexpr int32_t ucsrtoolbox_value_text = 3;

// One key/value pair. The strings are created with the set and owned by it.
struct ucsrtoolbox_fielditem_t {
  ustring_object_t key;
  int32_t value_kind;  // ucsrtoolbox_value_text as read; a back-end that parsed it sets integer
  int32_t value_int;   // meaningful for the integer kind
  ustring_object_t value;
};

// A plain heap record owned by its creator (not a registry object).
struct ucsrtoolbox_fieldset_t {
  uint32_t used;      // items filled, 0 when empty
  uint32_t capacity;  // 1..16
  ucsrtoolbox_fielditem_t* items;
};

// A new empty set of `capacity` items (1..16), each with its two strings;
// null for another capacity or when the heap or the string class refuses
// (nothing left behind). Free it with ucsrtoolbox_fieldset_destroy.
ucsrtoolbox_fieldset_t* ucsrtoolbox_fieldset_create(uint32_t capacity);

// Frees the set and its strings, every value wiped first as by
// ucsrtoolbox_wipe_value. 1, or 0 for null.
int ucsrtoolbox_fieldset_destroy(ucsrtoolbox_fieldset_t* set);

// Empties the set: used count 0, every key emptied and every value wiped (as
// by ucsrtoolbox_wipe_value, filled or not: a fill that failed may have left
// one), kinds and integers zeroed; the capacity stays. 1, or 0 for null.
int ucsrtoolbox_fieldset_clear(ucsrtoolbox_fieldset_t* set);

// Overwrites a field value that may hold a secret (answers carry
// credentials) over its whole array, spare capacity included, in a way the
// compiler may not drop, then empties it, so that no copy is left when its
// string lets go of its array.
void ucsrtoolbox_wipe_value(ustring_object_t value);

// 1 with *value when `string` is a decimal integer of `min_digits` to
// `max_digits` digits (0 <= min <= max <= 10), with a leading "-" when
// `minus_allowed` is non-zero, no leading zero except for the single digit 0
// (and only when min <= 1), and a magnitude of at most 2,147,483,647. With
// min 0 an empty string, and "-" alone, give 0. Otherwise 0 with *value
// untouched, also for a bad handle or a null `value`.
int ucsrtoolbox_is_numeric(ustring_object_t string, int32_t min_digits, int32_t max_digits, int32_t minus_allowed,
                           int32_t* value);
