// The units a decode through the decoder choice needs, in table order.
#pragma once

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decgif/decgif.h"
#include "decimage/decimage.h"
#include "decjpg/decjpg.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libjpg/libjpg.h"
#include "libma/libma.h"
#include "libmm/libmm.h"
#include "libz/libz.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

// Spells the units as a bare comma-separated list with no braces, so the fuzz target can put it
// straight into a testkit_units initialiser and the test fixture into an initializer_list. The
// three decoders and the libraries come before decimage, which stays last because it hands its
// stream to those decoders.
#define DECIMAGE_TEST_UNITS                                                                              \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),              \
      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring),    \
      TESTKIT_UNIT(mstream), TESTKIT_UNIT(bmp), TESTKIT_UNIT(ustring), TESTKIT_UNIT(libz),               \
      TESTKIT_UNIT(hash), TESTKIT_UNIT(decgif), TESTKIT_UNIT(libjpg), TESTKIT_UNIT(decjpg),             \
      TESTKIT_UNIT(decpng), TESTKIT_UNIT(decimage)
