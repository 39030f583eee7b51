// The scaling file is the user's: any text gives no factor or one of the seven.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scaling_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ScalingFile s = ScalingFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (s.hasUserDefinedScalingFactor()) {
    const int f = s.scalingFactor();
    if (f != 500 && f != 625 && f != 750 && f != 1000 && f != 1250 && f != 1500 && f != 2000) abort();
  }
  return 0;
}
