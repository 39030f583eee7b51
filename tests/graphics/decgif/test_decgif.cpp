// The GIF decoder: our fixture files, the status code of each broken file, and
// the LZW expansion's bounds on corrupt codes.
#include "../codecfixture/codec_testing.h"
#include "decgif/decgif.h"

namespace {

class Decgif : public CodecFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{
        TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
        TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
        TESTKIT_UNIT(bmp), TESTKIT_UNIT(decgif)});
  }
  decoded decode(const std::vector<uint8_t>& file, bmp_dim_t max = {2048, 2048}) {
    return decode_with(decgif_to_rgba, file, max);
  }
};

using bytes = std::vector<uint8_t>;

// Codes of the given widths packed least significant bit first.
bytes pack_codes(const std::vector<std::pair<uint32_t, int>>& codes) {
  bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(uint8_t(acc));
  return out;
}

// A GIF89a header of a w x h screen with a global table of `entries` colours
// (entry i is (i, 2i, 3i)); entries 0 means no table.
bytes header(uint16_t w, uint16_t h, int entries) {
  bytes b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
  int bits = 0;
  while ((2 << bits) < entries) ++bits;
  b.push_back(entries > 0 ? uint8_t(0x80 | bits) : 0);
  b.insert(b.end(), {0, 0});
  for (int i = 0; i < (entries > 0 ? (2 << bits) : 0); ++i) b.insert(b.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  return b;
}

bytes gce(bool transparent, uint8_t index) { return {0x21, 0xF9, 4, uint8_t(transparent ? 1 : 0), 0, 0, index, 0}; }

// An image descriptor of a w x h image at (left, top), its code size and its
// data in sub-blocks.
bytes image(uint16_t w, uint16_t h, uint8_t code_size, const bytes& data, uint16_t left = 0, uint16_t top = 0,
            uint8_t packed = 0) {
  bytes b = {0x2C,         uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), uint8_t(w),
             uint8_t(w >> 8), uint8_t(h),  uint8_t(h >> 8),    packed,       code_size};
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    b.push_back(uint8_t(n));
    b.insert(b.end(), data.begin() + i, data.begin() + i + n);
  }
  b.push_back(0);
  return b;
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const bytes trailer = {0x3B};
constexpr uint8_t interlaced = 0x40;

// The pixels a screen should show, one character each: '.' fully transparent,
// a digit the colour of that index in header()'s table.
std::vector<px> screen(const std::string& cells) {
  std::vector<px> out;
  for (char c : cells) {
    const uint8_t i = uint8_t(c - '0');
    out.push_back(c == '.' ? px{0, 0, 0, 0} : px{i, uint8_t(2 * i), uint8_t(3 * i), 255});
  }
  return out;
}

// A 2 x 2 image of indexes 0, 1, 2, 3 (code size 2: clear 4, end 5); codes
// widen to 4 bits once entry 7 is made, on reading the code 2.
const bytes four_pixels = pack_codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}});

}  // namespace

TEST_F(Decgif, FixtureFilesDecodeToTheirPixels) {
  const std::string dir = DECGIF_DATA;
  const std::vector<std::string> names = fixture_names(dir, ".gif");
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const decoded d = decode(read_file(dir + "/" + name + ".gif"));
    ASSERT_EQ(d.code, 0);
    EXPECT_EQ(d.ok, 1);
    EXPECT_EQ(rgba_bytes(d.pixels), read_file(dir + "/" + name + ".rgba"));
  }
}

TEST_F(Decgif, HandBuiltImage) {
  const decoded d = decode(cat({header(2, 2, 4), image(2, 2, 2, four_pixels), trailer}));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, (std::vector<px>{{0, 0, 0, 255}, {1, 2, 3, 255}, {2, 4, 6, 255}, {3, 6, 9, 255}}));
}

// The image goes to its own rectangle at its place; what lies outside the
// screen is clipped (and never checked), the screen around it stays clear.
TEST_F(Decgif, ImagePlacedOnItsScreen) {
  // One index, the end code, then padding bits read as codes above the next
  // free code.
  const bytes one = pack_codes({{4, 3}, {1, 3}, {5, 3}, {7, 3}, {7, 3}, {1, 1}});
  const struct {
    const char* what;
    bytes file;
    std::string pixels;
  } cases[] = {
      {"inside, off the corner", cat({header(4, 3, 4), image(2, 2, 2, four_pixels, 1, 1), trailer}),
       "...."".01."".23."},
      {"over the right and bottom edges", cat({header(3, 3, 4), image(2, 2, 2, four_pixels, 2, 2), trailer}),
       "...""...""..0"},
      {"wholly right of the screen", cat({header(3, 2, 4), image(2, 2, 2, four_pixels, 3, 0), trailer}), "......"},
      {"wholly below the screen", cat({header(3, 2, 4), image(2, 2, 2, four_pixels, 0, 2), trailer}), "......"},
      {"no columns", cat({header(2, 2, 4), image(0, 2, 2, four_pixels), trailer}), "...."},
      {"no rows", cat({header(2, 2, 4), image(2, 0, 2, four_pixels), trailer}), "...."},
      // Indexes 2 and 3 lie outside the 2-colour table but off the screen.
      {"out-of-table indexes clipped", cat({header(2, 1, 2), image(4, 1, 2, four_pixels), trailer}), "01"},
      {"a one-row image in a tall screen", cat({header(2, 3, 4), image(4, 1, 2, four_pixels, 0, 1), trailer}),
       "..""01"".."},
      // Row 1 comes half-way through the data, which end long before it.
      {"the largest interlaced image", cat({header(2, 2, 4), image(65535, 65535, 2, four_pixels, 0, 0, interlaced),
                                            trailer}),
       "01""00"},
      {"unreached pixels of the image take index 0",
       cat({header(3, 2, 4), image(2, 2, 2, one, 1, 0), trailer}), ".10"".00"},
      {"unreached pixels of the image stay transparent",
       cat({header(3, 2, 4), gce(true, 3), image(2, 2, 2, one, 1, 0), trailer}), ".1.""..."},
      // Sizes and places past 255 take their high byte.
      {"past the 256th column", cat({header(258, 1, 4), image(2, 1, 2, four_pixels, 256, 0), trailer}),
       std::string(256, '.') + "01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const decoded d = decode(c.file);
    ASSERT_EQ(d.code, 0);
    EXPECT_EQ(d.ok, 1);
    EXPECT_EQ(d.pixels, screen(c.pixels));
  }
  // A target that held an opaque image is cleared around the new one.
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  const bmp_dim_t max{8, 8};
  int32_t code = -1;
  ASSERT_EQ(decgif_to_rgba(t, stream_of(cat({header(2, 2, 4), image(2, 2, 2, four_pixels), trailer})), &max, &code), 1);
  ASSERT_EQ(decgif_to_rgba(t, stream_of(cat({header(2, 2, 4), image(1, 1, 2, four_pixels, 1, 1), trailer})), &max,
                           &code), 1);
  EXPECT_EQ(pixels(t), screen("...0"));
}

TEST_F(Decgif, StatusCodes) {
  const bytes good = cat({header(2, 2, 4), image(2, 2, 2, four_pixels), trailer});
  bytes no_table_end = header(2, 2, 4);
  no_table_end.resize(no_table_end.size() - 2);
  bytes lower = good;
  lower[0] = 'g';
  lower[1] = 'i';
  lower[2] = 'f';
  lower[3] = 'x';  // the version is not tested
  bytes cut_gce = cat({header(2, 2, 4), {0x21, 0xF9, 4, 1}});
  bytes cut_skip = cat({header(2, 2, 4), {0x21, 0xFE, 20, 'a', 'b'}});
  bytes cut_descriptor = cat({header(2, 2, 4), {0x2C, 0, 0, 0, 0, 2}});
  bytes no_code_size = cat({header(2, 2, 4), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}});
  bytes cut_sub_block = cat({header(2, 2, 4), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 9, 1, 2}});
  expect_status_codes(decgif_to_rgba, {
      {"good", good, {2, 2}, 0},
      {"lower-case signature, odd version", lower, {2, 2}, 0},
      {"three bytes", {'G', 'I'}, {8, 8}, 2000},
      {"short screen", {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2}, {8, 8}, 2000},
      {"not GIF", {'G', 'I', 'X', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0}, {8, 8}, 2001},
      {"ends in the colour table", no_table_end, {8, 8}, 2002},
      {"ends where a block is expected", header(2, 2, 4), {8, 8}, 2002},
      {"width 0", cat({header(0, 2, 4), trailer}), {8, 8}, 2003},
      {"width over", good, {1, 2}, 3000},
      {"height over", good, {2, 1}, 3001},
      {"both over", good, {1, 1}, 3002},
      {"cut graphic control", cut_gce, {8, 8}, 4000},
      {"skip past the end", cut_skip, {8, 8}, 4000},
      {"cut descriptor", cut_descriptor, {8, 8}, 4000},
      {"no code size", no_code_size, {8, 8}, 4000},
      {"cut sub-block", cut_sub_block, {8, 8}, 4000},
      {"empty image data", cat({header(2, 2, 4), image(2, 2, 2, {}), trailer}), {8, 8}, 4001},
      {"index beyond a 2-colour table", cat({header(2, 2, 2), image(2, 2, 2, four_pixels), trailer}), {8, 8}, 4002},
      {"no colour table", cat({header(2, 2, 0), image(2, 2, 2, four_pixels), trailer}), {8, 8}, 4002},
      {"code size 12", cat({header(2, 2, 4), image(2, 2, 12, four_pixels), trailer}), {8, 8}, 4003},
      {"code size 200", cat({header(2, 2, 4), image(2, 2, 200, four_pixels), trailer}), {8, 8}, 4003},
      {"trailer first", cat({header(2, 2, 4), trailer}), {8, 8}, 6000},
      {"unknown label acting as trailer", cat({header(2, 2, 4), {0x21, 0x3B}}), {8, 8}, 6000},
      {"stray bytes before the image", cat({header(2, 2, 4), {0x00, 0x99}, image(2, 2, 2, four_pixels)}), {8, 8}, 0},
  }, 0);
}

TEST_F(Decgif, TransparencyOfTheLastControlExtension) {
  const bytes file = cat({header(2, 2, 4), gce(true, 0), gce(true, 2), image(2, 2, 2, four_pixels), trailer});
  decoded d = decode(file);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, (std::vector<px>{{0, 0, 0, 255}, {1, 2, 3, 255}, {0, 0, 0, 0}, {3, 6, 9, 255}}));
  // A transparent index lets an image without a colour table through when
  // every pixel uses it.
  const bytes clear_only = pack_codes({{4, 3}, {0, 3}, {0, 3}, {0, 3}, {5, 3}});
  d = decode(cat({header(2, 2, 0), gce(true, 0), image(2, 2, 2, clear_only), trailer}));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, std::vector<px>(4, px{0, 0, 0, 0}));
}

// Pixels the data do not reach take the transparent index when there is one.
TEST_F(Decgif, UnreachedPixelsStartCleared) {
  // One index, the end code, then padding bits that read as codes above the
  // next free code, which are passed over.
  const bytes one = pack_codes({{4, 3}, {1, 3}, {5, 3}, {7, 3}, {7, 3}, {1, 1}});
  decoded d = decode(cat({header(2, 2, 4), image(2, 2, 2, one), trailer}));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, (std::vector<px>{{1, 2, 3, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}));
  d = decode(cat({header(2, 2, 4), gce(true, 3), image(2, 2, 2, one), trailer}));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, (std::vector<px>{{1, 2, 3, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

// Strings that run past the index buffer stop at its end (the sanitizer build
// watches), and prefix chains that loop end within the string stack.
TEST_F(Decgif, CorruptCodesStayInBounds) {
  // 0, then 6 = "00", then 7 = "000": six indexes for a 2 x 1 screen whose
  // buffer holds four.
  const bytes growing = pack_codes({{4, 3}, {0, 3}, {6, 3}, {7, 3}, {8, 4}, {9, 4}});
  decoded d = decode(cat({header(2, 1, 4), image(2, 1, 2, growing), trailer}));
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, std::vector<px>(2, px{0, 0, 0, 255}));
  // 6 right after a clear, then 6 again would make entry 6 its own prefix
  // and the next 6 walk that loop for ever.
  const bytes loop = pack_codes({{4, 3}, {6, 3}, {6, 3}, {6, 3}, {6, 3}, {6, 3}});
  d = decode(cat({header(3, 3, 4), image(3, 3, 2, loop), trailer}));
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, screen("000000000"));
  // After a clear, a string starts from a root: a code naming an entry made
  // before the clear is passed over. Then 6 is "22" again, not the old "01".
  const bytes stale = pack_codes({{4, 3}, {0, 3}, {1, 3}, {4, 3}, {6, 3}, {2, 3}, {6, 3}, {5, 3}});
  d = decode(cat({header(3, 2, 4), image(3, 2, 2, stale), trailer}));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, screen("012""220"));
  // Code size 11, the largest accepted: the clear code 2048 and 12-bit codes.
  const bytes wide = pack_codes({{2048, 12}, {3, 12}, {1, 12}, {2049, 12}});
  d = decode(cat({header(2, 1, 4), image(2, 1, 11, wide), trailer}));
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.pixels, (std::vector<px>{{3, 6, 9, 255}, {1, 2, 3, 255}}));
  // Code size 0: one-bit codes, the clear code is 1.
  const bytes narrow = pack_codes({{1, 1}, {0, 1}, {0, 1}, {0, 1}});
  d = decode(cat({header(2, 1, 2), image(2, 1, 0, narrow), trailer}));
  EXPECT_EQ(d.code, 0);
}

TEST_F(Decgif, BadArgumentsAndAllocationFailures) {
  const bytes good = cat({header(2, 2, 4), image(2, 2, 2, four_pixels), trailer});
  const mstream_object_t s = stream_of(good);
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  expect_bad_arguments_refused(decgif_to_rgba, t, s, /*other_kind=*/s, {8, 8}, {8, 0}, {2049, 8});
  expect_allocation_failures_reported(decgif_to_rgba, t, s, {8, 8}, 0);
}
