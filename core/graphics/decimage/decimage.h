// The choice of decoder: one image held in a byte stream is decoded by trying
// the JPEG, PNG and GIF decoders in an order chosen from the file name's
// extension, and the format found is reported.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(decimage);

// Formats written to *format.
constexpr int32_t decimage_format_none = 200;
constexpr int32_t decimage_format_jpeg = 201;
constexpr int32_t decimage_format_gif = 202;
constexpr int32_t decimage_format_png = 203;

// Decodes `stream` into `rgba` under `max`, trying the decoders in the order
// of `extension` (".png": PNG, JPEG, GIF; ".jpg" or ".jpeg": JPEG, PNG, GIF;
// ".gif": GIF, JPEG, PNG; anything else, or 0: JPEG, PNG, GIF; letter case
// ignored). A decoder that finds the data not to be its format hands on to the
// next. Returns 1 with *format 201/202/203 and *code 0 on success; else 0 with
// *format 200 and *code 101 bad argument, 103 the image exceeds `max`, 104 no
// decoder recognised the data, 105 out of memory, 106 any other failure. A
// failed decode leaves in `rgba` whatever the failing decoder wrote. Returns 0
// at once for a null `code`, writing nothing; otherwise *format (when `format`
// is not null) is written before any other check.
int decimage_decode_image_from_stream(bmp_rgba_object_t rgba, mstream_object_t stream, ustring_object_t extension,
                                      const bmp_dim_t* max, int32_t* format, int32_t* code);
