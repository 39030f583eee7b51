// Outside JPEG bytes through the decoder and the library behind it: any code,
// but no crash, no leak of the runtime heap, and a success only with a bitmap
// inside the limit.
#include <cstdint>
#include <cstdlib>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decjpg/decjpg.h"
#include "libjpg/libjpg.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units = new testkit_units{
      TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
      TESTKIT_UNIT(bmp),      TESTKIT_UNIT(libjpg),    TESTKIT_UNIT(decjpg)};
  if (!units->ok()) abort();
  if (size == 0 || size > mstream_max_size) return 0;
  const uint64_t before = testkit_heap_bytes();
  const mstream_object_t stream = mstream_object_create();
  const bmp_rgba_object_t rgba = bmp_rgba_object_create();
  mstream_write_from_buffer(stream, static_cast<uint32_t>(size), data);
  const bmp_dim_t max{256, 256};
  int32_t code = -1;
  const int ok = decjpg_to_rgba(rgba, stream, &max, &code);
  if (ok != (code == 0)) abort();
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
