// A fixture that flies the units a PNG decode needs.
#pragma once

#include "../codecfixture/codec_testing.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libma/libma.h"
#include "libz/libz.h"
#include "png_builder.h"

// Provides a PNG decode fixture on top of CodecFixture. The list deliberately stops short of
// decpng, which take_off appends last, after the libz and hash units. Tests then call decode,
// which runs decpng_to_rgba through decode_with under a limit of 2048 x 2048 unless they pass
// their own.
#define DECPNG_TEST_UNITS                                                                                  \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),                \
      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring),      \
      TESTKIT_UNIT(mstream), TESTKIT_UNIT(bmp), TESTKIT_UNIT(libz), TESTKIT_UNIT(hash)

class DecpngFixture : public CodecFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(
        std::initializer_list<testkit_unit>{DECPNG_TEST_UNITS, TESTKIT_UNIT(decpng)});
  }
  decoded decode(const std::vector<uint8_t>& file, bmp_dim_t max = {2048, 2048}) {
    return decode_with(decpng_to_rgba, file, max);
  }
};
