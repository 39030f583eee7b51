// The body of the image decoders' fuzz targets: outside bytes in a stream,
// decoded with a limit of 256 x 256. The decoder may refuse them with any
// code, but must not crash or leak, and may report success only with a bitmap
// inside the limit.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "bmp/bmp.h"
#include "mstream/mstream.h"
#include "testkit.h"

// Runs one input through `decode(rgba, stream, max)`, which returns the
// decoder's 1/0 result and aborts itself when the decoder's code (or format)
// does not agree with it. `units` must hold every unit the decoder needs.
template <class Decode>
int image_fuzz_one_input(const testkit_units& units, const uint8_t* data, size_t size, Decode&& decode) {
  if (!units.ok()) abort();
  if (size == 0 || size > mstream_max_size) return 0;
  const uint64_t before = testkit_heap_bytes();
  const mstream_object_t stream = mstream_object_create();
  const bmp_rgba_object_t rgba = bmp_rgba_object_create();
  mstream_write_from_buffer(stream, static_cast<uint32_t>(size), data);
  const bmp_dim_t max{256, 256};
  const int ok = decode(rgba, stream, &max);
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

// The same for a decoder of the shared signature, whose success must come
// exactly with the code `success`.
inline int image_fuzz_one_input(const testkit_units& units, const uint8_t* data, size_t size,
                                int (*decoder)(bmp_rgba_object_t, mstream_object_t, const bmp_dim_t*, int32_t*),
                                int32_t success) {
  auto decode = [decoder, success](bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t* max) {
    int32_t code = -1;
    const int ok = decoder(rgba, stream, max, &code);
    if (ok != (code == success)) abort();
    return ok;
  };
  return image_fuzz_one_input(units, data, size, decode);
}
