// The JPEG decoder: a JPEG file held in a byte stream becomes an opaque
// colour-and-alpha bitmap, through the IJG library behind the libjpg facade.
// Grey, RGB/YCbCr and CMYK/YCCK files are read.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

ZPRT_UNIT_DECLARE(decjpg);

// Decodes the JPEG file in `stream` (read from position 0) into `rgba`, which
// is re-initialised to the image's size once it passed the checks against
// `max` (each side 1..2048); every alpha is 255. A file cut short decodes as
// if it ended there. Writes the status code to *code and returns 1 only on
// success (code 0). Failure codes: 1000 bad argument; 2000 the library
// refused the header; 2001 a side of 0; 3000/3001/3002 width/height/both
// above `max`; 4000 the library failed while reading rows or finishing; 5000
// out of memory; 6000 an output colour space other than grey, RGB or CMYK, or
// decompression would not start; 6001 the bitmap cannot be initialised; 6002
// the decompressor cannot be created; 6003 the stream cannot be rewound.
// Returns 0 at once for a null `code`.
int decjpg_to_rgba(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t* max, int32_t* code);

// Test hook: 1 makes every decode take three-byte RGB (or grey or CMYK) rows
// from the library and convert each row into the planes by hand, as a library
// without four-byte output needs; 0 lets decodes have the library write the
// rows in the bitmap's layout again where it can.
void decjpg_test_force_conversion(int on);
