// The functions of a document error record unit, declared once for the slide
// language's (zsdlerr) and the lookup document's (znslerr): each header says
// ZPRT_DOCERR_DECLARE(<unit>) and gets <unit>_object_t, <unit>_pos_t and the
// functions below, which docerr.h defines for it.
//
// Validators fill a record through the setters and then raise it. A raised
// record is frozen until it is cleared: every setter and a second raise are
// refused, so the first error raised is the one reported. A record is used by
// one thread at a time.
//
// <unit>_object_create: a new record in the cleared state, owning its seven
//   strings. 0 when the registry or the heap refuses (nothing is left behind).
// <unit>_object_destroy: destroys the record and its strings. 1, or 0 for a
//   bad handle.
// <unit>_object_is: 1 when `handle` is a live record.
// <unit>_clear: back to the cleared state: not raised, code <unit>_no_error,
//   numbers 0, strings empty. 1, or 0 for a bad handle.
//
// Setters. Each returns 1, or 0 with the record unchanged for a bad handle, a
// null or non-string argument, a failed copy, or a raised record. Strings are
// copied; the caller keeps its own.
// <unit>_set_error_code: stores the error code.
// <unit>_set_error_pos: stores `start`, and `end` when it is not null (a null
//   end keeps the end stored before). 0 when `start` is null.
// <unit>_set_error_attribute: stores the attribute's name and value; both or
//   neither.
// <unit>_set_error_attribute_name_str: stores the attribute name from
//   NUL-terminated 7-bit text.
// <unit>_set_error_relative_attribute: stores the name and value of the
//   attribute the rule depends on; both or neither.
// <unit>_set_error_elem_name, _relative_elem_name, _child_name: store the
//   element name, the relative (parent or referenced) element name and the
//   child name; their _str forms take NUL-terminated 7-bit text.
// <unit>_set_error_child_count: stores the child-count limit that was broken
//   and the count found.
// <unit>_set_error_index: stores a position inside a value (for a URI, the
//   0-based index of the character at fault).
//
// <unit>_raise_error: freezes the record. 1, or 0 for a bad handle or a record
//   already raised.
// <unit>_error_raised: 1 when the record is raised; 0 otherwise and for a bad
//   handle.
// <unit>_get_error_info: copies the record: writes every out pointer that is
//   not null, and copies each string field into the matching handle when that
//   handle is a live string (0, or any other handle, is skipped). 1; 0 for a
//   bad handle (nothing written) or when a string copy fails (the numbers and
//   the strings before it are then written).
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

#define ZPRT_DOCERR_DECLARE(unit)                                                                                   \
  using unit##_object_t = rootclass_object_t;                                                                       \
  /* A line and a column of the document. */                                                                       \
  struct unit##_pos_t {                                                                                             \
    int32_t line;                                                                                                   \
    int32_t column;                                                                                                 \
  };                                                                                                                \
  unit##_object_t unit##_object_create();                                                                           \
  int unit##_object_destroy(unit##_object_t err);                                                                   \
  int unit##_object_is(unit##_object_t handle);                                                                     \
  int unit##_clear(unit##_object_t err);                                                                            \
  int unit##_set_error_code(unit##_object_t err, int32_t code);                                                     \
  int unit##_set_error_pos(unit##_object_t err, const unit##_pos_t* start, const unit##_pos_t* end);                \
  int unit##_set_error_attribute(unit##_object_t err, ustring_object_t name, ustring_object_t value);               \
  int unit##_set_error_attribute_name_str(unit##_object_t err, const char* name);                                   \
  int unit##_set_error_relative_attribute(unit##_object_t err, ustring_object_t name, ustring_object_t value);      \
  int unit##_set_error_elem_name(unit##_object_t err, ustring_object_t name);                                       \
  int unit##_set_error_elem_name_str(unit##_object_t err, const char* name);                                        \
  int unit##_set_error_relative_elem_name(unit##_object_t err, ustring_object_t name);                              \
  int unit##_set_error_relative_elem_name_str(unit##_object_t err, const char* name);                               \
  int unit##_set_error_child_name(unit##_object_t err, ustring_object_t name);                                      \
  int unit##_set_error_child_name_str(unit##_object_t err, const char* name);                                       \
  int unit##_set_error_child_count(unit##_object_t err, int32_t limit, int32_t count);                              \
  int unit##_set_error_index(unit##_object_t err, int32_t index);                                                   \
  int unit##_raise_error(unit##_object_t err);                                                                      \
  int unit##_error_raised(unit##_object_t err);                                                                     \
  int unit##_get_error_info(unit##_object_t err, int32_t* raised, int32_t* code, int32_t* start_line,               \
                            int32_t* start_column, int32_t* end_line, int32_t* end_column,                          \
                            ustring_object_t attribute_name, ustring_object_t attribute_value,                      \
                            ustring_object_t relative_attribute_name, ustring_object_t relative_attribute_value,    \
                            ustring_object_t elem_name, ustring_object_t relative_elem_name,                        \
                            ustring_object_t child_name, int32_t* child_count_limit, int32_t* child_count,          \
                            int32_t* index)
