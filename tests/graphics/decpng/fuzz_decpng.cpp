// Outside PNG bytes through the decoder: it may refuse them with any code, but
// must not crash, leak, or report success with a bitmap of the wrong size.
#include <cstdint>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "image_fuzz.h"
#include "libma/libma.h"
#include "libmm/libmm.h"
#include "libz/libz.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units = new testkit_units{
      TESTKIT_UNIT(platform), TESTKIT_UNIT(libma),     TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem),
      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd),  TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring),
      TESTKIT_UNIT(mstream),  TESTKIT_UNIT(bmp),       TESTKIT_UNIT(libz),    TESTKIT_UNIT(hash),
      TESTKIT_UNIT(decpng)};
  return image_fuzz_one_input(*units, data, size, decpng_to_rgba, 100);
}
