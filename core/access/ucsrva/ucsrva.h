// The resource-path block checker: parses a path, question or answer block,
// enforces the block rules, extracts the fields, and writes a path block in
// its canonical form. Also the syntax checks of network identifiers, target
// names and domain names. No lock: every object belongs to its caller.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"

ZPRT_UNIT_DECLARE(ucsrva);

using ucsrva_object_t = rootclass_object_t;

// Block kinds.
constexpr int32_t ucsrva_kind_path = 1;
constexpr int32_t ucsrva_kind_question = 2;
constexpr int32_t ucsrva_kind_answer = 3;

// Longest block text, in code points.
constexpr int32_t ucsrva_max_block_length = 1536;
// Offset of an XML syntax error's code in a check result.
constexpr int32_t ucsrva_xml_error_base = 1000000;

// Codes of the checks.
constexpr int32_t ucsrva_code_ok = 200;
constexpr int32_t ucsrva_code_bad_reader = 310001;
constexpr int32_t ucsrva_code_text_not_string = 310002;
constexpr int32_t ucsrva_code_output_not_string = 310003;
constexpr int32_t ucsrva_code_bad_length = 310004;
constexpr int32_t ucsrva_code_bad_checker = 310005;
constexpr int32_t ucsrva_code_checker_text = 310006;
constexpr int32_t ucsrva_code_bad_maximum = 310007;
constexpr int32_t ucsrva_code_bad_error_record = 310008;
constexpr int32_t ucsrva_code_syntax = 310009;
constexpr int32_t ucsrva_code_root = 310010;
constexpr int32_t ucsrva_code_attribute_count = 310011;
constexpr int32_t ucsrva_code_attribute_name = 310012;
constexpr int32_t ucsrva_code_network = 310013;
constexpr int32_t ucsrva_code_content = 310016;
constexpr int32_t ucsrva_code_too_many_fields = 310017;
constexpr int32_t ucsrva_code_field_nodes = 310018;
constexpr int32_t ucsrva_code_key = 310019;
constexpr int32_t ucsrva_code_value = 310020;
constexpr int32_t ucsrva_code_duplicate_key = 310021;
constexpr int32_t ucsrva_code_kind = 310022;
// The fields of a valid block could not be taken into the caller's set.
constexpr int32_t ucsrva_code_fields_not_taken = 305007;

// Where a check reports: the code, and for codes above 1,000,000 (an XML
// syntax error, 1,000,000 plus the parser's code) its line and column. The
// caller zeroes it beforehand.
struct ucsrva_check_result_t {
  int32_t code;
  int32_t line;
  int32_t column;
};

// --- the generic checks ------------------------------------------------------

// Checks a path block (kind 1) as ucsrva_validate_ucsr_block does. 0 without a
// code for a null `result`.
int ucsrva_validate_path_generic(ustring_object_t text, ustring_object_t network, ucsrva_check_result_t* result);

// Checks a block of `kind` (1..3, else 310022); `text` must be a string
// (310002) of 1..1,536 code points (310004) and `id` a string (310003). On
// success copies the network identifier (kind 1) or component into `id` and,
// when `subject` is not 0, the subject into it; 1 with code 200. On failure 0
// with the check's code (1,000,000 plus the parser's code with its line and
// column for an XML syntax error, 305003 for a resource failure inside the
// check), and the identifier read so far is still copied into `id`. 0 without
// a code for a null `result`.
int ucsrva_validate_ucsr_block(int32_t kind, ustring_object_t text, ustring_object_t id, ustring_object_t subject,
                               ucsrva_check_result_t* result);

// ucsrva_validate_ucsr_block and, in the same parse, the fields into `set`
// (when not null: empty, capacity 1..16) as ucsrva_fieldset_from_ucsr_block
// takes them. A set refused or that cannot be filled gives 305007, the set
// then cleared.
int ucsrva_read_ucsr_block(int32_t kind, ustring_object_t text, ustring_object_t id, ustring_object_t subject,
                           ucsrtoolbox_fieldset_t* set, ucsrva_check_result_t* result);

// Checks the block and fills the empty `set` with its fields in document
// order, every value kind text. 1 with *code 200; otherwise 0 with the set
// cleared and *code: 1 null, filled or itemless set, 2 kind, 3 text not a
// string, 4 capacity above 16, 5001/5002 resources, 5 block refused, 8 more
// fields than the capacity, 6/7 an item without its key/value string,
// 5003..5007 copies. 0 without a code for a null `code`.
int ucsrva_fieldset_from_ucsr_block(ucsrtoolbox_fieldset_t* set, int32_t kind, ustring_object_t text, int32_t* code);

// Writes the canonical form of the valid path block `text` into `out`
// (replacing it). 1; 0 with `out` unchanged when the block is refused or a
// resource fails.
int ucsrva_normalize_path_generic(ustring_object_t text, ustring_object_t out);

// 1 when `string` is a network identifier / target name; 0 otherwise and for
// a bad handle.
int ucsrva_validate_network_identifier_generic(ustring_object_t string);
int ucsrva_validate_target_name(ustring_object_t string);

// 1 when `string` is a domain name; else 0 with *code (may be null) set to the
// first broken rule: 1 not a string, 2 five characters or fewer, 3 255 or
// more, 4 empty label, 5 a character outside letters, digits, "-" and ".",
// 6 a label above 63 characters, 7 ends with "-", 8 the last label begins with
// a digit or "-".
int ucsrva_is_domain_name(ustring_object_t string, int32_t* code);

// 1 when `string` is a field key / value of a block.
int ucsrva_is_key(ustring_object_t string);
int ucsrva_is_value(ustring_object_t string);

// --- the checker object --------------------------------------------------------

// A new checker with its identifier and subject strings; 0 on failure.
ucsrva_object_t ucsrva_object_create();
// Destroys the field strings, both strings and the object. 1/0.
int ucsrva_object_destroy(ucsrva_object_t checker);
// 1 for a live checker.
int ucsrva_object_is(ucsrva_object_t handle);
// Destroys the field strings and empties identifier and subject. 1/0.
int ucsrva_clear(ucsrva_object_t checker);

// Parses `text` as a block of `kind` with at most `max_fields` (1..64, and
// never above 16) fields, the first XML error going to `err`. 1 with *code
// 200, the identifier (or component), subject and fields held by the checker;
// else 0 with *code one of 310005..310022 or a resource failure from 315001,
// every field dropped (the identifier read so far stays). 0 without a code
// for a null `code`.
int ucsrva_parse(ucsrva_object_t checker, int32_t kind, ustring_object_t text, int32_t max_fields, xmlerr_object_t err,
                 int32_t* code);

// The checker's own strings (never destroy them); 0 for a bad handle.
ustring_object_t ucsrva_get_network_id_ref(ucsrva_object_t checker);
ustring_object_t ucsrva_get_subject_ref(ucsrva_object_t checker);
// Fields held; -1 for a bad handle.
int32_t ucsrva_get_field_count(ucsrva_object_t checker);
// Key / value of field `index` (0-based); 0 when out of range or a bad handle.
ustring_object_t ucsrva_get_field_key_ref(ucsrva_object_t checker, int32_t index);
ustring_object_t ucsrva_get_field_value_ref(ucsrva_object_t checker, int32_t index);
