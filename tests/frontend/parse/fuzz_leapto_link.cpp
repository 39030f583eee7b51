// Leap-to links from the desktop or from a second copy: any bytes give a
// valid UTF-8 address without white space, or a refusal with no address.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "leapto_link.h"
#include "plain_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const LeapToLink link = LeapToLink::parse(raw);
  if (!link.isValid() && !link.address().empty()) abort();
  if (link.isValid()) {
    if (!PlainText::isValidUtf8(link.address())) abort();
    if (PlainText::removeWhiteSpace(link.address()) != link.address()) abort();
    if (link.address().size() > size) abort();
  }
  return 0;
}
