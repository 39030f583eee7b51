// The JPEG decoder: fixture files from cjpeg, CMYK and grey files made in
// memory, the status codes, and allocation failures.
#include <cstdlib>

#include "../codecfixture/codec_testing.h"
#include "decjpg/decjpg.h"
#include "jpeg_maker.h"
#include "libjpg/libjpg.h"

namespace {

class Decjpg : public CodecFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{
        TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
        TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
        TESTKIT_UNIT(bmp), TESTKIT_UNIT(libjpg), TESTKIT_UNIT(decjpg)});
  }
  decoded decode(const std::vector<uint8_t>& file, bmp_dim_t max = {2048, 2048}) {
    return decode_with(decjpg_to_rgba, file, max);
  }
};

// The largest difference of any channel between two RGBA byte arrays.
int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
  return a.size() == b.size() ? worst : 1000;
}

// 16 x 8: two flat 8 x 8 blocks of the given samples.
std::vector<uint8_t> two_blocks(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right) {
  std::vector<uint8_t> s;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) s.insert(s.end(), (x < 8 ? left : right).begin(), (x < 8 ? left : right).end());
  return s;
}

// width x height x components bytes of a busy pattern, so every block holds
// detail for the library's upsampling and colour conversion to work on.
std::vector<uint8_t> pattern(int width, int height, int components) {
  std::vector<uint8_t> s;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int i = 0; i < components; ++i) s.push_back(uint8_t((x * 37 + y * 101 + i * 71) ^ (x * y * (i + 3))));
  return s;
}

// Makes the decoder convert rows by hand until the scope ends.
struct forced_conversion {
  forced_conversion() { decjpg_test_force_conversion(1); }
  ~forced_conversion() { decjpg_test_force_conversion(0); }
  forced_conversion(const forced_conversion&) = delete;
  forced_conversion& operator=(const forced_conversion&) = delete;
};

}  // namespace

TEST_F(Decjpg, FixtureFilesComeCloseToTheirSources) {
  const std::string dir = DECJPG_DATA;
  struct Case {
    const char* name;
    int width, height, tolerance;
  } cases[] = {{"blocks_q100", 16, 16, 2},       {"blocks_progressive", 16, 16, 2}, {"blocks_restart", 16, 16, 2},
               {"grey_q100", 24, 16, 1},         {"ramp_q75", 29, 19, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const decoded d = decode(read_file(dir + "/" + c.name + ".jpg"));
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.dim.width, c.width);
    EXPECT_EQ(d.dim.height, c.height);
    EXPECT_LE(largest_difference(rgba_bytes(d.pixels), read_file(dir + "/" + c.name + ".rgba")), c.tolerance);
    for (const px& p : d.pixels) ASSERT_EQ(p.a, 255);
  }
}

TEST_F(Decjpg, GreyGivesEqualChannels) {
  std::vector<uint8_t> g;
  for (int k = 0; k < 64; ++k) g.push_back(uint8_t(k * 4));
  const decoded d = decode(make_jpeg(8, 8, JCS_GRAYSCALE, 1, g));
  ASSERT_EQ(d.code, 0);
  for (const px& p : d.pixels) {
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.g, p.b);
    EXPECT_EQ(p.a, 255);
  }
}

TEST_F(Decjpg, CmykIsScaledByK) {
  struct Case {
    std::vector<uint8_t> cmyk;
    px expected;
  } cases[] = {
      {{10, 20, 30, 255}, {10, 20, 30, 255}},    // K = 255 keeps C, M, Y
      {{200, 100, 50, 0}, {0, 0, 0, 255}},       // K = 0 is black
      {{255, 128, 0, 128}, {128, 64, 0, 255}},  // C x K / 255, rounded down
  };
  for (bool progressive : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.cmyk[0]) << "," << int(c.cmyk[3]) << " progressive " << progressive);
      const decoded d = decode(make_jpeg(16, 8, JCS_CMYK, 4, two_blocks(c.cmyk, c.cmyk), progressive));
      ASSERT_EQ(d.code, 0);
      ASSERT_EQ(d.pixels.size(), 128u);
      EXPECT_LE(largest_difference(rgba_bytes({d.pixels[0], d.pixels[127]}),
                                   rgba_bytes({c.expected, c.expected})),
                1);
    }
  }
}

TEST_F(Decjpg, StatusCodes) {
  const std::vector<uint8_t> good = read_file(std::string(DECJPG_DATA) + "/blocks_q100.jpg");
  ASSERT_GT(good.size(), 200u);
  // Cut inside the scan data: the supplied end marker completes it.
  size_t sos = 0;
  while (sos + 1 < good.size() && !(good[sos] == 0xFF && good[sos + 1] == 0xDA)) ++sos;
  ASSERT_LT(sos + 40, good.size());
  const std::vector<uint8_t> cut_scan(good.begin(), good.begin() + (sos + good.size()) / 2);
  const std::vector<uint8_t> cut_header(good.begin(), good.begin() + 30);
  // A second frame header where the end marker should be: the library fails
  // when finishing.
  std::vector<uint8_t> second_frame(good.begin(), good.end() - 2);
  const uint8_t sof[] = {0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0};
  second_frame.insert(second_frame.end(), sof, sof + sizeof sof);
  // The scan's first component names Huffman tables 3, never defined: the
  // decompression does not start.
  std::vector<uint8_t> undefined_table = good;
  undefined_table[sos + 6] = 0x33;  // marker, length, count, component, then its tables
  expect_status_codes(decjpg_to_rgba, {
      {"good", good, {16, 16}, 0},
      {"cut in the scan", cut_scan, {16, 16}, 0},
      {"not a JPEG file", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, {16, 16}, 2000},
      {"cut in the header", cut_header, {16, 16}, 2000},
      {"one byte", {0xFF}, {16, 16}, 2000},
      {"width over", good, {15, 16}, 3000},
      {"height over", good, {16, 15}, 3001},
      {"both over", good, {1, 1}, 3002},
      {"second frame header", second_frame, {16, 16}, 4000},
      {"a scan with an undefined table", undefined_table, {16, 16}, 6000},
  }, 0);
}

TEST_F(Decjpg, BadArgumentsAndAllocationFailures) {
  const std::vector<uint8_t> good = read_file(std::string(DECJPG_DATA) + "/grey_q100.jpg");
  const mstream_object_t s = stream_of(good);
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  expect_bad_arguments_refused(decjpg_to_rgba, t, s, /*other_kind=*/s, {64, 64}, {0, 64}, {64, 2049});
  expect_allocation_failures_reported(decjpg_to_rgba, t, s, {64, 64}, 0);
  // Colour and the hand conversion allocate a row buffer that grey skips.
  const mstream_object_t colour = stream_of(read_file(std::string(DECJPG_DATA) + "/blocks_q100.jpg"));
  expect_allocation_failures_reported(decjpg_to_rgba, t, colour, {64, 64}, 0);
  forced_conversion forced;
  expect_allocation_failures_reported(decjpg_to_rgba, t, s, {64, 64}, 0);
}

TEST_F(Decjpg, LibraryLayoutAndHandConversionGiveTheSamePixels) {
#ifdef JCS_EXTENSIONS
  ASSERT_EQ(libjpg_rgbx_supported(), 1);  // else both decodes below take the hand conversion
#endif
  const std::string dir = DECJPG_DATA;
  struct Case {
    std::string what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"blocks_q100", read_file(dir + "/blocks_q100.jpg")},
      {"blocks_progressive", read_file(dir + "/blocks_progressive.jpg")},
      {"blocks_restart", read_file(dir + "/blocks_restart.jpg")},
      {"grey_q100", read_file(dir + "/grey_q100.jpg")},
      {"ramp_q75", read_file(dir + "/ramp_q75.jpg")},
      // Widths that leave every run length of the split (32, 16 and single
      // pixels), and odd heights, so that the last row group is cut short.
      {"colour, chroma halved", make_jpeg(37, 23, JCS_RGB, 3, pattern(37, 23, 3), false, 2)},
      {"colour, chroma halved, progressive", make_jpeg(53, 9, JCS_RGB, 3, pattern(53, 9, 3), true, 2)},
      {"colour, full chroma", make_jpeg(17, 5, JCS_RGB, 3, pattern(17, 5, 3))},
      {"grey in row groups of two", make_jpeg(37, 23, JCS_GRAYSCALE, 1, pattern(37, 23, 1), false, 2)},
      {"cmyk", make_jpeg(21, 11, JCS_CMYK, 4, pattern(21, 11, 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const decoded direct = decode(c.file);
    decoded by_hand;
    {
      forced_conversion forced;
      by_hand = decode(c.file);
    }
    ASSERT_EQ(direct.code, 0);
    ASSERT_EQ(by_hand.code, 0);
    EXPECT_EQ(direct.dim.width, by_hand.dim.width);
    EXPECT_EQ(direct.dim.height, by_hand.dim.height);
    EXPECT_EQ(rgba_bytes(direct.pixels), rgba_bytes(by_hand.pixels));
  }
}
