// Outside JPEG bytes through the decoder and the library behind it: any code,
// but no crash, no leak of the runtime heap, and a success only with a bitmap
// inside the limit.
#include <cstdint>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decjpg/decjpg.h"
#include "image_fuzz.h"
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
  return image_fuzz_one_input(*units, data, size, decjpg_to_rgba, 0);
}
