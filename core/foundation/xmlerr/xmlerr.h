// The record of the first error of an XML parse: its code, line and column.
// The parser hands one record to the character source, the reference resolver
// and the markup reader; whichever fails first writes it, later errors of the
// same parse are ignored until the record is cleared.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(xmlerr);

using xmlerr_object_t = rootclass_object_t;

// The code of a clear record.
constexpr int32_t xmlerr_no_error = 100000;

// A new clear record (raised 0, code 100000, line 0, column 0); 0 when the
// registry refuses. The caller owns it.
xmlerr_object_t xmlerr_object_create();
// Destroys the record. 1, or 0 for a bad handle.
int xmlerr_object_destroy(xmlerr_object_t err);
// 1 when `handle` is a live record.
int xmlerr_object_is(xmlerr_object_t handle);
// Returns the record to clear. 1, or 0 for a bad handle.
int xmlerr_clear(xmlerr_object_t err);

// Records `code` at `line`, `column` (from 1; 0 for no position) and returns 1,
// unless an error is already recorded or `code` is not one of the XML error
// codes (100000, the lexical and structural families 101001 to 112008, and
// 120001 to 129998 for internal failures); then 0 and nothing changes.
int xmlerr_raise_error(xmlerr_object_t err, int32_t code, int32_t line, int32_t column);

// 1 once an error is recorded; 0 otherwise or for a bad handle.
int xmlerr_error_raised(xmlerr_object_t err);

// Writes each output that is not null: the raised flag, the code, the line and
// the column. 1, or 0 (nothing written) for a bad handle.
int xmlerr_get_error_info(xmlerr_object_t err, int32_t* raised, int32_t* code, int32_t* line, int32_t* column);

// 1 when `code` is one that `xmlerr_raise_error` accepts.
int xmlerr_is_known_code(int32_t code);
