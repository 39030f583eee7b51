// The units up to the text engine, in table order: for its tests and for the
// fuzz targets that lay out text (which do not link the test framework).
#pragma once

#include "testkit.h"

#define LIBICUEXT_TEST_UNITS                                                                                  \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(callstr), TESTKIT_UNIT(callout),               \
      TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),                                                            \
      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callseed), TESTKIT_UNIT(random),           \
      TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mempool), TESTKIT_UNIT(blist), TESTKIT_UNIT(mstring),             \
      TESTKIT_UNIT(bmp), TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths),         \
      TESTKIT_UNIT(hash), TESTKIT_UNIT(callfile), TESTKIT_UNIT(libft), TESTKIT_UNIT(packfile),                \
      TESTKIT_UNIT(libftext), TESTKIT_UNIT(libicu), TESTKIT_UNIT(libicuext)
