// The GIF decoder: the first image of a GIF file held in a byte stream
// becomes a colour-and-alpha bitmap the size of the file's logical screen.
// Transparency comes from the last graphic control extension before the
// image; animation, disposal, plain text and application data are ignored.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

ZPRT_UNIT_DECLARE(decgif);

// Decodes the GIF file in `stream` (read from position 0) into `rgba`, which
// is re-initialised to the logical screen's size once it passed the checks
// against `max` (each side 1..2048). The image is decoded into its own
// rectangle (its width and height, interlaced within it) and placed at its
// left and top on the screen; what lies outside the screen is clipped and
// never checked, and screen pixels outside the image are fully transparent.
// Pixels of the image the data do not reach take index 0 (the transparent
// index when one is set). Writes
// the status code to *code and returns 1 only on success (code 0). Failure
// codes: 1000 bad argument; 2000 the file ends inside the header; 2001 not
// GIF; 2002 the file ends inside a colour table or where a block was
// expected; 2003 a screen side of 0; 3000/3001/3002 width/height/both above
// `max`; 4000 unreadable block structure; 4001 no image data; 4002 an index
// outside the colour table (an image without any colour table has none
// inside); 4003 an LZW minimum code size above 11; 5000 out of memory or the
// stream cannot be rewound; 6000 the trailer comes before any image; 6001 the
// bitmap cannot be initialised; 6002 the image data cannot be found again.
// Returns 0 at once for a null `code`.
int decgif_to_rgba(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t* max, int32_t* code);
