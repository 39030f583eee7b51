// The record of the first rule a lookup document breaks: its code, where it
// lies, and the names and values involved. The lookup validator fills only
// the code and the positions; the other fields serve callers that build a
// message from the record.
//
// Validators fill a record through the setters and then raise it. A raised
// record is frozen until it is cleared: every setter and a second raise are
// refused, so the first error raised is the one reported. A record is used by
// one thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(znslerr);

using znslerr_object_t = rootclass_object_t;

// The code of a record that was never given one.
constexpr int32_t znslerr_no_error = 300000;
constexpr uint32_t znslerr_max_instances = 1024;

// A line and a column of the document.
struct znslerr_pos_t {
  int32_t line;
  int32_t column;
};

// A new record in the cleared state, owning its seven strings. 0 when the
// registry or the heap refuses (nothing is left behind).
znslerr_object_t znslerr_object_create();
// Destroys the record and its strings. 1, or 0 for a bad handle.
int znslerr_object_destroy(znslerr_object_t err);
// 1 when `handle` is a live record.
int znslerr_object_is(znslerr_object_t handle);
// Back to the cleared state: not raised, code 300000, numbers 0, strings
// empty. 1, or 0 for a bad handle.
int znslerr_clear(znslerr_object_t err);

// Setters. Each returns 1, or 0 with the record unchanged for a bad handle, a
// null or non-string argument, a failed copy, or a raised record. Strings are
// copied; the caller keeps its own.

// Stores the error code.
int znslerr_set_error_code(znslerr_object_t err, int32_t code);
// Stores `start`, and `end` when it is not null (a null end keeps the end
// stored before). 0 when `start` is null.
int znslerr_set_error_pos(znslerr_object_t err, const znslerr_pos_t* start, const znslerr_pos_t* end);
// Stores the attribute's name and value; both or neither.
int znslerr_set_error_attribute(znslerr_object_t err, ustring_object_t name, ustring_object_t value);
// Stores the attribute name from NUL-terminated 7-bit text.
int znslerr_set_error_attribute_name_str(znslerr_object_t err, const char* name);
// Stores the name and value of the attribute the rule depends on; both or neither.
int znslerr_set_error_relative_attribute(znslerr_object_t err, ustring_object_t name, ustring_object_t value);
// Store the element name, the relative (parent or referenced) element name and
// the child name, from a string or from NUL-terminated 7-bit text.
int znslerr_set_error_elem_name(znslerr_object_t err, ustring_object_t name);
int znslerr_set_error_elem_name_str(znslerr_object_t err, const char* name);
int znslerr_set_error_relative_elem_name(znslerr_object_t err, ustring_object_t name);
int znslerr_set_error_relative_elem_name_str(znslerr_object_t err, const char* name);
int znslerr_set_error_child_name(znslerr_object_t err, ustring_object_t name);
int znslerr_set_error_child_name_str(znslerr_object_t err, const char* name);
// Stores the child-count limit that was broken and the count found.
int znslerr_set_error_child_count(znslerr_object_t err, int32_t limit, int32_t count);
// Stores a position inside a value (for a URI, the 0-based index of the
// character at fault).
int znslerr_set_error_index(znslerr_object_t err, int32_t index);

// Freezes the record. 1, or 0 for a bad handle or a record already raised.
int znslerr_raise_error(znslerr_object_t err);
// 1 when the record is raised; 0 otherwise and for a bad handle.
int znslerr_error_raised(znslerr_object_t err);

// Copies the record: writes every out pointer that is not null, and copies
// each string field into the matching handle when that handle is a live
// string (0, or any other handle, is skipped). 1; 0 for a bad handle (nothing
// written) or when a string copy fails (the numbers and the strings before it
// are then written).
int znslerr_get_error_info(znslerr_object_t err, int32_t* raised, int32_t* code, int32_t* start_line,
                           int32_t* start_column, int32_t* end_line, int32_t* end_column,
                           ustring_object_t attribute_name, ustring_object_t attribute_value,
                           ustring_object_t relative_attribute_name, ustring_object_t relative_attribute_value,
                           ustring_object_t elem_name, ustring_object_t relative_elem_name,
                           ustring_object_t child_name, int32_t* child_count_limit, int32_t* child_count,
                           int32_t* index);
