// Block layouts of random text in random scripts, fonts, settings and
// orientations: every layout returns 0 or 1, never touches memory it does not
// own, and leaves the target at its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "callfile/callfile.h"
#include "callout/callout.h"
#include "callstr/callstr.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "mstring/mstring.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"

namespace {

// Reads the input from the front; zeros once it runs out.
class reader {
 public:
  reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t pick(uint32_t n) { return byte() % n; }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct font_choice {
  int32_t script;
  int32_t physical_font;
};
constexpr font_choice font_choices[] = {
    {200, 1030001}, {700, 1020004},  {703, 1020001},  {1000, 1220004}, {2000, 1220026},
    {600, 1220010}, {3603, 1220006}, {3601, 1050004}, {300, 1060001},  {0, 1010001},
};

// Blocks of characters from many scripts, and some that the text must cope
// with (marks, brackets, spaces, line ends, characters beyond the plane).
constexpr uint32_t character_blocks[][2] = {
    {0x0020, 0x007E}, {0x00A0, 0x017F}, {0x0300, 0x036F}, {0x0370, 0x03FF}, {0x0400, 0x04FF},
    {0x0590, 0x05FF}, {0x0600, 0x06FF}, {0x0900, 0x097F}, {0x0E00, 0x0E7F}, {0x3000, 0x303F},
    {0x3040, 0x30FF}, {0x4E00, 0x4F00}, {0xAC00, 0xAD00}, {0xFE10, 0xFE6F}, {0xFF00, 0xFF65},
    {0x20000, 0x20100}, {0x0009, 0x000D}, {0x2000, 0x206F}, {0x1F600, 0x1F64F}, {0xE000, 0xE0FF},
};

struct fuzz_state {
  testkit_units* units = nullptr;
  std::vector<libicuext_logicalfont_object_t> fonts;
};

fuzz_state& state() {
  static fuzz_state s = [] {
    fuzz_state made;
    made.units = new testkit_units{
        TESTKIT_UNIT(platform),   TESTKIT_UNIT(libma),   TESTKIT_UNIT(callstr),      TESTKIT_UNIT(callout),
        TESTKIT_UNIT(libmm),      TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),     TESTKIT_UNIT(callthrd),
        TESTKIT_UNIT(callseed),   TESTKIT_UNIT(random),  TESTKIT_UNIT(rootclass),    TESTKIT_UNIT(mempool),
        TESTKIT_UNIT(blist),      TESTKIT_UNIT(mstring), TESTKIT_UNIT(bmp),          TESTKIT_UNIT(ustring),
        TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(hash),    TESTKIT_UNIT(callfile),
        TESTKIT_UNIT(libft),      TESTKIT_UNIT(packfile), TESTKIT_UNIT(libftext),    TESTKIT_UNIT(libicu),
        TESTKIT_UNIT(libicuext)};
    if (!made.units->ok()) abort();
    srvrootpaths_paths_t paths{};
    paths.path[0] = LIBICUEXT_RESOURCE_DIR;
    if (srvrootpaths_setup(&paths) != 1) abort();
    return made;
  }();
  return s;
}

libicuext_logicalfont_object_t make_font(reader& in) {
  const font_choice& c = font_choices[in.pick(sizeof(font_choices) / sizeof(font_choices[0]))];
  libicuext_logicalfont_props_t p{};
  p.height = 8.0f + static_cast<float>(in.pick(20));
  p.scale_x = p.scale_y = in.pick(4) == 0 ? 2.0f : 4.0f / 3.0f;
  p.resolution = 96;
  p.spacing = static_cast<int32_t>(in.pick(201)) - 100;
  p.stretching = static_cast<int32_t>(in.pick(201)) - 100;
  p.xbold = static_cast<int32_t>(in.pick(101));
  p.xitalic = static_cast<int32_t>(in.pick(201)) - 100;
  p.underline = static_cast<int32_t>(in.pick(2));
  p.strikeout = static_cast<int32_t>(in.pick(2));
  p.opacity = static_cast<int32_t>(in.pick(101));
  p.colour = {static_cast<uint8_t>(in.byte()), static_cast<uint8_t>(in.byte()), static_cast<uint8_t>(in.byte())};
  const libicuext_logicalfont_object_t f = libicuext_logicalfont_object_create();
  if (f != 0 && libicuext_logicalfont_init(f, c.script, c.physical_font, &p) == 0) abort();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  state();
  reader in(data, size);
  const int32_t orientation = static_cast<int32_t>(in.pick(8)) + 1;
  const bmp_dim_t size_before{static_cast<int32_t>(in.pick(160)) + 1, static_cast<int32_t>(in.pick(160)) + 1};
  const uint32_t string_count = in.pick(4) + 1;

  std::vector<rootclass_object_t> fonts;
  std::vector<rootclass_object_t> strings;
  const blist_object_t list = blist_object_create();
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_color_t grey{50, 50, 50};
  if (bmp_rgba_init(target, &size_before, 1, &grey, 200) == 0) abort();

  for (uint32_t s = 0; s < string_count; ++s) {
    const blist_object_t font_list = blist_object_create();
    const uint32_t font_count = in.pick(4);
    for (uint32_t k = 0; k < font_count; ++k) {
      fonts.push_back(make_font(in));
      blist_add(font_list, fonts.back());
    }
    const ustring_object_t text = ustring_object_create();
    const uint32_t length = in.pick(64);
    for (uint32_t i = 0; i < length && !in.empty(); ++i) {
      const auto& block = character_blocks[in.pick(sizeof(character_blocks) / sizeof(character_blocks[0]))];
      const uint32_t c = block[0] + (in.byte() << 8 | in.byte()) % (block[1] - block[0] + 1);
      if (ustring_is_unicode_char(c)) ustring_char_extend(text, c);
    }
    const libicuext_string_object_t string = libicuext_string_object_create();
    strings.push_back(string);
    libicuext_string_init(string, text, font_list, static_cast<int32_t>(in.pick(3)) + 1,
                          static_cast<int32_t>(in.pick(4)) + 1, static_cast<int32_t>(in.pick(201)) - 100,
                          static_cast<int32_t>(in.pick(3)) + 1);
    blist_add(list, string);
    ustring_object_destroy(text);
    blist_object_destroy(font_list);
  }

  const int result = libicuext_block_layout_rgba(target, list, orientation);
  if (result != 0 && result != 1) abort();
  bmp_dim_t size_after{};
  if (bmp_rgba_get_data(target, &size_after, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) abort();
  if (size_after.width != size_before.width || size_after.height != size_before.height) abort();

  for (rootclass_object_t s : strings) libicuext_string_object_destroy(s);
  for (rootclass_object_t f : fonts) libicuext_logicalfont_object_destroy(f);
  blist_object_destroy(list);
  bmp_rgba_object_destroy(target);
  return 0;
}
