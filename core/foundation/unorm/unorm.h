// Unicode normalisation (Unicode 7.0) of code-point lists: NFD, NFC, NFKC and
// their steps, and the canonical combining class of a code point.
//
// List operations take (output, input). They return 0 at once, changing
// nothing, unless both handles are live code-point lists, the output is empty
// and the input is not. An input item outside 0..0x10FFFF, a result (or an
// intermediate result) of more than 65,536 code points, or heap exhaustion
// makes them fail: 0 with the output list emptied. On 1 the output holds the
// result. The tables are constant and the operations keep no state: any
// thread may normalise lists it owns.
#pragma once

#include <cstdint>

#include "nlist/nlist.h"
#include "platform/platform.h"

// Takeoff checks the three built-in tables against their SHA-1 digests and
// refuses to cruise when any differs.
ZPRT_UNIT_DECLARE(unorm);

// Canonical decomposition of every code point, then canonical ordering.
int unorm_normalize_nfd(nlist_int32_object_t output, nlist_int32_object_t input);
// As NFD, then canonical composition.
int unorm_normalize_nfc(nlist_int32_object_t output, nlist_int32_object_t input);
// Compatibility decomposition, canonical ordering, canonical composition.
int unorm_normalize_nfkc(nlist_int32_object_t output, nlist_int32_object_t input);

// Canonical decomposition of every code point, in input order, not reordered.
int unorm_canonical_decompose(nlist_int32_object_t output, nlist_int32_object_t input);
// Compatibility decomposition of every code point, in input order, not reordered.
int unorm_compatibility_decompose(nlist_int32_object_t output, nlist_int32_object_t input);
// The input in canonical order. Also 0 (output left empty) when a code point
// of the input has a canonical decomposition.
int unorm_canonical_order(nlist_int32_object_t output, nlist_int32_object_t input);
// The canonical composition of the input. Also 0 (output left empty) when the
// input is not in NFD.
int unorm_canonical_compose(nlist_int32_object_t output, nlist_int32_object_t input);

// The forms for unorm_normalize_buffer.
enum unorm_form : int32_t { unorm_form_nfd = 1, unorm_form_nfc = 2, unorm_form_nfkc = 3 };

// NFD, NFC or NFKC (`form`) of the `count` code points at `input` into
// `output`, which has room for `capacity`, for callers that keep short texts
// on the stack: 1 and the result's length in *length. 0 for a null pointer,
// another form, an empty input or one longer than a list, and the failures of
// the list calls; when only the room was short, *length is capacity + 1 (the
// caller may take the lists), else 0. The output's content is then undefined.
int unorm_normalize_buffer(int32_t form, const int32_t* input, uint32_t count, int32_t* output, uint32_t capacity,
                           uint32_t* length);

// The canonical combining class (0..254) of `code_point`; 0 for a code point
// in no range and for any value outside 0..0x10FFFF.
int unorm_get_combining_class(int32_t code_point);
// 1 when `code_point` has a canonical decomposition; 0 otherwise and for any
// value outside 0..0x10FFFF.
int unorm_is_decomposable(int32_t code_point);
