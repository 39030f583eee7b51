// A slide's input field: a key and either a plain text (with its maximum
// length, its preset and its current value) or a concealed text (maximum and
// value). The record owns its strings; the *_ref readers hand out the record's
// own handles, valid until the entry is next initialised, cleared or
// destroyed, which callers must not destroy.
//
// A concealed value is sensitive: it is never traced, and every array that
// held it is overwritten before it is released or reused.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(entry);

using entry_object_t = rootclass_object_t;

constexpr int32_t entry_type_none = 200;
constexpr int32_t entry_type_text = 201;
constexpr int32_t entry_type_concealed_text = 202;

// Longest value of either type.
constexpr int32_t entry_max_length = 256;
constexpr uint32_t entry_max_instances = 1024;

// A new empty entry (type 200) with its empty key string; 0 on failure.
entry_object_t entry_object_create();
// Releases the entry and its strings (a concealed value wiped). 1/0.
int entry_object_destroy(entry_object_t entry);
// 1 when `handle` is a live entry.
int entry_object_is(rootclass_object_t handle);
// Back to type 200: the type's strings wiped and destroyed, the key emptied. 1/0.
int entry_clear(entry_object_t entry);

// Makes the entry a text entry: `max` 1..256, `key` and `preset` live strings
// (copied), an empty value. What the entry held before is released only on
// success. 1; 0 with the entry unchanged otherwise.
int entry_init_text(entry_object_t entry, ustring_object_t key, int32_t max, ustring_object_t preset);
// Makes the entry a concealed-text entry: `max` 1..256, `key` copied, an empty
// concealed value. 1; 0 with the entry unchanged.
int entry_init_concealed_text(entry_object_t entry, ustring_object_t key, int32_t max);
// 1 when the entry is of type 201 or 202.
int entry_is_initialized(entry_object_t entry);

// `target` becomes a deep copy of `source`: type, key, max, preset and current
// value. An uninitialised source clears the target. 1 (at once for the same
// handle); 0 with the target unchanged for a bad handle or a refused copy.
int entry_full_copy(entry_object_t target, entry_object_t source);

// An initialised entry's key, copied into `key` (skipped when `key` is not a
// live string), and its type into *type (may be null). 1/0.
int entry_get_common_data(entry_object_t entry, ustring_object_t key, int32_t* type);
// The key string of an initialised entry (borrowed); 0 otherwise.
ustring_object_t entry_get_common_data_key_ref(entry_object_t entry);
// A text entry's maximum, preset and value, each copied into its output when
// that is given (a null pointer or a handle that is not a live string is
// skipped). 0 for any other type.
int entry_get_text_data(entry_object_t entry, int32_t* max, ustring_object_t preset, ustring_object_t value);
// A concealed-text entry's maximum and value, as above. 0 for any other type.
int entry_get_concealed_text_data(entry_object_t entry, int32_t* max, ustring_object_t value);
// The preset of a text entry (borrowed); 0 otherwise.
ustring_object_t entry_get_text_data_preset_ref(entry_object_t entry);
// The value of a text entry or the concealed value of a concealed one
// (borrowed); 0 for an uninitialised entry.
ustring_object_t entry_get_text_data_value_ref(entry_object_t entry);

// Replaces the value (type 201) or the concealed value (type 202) by a copy of
// `text`, which must hold at most the entry's maximum of characters: a longer
// one is refused here rather than trusted to the form that edits it. 1; 0 with
// the entry unchanged for a bad handle, an uninitialised entry or a text too long.
int entry_set_text_value(entry_object_t entry, ustring_object_t text);

// Overwrites every code point the string's array holds, also beyond its
// length, then empties it (its array is kept at the string's minimum
// capacity). For strings that held sensitive text. 1, 0 for a bad handle.
int entry_wipe_string(ustring_object_t string);
