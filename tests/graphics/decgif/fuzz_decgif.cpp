// Outside GIF bytes through the decoder: any code, but no crash, no leak, and
// a success only with a bitmap inside the limit.
#include <cstdint>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decgif/decgif.h"
#include "image_fuzz.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units = new testkit_units{
      TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
      TESTKIT_UNIT(bmp),      TESTKIT_UNIT(decgif)};
  return image_fuzz_one_input(*units, data, size, decgif_to_rgba, 0);
}
