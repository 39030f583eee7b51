// The PNG decoder: every colour type and depth with and without Adam7, the
// transparency and gamma rules, and the status code of each broken file.
#include <cmath>

#include "decpng_testing.h"

using namespace png_builder;
using Decpng = DecpngFixture;

namespace {

// A sample pattern that uses the whole range of a depth.
uint32_t pattern(uint32_t x, uint32_t y, int c, int depth) {
  const uint32_t v = x * 7 + y * 13 + uint32_t(c) * 29 + 3;
  // At 16 bits the multiplier spreads the value over both bytes, so a decoder that kept the low
  // byte instead of the high one would show. For x = 1, y = 0, c = 0 the sum is 10: 10 x 2741 =
  // 0x6B12 at depth 16, while depth 2 keeps 10 & 3 = 2.
  return depth == 16 ? (v * 2741u) & 0xFFFF : v & ((1u << depth) - 1);
}

// The palette used for colour type 3: entry i is (3i, 255 - i, 7i).
std::vector<uint8_t> palette_bytes(uint32_t entries) {
  std::vector<uint8_t> p;
  // The casts wrap modulo 256, so blue at entry 37 is 259 - 256 = 3. expected_pixel() repeats the
  // same casts, and the two must change together.
  for (uint32_t i = 0; i < entries; ++i) p.insert(p.end(), {uint8_t(3 * i), uint8_t(255 - i), uint8_t(7 * i)});
  return p;
}

// The pixel the decoder must make of pixel (x, y), from the output table.
px expected_pixel(uint32_t x, uint32_t y, int colour, int depth, uint32_t entries) {
  auto s = [&](int c) { return pattern(x, y, c, depth); };
  // A 16-bit sample is reduced by taking its high byte, without rounding: 0x12FF gives 0x12.
  auto byte = [&](uint32_t v) { return uint8_t(depth == 16 ? v >> 8 : v); };
  px p{0, 0, 0, 255};
  switch (colour) {
    case 0: {
      // The division is exact for depths 1, 2 and 4, with factors 255, 85 and 17, so the largest
      // sample lands on 255. Sample 2 at depth 2 becomes 170.
      const uint8_t v = depth < 8 ? uint8_t(s(0) * (255 / ((1u << depth) - 1))) : byte(s(0));
      p = {v, v, v, 255};
      break;
    }
    case 2:
      p = {byte(s(0)), byte(s(1)), byte(s(2)), 255};
      break;
    case 3: {
      // The sampler in EveryColourTypeDepthAndInterlace folds its index the same way before
      // encoding. With 200 entries a pattern value of 203 is stored as index 3, so no index there
      // falls outside the palette.
      const uint32_t i = s(0) % entries;
      p = {uint8_t(3 * i), uint8_t(255 - i), uint8_t(7 * i), 255};
      break;
    }
    case 4:
      p = {byte(s(0)), byte(s(0)), byte(s(0)), byte(s(1))};
      break;
    case 6:
      p = {byte(s(0)), byte(s(1)), byte(s(2)), byte(s(3))};
      break;
  }
  // A fully transparent pixel loses its colour as well. The test is on the reduced alpha, so a
  // 16-bit alpha of 0x0034 counts as zero here.
  if (p.a == 0) p = {0, 0, 0, 0};
  return p;
}

// The image decoded is pattern() of the format, pixel for pixel.
void expect_pattern(const decoded& d, bmp_dim_t size, int colour, int depth, uint32_t entries) {
  // The code is compared first so that a failed decode reports its status, and the dimensions
  // before the pixels because they decide the indexing. A failed ASSERT leaves this helper but not
  // its caller, whose loops go on to the next case.
  ASSERT_EQ(d.code, 100);
  ASSERT_EQ(d.ok, 1);
  ASSERT_EQ(d.dim.width, size.width);
  ASSERT_EQ(d.dim.height, size.height);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      ASSERT_EQ(d.pixels[y * size.width + x], expected_pixel(x, y, colour, depth, entries)) << x << "," << y;
}

struct ColourDepth {
  int colour, depth;
};
// The fifteen pairs of colour type and depth that PNG allows. HeaderStatusCodes tries pairs from
// outside this list and expects 2005 for them.
const ColourDepth every_format[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

}  // namespace

TEST_F(Decpng, EveryColourTypeDepthAndInterlace) {
  // A width of 13 leaves a partly used last byte in rows of 1, 2 or 4 bits. Images one pixel wide
  // or high leave some Adam7 passes empty: the second pass starts at column 4, so a 1x5 image has
  // nothing in it. 9x17 reaches past the 8x8 interlace block both ways.
  const bmp_dim_t sizes[] = {{13, 9}, {1, 5}, {5, 1}, {1, 1}, {9, 17}};
  for (const ColourDepth& f : every_format) {
    for (bool adam7 : {false, true}) {
      for (const bmp_dim_t& size : sizes) {
        SCOPED_TRACE(testing::Message() << "colour " << f.colour << " depth " << f.depth << " adam7 " << adam7
                                        << " " << size.width << "x" << size.height);
        // Shallow palettes are full (2, 4 or 16 entries), while depth 8 gets 200 rather than 256.
        // The 0 for other colour types is harmless, as the remainder by entries is taken for
        // colour type 3 alone.
        const uint32_t entries = f.colour == 3 ? (f.depth == 8 ? 200u : (1u << f.depth)) : 0;
        std::vector<chunk> extra;
        if (f.colour == 3) extra.push_back({"PLTE", palette_bytes(entries)});
        const int depth = f.depth;
        const bytes png = image(uint32_t(size.width), uint32_t(size.height), depth, f.colour, adam7,
                                [&](uint32_t x, uint32_t y, int c) {
                                  const uint32_t v = pattern(x, y, c, depth);
                                  return f.colour == 3 ? v % entries : v;
                                },
                                extra);
        expect_pattern(decode(png), size, f.colour, f.depth, entries);
      }
    }
  }
}

// The row above the first is zero for every filter, whatever the heap hands
// back: here the blocks a noisy image's rows were in.
TEST_F(Decpng, FirstRowFiltersSeeZerosAbove) {
  const bmp_dim_t size{13, 9};
  const sampler sample = [](uint32_t x, uint32_t y, int c) { return pattern(x, y, c, 8); };
  // Same size and format as the image under test, so its row buffers are as large and the heap can
  // hand them back for the second decode. The samples are inverted to leave different bytes in
  // them.
  const bytes noisy = image(13, 9, 8, 2, false, [](uint32_t x, uint32_t y, int c) { return 255 - pattern(x, y, c, 8); });
  for (int filter : {2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "first row's filter " << filter);
    ASSERT_EQ(decode(noisy).code, 100);
    // Filters 2, 3 and 4 (Up, Average, Paeth) are the ones that read the row above. Later rows use
    // filter 0 and stand alone, so an error in the first row's prediction shows in that row and is
    // not carried down.
    const bytes raw = raw_image(13, 9, 8, 2, false, sample, [&](uint32_t r) { return r == 0 ? filter : 0; });
    expect_pattern(decode(file({{"IHDR", ihdr(13, 9, 8, 2)}, {"IDAT", deflate(raw)}, {"IEND", {}}})), size, 2, 8, 0);
  }
}

TEST_F(Decpng, FixtureFilesDecodeToTheirPixels) {
  const std::string dir = DECPNG_DATA;
  const std::vector<std::string> names = fixture_names(dir, ".png");
  // Without a minimum count, a wrong or empty data directory would let the loop run zero times and
  // the test pass.
  ASSERT_GE(names.size(), 35u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const decoded d = decode(read_file(dir + "/" + name + ".png"));
    ASSERT_EQ(d.code, 100);
    EXPECT_EQ(rgba_bytes(d.pixels), read_file(dir + "/" + name + ".rgba"));
  }
}

TEST_F(Decpng, PaletteIndexBeyondTheTableTakesEntryZero) {
  // Two entries, depth 2: indexes 2 and 3 fall outside.
  const bytes png = image(4, 1, 2, 3, false, [](uint32_t x, uint32_t, int) { return x; },
                          {{"PLTE", {10, 20, 30, 40, 50, 60}}});
  const decoded d = decode(png);
  ASSERT_EQ(d.code, 100);
  // A palette shorter than the depth allows is accepted, and indexes 2 and 3 both come out as
  // entry 0 with code 100. A palette longer than the depth allows is an error instead, 4006 in
  // ChunkStatusCodes.
  EXPECT_EQ(d.pixels, (std::vector<px>{{10, 20, 30, 255}, {40, 50, 60, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}}));
}

TEST_F(Decpng, TransparencyChunk) {
  // Grey 16-bit: only samples equal to the whole 16-bit key become transparent.
  const uint32_t grey16[3] = {0x1234, 0x1235, 0x1334};
  const bytes g = image(3, 1, 16, 0, false, [&](uint32_t x, uint32_t, int) { return grey16[x]; },
                        {{"tRNS", {0x12, 0x34}}});
  decoded d = decode(g);
  ASSERT_EQ(d.code, 100);
  EXPECT_EQ(d.pixels, (std::vector<px>{{0, 0, 0, 0}, {0x12, 0x12, 0x12, 255}, {0x13, 0x13, 0x13, 255}}));

  // Grey 2-bit: the key is compared with the raw sample, before scaling.
  const bytes g2 = image(4, 1, 2, 0, true, [](uint32_t x, uint32_t, int) { return x; }, {{"tRNS", {0, 2}}});
  d = decode(g2);
  ASSERT_EQ(d.code, 100);
  // The key is 2, and sample 2 would have scaled to 170. The image is interlaced, so the match is
  // also made on a pixel that arrives in a later Adam7 pass than its neighbour at column 0.
  EXPECT_EQ(d.pixels, (std::vector<px>{{0, 0, 0, 255}, {85, 85, 85, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}}));

  // RGB: all three samples must match.
  const uint8_t rgb[3][3] = {{1, 2, 3}, {1, 2, 4}, {9, 9, 9}};
  const bytes c = image(3, 1, 8, 2, false, [&](uint32_t x, uint32_t, int ch) { return rgb[x][ch]; },
                        {{"tRNS", {0, 1, 0, 2, 0, 3}}});
  d = decode(c);
  ASSERT_EQ(d.code, 100);
  EXPECT_EQ(d.pixels, (std::vector<px>{{0, 0, 0, 0}, {1, 2, 4, 255}, {9, 9, 9, 255}}));

  // Palette: tRNS gives the first entries their alpha; the rest stay opaque.
  const bytes p = image(3, 1, 8, 3, false, [](uint32_t x, uint32_t, int) { return x; },
                        {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", {0, 128}}});
  d = decode(p);
  ASSERT_EQ(d.code, 100);
  // Alpha 128 leaves the colour of entry 1 as stored, not multiplied by alpha, while entry 0 with
  // alpha 0 becomes zero throughout. Entry 2 has no tRNS byte and gets 255.
  EXPECT_EQ(d.pixels, (std::vector<px>{{0, 0, 0, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}}));
}

TEST_F(Decpng, GammaMapsColourButNeverAlpha) {
  // Channel 0 takes each value from 0 to 255 once, so pixel k has grey k and the 16x16 image reads
  // out the whole gamma table. Channel 1 is the alpha, held at 77 so that any mapping of it would
  // show.
  auto ramp = [](uint32_t x, uint32_t y, int c) { return c == 1 ? 77u : (y * 16 + x) & 0xFF; };
  // 45,455 is an exponent of about 1: the table is the identity.
  decoded d = decode(image(16, 16, 8, 4, false, ramp, {{"gAMA", be32(45455)}}));
  ASSERT_EQ(d.code, 100);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(d.pixels[k], (px{uint8_t(k), uint8_t(k), uint8_t(k), 77})) << k;
  // Below 10,000 the exponent is fixed at 4.545454545454545.
  d = decode(image(16, 16, 8, 4, false, ramp, {{"gAMA", be32(5000)}}));
  ASSERT_EQ(d.code, 100);
  for (int k = 0; k < 256; ++k) {
    // The expected value is rounded to nearest, not cut. The exponent equals 1 / (0.1 x 2.2), and
    // for k = 128 the result is about 11.1, which gives the 11 checked below the loop.
    const uint8_t v = uint8_t(std::lround(std::pow(k / 255.0, 4.545454545454545) * 255.0));
    ASSERT_EQ(d.pixels[k], (px{v, v, v, 77})) << k;
  }
  EXPECT_EQ(d.pixels[128].r, 11);
  // A palette is mapped when it is read.
  d = decode(image(1, 1, 8, 3, false, [](uint32_t, uint32_t, int) { return 0u; },
                   {{"gAMA", be32(5000)}, {"PLTE", {128, 255, 0}}}));
  ASSERT_EQ(d.code, 100);
  // 0 and 255 map to themselves under any positive exponent, so red alone moves, from 128 to 11.
  // gAMA has to stand before PLTE in the file; the other order is refused with 4002.
  EXPECT_EQ(d.pixels[0], (px{11, 255, 0, 255}));
}

namespace {
auto grey8 = [](uint32_t x, uint32_t y, int) { return (x + y) & 0xFF; };
// Header of the 2x2 grey 8-bit image that the status tests start from. Each case departs from a
// good file in one respect, so the code it gets can be traced to that change.
const bytes ok_ihdr = ihdr(2, 2, 8, 0);
bytes idat_data() { return deflate(raw_image(2, 2, 8, 0, false, grey8)); }
bytes sig() { return {137, 80, 78, 71, 13, 10, 26, 10}; }
}  // namespace

TEST_F(Decpng, HeaderStatusCodes) {
  // The header's CRC matches its bytes unless bad_crc is set. The field cases therefore get past
  // the CRC check, and their codes come from the field itself rather than 2004.
  auto with_ihdr = [](bytes h, bool bad_crc = false) {
    return file({{"IHDR", std::move(h), bad_crc}, {"IDAT", idat_data()}, {"IEND", {}}});
  };
  bytes other_first = file({{"IHDX", ok_ihdr}});
  bytes short_ihdr = file({{"IHDR", bytes(ok_ihdr.begin(), ok_ihdr.begin() + 12)}});
  bytes cut = with_ihdr(ok_ihdr);
  // Keeps the signature (8), the length (4), the type (4) and 10 of the 13 data bytes. The result
  // is 2002, the same code as for a signature that ends early.
  cut.resize(8 + 4 + 4 + 10);
  // Each entry gives a label, the file, the largest size allowed and the expected code. Too wide
  // is 3000, too high 3001 and both 3002. The width 2^32-1 must be compared as unsigned: as a
  // signed 32-bit value it is -1 and would pass the limit of 2048.
  expect_status_codes(decpng_to_rgba, {
      {"not a signature", bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, {8, 8}, 2000},
      {"short signature", bytes{137, 80, 78}, {8, 8}, 2002},
      {"length 13, other type", other_first, {8, 8}, 2001},
      {"other length", short_ihdr, {8, 8}, 2003},
      {"ends inside IHDR", cut, {8, 8}, 2002},
      {"IHDR CRC", with_ihdr(ok_ihdr, true), {8, 8}, 2004},
      {"depth 3 grey", with_ihdr(ihdr(2, 2, 3, 0)), {8, 8}, 2005},
      {"depth 16 palette", with_ihdr(ihdr(2, 2, 16, 3)), {8, 8}, 2005},
      {"depth 4 RGB", with_ihdr(ihdr(2, 2, 4, 2)), {8, 8}, 2005},
      {"colour type 5", with_ihdr(ihdr(2, 2, 8, 5)), {8, 8}, 2006},
      {"colour type 7", with_ihdr(ihdr(2, 2, 8, 7)), {8, 8}, 2006},
      {"filter method", with_ihdr(ihdr(2, 2, 8, 0, 0, 0, 1)), {8, 8}, 2007},
      {"compression method", with_ihdr(ihdr(2, 2, 8, 0, 0, 1, 0)), {8, 8}, 2008},
      {"interlace 2", with_ihdr(ihdr(2, 2, 8, 0, 2)), {8, 8}, 2009},
      {"width 0", with_ihdr(ihdr(0, 2, 8, 0)), {8, 8}, 2010},
      {"height 0", with_ihdr(ihdr(2, 0, 8, 0)), {8, 8}, 2010},
      {"1x1 fits 1x1", image(1, 1, 8, 0, false, grey8), {1, 1}, 100},
      {"2x1 over 1x1", image(2, 1, 8, 0, false, grey8), {1, 1}, 3000},
      {"1x2 over 1x1", image(1, 2, 8, 0, false, grey8), {1, 1}, 3001},
      {"2x2 over 1x1", image(2, 2, 8, 0, false, grey8), {1, 1}, 3002},
      {"width 2^32-1", with_ihdr(ihdr(0xFFFFFFFF, 1, 8, 0)), {2048, 2048}, 3000},
  }, 100);
}

TEST_F(Decpng, ChunkStatusCodes) {
  const bytes plte = {1, 2, 3, 4, 5, 6};
  const bytes pal_data = deflate(raw_image(2, 2, 8, 3, false, [](uint32_t x, uint32_t, int) { return x; }));
  const bytes pal_ihdr = ihdr(2, 2, 8, 3);
  const bytes idat = idat_data();
  // The grey image's data split in two IDAT chunks, and a truncated stream.
  const bytes first(idat.begin(), idat.begin() + 5), rest(idat.begin() + 5, idat.end());
  // A zlib stream ends in a 4-byte checksum, so dropping 6 bytes also removes the end of the
  // compressed data.
  const bytes short_data(idat.begin(), idat.end() - 6);
  bytes bad_filter_raw = raw_image(2, 2, 8, 0, false, grey8);
  // Each raw row is one filter byte and two samples, so the second row starts at index 3. Filter
  // types run from 0 to 4, which makes 5 the first unknown one.
  bad_filter_raw[3] = 5;  // the second row's filter byte
  // Each chunk list is built into a file with correct CRCs unless a chunk asks otherwise. Values
  // sit just past their limit: 771 bytes are 257 whole palette entries, a key of 16 exceeds the
  // 4-bit maximum 15, and the blue key 1, 0 is 256. Some lists have no IDAT because the expected
  // error comes before the data is needed.
  struct Case {
    const char* what;
    std::vector<chunk> chunks;
    int32_t code;
  } cases[] = {
      {"plain", {{"IHDR", ok_ihdr}, {"IDAT", idat}, {"IEND", {}}}, 100},
      {"empty IDATs around the data", {{"IHDR", ok_ihdr}, {"IDAT", {}}, {"IDAT", first}, {"IDAT", rest}, {"IDAT", {}}, {"IEND", {}}}, 100},
      {"ancillary chunks passed over", {{"IHDR", ok_ihdr}, {"tEXt", {65, 0, 66}}, {"zTXt", {1}}, {"aBCD", {9, 9}}, {"IDAT", idat}, {"tEXt", {}}, {"IEND", {}}}, 100},
      {"CRC of a later chunk", {{"IHDR", ok_ihdr}, {"IDAT", idat, true}, {"IEND", {}}}, 4000},
      {"gAMA after PLTE", {{"IHDR", pal_ihdr}, {"PLTE", plte}, {"gAMA", be32(45455)}, {"IDAT", pal_data}, {"IEND", {}}}, 4002},
      {"second gAMA", {{"IHDR", ok_ihdr}, {"gAMA", be32(45455)}, {"gAMA", be32(45455)}, {"IDAT", idat}, {"IEND", {}}}, 4003},
      {"3-byte gAMA", {{"IHDR", ok_ihdr}, {"gAMA", {0, 0, 1}}, {"IDAT", idat}, {"IEND", {}}}, 4004},
      {"IDAT, tEXt, IDAT", {{"IHDR", ok_ihdr}, {"IDAT", first}, {"tEXt", {65}}, {"IDAT", rest}, {"IEND", {}}}, 4002},
      {"second IHDR", {{"IHDR", ok_ihdr}, {"IHDR", ok_ihdr}, {"IDAT", idat}, {"IEND", {}}}, 4003},
      {"cHRM after IDAT", {{"IHDR", ok_ihdr}, {"IDAT", idat}, {"cHRM", bytes(32, 0)}, {"IEND", {}}}, 4002},
      {"second sBIT", {{"IHDR", ok_ihdr}, {"sBIT", {8}}, {"sBIT", {8}}, {"IDAT", idat}, {"IEND", {}}}, 4003},
      {"pHYs after IDAT", {{"IHDR", ok_ihdr}, {"IDAT", idat}, {"pHYs", bytes(9, 0)}, {"IEND", {}}}, 4002},
      {"second tIME", {{"IHDR", ok_ihdr}, {"tIME", bytes(7, 0)}, {"IDAT", idat}, {"tIME", bytes(7, 0)}, {"IEND", {}}}, 4003},
      {"hIST without PLTE", {{"IHDR", ok_ihdr}, {"hIST", {0, 1}}, {"IDAT", idat}, {"IEND", {}}}, 4002},
      {"PLTE after bKGD", {{"IHDR", pal_ihdr}, {"bKGD", {0}}, {"PLTE", plte}, {"IDAT", pal_data}, {"IEND", {}}}, 4002},
      {"PLTE after tRNS", {{"IHDR", pal_ihdr}, {"tRNS", {0}}, {"PLTE", plte}, {"IDAT", pal_data}, {"IEND", {}}}, 4002},
      {"IEND with data", {{"IHDR", ok_ihdr}, {"IDAT", idat}, {"IEND", {0}}}, 4004},
      {"PLTE of 4 bytes", {{"IHDR", pal_ihdr}, {"PLTE", {1, 2, 3, 4}}, {"IDAT", pal_data}, {"IEND", {}}}, 4004},
      {"PLTE of 771 bytes", {{"IHDR", pal_ihdr}, {"PLTE", bytes(771, 0)}, {"IDAT", pal_data}, {"IEND", {}}}, 4004},
      {"grey tRNS of 1 byte", {{"IHDR", ok_ihdr}, {"tRNS", {0}}, {"IDAT", idat}, {"IEND", {}}}, 4004},
      {"palette tRNS longer than PLTE", {{"IHDR", pal_ihdr}, {"PLTE", plte}, {"tRNS", {1, 2, 3}}, {"IDAT", pal_data}, {"IEND", {}}}, 4004},
      {"PLTE in a grey image", {{"IHDR", ok_ihdr}, {"PLTE", plte}, {"IDAT", idat}, {"IEND", {}}}, 4005},
      {"tRNS with alpha", {{"IHDR", ihdr(2, 2, 8, 6)}, {"tRNS", {0, 0}}, {"IEND", {}}}, 4005},
      {"unknown critical chunk", {{"IHDR", ok_ihdr}, {"ABCD", {}}, {"IDAT", idat}, {"IEND", {}}}, 4005},
      {"palette too long for depth 1", {{"IHDR", ihdr(2, 2, 1, 3)}, {"PLTE", {1, 1, 1, 2, 2, 2, 3, 3, 3}}, {"IEND", {}}}, 4006},
      {"palette image without PLTE", {{"IHDR", pal_ihdr}, {"IDAT", pal_data}, {"IEND", {}}}, 4006},
      {"data ends before the last row", {{"IHDR", ok_ihdr}, {"IDAT", short_data}, {"IEND", {}}}, 4007},
      {"filter type 5", {{"IHDR", ok_ihdr}, {"IDAT", deflate(bad_filter_raw)}, {"IEND", {}}}, 4007},
      {"not zlib data", {{"IHDR", ok_ihdr}, {"IDAT", {1, 2, 3, 4, 5, 6}}, {"IEND", {}}}, 4007},
      {"grey key above depth", {{"IHDR", ihdr(2, 2, 4, 0)}, {"tRNS", {0, 16}}, {"IEND", {}}}, 4008},
      {"blue key above depth", {{"IHDR", ihdr(2, 2, 8, 2)}, {"tRNS", {0, 1, 0, 2, 1, 0}}, {"IEND", {}}}, 4008},
      {"IEND without IDAT", {{"IHDR", ok_ihdr}, {"IEND", {}}}, 4009},
      {"no IEND", {{"IHDR", ok_ihdr}, {"IDAT", idat}}, 4010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const decoded d = decode(file(c.chunks));
    EXPECT_EQ(d.code, c.code);
  }
}

TEST_F(Decpng, TruncatedFiles) {
  // The signature and IHDR take 8 + 25 = 33 bytes, so the cuts below fall 10 and 5 bytes into the
  // IDAT chunk, whose length and type take 8. An empty IEND is 12 bytes; removing it whole ends
  // the file on a chunk boundary, which gives 4010 instead of 4001.
  const bytes whole = file({{"IHDR", ok_ihdr}, {"IDAT", idat_data()}, {"IEND", {}}});
  // Cut inside the IDAT chunk: the chunk cannot be read.
  EXPECT_EQ(decode(bytes(whole.begin(), whole.begin() + 33 + 10)).code, 4001);
  // Cut inside a chunk head.
  EXPECT_EQ(decode(bytes(whole.begin(), whole.begin() + 33 + 5)).code, 4001);
  // Cut right after the IDAT chunk: no IEND.
  EXPECT_EQ(decode(bytes(whole.begin(), whole.end() - 12)).code, 4010);
  // Bytes after IEND are never read.
  bytes tail = whole;
  tail.insert(tail.end(), {0xDE, 0xAD});
  EXPECT_EQ(decode(tail).code, 100);
}

// A declared chunk length beyond what the file holds is refused before
// anything is allocated for it: the answer is a truncation, not an
// out-of-memory failure.
TEST_F(Decpng, DeclaredLengthIsCheckedBeforeAllocation) {
  // The data of this chunk would start at offset 41, and 0xFFFFFFF0 + 41 wraps to 25 in 32 bits,
  // which would look as if it fitted. 20,000,000 could well be allocated, so the memory check
  // matters there. 13 is just more than the 3 bytes present.
  for (uint32_t length : {0xFFFFFFF0u, 0x7FFFFFFFu, 20000000u, 13u}) {
    SCOPED_TRACE(length);
    bytes f = sig();
    append_chunk(f, {"IHDR", ok_ihdr});
    put32(f, length);
    f.insert(f.end(), {'t', 'E', 'X', 't', 1, 2, 3});
    // The peak is compared rather than current use, because a block allocated and freed again
    // inside decode() would leave no trace in the latter.
    const uint64_t peak_before = [] {
      callmem_usage_t u{};
      callmem_get_usage(&u);
      return u.peak_system_bytes;
    }();
    EXPECT_EQ(decode(f).code, 4001);
    callmem_usage_t u{};
    callmem_get_usage(&u);
    EXPECT_LT(u.peak_system_bytes, peak_before + 1000000);
  }
}

TEST_F(Decpng, BadArguments) {
  const bytes png = image(1, 1, 8, 0, false, grey8);
  const mstream_object_t s = stream_of(png);
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  const bmp_a_object_t wrong = own(bmp_a_object_create());
  const bmp_dim_t ok{8, 8};
  int32_t code = -1;
  // The two bad limits lie just outside the range: a width of 0, and a height of 2049 where
  // HeaderStatusCodes uses 2048 successfully as a limit.
  expect_bad_arguments_refused(decpng_to_rgba, t, s, wrong, ok, {0, 8}, {8, 2049});
  EXPECT_EQ(bmp_rgba_is_initialized(t), 0);
  // The stream's read position is irrelevant: decoding starts at 0.
  mstream_set_position(s, 5);
  // The same target that went through the refusals is filled here, so a refused call must leave it
  // usable.
  EXPECT_EQ(decpng_to_rgba(t, s, &ok, &code), 1);
  EXPECT_EQ(code, 100);
}

TEST_F(Decpng, EveryAllocationFailureIsReported) {
  const bytes png = image(9, 7, 2, 0, true, [](uint32_t x, uint32_t y, int) { return (x + y) & 3; },
                          {{"gAMA", be32(45455)}, {"tEXt", {65, 0, 66}}});
  const mstream_object_t s = stream_of(png);
  const bmp_dim_t max{16, 16};
  // Fails the first allocation, then the second, and so on. The loop ends at the first nth that
  // the decoder never reaches, which is also the run that must succeed. The stream is shared by
  // all runs, which works because decoding starts at position 0.
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    const bmp_rgba_object_t t = own(bmp_rgba_object_create());
    int32_t code = -1;
    callmem_test_fail_nth(nth);
    const int ok = decpng_to_rgba(t, s, &max, &code);
    // Whether the failure was used up has to be read before the next line disarms it. Disarming
    // comes before the checks so that a failure still pending cannot hit the test's own
    // allocations.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (!fired) {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(code, 100);
      break;
    }
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(code == 5000 || code == 6002 || code == 6003 || code == 6004) << code;
    // Stops the loop if a failure fires on every run, since the for statement has no end
    // condition.
    ASSERT_LT(nth, 100u);
  }
}

TEST(DecpngPieces, ChunkKinds) {
  struct Case {
    const char* type;
    // Unknown types are split by the case of the first letter: lower case marks an ancillary chunk
    // and gives 0, upper case a critical one and gives 15. All four letters count, so IHDr is
    // unknown and critical, not a header.
    int32_t kind;
  } cases[] = {{"IHDR", 1}, {"cHRM", 2}, {"gAMA", 3}, {"sBIT", 4}, {"PLTE", 5}, {"bKGD", 6},
               {"hIST", 7}, {"tRNS", 8}, {"pHYs", 9}, {"IDAT", 10}, {"IEND", 11}, {"tIME", 12},
               {"tEXt", 13}, {"zTXt", 14}, {"iTXt", 0}, {"ihdr", 0}, {"IHDr", 15}, {"ABCD", 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(internal_decpng_get_chunk_mode(reinterpret_cast<const uint8_t*>(c.type)), c.kind) << c.type;
  }
}

TEST(DecpngPieces, FiltersInvertTheirEncoding) {
  const bytes prev = {10, 200, 30, 40, 250, 60, 5, 0};
  const bytes row = {7, 100, 255, 0, 1, 128, 64, 99};
  for (int type = 0; type <= 4; ++type) {
    for (int bpp : {1, 2, 3, 4}) {
      bytes f = filter_row(type, row, prev, bpp);
      // The row is restored in place behind its filter byte, modulo 256. With Up, byte 1 is stored
      // as 100 - 200 = 156, and 156 + 200 wraps back to 100. At bpp 3 the 8-byte row is not a
      // whole number of pixels, so the last step is a partial one.
      ASSERT_EQ(internal_decpng_filter_row(f[0], f.data() + 1, prev.data(), uint32_t(bpp), uint32_t(row.size())), 1);
      EXPECT_EQ(bytes(f.begin() + 1, f.end()), row) << "type " << type << " bpp " << bpp;
    }
  }
  bytes r = row;
  EXPECT_EQ(internal_decpng_filter_row(5, r.data(), prev.data(), 1, uint32_t(r.size())), 0);
}
