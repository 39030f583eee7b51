// The ordered field reader: a back-end or the answerer consumes the fields of
// a checked block one key at a time, in document order, asking optional
// fields without the required flag. No lock: a reader belongs to its caller.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ucsrva/ucsrva.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(ucsrfields);

using ucsrfields_object_t = rootclass_object_t;

// Reader states.
constexpr int32_t ucsrfields_state_none = 0;
constexpr int32_t ucsrfields_state_reading = 1;
constexpr int32_t ucsrfields_state_stopped = 2;    // a required field was not the next one
constexpr int32_t ucsrfields_state_exhausted = 3;  // a read found no field left

// A new reader (state 0) with its 16-item field set and its two strings; 0 on
// failure.
ucsrfields_object_t ucsrfields_object_create();
// Frees the set, the strings and the reader. 1/0.
int ucsrfields_object_destroy(ucsrfields_object_t reader);
// 1 for a live reader.
int ucsrfields_object_is(ucsrfields_object_t handle);
// State 0, cursor 0, set and strings emptied. 1/0.
int ucsrfields_clear(ucsrfields_object_t reader);

// Resets the reader, checks `text` as a block of `kind` and takes its fields:
// 1 with code 200, state 1 and the cursor at 0. Otherwise 0 with the code:
// 310001 bad reader, 310022 kind, 310002 text not a string, 305001 reset
// failed, the codes of ucsrva_validate_ucsr_block, 305002 the fields could
// not be taken. 0 without a code for a null `result`.
int ucsrfields_init(ucsrfields_object_t reader, int32_t kind, ustring_object_t text, ucsrva_check_result_t* result);

// Reads the next field when its key is `key`: 1 with the value copied into
// `value`, the cursor advanced and *code 200. Otherwise 0 with *code: 1 bad
// reader, 2 null key, 3 `value` not a string, 5 not initialised, 6 stopped,
// 8 no field left (the reader is exhausted), 7 the next field has another key
// (the reader stops when `required` is non-zero; the cursor stays), 5012 the
// copy failed, 5011 an unexpected state. 0 without a code for a null `code`.
int ucsrfields_get_fields_value(ucsrfields_object_t reader, const char* key, ustring_object_t value, int32_t required,
                                int32_t* code);

// The cursor / the fields after it; -1 for a bad handle.
int32_t ucsrfields_get_current_index(ucsrfields_object_t reader);
int32_t ucsrfields_get_remaining_field_count(ucsrfields_object_t reader);

// The reader's own strings (never destroy them): the network identifier of a
// path block; the component and subject of a question or answer. 0 for a
// bad handle or another kind.
ustring_object_t ucsrfields_get_path_network_ref(ucsrfields_object_t reader);
ustring_object_t ucsrfields_get_qa_component_ref(ucsrfields_object_t reader);
ustring_object_t ucsrfields_get_qa_subject_ref(ucsrfields_object_t reader);
