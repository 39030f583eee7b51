/*
 * Tries up to three decoders on one stream until one accepts it, and folds their separate status
 * codes into one small set. The extension only picks the order, so a wrongly named file can still
 * decode. Each table entry pairs a decoder with a test of its failure codes. That test decides
 * whether the loop moves on or stops with a final error.
 */
#include "decimage/decimage.h"

#include "decgif/decgif.h"
#include "decjpg/decjpg.h"
#include "decpng/decpng.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(decimage)

namespace {

using internal_decoder_fn = int (*)(bmp_rgba_object_t, mstream_object_t, const bmp_dim_t*, int32_t*);

struct internal_decoder {
  internal_decoder_fn decode;
  int32_t format;
  // The codes that mean "not this format": try the next decoder.
  bool (*not_mine)(int32_t code);
};

// 4000 also covers a JPEG that breaks off during decoding or exceeds the scan limit, so such a
// file goes on to the other decoders.
constexpr internal_decoder internal_jpeg{
    decjpg_to_rgba, decimage_format_jpeg,
    [](int32_t c) { return c == 2000 || c == 2001 || c == 4000 || c == 4001; }};
// 4001 to 4003 are left out: by then an image block was found, so the search ends with 106.
constexpr internal_decoder internal_gif{decgif_to_rgba, decimage_format_gif,
                                        [](int32_t c) { return (c >= 2000 && c <= 2003) || c == 4000; }};
constexpr internal_decoder internal_png{decpng_to_rgba, decimage_format_png, [](int32_t c) {
                                          return (c >= 2000 && c <= 2010) || (c >= 4000 && c <= 4010);
                                        }};

constexpr const internal_decoder* internal_order_png[3] = {&internal_png, &internal_jpeg, &internal_gif};
constexpr const internal_decoder* internal_order_jpeg[3] = {&internal_jpeg, &internal_png, &internal_gif};
constexpr const internal_decoder* internal_order_gif[3] = {&internal_gif, &internal_jpeg, &internal_png};

// The decoder order for an extension; null when the working string fails.
const internal_decoder* const* internal_choose(ustring_object_t extension) {
  const ustring_object_t work = ustring_object_create();
  if (work == 0) return nullptr;
  const internal_decoder* const* order = internal_order_jpeg;
  bool ok = true;
  if (extension != 0) {
    // Lowering into a separate string lets ".PNG" match. The dot counts: "png" keeps the
    // JPEG-first order.
    ok = ustring_lcase(work, extension) == 1;
    if (ok && ustring_same_string(work, ".png")) order = internal_order_png;
    if (ok && ustring_same_string(work, ".gif")) order = internal_order_gif;
  }
  ustring_object_destroy(work);
  return ok ? order : nullptr;
}

}  // namespace

int decimage_decode_image_from_stream(bmp_rgba_object_t rgba, mstream_object_t stream, ustring_object_t extension,
                                      const bmp_dim_t* max, int32_t* format, int32_t* code) {
  if (code == nullptr) return 0;
  // Every failure, a refused argument included, reports no format.
  if (format != nullptr) *format = decimage_format_none;
  if (rgba == 0 || stream == 0 || max == nullptr || format == nullptr || !bmp_rgba_object_is(rgba) ||
      mstream_get_size(stream) < 1) {
    *code = 101;
    return 0;
  }
  *code = 100;
  const internal_decoder* const* order = internal_choose(extension);
  if (order == nullptr || !mstream_set_position(stream, 0)) {
    *code = 106;
    return 0;
  }
  for (int i = 0; i < 3; ++i) {
    // If a decoder failed without setting a code, 0 would match no test below and end as 106.
    int32_t result = 0;
    if (order[i]->decode(rgba, stream, max, &result)) {
      *format = order[i]->format;
      *code = 0;
      return 1;
    }
    if (order[i]->not_mine(result)) {
      *code = 104;
      continue;
    }
    // Size and memory failures end the search, since another decoder would not help.
    if (result == 3000 || result == 3001 || result == 3002) {
      *code = 103;
    } else if (result == 5000) {
      *code = 105;
    } else {
      *code = 106;
    }
    return 0;
  }
  *format = decimage_format_none;
  *code = 104;
  return 0;
}
