// Fuzz target of the pixel and path text parsers: any bytes, read as UTF-8;
// the first byte picks the pixel kind and count or the path grammar. Both
// parsers give the code and place the model gives, never read beyond the
// text, and write only the pixels and items they count.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zsdlelem/zsdlelem_internal.h"
#include "zsdlelem_test.h"
#include "zsdlelem_text_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::vector<uint32_t> text =
      xmltest_code_points(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const int32_t length = static_cast<int32_t>(text.size());
  // Exactly as long as the text, so a read beyond it is caught.
  const std::vector<uint32_t> exact(text.begin(), text.end());
  zsdlelem_model::verdict ours, model;
  if (pick & 0x80) {
    std::vector<zsdlelem_path_item_t> items(internal_path_capacity);
    ours.code = internal_zsdlelem_parse_path(exact.data(), length, items.data(), &ours.count, &ours.at);
    model = zsdlelem_model::path(text);
  } else {
    const int32_t pix = 1600 + (pick & 0x07) % 5;
    const int32_t capacity = 1 + ((pick >> 3) & 0x0F);
    std::vector<zsdlelem_pixel_t> pixels(static_cast<size_t>(capacity));
    ours.code = internal_zsdlelem_parse_pixels(exact.data(), length, pix, capacity, pixels.data(), &ours.at);
    ours.count = capacity;
    model = zsdlelem_model::pixels(text, pix == 1600 ? 8 : pix == 1601 ? 6 : pix == 1604 ? 4 : 2, capacity);
  }
  if (ours.code != 0) ours.count = 0;
  if (ours.code == 0) ours.at = 0;
  if (!(ours == model)) abort();
  if (ours.code != 0 && (ours.at < 0 || ours.at > length)) abort();
  return 0;
}
