// The TIFF writer: the exact bytes of a small file, the sources, flattening,
// and the largest image.
#include "../codecfixture/codec_testing.h"
#include "maketiff/maketiff.h"

namespace {

class Maketiff : public CodecFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{
        TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
        TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
        TESTKIT_UNIT(bmp), TESTKIT_UNIT(maketiff)});
  }
};

// Reads n bytes as a little-endian number, starting from the highest byte: tag 273 is stored as
// 17, 1 and comes back as 1 << 8 | 17. n may be at most 4, and the caller must make sure that at +
// n lies within the file.
uint32_t le(const std::vector<uint8_t>& f, size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | f[at + k];
  return v;
}

}  // namespace

TEST_F(Maketiff, TwoPixelFileByteForByte) {
  const bmp_rgb_object_t c = own(bmp_rgb_object_create());
  const bmp_dim_t d{2, 1};
  ASSERT_EQ(bmp_rgb_init(c, &d, 0, nullptr), 1);
  uint8_t *r, *g, *b;
  bmp_rgb_get_data(c, nullptr, nullptr, &r, &g, &b);
  r[0] = 1, g[0] = 2, b[0] = 3, r[1] = 4, g[1] = 5, b[1] = 6;
  const mstream_object_t s = stream_of(std::vector<uint8_t>(1000, 0xAB));  // longer old content
  ASSERT_EQ(maketiff_mstream_from_bmp_rgb(s, c), 1);
  const std::vector<uint8_t> f = stream_bytes(s);
  // Header 8, entry count 2, twelve entries of 12 bytes (144), next-directory offset 4, bit depths
  // 6 and pixels 6 make 170.
  ASSERT_EQ(f.size(), 170u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8), (std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}));
  EXPECT_EQ(le(f, 8, 2), 12u);
  // Each row is tag, type (3 is SHORT, 4 is LONG), count and value, in the ascending tag order
  // TIFF requires. Three SHORT bit depths take 6 bytes and cannot fit the four-byte value field,
  // so entry 258 holds their offset, 158. The pixels follow at 164, and their length in entry 279
  // is 2 * 1 * 3 = 6.
  const uint32_t entries[12][4] = {{254, 4, 1, 0}, {256, 3, 1, 2},   {257, 3, 1, 1}, {258, 3, 3, 158},
                                   {259, 3, 1, 1}, {262, 3, 1, 2},   {273, 4, 1, 164}, {277, 3, 1, 3},
                                   {278, 4, 1, 1}, {279, 4, 1, 6},   {284, 3, 1, 1}, {296, 3, 1, 2}};
  for (int i = 0; i < 12; ++i) {
    const size_t at = 10 + 12 * size_t(i);
    EXPECT_EQ(le(f, at, 2), entries[i][0]) << i;
    EXPECT_EQ(le(f, at + 2, 2), entries[i][1]) << i;
    EXPECT_EQ(le(f, at + 4, 4), entries[i][2]) << i;
    EXPECT_EQ(le(f, at + 8, 4), entries[i][3]) << i;  // SHORT values: the upper two bytes are 0
  }
  // The directory ends at 10 + 144 = 154. A zero there says that no further image follows.
  EXPECT_EQ(le(f, 154, 4), 0u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 158, f.end()), (std::vector<uint8_t>{8, 0, 8, 0, 8, 0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(Maketiff, GreySourcesAndFlattening) {
  const mstream_object_t s = stream_of({});
  ASSERT_EQ(maketiff_mstream_from_bmp_m(s, mask(3, 1, {1, 0, 1})), 1);
  std::vector<uint8_t> f = stream_bytes(s);
  // Everything before the pixels has a fixed size, so they start at 164 whatever the image. Each
  // mask or alpha value is repeated for red, green and blue, with a set mask pixel as 255.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 164, f.end()), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 255}));
  ASSERT_EQ(maketiff_mstream_from_bmp_a(s, alpha(2, 1, {9, 80})), 1);
  f = stream_bytes(s);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 164, f.end()), (std::vector<uint8_t>{9, 9, 9, 80, 80, 80}));
  // A half-transparent pixel over a white and black checkerboard of 1 x 1 cells.
  const bmp_rgba_object_t r = rgba(2, 1, {{0, 0, 255, 128}, {0, 0, 255, 128}});
  const bmp_pattern_t board{2, {255, 255, 255}, {0, 0, 0}, 1, 1, 0, 0};
  ASSERT_EQ(maketiff_mstream_from_bmp_rgba(s, r, &board), 1);
  f = stream_bytes(s);
  // The first pixel falls on a white cell: red and green are 255 * 127 / 255 = 127, and blue stays
  // 255. The second falls on black, which leaves only blue, 255 * 128 / 255 = 128.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 164, f.end()), (std::vector<uint8_t>{127, 127, 255, 0, 0, 128}));
  // The file has three samples per pixel and no alpha, so an RGBA source needs a pattern to be
  // flattened on.
  EXPECT_EQ(maketiff_mstream_from_bmp_rgba(s, r, nullptr), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgb(s, own(bmp_rgb_object_create())), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgb(0, own(bmp_rgb_object_create())), 0);
}

TEST_F(Maketiff, TheLargestImageFits) {
  const bmp_rgba_object_t big = own(bmp_rgba_object_create());
  const bmp_dim_t side{2048, 2048};
  const bmp_color_t grey{9, 9, 9};
  ASSERT_EQ(bmp_rgba_init(big, &side, 1, &grey, 255), 1);
  const bmp_pattern_t white{1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
  const mstream_object_t s = stream_of({});
  ASSERT_EQ(maketiff_mstream_from_bmp_rgba(s, big, &white), 1);
  // 164 bytes before the pixels plus 2048 * 2048 * 3 = 12,582,912 bytes of uncompressed RGB.
  EXPECT_EQ(mstream_get_size(s), 12583076);
}

TEST_F(Maketiff, AllocationFailuresFailCleanly) {
  const bmp_rgba_object_t r = rgba_fill(5, 4, {1, 2, 3, 200});
  const bmp_pattern_t white{1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
  const mstream_object_t s = stream_of({});
  sweep_allocation_failures([&] { return maketiff_mstream_from_bmp_rgba(s, r, &white); },
                            [](int ok) { EXPECT_EQ(ok, 0); });
  // The stream that took part in the failed attempts must still accept a complete file.
  EXPECT_EQ(maketiff_mstream_from_bmp_rgba(s, r, &white), 1);
}
