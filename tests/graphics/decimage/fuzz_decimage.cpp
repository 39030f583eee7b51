// Outside image bytes through the decoder choice, as slide images arrive:
// every decoder may see them; no crash, no leak, and a success only with a
// bitmap inside the limit and a format named.
#include <cstdint>
#include <cstdlib>

#include "decimage_units.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units = new testkit_units{DECIMAGE_TEST_UNITS};
  return image_fuzz_one_input(*units, data, size, [](bmp_rgba_object_t rgba, mstream_object_t stream,
                                                      const bmp_dim_t* max) {
    int32_t format = -1, code = -1;
    const int ok = decimage_decode_image_from_stream(rgba, stream, 0, max, &format, &code);
    if (ok != (code == 0) || (ok && format != 201 && format != 202 && format != 203) || (!ok && format != 200)) {
      abort();
    }
    return ok;
  });
}
