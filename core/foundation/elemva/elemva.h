// Syntax checks that the slide language applies to attribute values and
// element text before it interprets them: emptiness, length, character
// classes, decimal and hexadecimal numbers, decimals with a fraction, and the
// URIs of buttons; plus the white-space-free join of element text and the
// line and column of a character of element text.
//
// Every function is pure: it reads its arguments and writes only its outputs
// (and, for the join, its destination string). A result of 0 with a position
// written is a syntax verdict; 0 without one means a bad argument: a null
// output or a handle that is not a Unicode string. Positions are 0-based
// indexes into the value.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(elemva);

// Kinds of URI that elemva_value_is_uri accepts.
constexpr int32_t elemva_uri_http = 401;
constexpr int32_t elemva_uri_https = 402;
constexpr int32_t elemva_uri_mailto = 403;

// Detail codes of a refused URI: each names the check that failed.
enum elemva_uri_code : int32_t {
  elemva_uri_empty = 510,
  elemva_uri_too_long = 511,
  elemva_uri_no_colon = 512,
  elemva_uri_colon_first = 513,
  elemva_uri_bad_scheme_char = 514,
  elemva_uri_nothing_after_colon = 515,
  elemva_uri_space = 516,
  elemva_uri_bad_percent = 517,
  elemva_uri_unknown_scheme = 518,
  elemva_uri_empty_hier_part = 519,
  elemva_uri_no_double_slash = 520,
  elemva_uri_empty_authority = 521,
  elemva_uri_empty_host = 522,
  elemva_uri_bad_host = 523,
  elemva_uri_empty_port = 524,
  elemva_uri_bad_port = 525,
  elemva_uri_port_zero = 526,
  elemva_uri_port_too_high = 527,
  elemva_uri_bad_path = 528,
  elemva_uri_bad_query = 529,
  elemva_uri_bad_fragment = 530,
  elemva_uri_empty_address = 531,
  elemva_uri_address_too_short = 532,
  elemva_uri_address_too_long = 533,
  elemva_uri_no_at = 534,
  elemva_uri_empty_local_part = 535,
  elemva_uri_bad_local_part = 536,
  elemva_uri_empty_domain = 537,
  elemva_uri_bad_domain = 538,
  elemva_uri_empty_header = 539,
  elemva_uri_header_without_equals = 540,
  elemva_uri_header_not_subject = 541,
  elemva_uri_empty_subject = 542,
  elemva_uri_subject_too_long = 543,
  elemva_uri_bad_subject = 544,
};

constexpr int32_t elemva_uri_max_length = 2048;

// Where a character of element text stands in its document: the text's
// character at 0-based `index` is at `line`, `column`.
struct elemva_line_record_t {
  int32_t index;
  int32_t line;
  int32_t column;
};

struct elemva_pos_t {
  int32_t line;
  int32_t column;
};

// 1 when minimum <= length of `value` <= maximum; 0 otherwise and for a bad handle.
int elemva_value_check_length(ustring_object_t value, uint32_t minimum, uint32_t maximum);

// 1 when `value` is empty or holds only XML white space (space, TAB, CR, LF);
// 0 otherwise and for a bad handle.
int elemva_value_is_empty(ustring_object_t value);

// Character-class checks: 1 when every code point is below 128 / an ASCII
// letter / an ASCII letter or digit / within low..high (an empty value passes).
// Otherwise 0 with the index of the first other code point in *position.
int elemva_value_is_ascii(ustring_object_t value, int32_t* position);
int elemva_value_is_alpha(ustring_object_t value, int32_t* position);
int elemva_value_is_alpha_num(ustring_object_t value, int32_t* position);
int elemva_value_is_in_range(ustring_object_t value, uint32_t low, uint32_t high, int32_t* position);

// 1 with *number set when `value` is a decimal integer of at most 11
// characters: an optional leading '-' (not alone, not followed by '0'), digits
// without a leading zero ("0" itself passes), magnitude at most 2147483647.
// Otherwise 0 with *position at the offending character (length - 1 for 12
// characters or more, the digit that overflows); an empty value gives 0 with
// no position.
int elemva_value_is_num(ustring_object_t value, int32_t* number, int32_t* position);

// 1 with *number set when `value` is a decimal number of at most 25
// characters: as elemva_value_is_num, plus an optional '.' that is neither
// first, nor right after the '-', nor last, followed by at most
// `max_decimals` digits (no '.' at all when it is 0); all digits together fit
// 2147483647. An empty value is 0.0. Otherwise 0 with *position at the
// offending character (length - 1 for 26 characters or more or a final '.').
int elemva_value_is_float(ustring_object_t value, uint32_t max_decimals, double* number, int32_t* position);

// 1 with *number set when `value` holds 0 to 8 hexadecimal digits of either
// case (0 for an empty value). Otherwise 0 with *position at the first other
// character, or length - 1 for more than 8 characters.
int elemva_value_is_hexanum(ustring_object_t value, uint32_t* number, int32_t* position);

// Checks a button's URI: `http` or `https` with a host name, optional port,
// path, query and fragment, or `mailto` with one address and an optional
// subject; schemes in lower case, characters outside ASCII where IRIs allow
// them; no IP-address hosts, user information or other mail headers.
// 1 with *kind 401 (http), 402 (https) or 403 (mailto). 0 with *code (510 to
// 544, elemva_uri_code) and *position (the index of the character at fault,
// or of the place where something is missing) for a refused URI. 0 with
// nothing written for a null output or a bad handle. The value is never
// changed and nothing is run or opened.
int elemva_value_is_uri(ustring_object_t value, int32_t* kind, int32_t* code, int32_t* position);

// Appends to `destination` every code point of `source` that is not XML
// white space, in order. 1; 0 when either handle is not a string, both are the
// same handle, or the result would not fit or the heap refuses (destination
// then unchanged).
int elemva_value_trim_concat(ustring_object_t destination, ustring_object_t source);

// The line and column of the character at 0-based `index` of `text` (index ==
// length: the place just after the last character), from `count` line
// records sorted by index: starts at the last record whose index is not above
// `index` (the first record when none later is) and walks the text from there,
// a line feed moving to column 1 of the next line. 1 with *out written; 0 for
// a count of 0, a null pointer, a bad handle, a negative index or one beyond
// the text.
int elemva_get_freetext_content_pos_from_index(ustring_object_t text, const elemva_line_record_t* records,
                                               uint32_t count, int32_t index, elemva_pos_t* out);
