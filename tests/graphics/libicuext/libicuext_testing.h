// Helpers shared by the text engine's tests: the units up to the engine over
// the player's font pack, builders of logical fonts and styled strings, block
// layouts read back as pixels, and the golden images.
//
// Goldens: a layout compared with golden("name") must equal
// tests/graphics/libicuext/data/name.png exactly. After a deliberate change of the
// layout, run the tests with ZPRT_LIBICUEXT_REWRITE_GOLDENS=1 to rewrite the
// goldens they compare with, look at the new images, and commit them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "callfile/callfile.h"
#include "callout/callout.h"
#include "callstr/callstr.h"
#include "callmem/callmem.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "libicuext_units.h"
#include "mstring/mstring.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"

// The physical fonts the tests draw with.
namespace pfont {
constexpr int32_t dejavu_sans = 1030001;
constexpr int32_t dejavu_serif = 1010001;
constexpr int32_t naskh = 1020004;
constexpr int32_t serif_devanagari = 1040002;
constexpr int32_t sans_devanagari = 1220004;
constexpr int32_t cjk_serif_jp = 1050001;
constexpr int32_t cjk_sans_jp = 1220006;
constexpr int32_t cjk_sans_sc = 1220009;
constexpr int32_t free_serif = 1060001;
constexpr int32_t sans_thai = 1220026;
constexpr int32_t sans_hebrew = 1220010;
constexpr int32_t noto_sans = 1110001;
constexpr int32_t dejavu_mono = 1090001;
}  // namespace pfont

struct rgba_px {
  uint8_t r, g, b, a;
  bool operator==(const rgba_px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// A bitmap read back: w × h pixels, row after row.
struct picture {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<rgba_px> px;
  const rgba_px& at(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * w + x]; }
  // The smallest rectangle holding every pixel with alpha > 0; empty() when none.
  struct box {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    bool empty() const { return x1 <= x0 || y1 <= y0; }
  };
  box ink(int32_t x0 = 0, int32_t y0 = 0, int32_t x1 = -1, int32_t y1 = -1) const;
  bool blank() const { return ink().empty(); }
  // Rows / columns of the rectangle that hold ink, as runs [start, end).
  std::vector<std::pair<int32_t, int32_t>> ink_row_bands() const;
  std::vector<std::pair<int32_t, int32_t>> ink_column_bands() const;
  // The picture turned a quarter (clockwise when `clockwise`).
  picture turned(bool clockwise) const;
};

// Writes / reads an RGBA PNG (straight alpha).
bool testing_write_png(const std::string& path, const picture& p);
bool testing_read_png(const std::string& path, picture* p);

class TextFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Properties with sensible defaults: 12 pt at 96 dpi (16 pixels per em).
  static libicuext_logicalfont_props_t props(float height = 12.0f);
  // A new initialised logical font, destroyed at tear-down.
  libicuext_logicalfont_object_t font(int32_t script, int32_t physical_font,
                                      const libicuext_logicalfont_props_t& properties = props());
  // A new Unicode string holding `text` (UTF-32), destroyed at tear-down.
  ustring_object_t text(const std::u32string& text);
  // A new handle list holding `items`, destroyed at tear-down.
  blist_object_t list(std::initializer_list<uint32_t> items);
  blist_object_t list(const std::vector<uint32_t>& items);
  // A new initialised styled string, destroyed at tear-down.
  libicuext_string_object_t styled(const std::u32string& characters, const std::vector<uint32_t>& fonts,
                                   int32_t join = libicuext_join_paragraph, int32_t align = libicuext_align_begin,
                                   int32_t line_spacing = 0, int32_t vertical_style = libicuext_vertical_natural);
  // A new RGBA bitmap of that size, filled with `fill`, destroyed at tear-down.
  bmp_rgba_object_t bitmap(int32_t w, int32_t h, rgba_px fill = {0, 0, 0, 0});
  static picture read(bmp_rgba_object_t bitmap);
  // Lays `strings` out into a new w × h bitmap; the result in *result.
  picture layout(int32_t w, int32_t h, const std::vector<uint32_t>& strings, int32_t orientation,
                 int* result = nullptr);

  // Writes `p` to $ZPRT_LIBICUEXT_DUMP/name.png when that variable is set, to look at.
  static void dump(const picture& p, const std::string& name);
  // Compares `p` with the golden image `name`, or rewrites it (see above).
  void expect_golden(const picture& p, const std::string& name);

  // Heap bytes in use when the test began (after the units took off).
  uint64_t heap_ = 0;

 private:
  std::unique_ptr<testkit_units> units_;
  std::vector<rootclass_object_t> fonts_, strings_, ustrings_, lists_, bitmaps_;
};
