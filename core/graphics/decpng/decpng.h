// The PNG decoder: a whole PNG file held in a byte stream becomes a
// colour-and-alpha bitmap of 8-bit straight-alpha pixels. Every colour type
// and bit depth of the format and Adam7 interlacing are read; gAMA and tRNS
// are applied; the outcome is one status code.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

ZPRT_UNIT_DECLARE(decpng);

// Status codes written by decpng_to_rgba.
constexpr int32_t decpng_code_success = 100;
constexpr int32_t decpng_code_bad_argument = 1000;
constexpr int32_t decpng_code_out_of_memory = 5000;

// Decodes the PNG file that fills `stream` (read from position 0; the position
// is left where decoding stopped) into `rgba`, which is re-initialised to the
// image's size once the header passed the size checks against `max` (each
// side 1..2048). Writes the status code to *code and returns 1 only on success
// (code 100). Failure codes: 1000 bad argument; 2000-2010 not a PNG file or an
// unusable header; 3000/3001/3002 width/height/both above `max`; 4000-4010 a
// broken chunk structure or image data; 5000 out of memory; 6001-6004
// internal failures. A failure after the re-initialisation leaves whatever was
// decoded so far in `rgba`. Returns 0 at once for a null `code`.
int decpng_to_rgba(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t* max, int32_t* code);

// The kind of a 4-byte chunk type: 1 IHDR, 2 cHRM, 3 gAMA, 4 sBIT, 5 PLTE,
// 6 bKGD, 7 hIST, 8 tRNS, 9 pHYs, 10 IDAT, 11 IEND, 12 tIME, 13 tEXt, 14 zTXt,
// 0 another ancillary type (bit 5 of the first byte set), 15 another critical
// type. `type` points to 4 bytes.
int32_t internal_decpng_get_chunk_mode(const uint8_t* type);

// Undoes the PNG filter `filter_type` (0 None .. 4 Paeth) of `row` in place over
// `length` bytes, given the unfiltered `previous` row and the bytes per
// complete pixel. 1, or 0 for a filter type above 4.
int internal_decpng_filter_row(uint32_t filter_type, uint8_t* row, const uint8_t* previous, uint32_t bytes_per_pixel,
                               uint32_t length);
