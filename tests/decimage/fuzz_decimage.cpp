// Outside image bytes through the decoder choice, as slide images arrive:
// every decoder may see them; no crash, no leak, and a success only with a
// bitmap inside the limit and a format named.
#include <cstdint>
#include <cstdlib>

#include "decimage_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units = new testkit_units{DECIMAGE_TEST_UNITS};
  if (!units->ok()) abort();
  if (size == 0 || size > mstream_max_size) return 0;
  const uint64_t before = testkit_heap_bytes();
  const mstream_object_t stream = mstream_object_create();
  const bmp_rgba_object_t rgba = bmp_rgba_object_create();
  mstream_write_from_buffer(stream, static_cast<uint32_t>(size), data);
  const bmp_dim_t max{256, 256};
  int32_t format = -1, code = -1;
  const int ok = decimage_decode_image_from_stream(rgba, stream, 0, &max, &format, &code);
  if (ok != (code == 0) || (ok && format != 201 && format != 202 && format != 203) || (!ok && format != 200)) {
    abort();
  }
  bmp_dim_t got{};
  if (ok && (!bmp_rgba_get_data(rgba, &got, nullptr, nullptr, nullptr, nullptr, nullptr) || got.width > 256 ||
             got.height > 256)) {
    abort();
  }
  bmp_rgba_object_destroy(rgba);
  mstream_object_destroy(stream);
  if (testkit_heap_bytes() != before) abort();
  return 0;
}
